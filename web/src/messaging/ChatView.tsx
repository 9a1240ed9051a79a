// The signed-in client's chat view inside the signed-in frame: it owns the main socket and the
// open-chat state, lists direct chats and the selected guild's text channels with their unread
// counts, and shows the open chat: the message list, the typing line and the composer slot. The
// selection survives reloads and the browser's back and forward (chatViewServices).
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { api } from '../shell/api/api';
import { useDictionaryText } from '../shell/api/deps';
import { decodeTokenClaims } from '../shell/api/jwt';
import { currentSession } from '../shell/api/requestCore';
import type { MainSocket } from '../shell/api/socket';
import { recordRecentJumpChat } from '../shell/desktop/jumpList';
import type { SignedInChatSlot } from '../shell/signedIn/useSignedInSession';
import { ChatScreen, type ChatMainSlots } from './ChatScreen';
import { ChatListSlot } from './ChatListArea';
import { callView } from './callView';
import { chatBackdrop } from './chatBackdrop';
import { conversationParts } from './conversationParts';
import { guildView } from './guildView';
import { publicView } from './publicView';
import { readStoredSelection } from './selection';
import { searchView } from './searchView';
import { currentHost } from './chatStore';
import { badgeInput, firstUnreadViewed, followBadge, openDirectChat, openGuildChannel, refreshUnreadCounts } from './chatCounts';
import { openChannel, targetReached } from './channelJump';
import { closeDrawer, currentViewedChannel, DRAWER_QUERY, getChatViewUi, setChatViewUi, startChatViewServices, subscribeChatViewUi } from './chatViewServices';
import { ChatComposer } from './composer/ChatComposer';
import { SendRefusedStatus } from './composer/sendRights';
import { loadMoreMessages, reloadDirectory, startLiveMessaging } from './liveUpdates';
import { mentionsViewer } from './markup';
import { getChat, guildOfChannel, setChatSocket, startChat, subscribeChat, updateChat, type ChannelEntry, type ChatMessage } from './openChat';
import { seams, setNotifyContext } from './seams';
import { addReaction, chatTypingClock, deleteMessage, removeReaction, removeUnsent } from './sending';
import { badgeTotal } from './unread';
import { TypingLine } from './TypingLine';
import { UserList } from './UserList';
import { ChatAudioBar, ChatMedia } from './media/ChatMedia';
import { ChatExtrasLayer, ChatPinBar, openMessageMenu, showEditHistory } from './extras/ChatExtras';
import { pinnedIds, usePins } from './extras/pins';
import { ChatSharedContent } from './shared/ChatSharedContent';
import type { MessageRecord } from './records';
import { ProtectedChatToggle, useProtectedChat } from './protected/ProtectedChatSlot';
import './chatView.css';

const useChat = () => useSyncExternalStore(subscribeChat, getChat);

type Json = Record<string, unknown>;

/** The selected guild's text channels, loaded into the chat state. */
function useGuildChannels(guildId: number | string | null): ChannelEntry[] {
  const s = useChat();
  useEffect(() => {
    if (guildId === null) return;
    let stop = false;
    api
      .getChannels<{ channels?: Json[] } | Json[]>(guildId)
      .then((answer) => {
        if (stop) return;
        const rows = Array.isArray(answer) ? answer : Array.isArray(answer?.channels) ? answer.channels : [];
        const text = rows
          .filter((c) => typeof c.id === 'number' && (c.type === 'text' || c.type === undefined))
          .map((c) => ({ id: c.id as number, guild_id: Number(guildId), name: String(c.name ?? ''), type: 'text' }));
        updateChat((st) => ({ guildChannels: [...st.guildChannels.filter((c) => String(c.guild_id) !== String(guildId)), ...text] }));
        // The guild opens on its first text channel.
        const open = getChat().channelId;
        if (text[0] && (open === null || guildOfChannel(open) !== Number(guildId))) openGuildChannel(text[0]);
      })
      .catch(() => {});
    return () => {
      stop = true;
    };
  }, [guildId]);
  return guildId === null ? [] : s.guildChannels.filter((c) => String(c.guild_id) === String(guildId));
}

function Badge({ n }: { n: number | undefined }) {
  return n ? <span className="chat-side__count">{n}</span> : null;
}

const typingTarget = (el: EventTarget | null) =>
  el instanceof HTMLElement && (el.isContentEditable || el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT');
const dialogOpen = () => !!document.querySelector('[role="dialog"], [role="alertdialog"]');

/** Whether sending is allowed in the open chat, as the guild layer answers it. */
function useSendAllowed(channelId: number | null): boolean {
  const subscribe = useCallback((listener: () => void) => seams().subscribeSendRights(listener), []);
  const allowed = useSyncExternalStore(subscribe, () => seams().canSendInOpenChannel('send'));
  return channelId === null || allowed;
}

const noSubscribe = () => () => {};
const noGuild = () => null;

function ChatMain({ slots }: { slots: ChatMainSlots }) {
  const guildId = slots.plainGuildId;
  const s = useChat();
  const text = useDictionaryText();
  const ui = useSyncExternalStore(subscribeChatViewUi, getChatViewUi);
  // A guild layer's channel list takes the side bar while one of its guilds is on view.
  const parts = guildView();
  const onView = useSyncExternalStore(parts?.subscribe ?? noSubscribe, parts?.guildOnView ?? noGuild);
  const channels = useGuildChannels(parts ? null : (guildId ?? s.guildId));
  const [reply, setReply] = useState<ChatMessage | null>(null);
  const [editing, setEditing] = useState<ChatMessage | null>(null);
  const menuMessage = useRef<number | null>(null);
  const allowed = useSendAllowed(s.channelId);
  const pins = usePins();
  const startReply = (m: ChatMessage) => {
    setEditing(null);
    setReply(m);
  };
  const startEdit = (m: ChatMessage) => {
    setReply(null);
    setEditing(m);
  };
  const pinned = useMemo(() => pinnedIds(pins), [pins]);

  // Another chat cancels the reply and the edit.
  useEffect(() => {
    setReply(null);
    setEditing(null);
    menuMessage.current = null;
  }, [s.channelId]);

  // The drawer layout follows the window width.
  useEffect(() => {
    const query = window.matchMedia?.(DRAWER_QUERY);
    if (!query) return;
    const follow = () => setChatViewUi({ drawerLayout: query.matches });
    follow();
    query.addEventListener?.('change', follow);
    return () => query.removeEventListener?.('change', follow);
  }, []);

  // R replies to the message whose menu was opened; Escape cancels a reply. Not inside fields.
  const latest = useRef({ s, reply });
  latest.current = { s, reply };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (typingTarget(e.target) || e.ctrlKey || e.metaKey || e.altKey || dialogOpen()) return;
      const { s: now, reply: current } = latest.current;
      if ((e.key === 'r' || e.key === 'R' || e.key === 'к' || e.key === 'К') && now.channelId !== null && menuMessage.current !== null) {
        const m = now.messages.find((x) => x.id === menuMessage.current);
        if (!m || m.id <= 0) return;
        e.preventDefault();
        setEditing(null);
        setReply(m);
      } else if (e.key === 'Escape' && current) {
        e.preventDefault();
        setReply(null);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const direct = s.directs.find((d) => d.channelId === s.channelId);
  const group = s.groups.find((g) => g.channelId === s.channelId);
  // The jump list's recent chats: direct conversations with someone else (not saved messages).
  useEffect(() => {
    if (!direct || direct.userId === s.userId) return;
    recordRecentJumpChat({ title: direct.userName || 'User', channelId: direct.channelId, dmUserId: direct.userId });
  }, [s.channelId, s.directs, s.userId]);
  const title = s.channel?.name ? `# ${s.channel.name}` : (direct?.userName ?? group?.title ?? '');
  const protectedTarget = useMemo(
    () => (direct && direct.userId !== s.userId ? direct : group ? { channelId: group.channelId, userId: null, userName: group.title } : null),
    [direct, group, s.userId],
  );
  const protectedChat = useProtectedChat(protectedTarget, s.username ?? s.email);
  const drawer = ui.drawerLayout;
  const calls = callView();
  const PublicMain = publicView()?.Main;
  const search = searchView();
  const backdrop = chatBackdrop();
  const conversation = !!direct || !!group;

  const drawerToggle = drawer && (
    <button
      type="button"
      className="chat-view__drawer-toggle"
      aria-expanded={ui.drawerOpen}
      aria-label={text('app.chats')}
      onClick={() => setChatViewUi({ drawerOpen: !ui.drawerOpen })}
    >
      ☰
    </button>
  );

  return (
    <section className={`chat-view${drawer ? ' is-drawer-layout' : ''}`} aria-label={text('app.chat')}>
      {slots.viewError && (
        <p className="chat-main__error" role="alert">
          {slots.viewError}
        </p>
      )}
      {backdrop && (
        <backdrop.Layer
          channelId={s.channelId}
          publicId={s.publicId}
          dmMode={conversation}
          guildId={s.channelId !== null ? (guildOfChannel(s.channelId) ?? null) : null}
        />
      )}
      <nav className={`chat-side${drawer ? ` is-drawer${ui.drawerOpen ? ' is-open' : ''}` : ''}`} aria-label={text('app.chats')} hidden={drawer && !ui.drawerOpen}>
        {parts && onView ? (
          <parts.ChannelList />
        ) : (
          <>
            {parts || (channels.length === 0 && (guildId ?? s.guildId) === null) ? <UserList /> : null}
            <ul>
              {channels.map((c) => (
                <li key={`c${c.id}`}>
                  <button
                    type="button"
                    className="chat-side__item"
                    data-channel-id={c.id}
                    aria-current={s.channelId === c.id}
                    onClick={() => {
                      closeDrawer();
                      void openChannel(c.id);
                    }}
                  >
                    # {c.name} <Badge n={s.unread[String(c.id)]?.unread} />
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
      </nav>
      {s.channelId !== null ? (
        <div
          className="chat-open"
          data-channel-id={s.channelId}
          onContextMenuCapture={(e) => {
            // The protected chat numbers its own rows; they never name a message of the ordinary chat.
            const target = e.target as HTMLElement;
            const id = target.closest?.('[data-testid="protected-chat"]') ? NaN : Number(target.closest?.('[data-message-id]')?.getAttribute('data-message-id'));
            menuMessage.current = Number.isSafeInteger(id) && id > 0 ? id : null;
          }}
        >
          <ChatAudioBar />
          <header className="chat-open__title">
            {drawerToggle}
            {group && conversationParts() ? (
              <button type="button" className="chat-open__title-button chat-open__name" data-testid="group-title" onClick={() => conversationParts()?.openGroupProfile(group.channelId)}>
                {title}
              </button>
            ) : (
              <span className="chat-open__name">{title}</span>
            )}
            <ChatSharedContent id={s.channelId} />
            <ProtectedChatToggle chat={protectedChat} />
            {calls && <calls.HeaderActions channelId={s.channelId} partnerId={direct?.userId ?? null} isGroup={!!group} />}
            {search && <search.ContextButton guildId={s.guildId} channelId={s.channelId} publicId={null} />}
            {backdrop && conversation && <backdrop.ConversationSettingsButton channelId={s.channelId} />}
            <span className="chat-main__actions">
              {parts?.MemberToggle && <parts.MemberToggle />}
              {slots.actions}
            </span>
          </header>
          {s.error && (
            <p className="chat-open__error" role="alert">
              {s.error}
            </p>
          )}
          {!protectedChat.open && <ChatPinBar channelId={s.channelId} />}
          <div className="chat-open__body">
          {protectedChat.surface}
          {!protectedChat.open && <ChatMedia messages={s.messages as MessageRecord[]} chatName={title}>
            <ChatListSlot
              messages={s.messages}
              notifications={s.notifications}
              ephemeral={s.ephemeral}
              onDismissEphemeral={(id) => updateChat((st) => ({ ephemeral: st.ephemeral.filter((e) => e.id !== id) }))}
              ownId={s.userId}
              currentUserEmail={s.email}
              isDirectMessagesMode={conversation}
              guildId={conversation ? null : (guildOfChannel(s.channelId) ?? s.guildId)}
              onUserClick={(id) => seams().openUserProfile(id, conversation ? null : (guildOfChannel(s.channelId!) ?? s.guildId))}
              firstUnreadId={s.firstUnreadId}
              hasMore={s.hasMore}
              loading={s.loading}
              scrollToMessageId={s.targetMessageId}
              scrollToMessageRevision={s.targetRevision}
              onScrollToMessageComplete={targetReached}
              onLoadMore={() => loadMoreMessages().catch(() => {})}
              onSetReaction={(id, emoji, add) => (add ? addReaction(id, emoji) : removeReaction(id, emoji))}
              onRemoveUnsent={(m) => removeUnsent(m.id)}
              onFirstUnreadViewed={firstUnreadViewed}
              pinnedMessageIds={pinned}
              onMessageContextMenu={(m, x, y) => {
                menuMessage.current = m.id;
                openMessageMenu(m as unknown as MessageRecord, x, y);
              }}
              onShowEditHistory={(m) => showEditHistory(m as unknown as MessageRecord)}
            />
          </ChatMedia>}
          {parts?.Members && <parts.Members />}
          </div>
          {!protectedChat.open && <TypingLine typing={s.typing} />}
          {protectedChat.open ? null : allowed ? (
            <ChatComposer
              reply={reply}
              editing={editing}
              onEdit={startEdit}
              onCancelContext={() => {
                setReply(null);
                setEditing(null);
              }}
            />
          ) : (
            <SendRefusedStatus />
          )}
        </div>
      ) : null}
      {s.channelId !== null && (
        <ChatExtrasLayer
          ownId={s.userId}
          onReply={startReply}
          onEdit={startEdit}
          onDelete={(m) => void deleteMessage(m.id)}
        />
      )}
      {s.channelId === null && s.publicId !== null && PublicMain ? <PublicMain publicId={s.publicId} /> : null}
      {s.channelId === null && (s.publicId === null || !PublicMain) && (
        <div className="chat-main">
          <header className="chat-main__header">
            {drawerToggle}
            <span className="chat-main__actions">{slots.actions}</span>
          </header>
          {slots.idle(!!(parts && onView))}
        </div>
      )}
      {calls && <calls.Layer />}
    </section>
  );
}

export default function ChatView() {
  const slot = useMemo<SignedInChatSlot>(() => {
    const parts = guildView();
    return {
      socketView: {
        getSelectedChannelId: () => getChat().channelId,
        getViewedChannelId: currentViewedChannel,
        reloadUnreadCounts: () => void refreshUnreadCounts(),
        // A read already in flight may predate the socket: a new one.
        reloadLists: () => void reloadDirectory(true),
      },
      onSocket: (socket: MainSocket | null) => setChatSocket(socket),
      openDirectConversation: (id) => void openDirectChat(Number(id)),
      openPublic: (id) => publicView()?.open(Number(id)),
      // Before the guild list has loaded, the stored selection says whether a guild or public is open.
      onDirectMessages: () => {
        if ((parts?.guildOnView() ?? null) !== null || getChat().publicId !== null) return false;
        const stored = readStoredSelection();
        return stored.guildId === null && stored.publicId === null;
      },
      guilds: parts
        ? {
            renderRail: () => <parts.Rail />,
            selected: () => (parts.guildOnView() as Json | null) ?? null,
            subscribe: parts.subscribe,
            select: parts.selectGuild,
            reload: parts.reloadGuilds,
          }
        : undefined,
    };
  }, []);

  // Before the frame makes its socket: the state for this session (kept when the view is only
  // mounted again for the same session).
  useState(() => {
    const { token } = currentSession();
    if (getChat().host === currentHost() && getChat().token === token) return null;
    const claims = decodeTokenClaims(token);
    const userId = Number(claims?.userId);
    startChat({ host: currentHost(), token, userId: Number.isSafeInteger(userId) ? userId : null, email: claims?.email ?? '' });
    return null;
  });

  useEffect(() => {
    const stopLive = startLiveMessaging();
    const stopBadge = followBadge(subscribeChat);
    const viewer = () => ({ userId: getChat().userId, email: getChat().email, username: getChat().username });
    setNotifyContext({
      ownUserId: getChat().userId,
      guildOf: (id) => guildOfChannel(id) ?? null,
      mentionsMe: (content) => mentionsViewer(content, viewer()),
    });
    const stopServices = startChatViewServices();
    const stopGuilds = guildView()?.start() ?? (() => {});
    api
      .getProfile()
      .then((p: unknown) => {
        const user = ((p ?? {}) as Json).user as Json | undefined;
        const username = typeof user?.username === 'string' ? user.username : typeof (p as Json)?.username === 'string' ? ((p as Json).username as string) : null;
        if (username) updateChat({ username });
      })
      .catch(() => {});
    void reloadDirectory();
    void refreshUnreadCounts();
    return () => {
      chatTypingClock.dispose();
      stopGuilds();
      stopServices();
      stopBadge();
      stopLive();
    };
  }, []);

  return <ChatScreen slot={slot}>{(slots) => <ChatMain slots={slots} />}</ChatScreen>;
}

// The end-to-end tests open a chat with a user the way an invite or profile would.
declare global {
  interface Window {
    __tuvimoChat?: {
      openDirectChat: (userId: number) => Promise<void>;
      openChannel: (channelId: number, target?: number) => Promise<void>;
      state: () => unknown;
      /** The total the application badge shows. */
      badge: () => number;
    };
  }
}
if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoChat = { openDirectChat, openChannel, state: () => getChat(), badge: () => badgeTotal(badgeInput(getChat())) };
}
