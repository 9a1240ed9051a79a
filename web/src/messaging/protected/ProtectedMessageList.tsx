// The protected chat's messages drawn by the shared message list, as a direct-message list (with
// author names in groups). Nothing a message names is fetched: its custom emoji come from the
// images it carries, its file is decrypted only on request, and the chat's own controls (the file
// button, the saved-here note) sit below each bubble.
import { useCallback, useMemo, useRef, type ReactNode } from 'react';
import { MessageList } from '../list/MessageList';
import type { MessageRecord } from '../records';
import { ProtectedRecords, type ProtectedAuthor, type ProtectedItem } from './protectedRecords';

type Props<T extends ProtectedItem> = {
  /** Names the list: a new key opens a new list at its end. */
  listKey: string;
  channelId: number;
  ownId: number | null;
  items: readonly T[];
  group: boolean;
  authorOf(item: T): ProtectedAuthor;
  renderControls(item: T): ReactNode;
  onMenu(item: T, x: number, y: number): void;
  canLoadMore?: boolean;
  onLoadMore?(): void;
};

export function ProtectedMessageList<T extends ProtectedItem>(props: Props<T>) {
  const { channelId, listKey } = props;
  const authorOf = useRef(props.authorOf);
  authorOf.current = props.authorOf;
  // One numbering per open list; authors are read when an item first becomes a record.
  const records = useMemo(() => new ProtectedRecords<T>(channelId, (item) => authorOf.current(item)), [channelId, listKey]);
  const messages = useMemo(() => records.build(props.items), [records, props.items]);

  const renderControls = props.renderControls;
  const renderActions = useCallback((record: MessageRecord) => {
    const item = records.item(record);
    return item ? renderControls(item) : null;
  }, [records, renderControls]);
  const embeddedEmoji = useCallback((record: MessageRecord, reference: string) => records.emojiSource(record, reference), [records]);

  return (
    <div className="protected-chat__list" data-testid="protected-messages">
      <MessageList
        messages={messages}
        channelId={channelId}
        encrypted
        isDirectMessagesMode
        showGroupAuthors={props.group}
        currentUserId={props.ownId}
        canLoadMore={!!props.canLoadMore}
        onLoadMore={props.onLoadMore}
        renderActions={renderActions}
        embeddedEmoji={embeddedEmoji}
        onContextMenuMessage={(record, event) => {
          const item = records.item(record);
          if (!item) return;
          event.preventDefault();
          props.onMenu(item, event.clientX, event.clientY);
        }}
      />
    </div>
  );
}
