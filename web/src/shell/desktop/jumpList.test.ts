// The jump list's web half: the recent list and the debounced send.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SETTINGS_KEY } from '../core/settings';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { JUMP_RECENT_KEY, loadJumpRecent, recordRecentJumpChat, startJumpList } from './jumpList';

let shell: FakeShell | null = null;
const A = { title: 'Ann', channelId: 1, dmUserId: 7 };
const B = { title: 'Bob', channelId: 2, dmUserId: null };
const sends = () => shell!.calls.filter((c) => c.cmd === 'set_jump_list');

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ language: 'en' }));
});

afterEach(() => {
  shell?.remove();
  shell = null;
  localStorage.clear();
  vi.useRealTimers();
});

describe('recent conversations', () => {
  it('A, B, A keeps [A, B] and sends once, 1500 ms after the burst', async () => {
    shell = installFakeShell();
    shell.handle('set_jump_list', () => null);
    recordRecentJumpChat(A);
    recordRecentJumpChat(B);
    await vi.advanceTimersByTimeAsync(1000);
    recordRecentJumpChat(A);
    expect(loadJumpRecent()).toEqual([A, B]);
    await vi.advanceTimersByTimeAsync(1499);
    expect(sends()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    // The first call loads the shell's script interface.
    await vi.waitFor(() => expect(sends()).toHaveLength(1));
    expect(sends()[0]!.args.spec).toEqual({
      tasks: [
        { action: 'toggle-mute', title: 'Toggle microphone' },
        { action: 'toggle-deafen', title: 'Toggle sound' },
        { action: 'set-status-online', title: 'Online' },
        { action: 'set-status-dnd', title: 'Do not disturb' },
        { action: 'open-settings', title: 'Settings' },
      ],
      recentTitle: 'Recent chats',
      recent: [A, B],
    });

    recordRecentJumpChat(A);  // same head, same title: nothing
    await vi.advanceTimersByTimeAsync(2000);
    expect(sends()).toHaveLength(1);
    recordRecentJumpChat({ ...A, title: 'Anna' });
    await vi.advanceTimersByTimeAsync(1500);
    expect(sends()).toHaveLength(2);
    expect(loadJumpRecent()).toEqual([{ ...A, title: 'Anna' }, B]);
  });

  it('keeps six and drops the oldest; unreadable lists read as empty', () => {
    shell = installFakeShell();
    for (let i = 1; i <= 7; i += 1) recordRecentJumpChat({ title: `c${i}`, channelId: i, dmUserId: i });
    expect(loadJumpRecent().map((e) => e.channelId)).toEqual([7, 6, 5, 4, 3, 2]);
    for (const stored of ['[null]', '{"a":1}', '{', JSON.stringify([{ title: 5, channelId: 1 }, { title: 'x', channelId: 1.5 }, B])]) {
      localStorage.setItem(JUMP_RECENT_KEY, stored);
      expect(loadJumpRecent()).toEqual(stored.includes('Bob') ? [B] : []);
    }
  });

  it('in a browser stores and sends nothing', async () => {
    recordRecentJumpChat(A);
    startJumpList();
    await vi.advanceTimersByTimeAsync(2000);
    expect(localStorage.getItem(JUMP_RECENT_KEY)).toBeNull();
  });
});
