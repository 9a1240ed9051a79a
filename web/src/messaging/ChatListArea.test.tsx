// The chat view's list slot while the real list's module is still on its way: the messages show in
// the plain list and the chat around them stays, where the wait used to reach the signed-in app's
// boundary and put the start-up screen over the whole window.
import { act, lazy, Suspense, type ComponentType } from 'react';
import { afterEach, expect, it } from 'vitest';
import { ChatListSlot, PlainMessageList, registerChatListArea, type ChatListAreaProps } from './ChatListArea';
import { listAreaProps } from './list/testing';
import type { ChatMessage } from './openChat';
import { mountedRoot } from '../shell/testing/mountedRoot';

const mounted = mountedRoot();
afterEach(() => registerChatListArea(PlainMessageList));

const message = { id: 7, channel_id: 1, user_id: 3, content: 'Lovely, thanks!', created_at: '2026-12-24T10:00:00Z' } as unknown as ChatMessage;

it('while the list module loads, the plain list shows the messages and nothing above the slot gives way', async () => {
  let deliver: (m: { default: ComponentType<ChatListAreaProps> }) => void = () => {};
  registerChatListArea(lazy(() => new Promise<{ default: ComponentType<ChatListAreaProps> }>((r) => (deliver = r))));
  await act(async () =>
    mounted.render(
      <Suspense fallback={<p className="tuvimo-startup" />}>
        <header id="chat-header">Bob Stone</header>
        <ChatListSlot {...listAreaProps([message])} />
      </Suspense>,
    ),
  );
  expect(mounted.container.querySelector('.tuvimo-startup'), 'the start-up screen over the chat').toBeNull();
  expect(mounted.container.querySelector('#chat-header')).not.toBeNull();
  expect(mounted.container.querySelector('.chat-list')?.textContent).toContain('Lovely, thanks!');

  await act(async () => deliver({ default: () => <div id="real-list" /> }));
  expect(mounted.container.querySelector('#real-list')).not.toBeNull();
  expect(mounted.container.querySelector('.chat-list')).toBeNull();
});
