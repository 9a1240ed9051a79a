// What the "guild:*" and "channel:*" socket frames change. The handlers work on a small context
// so that the store (and the tests' fake of it) supply state and effects.
import type { WsEnvelope } from '../shell/api/socket';
import { normalizeParticipants, type Category, type Channel, type VoiceParticipant } from './channelOrder';
import { isRecord } from '../shell/core/isRecord';

export interface GuildRecord {
  id: number;
  name: string;
  owner_id?: number;
  default_chat_background?: unknown;
  [key: string]: unknown;
}

export interface EventState {
  guilds: GuildRecord[];
  selectedGuildId: number | null;
  channels: Channel[];
  categories: Category[];
  permissionsById: Record<string, string>;
  timeouts: Record<string, string>;
  counters: { channelRights: number; roles: number; bans: number };
  rolesChanged: { userId: number; guildId: number } | null;
  voice: Record<string, Record<string, VoiceParticipant[]>>;
  streamPreviews: Record<string, Record<string, string>>;
}

export interface EventContext {
  state(): EventState;
  update(patch: Partial<EventState>): void;
  userId(): number | null;
  dmMode(): boolean;
  openChannelId(): number | null;
  connectedVoice(): { channelId: number; inCall: boolean } | null;
  selectGuild(id: number): void;
  removeGuildLocally(id: number): void;
  loadGuildMembers(id: number): void;
  refetchGuildChannels(id: number): void;
  reloadGuildChannels(id: number): void;
  handleChannelGone(remaining: Channel[], removedId: number): void;
  /** The server refused the open channel: close it and forget it where remembered. */
  accessDenied(channelId: number): void;
  updateOpenChannel(channel: Channel, settings: unknown): void;
  rememberGuildSettings(guildId: number, settings: unknown): void;
  rememberChannelSettings(channelId: number, settings: unknown): void;
  applyGuildBackground(guildId: number, background: unknown): void;
  removalNotice(kind: 'kick' | 'ban', guildName: string, reason: string | null): void;
  audit(entry: Record<string, unknown>): void;
  voiceEvent(detail: { guildId: number; channelId: number }): void;
}

type Json = Record<string, unknown>;

/** A preview goes into every viewer's <img>: only an inline picture, never an address to fetch. */
export function safeStreamPreview(image: unknown): string | null {
  return typeof image === 'string' && image.length < 100_000 && /^data:image\/(jpeg|png|webp);base64,[A-Za-z0-9+/]+={0,2}$/.test(image) ? image : null;
}
const id = (v: unknown): number | null => {
  const n = typeof v === 'string' && /^\d+$/.test(v) ? Number(v) : v;
  return typeof n === 'number' && Number.isSafeInteger(n) && n > 0 ? n : null;
};

function bump(ctx: EventContext, ...names: (keyof EventState['counters'])[]): void {
  const counters = { ...ctx.state().counters };
  for (const name of names) counters[name] += 1;
  ctx.update({ counters });
}

function dropPermissions(ctx: EventContext, guildId: number): void {
  const next = { ...ctx.state().permissionsById };
  delete next[String(guildId)];
  ctx.update({ permissionsById: next });
}

export function handleGuildFrame(ctx: EventContext, message: WsEnvelope): void {
  const data = message.data;
  if (!isRecord(data)) return;
  const s = ctx.state();
  const guildId = id(data.guild_id);
  const selected = guildId !== null && guildId === s.selectedGuildId;
  switch (message.type) {
    case 'guild:create': {
      if (!isRecord(data.guild) || id(data.guild.id) === null) return;
      const guild = data.guild as GuildRecord;
      if (s.guilds.some((g) => g.id === guild.id)) return;
      ctx.update({ guilds: [...s.guilds, guild] });
      if (s.selectedGuildId === null && !ctx.dmMode()) ctx.selectGuild(guild.id);
      return;
    }
    case 'guild:update': {
      if (!isRecord(data.guild)) return;
      const gid = id(data.guild.id);
      bump(ctx, 'channelRights');
      if (gid === null) return;
      const settings = isRecord(data.settings) ? data.settings : undefined;
      if (settings) ctx.rememberGuildSettings(gid, settings);
      ctx.update({
        guilds: ctx.state().guilds.map((g) =>
          g.id === gid
            ? { ...g, ...(data.guild as Json), default_chat_background: settings ? (settings.default_chat_background ?? null) : g.default_chat_background }
            : g,
        ),
      });
      if (settings && gid === ctx.state().selectedGuildId) ctx.applyGuildBackground(gid, settings.default_chat_background ?? null);
      return;
    }
    case 'guild:delete':
      if (guildId !== null) ctx.removeGuildLocally(guildId);
      return;
    case 'guild:leave': {
      if (guildId === null) return;
      const who = data.user_id;
      if (who !== undefined && who !== null && id(who) !== ctx.userId()) return;
      const name = s.guilds.find((g) => g.id === guildId)?.name ?? '';
      if (data.reason === 'kick') ctx.removalNotice('kick', name, null);
      ctx.removeGuildLocally(guildId);
      return;
    }
    case 'guild:ban': {
      if (guildId === null) return;
      const name = s.guilds.find((g) => g.id === guildId)?.name ?? '';
      ctx.removalNotice('ban', name, typeof data.reason === 'string' ? data.reason : null);
      ctx.removeGuildLocally(guildId);
      return;
    }
    case 'guild:member:role:assign':
    case 'guild:member:role:remove': {
      const userId = id(data.user_id);
      if (guildId === null || userId === null) return;
      dropPermissions(ctx, guildId);
      bump(ctx, 'channelRights', 'roles');
      ctx.update({ rolesChanged: { userId, guildId } });
      if (selected) {
        ctx.loadGuildMembers(guildId);
        ctx.refetchGuildChannels(guildId);
      }
      return;
    }
    case 'guild:role:create':
    case 'guild:role:update':
    case 'guild:role:delete':
      if (guildId === null) return;
      bump(ctx, 'channelRights');
      dropPermissions(ctx, guildId);
      if (selected) {
        ctx.loadGuildMembers(guildId);
        ctx.refetchGuildChannels(guildId);
      }
      return;
    case 'guild:member:timeout': {
      bump(ctx, 'channelRights');
      const userId = id(data.user_id);
      // The timeouts map is the selected guild's: another guild's timeout leaves it alone.
      if (guildId !== null && !selected) return;
      if (userId !== null && typeof data.expires_at === 'string') ctx.update({ timeouts: { ...ctx.state().timeouts, [userId]: data.expires_at } });
      return;
    }
    case 'guild:member:timeout:lift': {
      bump(ctx, 'channelRights');
      const userId = id(data.user_id);
      if (userId === null || (guildId !== null && !selected)) return;
      const timeouts = { ...ctx.state().timeouts };
      delete timeouts[String(userId)];
      ctx.update({ timeouts });
      return;
    }
    case 'guild:member:ban':
    case 'guild:member:unban':
      if (selected) bump(ctx, 'bans');
      return;
    case 'guild:audit_log:entry':
      if (selected) ctx.audit(data);
      return;
  }
}

function sortByPosition(channels: Channel[]): Channel[] {
  return channels.slice().sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
}

export function handleChannelFrame(ctx: EventContext, message: WsEnvelope): void {
  const s = ctx.state();
  if (message.type === 'channel:access-denied') {
    const channelId = id(message.channel_id);
    if (channelId !== null && channelId === ctx.openChannelId()) ctx.accessDenied(channelId);
    return;
  }
  if (message.type === 'voice-stream-preview') {
    const channelId = id(message.channel_id);
    const userId = id(message.user_id);
    const image = safeStreamPreview(message.image);
    if (channelId === null || userId === null || image === null) return;
    ctx.update({ streamPreviews: { ...s.streamPreviews, [channelId]: { ...(s.streamPreviews[channelId] ?? {}), [userId]: image } } });
    return;
  }
  const data = message.data;
  if (!isRecord(data)) return;
  const guildId = id(data.guild_id);
  switch (message.type) {
    case 'channel:create': {
      if (!isRecord(data.channel)) return;
      const channel = data.channel as Channel;
      if (id(channel.guild_id) === null || channel.guild_id !== s.selectedGuildId) return;
      if (!s.channels.some((c) => c.id === channel.id)) ctx.update({ channels: [...s.channels, channel] });
      ctx.reloadGuildChannels(channel.guild_id as number);
      return;
    }
    case 'channel:update': {
      if (!isRecord(data.channel)) return;
      const channel = data.channel as Channel;
      const settings = isRecord(data.settings) ? data.settings : undefined;
      bump(ctx, 'channelRights');
      if (settings && id(channel.id) !== null) ctx.rememberChannelSettings(channel.id, settings);
      const open = ctx.openChannelId() === channel.id;
      if (channel.guild_id && channel.guild_id === s.selectedGuildId) {
        ctx.update({ channels: ctx.state().channels.map((c) => (c.id === channel.id ? { ...c, ...channel } : c)) });
        if (open) ctx.updateOpenChannel(channel, settings);
        ctx.refetchGuildChannels(channel.guild_id);
      } else if (!channel.guild_id && open && settings) {
        ctx.updateOpenChannel(channel, settings);
      }
      return;
    }
    case 'channel:delete': {
      const channelId = id(data.channel_id);
      if (guildId === null || channelId === null || guildId !== s.selectedGuildId) return;
      const remaining = s.channels.filter((c) => c.id !== channelId);
      ctx.update({ channels: remaining });
      ctx.handleChannelGone(remaining, channelId);
      return;
    }
    case 'channel:move': {
      if (guildId === null || guildId !== s.selectedGuildId) return;
      const patch: Partial<EventState> = {};
      if (Array.isArray(data.categories) && data.categories.length) {
        patch.categories = sortByPosition(
          data.categories.filter(isRecord).map((c) => ({ ...(c as object), id: Number(c.id), name: typeof c.name === 'string' ? c.name : '', position: typeof c.position === 'number' ? c.position : 0 })) as unknown as Channel[],
        ) as unknown as Category[];
      }
      if (Array.isArray(data.channels) && data.channels.length) {
        const moves = new Map(data.channels.filter(isRecord).map((c) => [Number(c.id), c]));
        patch.channels = sortByPosition(
          s.channels.map((c) => {
            const m = moves.get(c.id);
            return m ? { ...c, position: typeof m.position === 'number' ? m.position : c.position, category_id: m.category_id === undefined ? c.category_id : (m.category_id as number | null) } : c;
          }),
        );
      }
      ctx.update(patch);
      return;
    }
    case 'voice-participant-count': {
      const channelId = id(data.channel_id);
      if (guildId === null || channelId === null) return;
      let participants = normalizeParticipants(data.participants);
      const voice = ctx.connectedVoice();
      const me = ctx.userId();
      if (voice && voice.inCall && voice.channelId !== channelId && me !== null) participants = participants.filter((p) => p.id !== me);
      ctx.voiceEvent({ guildId, channelId });
      const tracker = { ...(s.voice[guildId] ?? {}), [channelId]: participants };
      const previews: Record<string, string> = {};
      const known = s.streamPreviews[channelId] ?? {};
      for (const p of participants) {
        if (!p.streaming) continue;
        const image = safeStreamPreview(p.stream_preview) ?? known[p.id];
        if (image) previews[p.id] = image;
      }
      const patch: Partial<EventState> = { voice: { ...s.voice, [guildId]: tracker }, streamPreviews: { ...s.streamPreviews, [channelId]: previews } };
      if (guildId === s.selectedGuildId) {
        patch.channels = s.channels.map((c) => (c.id === channelId ? { ...c, voice_participants: participants, voice_participant_count: participants.length } : c));
      }
      ctx.update(patch);
      return;
    }
  }
}

/** The removal notice's message: the guild's name, and the reason when it is not blank. */
export function removalMessage(guildName: string, reason: string | null, reasonText: (reason: string) => string): string {
  const trimmed = reason?.trim() ?? '';
  return trimmed ? [guildName, reasonText(trimmed)].filter(Boolean).join(' • ') : guildName;
}
