// The desktop start-up's jump-list steps: listeners before the launch action, the first list
// 1500 ms later, and a new one after each language change.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SETTINGS_KEY } from '../../shell/core/settings';
import { LANGUAGE_CHANGE_EVENT } from '../../shell/i18n';
import { installFakeShell, type FakeShell } from '../../shell/testing/fakeShell';
import { initDesktopEvents, resetDesktopEventsForTests } from './desktopEvents';

let shell: FakeShell | null = null;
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

describe('desktop start-up', () => {
  afterEach(() => resetDesktopEventsForTests());

  it('listens before taking the launch action, sends 1500 ms later and again after a language change', async () => {
    shell = installFakeShell();
    shell.handle('take_launch_jump_action', () => null);
    shell.handle('set_jump_list', () => null);
    await initDesktopEvents();
    const order = shell.calls.map((c) => (c.cmd === 'plugin:event|listen' ? `listen ${String(c.args.event)}` : c.cmd));
    expect(order.indexOf('take_launch_jump_action')).toBeGreaterThan(order.lastIndexOf('listen tuvimo://jump-open-chat'));
    await vi.advanceTimersByTimeAsync(1500);
    expect(sends()).toHaveLength(1);
    localStorage.setItem(SETTINGS_KEY, JSON.stringify({ language: 'ru' }));
    window.dispatchEvent(new Event(LANGUAGE_CHANGE_EVENT));
    await vi.advanceTimersByTimeAsync(1500);
    expect(sends()).toHaveLength(2);
    expect((sends()[1]!.args.spec as { recentTitle: string }).recentTitle).toBe('Недавние чаты');
  });
});
