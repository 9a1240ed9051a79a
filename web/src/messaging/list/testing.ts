import type { ChatListAreaProps } from '../ChatListArea';
import type { ChatMessage } from '../openChat';

// For tests of the message list in jsdom, which lays nothing out: the list's viewport gets a
// height, so its rows mount. Answers the function that puts things back.
export function giveListViewportHeight(height = 600): () => void {
  const saved = Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight')!;
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains('message-list') ? height : 0;
    },
  });
  return () => {
    delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
    Object.defineProperty(Element.prototype, 'clientHeight', saved);
  };
}

/** The viewer of the list tests: user 2. */
export const LIST_VIEWER = 2;

/** The props the chat view hands its list area, for a direct chat of the viewer. */
export function listAreaProps(messages: ChatMessage[], extra: Partial<ChatListAreaProps> = {}): ChatListAreaProps {
  return {
    messages,
    ownId: LIST_VIEWER,
    currentUserEmail: 'me@x.test',
    isDirectMessagesMode: true,
    firstUnreadId: null,
    hasMore: false,
    loading: false,
    onLoadMore: () => {},
    onRemoveUnsent: () => {},
    onFirstUnreadViewed: () => {},
    ...extra,
  };
}
