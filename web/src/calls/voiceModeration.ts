// Voice moderation on the client: who the server holds muted or deafened in the current guild,
// the own lock, the moderator's requests, and what happens when this user is the target.
// The server enforces every lock; the client shows them and applies its own lock itself.
import { dictionaryText } from '../shell/api/deps';
import { showAppToast } from '../shell/signedIn/useNotificationCenter';
import { callApi, type VoiceModerationAction } from './callApi';

type Json = Record<string, unknown>;

export interface OwnLock {
  muted: boolean;
  deafened: boolean;
}

export interface ModerationStateEntry {
  user_id: unknown;
  muted?: unknown;
  deafened?: unknown;
}

const sameKeys = (a: Map<number, true>, b: Map<number, true>) => a.size === b.size && [...a.keys()].every((k) => b.has(k));

export class VoiceModerationStore {
  muted = new Map<number, true>();
  deafened = new Map<number, true>();
  own: OwnLock = { muted: false, deafened: false };
  private listeners = new Set<() => void>();
  private locks: Record<string, OwnLock> = {};

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private tell(): void {
    this.locks = this.buildLocks();
    for (const l of [...this.listeners]) l();
  }

  /** Both maps rebuilt from the entries whose flag is true; an identical result tells no one. */
  replace(states: ModerationStateEntry[]): void {
    const muted = new Map<number, true>();
    const deafened = new Map<number, true>();
    for (const s of states) {
      if (!s || typeof s !== 'object') continue;
      const id = Number(s.user_id);
      if (!Number.isSafeInteger(id) || id <= 0) continue;
      if (s.muted === true) muted.set(id, true);
      if (s.deafened === true) deafened.set(id, true);
    }
    if (sameKeys(muted, this.muted) && sameKeys(deafened, this.deafened)) return;
    this.muted = muted;
    this.deafened = deafened;
    this.tell();
  }

  setOwnLock(patch: Partial<OwnLock>): void {
    const next = { ...this.own, ...patch };
    if (next.muted === this.own.muted && next.deafened === this.own.deafened) return;
    this.own = next;
    this.tell();
  }

  reset(): void {
    if (this.muted.size === 0 && this.deafened.size === 0 && !this.own.muted && !this.own.deafened) return;
    this.muted = new Map();
    this.deafened = new Map();
    this.own = { muted: false, deafened: false };
    this.tell();
  }

  private buildLocks(): Record<string, OwnLock> {
    const out: Record<string, OwnLock> = {};
    for (const id of new Set([...this.muted.keys(), ...this.deafened.keys()])) out[String(id)] = { muted: this.muted.has(id), deafened: this.deafened.has(id) };
    return out;
  }

  /** User id → the server locks, for every locked user; the same object until something changes. */
  locksByUser(): Record<string, OwnLock> {
    return this.locks;
  }

  getOwnLock = (): OwnLock => this.own;
}

export const voiceModeration = new VoiceModerationStore();

export interface ModerationEvent {
  action: VoiceModerationAction;
  guildId: number;
  channelId: number | null;
  muted: boolean;
  deafened: boolean;
  byUsername: string | null;
}

const ACTIONS = new Set<string>(['disconnect', 'move', 'server-mute', 'server-deafen']);

/** The data of "voice:moderation", or null for any other shape. */
export function parseModerationEvent(raw: unknown): ModerationEvent | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const d = raw as Json;
  if (typeof d.action !== 'string' || !ACTIONS.has(d.action)) return null;
  const guildId = Number(d.guild_id);
  if (d.guild_id === null || typeof d.guild_id === 'boolean' || !Number.isFinite(guildId) || guildId <= 0) return null;
  const channel = d.channel_id === null || d.channel_id === undefined || typeof d.channel_id === 'boolean' ? NaN : Number(d.channel_id);
  return {
    action: d.action as VoiceModerationAction,
    guildId,
    channelId: Number.isFinite(channel) ? channel : null,
    muted: d.muted === true,
    deafened: d.deafened === true,
    byUsername: typeof d.by_username === 'string' && d.by_username !== '' ? d.by_username : null,
  };
}

// ---------------------------------------------------------------------------------------------
// Filling the store

let filledFor: number | null = null;
let fillRun = 0;

/** Reads the locks of the relevant guild whenever it changes; a late answer for an older guild is dropped. */
export async function fillModerationFor(guildId: number | null, ownId: number): Promise<void> {
  if (guildId === filledFor) return;
  filledFor = guildId;
  const run = ++fillRun;
  if (guildId === null) return;
  try {
    const answer = await callApi.getVoiceModeration(guildId);
    if (run !== fillRun) return;
    applyStates(Array.isArray(answer?.states) ? answer.states : [], ownId);
  } catch {
    // The store stays as it was.
  }
}

export function applyStates(states: ModerationStateEntry[], ownId: number): void {
  voiceModeration.replace(states);
  const mine = states.find((s) => s && Number(s.user_id) === ownId);
  voiceModeration.setOwnLock({ muted: mine?.muted === true, deafened: mine?.deafened === true });
}

export function resetModeration(): void {
  filledFor = null;
  fillRun++;
  voiceModeration.reset();
}

// ---------------------------------------------------------------------------------------------
// The moderator's requests

export async function moderate(guildId: number, userId: number, action: VoiceModerationAction, options: { channel_id?: number; muted?: boolean; deafened?: boolean } = {}): Promise<void> {
  try {
    await callApi.moderateVoice(guildId, userId, action, options);
  } catch (e) {
    showAppToast({ type: 'error', title: dictionaryText('guilds.moderation'), message: e instanceof Error && e.message ? e.message : dictionaryText('voice.moderationFailed'), duration: 6000 });
  }
}

// ---------------------------------------------------------------------------------------------
// Being the target

export interface TargetDeps {
  ownId(): number;
  /** The channel this page's voice manager is connected to, else null. */
  connectedChannelId(): number | null;
  /** Leaves voice with force and clears the voice state as on leaving. */
  disconnect(): void;
  /** The voice channel by id, from the loaded list or else the server; null when it is none. */
  findVoiceChannel(channelId: number): Promise<{ id: number; name: string; guild_id?: number | null; voice_bitrate?: unknown } | null>;
  /** Switches to the channel as a join does, without the join checks. */
  switchTo(channel: { id: number; name: string; guild_id?: number | null; voice_bitrate?: unknown }): void;
}

const toast = (title: string, message: string) => showAppToast({ type: 'neutral', title, message, duration: 6000 });

export async function handleModerationMessage(type: string, data: unknown, deps: TargetDeps): Promise<void> {
  if (type === 'guild:voice:moderation') {
    const states = (data as Json | null)?.states;
    if (Array.isArray(states)) applyStates(states as ModerationStateEntry[], deps.ownId());
    return;
  }
  if (type !== 'voice:moderation') return;
  const event = parseModerationEvent(data);
  if (!event) return;
  const by = event.byUsername ?? '';
  const connected = deps.connectedChannelId();
  switch (event.action) {
    case 'disconnect':
      toast(dictionaryText('voice.youWereDisconnected'), by);
      deps.disconnect();
      return;
    case 'move': {
      // Only a page that is in voice follows a move; otherwise a move of the user's other device
      // would open this device's microphone in a channel the user never chose here.
      if (event.channelId === null || connected === null) return;
      const channel = await deps.findVoiceChannel(event.channelId);
      if (!channel || deps.connectedChannelId() === null) return;
      deps.switchTo(channel);
      toast(dictionaryText('voice.youWereMoved'), channel.name);
      return;
    }
    case 'server-mute':
    case 'server-deafen': {
      if (event.channelId !== null && event.channelId !== connected) return;
      voiceModeration.setOwnLock({ muted: event.muted, deafened: event.deafened });
      const title =
        event.action === 'server-mute'
          ? dictionaryText(event.muted ? 'voice.youWereMuted' : 'voice.youWereUnmuted')
          : dictionaryText(event.deafened ? 'voice.youWereDeafened' : 'voice.youWereUndeafened');
      toast(title, by);
      return;
    }
  }
}
