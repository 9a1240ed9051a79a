// The channel settings dialog's working copy and what a save sends, apart from the dialog.
import { dictionaryText } from '../../shell/api/deps';
import { ACCESS_PRESETS, LEVEL_LIMIT, normalizeChannelAccess, type AccessAction, type AccessMode, type ChannelAccess } from '../permissions';

type Json = Record<string, unknown>;
const plainObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);

export type NotificationLevel = 'all' | 'mentions' | 'none';
export type BackgroundChoice = { type: 'default' } | { type: 'none' } | { type: 'custom'; image_url: string; blur: boolean };

export interface ChannelWorkingCopy {
  type: 'text' | 'voice' | 'public_link';
  name: string;
  topic: string;
  description: string;
  userLimit: number;
  bitrate: number;
  access: ChannelAccess;
  /** The other keys of the loaded `permissions`, carried through unchanged. */
  otherPermissions: Json;
  level: NotificationLevel;
  levelChanged: boolean;
  background: BackgroundChoice;
  mayEditBackground: boolean;
  /** Several voice servers: the chosen id ("" for automatic) and whether it changed. */
  voiceNode: { multi: boolean; chosen: string; changed: boolean };
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

export const TEXT_ACTIONS: AccessAction[] = ['view', 'send', 'files'];
export const VOICE_ACTIONS: AccessAction[] = ['view', 'join', 'speak', 'video'];

const LEVELS: readonly NotificationLevel[] = ['all', 'mentions', 'none'];

/** The channel's stored notification level; "all" when none is stored. */
function storedLevel(settings: unknown): NotificationLevel {
  const stored = plainObject(settings) && plainObject(settings.notification_settings) ? settings.notification_settings.level : null;
  return LEVELS.includes(stored as NotificationLevel) ? (stored as NotificationLevel) : 'all';
}

/** The copy a channel read gives; `settings` may be missing when the read failed. */
export function workingCopyFrom(channel: Json, settings: unknown): ChannelWorkingCopy {
  const type = channel.type === 'voice' ? 'voice' : channel.type === 'public_link' ? 'public_link' : 'text';
  const permissions = plainObject(settings) && plainObject(settings.permissions) ? settings.permissions : {};
  const { access, read_only: readOnly, ...others } = permissions;
  const bitrate = typeof channel.voice_bitrate === 'number' && Number.isFinite(channel.voice_bitrate) ? clamp(Math.round(channel.voice_bitrate), 16, 128) : 64;
  return {
    type,
    name: typeof channel.name === 'string' ? channel.name : '',
    topic: typeof channel.topic === 'string' ? channel.topic : '',
    description: typeof channel.description === 'string' ? channel.description : '',
    userLimit: typeof channel.user_limit === 'number' && Number.isFinite(channel.user_limit) ? clamp(Math.round(channel.user_limit), 0, 99) : 0,
    bitrate,
    access: normalizeChannelAccess(access, readOnly === true),
    otherPermissions: others,
    level: storedLevel(settings),
    levelChanged: false,
    background: backgroundFrom(plainObject(settings) ? settings.chat_background : null),
    mayEditBackground: false,
    voiceNode: { multi: false, chosen: '', changed: false },
  };
}

export function backgroundFrom(value: unknown): BackgroundChoice {
  if (!plainObject(value)) return { type: 'default' };
  if (value.type === 'none') return { type: 'none' };
  if (value.type === 'custom' && typeof value.image_url === 'string' && value.image_url) {
    return { type: 'custom', image_url: value.image_url, blur: typeof value.blur === 'number' && value.blur > 0 };
  }
  return { type: 'default' };
}

export function backgroundBody(choice: BackgroundChoice): Json {
  if (choice.type === 'none') return { type: 'none', image_url: null };
  if (choice.type === 'custom' && choice.image_url) return { type: 'custom', image_url: choice.image_url, blur: choice.blur ? 8 : 0 };
  return { type: 'default', image_url: null };
}

/** Choosing a mode: its preset, except "custom", which keeps the thresholds as they are. */
export function chooseMode(access: ChannelAccess, mode: AccessMode): ChannelAccess {
  return mode === 'custom' ? { ...access, mode } : { ...access, mode, thresholds: { ...ACCESS_PRESETS[mode] } };
}

/** A typed threshold: empty means everyone; a value is rounded and clamped, and the mode becomes custom. */
export function setThreshold(access: ChannelAccess, action: AccessAction, text: string): ChannelAccess {
  const trimmed = text.trim();
  const n = trimmed === '' ? -LEVEL_LIMIT : Number(trimmed);
  const value = Number.isFinite(n) ? clamp(Math.round(n), -LEVEL_LIMIT, LEVEL_LIMIT) : -LEVEL_LIMIT;
  return { ...access, mode: 'custom', thresholds: { ...access.thresholds, [action]: value } };
}

/** The threshold fields show in custom mode or when any threshold left the mode's preset. */
export function showThresholds(access: ChannelAccess, actions: AccessAction[]): boolean {
  return access.mode === 'custom' || actions.some((a) => access.thresholds[a] !== ACCESS_PRESETS[access.mode][a]);
}

/** One role's rule for one action: "allow", "deny", or none (by level); a role without rules leaves the map. */
export function setRoleRule(access: ChannelAccess, roleId: number, action: AccessAction, rule: 'allow' | 'deny' | null): ChannelAccess {
  const key = String(roleId);
  const overrides = { ...access.role_overrides };
  const rules = { ...(overrides[key] ?? {}) };
  if (rule === null) delete rules[action];
  else rules[action] = rule;
  if (Object.keys(rules).length === 0) delete overrides[key];
  else overrides[key] = rules;
  return { ...access, role_overrides: overrides };
}

export function validChannelName(name: string): 'channels.enterChannelName' | 'errors.minLength' | null {
  const trimmed = name.trim();
  if (!trimmed) return 'channels.enterChannelName';
  if (trimmed.length < 2) return 'errors.minLength';
  return null;
}

/** What a save sends. */
export function channelSaveBody(copy: ChannelWorkingCopy): Json {
  const name = copy.name.trim();
  if (copy.type === 'public_link') return { name };
  const voice = copy.type === 'voice';
  const body: Json = {
    name,
    user_limit: voice && copy.userLimit > 0 ? copy.userLimit : null,
    voice_bitrate: voice ? copy.bitrate : null,
    description: copy.description.trim() || null,
    topic: copy.topic.trim() || null,
  };
  body.permissions = { ...copy.otherPermissions, access: copy.access };
  if (copy.levelChanged) body.notification_settings = { level: copy.level };
  if (voice && copy.voiceNode.multi && copy.voiceNode.changed) body.voice_media_node = copy.voiceNode.chosen || null;
  if (copy.mayEditBackground) body.chat_background = backgroundBody(copy.background);
  return body;
}

/** The request text a new webhook's creator copies once. */
export function webhookRequestText(apiBase: string, path: string, token: string): string {
  return `POST ${apiBase.replace(/\/+$/, '')}${path}\nAuthorization: Bearer ${token}\nContent-Type: application/json`;
}

/** A ping as shown next to a voice server. */
export function pingLabel(node: { healthy?: unknown }, ping: number | null | undefined): string {
  if (node.healthy === false) return dictionaryText('channels.voiceServerOffline');
  if (ping === undefined) return dictionaryText('channels.voiceServerMeasuring');
  if (ping === null) return dictionaryText('channels.voiceServerNoConnection');
  return `${Math.round(ping)} ms`;
}
