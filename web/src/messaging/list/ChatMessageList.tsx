// The chat view's message area drawn by the virtualized message list, with the view's own
// controls (reply, edit, delete, a reaction, a failed send) below each message.
import { useCallback, useMemo } from 'react';
import { MessageActions, UnsentNotice, type ChatListAreaProps } from '../ChatListArea';
import type { ChatMessage } from '../openChat';
import type { MessageRecord } from '../records';
import { isUnsent } from '../unconfirmed';
import { MessageList } from './MessageList';
import type { SystemNotificationRecord } from './rows';

export default function ChatMessageList(props: ChatListAreaProps) {
  const { ownId } = props;
  const channelId = useMemo(() => props.messages.find((m) => typeof m.channel_id === 'number')?.channel_id ?? null, [props.messages]);
  const removing = useMemo(() => props.messages.filter((m) => m.removing).map((m) => m.id), [props.messages]);

  const renderActions = useCallback(
    (record: MessageRecord) => {
      const m = record as unknown as ChatMessage;
      if (isUnsent(m, Date.now())) return <UnsentNotice message={m} onRemove={props.onRemoveUnsent} />;
      if (m.id <= 0 || m.is_deleted) return null;
      return <MessageActions message={m} ownId={ownId} onReply={props.onReply} onEdit={props.onEdit} onDelete={props.onDelete} onReact={props.onReact} />;
    },
    // The view's callbacks are read through props on each render of the list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [ownId, props.onRemoveUnsent, props.onReply, props.onEdit, props.onDelete, props.onReact],
  );

  return (
    <div className="chat-message-list-area">
      <MessageList
        messages={props.messages as unknown as MessageRecord[]}
        notifications={props.notifications as SystemNotificationRecord[] | undefined}
        ephemeralMessages={props.ephemeral}
        onDismissEphemeral={props.onDismissEphemeral}
        channelId={channelId}
        isDirectMessagesMode
        showGroupAuthors
        currentUserId={ownId}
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
        onShowEditHistory={props.onShowEditHistory ? (m) => props.onShowEditHistory?.(m as unknown as ChatMessage) : undefined}
        onContextMenuMessage={
          props.onMessageContextMenu
            ? (m, e) => {
                if (m.id <= 0) return;
                e.preventDefault();
                props.onMessageContextMenu?.(m as unknown as ChatMessage, e.clientX, e.clientY);
              }
            : undefined
        }
      />
    </div>
  );
}
