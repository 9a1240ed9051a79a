import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { invokeCommand, invokeWithTimeout, isWindowsUserAgent } from './invoke';
import { desktopTitlebarOffset, getPlatformName, isAndroidShell, isDesktopShell, isInsideShell } from './platform';

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.remove();
  shell = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function withUserAgent(ua: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
}

describe('platform detection', () => {
  it.each([
    ['shell on a desktop', true, 'Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102', 1200, 'Desktop', true, false],
    ['Android shell', true, 'Mozilla/5.0 (Linux; Android 14) Chrome/120', 400, 'Android', false, true],
    ['shell on an iPad', true, 'Mozilla/5.0 (iPad; CPU OS 17)', 1024, 'Desktop', false, false],
    ['desktop browser', false, 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120', 1200, 'Web', false, false],
    ['narrow desktop browser', false, 'Mozilla/5.0 (X11; Linux x86_64) Chrome/120', 700, 'MobileWeb', false, false],
    ['phone browser', false, 'Mozilla/5.0 (iPhone; CPU iPhone OS 17)', 1200, 'MobileWeb', false, false],
    ['narrow shell window stays desktop', true, 'Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2', 500, 'Desktop', true, false],
  ])('%s', (_n, inside, ua, width, platform, desktop, android) => {
    if (inside) shell = installFakeShell();
    withUserAgent(ua);
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(width);
    expect(isInsideShell()).toBe(inside);
    expect(getPlatformName()).toBe(platform);
    expect(isDesktopShell()).toBe(desktop);
    expect(isAndroidShell()).toBe(android);
    expect(isWindowsUserAgent()).toBe(desktop);
  });

  it('title bar offset is 32 in the desktop shell except in the message-menu window', () => {
    expect(desktopTitlebarOffset(4)).toBe(4);
    shell = installFakeShell();
    expect(desktopTitlebarOffset()).toBe(32);
    document.documentElement.classList.add('desktop-message-menu-window');
    expect(desktopTitlebarOffset()).toBe(0);
    document.documentElement.classList.remove('desktop-message-menu-window');
  });
});

describe('invokeCommand and invokeWithTimeout', () => {
  it('rejects outside the shell without loading the interface', async () => {
    await expect(invokeCommand('get_system_idle_ms_command')).rejects.toThrow('Not running inside the shell');
  });

  it('hands the answer and the error back unchanged', async () => {
    shell = installFakeShell();
    shell.handle('add', (a) => Number(a.a) + Number(a.b));
    await expect(invokeCommand('add', { a: 1, b: 2 })).resolves.toBe(3);
    await expect(invokeWithTimeout('missing', {}, 1000)).rejects.toBe('Command missing not found');
  });

  it('rejects with "<command> timed out" once and ignores the late answer', async () => {
    shell = installFakeShell();
    let answer: (v: unknown) => void = () => {};
    shell.handle('slow', () => new Promise((r) => (answer = r)));
    vi.useFakeTimers();
    const fallback = vi.fn();
    const done = invokeWithTimeout('slow', {}, 500).catch((e: Error) => fallback(e.message));
    await vi.advanceTimersByTimeAsync(499);
    expect(fallback).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    answer(42);
    await vi.advanceTimersByTimeAsync(10);
    expect(fallback).toHaveBeenCalledTimes(1);
    expect(fallback).toHaveBeenCalledWith('slow timed out');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('clears its timer when the command answers first', async () => {
    shell = installFakeShell();
    shell.handle('fast', () => 'ok');
    vi.useFakeTimers();
    await expect(invokeWithTimeout('fast', undefined, 500)).resolves.toBe('ok');
    expect(vi.getTimerCount()).toBe(0);
  });
});
