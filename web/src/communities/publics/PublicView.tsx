// The open public in the chat view's main area: its header with the settings menu, the feed of
// posts (oldest at the top, older pages on scrolling up with the anchor kept, the first-unread
// line), the subscribe prompt for readers who do not follow it, the owner's composer with files,
// and the comments panel of one post.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { formatTime, getCurrentLanguage, getLocaleForLanguage } from '../../shell/i18n';
import { ContextMenu, type ContextMenuItem } from '../../shell/contextMenu';
import { MessageText } from '../../messaging/render/ChatMarkdownRenderer';
import { MessageReactions } from '../../messaging/reactions/MessageReactions';
import { MessageMediaBlock } from '../../messaging/media/MessageMediaBlock';
import { messageParts } from '../../messaging/list/bubble';
import { isStickerMessage, readMessage, type MessageRecord, type ReactionSummary } from '../../messaging/records';
import { ForwardedLabel } from '../../messaging/list/MessageItem';
import { getChat, subscribeChat } from '../../messaging/openChat';
import { ChatSharedContent } from '../../messaging/shared/ChatSharedContent';
import { addPostFiles, commentSections, commentsKey, subscriberKey } from './publicRules';
import {
  closePublicNotificationPage,
  publicNotificationsSaved,
  closeComments,
  deleteComment,
  deletePost,
  editPost,
  firstUnreadPostSeen,
  loadOlderPosts,
  openComments,
  openEditPublic,
  openPublicNotifications,
  openPublicProfile,
  requestDeletePublic,
  COMPOSER_ERROR_MS,
  sendComment,
  sendMarkupPost,
  sendPost,
  sendRecordingPost,
  showComposerError,
  setPostReaction,
  subscribePublic,
  unsubscribePublic,
  usePublicState,
  type PublicPost,
} from './publicStore';
import { searchView } from '../../messaging/searchView';
import { PinBar, pinMenuItem } from '../../messaging/extras/PinBar';
import { followPins, pinnedIds, usePins } from '../../messaging/extras/pins';
import { ForwardLayer, openForwardDialog } from '../../messaging/extras/ChatExtras';
import { isForwardedPost, jumpToPost } from './postJump';
import { openForwardedSource } from './forwardSource';
import { MessageComposer } from '../../messaging/composer/MessageComposer';
import { ComposerRecorder } from '../../messaging/composer/Recorder';
import { PendingAttachments, UploadStrip, useFileDrops } from '../../messaging/composer/PendingAttachments';
import { useMessageDraft } from '../../messaging/composer/drafts';
import { useMobileLayout } from '../../messaging/composer/layout';
import { isAndroidShell } from '../../shell/bridge/platform';
import { copyPublicLink } from './publicLinks';
import { NotificationSettings } from '../notifications/NotificationSettingsDialogs';
import './publics.css';

const useChat = () => useSyncExternalStore(subscribeChat, getChat);

const timeOf = (at: string) => formatTime(at, getCurrentLanguage());
const authorName = (p: { display_name?: string | null; username?: string | null }) => p.display_name || p.username || '?';
const asRecord = (p: PublicPost) => ({ ...p, channel_id: null, user_id: p.author_id }) as unknown as MessageRecord;

export function PublicMain({ publicId }: { publicId: number }) {
  const Search = searchView()?.ContextButton;
  const t = useDictionaryText();
  const s = usePublicState();
  const chat = useChat();
  const own = chat.userId;
  const d = s.detail?.id === publicId ? s.detail : null;
  const isOwner = d !== null && own !== null && d.owner_id === own;
  const subscribed = s.subscriptions.some((x) => x.id === publicId);
  const canManage = d?.can_manage === true || isOwner;
  const follows = subscribed || isOwner;
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [postMenu, setPostMenu] = useState<{ x: number; y: number; post: PublicPost } | null>(null);
  const [editing, setEditing] = useState<PublicPost | null>(null);
  const count = d?.subscriber_count ?? 0;
  const error = s.composerError?.publicId === publicId ? s.composerError.text : '';

  useEffect(() => setEditing(null), [publicId]);
  useEffect(() => followPins('public', publicId), [publicId]);

  const settingsItems = (): ContextMenuItem[] => {
    const items: ContextMenuItem[] = [];
    if (d?.slug) items.push({ id: 'copy-link', label: t('guilds.copyInviteLink'), onClick: () => void copyPublicLink(d.slug!) });
    if (canManage) items.push({ id: 'edit', label: t('app.editPublic'), onClick: () => openEditPublic(publicId) });
    if (isOwner) items.push({ id: 'delete', label: t('app.deletePublic'), dangerous: true, onClick: () => void requestDeletePublic(publicId) });
    if (follows) items.push({ id: 'notifications', label: t('app.notificationSettingsTitle'), onClick: () => openPublicNotifications(publicId) });
    if (!isOwner) {
      items.push(
        subscribed
          ? { id: 'unsubscribe', label: t('app.unsubscribe'), dangerous: true, onClick: () => void unsubscribePublic(publicId) }
          : { id: 'subscribe', label: t('app.subscribe'), onClick: () => void subscribePublic(publicId) },
      );
    }
    return items;
  };

  const postItems = (post: PublicPost): ContextMenuItem[] => {
    const items: ContextMenuItem[] = [{ id: 'copy', label: t('app.copyText'), onClick: () => void navigator.clipboard?.writeText(post.content ?? '').catch(() => {}) }];
    const pin = own === null ? null : pinMenuItem(post, { kind: 'public', id: publicId, mayPinForEveryone: canManage, onError: (text) => showComposerError(publicId, text) });
    if (pin) items.unshift(pin);
    if (own !== null && post.parent_id === null) {
      items.push({ id: 'forward', label: t('app.forward'), onClick: () => openForwardDialog({ ...post, user_id: post.author_id, channel_id: null } as never, d?.title ?? '') });
    }
    if (post.author_id === own && !isStickerMessage(post) && !isForwardedPost(post)) items.push({ id: 'edit', label: t('common.edit'), onClick: () => setEditing(post) });
    if (post.author_id === own || canManage) items.push({ id: 'delete', label: t('app.deletePost'), dangerous: true, onClick: () => void deletePost(publicId, post.id) });
    return items;
  };

  if (s.notificationPage === publicId) {
    return (
      <div className="chat-open public-view" data-public-id={publicId}>
        <NotificationSettings publicId={publicId} onClose={closePublicNotificationPage} onSaved={publicNotificationsSaved} />
      </div>
    );
  }

  return (
    <div className="chat-open public-view" data-public-id={publicId}>
      <header className="chat-open__title public-view__header">
        <button type="button" className="chat-open__title-button" data-testid="public-title" onClick={() => openPublicProfile(publicId)}>
          📢 {d?.title ?? ''}
        </button>
        <span className="public-view__count" data-testid="public-subscribers">
          {count} {t(subscriberKey(count))}
        </span>
        <button
          type="button"
          className="public-view__settings"
          data-testid="public-settings"
          aria-label={t('app.publicSettings')}
          title={t('app.publicSettings')}
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            setMenu({ x: r.left, y: r.bottom });
          }}
        >
          ⋯
        </button>
        {Search && <Search guildId={null} channelId={null} publicId={publicId} />}
        <ChatSharedContent kind="public" id={publicId} onOpen={(postId) => document.querySelector(`[data-public-id="${publicId}"] [data-post-id="${postId}"]`)?.scrollIntoView({ block: 'center' })} />
      </header>
      {!s.comments && <PinBar onOpen={(pin) => void jumpToPost(publicId, pin.id)} />}
      {s.comments ? (
        <CommentsPanel publicId={publicId} post={s.posts.find((p) => p.id === s.comments!.postId) ?? null} follows={follows} canManage={canManage} commentsOn={d?.comments_enabled !== false} />
      ) : (
        <Feed
          publicId={publicId}
          follows={follows}
          onPostMenu={(post, x, y) => setPostMenu({ post, x, y })}
          intro={!follows && s.posts.length === 0 && !s.loading ? <Intro publicId={publicId} /> : null}
        />
      )}
      {!follows && s.posts.length > 0 && (
        <div className="public-view__subscribe-bar">
          <button type="button" className="guild-admin-button is-primary" data-testid="public-subscribe" onClick={() => void subscribePublic(publicId)}>
            {t('app.subscribe')}
          </button>
        </div>
      )}
      {error && (
        <p className="chat-open__error public-view__composer-error" role="alert">
          {error}
        </p>
      )}
      {isOwner && !s.comments && <PostComposer publicId={publicId} editing={editing} onDoneEditing={() => setEditing(null)} />}
      {menu && <ContextMenu x={menu.x} y={menu.y} items={settingsItems()} onClose={() => setMenu(null)} />}
      {postMenu && <ContextMenu x={postMenu.x} y={postMenu.y} items={postItems(postMenu.post)} onClose={() => setPostMenu(null)} />}
      <ForwardLayer />
    </div>
  );
}

/** The origin of a forwarded post and the forwarded text. */
function ForwardedOrigin({ post }: { post: PublicPost }) {
  const t = useDictionaryText();
  const record = useMemo(() => readMessage({ ...post, user_id: post.author_id, channel_id: 0 }), [post]);
  const content = (post.forwarded as { content?: unknown }).content;
  if (!record) return null;
  return (
    <div className="public-post__forwarded" data-testid="post-forwarded">
      <ForwardedLabel message={record} header={t('app.forwardedHeader')} compact onOpen={() => void openForwardedSource(post.forwarded as Record<string, unknown>, post.public_id)} />
      {typeof content === 'string' && content && <MessageText content={content} />}
    </div>
  );
}

function Intro({ publicId }: { publicId: number }) {
  const t = useDictionaryText();
  const d = usePublicState().detail;
  const n = d?.subscriber_count ?? 0;
  return (
    <div className="public-view__intro" data-testid="public-intro">
      {d?.avatar_url ? <img className="public-view__intro-avatar" src={d.avatar_url} alt="" /> : <span className="public-view__intro-avatar">{(d?.title ?? '?').slice(0, 1)}</span>}
      <h2>{d?.title}</h2>
      <p>
        {n} {t(subscriberKey(n))}
      </p>
      {d?.description && <p className="public-view__intro-description">{d.description}</p>}
      <p>{t('app.publicSubscribeToSee')}</p>
      <button type="button" className="guild-admin-button is-primary public-view__intro-subscribe" data-testid="public-subscribe" onClick={() => void subscribePublic(publicId)}>
        {t('app.subscribe')}
      </button>
    </div>
  );
}

const NEAR_TOP = 200;

function Feed({ publicId, follows, onPostMenu, intro }: { publicId: number; follows: boolean; onPostMenu: (post: PublicPost, x: number, y: number) => void; intro: React.ReactNode }) {
  const t = useDictionaryText();
  const s = usePublicState();
  const pinned = pinnedIds(usePins());
  const box = useRef<HTMLDivElement>(null);
  const filled = useRef(false);
  const anchor = useRef<{ id: number; top: number } | null>(null);
  const atBottom = useRef(true);
  const newest = s.posts[s.posts.length - 1]?.id ?? null;
  const [skeleton, setSkeleton] = useState(false);

  useEffect(() => {
    filled.current = false;
  }, [publicId]);

  // Placeholders only when the load takes longer than 140 ms.
  useEffect(() => {
    if (!s.loading) return setSkeleton(false);
    const timer = setTimeout(() => setSkeleton(true), 140);
    return () => clearTimeout(timer);
  }, [s.loading]);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el || s.posts.length === 0) return;
    if (!filled.current) {
      filled.current = true;
      el.scrollTop = el.scrollHeight;
      return;
    }
    const a = anchor.current;
    if (a) {
      anchor.current = null;
      const row = el.querySelector<HTMLElement>(`[data-post-id="${a.id}"]`);
      if (row) el.scrollTop += row.getBoundingClientRect().top - el.getBoundingClientRect().top - a.top;
    }
  }, [s.posts]);

  // A new newest post keeps a feed read to the bottom at the bottom.
  useLayoutEffect(() => {
    const el = box.current;
    if (el && atBottom.current) el.scrollTop = el.scrollHeight;
  }, [newest]);

  // The first-unread line, once any of it shows, hands the read mark on.
  useEffect(() => {
    const id = s.firstUnreadId;
    const line = box.current?.querySelector('[data-first-unread]');
    if (id === null || !line || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((seen) => seen.some((e) => e.isIntersecting) && firstUnreadPostSeen(id), { root: box.current });
    observer.observe(line);
    return () => observer.disconnect();
  }, [s.firstUnreadId, s.posts]);

  const onScroll = () => {
    const el = box.current;
    if (!el) return;
    atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight < 40;
    if (el.scrollTop > NEAR_TOP || !s.hasMore || s.loading || anchor.current) return;
    const top = el.getBoundingClientRect().top;
    const first = [...el.querySelectorAll<HTMLElement>('[data-post-id]')].find((row) => row.getBoundingClientRect().bottom > top - 50);
    if (first) anchor.current = { id: Number(first.dataset.postId), top: first.getBoundingClientRect().top - top };
    void loadOlderPosts().finally(() => {
      // Nothing arrived: the next scroll may ask again.
      if (anchor.current && !getPublicPostsHold(anchor.current.id)) anchor.current = null;
    });
  };
  const getPublicPostsHold = (id: number) => s.posts.some((p) => p.id === id);

  return (
    <div className="public-view__feed" ref={box} onScroll={onScroll} data-testid="public-feed">
      {intro}
      {skeleton && s.posts.length === 0 && (
        <div aria-busy="true">
          {Array.from({ length: 5 }, (_, i) => (
            <div key={i} className="public-post public-post--skeleton" />
          ))}
        </div>
      )}
      {s.loadError && s.posts.length === 0 && <p className="chat-open__error">{s.loadError}</p>}
      {s.posts.map((post) => (
        <div key={post.id}>
          {post.id === s.firstUnreadId && (
            <div className="public-view__new-line" data-first-unread>
              {t('messages.newMessages')}
            </div>
          )}
          <PostCard post={post} publicId={publicId} follows={follows} added={s.addedComments[post.id] ?? 0} onMenu={onPostMenu} pinned={pinned.includes(post.id)} />
        </div>
      ))}
    </div>
  );
}

function PostCard({
  post,
  publicId,
  follows,
  added,
  onMenu,
  inPanel = false,
  pinned = false,
}: {
  post: PublicPost;
  publicId: number;
  follows: boolean;
  added: number;
  onMenu?: (post: PublicPost, x: number, y: number) => void;
  inPanel?: boolean;
  pinned?: boolean;
}) {
  const t = useDictionaryText();
  const own = getChat().userId;
  const record = useMemo(() => asRecord(post), [post]);
  const parts = useMemo(() => messageParts(record, own), [record, own]);
  const comments = (post.comment_count ?? 0) + added;
  const avatars = (post.last_commenter_avatars ?? []).slice(0, 3);
  return (
    <article
      className={`public-post${post.leaving ? ' is-leaving' : ''}`}
      data-post-id={post.id}
      onContextMenu={(e) => {
        if (!onMenu) return;
        e.preventDefault();
        onMenu(post, e.clientX, e.clientY);
      }}
    >
      <div className="public-post__author">
        {authorName(post)}
        {pinned && (
          <span className="public-post__pin" data-testid="post-pin" aria-label={t('app.publicPinned')} title={t('app.publicPinned')}>
            📌
          </span>
        )}
      </div>
      {isForwardedPost(post) && <ForwardedOrigin post={post} />}
      {post.content && (
        <div className="public-post__text">
          <MessageText content={post.content} context={{ spoilerRevealLabel: t('app.spoilerReveal'), copyCodeLabel: t('app.copy') }} />
        </div>
      )}
      <MessageMediaBlock message={record} images={parts.inlineImages} others={[...parts.videos, ...parts.otherFiles]} senderName={authorName(post)} />
      <div className="public-post__meta">
        {own !== null && (
          <MessageReactions messageId={post.id} reactions={(post.reactions ?? []) as unknown as ReactionSummary[]} userId={own} onSetReaction={(id, emoji, add) => setPostReaction(publicId, id, emoji, add)} addLabel={t('app.addReaction')} />
        )}
        <time className="public-post__time">
          {timeOf(post.created_at)}
          {post.edited_at ? ` (${t('app.editedShort')})` : ''}
        </time>
        <span className="public-post__views" title={t('app.publicViews')}>
          👁 {post.view_count ?? 0}
        </span>
      </div>
      {follows && !inPanel && (
        <button type="button" className="public-post__comments" data-testid="post-comments" onClick={() => void openComments(publicId, post.id)}>
          {comments === 0 && avatars.length === 0 ? (
            t('app.comment')
          ) : (
            <>
              {avatars.map((a) => (
                <img key={a} className="public-post__commenter" src={a} alt="" />
              ))}
              {comments} {t(commentsKey(comments))}
            </>
          )}
        </button>
      )}
    </article>
  );
}

function PostComposer({ publicId, editing, onDoneEditing }: { publicId: number; editing: PublicPost | null; onDoneEditing: () => void }) {
  const t = useDictionaryText();
  const draft = useMessageDraft('post', `${publicId}_`);
  const mobile = useMobileLayout();
  const [editText, setEditText] = useState('');
  const [added, setAdded] = useState<File[]>([]);
  const [kept, setKept] = useState<number[]>([]);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [validation, setValidation] = useState('');

  useEffect(() => {
    setEditText(editing?.content ?? '');
    setKept(editing?.file_ids ?? []);
    setAdded([]);
  }, [editing]);
  useEffect(() => {
    if (!validation) return;
    const timer = setTimeout(() => setValidation(''), COMPOSER_ERROR_MS);
    return () => clearTimeout(timer);
  }, [validation]);

  const files = editing ? added : draft.files;
  const add = (incoming: readonly File[]) => {
    let error: string | null = null;
    const take = (old: File[]) => {
      const result = addPostFiles(old, incoming);
      error = result.error;
      return result.files;
    };
    if (editing) setAdded(take);
    else draft.setFiles(take);
    queueMicrotask(() => error && setValidation(error));
  };
  const dragging = useFileDrops(true, add);
  const text = editing ? editText : draft.text;
  const empty = !text.trim() && files.length === 0 && (!editing || kept.length === 0);
  const offline = typeof navigator !== 'undefined' && navigator.onLine === false;

  const submit = async () => {
    if (busy || empty || offline || draft.restoring) return;
    setBusy(true);
    const out = { files, compress: draft.compressImages, spoiler: draft.spoilerForImages, onProgress: files.length ? (p: number) => setProgress(p) : undefined };
    const sent = { text: draft.text, files: draft.files };
    const ok = editing ? await editPost(publicId, editing, editText, kept, out) : await sendPost(publicId, { ...out, text });
    setBusy(false);
    setProgress(null);
    if (!ok) return;
    if (editing) onDoneEditing();
    else await draft.finishSent(sent);
  };

  // A GIF from the picker goes out at once as a post of its own, never into the text.
  const picked = (value: string) => {
    if (editing || !/^https?:\/\//.test(value.trim())) return;
    const piece = ` ${value} `;
    draft.setText((old) => old.replace(piece, ''));
    void sendMarkupPost(publicId, value.trim());
  };

  return (
    <div className={`public-composer${dragging ? ' is-dragging' : ''}`} data-testid="public-composer">
      {dragging && <div className="public-composer__drop">{t('app.publicDropFiles')}</div>}
      {validation && (
        <div className="public-composer__validation" role="alert" data-testid="public-validation">
          {validation}
          <button type="button" aria-label={t('app.closeValidation')} onClick={() => setValidation('')}>
            ×
          </button>
        </div>
      )}
      {editing && (
        <div className="public-composer__edit-bar">
          {t('common.edit')}
          {kept.map((id) => (
            <button key={id} type="button" className="group-dialog__chip" onClick={() => setKept((k) => k.filter((x) => x !== id))}>
              #{id} ×
            </button>
          ))}
          <button type="button" aria-label={t('common.cancel')} onClick={onDoneEditing}>
            ×
          </button>
        </div>
      )}
      <MessageComposer
        inputClassName="public-composer__text"
        value={text}
        onChange={(next) => (editing ? setEditText(next) : draft.setText(next))}
        onSend={() => void submit()}
        placeholder={t('app.messagePlaceholderShort')}
        sendLabel={editing ? t('common.save') : t('messages.send')}
        editing={!!editing}
        sendDisabled={busy || offline}
        hasContentForSend={!empty}
        draftRestoring={!editing && draft.restoring}
        draftStorageError={draft.storageError}
        showFileUpload
        onFileSelect={add}
        attachedFiles={files}
        onRemoveFile={(index) => (editing ? setAdded((old) => old.filter((_, i) => i !== index)) : draft.setFiles((old) => old.filter((_, i) => i !== index)))}
        onPasteFiles={add}
        onStickerSelect={(url) => void sendMarkupPost(publicId, url)}
        onEmojiSelect={picked}
        showVoiceMessage={!editing}
        recorder={(p) => (
          <ComposerRecorder
            {...p}
            videoNotes={isAndroidShell()}
            onVoiceMessage={(r) => void sendRecordingPost(publicId, r.blob, r.mimeType, 'voice')}
            onVideoNote={(r) => void sendRecordingPost(publicId, r.blob, r.mimeType, 'video', r.durationSec)}
          />
        )}
        pendingAttachments={
          files.length > 0 ? (
            <PendingAttachments
              files={files}
              compressImages={draft.compressImages}
              spoilerForImages={draft.spoilerForImages}
              onRemove={(file) => (editing ? setAdded((old) => old.filter((f) => f !== file)) : draft.setFiles((old) => old.filter((f) => f !== file)))}
              onCompressImages={draft.setCompressImages}
              onSpoilerForImages={draft.setSpoilerForImages}
              optionsDialog={mobile}
            />
          ) : undefined
        }
        topSlot={progress !== null ? <UploadStrip label={t('app.uploadFiles')} fractions={[progress / 100]} /> : undefined}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && editing) {
            e.preventDefault();
            onDoneEditing();
          }
        }}
      />
    </div>
  );
}

function CommentsPanel({ publicId, post, follows, canManage, commentsOn }: { publicId: number; post: PublicPost | null; follows: boolean; canManage: boolean; commentsOn: boolean }) {
  const t = useDictionaryText();
  const panel = usePublicState().comments!;
  const own = getChat().userId;
  const [text, setText] = useState('');
  const [reply, setReply] = useState<PublicPost | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const list = useRef<HTMLDivElement>(null);
  const sections = useMemo(() => commentSections(panel.comments, own, new Date(), getLocaleForLanguage(getCurrentLanguage())), [panel.comments, own]);

  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTo?.({ top: el.scrollHeight, behavior: 'smooth' });
  }, [panel.comments.length]);

  const send = async () => {
    if (busy || !text.trim()) return;
    setBusy(true);
    const typed = text;
    setText('');
    const failure = await sendComment(publicId, panel.postId, typed, reply?.id ?? null);
    setBusy(false);
    if (failure) {
      setText(typed);
      setError(failure);
    } else {
      setError('');
      setReply(null);
    }
  };

  return (
    <div className="public-comments" data-testid="public-comments">
      <div className="public-comments__head">
        <button type="button" aria-label={t('app.close')} onClick={closeComments}>
          ←
        </button>
      </div>
      <div className="public-comments__list" ref={list}>
        {post && <PostCard post={post} publicId={publicId} follows={follows} added={0} inPanel />}
        {panel.loading && panel.comments.length === 0 && <p>{t('common.loading')}</p>}
        {panel.error && <p className="chat-open__error">{panel.error}</p>}
        {sections.map((section) => (
          <section key={section.day} className="public-comments__day">
            <div className="public-comments__day-label">{section.label}</div>
            {section.groups.map((group) => (
              <div key={group.comments[0]!.id} className={`public-comments__group${group.own ? ' is-own' : ''}`} data-testid="comment-group">
                {!group.own && <div className="public-comments__author">{authorName(group.comments[0]!)}</div>}
                {group.comments.map((c) => (
                  <div key={c.id}>
                    {c.id === panel.firstNewId && <div className="public-view__new-line">{t('messages.newMessages')}</div>}
                    <div className="public-comments__bubble" data-comment-id={c.id}>
                      {c.reply_to && <blockquote className="public-comments__quote">{String((c.reply_to as { content?: unknown }).content ?? '')}</blockquote>}
                      <MessageText content={c.content} />
                      <span className="public-post__time">
                        {timeOf(c.created_at)}
                        {c.edited_at ? ` (${t('app.editedShort')})` : ''}
                      </span>
                      <span className="public-comments__actions">
                        {follows && commentsOn && (
                          <button type="button" onClick={() => setReply(c)}>
                            {t('app.reply')}
                          </button>
                        )}
                        {(c.author_id === own || canManage) && (
                          <button type="button" onClick={() => void deleteComment(publicId, c.id)}>
                            {t('app.deleteMessage')}
                          </button>
                        )}
                      </span>
                    </div>
                  </div>
                ))}
              </div>
            ))}
          </section>
        ))}
      </div>
      {error && (
        <p className="chat-open__error" role="alert">
          {error}
        </p>
      )}
      {follows && commentsOn && own !== null && (
        <div className="public-composer">
          {reply && (
            <div className="public-composer__edit-bar">
              {t('app.reply')}: {authorName(reply)}
              <button type="button" aria-label={t('common.cancel')} onClick={() => setReply(null)}>
                ×
              </button>
            </div>
          )}
          <div className="public-composer__row">
            <textarea
              className="public-composer__text"
              data-testid="comment-text"
              value={text}
              rows={1}
              placeholder={t('app.writeCommentPlaceholder')}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.shiftKey) {
                  e.preventDefault();
                  void send();
                }
              }}
            />
            <button type="button" className="guild-admin-button is-primary" data-testid="comment-send" disabled={busy || !text.trim()} onClick={() => void send()}>
              {t('messages.send')}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
