// The main socket's "*" handler: each frame's type is tested against one fixed list in a fixed
// order and goes to the first owner that takes it. Owners above messaging (publics, presence,
// friends, groups, guilds, channels, calls, folders) register here; until they do, their frames
// are dropped. A failing owner is logged and the next frame is still handled.
import type { WsEnvelope } from '../shell/api/socket';

export type SocketOwner =
  | 'messaging'
  | 'publics'
  | 'preferences'
  | 'calls'
  | 'voiceModeration'
  | 'presence'
  | 'friends'
  | 'groups'
  | 'guilds'
  | 'channels'
  | 'folders';

interface Row {
  types: string[];
  owner: SocketOwner;
  /** The row matches only when this holds (types 17-60 other than 25 and 42: `data` present). */
  test?: (message: WsEnvelope) => boolean;
}

const hasData = (m: WsEnvelope) => m.data !== undefined && m.data !== null;
const streamPreview = (m: WsEnvelope) => m.channel_id !== undefined && m.channel_id !== null && m.user_id !== undefined && m.user_id !== null && typeof m.image === 'string';

const row = (owner: SocketOwner, types: string[], test?: Row['test']): Row => ({ owner, types, test });

/** The dispatch table, in the order the types are tested. */
export const DISPATCH_TABLE: readonly Row[] = [
  row('messaging', ['account-deleted', 'channel:access-denied', 'history']),
  row('publics', ['public:message:create', 'public:message:update', 'public:message:delete']),
  row('preferences', ['preferences:update']),
  row('messaging', ['read_state:update', 'notification:create', 'notification', 'message', 'message:create', 'interaction:ephemeral', 'interaction:timeout', 'message:update', 'message:delete']),
  row('calls', ['call-incoming', 'call-participant-joined', 'call-participant-left', 'call-ended'], hasData),
  row('presence', ['status-updated', 'profile-updated'], hasData),
  row('friends', ['friend:added', 'friend-request'], hasData),
  row('messaging', ['dm:directory-update']),
  row('friends', ['user-blocked'], hasData),
  row('groups', ['conversation:create', 'conversation:update', 'conversation:member:join', 'conversation:member:leave', 'conversation:member:role', 'conversation:delete'], hasData),
  row('guilds', ['guild:create', 'guild:update', 'guild:delete', 'guild:leave', 'guild:ban'], hasData),
  row('channels', ['channel:create', 'channel:update', 'channel:delete', 'voice-participant-count'], hasData),
  row('channels', ['voice-stream-preview'], streamPreview),
  row('channels', ['channel:move'], hasData),
  row('guilds', ['guild:member:role:assign', 'guild:member:role:remove', 'guild:member:timeout', 'guild:member:timeout:lift'], hasData),
  row('voiceModeration', ['guild:voice:moderation'], hasData),
  row('calls', ['voice:media-node'], hasData),
  row('voiceModeration', ['voice:moderation'], hasData),
  row('guilds', ['guild:member:ban', 'guild:member:unban', 'guild:audit_log:entry'], hasData),
  row('publics', ['public:audit_log:entry', 'public:update'], hasData),
  row('guilds', ['guild:role:create', 'guild:role:update', 'guild:role:delete'], hasData),
  row('folders', ['folders:update'], hasData),
  row('messaging', ['typing-start', 'typing-stop'], hasData),
  // The server's refusal of a frame; a refused message gives its text back to the composer.
  row('messaging', ['error'], hasData),
];

const byType = new Map<string, Row>();
for (const r of DISPATCH_TABLE) for (const t of r.types) byType.set(t, r);

/** Every type of the table, in its order. */
export const DISPATCHED_TYPES: readonly string[] = DISPATCH_TABLE.flatMap((r) => r.types);

export type OwnerHandler = (message: WsEnvelope, connection: WebSocket | null) => void | Promise<void>;

const owners = new Map<SocketOwner, OwnerHandler>();

/** Registers the handler of an owner's rows; answers a function that removes it. */
export function registerSocketOwner(owner: SocketOwner, handler: OwnerHandler): () => void {
  owners.set(owner, handler);
  return () => {
    if (owners.get(owner) === handler) owners.delete(owner);
  };
}

export function hasSocketOwner(owner: SocketOwner): boolean {
  return owners.has(owner);
}

const report = (type: string, error: unknown) => console.error('[Dispatcher] Handler failed:', type, error);

/** The owner a frame goes to, or null when no row takes it. */
export function ownerOf(message: WsEnvelope): SocketOwner | null {
  const r = byType.get(message.type);
  if (!r || (r.test && !r.test(message))) return null;
  return r.owner;
}

export function dispatchSocketFrame(message: WsEnvelope, connection: WebSocket | null = null): void {
  // "account-deleted" is also taken by the shell's own socket handler (its sign-out runs there).
  const owner = ownerOf(message);
  if (!owner) return;
  const handler = owners.get(owner);
  if (!handler) return;
  try {
    const result = handler(message, connection);
    if (result && typeof (result as Promise<void>).catch === 'function') (result as Promise<void>).catch((e: unknown) => report(message.type, e));
  } catch (error) {
    report(message.type, error);
  }
}
