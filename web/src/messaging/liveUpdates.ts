// The messaging rows of the socket dispatcher: the open channel's history with its merge into the
// cached window, the back-fill of deletions, older pages, live messages, edits, deletions, read
// state, notifications, typing and ephemeral replies.
import { api, apiRequest } from '../shell/api/api';
import { finishAccountDeletion } from '../shell/api/accountDeletion';
import { dictionaryText, isAndroidShell } from '../shell/api/deps';
import { registerSocketHandler, type WsEnvelope } from '../shell/api/socket';
import { incrementInboxUnread, refreshInboxUnread } from '../shell/signedIn/inboxUnread';
import { countLiveMessage, endLoading, markRead, refreshCounts } from './chatCounts';
import { dispatchSocketFrame, hasSocketOwner, registerSocketOwner } from './dispatcher';
import { mentionsViewer, rememberUserNames } from './markup';
import { protectedFrameCue } from './protected/frameCue';
import {
  getChat,
  guildOfChannel,
  isDirectOrGroup,
  isOwn,
  noteGuard,
  noteSession,
  PAGE_LIMIT,
  updateChat,
  type ChatMessage,
  type Guard,
  type OpenChatState,
} from './openChat';
import {
  cacheDmDirectory,
  findDeletedBetween,
  getCachedChannelMessages,
  getCachedDmDirectory,
  getChannelDeletionRevision,
  mergeChannelMessages,
  removeCachedChannelMessage,
  setCachedChannelMessages,
} from './prefetchChats';
import { lookUpChannel } from './channelLookup';
import { seams } from './seams';
import { previewChange, previewOf, setPreview } from './chatPreviews';
import { confirmOwn, storable } from './unconfirmed';
import { sendRefused } from './sending';
import { resetRemovalsForTests, settleRemoval, startRemoval } from './removals';
import { frameId } from './unread';
import { appendMessages, prependMessages } from './messageArrays';
import { isRecord } from '../shell/core/isRecord';

export const BACKFILL_PAGE = 100;
export const BACKFILL_ROUNDS = 20;
export const EPHEMERAL_MAX_MS = 900_000;

type Json = Record<string, unknown>;
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v);
const nonEmpty = (v: unknown): v is unknown[] => Array.isArray(v) && v.length > 0;

/** Message records of a reply or frame: objects with a numeric id. */
function records(value: unknown): ChatMessage[] {
  return Array.isArray(value) ? (value.filter((m) => isRecord(m) && isId(m.id)) as ChatMessage[]) : [];
}

const viewer = (s: OpenChatState = getChat()) => ({ userId: s.userId, email: s.email, username: s.username });
const mentionsMe = (m: Json) => typeof m.content === 'string' && mentionsViewer(m.content, viewer());

/** Low priority: the shown list changes after the current task, so typing stays responsive. */
const soon = (task: () => void) => void Promise.resolve().then(task);

function recordActivity(channelId: number, at: unknown): void {
  updateChat((s) => ({ activity: { ...s.activity, [`channel:${channelId}`]: typeof at === 'string' ? at : null } }));
}

function removeEverywhere(channelId: number, id: number): void {
  removeCachedChannelMessage(channelId, id);
  if (getChat().channelId === channelId) {
    startRemoval(id);
    settleRemoval(id);
  }
}

// ---------------------------------------------------------------------------------------------
// History

async function filesOf(id: number): Promise<unknown[] | null> {
  try {
    const answer = await api.getMessageFiles<{ files?: unknown }>(id);
    return Array.isArray(answer?.files) ? answer.files : null;
  } catch {
    return null;
  }
}

export async function handleHistory(message: WsEnvelope, connection: WebSocket | null): Promise<void> {
  const C = getChat().channelId;
  let V = records(message.data);
  const guard = noteGuard(connection);
  let replyChannel: number | null = isId(message.channel_id) ? message.channel_id : null;
  let lastRead: number | null = isId(message.last_read_message_id) ? message.last_read_message_id : null;
  if (C !== null && replyChannel === null && V.length === 0) {
    let answer: { messages?: unknown } | null;
    try {
      answer = await api.getMessages<{ messages?: unknown }>(C, PAGE_LIMIT);
    } catch {
      return;
    }
    if (!guard()) return;
    V = records(answer?.messages);
    replyChannel = C;
    lastRead = null;
  }
  if (replyChannel === null && V.length > 0 && V.every((m) => m.channel_id === V[0]!.channel_id)) replyChannel = V[0]!.channel_id;
  if (C === null || replyChannel !== C || !guard()) return;

  const s = getChat();
  const cached = (getCachedChannelMessages(C)?.messages ?? []) as ChatMessage[];
  const shown = s.messages.filter((m) => m.channel_id === C);
  const knownFiles = new Map<number, unknown[]>();
  for (const m of [...cached, ...shown]) if (nonEmpty(m.files)) knownFiles.set(m.id, m.files);
  const page = V.filter((m) => m.channel_id === C).map((m) =>
    m.is_deleted !== true && !nonEmpty(m.files) && knownFiles.has(m.id) ? { ...m, files: knownFiles.get(m.id) } : m,
  );
  const window = mergeChannelMessages(cached, shown, page, PAGE_LIMIT);
  const byId = new Map(window.map((m) => [m.id, m]));
  const linked = window.map((m) => (isId(m.reply_to_id) && !m.reply_to && byId.has(m.reply_to_id) ? { ...m, reply_to: byId.get(m.reply_to_id) } : m));
  const hasMore = V.length >= PAGE_LIMIT;
  setCachedChannelMessages(C, storable(linked, Date.now()), hasMore, PAGE_LIMIT);
  const firstUnread = lastRead === null ? undefined : (linked.find((m) => m.id > lastRead! && !isOwn(m))?.id ?? null);
  soon(() => {
    if (!guard()) return;
    updateChat({ messages: linked, limit: PAGE_LIMIT, hasMore, ...(firstUnread === undefined ? {} : { firstUnreadId: firstUnread }) });
    endLoading();
  });

  void backfill(C, cached, page, guard);
  void loadMissingFiles(linked, guard);
  if (!(isAndroidShell() && typeof document !== 'undefined' && document.visibilityState === 'hidden')) void markRead(C, null);
  const alive = page.filter((m) => m.is_deleted !== true);
  if (alive.length > 0) {
    updateChat({ newestSeenId: alive[alive.length - 1]!.id });
    void loadPresence(alive);
  }
}

async function loadMissingFiles(window: ChatMessage[], guard: Guard): Promise<void> {
  const wanting = window.filter((m) => nonEmpty(m.file_ids) && !nonEmpty(m.files));
  if (wanting.length === 0) return;
  const lists = await Promise.all(wanting.map((m) => filesOf(m.id)));
  if (!guard()) return;
  const found = new Map<number, unknown[]>();
  wanting.forEach((m, i) => nonEmpty(lists[i]) && found.set(m.id, lists[i]!));
  if (found.size === 0) return;
  updateChat((s) => ({ messages: s.messages.map((m) => (found.has(m.id) ? { ...m, files: found.get(m.id) } : m)) }));
}

async function loadPresence(messages: ChatMessage[]): Promise<void> {
  const authors = [...new Set(messages.map((m) => m.user_id).filter(isId))];
  try {
    const answer = await api.getUsersOnlineStatus<{ status?: unknown }>(authors);
    const status = isRecord(answer?.status) ? answer.status : {};
    const merged: Record<string, string> = {};
    for (const id of authors) merged[String(id)] = typeof status[String(id)] === 'string' ? (status[String(id)] as string) : 'invisible';
    seams().mergePresence(merged);
  } catch {
    // presence is only decoration here
  }
}

/** Removes cached messages below the page that the server deleted while the client was away. */
export async function backfill(channelId: number, cached: ChatMessage[], page: ChatMessage[], guard: Guard): Promise<void> {
  if (page.length < PAGE_LIMIT) return;
  const pageLow = Math.min(...page.map((m) => m.id));
  const stale = cached.filter((m) => m.id > 0 && m.id < pageLow);
  if (stale.length === 0) return;
  const lowest = Math.min(...stale.map((m) => m.id));
  const revision = getChannelDeletionRevision(channelId);
  let cursor = pageLow;
  try {
    for (let round = 0; round < BACKFILL_ROUNDS && cursor > lowest; round++) {
      const answer = await api.getMessages<{ messages?: unknown }>(channelId, BACKFILL_PAGE, cursor);
      if (!guard() || getChannelDeletionRevision(channelId) !== revision) return;
      const older = records(answer?.messages).filter((m) => m.channel_id === channelId && m.id < cursor);
      const deleted = new Set(findDeletedBetween(stale, older, cursor));
      if (deleted.size > 0) {
        const window = getCachedChannelMessages(channelId);
        if (window) setCachedChannelMessages(channelId, window.messages.filter((m) => !deleted.has(m.id)), window.hasMore, window.messagesLimit);
        updateChat((s) => ({ messages: s.messages.filter((m) => !deleted.has(m.id)) }));
      }
      if (older.length === 0) return;
      const low = Math.min(...older.map((m) => m.id));
      if (low >= cursor) return;
      cursor = low;
    }
  } catch {
    // the check ends quietly; the next history tries again
  }
}

// ---------------------------------------------------------------------------------------------
// Older pages

const loadingOlder = new Set<number>();

export async function loadMoreMessages(): Promise<void> {
  const s = getChat();
  const C = s.channelId;
  if (C === null || !s.hasMore || s.messages.length === 0 || loadingOlder.has(C)) return;
  const ids = s.messages.filter((m) => m.channel_id === C && m.id > 0).map((m) => m.id);
  if (ids.length === 0) return;
  const oldest = Math.min(...ids);
  const guard = noteGuard();
  loadingOlder.add(C);
  try {
    const answer = await api.getMessages<{ messages?: unknown }>(C, PAGE_LIMIT, oldest);
    if (!guard()) return;
    const ofChannel = records(answer?.messages).filter((m) => m.channel_id === C);
    const shown = new Set(getChat().messages.map((m) => m.id));
    const added = ofChannel.filter((m) => m.is_deleted !== true && !shown.has(m.id));
    updateChat((st) => ({ messages: prependMessages(st.messages, added), hasMore: ofChannel.length >= PAGE_LIMIT }));
    const wanting = added.filter((m) => m.files === undefined && nonEmpty(m.file_ids));
    const lists = await Promise.all(wanting.map((m) => filesOf(m.id)));
    if (!guard()) return;
    const found = new Map<number, { files: unknown[]; ids: string }>();
    wanting.forEach((m, i) => lists[i] && found.set(m.id, { files: lists[i]!, ids: JSON.stringify(m.file_ids) }));
    if (found.size > 0) {
      updateChat((st) => ({
        messages: st.messages.map((m) => {
          const f = found.get(m.id);
          return f && m.files === undefined && JSON.stringify(m.file_ids) === f.ids ? { ...m, files: f.files } : m;
        }),
      }));
    }
  } catch (error) {
    console.error('[loadMoreMessages] Error loading messages:', error);
    throw error;
  } finally {
    loadingOlder.delete(C);
  }
}

// ---------------------------------------------------------------------------------------------
// Live messages

async function handleNewMessage(message: WsEnvelope, connection: WebSocket | null): Promise<void> {
  if (!isRecord(message.data) || !isId(message.data.id) || !isId(message.data.channel_id)) return;
  // Own copies are matched by this arrival on the local clock, before any file read delays it.
  const arrivedAt = Date.now();
  let record = message.data as ChatMessage;
  const channelId = record.channel_id;
  if (record.is_deleted === true) {
    removeEverywhere(channelId, record.id);
    return;
  }
  recordActivity(channelId, record.created_at);
  const s = getChat();
  const own = isOwn(record);
  const notify = message.suppress_notification !== true;
  if (s.channelId !== channelId) {
    setPreview(channelId, record);
    if (!own) countLiveMessage(channelId, mentionsMe(record));
    if (guildOfChannel(channelId) === undefined) void learnChannel(channelId);
    if (notify) seams().notifyNewMessage(record);
    return;
  }
  if (!own) {
    if (s.firstUnreadId === null) updateChat({ firstUnreadId: record.id });
    if (notify) seams().notifyNewMessage(record);
  }
  const guard = noteGuard(connection);
  if (nonEmpty(record.file_ids) && !nonEmpty(record.files)) {
    try {
      const answer = await api.getMessageFiles<{ files?: unknown }>(record.id);
      if (nonEmpty(answer?.files)) record = { ...record, files: answer.files };
    } catch (error) {
      console.error(`Failed to load files for message ${record.id}:`, error);
    }
    if (!guard()) return;
  }
  if (!guard()) return;
  const confirmed = record;
  soon(() => {
    if (!guard()) return;
    updateChat((st) => {
      const existing = st.messages.find((m) => m.id === confirmed.id);
      if (existing) {
        return { messages: st.messages.map((m) => (m.id === confirmed.id ? { ...m, ...confirmed, reply_to: confirmed.reply_to ?? m.reply_to } : m)) };
      }
      const withReply =
        isId(confirmed.reply_to_id) && !confirmed.reply_to
          ? { ...confirmed, reply_to: st.messages.find((m) => m.id === confirmed.reply_to_id) ?? confirmed.reply_to }
          : confirmed;
      return { messages: own ? confirmOwn(st.messages, withReply, arrivedAt) : appendMessages(st.messages, [withReply]), newestSeenId: confirmed.id };
    });
  });
  setPreview(channelId, record);
  if (own) {
    void markRead(channelId, record.id);
    return;
  }
  updateChat((st) => ({ typing: st.typing.filter((u) => u.user_id !== record.user_id) }));
  seams().setTypingStatus(record.user_id, false);
  if (mentionsMe(record)) {
    const settings = seams().getEffectiveNotificationSettings(s.guildId, channelId);
    if (settings.sound && (settings.level === 'all' || settings.level === 'mentions') && !seams().isDoNotDisturb()) seams().playUiSound('mention');
  }
}

async function learnChannel(channelId: number): Promise<void> {
  const facts = await lookUpChannel(channelId);
  if (facts && facts.guildId === null) void reloadDirectory(true);
}

function handleUpdate(message: WsEnvelope): void {
  if (!isRecord(message.data) || !isId(message.data.id) || !isId(message.data.channel_id)) return;
  const record = message.data as ChatMessage;
  if (record.is_deleted === true) {
    removeEverywhere(record.channel_id, record.id);
    return;
  }
  if (getChat().channelId !== record.channel_id) {
    previewChange(record.channel_id, record);
    return;
  }
  updateChat((s) => ({ messages: s.messages.map((m) => (m.id === record.id ? { ...m, ...record, reply_to: record.reply_to ?? m.reply_to } : m)) }));
  previewChange(record.channel_id, getChat().messages.find((m) => m.id === record.id) ?? record);
}

async function handleDelete(message: WsEnvelope): Promise<void> {
  const data = isRecord(message.data) ? message.data : {};
  if (!isId(data.channel_id) || !isId(data.id)) return;
  const channelId = data.channel_id;
  removeEverywhere(channelId, data.id);
  try {
    const answer = await api.getLastMessage<{ last_message?: unknown }>(channelId);
    const last = isRecord(answer?.last_message) ? answer.last_message : null;
    recordActivity(channelId, last?.created_at);
    setPreview(channelId, last);
  } catch {
    // the preview stays until the next message
  }
}

function handleReadState(message: WsEnvelope): void {
  const data = isRecord(message.data) ? message.data : {};
  const channel = frameId(data.channel_id);
  const publicId = frameId(data.public_id);
  updateChat((s) => {
    const unread = { ...s.unread };
    const publicUnread = { ...s.publicUnread };
    if (channel !== null) delete unread[String(channel)];
    if (publicId !== null) delete publicUnread[String(publicId)];
    return { unread, publicUnread };
  });
  refreshCounts();
}

function handleNotification(message: WsEnvelope): void {
  incrementInboxUnread();
  void refreshInboxUnread();
  const data = isRecord(message.data) ? message.data : {};
  const guildId = isId(data.guild_id) ? data.guild_id : null;
  const channelId = isId(data.channel_id) ? data.channel_id : null;
  const s = seams();
  const bridge = typeof window !== 'undefined' && !!(window as Window & { TuvimoCalls?: unknown }).TuvimoCalls;
  if (data.type === 'mention' || data.type === 'reply') {
    if (guildId !== null) updateChat((st) => ({ guildMentions: { ...st.guildMentions, [String(guildId)]: (st.guildMentions[String(guildId)] ?? 0) + 1 } }));
    const settings = s.getEffectiveNotificationSettings(guildId, channelId);
    const open = channelId !== null && s.isNotificationForOpenConversation({ type: 'message', channelId });
    if (message.suppress_notification !== true && !bridge && !open && settings.sound && (settings.level === 'all' || settings.level === 'mentions') && !s.isDoNotDisturb()) {
      s.playUiSound('mention');
    }
  } else if (data.type === 'public_message' && isId(data.source_id) && typeof data.title === 'string' && typeof data.body === 'string') {
    if (s.isNotificationForOpenConversation({ type: 'public', publicId: data.source_id })) return;
    s.notifyPublicPost({ source_id: data.source_id, title: data.title, body: data.body });
  } else if (typeof data.type === 'string' && data.type !== 'public_message') showSystemNotification(data);
}

function handleTyping(message: WsEnvelope): void {
  const data = message.data as Json;
  if (!isId(data.channel_id) || !isId(data.user_id)) return;
  const { channel_id: channelId, user_id: userId } = data;
  const s = getChat();
  const direct = isDirectOrGroup(channelId);
  if (message.type === 'typing-start') {
    if (userId === s.userId) return;
    if (s.channelId === channelId && !s.typing.some((u) => u.user_id === userId)) {
      const user = { user_id: userId, username: typeof data.username === 'string' ? data.username : null, display_name: typeof data.display_name === 'string' ? data.display_name : null };
      updateChat((st) => ({ typing: [...st.typing, user] }));
    }
    if (direct) seams().setTypingStatus(userId, true);
    return;
  }
  if (s.channelId === channelId) updateChat((st) => ({ typing: st.typing.filter((u) => u.user_id !== userId) }));
  if (direct) seams().setTypingStatus(userId, false);
  // A protected message just sent is announced this way too.
  if (userId !== s.userId) protectedFrameCue(channelId);
}

const ephemeralTimers = new Map<string, ReturnType<typeof setTimeout>>();

function handleEphemeral(message: WsEnvelope): void {
  if (!isRecord(message.data) || message.data.id === undefined) return;
  const entry = message.data;
  const key = String(entry.id);
  const expires = typeof entry.expires_at === 'string' ? Date.parse(entry.expires_at) : NaN;
  const left = Number.isFinite(expires) ? Math.min(Math.max(expires - Date.now(), 0), EPHEMERAL_MAX_MS) : EPHEMERAL_MAX_MS;
  updateChat((s) => ({ ephemeral: [...s.ephemeral.filter((e) => String(e.id) !== key), entry] }));
  clearTimeout(ephemeralTimers.get(key));
  ephemeralTimers.set(
    key,
    setTimeout(() => {
      ephemeralTimers.delete(key);
      updateChat((s) => ({ ephemeral: s.ephemeral.filter((e) => String(e.id) !== key) }));
    }, left),
  );
}

/** A system notification of the open channel (an invite, a member online…) joins its rows, one per id. */
function showSystemNotification(data: Json): void {
  if (data.id === undefined || data.id === null || frameId(data.channel_id) !== getChat().channelId) return;
  const key = String(data.id);
  updateChat((s) => ({ notifications: [...s.notifications.filter((n) => String(n.id) !== key), data] }));
}

function handleAccessDenied(message: WsEnvelope): void {
  const s = getChat();
  const denied = frameId(message.channel_id);
  if (denied === null || denied !== s.channelId) return;
  for (const key of [`tuvimo_last_dm_channel_id:${s.host}`, `tuvimo_last_server_channel_id:${s.host}`]) {
    try {
      if (sessionStorage.getItem(key) === String(denied)) sessionStorage.removeItem(key);
    } catch {
      // storage failures are ignored
    }
  }
  updateChat({ channelId: null, channel: null, partnerId: null, messages: [], loading: false, error: dictionaryText('errors.failedToLoad') });
}

let directoriesAsked = 0;
let directoryShown = 0;

/**
 * The direct-message directory: cached at once, then from the server. After a change on the
 * server (`fresh`) the request is a new one: a read already in flight may predate the change.
 */
export async function reloadDirectory(fresh = false): Promise<void> {
  const guard = noteSession();
  const asked = ++directoriesAsked;
  // A read asked for later has shown its answer: this one may be older (from before a change).
  const outrun = () => asked < directoryShown;
  const cached = await getCachedDmDirectory().catch(() => null);
  const shownCached = !!cached && (cached.users.length > 0 || cached.groups.length > 0);
  if (shownCached && guard() && !outrun()) applyDirectory(cached);
  try {
    const answer = fresh ? await apiRequest<Json>('/api/users/direct-messages') : await api.getDirectMessageUsers<Json>();
    if (!guard() || outrun()) return;
    directoryShown = asked;
    applyDirectory(answer);
    cacheDmDirectory(answer);
  } catch (error) {
    if (!shownCached && guard()) updateChat({ error: error instanceof Error && error.message ? error.message : dictionaryText('errors.failedToLoad') });
  }
}

export function applyDirectory(directory: unknown): void {
  const d = isRecord(directory) ? directory : {};
  const users = Array.isArray(d.users) ? d.users.filter(isRecord) : [];
  const groups = Array.isArray(d.groups) ? d.groups.filter(isRecord) : [];
  const own = getChat().userId;
  // Partners' names, so that mentions of them in the previews read as names.
  rememberUserNames(users);
  // The directory's last messages preview the rows; a live one that is newer stays.
  const previews = { ...getChat().previews };
  for (const entry of [...users, ...groups]) {
    const channelId = entry.channel_id ?? (groups.includes(entry) ? entry.id : undefined);
    const last = entry.last_message;
    if (!isId(channelId) || !isRecord(last) || typeof last.created_at !== 'string' || Number.isNaN(Date.parse(last.created_at))) continue;
    const known = previews[String(channelId)];
    if (known && Date.parse(known.created_at) > Date.parse(last.created_at)) continue;
    previews[String(channelId)] = previewOf(last);
  }
  updateChat({
    previews,
    directs: users
      .filter((u) => isId(u.channel_id) && isId(u.id ?? u.user_id))
      .map((u) => {
        const userId = (u.id ?? u.user_id) as number;
        const name = [u.display_name, u.username].find((v) => typeof v === 'string' && v) as string | undefined;
        return {
          channelId: u.channel_id as number,
          userId,
          userName: userId === own ? dictionaryText('onboarding.dmFavorites') : (name ?? 'User'),
          userAvatar: typeof u.avatar_url === 'string' ? u.avatar_url : null,
          ...(typeof u.home_host === 'string' && u.home_host ? { peerHost: u.home_host } : {}),
        };
      }),
    groups: groups
      .filter((g) => isId(g.channel_id ?? g.id))
      .map((g) => ({
        channelId: (g.channel_id ?? g.id) as number,
        title: typeof g.title === 'string' ? g.title : '',
        avatar_url: typeof g.avatar_url === 'string' ? g.avatar_url : null,
        my_role: g.my_role === 'owner' || g.my_role === 'admin' ? g.my_role : 'member',
        created_by: isId(g.created_by) ? g.created_by : 0,
      })),
  });
}

/** Renames the author fields of a user's messages in the open list ("profile-updated"). */
export function renameAuthor(data: unknown): void {
  const d = isRecord(data) ? data : {};
  const userId = isId(d.user_id) ? d.user_id : isId(d.id) ? d.id : null;
  if (userId === null) return;
  const fields: Json = {};
  for (const k of ['username', 'display_name', 'avatar_url']) if (k in d) fields[k] = d[k];
  if (Object.keys(fields).length === 0) return;
  updateChat((s) => ({ messages: s.messages.map((m) => (m.user_id === userId ? { ...m, ...fields } : m)) }));
}

// ---------------------------------------------------------------------------------------------
// The owner of the messaging rows

export function handleMessagingFrame(message: WsEnvelope, connection: WebSocket | null): void | Promise<void> {
  switch (message.type) {
    case 'account-deleted':
      return finishAccountDeletion();
    case 'channel:access-denied':
      return handleAccessDenied(message);
    case 'history':
      return handleHistory(message, connection);
    case 'read_state:update':
      return handleReadState(message);
    case 'notification:create':
    case 'notification':
      return handleNotification(message);
    case 'message':
    case 'message:create':
      return handleNewMessage(message, connection);
    case 'interaction:ephemeral':
      return handleEphemeral(message);
    case 'interaction:timeout':
      window.dispatchEvent(new CustomEvent('tuvimo:interaction-timeout', { detail: message.data }));
      return;
    case 'message:update':
      return handleUpdate(message);
    case 'message:delete':
      return handleDelete(message);
    case 'dm:directory-update':
      return reloadDirectory(true);
    case 'typing-start':
    case 'typing-stop':
      return handleTyping(message);
    case 'error':
      if (isRecord(message.data) && message.data.for === 'message') sendRefused(message.data.message);
      return;

    default:
      return;
  }
}

/** The messaging rows and the defaults of the rows owned by layers above; answers the stop function. */
export function registerMessagingOwners(): () => void {
  const stops = [
    registerSocketOwner('messaging', handleMessagingFrame),
    registerSocketOwner('preferences', () => seams().pullSyncedPreferences()),
    registerSocketOwner('calls', (m) => {
      const s = seams();
      if (m.type === 'call-incoming') s.handleIncomingCall(m.data);
      else if (m.type === 'call-participant-joined') s.handleCallAnswered(m.data);
      else if (m.type === 'call-participant-left') s.handleParticipantLeft(m.data);
      else if (m.type === 'call-ended') s.handleCallEnded(m.data);
      else if (m.type === 'voice:media-node') s.handleMediaNodeChange(m.data);
    }),
    registerSocketOwner('voiceModeration', (m) => seams().handleVoiceModeration(m.type, m.data)),
    // Until presence registers its owner, the renames at least reach the open list.
    ...(hasSocketOwner('presence')
      ? []
      : [
          registerSocketOwner('presence', (m) => {
            if (m.type === 'profile-updated') renameAuthor(m.data);
          }),
        ]),
  ];
  return () => stops.forEach((stop) => stop());
}

export function resetLiveUpdatesForTests(): void {
  resetRemovalsForTests();
  for (const t of ephemeralTimers.values()) clearTimeout(t);
  ephemeralTimers.clear();
  loadingOlder.clear();
}

/** The dispatcher as the main socket's "*" handler, with the messaging rows; answers the stop function. */
export function startLiveMessaging(): () => void {
  const stopOwners = registerMessagingOwners();
  const stopSocket = registerSocketHandler('*', dispatchSocketFrame);
  return () => {
    stopSocket();
    stopOwners();
  };
}
