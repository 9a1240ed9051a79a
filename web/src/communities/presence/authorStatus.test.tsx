import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { giveListViewportHeight } from '../../messaging/list/testing';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import ChatMessageList from '../../messaging/list/ChatMessageList';
import type { ChatMessage } from '../../messaging/openChat';
import { resetMessagingSeamsForTests } from '../../messaging/seams';
import { registerPresence } from './register';
import { handleStatusUpdated } from './presenceStore';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let restoreHeight = () => {};
beforeAll(() => (restoreHeight = giveListViewportHeight()));
afterAll(() => {
  restoreHeight();
  resetMessagingSeamsForTests();
});

describe("a message author's custom status", () => {
  it('shows beside the name in the chat list and follows a live change', async () => {
    registerPresence();
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const message = { id: 1, channel_id: 7, user_id: 41, username: 'ann', content: 'привет', created_at: new Date().toISOString() } as unknown as ChatMessage;
    await act(async () =>
      root.render(
        <ChatMessageList messages={[message]} ownId={2} isDirectMessagesMode firstUnreadId={null} hasMore={false} loading={false} onLoadMore={() => {}} onRemoveUnsent={() => {}} onFirstUnreadViewed={() => {}} />,
      ),
    );
    await act(async () => new Promise((r) => setTimeout(r, 120)));
    const author = () => host.querySelector('[data-message-id="1"] .message-author')!;
    expect(author().textContent).toBe('ann');
    await act(async () => handleStatusUpdated({ user_id: 41, custom_text: 'в отпуске', custom_emoji: null }));
    expect(author().querySelector('.message-author-status')?.textContent).toBe('в отпуске');
    await act(async () => handleStatusUpdated({ user_id: 41, custom_emoji: '🌴' }));
    expect(author().textContent).toContain('🌴');
    act(() => root.unmount());
    host.remove();
  });
});
