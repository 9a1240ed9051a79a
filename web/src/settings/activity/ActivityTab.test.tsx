import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SettingsPartProps } from '../tabs';

const invoke = vi.fn();
vi.mock('../../shell/bridge/invoke', () => ({ invokeCommand: (...args: unknown[]) => invoke(...args) }));
vi.mock('../../shell/bridge/platform', () => ({
  isDesktopShell: () => true,
  isAndroidShell: () => false,
  isInsideShell: () => true,
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const { ActivityTab, customEntry, POLL_MS } = await import('./ActivityTab');
const { getDefaultSettings } = await import('../../shell/core/settings');
const { resetActivityFetchForTests } = await import('../../communities/activity/activityClient');

describe('ActivityTab', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetActivityFetchForTests();
    invoke.mockReset();
    invoke.mockImplementation(async (command: string) => {
      if (command === 'get_current_game_command') return [{ activity_type: 'playing', activity_name: 'Dota 2', started_at: 1 }];
      if (command === 'get_running_apps_command') throw new Error('listing failed');
      return { disabled: true, disabled_until_ms: 1, consecutive_failures: 3, last_error: null };
    });
  });
  afterEach(() => vi.useRealTimers());

  it('polls every 5 s while shown and not after it was left', async () => {
    const host = document.createElement('div');
    const root = createRoot(host);
    act(() => root.render(<ActivityTab {...({ pending: getDefaultSettings(), onChange: () => {}, highlightTargetId: null } as unknown as SettingsPartProps)} />));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(host.textContent).toContain('Dota 2');
    expect(host.querySelector('[role="alert"]')?.textContent).toMatch(/:\s\S+\.$/);
    expect(host.querySelectorAll('option')).toHaveLength(1); // a failed listing offers only the empty choice
    const calls = invoke.mock.calls.length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(POLL_MS);
    });
    expect(invoke.mock.calls.length).toBeGreaterThan(calls);
    act(() => root.unmount());
    const after = invoke.mock.calls.length;
    await vi.advanceTimersByTimeAsync(3 * POLL_MS);
    expect(invoke.mock.calls.length).toBe(after);
  });

  it('saves the typed name, else the listed name, else the key without .exe', () => {
    const apps = [{ exe_name: 'game.exe', display_name: 'The Game' }];
    expect(customEntry(' Game.EXE ', '  Mine ', apps)).toEqual(['game.exe', 'Mine']);
    expect(customEntry('game.exe', ' ', apps)).toEqual(['game.exe', 'The Game']);
    expect(customEntry('game.exe', '', [])).toEqual(['game.exe', 'game']);
  });

  it('switching a detected name off lists it as disabled and keeps showing it, off; on again removes every copy', async () => {
    const host = document.createElement('div');
    const root = createRoot(host);
    let pending = getDefaultSettings();
    const render = () =>
      act(() => root.render(<ActivityTab {...({ pending, onChange: (next: typeof pending) => (pending = next), highlightTargetId: null } as unknown as SettingsPartProps)} />));
    render();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    const toggle = () => host.querySelector<HTMLButtonElement>('[role="switch"][aria-label="Dota 2"]')!;
    act(() => toggle().click());
    expect(pending.activity.disabledActivityNames).toEqual(['Dota 2']);
    expect(pending.activity.customActivities).toEqual({});
    render();
    expect(toggle().getAttribute('aria-checked')).toBe('false');
    pending = { ...pending, activity: { ...pending.activity, disabledActivityNames: ['Dota 2', 'x', 'Dota 2'] } };
    render();
    act(() => toggle().click());
    expect(pending.activity.disabledActivityNames).toEqual(['x']);
    act(() => root.unmount());
  });
});
