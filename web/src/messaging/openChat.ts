// The open chat: which server, account, guild and channel are current, the shown message list,
// the first-unread marker, typing users and the unread maps. One module holds it and announces
// every change (to subscribers and as the window event "tuvimo:open-chat-changed"); the chat
// view draws from it and the socket handlers and send flows change it.
//
// Currency guard: an asynchronous step notes host, token, channel and navigation generation
// when it starts (and, for socket handlers, the delivering connection); its result applies only
// while all of them still hold.
import type { LastMessagePreview } from './lastMessagePreview';
import type { ChannelUnreadMap, TypingUser } from './unread';
import type { LiveMessage } from './unconfirmed';

export const OPEN_CHAT_EVENT = 'tuvimo:open-chat-changed';
export const PAGE_LIMIT = 50;

export interface ChatMessage extends LiveMessage {
  /** Set while the deletion animation runs. */
  removing?: boolean;
}

export interface DirectEntry {
  channelId: number;
  userId: number;
  userName: string;
  userAvatar: string | null;
  /** The partner's home host when the partner lives on another host. */
  peerHost?: string;
}

export interface GroupEntry {
  channelId: number;
  title: string;
  avatar_url?: string | null;
  /** "owner", "admin" or "member" (absent: "member"). */
  my_role?: string;
  created_by?: number;
}

export interface ChannelEntry {
  id: number;
  guild_id: number | null;
  name: string;
  type?: string;
}

export interface OpenChatState {
  host: string;
  token: string | null;
  userId: number | null;
  email: string;
  username: string | null;
  guildId: number | null;
  channelId: number | null;
  publicId: number | null;
  channel: ChannelEntry | null;
  partnerId: number | null;
  generation: number;
  messages: ChatMessage[];
  hasMore: boolean;
  limit: number;
  loading: boolean;
  firstUnreadId: number | null;
  typing: TypingUser[];
  ephemeral: Array<Record<string, unknown>>;
  /** System notifications of the open channel, as they arrived live. */
  notifications: Array<Record<string, unknown>>;
  unread: ChannelUnreadMap;
  publicUnread: Record<string, number>;
  guildUnread: Record<string, number>;
  guildMentions: Record<string, number>;
  /** Guild of channels learned from messages (null: a chat without a guild). */
  channelGuild: Record<string, number | null>;
  directs: DirectEntry[];
  groups: GroupEntry[];
  /** Text channels of loaded guilds. */
  guildChannels: ChannelEntry[];
  previews: Record<string, LastMessagePreview | null>;
  activity: Record<string, string | null>;
  newestSeenId: number | null;
  uploading: boolean;
  /** A message to scroll to in the open channel (a link, a search result, a notification). */
  targetMessageId: number | null;
  /** Raised with every new target, so the same target scrolls again. */
  targetRevision: number;
  /** The view's error line ("" hides it). */
  error: string;
}

const initial = (): OpenChatState => ({
  host: '',
  token: null,
  userId: null,
  email: '',
  username: null,
  guildId: null,
  channelId: null,
  publicId: null,
  channel: null,
  partnerId: null,
  generation: 0,
  messages: [],
  hasMore: false,
  limit: PAGE_LIMIT,
  loading: false,
  firstUnreadId: null,
  typing: [],
  ephemeral: [],
  notifications: [],
  unread: {},
  publicUnread: {},
  guildUnread: {},
  guildMentions: {},
  channelGuild: {},
  directs: [],
  groups: [],
  guildChannels: [],
  previews: {},
  activity: {},
  newestSeenId: null,
  uploading: false,
  targetMessageId: null,
  targetRevision: 0,
  error: '',
});

let state: OpenChatState = initial();
const listeners = new Set<(state: OpenChatState) => void>();

export function getChat(): OpenChatState {
  return state;
}

/** Changes the state (a patch, or a function of the latest state) and announces it. */
export function updateChat(change: Partial<OpenChatState> | ((s: OpenChatState) => Partial<OpenChatState>)): void {
  const patch = typeof change === 'function' ? change(state) : change;
  if (patch.channelId !== undefined && patch.channelId !== state.channelId && patch.generation === undefined) {
    patch.generation = state.generation + 1;
  }
  state = { ...state, ...patch };
  for (const listener of [...listeners]) {
    try {
      listener(state);
    } catch (error) {
      console.error('[OpenChat] Listener failed:', error);
    }
  }
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(OPEN_CHAT_EVENT));
}

export function subscribeChat(listener: (state: OpenChatState) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** A new navigation generation for the same channel (reopening it). */
export function nextGeneration(): void {
  updateChat((s) => ({ generation: s.generation + 1 }));
}

// ---------------------------------------------------------------------------------------------
// The main socket, as the chat view hands it in

export interface ChatSocket {
  send(type: string, fields?: Record<string, unknown>): boolean;
  readonly socket: WebSocket | null;
}

let chatSocket: ChatSocket | null = null;

export function setChatSocket(socket: ChatSocket | null): void {
  chatSocket = socket;
}

export const getChatSocket = () => chatSocket;
export const liveConnection = () => chatSocket?.socket ?? null;
export const socketOpen = () => {
  const ws = liveConnection();
  return !!ws && ws.readyState === 1;
};

// ---------------------------------------------------------------------------------------------
// Currency guard

export type Guard = () => boolean;

/** Notes what is current now; the answer tells later whether it still is. */
export function noteGuard(connection?: WebSocket | null): Guard {
  const { host, token, channelId, generation } = state;
  return () =>
    state.host === host &&
    state.token === token &&
    state.channelId === channelId &&
    state.generation === generation &&
    (connection === undefined || connection === null || connection === liveConnection());
}

/** Host and token only: for steps that are not about the open channel. */
export function noteSession(connection?: WebSocket | null): Guard {
  const { host, token } = state;
  return () => state.host === host && state.token === token && (connection === undefined || connection === null || connection === liveConnection());
}

// ---------------------------------------------------------------------------------------------
// Small readers of the state

export const ownId = () => state.userId;
export const isOwn = (m: { user_id?: unknown }) => state.userId !== null && m.user_id === state.userId;

/** The guild of a channel: the loaded channel list, the direct-message list (none), or what messages told. */
export function guildOfChannel(channelId: number | string): number | null | undefined {
  const key = String(channelId);
  const known = state.guildChannels.find((c) => String(c.id) === key);
  if (known) return known.guild_id;
  if (state.directs.some((d) => String(d.channelId) === key) || state.groups.some((g) => String(g.channelId) === key)) return null;
  return key in state.channelGuild ? state.channelGuild[key] : undefined;
}

export const isDirectOrGroup = (channelId: number) => guildOfChannel(channelId) === null;

/** Starts the state for a signed-in view: everything else goes back to empty. */
export function startChat(session: { host: string; token: string | null; userId: number | null; email: string; username?: string | null }): void {
  state = { ...initial(), ...session, username: session.username ?? null, generation: state.generation + 1 };
  updateChat({});
}

export function resetOpenChatForTests(): void {
  state = initial();
  listeners.clear();
  chatSocket = null;
}
