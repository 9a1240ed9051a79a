// The device-wide settings record. Always read through loadSettings, which repairs every field;
// every effective save announces itself with the window event "tuvimo_settings_changed".
import { isInsideShell } from '../bridge/platform';
import { prefersLightweightAndroidEffects } from '../mobile/androidBridge';
import { DEFAULT_ACCENT_COLOR, normalizeHexColor, normalizeTint } from './color';
import { localGet, localRemove } from './storage';
import { isRecord } from './isRecord';

export const SETTINGS_KEY = 'tuvimo_settings';
export const SETTINGS_CHANGED_EVENT = 'tuvimo_settings_changed';

export type ThemeName = 'dark' | 'light' | 'auto' | 'black';
export type ThemeAccent = 'default' | 'mint' | 'rose' | 'amber' | 'violet' | 'custom';
export type UiDensity = 'spacious' | 'cozy' | 'compact';
export type TimeFormat = '12' | '24';

export interface NotificationSettings {
  enabled: boolean;
  sound: boolean;
  onlyWhenMinimized: boolean;
}

export interface ActivitySettings {
  enabled: boolean;
  shareTrackDetails: boolean;
  disabledActivityNames: string[];
  customActivities: Record<string, unknown>;
}

export type GuildNotificationLevel = 'all' | 'mentions' | 'none';

export interface GuildNotificationOverride {
  level: GuildNotificationLevel;
  sound: boolean;
}

export interface ChannelNotificationOverride {
  level: 'use_guild' | GuildNotificationLevel;
  sound: 'use_guild' | boolean;
}

export interface AppSettings {
  notifications: NotificationSettings;
  theme: ThemeName;
  themeHighContrast: boolean;
  themeAccent: ThemeAccent;
  themeCustomColor: string;
  themeTint: number;
  language: string;
  launchAtStartup: boolean;
  activity: ActivitySettings;
  videoInlineFullAutoplay: boolean;
  gifAutoplay: boolean;
  chatBackgroundEnabled: boolean;
  disableWindowTransparency: boolean;
  timeFormat: TimeFormat;
  emojiPickerHeight: number;
  commandPickerHeight: number;
  commandPickerOffsetX: number;
  chatBackgroundDim: number;
  compactMode: boolean;
  uiDensity: UiDensity;
  developerMode: boolean;
  guildNotificationOverrides?: Record<string, GuildNotificationOverride>;
  channelNotificationOverrides?: Record<string, ChannelNotificationOverride>;
}

export type AppSettingsUpdate = Partial<Omit<AppSettings, 'notifications'>> & { notifications?: Partial<NotificationSettings> };

export const EMOJI_PICKER_MIN_HEIGHT = 220;
export const EMOJI_PICKER_MAX_HEIGHT = 760;
export const COMMAND_PICKER_MIN_HEIGHT = 160;
export const COMMAND_PICKER_MAX_HEIGHT = 700;
export const COMMAND_PICKER_MAX_OFFSET_X = 900;
export const CHAT_BACKGROUND_DIM_MIN = 0;
export const CHAT_BACKGROUND_DIM_MAX = 100;
export const UI_DENSITY_VALUES: readonly UiDensity[] = ['spacious', 'cozy', 'compact'];
const THEME_ACCENTS: readonly ThemeAccent[] = ['default', 'mint', 'rose', 'amber', 'violet', 'custom'];
const THEMES: readonly ThemeName[] = ['dark', 'light', 'auto', 'black'];

export const DEFAULT_GUILD_OVERRIDE: GuildNotificationOverride = { level: 'all', sound: true };
export const DEFAULT_CHANNEL_OVERRIDE: ChannelNotificationOverride = { level: 'use_guild', sound: 'use_guild' };

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  notifications: { enabled: true, sound: true, onlyWhenMinimized: false },
  theme: 'dark',
  themeHighContrast: false,
  themeAccent: 'default',
  themeCustomColor: DEFAULT_ACCENT_COLOR,
  themeTint: 45,
  language: 'ru',
  launchAtStartup: false,
  activity: { enabled: true, shareTrackDetails: true, disabledActivityNames: [], customActivities: {} },
  videoInlineFullAutoplay: false,
  gifAutoplay: true,
  chatBackgroundEnabled: true,
  disableWindowTransparency: false,
  timeFormat: '24',
  emojiPickerHeight: 300,
  commandPickerHeight: 320,
  commandPickerOffsetX: 0,
  chatBackgroundDim: 100,
  compactMode: false,
  uiDensity: 'cozy',
  developerMode: false,
} satisfies AppSettings);

const DROPPED_FIELDS = ['autoJoinVoice', 'muteOnJoin', 'experimentalTheme', 'themeDarker'];

type Loose = Record<string, unknown>;

const present = (v: unknown) => v !== undefined && v !== null;

/** Inside the shell on a device that asks for light effects; never in a browser. */
function isLightweight(): boolean {
  return isInsideShell() && prefersLightweightAndroidEffects();
}

function clampedInt(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

export function getDefaultSettings(): AppSettings {
  const copy = structuredClone(DEFAULT_SETTINGS) as AppSettings;
  const lightweight = isLightweight();
  copy.gifAutoplay = !lightweight;
  copy.disableWindowTransparency = !isInsideShell() || lightweight;
  return copy;
}

function repairTheme(stored: Loose, themeDarker: boolean): { theme: ThemeName; forceHighContrast: boolean } {
  let theme = stored.theme;
  let forceHighContrast = false;
  if (theme === 'high-contrast') {
    theme = 'dark';
    forceHighContrast = true;
  } else if (theme === 'darker') {
    theme = 'black';
  } else if ((theme === 'dark' || theme === 'colored') && themeDarker) {
    theme = 'black';
  } else if (theme === 'colored') {
    theme = 'dark';
  }
  return { theme: THEMES.includes(theme as ThemeName) ? (theme as ThemeName) : 'dark', forceHighContrast };
}

/** Repairs a stored record (already parsed) into a complete one. */
export function repairSettings(stored: Loose): AppSettings {
  const lightweight = isLightweight();
  const inside = isInsideShell();
  const rest: Loose = { ...stored };
  const themeDarker = rest.themeDarker === true;
  for (const field of DROPPED_FIELDS) delete rest[field];

  // Named fields that are missing or null take their defaults; unknown fields ride along.
  const merged: Loose = structuredClone(DEFAULT_SETTINGS) as unknown as Loose;
  for (const [key, value] of Object.entries(rest)) {
    if (present(value) || !(key in DEFAULT_SETTINGS)) merged[key] = value;
  }

  const { theme, forceHighContrast } = repairTheme(rest, themeDarker);
  const storedActivity = isRecord(rest.activity) ? rest.activity : {};
  const accent = rest.themeAccent;
  const density = rest.uiDensity;

  return {
    ...(merged as unknown as AppSettings),
    notifications: {
      ...DEFAULT_SETTINGS.notifications,
      ...(isRecord(rest.notifications) ? rest.notifications : {}),
    } as NotificationSettings,
    theme,
    themeHighContrast: forceHighContrast ? true : present(rest.themeHighContrast) ? (rest.themeHighContrast as boolean) : false,
    themeAccent: THEME_ACCENTS.includes(accent as ThemeAccent) ? (accent as ThemeAccent) : 'default',
    themeCustomColor: normalizeHexColor(rest.themeCustomColor) ?? DEFAULT_ACCENT_COLOR,
    themeTint: normalizeTint(rest.themeTint),
    activity: {
      ...DEFAULT_SETTINGS.activity,
      ...storedActivity,
      shareTrackDetails: present(storedActivity.shareTrackDetails) ? (storedActivity.shareTrackDetails as boolean) : true,
      disabledActivityNames: Array.isArray(storedActivity.disabledActivityNames) ? (storedActivity.disabledActivityNames as string[]) : [],
      customActivities: isRecord(storedActivity.customActivities) ? storedActivity.customActivities : {},
    } as ActivitySettings,
    gifAutoplay: present(rest.gifAutoplay) ? (rest.gifAutoplay as boolean) : !lightweight,
    disableWindowTransparency: !inside ? true : present(rest.disableWindowTransparency) ? (rest.disableWindowTransparency as boolean) : lightweight,
    timeFormat: rest.timeFormat === '12' || rest.timeFormat === '24' ? rest.timeFormat : '24',
    emojiPickerHeight: clampedInt(rest.emojiPickerHeight, EMOJI_PICKER_MIN_HEIGHT, EMOJI_PICKER_MAX_HEIGHT, 300),
    commandPickerHeight: clampedInt(rest.commandPickerHeight, COMMAND_PICKER_MIN_HEIGHT, COMMAND_PICKER_MAX_HEIGHT, 320),
    commandPickerOffsetX: clampedInt(rest.commandPickerOffsetX, -COMMAND_PICKER_MAX_OFFSET_X, COMMAND_PICKER_MAX_OFFSET_X, 0),
    chatBackgroundDim: clampedInt(rest.chatBackgroundDim, CHAT_BACKGROUND_DIM_MIN, CHAT_BACKGROUND_DIM_MAX, 100),
    compactMode: rest.compactMode === true,
    uiDensity: UI_DENSITY_VALUES.includes(density as UiDensity) ? (density as UiDensity) : 'cozy',
    developerMode: rest.developerMode === true,
    guildNotificationOverrides: validEntries(rest.guildNotificationOverrides, isGuildOverride),
    channelNotificationOverrides: validEntries(rest.channelNotificationOverrides, isChannelOverride),
  };
}

const LEVELS: readonly unknown[] = ['all', 'mentions', 'none'];
const isGuildOverride = (v: unknown): v is GuildNotificationOverride => isRecord(v) && LEVELS.includes(v.level) && typeof v.sound === 'boolean';
const isChannelOverride = (v: unknown): v is ChannelNotificationOverride =>
  isRecord(v) && (v.level === 'use_guild' || LEVELS.includes(v.level)) && (v.sound === 'use_guild' || typeof v.sound === 'boolean');

/** The stored overrides of the right shape; any other entry reads as no override (the defaults). */
function validEntries<T>(value: unknown, valid: (v: unknown) => v is T): Record<string, T> {
  const out: Record<string, T> = {};
  if (!isRecord(value)) return out;
  for (const [id, entry] of Object.entries(value)) if (valid(entry)) out[id] = { level: (entry as Loose).level, sound: (entry as Loose).sound } as T;
  return out;
}

export function loadSettings(): AppSettings {
  const raw = localGet(SETTINGS_KEY);
  if (raw === null) return getDefaultSettings();
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!isRecord(parsed)) return getDefaultSettings();
    return repairSettings(parsed);
  } catch (error) {
    console.error('Failed to load settings:', error);
    return getDefaultSettings();
  }
}

/** Writes the record when its text differs from the stored one, then announces the change. */
export function saveSettings(settings: AppSettings): void {
  let text: string;
  try {
    text = JSON.stringify(settings);
  } catch (error) {
    console.error('Failed to save settings:', error);
    return;
  }
  if (localGet(SETTINGS_KEY) === text) return;
  try {
    window.localStorage.setItem(SETTINGS_KEY, text);
  } catch (error) {
    console.error('Failed to save settings:', error);
    return;
  }
  window.dispatchEvent(new Event(SETTINGS_CHANGED_EVENT));
}

export function updateSettings(partial: AppSettingsUpdate): AppSettings {
  const loaded = loadSettings();
  const next: AppSettings = {
    ...loaded,
    ...(partial as Partial<AppSettings>),
    notifications: { ...loaded.notifications, ...(partial.notifications ?? {}) },
  };
  saveSettings(next);
  return next;
}

export function getSetting<K extends keyof AppSettings>(key: K): AppSettings[K] {
  return loadSettings()[key];
}

export function setSetting<K extends keyof AppSettings>(key: K, value: AppSettings[K]): AppSettings {
  return updateSettings({ [key]: value } as AppSettingsUpdate);
}

export function resetSettings(): void {
  saveSettings(getDefaultSettings());
}

export function getGuildNotificationOverride(guildId: string | number): GuildNotificationOverride | null {
  return loadSettings().guildNotificationOverrides?.[String(guildId)] ?? null;
}

export function setGuildNotificationOverride(guildId: string | number, override: GuildNotificationOverride): void {
  const settings = loadSettings();
  saveSettings({ ...settings, guildNotificationOverrides: { ...(settings.guildNotificationOverrides ?? {}), [String(guildId)]: override } });
}

export function getChannelNotificationOverride(channelId: string | number): ChannelNotificationOverride | null {
  return loadSettings().channelNotificationOverrides?.[String(channelId)] ?? null;
}

export function setChannelNotificationOverride(channelId: string | number, override: ChannelNotificationOverride): void {
  const settings = loadSettings();
  saveSettings({ ...settings, channelNotificationOverrides: { ...(settings.channelNotificationOverrides ?? {}), [String(channelId)]: override } });
}

export function getEffectiveNotificationSettings(
  guildId?: string | number | null,
  channelId?: string | number | null,
): { level: GuildNotificationLevel; sound: boolean } {
  const settings = loadSettings();
  const baseSound = settings.notifications.sound === true;
  let level: GuildNotificationLevel = 'all';
  let sound = baseSound;
  const guild = guildId !== undefined && guildId !== null ? settings.guildNotificationOverrides?.[String(guildId)] : undefined;
  if (guild) {
    level = guild.level;
    sound = guild.sound;
  }
  const channel = channelId !== undefined && channelId !== null ? settings.channelNotificationOverrides?.[String(channelId)] : undefined;
  if (channel) {
    if (channel.level !== 'use_guild') level = channel.level;
    if (channel.sound !== 'use_guild') sound = channel.sound;
  }
  return { level, sound: baseSound && sound === true };
}

// Chat backgrounds of direct conversations, one entry per server, user and conversation.

export type DmBackground = { type: 'none' } | { type: 'default' } | { type: 'custom'; imageUrl?: string; blur: 8 | 0 };

interface DmBackgroundScope {
  apiBase: string;
  userId: string | number | null;
}

let dmScope: () => DmBackgroundScope = () => ({ apiBase: '', userId: null });
let prefetchImage: (url: string) => void = () => {};

/** Server access tells the settings which server and user the chat backgrounds belong to. */
export function setDmBackgroundScope(provider: () => DmBackgroundScope): void {
  dmScope = provider;
}

/** The media layer hands in its image cache so a chosen background is fetched ahead. */
export function setDmBackgroundImagePrefetch(prefetch: (url: string) => void): void {
  prefetchImage = prefetch;
}

export function dmBackgroundKey(conversationId: string | number): string {
  const { apiBase, userId } = dmScope();
  return `tuvimo_dm_background_${encodeURIComponent(apiBase)}:${userId ?? 'anonymous'}:${conversationId}`;
}

export function getDmBackground(conversationId: string | number): DmBackground | null {
  const raw = localGet(dmBackgroundKey(conversationId));
  if (raw === null) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (isRecord(parsed) && (parsed.type === 'none' || parsed.type === 'default' || parsed.type === 'custom')) return parsed as DmBackground;
  } catch {
    // An unreadable entry counts as none.
  }
  return null;
}

export function setDmBackground(conversationId: string | number, background: DmBackground | null): void {
  try {
    const key = dmBackgroundKey(conversationId);
    if (!background) {
      localRemove(key);
    } else {
      window.localStorage.setItem(key, JSON.stringify(background));
      if (background.type === 'custom' && background.imageUrl) prefetchImage(background.imageUrl);
    }
    window.dispatchEvent(new Event(SETTINGS_CHANGED_EVENT));
  } catch (error) {
    console.error('setDmBackground failed', error);
  }
}
