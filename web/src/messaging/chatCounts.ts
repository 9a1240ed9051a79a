// The chat view's bookkeeping around the open chat: refreshing unread counts, the badge total,
// marking read, and opening channels, direct chats and guilds on their cached windows.
import { api } from '../shell/api/api';
import { dictionaryText } from '../shell/api/deps';
import { setAppIconBadge } from '../shell/signedIn/appBadge';
import { refreshInboxUnread } from '../shell/signedIn/inboxUnread';
import { getChat, getChatSocket, guildOfChannel, noteSession, PAGE_LIMIT, socketOpen, updateChat, type ChatMessage, type OpenChatState } from './openChat';
import { getCachedChannelMessages, setCachedChannelMessages } from './prefetchChats';
import { showChat } from './hiddenChats';
import { seams } from './seams';
import { badgeTotal, guildMap, refreshedChannelUnread, type BadgeInput } from './unread';
import { storable } from './unconfirmed';
import { isRecord } from '../shell/core/isRecord';

export const LOADING_LIMIT_MS = 5000;

type Json = Record<string, unknown>;

// ---------------------------------------------------------------------------------------------
// Unread counts

// Live messages counted per channel, and the refreshes by the order they were asked for: an
// answer may have left the server before a message that was counted live while it travelled,
// and an older answer may come after a newer one.
const countedLive = new Map<string, number>();
let refreshesAsked = 0;
let refreshShown = 0;

/** Counts a live message of a chat that is not open. */
export function countLiveMessage(channelId: number, mention: boolean): void {
  const key = String(channelId);
  countedLive.set(key, (countedLive.get(key) ?? 0) + 1);
  updateChat((st) => {
    const entry = st.unread[key] ?? { unread: 0, mentions: 0 };
    return { unread: { ...st.unread, [key]: { unread: entry.unread + 1, mentions: entry.mentions + (mention ? 1 : 0) } } };
  });
}

export async function refreshUnreadCounts(): Promise<void> {
  const guard = noteSession();
  const asked = ++refreshesAsked;
  const countedBefore = new Map(countedLive);
  const [channels, publics] = await Promise.all([
    api.getChannelUnreadCounts<Json>().catch(() => null),
    api.getPublicUnreadCounts<Json>().catch(() => null),
  ]);
  if (!guard() || asked < refreshShown) return;
  refreshShown = asked;
  const raced = new Set([...countedLive].filter(([id, n]) => countedBefore.get(id) !== n).map(([id]) => id));
  const s = getChat();
  const patch: Partial<OpenChatState> = {};
  if (isRecord(publics) && isRecord(publics.counts)) {
    const next: Record<string, number> = {};
    // The open public is being read: it shows no count.
    for (const [id, n] of Object.entries(publics.counts)) if (typeof n === 'number' && n > 0 && id !== String(s.publicId)) next[id] = n;
    patch.publicUnread = next;
  }
  if (isRecord(channels) && isRecord(channels.counts)) {
    patch.unread = refreshedChannelUnread(s.unread, channels.counts, s.channelId, raced);
    const openGuild = s.channelId === null ? null : (guildOfChannel(s.channelId) ?? null);
    patch.guildUnread = guildMap(isRecord(channels.guild_counts) ? channels.guild_counts : {}, openGuild);
    patch.guildMentions = guildMap(isRecord(channels.guild_mentions) ? channels.guild_mentions : {}, openGuild);
  }
  updateChat(patch);
}

/** Unread counts and the inbox count, as every mark-as-read is followed. */
export function refreshCounts(): void {
  void refreshUnreadCounts();
  void refreshInboxUnread();
}

export function badgeInput(s: OpenChatState = getChat()): BadgeInput {
  return {
    channels: s.unread,
    guildOfChannel: (id) => guildOfChannel(id),
    directChannelIds: new Set(s.directs.map((d) => String(d.channelId))),
    groupChannelIds: new Set(s.groups.map((g) => String(g.channelId))),
    hiddenChannelIds: seams().hiddenChannelIds(),
    guildCounts: s.guildUnread,
    guildMentions: s.guildMentions,
  };
}

let shownBadge: number | null = null;

/** Keeps the application badge on the direct + guild total; answers the stop function. */
export function followBadge(subscribe: (listener: (s: OpenChatState) => void) => () => void): () => void {
  const update = (s: OpenChatState) => {
    const total = badgeTotal(badgeInput(s));
    if (total === shownBadge) return;
    shownBadge = total;
    void setAppIconBadge(total);
  };
  update(getChat());
  const stop = subscribe(update);
  return () => {
    stop();
    shownBadge = null;
  };
}

// ---------------------------------------------------------------------------------------------
// Marking read

export async function markRead(channelId: number, upTo?: number | null): Promise<void> {
  try {
    await api.markChannelRead(channelId, upTo ?? null);
    refreshCounts();
  } catch {
    // the next refresh shows the server's view
  }
}

/** The message list saw the first unread message (2.5 s after it came into view). */
export function firstUnreadViewed(messageId: number): void {
  const s = getChat();
  if (s.channelId === null) return;
  updateChat({ firstUnreadId: null });
  void markRead(s.channelId, messageId);
}

export function firstUnreadPostViewed(postId: number): void {
  const s = getChat();
  if (s.publicId === null) return;
  api.markPublicRead(s.publicId, postId).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Opening chats

let loadingTimer: ReturnType<typeof setTimeout> | null = null;

function markLoading(): void {
  if (loadingTimer !== null) clearTimeout(loadingTimer);
  const generation = getChat().generation;
  loadingTimer = setTimeout(() => {
    loadingTimer = null;
    if (getChat().generation === generation) updateChat({ loading: false });
  }, LOADING_LIMIT_MS);
}

export function endLoading(): void {
  if (loadingTimer !== null) clearTimeout(loadingTimer);
  loadingTimer = null;
  updateChat({ loading: false });
}

/** The shown list of a chat being left, stored as its window (never copies that cannot be confirmed). */
function keepShownList(s: OpenChatState): void {
  if (s.channelId === null || s.messages.length === 0) return;
  const channelId = s.channelId;
  if (!s.messages.every((m) => m.channel_id === channelId)) return;
  setCachedChannelMessages(channelId, storable(s.messages, Date.now()), s.hasMore, s.limit, s.host);
}

function cachedWindow(channelId: number): Pick<OpenChatState, 'messages' | 'hasMore' | 'limit'> {
  const cached = getCachedChannelMessages(channelId);
  return { messages: (cached?.messages ?? []) as ChatMessage[], hasMore: cached?.hasMore ?? false, limit: PAGE_LIMIT };
}

/** The part every chat change shares: the left chat's typing stop, the new one's join. */
function enter(channelId: number, patch: Partial<OpenChatState>): void {
  const s = getChat();
  const left = s.channelId;
  const unread = { ...s.unread };
  delete unread[String(channelId)];
  updateChat({
    ...patch,
    channelId,
    unread,
    firstUnreadId: null,
    typing: [],
    notifications: [],
    // An error belongs to the chat it happened in.
    error: '',
    loading: true,
    ...cachedWindow(channelId),
  });
  markLoading();
  const socket = getChatSocket();
  if (socket && socketOpen()) {
    if (left !== null) socket.send('typing-stop', { channel_id: left });
    socket.send('join-channel', { channel_id: channelId });
  }
  seams().setTypingStatus(getChat().userId ?? 0, false);
}

export function openGuildChannel(channel: { id: number; guild_id: number | null; name: string; type?: string }): void {
  const s = getChat();
  if (s.channelId === channel.id) return;
  if (s.guildId === null) keepShownList(s);
  enter(channel.id, { channel, guildId: channel.guild_id, partnerId: null, publicId: null });
}

/** A direct or group chat by its channel. */
export function openChatByChannel(channelId: number, partnerId: number | null = null): void {
  const s = getChat();
  if (s.channelId === channelId) return;
  if (s.guildId !== null) keepShownList(s);
  enter(channelId, { channel: null, guildId: null, partnerId, publicId: null });
}

/** A direct chat with a user, created on the server when there is none yet. */
export async function openDirectChat(userId: number): Promise<void> {
  // Opening a chat with a user brings a hidden chat back.
  showChat(`dm:${userId}`);
  const guard = noteSession();
  let entry = getChat().directs.find((d) => d.userId === userId);
  try {
    if (!entry) {
      const answer = await api.getOrCreateDMChannel<{ channel_id?: unknown }>(userId);
      if (!guard()) return;
      const channelId = answer?.channel_id;
      if (typeof channelId !== 'number') return;
      let userName = dictionaryText('onboarding.dmFavorites');
      let userAvatar: string | null = null;
      if (userId !== getChat().userId) {
        const profile = (await api.getUserProfile(userId).catch(() => null)) as Json | null;
        const user = isRecord(profile?.user) ? profile.user : {};
        userName = [user.display_name, user.username].find((v) => typeof v === 'string' && v) as string | undefined ?? 'User';
        const extra = isRecord(profile?.profile) ? profile.profile : {};
        userAvatar = typeof extra.avatar_url === 'string' ? extra.avatar_url : null;
      }
      entry = { channelId, userId, userName, userAvatar };
      const added = entry;
      updateChat((s) => ({ directs: s.directs.some((d) => d.userId === userId) ? s.directs : [...s.directs, added] }));
    }
    if (getChat().channelId === entry.channelId) return;
    openChatByChannel(entry.channelId, userId);
  } catch {
    updateChat({ error: dictionaryText('errors.failedToCreateChannel') });
  }
}

export function resetChatCountsForTests(): void {
  if (loadingTimer !== null) clearTimeout(loadingTimer);
  loadingTimer = null;
  shownBadge = null;
  countedLive.clear();
  refreshesAsked = 0;
  refreshShown = 0;
}
