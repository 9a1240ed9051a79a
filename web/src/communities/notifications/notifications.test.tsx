import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../../locales/en.json';
import { api, ApiError } from '../../shell/api/api';
import { dictionaryText } from '../../shell/api/deps';
import { getChannelNotificationOverride, getGuildNotificationOverride, setGuildNotificationOverride } from '../../shell/core/settings';
import { resetInboxUnreadForTests, setInboxUnread } from '../../shell/signedIn/inboxUnread';
import { publicsApi } from '../publics/publicsApi';
import { ageOf, bodyOf, headerButtons, readNotifications, targetOf, titleOf, type InboxNotification } from './inboxModel';
import { GuildChannelNotificationSettingsDialog, PublicNotificationSettingsDialog } from './NotificationSettingsDialogs';
import { NotificationsView } from './NotificationsView';
import { mountedRoot } from '../../shell/testing/mountedRoot';

const confirmAnswer = vi.hoisted(() => ({ value: false }));
vi.mock('../../shell/kit/confirm', async (original) => ({
  ...(await original<typeof import('../../shell/kit/confirm')>()),
  appConfirm: vi.fn(() => Promise.resolve(confirmAnswer.value)),
}));

const settle = () =>
  act(async () => {
    for (let i = 0; i < 8; i++) await Promise.resolve();
  });
const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('button')];
const button = (label: string) => buttons().find((b) => b.textContent === label || b.getAttribute('aria-label') === label) ?? null;
const click = (el: Element | null) => act(() => (el as HTMLElement).click());
const entryIds = () => [...mounted.container.querySelectorAll('[data-notification-id]')].map((e) => Number(e.getAttribute('data-notification-id')));

beforeEach(() => {
  resetInboxUnreadForTests();
  localStorage.clear();
  confirmAnswer.value = false;
});
afterEach(() => {
  vi.restoreAllMocks();
});
const mounted = mountedRoot();

const entry = (id: number, extra: Partial<InboxNotification> = {}): InboxNotification => ({
  id,
  type: 'system',
  title: `t${id}`,
  body: `b${id}`,
  is_read: false,
  created_at: new Date().toISOString(),
  source_id: null,
  channel_id: null,
  guild_id: null,
  ...extra,
});

describe('inbox entries', () => {
  const t = (key: string) => (key.endsWith('In') ? `${key}:{channel}` : key);

  it.each([
    ['public_message', 'New post in #news', 'app.notificationNewMessageIn:news'],
    ['public_message', 'New post', 'app.notificationNewMessage'],
    ['public_message', 'Tag#news', 'app.notificationNewMessage'],
    ['mention', 'Ann mentioned you in #general', 'messages.youWereMentioned'],
    ['reply', 'Ann replied in #general', 'app.notificationReplyIn:general'],
    ['reply', 'Ann replied', 'app.notificationReply'],
    ['friend_request', 'x', 'app.notificationFriendRequest'],
    ['friend_accepted', 'x', 'app.notificationFriendAccepted'],
    ['system', 'x', 'app.notificationSystem'],
    ['poll_closed', 'Your poll closed', 'Your poll closed'],
  ])('%s titled %j shows %j', (type, title, shown) => {
    expect(titleOf({ type, title }, t as never)).toBe(shown);
  });

  it.each([
    ['a mention reads ids as names', { type: 'mention', body: '<@1> согласен… **да**' }, '@Boris согласен… да'],
    ['an unknown id keeps a readable mention', { type: 'reply', body: 'hi <@99>' }, 'hi @99'],
    ['a friend request in the interface language, by the known name', { type: 'friend_request', body: 'boris wants to add you as a friend', source_id: 1 }, 'Boris хочет добавить вас в друзья'],
    ['a friend request of an unknown user, by the name in the server text', { type: 'friend_request', body: 'carl wants to add you as a friend', source_id: 5 }, 'carl хочет добавить вас в друзья'],
    ['an accepted request', { type: 'friend_accepted', body: 'boris accepted your friend request', source_id: 1 }, 'Boris принимает вашу заявку в друзья'],
    ['a friend entry with nothing to name', { type: 'friend_request', body: 'something else', source_id: 5 }, ''],
  ])('body: %s', (_name, fields, shown) => {
    const names = (id: string) => (id === '1' ? 'Boris' : null);
    expect(bodyOf(entry(1, fields as Partial<InboxNotification>), (key) => dictionaryText(key), names)).toBe(shown);
  });

  it('ages round down; a week and more shows the date', () => {
    const now = Date.parse('2026-03-10T12:00:00Z');
    const at = (ms: number) => new Date(now - ms).toISOString();
    const tt = (key: string) => `${key}:{n}`;
    expect([59_000, 59 * 60_000 + 59_000, 23 * 3600_000 + 3599_000, 6 * 86400_000 + 1000].map((ms) => ageOf(at(ms), now, tt as never, 'en-US'))).toEqual([
      'app.notificationJustNow:{n}',
      'app.notificationMinAgo:59',
      'app.notificationHourAgo:23',
      'app.notificationDayAgo:6',
    ]);
    expect(ageOf(at(8 * 86400_000), now, tt as never, 'en-US')).toBe('Mar 2');
    expect(ageOf('not a date', now, tt as never, 'en-US')).toBe('');
  });

  it.each([
    ['count 0 with unread rows', 0, [entry(1)], { markAll: false, clearAll: true }],
    ['count 2 with an empty list', 2, [], { markAll: true, clearAll: false }],
    ['count 1 with a row', 1, [entry(1, { is_read: true })], { markAll: true, clearAll: true }],
  ])('header buttons: %s', (_n, count, list, shown) => {
    expect(headerButtons(count, list)).toEqual(shown);
  });

  it('what a click opens: a mention needs its channel and message, a public post its public', () => {
    expect(targetOf(entry(1, { type: 'mention', source_id: 9 }))).toBeNull();
    expect(targetOf(entry(1, { type: 'reply', channel_id: 3, source_id: 9, guild_id: 2 }))).toEqual({ kind: 'message', channelId: 3, messageId: 9, guildId: 2 });
    expect(targetOf(entry(1, { type: 'public_message', source_id: 4 }))).toEqual({ kind: 'public', publicId: 4 });
    expect(targetOf(entry(1, { type: 'friend_request', source_id: 4 }))).toBeNull();
  });

  it('an answer without a list, or rows without ids, read as empty', () => {
    expect(readNotifications(null)).toEqual([]);
    expect(readNotifications({ notifications: 'x' })).toEqual([]);
    expect(readNotifications({ notifications: [{ title: 'no id' }, { id: 2, is_read: 1 }] })).toEqual([entry(2, { type: '', title: '', body: '', created_at: '', is_read: true })]);
  });
});

function inboxApi(rows: InboxNotification[]) {
  let list = rows;
  const calls: string[] = [];
  vi.spyOn(api, 'getNotifications').mockImplementation(async (limit, offset, unread) => {
    calls.push(`list ${limit} ${offset} ${unread}`);
    return { notifications: unread ? list.filter((n) => !n.is_read) : list };
  });
  vi.spyOn(api, 'getUnreadNotificationsCount').mockImplementation(async () => ({ count: list.filter((n) => !n.is_read).length }));
  vi.spyOn(api, 'markNotificationAsRead').mockImplementation(async (id) => {
    calls.push(`read ${id}`);
    list = list.map((n) => (n.id === id ? { ...n, is_read: true } : n));
    return null;
  });
  vi.spyOn(api, 'deleteAllNotifications').mockImplementation(async () => {
    calls.push('delete all');
    list = [];
    return null;
  });
  return calls;
}

describe('NotificationsView', () => {
  it('asks for the first 50; an unread click marks read, hands the entry on and refreshes the counts', async () => {
    const calls = inboxApi([entry(1, { type: 'friend_request' }), entry(2, { is_read: true })]);
    const clicked = vi.fn();
    const refreshed = vi.fn();
    mounted.render(<NotificationsView embedded onNotificationClick={clicked} onUnreadCountsRefresh={refreshed} />);
    await settle();
    expect(calls).toEqual(['list 50 0 false']);
    expect(entryIds()).toEqual([1, 2]);
    click(mounted.container.querySelector('[data-notification-id="1"] .inbox__open'));
    expect(clicked).toHaveBeenCalledWith(expect.objectContaining({ id: 1 }));
    await settle();
    // The read entry: no request, still handed on.
    click(mounted.container.querySelector('[data-notification-id="2"] .inbox__open'));
    await settle();
    expect(calls.filter((c) => c.startsWith('read'))).toEqual(['read 1']);
    expect(clicked).toHaveBeenCalledTimes(2);
    expect(refreshed).toHaveBeenCalledTimes(1);
  });

  it('with the unread filter, marking the last unread one empties the list', async () => {
    const calls = inboxApi([entry(1), entry(2, { is_read: true })]);
    mounted.render(<NotificationsView />);
    await settle();
    click(button(dictionaryText('app.unreadFilter')));
    await settle();
    expect(calls.at(-1)).toBe('list 50 0 true');
    expect(entryIds()).toEqual([1]);
    click(button(dictionaryText('app.markAsRead')));
    await settle();
    expect(entryIds()).toEqual([]);
    expect(mounted.container.textContent).toContain(dictionaryText('app.noUnreadNotifications'));
  });

  it('a delete whose request runs ignores a second click; a failure shows the fallback and the retry face', async () => {
    inboxApi([entry(1), entry(2)]);
    let fail: (e: unknown) => void = () => {};
    const remove = vi.spyOn(api, 'deleteNotification').mockImplementation(() => new Promise((_, reject) => (fail = reject)));
    mounted.render(<NotificationsView />);
    await settle();
    const del = () => mounted.container.querySelector<HTMLButtonElement>('[data-notification-id="1"] .inbox__action--delete')!;
    click(del());
    click(del());
    expect(remove).toHaveBeenCalledTimes(1);
    expect(del().textContent).toBe('...');
    await act(async () => fail(new ApiError('HTTP 500 Internal Server Error', 500)));
    await settle();
    expect(mounted.container.textContent).toContain(dictionaryText('app.notificationDeleteFailed'));
    expect(entryIds()).toEqual([]);
    click(button(dictionaryText('app.retry')));
    await settle();
    expect(entryIds()).toEqual([1, 2]);
    // The server's own reason is shown as it is.
    remove.mockRejectedValueOnce(new ApiError('Notification not found', 404));
    click(del());
    await settle();
    expect(mounted.container.textContent).toContain('Notification not found');
  });

  it.each([
    ['marking one read', 'markNotificationAsRead', '[data-notification-id="1"] .inbox__action:not(.inbox__action--delete)', en.app.notificationMarkReadFailed],
    ['deleting one', 'deleteNotification', '[data-notification-id="1"] .inbox__action--delete', en.app.notificationDeleteFailed],
    ['marking all read', 'markAllNotificationsAsRead', '.inbox__tool', en.app.notificationMarkAllReadFailed],
  ] as const)('a failed %s without a reason says so in the interface language', async (_case, request, control, text) => {
    localStorage.setItem('tuvimo_settings', JSON.stringify({ language: 'en' }));
    inboxApi([entry(1)]);
    setInboxUnread(1);
    vi.spyOn(api, request).mockRejectedValue(new ApiError('HTTP 500 Internal Server Error', 500));
    mounted.render(<NotificationsView />);
    await settle();
    click(mounted.container.querySelector(control));
    await settle();
    expect(mounted.container.textContent).toContain(text);
  });

  it('refusing the delete-all confirmation sends nothing; accepting clears; mark-all hides at count 0', async () => {
    const calls = inboxApi([entry(1, { is_read: true })]);
    setInboxUnread(0);
    mounted.render(<NotificationsView />);
    await settle();
    expect(button(dictionaryText('app.markAllAsRead'))).toBeNull();
    click(button(dictionaryText('app.clearAll')));
    await settle();
    expect(calls).not.toContain('delete all');
    confirmAnswer.value = true;
    click(button(dictionaryText('app.clearAll')));
    await settle();
    expect(calls).toContain('delete all');
    expect(button(dictionaryText('app.clearAll'))).toBeNull();
    expect(mounted.container.textContent).toContain(dictionaryText('app.noNotifications'));
  });
});

describe('notification settings dialogs', () => {
  const radio = (name: string, value: string) => document.querySelector<HTMLInputElement>(`input[name="${name}"][value="${value}"]`)!;

  it('the guild dialog saved unchanged stores the full default; the channel dialog writes only its channel', async () => {
    const close = vi.fn();
    mounted.render(<GuildChannelNotificationSettingsDialog mode="guild" guildId={5} guildName="G" onClose={close} />);
    click(button(dictionaryText('common.save')));
    expect(getGuildNotificationOverride(5)).toEqual({ level: 'all', sound: true });
    await vi.waitFor(() => expect(close).toHaveBeenCalledTimes(1));
    mounted.remount();

    setGuildNotificationOverride(5, { level: 'mentions', sound: false });
    mounted.render(<GuildChannelNotificationSettingsDialog mode="channel" guildId={5} channelId={8} channelName="news" onClose={close} />);
    expect(document.body.textContent).toContain('# news');
    expect(radio('channel-level', 'use_guild').checked).toBe(true);
    click(radio('channel-level', 'none'));
    click(radio('channel-sound', 'on'));
    click(button(dictionaryText('common.save')));
    expect(getChannelNotificationOverride(8)).toEqual({ level: 'none', sound: true });
    expect(getGuildNotificationOverride(5)).toEqual({ level: 'mentions', sound: false });
  });

  it('the public dialog offers "all" and "none" only, opens on the server flag, and saves "none" as off', async () => {
    vi.spyOn(api, 'getPublicSubscriptions').mockResolvedValue({ publics: [{ id: 3, notifications_enabled: false }] });
    const patch = vi.spyOn(publicsApi, 'updatePublicSubscriptionNotifications').mockResolvedValue(null);
    const saved = vi.fn();
    const close = vi.fn();
    mounted.render(<PublicNotificationSettingsDialog publicId={3} publicName="News" onClose={close} onSaved={saved} />);
    await settle();
    const choices = [...document.querySelectorAll<HTMLInputElement>('input[name="public-notifications"]')];
    expect(choices.map((c) => [c.value, c.checked])).toEqual([
      ['all', false],
      ['none', true],
    ]);
    click(radio('public-notifications', 'all'));
    patch.mockRejectedValueOnce(new Error('Subscribe to the public to do this'));
    click(button(dictionaryText('common.save')));
    await settle();
    // A failed save says why and stays open.
    expect(document.body.textContent).toContain('Subscribe to the public to do this');
    expect(close).not.toHaveBeenCalled();
    click(radio('public-notifications', 'none'));
    click(button(dictionaryText('common.save')));
    await settle();
    expect(patch).toHaveBeenLastCalledWith(3, false);
    expect(saved).toHaveBeenCalledWith(3, false);
    await vi.waitFor(() => expect(close).toHaveBeenCalledTimes(1));
  });

  it.each([
    ['the guild dialog by Escape', () => <GuildChannelNotificationSettingsDialog mode="guild" guildId={5} onClose={closing.fn} />, () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['the channel dialog by its cancel', () => <GuildChannelNotificationSettingsDialog mode="channel" guildId={5} channelId={8} onClose={closing.fn} />, () => button(dictionaryText('common.cancel'))!.click()],
    ['the public dialog by its close button', () => <PublicNotificationSettingsDialog publicId={3} onClose={closing.fn} />, () => document.querySelector<HTMLButtonElement>('.modal-form-close')!.click()],
  ])('%s fades for 150 ms, then closes once', (_how, dialog, request) => {
    vi.spyOn(api, 'getPublicSubscriptions').mockResolvedValue({ publics: [] });
    vi.useFakeTimers();
    try {
      closing.fn = vi.fn();
      mounted.render(dialog());
      act(() => vi.advanceTimersByTime(50));
      act(() => {
        request();
        request();
      });
      expect(document.querySelector<HTMLElement>('.app-dialog-backdrop')!.style.opacity).toBe('0');
      act(() => vi.advanceTimersByTime(149));
      expect(closing.fn).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(1));
      expect(closing.fn).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

const closing = { fn: vi.fn() };
