// The publics of the signed-in host: the subscription list, the open public with its details and
// posts, the first-unread post, the comments panel, the dialogs and menus that are open, and the
// "public:*" frames. The chat state keeps which public is open and the unread map; every answer
// applies only while host, sign-in and (for posts) the open public are unchanged.
import { useSyncExternalStore } from 'react';
import { dictionaryText as t } from '../../shell/api/deps';
import { appConfirm } from '../../shell/kit/confirm';
import { refreshInboxUnread } from '../../shell/signedIn/inboxUnread';
import type { WsEnvelope } from '../../shell/api/socket';
import { openDirectChat, refreshUnreadCounts } from '../../messaging/chatCounts';
import { uploadAttachment } from '../../messaging/composer/uploads';
import { mergeChannelMessages } from '../../messaging/prefetchChats';
import { videoNoteName } from '../../messaging/sending';
import { getChat, noteSession, subscribeChat, updateChat } from '../../messaging/openChat';
import { notePostViews } from '../../messaging/postViews';
import type { PublicListEntry, PublicMenuRequest } from '../../messaging/publicView';
import type { ForwardTarget } from '../../messaging/extras/ForwardDialog';
import { currentSession } from '../../shell/api/requestCore';
import { cachedComments, cachedPublic, cachedSubscriptions, forgetPost, keepComments, keepPosts, keepPublicDetail, keepSubscriptions, notePostsRevision } from './publicCache';
import { publicsApi, type NewPost } from './publicsApi';
import type { PublicDetail, PublicPost } from './publicRecords';
import { mergePosts, newestDirect, nextPublic, POST_PAGE, toSubscription, type Subscription } from './publicRules';
import { isRecord } from '../../shell/core/isRecord';

type Json = Record<string, unknown>;

export type { PublicDetail, PublicPost } from './publicRecords';

export interface CommentsPanel {
  postId: number;
  comments: PublicPost[];
  loading: boolean;
  error: string;
  /** The first comment of another user that arrived while the panel was open. */
  firstNewId: number | null;
}

export interface PublicState {
  subscriptions: Subscription[];
  entries: PublicListEntry[];
  listError: string;
  detail: PublicDetail | null;
  posts: PublicPost[];
  hasMore: boolean;
  loading: boolean;
  loadError: string;
  firstUnreadId: number | null;
  /** Comments counted per post since its page was read. */
  addedComments: Record<number, number>;
  /** A send or edit failure of a public's composer; it goes after 5 s. */
  composerError: { publicId: number; text: string } | null;
  comments: CommentsPanel | null;
  create: boolean;
  edit: number | null;
  profile: number | null;
  menu: PublicMenuRequest | null;
  notifications: number | null;
  /** The public whose notification page fills the main area. */
  notificationPage: number | null;
}

const initial = (): PublicState => ({
  subscriptions: [],
  entries: [],
  listError: '',
  detail: null,
  posts: [],
  hasMore: false,
  loading: false,
  loadError: '',
  firstUnreadId: null,
  addedComments: {},
  composerError: null,
  comments: null,
  create: false,
  edit: null,
  profile: null,
  menu: null,
  notifications: null,
  notificationPage: null,
});

let state = initial();
const listeners = new Set<() => void>();

function set(patch: Partial<PublicState> | ((s: PublicState) => Partial<PublicState>)): void {
  const next = typeof patch === 'function' ? patch(state) : patch;
  // The counts outlive the open public: a post forwarded into a chat shows its views.
  if (next.posts) notePostViews(next.posts);
  if (next.subscriptions) next.entries = next.subscriptions.map(entryOf);
  state = { ...state, ...next };
  for (const l of [...listeners]) l();
}

const entryOf = (s: Subscription): PublicListEntry => ({ publicId: s.id, title: s.title, avatarUrl: s.avatar_url, lastMessage: s.last_message, muted: !s.notifications_enabled });

export const getPublicState = () => state;
export const subscribePublicState = (l: () => void) => {
  listeners.add(l);
  return () => void listeners.delete(l);
};
export const usePublicState = () => useSyncExternalStore(subscribePublicState, getPublicState, getPublicState);
export const publicEntries = () => state.entries;

export const openCreatePublic = () => set({ create: true, menu: null });
export const closeCreatePublic = () => set({ create: false });
export const openEditPublic = (id: number) => set({ edit: id, menu: null });
export const closeEditPublic = () => set({ edit: null });
export const openPublicProfile = (id: number) => set({ profile: id, menu: null });
export const closePublicProfile = () => set({ profile: null });
export const openPublicMenu = (menu: PublicMenuRequest) => set({ menu });
export const closePublicMenu = () => set({ menu: null });
export const openPublicNotifications = (id: number) => set({ notifications: id, menu: null });
export const closePublicNotifications = () => set({ notifications: null });
/** The page opens over the public's view; opening another public closes it. */
export function openPublicNotificationPage(id: number): void {
  openPublic(id);
  set({ notificationPage: id, profile: null, menu: null });
}
export const closePublicNotificationPage = () => set({ notificationPage: null });

const messageOf = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);
const selectedKey = () => `tuvimo_selected_public_id:${getChat().host}`;
const openId = () => getChat().publicId;

/** Notes host and sign-in, and which public is open; the answer tells later whether they still hold. */
function noteOpen(publicId: number): () => boolean {
  const session = noteSession();
  return () => session() && openId() === publicId;
}

// ---------------------------------------------------------------------------------------------
// Subscriptions

export async function loadSubscriptions(): Promise<void> {
  const guard = noteSession();
  let fetched = false;
  // The list last seen shows while the server is asked (a read that loses the race changes nothing).
  const kept =
    state.subscriptions.length === 0
      ? cachedSubscriptions().then((list) => {
          if (list && !fetched && guard() && state.subscriptions.length === 0) set({ subscriptions: list });
        })
      : Promise.resolve();
  try {
    const answer = await publicsApi.getPublicSubscriptions<{ publics?: unknown[] }>();
    if (!guard()) return;
    fetched = true;
    const list = (Array.isArray(answer?.publics) ? answer.publics : []).map(toSubscription).filter((s): s is Subscription => s !== null);
    set({ subscriptions: list, listError: '' });
    keepSubscriptions(list);
  } catch (error) {
    await kept;
    if (guard() && state.subscriptions.length === 0) set({ listError: messageOf(error, t('errors.failedToLoad')) });
  }
}

export const isSubscribedTo = (publicId: number) => state.subscriptions.some((s) => s.id === publicId);

/** The user's subscription to a public, read from the server when the list has not got it yet. */
export async function subscriptionOf(publicId: number): Promise<Subscription | null> {
  const have = state.subscriptions.find((s) => s.id === publicId);
  if (have) return have;
  await loadSubscriptions();
  return state.subscriptions.find((s) => s.id === publicId) ?? null;
}

export async function subscribePublic(publicId: number): Promise<void> {
  const d = state.detail?.id === publicId ? state.detail : null;
  const optimistic = d && !isSubscribedTo(publicId);
  if (optimistic) {
    const entry: Subscription = {
      id: d.id,
      title: d.title,
      owner_id: d.owner_id,
      owner_display_name: d.owner_display_name ?? null,
      owner_username: d.owner_username ?? null,
      avatar_url: d.avatar_url,
      notifications_enabled: true,
      last_message: null,
    };
    set((s) => ({ subscriptions: [...s.subscriptions, entry] }));
  }
  try {
    await publicsApi.subscribeToPublic(publicId, true);
    await loadSubscriptions();
    if (openId() === publicId) {
      void loadPosts(publicId, true);
      // The subscriber count now holds the new subscriber.
      readDetail(publicId);
    }
    void refreshInboxUnread().catch(() => {});
  } catch (error) {
    console.error('Error subscribing to public:', error);
    if (optimistic) set((s) => ({ subscriptions: s.subscriptions.filter((x) => x.id !== publicId) }));
  }
}

/** After leaving the open public: the public with the newest post, else the newest direct chat. */
function switchAway(left: number): void {
  if (openId() !== left) return;
  closePublicView();
  const next = nextPublic(state.subscriptions, left);
  if (next !== null) {
    openPublic(next);
    return;
  }
  const chat = getChat();
  const user = newestDirect(chat.directs, chat.previews);
  if (user !== null) void openDirectChat(user);
}

export async function unsubscribePublic(publicId: number): Promise<void> {
  try {
    await publicsApi.unsubscribeFromPublic(publicId);
    await loadSubscriptions();
    switchAway(publicId);
    void refreshInboxUnread().catch(() => {});
  } catch (error) {
    console.error('Error unsubscribing from public:', error);
  }
}

/** A saved notification switch, taken into the list of subscriptions. */
export function publicNotificationsSaved(publicId: number, enabled: boolean): void {
  set((s) => ({ subscriptions: s.subscriptions.map((x) => (x.id === publicId ? { ...x, notifications_enabled: enabled } : x)) }));
}

export async function requestDeletePublic(publicId: number): Promise<void> {
  const yes = await appConfirm({
    title: t('app.deletePublic'),
    message: t('app.deletePublicConfirm'),
    confirmLabel: t('common.delete'),
    cancelLabel: t('common.cancel'),
    variant: 'danger',
  });
  if (!yes) return;
  try {
    await publicsApi.deletePublic(publicId);
    if (state.profile === publicId) closePublicProfile();
    await loadSubscriptions();
    switchAway(publicId);
  } catch (error) {
    console.error('Error deleting public:', error);
    updateChat({ error: messageOf(error, t('errors.failedToDeletePublic')) });
  }
}

/** The detail's new fields reach the open view and the subscription entry. */
export function publicChanged(detail: PublicDetail): void {
  set((s) => ({
    detail: s.detail?.id === detail.id ? { ...s.detail, ...detail } : s.detail,
    subscriptions: s.subscriptions.map((x) => (x.id === detail.id ? { ...x, title: detail.title, avatar_url: detail.avatar_url } : x)),
  }));
}

// ---------------------------------------------------------------------------------------------
// The open public

let dropTimer: ReturnType<typeof setTimeout> | null = null;

/** Opens a public: the chat view leaves any chat, its count clears and the read mark goes out. */
export function openPublic(publicId: number): void {
  const chat = getChat();
  if (chat.publicId !== publicId) {
    const unread = { ...chat.publicUnread };
    delete unread[String(publicId)];
    updateChat({ channelId: null, channel: null, partnerId: null, publicId, messages: [], firstUnreadId: null, publicUnread: unread, error: '' });
    const entry = state.subscriptions.find((s) => s.id === publicId);
    const kept = cachedPublic(publicId);
    set({
      detail:
        kept?.detail ??
        (entry ? { id: entry.id, owner_id: entry.owner_id, title: entry.title, description: null, avatar_url: entry.avatar_url, banner_url: null, slug: null, owner_display_name: entry.owner_display_name, owner_username: entry.owner_username } : null),
      posts: kept?.posts ?? [],
      hasMore: kept?.hasMore ?? false,
      loadError: '',
      firstUnreadId: null,
      addedComments: {},
      comments: null,
      notificationPage: null,
    });
  } else {
    const unread = { ...chat.publicUnread };
    delete unread[String(publicId)];
    updateChat({ publicUnread: unread });
  }
  try {
    sessionStorage.setItem(selectedKey(), String(publicId));
  } catch {
    // storage failures are ignored
  }
  publicsApi.markPublicRead(publicId).catch(() => {});
  readDetail(publicId);
  void loadPosts(publicId, state.posts.length > 0);
}

/** The open public's record read afresh into the view and the cache. */
function readDetail(publicId: number): void {
  const guard = noteOpen(publicId);
  publicsApi
    .getPublic<{ public?: PublicDetail }>(publicId)
    .then((answer) => {
      if (!guard() || !isRecord(answer?.public)) return;
      set((s) => ({ detail: { ...(s.detail ?? {}), ...answer.public } as PublicDetail }));
      keepPublicDetail(publicId, answer.public);
    })
    .catch((error) => console.error('Error loading public data:', error));
}

export function closePublicView(): void {
  if (getChat().publicId !== null) updateChat({ publicId: null });
  try {
    sessionStorage.removeItem(selectedKey());
  } catch {
    // storage failures are ignored
  }
}

/** The newest page of posts; a background refresh merges it into what is shown. */
export async function loadPosts(publicId: number, merge = false, limit = POST_PAGE): Promise<void> {
  const guard = noteOpen(publicId);
  const unchanged = notePostsRevision(publicId);
  if (!merge) set({ loading: true });
  try {
    const answer = await publicsApi.getPublicMessages<{ messages?: PublicPost[] }>(publicId, limit);
    if (!guard()) return;
    const page = Array.isArray(answer?.messages) ? answer.messages : [];
    // A newest page stands for its whole span: shown posts inside it that it lacks were deleted
    // meanwhile (and, when it is not full, so were those older than it).
    set((s) => ({ posts: merge ? mergeChannelMessages([], s.posts, page, limit) : page, hasMore: page.length >= limit, loading: false, loadError: '' }));
    if (unchanged()) keepPosts(publicId, state.posts, state.hasMore);
  } catch (error) {
    console.error('Error loading public messages:', error);
    if (guard()) set({ loading: false, loadError: state.posts.length ? '' : messageOf(error, t('app.publicLoadFailed')) });
  }
}

/** The publics a forward can go to: those the user owns, since only the owner posts. */
export function publicForwardTargets(): ForwardTarget[] {
  const me = getChat().userId;
  return state.subscriptions
    .filter((p) => me !== null && p.owner_id === me)
    .map((p) => ({
      key: `public-${p.id}`,
      name: p.title,
      subtitle: t('folders.rulePublics'),
      avatar: p.avatar_url,
      lastActivity: p.last_message?.created_at ?? null,
      kind: 'public' as const,
      value: { type: 'public' as const, publicId: p.id },
    }));
}

/** A post was made from elsewhere (a forward): the open feed and the list read again. */
export function publicPostsChanged(publicId: number): void {
  if (openId() === publicId) void loadPosts(publicId, true);
  void loadSubscriptions();
}

let loadingOlder = false;
export async function loadOlderPosts(): Promise<void> {
  const publicId = openId();
  const oldest = state.posts[0];
  if (publicId === null || !oldest || !state.hasMore || loadingOlder) return;
  loadingOlder = true;
  const guard = noteOpen(publicId);
  const unchanged = notePostsRevision(publicId);
  try {
    const answer = await publicsApi.getPublicMessages<{ messages?: PublicPost[] }>(publicId, POST_PAGE, oldest.id);
    if (!guard()) return;
    const page = Array.isArray(answer?.messages) ? answer.messages : [];
    set((s) => ({ posts: mergePosts(s.posts, page), hasMore: page.length >= POST_PAGE }));
    if (unchanged()) keepPosts(publicId, state.posts, state.hasMore);
  } catch (error) {
    console.error('Error loading more public messages:', error);
  } finally {
    loadingOlder = false;
  }
}

/** The first-unread post came into view: the mark goes and the read mark follows it. */
export function firstUnreadPostSeen(postId: number): void {
  const publicId = openId();
  if (publicId === null || state.firstUnreadId !== postId) return;
  set({ firstUnreadId: null });
  publicsApi.markPublicRead(publicId, postId).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Writing

let composerTimer: ReturnType<typeof setTimeout> | null = null;
export const COMPOSER_ERROR_MS = 5000;

export function showComposerError(publicId: number, text: string): void {
  if (composerTimer !== null) clearTimeout(composerTimer);
  set({ composerError: { publicId, text } });
  composerTimer = setTimeout(() => {
    composerTimer = null;
    set({ composerError: null });
  }, COMPOSER_ERROR_MS);
}

export interface Outgoing {
  text: string;
  files: File[];
  compress: boolean;
  spoiler: boolean;
  onProgress?: (percent: number) => void;
}

/** Uploads the files in parallel (failed ones left out); answers the ids and the spoiler ids. */
async function uploadAll(files: File[], out: Outgoing): Promise<{ ids: number[]; spoilers: number[] }> {
  const before = currentSession();
  const progress = files.map(() => 0);
  const results = await Promise.all(
    files.map((file, i) =>
      uploadAttachment(file, {
        category: 'attachment',
        compressImage: out.compress,
        onProgress: (p) => {
          progress[i] = p;
          out.onProgress?.(Math.round(progress.reduce((a, b) => a + b, 0) / progress.length));
        },
      })
        .then((r) => ({ id: r.fileId, image: file.type.startsWith('image/') }))
        .catch(() => null),
    ),
  );
  const now = currentSession();
  if (now.apiBase !== before.apiBase || now.token !== before.token) throw new Error('Account changed during upload');
  const ok = results.filter((r): r is { id: number; image: boolean } => r !== null);
  return { ids: ok.map((r) => r.id), spoilers: out.spoiler ? ok.filter((r) => r.image).map((r) => r.id) : [] };
}

let sending = false;

/** Posts, then reads the newest page and the list again. */
async function postAndRefresh(publicId: number, post: NewPost): Promise<void> {
  await publicsApi.createPublicMessage(publicId, post);
  await loadPosts(publicId, true);
  void loadSubscriptions();
}

/** A new post by the owner; answers whether it went out (a failure shows in the composer). */
export async function sendPost(publicId: number, out: Outgoing): Promise<boolean> {
  if (sending || (!out.text.trim() && out.files.length === 0)) return false;
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return false;
  sending = true;
  try {
    const { ids, spoilers } = await uploadAll(out.files, out);
    if (!out.text.trim() && ids.length === 0) throw new Error(t('errors.failedToSave'));
    await postAndRefresh(publicId, { content: out.text, file_ids: ids, spoiler_file_ids: spoilers });
    return true;
  } catch (error) {
    console.error('Error sending message:', error);
    showComposerError(publicId, messageOf(error, t('app.publicSendFailed')));
    return false;
  } finally {
    sending = false;
  }
}

/** A sticker or GIF from the picker: a post whose text is its markup, sent at once. */
export const sendMarkupPost = (publicId: number, markup: string) => sendPost(publicId, { text: markup, files: [], compress: true, spoiler: false });

/** The file name a recording travels under: "audio-…" for voice, "video-note-…-dur…" for round video. */
export function recordingName(kind: 'voice' | 'video', userId: number | null, now: number, mime: string, durationSec = 0): string {
  if (kind === 'video') return videoNoteName(userId, now, durationSec, mime);
  return `audio-${userId ?? 0}-${now}.${mime.includes('ogg') ? 'ogg' : 'webm'}`;
}

/** A voice message or round video by the owner: uploaded, then posted with empty text. */
export async function sendRecordingPost(publicId: number, blob: Blob, mime: string, kind: 'voice' | 'video', durationSec = 0): Promise<boolean> {
  const label = kind === 'voice' ? 'Error sending voice message:' : 'Error sending video note:';
  const before = currentSession();
  let fileId: number;
  try {
    const name = recordingName(kind, getChat().userId, Date.now(), mime, durationSec);
    fileId = (await uploadAttachment(new File([blob], name, { type: blob.type || mime }), { category: 'attachment', compressImage: true })).fileId;
  } catch (error) {
    console.error(label, error);
    showComposerError(publicId, t(kind === 'voice' ? 'app.publicVoiceUploadFailed' : 'app.publicVideoUploadFailed'));
    return false;
  }
  try {
    const now = currentSession();
    if (now.apiBase !== before.apiBase || now.token !== before.token) throw new Error('Account changed during upload');
    await postAndRefresh(publicId, { content: '', file_ids: [fileId], message_subtype: kind === 'video' ? 'video_note' : null });
    return true;
  } catch (error) {
    console.error(label, error);
    showComposerError(publicId, messageOf(error, t('app.publicPostFailed')));
    return false;
  }
}

export async function editPost(publicId: number, post: PublicPost, text: string, keptFileIds: number[], added: Omit<Outgoing, 'text'>): Promise<boolean> {
  if (!text.trim() && keptFileIds.length === 0 && added.files.length === 0) return false;
  try {
    const { ids, spoilers } = await uploadAll(added.files, { ...added, text });
    const keptSpoilers = (post.files ?? []).filter((f) => f.is_spoiler === true && keptFileIds.includes(f.id as number)).map((f) => f.id as number);
    const answer = await publicsApi.updatePublicMessage<{ message?: PublicPost }>(publicId, post.id, text.trim(), [...keptFileIds, ...ids], [...keptSpoilers, ...spoilers]);
    const next = answer?.message;
    if (next && openId() === publicId) {
      set((s) => ({ posts: s.posts.map((p) => (p.id === post.id ? { ...p, ...next } : p)) }));
      keepPosts(publicId, state.posts, state.hasMore);
    }
    return true;
  } catch (error) {
    showComposerError(publicId, messageOf(error, t('errors.failedToSave')));
    return false;
  }
}

export const LEAVING_MS = 420;

export async function deletePost(publicId: number, postId: number): Promise<void> {
  set((s) => ({ posts: s.posts.map((p) => (p.id === postId ? { ...p, leaving: true } : p)) }));
  try {
    await publicsApi.deletePublicMessage(publicId, postId);
    forgetPost(publicId, postId);
    if (state.comments?.postId === postId) set({ comments: null });
    setTimeout(() => set((s) => ({ posts: s.posts.filter((p) => p.id !== postId) })), LEAVING_MS);
  } catch {
    set((s) => ({ posts: s.posts.map((p) => (p.id === postId ? { ...p, leaving: false } : p)) }));
  }
}

/** A reaction on a post or a comment; the answer's reactions replace the shown ones. */
export async function setPostReaction(publicId: number, messageId: number, emoji: string, add: boolean): Promise<void> {
  try {
    const answer = await (add ? publicsApi.addPublicReaction : publicsApi.removePublicReaction)<{ message?: { reactions?: Json[] } }>(publicId, messageId, emoji);
    const reactions = answer?.message?.reactions;
    if (Array.isArray(reactions)) replaceReactions(messageId, reactions);
  } catch (error) {
    console.error(add ? 'Failed to add reaction on post:' : 'Failed to remove reaction on post:', error);
  }
}

function replaceReactions(messageId: number, reactions: Json[]): void {
  set((s) => ({
    posts: s.posts.map((p) => (p.id === messageId ? { ...p, reactions } : p)),
    comments: s.comments ? { ...s.comments, comments: s.comments.comments.map((c) => (c.id === messageId ? { ...c, reactions } : c)) } : null,
  }));
}

// ---------------------------------------------------------------------------------------------
// Comments

export async function openComments(publicId: number, postId: number): Promise<void> {
  // The thread last seen shows at once; the server's answer replaces it, a failure keeps it.
  const kept = cachedComments(publicId, postId);
  set({ comments: { postId, comments: kept ?? [], loading: kept === null, error: '', firstNewId: null } });
  const guard = noteOpen(publicId);
  try {
    const answer = await publicsApi.getPublicMessageComments<{ comments?: PublicPost[] }>(publicId, postId);
    if (!guard() || state.comments?.postId !== postId) return;
    const list = Array.isArray(answer?.comments) ? answer.comments : [];
    set((s) => ({ comments: { ...s.comments!, comments: list, loading: false } }));
    keepComments(publicId, postId, list);
  } catch (error) {
    if (!guard() || state.comments?.postId !== postId) return;
    if (kept) set((s) => ({ comments: { ...s.comments!, loading: false } }));
    else set((s) => ({ comments: { ...s.comments!, loading: false, error: messageOf(error, t('app.publicCommentsLoadFailed')) } }));
  }
}

/** The open panel's thread as shown, kept for the next opening. */
function keepShownComments(publicId: number): void {
  const panel = state.comments;
  if (panel && !panel.loading) keepComments(publicId, panel.postId, panel.comments);
}

export const closeComments = () => set({ comments: null });

/** A comment under the open panel's post; answers an error text, or null when it went out. */
export async function sendComment(publicId: number, postId: number, text: string, replyToId: number | null): Promise<string | null> {
  if (!text.trim()) return null;
  try {
    const answer = await publicsApi.createPublicMessage<{ message?: PublicPost }>(publicId, { content: text, parent_id: postId, reply_to_id: replyToId });
    const made = answer?.message;
    if (made && state.comments?.postId === postId) {
      set((s) => ({
        comments: s.comments!.comments.some((c) => c.id === made.id) ? s.comments : { ...s.comments!, comments: [...s.comments!.comments, made] },
        addedComments: { ...s.addedComments, [postId]: (s.addedComments[postId] ?? 0) + 1 },
      }));
      keepShownComments(publicId);
    }
    return null;
  } catch (error) {
    return messageOf(error, t('app.publicCommentFailed'));
  }
}

export async function deleteComment(publicId: number, commentId: number): Promise<void> {
  if (!window.confirm(t('app.deleteCommentConfirm'))) return;
  try {
    await publicsApi.deletePublicMessage(publicId, commentId);
    set((s) => ({ comments: s.comments ? { ...s.comments, comments: s.comments.comments.filter((c) => c.id !== commentId) } : null }));
    keepShownComments(publicId);
  } catch {
    // failures are ignored
  }
}

// ---------------------------------------------------------------------------------------------
// Live frames

/** The newest post read again for the list's last post (none when the public has none left). */
async function refreshLastPost(publicId: number): Promise<void> {
  const guard = noteSession();
  try {
    const answer = await publicsApi.getPublicMessages<{ messages?: PublicPost[] }>(publicId, 1);
    if (!guard()) return;
    const newest = Array.isArray(answer?.messages) ? answer.messages[answer.messages.length - 1] : undefined;
    const last = newest ? { content: newest.content, created_at: newest.created_at, user_id: newest.author_id, file_ids: newest.file_ids } : null;
    set((s) => ({ subscriptions: s.subscriptions.map((x) => (x.id === publicId ? { ...x, last_message: last } : x)) }));
  } catch {
    // the list keeps what it shows
  }
}

export function handlePublicFrame(message: WsEnvelope): void {
  const data = isRecord(message.data) ? message.data : null;
  if (!data || typeof data.public_id !== 'number') return;
  const publicId = data.public_id;
  const own = getChat().userId;
  const isOpen = openId() === publicId;
  if (message.type === 'public:message:create') {
    const m = isRecord(data.message) ? (data.message as unknown as PublicPost) : null;
    if (!m || typeof m.id !== 'number') return;
    const isPost = m.parent_id === null || m.parent_id === undefined;
    if (isPost) {
      const last = { content: m.content ?? '', created_at: m.created_at, user_id: m.author_id, file_ids: m.file_ids };
      set((s) => ({ subscriptions: s.subscriptions.map((x) => (x.id === publicId ? { ...x, last_message: last } : x)) }));
    }
    if (!isOpen) {
      // Only posts raise a closed public's count, as the server counts them.
      // One more at once, then the server's exact count (a read that started before this post
      // would otherwise answer the count without it last).
      if (isPost && m.author_id !== own) {
        updateChat((s) => ({ publicUnread: { ...s.publicUnread, [String(publicId)]: (s.publicUnread[String(publicId)] ?? 0) + 1 } }));
        void refreshUnreadCounts();
      }
    } else if (!isPost) {
      if (m.author_id !== own) {
        const parent = m.parent_id as number;
        set((s) => {
          const panel = s.comments?.postId === parent && !s.comments.comments.some((c) => c.id === m.id) ? { ...s.comments, comments: [...s.comments.comments, m], firstNewId: s.comments.firstNewId ?? m.id } : s.comments;
          return { comments: panel, addedComments: { ...s.addedComments, [parent]: (s.addedComments[parent] ?? 0) + 1 } };
        });
        if (state.comments?.postId === parent) keepShownComments(publicId);
      }
    } else {
      set((s) => ({
        firstUnreadId: m.author_id !== own && s.firstUnreadId === null ? m.id : s.firstUnreadId,
        posts: s.posts.some((p) => p.id === m.id) ? s.posts : [...s.posts, m],
      }));
      keepPosts(publicId, state.posts, state.hasMore);
    }
    void refreshInboxUnread().catch(() => {});
    return;
  }
  if (message.type === 'public:message:update') {
    const m = isRecord(data.message) ? (data.message as unknown as PublicPost) : null;
    if (!m || typeof m.id !== 'number') return;
    if (m.parent_id === null || m.parent_id === undefined) {
      void refreshLastPost(publicId);
      if (isOpen) {
        set((s) => ({ posts: s.posts.map((p) => (p.id === m.id ? { ...p, ...m, reactions: Array.isArray(m.reactions) ? m.reactions : p.reactions } : p)) }));
        keepPosts(publicId, state.posts, state.hasMore);
      }
    } else if (isOpen && Array.isArray(m.reactions)) replaceReactions(m.id, m.reactions);
    return;
  }
  if (message.type === 'public:message:delete') {
    const id = data.message_id;
    if (typeof id !== 'number') return;
    forgetPost(publicId, id);
    void refreshLastPost(publicId);
    if (isOpen) set((s) => ({ posts: s.posts.filter((p) => p.id !== id), comments: s.comments?.postId === id ? null : s.comments }));
    return;
  }
  if (message.type === 'public:update') {
    // The public's own record changed (title, pictures, background…): the open view, the cached
    // detail and the list entry follow it without a reopen.
    const record = isRecord(data.public) && data.public.id === publicId ? (data.public as unknown as PublicDetail) : null;
    if (!record) return;
    publicChanged(record);
    keepPublicDetail(publicId, record);
    return;
  }
  if (message.type === 'public:audit_log:entry' && isOpen) auditListeners.forEach((l) => l(data));
}

const auditListeners = new Set<(entry: Json) => void>();
/** The open audit log hears new entries of the open public. */
export function onAuditEntry(listener: (entry: Json) => void): () => void {
  auditListeners.add(listener);
  return () => void auditListeners.delete(listener);
}

/** While the chat view runs: the list loads, and a closed public's posts go after 120 ms. */
export function startPublics(): () => void {
  void loadSubscriptions();
  let shown = openId();
  const stop = subscribeChat((chat) => {
    if (chat.publicId === shown) return;
    shown = chat.publicId;
    if (dropTimer !== null) clearTimeout(dropTimer);
    dropTimer = null;
    if (chat.publicId === null) {
      dropTimer = setTimeout(() => {
        dropTimer = null;
        if (openId() === null) set({ detail: null, posts: [], comments: null, firstUnreadId: null });
      }, 120);
    }
  });
  return () => {
    stop();
    if (dropTimer !== null) clearTimeout(dropTimer);
  };
}

export function resetPublicStoreForTests(): void {
  state = initial();
  sending = false;
  loadingOlder = false;
  if (composerTimer !== null) clearTimeout(composerTimer);
  composerTimer = null;
}
