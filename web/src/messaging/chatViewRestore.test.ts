// A reload opens the chat selected before it, unless the user picked a guild or the direct
// messages while the chat view mounted: the view draws the rail before its effects start the
// services, and the stored selection opening then took the user's pick away.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

// The server answers every call with nothing: what is tested is what opens, not what loads.
vi.mock('../shell/api/api', () => ({ api: new Proxy({}, { get: () => async () => ({}) }) }));

const chat = await import('./openChat');
const jump = await import('./channelJump');
const { startChatViewServices } = await import('./chatViewServices');
const { selectionKey } = await import('./selection');
const { sessionSet } = await import('../shell/core/storage');

const DM = 7;
let stop: (() => void) | null = null;

beforeEach(() => {
  chat.resetOpenChatForTests();
  jump.resetChannelJumpForTests();
  chat.startChat({ host: 'h', token: 't', userId: 1, email: '' });
  chat.updateChat({ directs: [{ channelId: DM, userId: 2, userName: 'Bob', userAvatar: null }] });
  // Before the reload the direct chat was open.
  sessionSet(selectionKey('dmMode'), 'true');
  sessionSet(selectionKey('channel'), String(DM));
});

afterEach(() => {
  stop?.();
  stop = null;
});

it.each([
  { before: 'nothing picked', pick: false, open: DM },
  { before: 'a guild or the direct messages picked', pick: true, open: null },
])('with $before before the services start, the open chat is $open', ({ pick, open }) => {
  if (pick) jump.supersedePendingOpens();
  stop = startChatViewServices();
  expect(chat.getChat().channelId).toBe(open);
});

it('a pick made while the services ran does not hold back the next start', () => {
  stop = startChatViewServices();
  jump.supersedePendingOpens();
  chat.updateChat({ channelId: null });
  stop();
  stop = startChatViewServices();
  expect(chat.getChat().channelId).toBe(DM);
});
