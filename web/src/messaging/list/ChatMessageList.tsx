// The chat view's message area drawn by the virtualized message list. Every record passes the
// records readers first (a server's odd record becomes the documented shape), a message that
// still cannot be drawn is fenced off by the list's boundaries, and a send that nothing confirmed
// turns into "not sent" when its 30 s are up, without waiting for another change.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { UnsentNotice, type ChatListAreaProps } from '../ChatListArea';
import type { ChatMessage } from '../openChat';
import { readMessage, type MessageRecord } from '../records';
import { draftKey, setDraftText } from '../composer/drafts';
import { MATCH_WINDOW_MS, isUnsent } from '../unconfirmed';
import { openForwardedSource } from '../extras/forwardSource';
import { usePostViews } from '../postViews';
import { useGuildListData } from './guildListData';
import { ListBoundary } from './ListBoundary';
import { MessageList } from './MessageList';
import type { SystemNotificationRecord } from './rows';

// One read per record object: the list compares messages by identity.
const readRecords = new WeakMap<object, MessageRecord | null>();
function readOnce(raw: ChatMessage): MessageRecord | null {
  let read = readRecords.get(raw);
  if (read === undefined) readRecords.set(raw, (read = readMessage(raw)));
  return read;
}

export function readRecordList(raw: readonly ChatMessage[]): MessageRecord[] {
  const out: MessageRecord[] = [];
  for (const m of raw) {
    const read = readOnce(m);
    if (read) out.push(read);
  }
  return out;
}

/** When the next waiting copy turns unsent (null: none waits). */
export function nextUnsentAt(messages: readonly MessageRecord[], now: number): number | null {
  let next: number | null = null;
  for (const m of messages) {
    if (m.id >= 0) continue;
    const at = Date.parse(m.created_at ?? '') + MATCH_WINDOW_MS;
    if (Number.isFinite(at) && at > now && (next === null || at < next)) next = at;
  }
  return next;
}

/** A tick that changes when the next waiting copy turns unsent. */
function useUnsentClock(messages: readonly MessageRecord[]): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const at = nextUnsentAt(messages, Date.now());
    if (at === null) return;
    const timer = setTimeout(() => setTick((n) => n + 1), at - Date.now() + 1);
    return () => clearTimeout(timer);
  }, [messages, tick]);
  return tick;
}

export default function ChatMessageList(props: ChatListAreaProps) {
  const text = useDictionaryText();
  const messages = useMemo(() => readRecordList(props.messages), [props.messages]);
  const channelId = useMemo(() => messages.find((m) => m.channel_id !== null)?.channel_id ?? null, [messages]);
  const removing = useMemo(() => props.messages.filter((m) => m.removing).map((m) => m.id), [props.messages]);
  const guild = useGuildListData(props.isDirectMessagesMode ? null : (props.guildId ?? null));
  const unsentTick = useUnsentClock(messages);
  const postViews = usePostViews();

  // The chat view hands a new callback on each of its renders; read through a ref, it leaves
  // the controls' function alone.
  const removeUnsentRef = useRef(props.onRemoveUnsent);
  removeUnsentRef.current = props.onRemoveUnsent;
  const onRemoveUnsent = useCallback((m: ChatMessage) => removeUnsentRef.current(m), []);
  const renderActions = useCallback(
    (record: MessageRecord) => (isUnsent(record as ChatMessage, Date.now()) ? <UnsentNotice message={record as ChatMessage} onRemove={onRemoveUnsent} /> : null),
    // A new function only when a copy turns unsent: the list then draws its copies again and,
    // at the end, follows their grown rows (any other new function would pull a reader there).
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [unsentTick],
  );

  return (
    <div className="chat-message-list-area">
      <ListBoundary resetKey={props.messages} fallback={<p className="chat-message-list-area__failed" role="alert">{text('messages.listNotShown')}</p>}>
        <MessageList
          messages={messages}
          notifications={props.notifications as SystemNotificationRecord[] | undefined}
          ephemeralMessages={props.ephemeral}
          onDismissEphemeral={props.onDismissEphemeral}
          channelId={channelId}
          isDirectMessagesMode={props.isDirectMessagesMode}
          showGroupAuthors
          currentUserId={props.ownId}
          currentUserEmail={props.currentUserEmail ?? null}
          channelRoles={guild.roles}
          botCommands={guild.botCommands}
          botCommandsLoading={guild.botCommands === null}
          onUserClick={props.onUserClick}
          onOpenForwarded={openForwardedSource}
          forwardedPublicViewCounts={postViews}
          onInsertCommand={channelId === null ? undefined : (call) => setDraftText(draftKey('channel', [channelId]), call)}
          isLoading={props.loading}
          canLoadMore={props.hasMore}
          onLoadMore={props.onLoadMore}
          scrollToMessageId={props.scrollToMessageId}
          scrollToMessageRevision={props.scrollToMessageRevision}
          onScrollToMessageComplete={props.onScrollToMessageComplete}
          removingMessageIds={removing}
          firstUnreadMessageId={props.firstUnreadId}
          onFirstUnreadViewed={props.onFirstUnreadViewed}
          renderActions={renderActions}
          onSetReaction={props.onSetReaction}
          pinnedMessageIds={props.pinnedMessageIds}
          onShowEditHistory={props.onShowEditHistory ? (m) => props.onShowEditHistory?.(m as ChatMessage) : undefined}
          onContextMenuMessage={
            props.onMessageContextMenu
              ? (m, e) => {
                  if (m.id <= 0) return;
                  e.preventDefault();
                  props.onMessageContextMenu?.(m as ChatMessage, e.clientX, e.clientY);
                }
              : undefined
          }
        />
      </ListBoundary>
    </div>
  );
}
