import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../api/api';
import { getInboxUnread, refreshInboxUnread, resetInboxUnreadForTests, setInboxUnread, subscribeInboxUnread } from './inboxUnread';
import { ModeSwitchButton, NotificationBadge } from './NotificationBadge';
import { ToastStack, toastLook, type Toast } from './toasts';
import { mountedRoot } from '../testing/mountedRoot';

describe('inbox count', () => {
  beforeEach(() => resetInboxUnreadForTests());
  afterEach(() => {
    delete (api as Record<string, unknown>).getUnreadNotificationsCount;
  });

  it('stores whole non-negative numbers and tells only about changes', () => {
    const seen: number[] = [];
    subscribeInboxUnread((n) => seen.push(n));
    setInboxUnread(0); // never set before: told
    setInboxUnread(0);
    setInboxUnread(3.9);
    setInboxUnread(-2);
    setInboxUnread(Number.POSITIVE_INFINITY);
    expect(seen).toEqual([0, 3, 0]);
    expect(getInboxUnread()).toBe(0);
  });

  it('keeps only the answer of the later of two quick refreshes, and the old count on failure', async () => {
    const answers: Array<(value: unknown) => void> = [];
    (api as Record<string, unknown>).getUnreadNotificationsCount = () => new Promise((resolve) => answers.push(resolve));
    const first = refreshInboxUnread();
    const second = refreshInboxUnread();
    answers[1]({ count: 4 });
    await second;
    answers[0]({ count: 9 });
    await first;
    expect(getInboxUnread()).toBe(4);

    (api as Record<string, unknown>).getUnreadNotificationsCount = () => Promise.reject(new Error('offline'));
    await refreshInboxUnread();
    expect(getInboxUnread()).toBe(4);
  });
});

describe('counters and toasts', () => {
  beforeEach(() => {
    localStorage.clear();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const mounted = mountedRoot();

  it('caps the counter text', () => {
    mounted.render(<NotificationBadge count={150} />);
    expect(mounted.container.textContent).toBe('99+');
    expect(mounted.container.querySelector('.notification-badge')?.getAttribute('title')).toBe('Непрочитанных уведомлений: 150');
    mounted.render(<NotificationBadge count={10} maxCount={9} />);
    expect(mounted.container.textContent).toBe('9+');
    mounted.render(<NotificationBadge count={0} />);
    expect(mounted.container.innerHTML).toBe('');
  });

  it('labels the mode switch by the mode it leads to and counts unread direct messages', () => {
    const props = { chatsLabel: 'Chats', serversLabel: 'Servers', onSwitch: () => {} };
    mounted.render(<ModeSwitchButton {...props} isDirectMessagesMode dmUnreadCount={5} />);
    const button = mounted.container.querySelector('button')!;
    expect(button.getAttribute('aria-label')).toBe('Servers');
    expect(mounted.container.querySelector('.mode-switch-button__count')).toBeNull();
    mounted.render(<ModeSwitchButton {...props} isDirectMessagesMode={false} dmUnreadCount={120} />);
    expect(button.getAttribute('aria-label')).toBe('Chats');
    expect(mounted.container.querySelector('.mode-switch-button__count')?.textContent).toBe('99+');
  });

  it('looks by type', () => {
    expect(['success', 'warning', 'error', 'neutral', 'info', 'other'].map((t) => toastLook(t))).toEqual([
      { icon: 'check', kind: 'success' },
      { icon: 'warning', kind: 'warning' },
      { icon: 'error', kind: 'error' },
      { icon: 'info', kind: 'neutral' },
      { icon: 'info', kind: 'info' },
      { icon: 'info', kind: 'info' },
    ]);
  });

  it('enters, leaves after its duration (default 5 s), stays with 0, and dismiss actions act at once', () => {
    vi.useFakeTimers();
    const closed: string[] = [];
    const onClick = vi.fn();
    const onDismiss = vi.fn();
    const toasts: Toast[] = [
      { id: 'a', type: 'success', title: 'Saved' },
      { id: 'b', type: 'neutral', title: 'Sticky', duration: 0, onClick, dismissAction: { label: 'Never', onClick: onDismiss } },
    ];
    mounted.render(<ToastStack toasts={toasts} onClose={(id) => closed.push(id)} />);
    const items = () => Array.from(document.querySelectorAll<HTMLElement>('.app-toast'));
    expect(items().map((el) => el.classList.contains('is-shown'))).toEqual([false, false]);
    act(() => vi.advanceTimersByTime(10));
    expect(items().map((el) => el.classList.contains('is-shown'))).toEqual([true, true]);
    act(() => vi.advanceTimersByTime(4990));
    expect(items()[0].classList.contains('is-shown')).toBe(false);
    act(() => vi.advanceTimersByTime(300));
    expect(closed).toEqual(['a']);
    act(() => vi.advanceTimersByTime(60_000));
    expect(closed).toEqual(['a']);

    act(() => items()[1].click());
    expect(onClick).toHaveBeenCalledTimes(1);
    act(() => items()[1].querySelector<HTMLButtonElement>('.app-toast__action')!.click());
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(closed).toEqual(['a', 'b']);
  });
});
