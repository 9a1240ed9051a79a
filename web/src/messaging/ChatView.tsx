// A small chat view inside the signed-in frame: it owns the main socket, lists direct chats and
// the selected guild's text channels with their unread counts, and shows the open chat as a plain
// list with a text field that sends and drives typing.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { api } from '../shell/api/api';
import { decodeTokenClaims } from '../shell/api/jwt';
import { currentSession } from '../shell/api/requestCore';
import type { MainSocket } from '../shell/api/socket';
import { SignedInHome, type SignedInChatSlot } from '../shell/signedIn/SignedInHome';
import { chatListArea } from './ChatListArea';
import { currentHost } from './chatStore';
import { firstUnreadViewed, followBadge, openChatByChannel, openDirectChat, openGuildChannel, refreshUnreadCounts } from './chatCounts';
import { loadMoreMessages, reloadDirectory, startLiveMessaging } from './liveUpdates';
import { mentionsViewer } from './markup';
import { getChat, guildOfChannel, setChatSocket, startChat, subscribeChat, updateChat, type ChannelEntry, type ChatMessage } from './openChat';
import { setNotifyContext, setViewedConversation } from './seams';
import { addReaction, chatTypingClock, deleteMessage, removeReaction, removeUnsent } from './sending';
import { ChatComposer } from './composer/ChatComposer';
import { reactedByMe } from './ChatListArea';
import { typingText } from './unread';
import './chatView.css';

const useChat = () => useSyncExternalStore(subscribeChat, getChat);

type Json = Record<string, unknown>;

function viewedChannel(): number | null {
  const visible = document.visibilityState !== 'hidden' && document.hasFocus();
  return visible ? getChat().channelId : null;
}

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

function ChatMain({ guildId }: { guildId: number | string | null }) {
  const s = useChat();
  const channels = useGuildChannels(guildId);
  const [reply, setReply] = useState<ChatMessage | null>(null);
  const [editing, setEditing] = useState<ChatMessage | null>(null);
  const List = chatListArea();

  // Another chat cancels the reply and the edit.
  useEffect(() => {
    setReply(null);
    setEditing(null);
  }, [s.channelId]);

  const title =
    s.channel?.name ? `# ${s.channel.name}` : (s.directs.find((d) => d.channelId === s.channelId)?.userName ?? s.groups.find((g) => g.channelId === s.channelId)?.title ?? '');

  return (
    <section className="chat-view" aria-label="Чат">
      <nav className="chat-side" aria-label="Чаты">
        <ul>
          {s.directs.map((d) => (
            <li key={`d${d.channelId}`}>
              <button
                type="button"
                className="chat-side__item"
                data-channel-id={d.channelId}
                aria-current={s.channelId === d.channelId}
                onClick={() => openChatByChannel(d.channelId, d.userId)}
              >
                {d.userName} <Badge n={s.unread[String(d.channelId)]?.unread} />
              </button>
            </li>
          ))}
          {s.groups.map((g) => (
            <li key={`g${g.channelId}`}>
              <button type="button" className="chat-side__item" data-channel-id={g.channelId} aria-current={s.channelId === g.channelId} onClick={() => openChatByChannel(g.channelId)}>
                {g.title} <Badge n={s.unread[String(g.channelId)]?.unread} />
              </button>
            </li>
          ))}
          {channels.map((c) => (
            <li key={`c${c.id}`}>
              <button type="button" className="chat-side__item" data-channel-id={c.id} aria-current={s.channelId === c.id} onClick={() => openGuildChannel(c)}>
                # {c.name} <Badge n={s.unread[String(c.id)]?.unread} />
              </button>
            </li>
          ))}
        </ul>
      </nav>
      {s.channelId !== null ? (
        <div className="chat-open" data-channel-id={s.channelId}>
          <header className="chat-open__title">{title}</header>
          {s.error && (
            <p className="chat-open__error" role="alert">
              {s.error}
            </p>
          )}
          <List
            messages={s.messages}
            ownId={s.userId}
            firstUnreadId={s.firstUnreadId}
            hasMore={s.hasMore}
            loading={s.loading}
            onLoadMore={() => loadMoreMessages().catch(() => {})}
            onReply={(m) => {
              setEditing(null);
              setReply(m);
            }}
            onEdit={(m) => {
              setReply(null);
              setEditing(m);
            }}
            onDelete={(m) => void deleteMessage(m.id)}
            onReact={(m, emoji) => void (reactedByMe(m, emoji, s.userId) ? removeReaction(m.id, emoji) : addReaction(m.id, emoji)).catch(() => {})}
            onRemoveUnsent={(m) => removeUnsent(m.id)}
            onFirstUnreadViewed={firstUnreadViewed}
          />
          <div className="chat-open__typing" aria-live="polite">
            {s.typing.length > 0 ? typingText(s.typing) : ''}
          </div>
          <ChatComposer
            reply={reply}
            editing={editing}
            onEdit={(m) => {
              setReply(null);
              setEditing(m);
            }}
            onCancelContext={() => {
              setReply(null);
              setEditing(null);
            }}
          />
        </div>
      ) : null}
    </section>
  );
}

export default function ChatView() {
  const slot = useMemo<SignedInChatSlot>(
    () => ({
      socketView: {
        getSelectedChannelId: () => getChat().channelId,
        getViewedChannelId: viewedChannel,
        reloadUnreadCounts: () => void refreshUnreadCounts(),
        reloadLists: () => void reloadDirectory(),
      },
      onSocket: (socket: MainSocket | null) => setChatSocket(socket),
      renderMain: (guildId) => <ChatMain guildId={guildId} />,
      openDirectConversation: (id) => void openDirectChat(Number(id)),
    }),
    [],
  );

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
    const follow = () => setViewedConversation(viewedChannel(), getChat().publicId);
    const stopViewed = subscribeChat(follow);
    window.addEventListener('focus', follow);
    window.addEventListener('blur', follow);
    document.addEventListener('visibilitychange', follow);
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
      stopViewed();
      window.removeEventListener('focus', follow);
      window.removeEventListener('blur', follow);
      document.removeEventListener('visibilitychange', follow);
      stopBadge();
      stopLive();
    };
  }, []);

  return <SignedInHome chat={slot} />;
}

// The end-to-end tests open a chat with a user the way an invite or profile would.
declare global {
  interface Window {
    __tuvimoChat?: { openDirectChat: (userId: number) => Promise<void>; state: () => unknown };
  }
}
if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoChat = { openDirectChat, state: () => getChat() };
}
