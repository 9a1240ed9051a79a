import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import {
  checkForUpdates,
  getAvailableUpdate,
  installUpdateInBackground,
  resetUpdaterForTests,
  startAutoUpdateCheck,
  subscribeToInstallation,
  subscribeToUpdate,
} from './updater';

const found = {
  rid: 7,
  version: '1.3.0',
  currentVersion: '1.2.5',
  body: 'Notes',
  rawJson: { platforms: { 'linux-x86_64': { url: 'https://u/p', signature: 's' }, 'windows-x86_64': { url: 'https://u/w' } } },
};

let shell: FakeShell | null = null;
function inShell(answer: () => unknown): FakeShell {
  shell = installFakeShell('main');
  shell.handle('plugin:app|version', () => '1.2.5');
  shell.handle('plugin:updater|check', answer);
  return shell;
}

beforeEach(() => {
  resetUpdaterForTests();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  shell?.remove();
  shell = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('desktop updates', () => {
  // A page has loaded the shell's app and updater interfaces before its first timed check; loading
  // them takes real time, which the fake clock cannot hasten, and a check left loading ran on into
  // the next case.
  beforeAll(() => Promise.all([import('../native/app'), import('../native/updater')]));

  it('outside the shell: no request, no timer, no update', async () => {
    const timers = vi.spyOn(globalThis, 'setInterval');
    expect(await checkForUpdates()).toBeNull();
    startAutoUpdateCheck(60);
    expect(timers).not.toHaveBeenCalled();
  });

  it('publishes a found update, logs its address, and keeps it when a later check fails', async () => {
    let answer: () => unknown = () => found;
    const s = inShell(() => answer());
    const seen: (string | null)[] = [];
    subscribeToUpdate((u) => seen.push(u?.version ?? null));
    const update = await checkForUpdates();
    expect(update?.version).toBe('1.3.0');
    expect(update?.body).toBe('Notes');
    expect(console.log).toHaveBeenCalledWith(
      '[Updater] Update found: current', '1.2.5', '→', '1.3.0', '| download URL:', 'https://u/p',
      '| rawJson platforms keys: linux-x86_64, windows-x86_64',
    );
    answer = () => {
      throw new Error('the update package failed signature verification');
    };
    expect(await checkForUpdates()).toBeNull();
    expect(getAvailableUpdate()?.version).toBe('1.3.0');
    expect(console.warn).toHaveBeenCalledWith('[Updater] Check failed (version or signature/network?):', expect.anything());
    answer = () => null;
    expect(await checkForUpdates()).toBeNull();
    expect(getAvailableUpdate()).toBeNull();
    expect(seen).toEqual([null, '1.3.0', null]);
    expect(s.calls.filter((c) => c.cmd === 'plugin:updater|check')).toHaveLength(3);
  });

  it('installs once at a time, keeps the failure for the listeners and the update for a retry', async () => {
    const s = inShell(() => found);
    let fail: (error: string) => void = () => {};
    s.handle('plugin:updater|download_and_install', () => new Promise((_, reject) => { fail = reject; }));
    expect(installUpdateInBackground()).toBeInstanceOf(Promise);
    await checkForUpdates();
    const states: [boolean, string | null][] = [];
    subscribeToInstallation((installing, error) => states.push([installing, error]));
    const first = installUpdateInBackground();
    expect(installUpdateInBackground()).toBe(first);
    await vi.waitFor(() => expect(s.calls.some((c) => c.cmd === 'plugin:updater|download_and_install')).toBe(true));
    const call = s.calls.find((c) => c.cmd === 'plugin:updater|download_and_install')!;
    expect(call.args.rid).toBe(7);
    expect(String(call.args.onEvent)).toMatch(/^__CHANNEL__:\d+$/);
    fail('the update package failed signature verification: the signature does not match the data');
    await expect(first).rejects.toBe('the update package failed signature verification: the signature does not match the data');
    expect(states).toEqual([
      [false, null],
      [true, null],
      [false, 'the update package failed signature verification: the signature does not match the data'],
    ]);
    expect(getAvailableUpdate()?.version).toBe('1.3.0');
    expect(s.calls.some((c) => c.cmd === 'plugin:process|restart')).toBe(false);
  });

  it('checks 500 ms after the start and then every interval', async () => {
    vi.useFakeTimers();
    const s = inShell(() => null);
    startAutoUpdateCheck(1);
    const checks = () => s.calls.filter((c) => c.cmd === 'plugin:updater|check').length;
    await vi.advanceTimersByTimeAsync(499);
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(checks()).toBe(2);
    startAutoUpdateCheck(1); // replaces the earlier timers
    await vi.advanceTimersByTimeAsync(60_500);
    expect(checks()).toBe(4);
  });
});
