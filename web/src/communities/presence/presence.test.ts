import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../shell/api/api';
import { DESKTOP_PREFS_KEY } from '../../shell/crash/crashReports';
import { AutoIdle, CHECK_INTERVAL_MS, FIRST_CHECK_MS, idleTimeoutMinutes } from './autoIdle';
import { formatLastSeen } from './lastSeen';
import { getCurrentUserStatus, isDoNotDisturb, setCurrentUserStatus, type Status } from './ownStatus';
import { STATUS_BATCH_MS, getPresence, handlePresenceFrame, handleStatusUpdated, loadPresence, resetPresenceForTests, subscribePresence } from './presenceStore';

const MIN = 60000;

describe('automatic idle', () => {
  let sent: Status[];
  let systemIdle: number | null;
  let timeout: number;
  let idle: AutoIdle;

  beforeEach(() => {
    vi.useFakeTimers({ now: new Date('2026-03-01T10:00:00Z') });
    sent = [];
    systemIdle = null;
    timeout = 10;
    setCurrentUserStatus('online');
    idle = new AutoIdle({
      updateStatus: async (s) => void sent.push(s),
      systemIdleMs: async () => systemIdle,
      timeoutMinutes: () => timeout,
    });
    idle.start();
  });
  afterEach(() => {
    idle.stop();
    vi.useRealTimers();
  });

  const wait = (ms: number) => vi.advanceTimersByTimeAsync(ms);

  it('turns idle after the timeout without input and online again on input', async () => {
    await wait(FIRST_CHECK_MS + 9 * MIN);
    expect(sent).toEqual([]);
    await wait(MIN + CHECK_INTERVAL_MS);
    expect(sent).toEqual(['idle']);
    expect(getCurrentUserStatus()).toBe('idle');
    window.dispatchEvent(new Event('mousemove'));
    await wait(0);
    expect(sent).toEqual(['idle', 'online']);
    expect(getCurrentUserStatus()).toBe('online');
  });

  it('counts input in other applications (system idle 20 s keeps online at 10 min)', async () => {
    systemIdle = 20000;
    await wait(FIRST_CHECK_MS + 30 * MIN);
    expect(sent).toEqual([]);
  });

  it('takes an hour-long sleep gap as activity', async () => {
    idle.stop();
    idle = new AutoIdle({ updateStatus: async (s) => void sent.push(s), systemIdleMs: async () => null, timeoutMinutes: () => 10 });
    idle.start();
    await wait(FIRST_CHECK_MS);
    // The machine sleeps: no timer runs for an hour, then the clock jumps.
    vi.setSystemTime(Date.now() + 60 * MIN);
    await idle.check();
    expect(sent).toEqual([]);
  });

  it.each<Status>(['dnd', 'invisible'])('never touches %s', async (status) => {
    setCurrentUserStatus(status);
    await wait(FIRST_CHECK_MS + 20 * MIN);
    window.dispatchEvent(new Event('keydown'));
    await wait(CHECK_INTERVAL_MS);
    expect(sent).toEqual([]);
  });

  it('stays online in a call', async () => {
    idle.setKeepActive(true);
    await wait(FIRST_CHECK_MS + 60 * MIN);
    expect(sent).toEqual([]);
  });

  it('never lifts an idle status chosen by hand', async () => {
    setCurrentUserStatus('idle');
    await wait(FIRST_CHECK_MS + 20 * MIN);
    window.dispatchEvent(new Event('click'));
    await wait(CHECK_INTERVAL_MS);
    expect(sent).toEqual([]);
  });

  it('timeout 0 lifts an idle it set and sets none', async () => {
    await wait(FIRST_CHECK_MS + 10 * MIN + CHECK_INTERVAL_MS);
    expect(sent).toEqual(['idle']);
    timeout = 0;
    await wait(CHECK_INTERVAL_MS);
    expect(sent).toEqual(['idle', 'online']);
    await wait(30 * MIN);
    expect(sent).toEqual(['idle', 'online']);
  });

  it('a failed idle request leaves the status and tries again', async () => {
    idle.stop();
    let fail = true;
    idle = new AutoIdle({
      updateStatus: async (s) => {
        if (fail) throw new Error('down');
        sent.push(s);
      },
      systemIdleMs: async () => null,
      timeoutMinutes: () => 5,
    });
    idle.start();
    await wait(FIRST_CHECK_MS + 5 * MIN);
    expect(getCurrentUserStatus()).toBe('online');
    fail = false;
    await wait(CHECK_INTERVAL_MS);
    expect(sent).toEqual(['idle']);
  });
});

describe('idleTimeoutMinutes', () => {
  afterEach(() => localStorage.removeItem(DESKTOP_PREFS_KEY));
  it.each([
    [undefined, 10],
    [0, 0],
    [30, 30],
    [7, 10],
    ['15', 15],
    [20, 10],
  ])('stored %s reads as %s', (stored, expected) => {
    if (stored !== undefined) localStorage.setItem(DESKTOP_PREFS_KEY, JSON.stringify({ idleTimeoutMinutes: stored }));
    expect(idleTimeoutMinutes()).toBe(expected);
  });
});

describe('own status', () => {
  it('announces changes and answers do-not-disturb', () => {
    const heard = vi.fn();
    window.addEventListener('tuvimo:presence-change', heard);
    setCurrentUserStatus('dnd');
    expect(isDoNotDisturb()).toBe(true);
    setCurrentUserStatus('idle');
    expect(isDoNotDisturb()).toBe(false);
    expect(heard).toHaveBeenCalledTimes(2);
    window.removeEventListener('tuvimo:presence-change', heard);
  });
});

describe('formatLastSeen', () => {
  const now = new Date('2026-06-15T12:00:00Z').getTime();
  const ago = (s: number) => new Date(now - s * 1000).toISOString();
  const t = (key: string) =>
    ({
      'lastSeen.online': 'онлайн',
      'lastSeen.away': 'нет на месте',
      'lastSeen.dnd': 'не беспокоить',
      'lastSeen.recently': 'был(-а) недавно',
      'lastSeen.justNow': 'был(-а) только что',
      'lastSeen.secondsAgo': 'был(-а) {n} сек. назад',
      'lastSeen.minutesAgo': 'был(-а) {n} мин. назад',
      'lastSeen.hoursAgo': 'был(-а) {n} час. назад',
      'lastSeen.yesterday': 'был(-а) вчера',
      'lastSeen.daysAgo': 'был(-а) {n} дн. назад',
    })[key] ?? key;
  const f = (lastSeen: string | null, status = 'invisible', privacy?: string) => formatLastSeen(lastSeen, status, privacy, { now, t: t as never, locale: 'ru' });

  it.each([
    [1, 'был(-а) только что'],
    [5, 'был(-а) 5 сек. назад'],
    [37, 'был(-а) 30 сек. назад'],
    [45, 'был(-а) 40 сек. назад'],
    [61, 'был(-а) 1 мин. назад'],
    [3 * 3600 + 5, 'был(-а) 3 час. назад'],
    [25 * 3600, 'был(-а) вчера'],
    [30 * 3600, 'был(-а) вчера'],
    [3 * 86400, 'был(-а) 3 дн. назад'],
    [8 * 86400, '7 июня'],
  ])('%s s ago: %s', (s, expected) => expect(f(ago(s))).toBe(expected));

  it('gives the year for an earlier year, the status words, and "recently" when hidden or unknown', () => {
    expect(f('2024-02-03T10:00:00Z')).toBe('3 февраля 2024 г.');
    expect([f(ago(5), 'online'), f(ago(5), 'idle'), f(ago(5), 'dnd')]).toEqual(['онлайн', 'нет на месте', 'не беспокоить']);
    expect([f(ago(5), 'invisible', 'nobody'), f(null), f('not a time')]).toEqual(['был(-а) недавно', 'был(-а) недавно', 'был(-а) недавно']);
  });
});

describe('presence maps', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetPresenceForTests();
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('a live custom status beats an older fetch answered after it', async () => {
    let answer: (v: unknown) => void = () => {};
    vi.spyOn(api, 'getUsersOnlineStatus').mockReturnValue(new Promise((r) => (answer = r)) as never);
    const load = loadPresence([7, 8], 'members');
    handleStatusUpdated({ user_id: 7, status: 'online', custom_emoji: '🎧' });
    answer({
      status: { 7: 'online', 8: 'dnd' },
      custom_status: { 7: { custom_text: 'old', custom_emoji: '🐢' }, 8: { custom_text: 'hi', custom_emoji: null } },
      activity: { 8: { activities: [{ type: 'playing', name: 'Chess', started_at: 1 }] } },
    });
    await load;
    const p = getPresence();
    expect(p.memberCustom['7']).toEqual({ custom_text: null, custom_emoji: '🎧' });
    expect(p.memberCustom['8']).toEqual({ custom_text: 'hi', custom_emoji: null });
    expect(p.activities).toEqual({ 7: [], 8: [{ type: 'playing', name: 'Chess', started_at: 1 }] });
    expect(p.statuses).toEqual({ 7: 'online', 8: 'dnd' });
  });

  it('a history author missing from the answer reads as invisible', async () => {
    vi.spyOn(api, 'getUsersOnlineStatus').mockResolvedValue({ status: { 3: 'idle' } } as never);
    await loadPresence([3, 4], 'history');
    expect(getPresence().statuses).toEqual({ 3: 'idle', 4: 'invisible' });
  });

  it('batches live statuses into one update a second and keeps the custom text for an emoji-only update', async () => {
    const renders = vi.fn();
    const stop = subscribePresence(renders);
    handleStatusUpdated({ user_id: 1, status: 'online', custom_text: 'tea', custom_emoji: '🍵' });
    renders.mockClear();
    for (let i = 0; i < 500; i++) handleStatusUpdated({ user_id: 100 + (i % 50), status: i % 2 ? 'idle' : 'online' });
    handleStatusUpdated({ user_id: 1, status: 'dnd', custom_emoji: '☕' });
    expect(renders).toHaveBeenCalledTimes(1); // the custom status, at once
    await vi.advanceTimersByTimeAsync(STATUS_BATCH_MS);
    expect(renders).toHaveBeenCalledTimes(2);
    expect(getPresence().statuses['1']).toBe('dnd');
    expect(getPresence().statuses['149']).toBe('idle');
    expect(getPresence().authorCustom['1']).toEqual({ custom_text: 'tea', custom_emoji: '☕' });
    handleStatusUpdated({ user_id: 1, status: 'dnd' });
    await vi.advanceTimersByTimeAsync(STATUS_BATCH_MS);
    expect(renders).toHaveBeenCalledTimes(2); // nothing differed
    stop();
  });

  it('ignores frames without data and passes status frames on as "wsStatusUpdated"', () => {
    const heard = vi.fn();
    window.addEventListener('wsStatusUpdated', heard);
    handlePresenceFrame({ type: 'status-updated' });
    handlePresenceFrame({ type: 'status-updated', data: null });
    expect(heard).not.toHaveBeenCalled();
    handlePresenceFrame({ type: 'status-updated', data: { user_id: 5, status: 'idle' } });
    expect((heard.mock.calls[0]![0] as CustomEvent).detail).toEqual({ user_id: 5, status: 'idle' });
    window.removeEventListener('wsStatusUpdated', heard);
  });
});
