// The direct-messages side list: direct chats and group conversations as rows with their preview
// line, time, pin and unread badge, ordered and filtered by the active chat folder and the hidden
// chats, with the folder strip above it and each row's menu (pin, folders, hide).
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { api } from '../shell/api/api';
import { dictionaryText as t, useDictionaryText } from '../shell/api/deps';
import { densitySizes } from '../shell/core/theme';
import { Icon } from '../shell/kit/Icon';
import { useUiDensity } from '../shell/kit/useUiDensity';
import { appConfirm } from '../shell/kit/confirm';
import { showAppToast } from '../shell/signedIn/useNotificationCenter';
import { openChannel } from './channelJump';
import { closeDrawer } from './chatViewServices';
import { ChatFolderTabs, useChatFolders } from './ChatFolderTabs';
import { conversationParts } from './conversationParts';
import { toggleChatInFolder, togglePinInFolder, ruleMatches } from './folders';
import { hiddenChats, hideChat, showChat, subscribeHiddenChats } from './hiddenChats';
import { getChat, subscribeChat, updateChat, type OpenChatState } from './openChat';
import { publicView, type PublicListEntry } from './publicView';
import { ExpressionText } from './render/ChatMarkdownRenderer';
import { getFileUrl, type FileLike } from './media/fileAddress';
import { registerMessagingSeams, seams } from './seams';
import { StatusAvatar } from '../shell/kit/StatusAvatar';
import { searchView } from './searchView';
import { useRowWindow } from './useRowWindow';
import { badgeText, compareRows, factsOf, fileKindPreview, GROUP_ROW_OFFSET, PUBLIC_ROW_OFFSET, previewFileId, previewText, rowKey, rowTime, sortFromPrevious, visibleRows, type ListRow } from './userList';

export const TYPING_MARK_MS = 8000;

const NO_PUBLICS: readonly PublicListEntry[] = [];
const noPublics = () => NO_PUBLICS;
const noSubscribe = () => () => {};

function rowsOf(s: OpenChatState, favorites: string, publics: readonly PublicListEntry[]): ListRow[] {
  const rows: ListRow[] = s.directs.map((d) => ({
    id: d.userId,
    kind: 'direct',
    channelId: d.channelId,
    userId: d.userId,
    name: d.userId === s.userId ? favorites : d.userName,
    avatarUrl: d.userAvatar,
    isFavorites: d.userId === s.userId,
    lastMessage: s.previews[String(d.channelId)] ?? null,
  }));
  for (const g of s.groups) rows.push({ id: GROUP_ROW_OFFSET + g.channelId, kind: 'group', channelId: g.channelId, name: g.title, avatarUrl: g.avatar_url ?? null, lastMessage: s.previews[String(g.channelId)] ?? null });
  for (const p of publics) rows.push({ id: PUBLIC_ROW_OFFSET + p.publicId, kind: 'public', channelId: null, publicId: p.publicId, name: p.title, avatarUrl: p.avatarUrl, lastMessage: p.lastMessage, muted: p.muted });
  return rows;
}

/** A row's picture: Favorites a bookmark; a direct partner's avatar with their status; a group's or public's own. */
function RowAvatar({ row }: { row: ListRow }) {
  const status = useSyncExternalStore(seams().subscribeUserStatuses, () => (row.kind === 'direct' && !row.isFavorites && row.userId !== undefined ? seams().userStatus(row.userId) : null));
  if (row.isFavorites)
    return (
      <span className="user-item__avatar user-item__avatar--icon" aria-hidden="true">
        <Icon name="bookmark" size={18} color="currentColor" />
      </span>
    );
  if (row.kind === 'direct')
    return <StatusAvatar name={row.name} avatarUrl={row.avatarUrl} userId={row.userId} size={36} status={status ?? 'invisible'} loading="lazy" />;
  if (row.avatarUrl) return <StatusAvatar name={row.name} avatarUrl={row.avatarUrl} size={36} showStatus={false} loading="lazy" />;
  return (
    <span className="user-item__avatar user-item__avatar--icon" aria-hidden="true">
      {row.kind === 'public' ? '#' : <Icon name="group" size={18} color="currentColor" />}
    </span>
  );
}

/** Typing marks of direct partners, each cleared 8 s after its last mark. */
function useTypingMarks(): ReadonlySet<number> {
  const [typing, setTyping] = useState<ReadonlySet<number>>(new Set());
  useEffect(() => {
    const timers = new Map<number, ReturnType<typeof setTimeout>>();
    const set = (userId: number, on: boolean) => {
      clearTimeout(timers.get(userId));
      timers.delete(userId);
      if (on) timers.set(userId, setTimeout(() => set(userId, false), TYPING_MARK_MS));
      setTyping((now) => {
        if (now.has(userId) === on) return now;
        const next = new Set(now);
        if (on) next.add(userId);
        else next.delete(userId);
        return next;
      });
    };
    const stop = registerMessagingSeams({ setTypingStatus: (userId, on) => set(userId, on) });
    return () => {
      stop();
      for (const t of timers.values()) clearTimeout(t);
    };
  }, []);
  return typing;
}

/** Hides a direct chat after asking, or shows it again. */
export async function toggleHidden(userId: number): Promise<void> {
  const key = `dm:${userId}`;
  if (hiddenChats().includes(key)) {
    showChat(key);
    updateChat({ error: '' });
    showAppToast({ type: 'success', title: t('app.conversationShown'), duration: 4000 });
    return;
  }
  const yes = await appConfirm({
    title: t('app.hideConversationConfirmTitle'),
    message: t('app.hideConversationConfirmMessage'),
    confirmLabel: t('app.hideConversation'),
    cancelLabel: t('common.cancel'),
  });
  if (!yes) return;
  hideChat(key);
  const s = getChat();
  if (s.partnerId === userId || s.directs.some((d) => d.userId === userId && d.channelId === s.channelId)) {
    updateChat({ channelId: null, channel: null, partnerId: null, messages: [] });
  } else updateChat({});
  showAppToast({ type: 'info', title: t('app.conversationHiddenHint'), duration: 6000 });
}

export function UserList() {
  const text = useDictionaryText();
  const s = useSyncExternalStore(subscribeChat, getChat);
  const hidden = useSyncExternalStore(subscribeHiddenChats, hiddenChats);
  const folders = useChatFolders();
  const typing = useTypingMarks();
  const [menu, setMenu] = useState<{ row: ListRow; x: number; y: number } | null>(null);
  const publicParts = publicView();
  const SearchButton = searchView()?.GlobalButton;
  const publics = useSyncExternalStore(publicParts?.subscribe ?? noSubscribe, publicParts?.entries ?? noPublics);
  const unreadOf = (row: ListRow) =>
    row.kind === 'public' ? (s.publicUnread[String(row.publicId)] ?? 0) : row.channelId === null ? 0 : (s.unread[String(row.channelId)]?.unread ?? 0);
  const mentionsOf = (row: ListRow) => (row.channelId === null ? 0 : (s.unread[String(row.channelId)]?.mentions ?? 0));

  const rows = useMemo(() => rowsOf(s, text('onboarding.dmFavorites'), publics), [s.directs, s.groups, s.previews, s.userId, publics]);
  const pins = folders.active.pinnedChatKeys;
  // With thousands of chats, a new preview re-sorts from the last order (about one pass).
  const lastOrder = useRef<ListRow[]>([]);
  const shown = useMemo(
    () => (lastOrder.current = sortFromPrevious(visibleRows(rows, hidden, folders.active, unreadOf), lastOrder.current, compareRows(pins))),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [rows, hidden, folders.active, s.unread, s.publicUnread],
  );
  const rowHeight = densitySizes(useUiDensity()).chatListRowHeight;
  const scroller = useRef<HTMLUListElement>(null);
  const { window: drawn, onScroll } = useRowWindow(scroller, shown.length, rowHeight);
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [folders.activeId]);
  const facts = useMemo(() => rows.filter((r) => !(r.kind === 'direct' && hidden.includes(rowKey(r)))).map((r) => factsOf(r, unreadOf(r))), [rows, hidden, s.unread, s.publicUnread]);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [menu]);

  const previews = {
    callMissedFrom: text('app.callPreviewMissedFrom'),
    callMissed: text('app.callPreviewMissed'),
    callEndedWithDuration: text('app.callPreviewEndedWithDuration'),
    callEnded: text('app.callPreviewEnded'),
    callNoAnswer: text('app.callPreviewNoAnswer'),
    callDeclined: text('app.callPreviewDeclined'),
    videoNote: text('app.videoNotePreview'),
  };

  return (
    <div className="user-list">
      {SearchButton && <SearchButton />}
      <ChatFolderTabs state={folders.state} activeId={folders.activeId} chats={facts} />
      {conversationParts() && (
        <button type="button" className="user-list__new" data-testid="new-conversation" onClick={() => conversationParts()?.openCreateDialog()}>
          <Icon name="plus" size={14} color="currentColor" /> {text('app.newConversation')}
        </button>
      )}
      {publicParts && (
        <button type="button" className="user-list__new" data-testid="new-public" onClick={() => publicParts.openCreateDialog()}>
          <Icon name="plus" size={14} color="currentColor" /> {text('app.createPublic')}
        </button>
      )}
      {rows.length === 0 ? (
        <p className="user-list__empty">{text('messages.noMessages')}</p>
      ) : shown.length === 0 ? (
        <p className="user-list__empty">
          {text('folders.emptyFolder')}
          <br />
          <small>{text('folders.emptyFolderHint')}</small>
        </p>
      ) : null}
      <ul className="user-list__rows" ref={scroller} onScroll={onScroll}>
        {drawn.start > 0 && <li aria-hidden="true" className="user-list__spacer" style={{ height: drawn.start * rowHeight }} />}
        {shown.slice(drawn.start, drawn.end).map((row) => {
          const key = rowKey(row);
          const selected = row.kind === 'public' ? s.publicId === row.publicId : row.channelId !== null && row.channelId === s.channelId;
          const count = badgeText(unreadOf(row), mentionsOf(row));
          const isTyping = row.userId !== undefined && typing.has(row.userId);
          return (
            <li key={key} style={{ height: rowHeight }}>
              <button
                type="button"
                className="chat-side__item user-item"
                data-channel-id={row.channelId ?? undefined}
                data-chat-key={key}
                aria-current={selected}
                onClick={() => {
                  closeDrawer();
                  if (row.kind === 'public') publicParts?.open(row.publicId!);
                  else if (row.channelId !== null) void openChannel(row.channelId);
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  const parts = conversationParts();
                  const groupMenu = row.kind === 'group' && parts && row.channelId !== null;
                  if (groupMenu || (row.kind === 'public' && publicParts)) {
                    const facts = factsOf(row, unreadOf(row));
                    const request = {
                      x: e.clientX,
                      y: e.clientY,
                      pinned: pins.includes(key),
                      folders:
                        folders.state.folders.length > 1
                          ? folders.state.folders
                              .filter((f) => !f.isSystem)
                              .map((f) => ({ id: f.id, name: f.name, emoji: f.emoji, auto: f.autoRules.some((r) => ruleMatches(r, facts, f.pinnedChatKeys)), manual: f.manualChatIds.includes(key) }))
                          : [],
                      onTogglePin: () => void togglePinInFolder(folders.activeId, key),
                      onToggleFolder: (id: string) => void toggleChatInFolder(id, key),
                    };
                    if (groupMenu) parts.openGroupMenu({ ...request, channelId: row.channelId! });
                    else publicParts!.openMenu({ ...request, publicId: row.publicId! });
                    return;
                  }
                  setMenu({ row, x: e.clientX, y: e.clientY });
                }}
              >
                <RowAvatar row={row} />
                <span className="user-item__text">
                  <span className="user-item__name">
                    {row.kind === 'group' ? '👥 ' : row.kind === 'public' ? '📢 ' : ''}
                    {row.name}
                  </span>
                  <span className="user-item__preview">
                    {isTyping ? (
                      <span className="user-item__typing">{text('messages.typingShort')}</span>
                    ) : (
                      <RowPreview last={row.lastMessage} text={previewText(row.lastMessage, row.kind, previews)} />
                    )}
                  </span>
                </span>
                <span className="user-item__meta">
                  <time className="user-item__time">{rowTime(row.lastMessage?.created_at)}</time>
                  {pins.includes(key) && <span className="user-item__pin">📌</span>}
                  {count && <span className="chat-side__count">{count}</span>}
                </span>
              </button>
            </li>
          );
        })}
        {drawn.end < shown.length && <li aria-hidden="true" className="user-list__spacer" style={{ height: (shown.length - drawn.end) * rowHeight }} />}
      </ul>
      {menu && (
        <ul className="chat-folders__menu" role="menu" style={{ left: menu.x, top: menu.y }}>
          <li>
            <button type="button" role="menuitem" onClick={() => void togglePinInFolder(folders.activeId, rowKey(menu.row))}>
              {pins.includes(rowKey(menu.row)) ? '📌 ✕' : '📌'}
            </button>
          </li>
          {folders.state.folders.some((f) => !f.isSystem) && <li className="chat-folders__menu-title">{text('folders.addToFolder')}</li>}
          {folders.state.folders
            .filter((f) => !f.isSystem)
            .map((f) => {
              const byRule = f.autoRules.some((r) => ruleMatches(r, factsOf(menu.row, unreadOf(menu.row)), f.pinnedChatKeys));
              const holds = byRule || f.manualChatIds.includes(rowKey(menu.row));
              return (
                <li key={f.id}>
                  <button
                    type="button"
                    role="menuitemcheckbox"
                    aria-checked={holds}
                    disabled={byRule}
                    title={byRule ? text('folders.autoDistribution') : undefined}
                    onClick={() => void toggleChatInFolder(f.id, rowKey(menu.row))}
                  >
                    {f.emoji || '📁'} {f.name}
                  </button>
                </li>
              );
            })}
          {menu.row.kind === 'direct' && !menu.row.isFavorites && (
            <li>
              <button type="button" role="menuitem" className="is-danger" onClick={() => void toggleHidden(menu.row.userId!)}>
                {text('app.hideConversation')}
              </button>
            </li>
          )}
        </ul>
      )}
    </div>
  );
}

// The records of last messages' first files, read once per file for the page.
interface FirstFile {
  mime: string;
  address: string;
}
const firstFiles = new Map<number, Promise<FirstFile>>();
function firstFile(id: number): Promise<FirstFile> {
  let known = firstFiles.get(id);
  if (!known) {
    known = api.getFile<{ mime_type?: unknown; file?: FileLike & { mime_type?: unknown } }>(id).then((answer) => {
      const record = (answer?.file ?? answer ?? {}) as FileLike & { mime_type?: unknown };
      return { mime: String(record.mime_type ?? ''), address: getFileUrl({ ...record, id: typeof record.id === 'number' ? record.id : id, mime_type: null }) };
    });
    // A failed read is tried again by the next row that needs it.
    known.catch(() => firstFiles.delete(id));
    firstFiles.set(id, known);
  }
  return known;
}

/**
 * A row's preview line: a small picture when the message's first file is an image, then the
 * message's text, or for files alone the label of the first one's kind.
 */
function RowPreview({ last, text }: { last: ListRow['lastMessage']; text: string }) {
  const dictionary = useDictionaryText();
  const fileId = previewFileId(last);
  const [file, setFile] = useState<({ id: number } & FirstFile) | null>(null);
  useEffect(() => {
    if (fileId === null) return;
    let live = true;
    firstFile(fileId)
      .then((f) => live && setFile({ id: fileId, ...f }))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [fileId]);
  const known = file && file.id === fileId ? file : null;
  // A picture that cannot be loaded leaves the line to the text.
  const [broken, setBroken] = useState<string | null>(null);
  const picture = known && known.mime.startsWith('image/') && known.address !== broken ? known.address : '';
  const thumb = picture ? <img className="user-item__thumb" src={picture} alt="" width={24} height={24} loading="lazy" onError={() => setBroken(picture)} /> : null;
  if (fileId === null || text) return thumb ? <>{thumb}<ExpressionText text={text} /></> : <ExpressionText text={text} />;
  return (
    <>
      {thumb}
      {known ? fileKindPreview(known.mime, dictionary) : ''}
    </>
  );
}
