// The open chat's messages as a plain list: author, plain text, time and the "Новое" marker,
// shown until the real message list has loaded. A small component with its own props, so the real message list can take its
// place in the chat view.
import { Icon } from '../shell/kit/Icon';
import { Suspense, useEffect, type ComponentType } from 'react';
import { useDictionaryText } from '../shell/api/deps';
import { markupToPlainText } from './markup';
import type { ChatMessage } from './openChat';
import { authorName } from './records';
import { isUnsent } from './unconfirmed';

export const FIRST_UNREAD_VIEWED_MS = 2500;

export interface ChatListAreaProps {
  messages: ChatMessage[];
  ownId: number | null;
  /** The viewer's e-mail: mentions of it get the mention ring. */
  currentUserEmail?: string | null;
  /** A direct or group conversation (else a guild channel: its commands, roles, identity). */
  isDirectMessagesMode: boolean;
  /** The guild of a guild channel. */
  guildId?: number | null;
  /** An author, avatar, mention or join-row name was clicked. */
  onUserClick?(userId: number): void;
  firstUnreadId: number | null;
  hasMore: boolean;
  loading: boolean;
  /** A promise while the older page loads: the list shows its loading pill meanwhile. */
  onLoadMore(): void | Promise<unknown>;
  /** Adds or removes the user's reaction and answers when the server has (the reaction bar). */
  onSetReaction?(messageId: number, emoji: string, add: boolean): Promise<unknown>;
  onRemoveUnsent(message: ChatMessage): void;
  /** The first unread message has been in view long enough. */
  onFirstUnreadViewed(id: number): void;
  /** A message to scroll to and highlight; each new revision scrolls again. */
  scrollToMessageId?: number | null;
  scrollToMessageRevision?: number;
  onScrollToMessageComplete?(id: number): void;
  /** System notifications of the open chat, drawn among its messages by time. */
  notifications?: Array<Record<string, unknown>>;
  /** Bot replies only this viewer sees, and their dismissal. */
  ephemeral?: Array<Record<string, unknown>>;
  onDismissEphemeral?(id: unknown): void;
  /** Messages with a pin of either scope (the pin mark). */
  pinnedMessageIds?: number[];
  onMessageContextMenu?(message: ChatMessage, x: number, y: number): void;
  onShowEditHistory?(message: ChatMessage): void;
}

const time = (at: string) => {
  const d = new Date(at);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
};

/** Whether the user is among those who reacted with `emoji`. */
export const reactedByMe = (m: ChatMessage, emoji: string, ownId: number | null) =>
  Array.isArray(m.reactions) &&
  (m.reactions as Array<{ emoji?: unknown; user_ids?: unknown }>).some((r) => r.emoji === emoji && Array.isArray(r.user_ids) && r.user_ids.includes(ownId));

export function PlainMessageList(props: ChatListAreaProps) {
  const newLabel = useDictionaryText()('messages.newMessages');
  const { messages, firstUnreadId } = props;

  useEffect(() => {
    if (firstUnreadId === null || document.visibilityState === 'hidden') return;
    const timer = window.setTimeout(() => props.onFirstUnreadViewed(firstUnreadId), FIRST_UNREAD_VIEWED_MS);
    return () => window.clearTimeout(timer);
  }, [firstUnreadId]);

  const now = Date.now();
  return (
    <ol className="chat-list" aria-busy={props.loading}>
      {props.hasMore && (
        <li className="chat-list__more">
          <button type="button" onClick={props.onLoadMore}>
            ↑
          </button>
        </li>
      )}
      {messages.map((m) => {
        const unsent = isUnsent(m, now);
        const reactions = Array.isArray(m.reactions) ? (m.reactions as Array<{ emoji?: unknown; count?: unknown }>) : [];
        return [
          m.id === firstUnreadId ? (
            <li key="new" className="chat-list__new" role="separator">
              {newLabel}
            </li>
          ) : null,
          <li
            key={m.id}
            className={`chat-message${m.removing ? ' is-removing' : ''}`}
            data-message-id={m.id}
            data-pending={m.id < 0 ? 'true' : undefined}
          >
            <span className="chat-message__author">{authorName(m as { display_name?: unknown; username?: unknown; email?: unknown })}</span>{' '}
            <time className="chat-message__time">{time(m.created_at)}</time>
            {m.edited_at ? <span className="chat-message__edited"> <Icon name="edit" size={12} color="currentColor" /></span> : null}
            <div className="chat-message__text">{markupToPlainText(m.content ?? '')}</div>
            {reactions.length > 0 && (
              <div className="chat-message__reactions">
                {reactions.map((r) => (
                  <span key={String(r.emoji)} className="chat-message__reaction">
                    {String(r.emoji)} {String(r.count ?? '')}
                  </span>
                ))}
              </div>
            )}
            {unsent && <UnsentNotice message={m} onRemove={props.onRemoveUnsent} />}
          </li>,
        ];
      })}
    </ol>
  );
}

/** A send that failed: its notice and the button that removes it. */
export function UnsentNotice({ message, onRemove }: { message: ChatMessage; onRemove(message: ChatMessage): void }) {
  const text = useDictionaryText();
  return (
    <div className="chat-message__unsent" role="alert">
      {text('errors.failedToSend')}{' '}
      <button type="button" onClick={() => onRemove(message)}>
        ✕
      </button>
    </div>
  );
}

let listArea: ComponentType<ChatListAreaProps> = PlainMessageList;

/** The message list the chat view draws; the real one registers here. */
export function registerChatListArea(component: ComponentType<ChatListAreaProps>): void {
  listArea = component;
}

/**
 * The chat view's messages: the registered list, and this plain one while the list's module still
 * loads. The list's own boundary keeps a late load inside the chat: without it the wait reached the
 * signed-in app's boundary, which put the start-up screen over the whole window for that moment
 * (and took a press meant for the rail).
 */
export function ChatListSlot(props: ChatListAreaProps) {
  const List = listArea;
  return (
    <Suspense fallback={<PlainMessageList {...props} />}>
      <List {...props} />
    </Suspense>
  );
}
