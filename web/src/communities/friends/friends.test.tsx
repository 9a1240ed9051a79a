import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerMessagingSeams, resetMessagingSeamsForTests } from '../../messaging/seams';
import { getCachedFriendshipStatus, readFriendshipStatus } from '../../shell/api/snapshotCache';
import { setCurrentUserStatus } from '../presence/ownStatus';
import { socialApi, type Friend } from '../socialApi';
import { getIncomingCount, handleFriendsFrame, refreshIncomingCount } from './friendsStore';
import { FriendsView, SEARCH_DELAY_MS, type FriendsTab } from './FriendsView';
import { mountedRoot } from '../../shell/testing/mountedRoot';

const all = () => [...mounted.container.querySelectorAll<HTMLElement>('*')];
const byText = (text: string | RegExp) => all().find((e) => e.children.length === 0 && (typeof text === 'string' ? e.textContent === text : text.test(e.textContent ?? ''))) ?? null;
const byLabel = (label: string) => all().find((e) => e.getAttribute('aria-label') === label) ?? null;
const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});
/** Sets an input's value the way typing does, so React sees the change. */
function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const submit = (input: HTMLInputElement) => act(() => void input.form!.requestSubmit());

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  resetMessagingSeamsForTests();
  setCurrentUserStatus(null);
});
const mounted = mountedRoot();

describe('friend frames', () => {
  it('a relation changed by the other side empties the friendship states read before', async () => {
    for (const type of ['friend:added', 'friend-request', 'user-blocked']) {
      await readFriendshipStatus(7, async () => ({ status: 'pending_outgoing', request_id: 3 }));
      expect(getCachedFriendshipStatus(7)).not.toBeNull();
      handleFriendsFrame({ type, data: { type: 'accepted', user_id: 7 } });
      expect(getCachedFriendshipStatus(7), type).toBeNull();
    }
  });

  it('an incoming request counts at once and sounds, silently in do-not-disturb; frames without data do nothing', async () => {
    const sound = vi.fn();
    registerMessagingSeams({ playUiSound: sound });
    vi.spyOn(socialApi, 'getIncomingRequestsCount').mockResolvedValue({ count: 0 });
    await refreshIncomingCount();
    const changed = vi.fn();
    window.addEventListener('tuvimo_friends_changed', changed);
    handleFriendsFrame({ type: 'friend-request' });
    expect(changed).not.toHaveBeenCalled();
    handleFriendsFrame({ type: 'friend-request', data: { type: 'incoming' } });
    expect(getIncomingCount()).toBe(1);
    expect(sound).toHaveBeenCalledWith('notification', 0.5);
    setCurrentUserStatus('dnd');
    handleFriendsFrame({ type: 'friend-request', data: { type: 'incoming' } });
    expect(getIncomingCount()).toBe(2);
    expect(sound).toHaveBeenCalledTimes(1);
    expect(changed).toHaveBeenCalledTimes(2);
    window.removeEventListener('tuvimo_friends_changed', changed);
    vi.spyOn(socialApi, 'getIncomingRequestsCount').mockResolvedValue({ count: 5 });
    handleFriendsFrame({ type: 'friend-request', data: { type: 'accepted' } });
    await vi.waitFor(() => expect(getIncomingCount()).toBe(5));
  });
});

const friend = (id: number, status: string, extra: Partial<Friend> = {}): Friend => ({
  friendship_id: id * 10,
  user_id: id,
  username: `user${id}`,
  display_name: null,
  avatar_url: null,
  status,
  last_seen: null,
  custom_text: null,
  ...extra,
});

function view(tab: FriendsTab, statuses: Record<string, string> = {}) {
  const setTab = vi.fn();
  mounted.render(<FriendsView statuses={statuses} tab={tab} setTab={setTab} openConversation={() => {}} close={() => {}} onRequestHandled={() => {}} />);
  return setTab;
}

describe('FriendsView', () => {
  beforeEach(() => {
    vi.spyOn(socialApi, 'getFriendRequests').mockResolvedValue({ incoming: [{ id: 7, user: { username: 'newbie', display_name: null, avatar_url: null } }], outgoing: [] });
  });

  it('lists a friend whose live presence is idle under "online", with the idle text and custom text', async () => {
    vi.spyOn(socialApi, 'getFriends').mockResolvedValue({ friends: [friend(1, 'invisible', { custom_text: 'tea' }), friend(2, 'invisible')] });
    view('online', { 1: 'idle' });
    await settle();
    expect(byText('Отошел • tea')).toBeTruthy();
    expect(byText('@user2')).toBeNull();
    expect(byText(/ — 1$/)).toBeTruthy();
  });

  it('accepting lists the new friend and switches to "all" before the reload answers', async () => {
    vi.spyOn(socialApi, 'getFriends').mockResolvedValueOnce({ friends: [] }).mockReturnValue(new Promise(() => {}));
    vi.spyOn(socialApi, 'acceptFriendRequest').mockResolvedValue({ friend: friend(3, 'online', { username: 'newbie' }) });
    const setTab = view('pending');
    await settle();
    act(() => byLabel('Принять')!.click());
    await vi.waitFor(() => expect(setTab).toHaveBeenCalledWith('all'));
  });

  it('searches once 300 ms after the last key, never for one character, and sends an address when the text has "#"', async () => {
    vi.spyOn(socialApi, 'getFriends').mockResolvedValue({ friends: [] });
    const search = vi.spyOn(socialApi, 'searchUsersForFriends').mockResolvedValue({ users: [{ id: 4, username: 'bo', display_name: null, avatar_url: null, friendship_status: 'accepted' }] });
    const byAddress = vi.spyOn(socialApi, 'addFriendByAddress').mockResolvedValue({});
    const byName = vi.spyOn(socialApi, 'sendFriendRequest').mockResolvedValue({});
    vi.useFakeTimers({ shouldAdvanceTime: true });
    view('add');
    const input = mounted.container.querySelector('input')!;
    type(input, 'b');
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS * 2));
    expect(search).not.toHaveBeenCalled();
    expect(byText('Пользователи не найдены')).toBeNull();
    for (const v of ['bo', 'bob', 'bob#h']) type(input, v);
    await act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
    expect(search.mock.calls).toEqual([['bob#h']]);
    await settle();
    expect(byText('Уже друзья')).toBeTruthy();
    expect(byText('Добавить')).toBeNull();
    submit(input);
    await vi.waitFor(() => expect(byAddress).toHaveBeenCalledWith('bob#h'));
    type(input, ' ann ');
    submit(input);
    await vi.waitFor(() => expect(byName).toHaveBeenCalledWith({ username: 'ann' }));
  });
});
