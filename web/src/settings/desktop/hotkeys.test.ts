// The hotkey client: the stored record's repair, key names, the two sources folded into one press,
// the transmit gate with push-to-talk and push-to-mute, the shell's binding list, and recording.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerCallControlHandlers, resetCallControlsForTests } from '../../calls/callControls';
import { followTransmitGate, registerTransmitGate } from '../../calls/media/transmitGate';
import { installFakeShell, type FakeShell } from '../../shell/testing/fakeShell';
import {
  captureHotkey,
  formatKeyCombo,
  globalHotkeysActive,
  HOTKEYS_STORAGE_KEY,
  initHotkeys,
  isTransmitAllowed,
  keyName,
  loadHotkeySettings,
  resetHotkeysForTests,
  saveHotkeySettings,
  type HotkeySettings,
} from './hotkeys';

let shell: FakeShell | null = null;
const mouse = (n: number) => `Mouse button ${n}`;
const key = (type: 'keydown' | 'keyup', keyCode: number) =>
  window.dispatchEvent(new KeyboardEvent(type, { keyCode, bubbles: true, cancelable: true }));
const store = (record: unknown) => localStorage.setItem(HOTKEYS_STORAGE_KEY, JSON.stringify(record));
const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  resetHotkeysForTests();
  resetCallControlsForTests();
  registerTransmitGate(null);
});

afterEach(() => {
  shell?.remove();
  shell = null;
  localStorage.clear();
  vi.useRealTimers();
});

describe('the stored record', () => {
  it.each([
    [{ bindings: { 'toggle-mute': [160, 65, 65, 300, 1] } }, { 'toggle-mute': [16, 65] }, 'voice', 200],
    [{ bindings: { 'leave-call': [65, 66, 67, 68, 69], bogus: [65] }, pttReleaseDelayMs: 2500 }, { 'leave-call': [65, 66, 67, 68] }, 'voice', 2000],
    [{ inputMode: 'ptt', pttReleaseDelayMs: -5, bindings: { 'push-to-talk': [0, 2, 400] } }, {}, 'ptt', 0],
    [{ inputMode: 'PTT', pttReleaseDelayMs: 'abc', bindings: [] }, {}, 'voice', 200],
  ])('%j reads as %j', (record, bindings, inputMode, delay) => {
    store(record);
    expect(loadHotkeySettings()).toEqual({ bindings, inputMode, pttReleaseDelayMs: delay });
  });

  it('reads a record that does not parse as the defaults', () => {
    localStorage.setItem(HOTKEYS_STORAGE_KEY, '{"inputMode":');
    expect(loadHotkeySettings()).toEqual({ inputMode: 'voice', pttReleaseDelayMs: 200, bindings: {} });
  });
});

describe('key names', () => {
  it.each([
    [[255], '0xFF'],
    [[4], 'Mouse button 3'],
    [[6], 'Mouse button 5'],
    [[124], 'F13'],
    [[101], 'Num 5'],
    [[77, 16, 17], 'Ctrl + Shift + M'],
    [[65, 17], 'Ctrl + A'],
    [[91, 65, 18, 66], 'Alt + Win + A + B'],
    [[220, 192], '\\ + `'],
    [[], ''],
  ])('%j reads %s', (keys, text) => {
    expect(formatKeyCombo(keys, mouse)).toBe(text);
  });

  it('names single codes', () => {
    expect(keyName(37, mouse)).toBe('←');
    expect(keyName(48, mouse)).toBe('0');
  });
});

describe('the transmit gate', () => {
  const settings = (change: Partial<HotkeySettings>): HotkeySettings => ({
    inputMode: 'voice',
    pttReleaseDelayMs: 200,
    bindings: { 'push-to-talk': [119], 'push-to-mute': [120] },
    ...change,
  });

  it.each(['voice', 'ptt'] as const)('push-to-mute beats push-to-talk in %s mode', (inputMode) => {
    initHotkeys();
    saveHotkeySettings(settings({ inputMode }));
    key('keydown', 119);
    expect(isTransmitAllowed()).toBe(true);
    key('keydown', 120);
    expect(isTransmitAllowed()).toBe(false);
    key('keyup', 120);
    expect(isTransmitAllowed()).toBe(true);
  });

  it('keeps push-to-talk open for the release delay, and a re-press inside it tells nothing', () => {
    vi.useFakeTimers();
    initHotkeys();
    saveHotkeySettings(settings({ inputMode: 'ptt', pttReleaseDelayMs: 400 }));
    const told: boolean[] = [];
    const stop = followTransmitGate((allowed) => told.push(allowed));
    key('keydown', 119);
    key('keyup', 119);
    vi.advanceTimersByTime(399);
    key('keydown', 119);
    key('keyup', 119);
    vi.advanceTimersByTime(399);
    expect(told).toEqual([false, true]);
    vi.advanceTimersByTime(1);
    expect(told).toEqual([false, true, false]);
    stop();
  });

  it('stays closed in push-to-talk mode without a key, and a throwing listener spoils nothing', () => {
    initHotkeys();
    const told: boolean[] = [];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const stops = [
      followTransmitGate(() => {
        throw new Error('boom');
      }),
      followTransmitGate((allowed) => told.push(allowed)),
    ];
    saveHotkeySettings({ inputMode: 'ptt', pttReleaseDelayMs: 200, bindings: {} });
    expect(isTransmitAllowed()).toBe(false);
    expect(told).toEqual([true, false]);
    expect(warn).toHaveBeenCalledWith('[Hotkeys] gate listener failed', expect.any(Error));
    for (const stop of stops) stop();
    warn.mockRestore();
  });
});

describe('window and shell', () => {
  it('one key seen by both sources is one press, and blur releases only the window side', async () => {
    shell = installFakeShell();
    shell.handle('set_global_hotkeys', () => true);
    const mutes = vi.fn();
    registerCallControlHandlers({ 'toggle-mute': mutes });
    store({ bindings: { 'toggle-mute': [17, 77], 'push-to-mute': [120] } });
    initHotkeys();
    await flush();
    expect(shell.calls.find((c) => c.cmd === 'set_global_hotkeys')?.args).toEqual({
      bindings: [
        { id: 'push-to-mute', keys: [120] },
        { id: 'toggle-mute', keys: [17, 77] },
      ],
    });
    key('keydown', 17);
    key('keydown', 77);
    shell.emitEvent('tuvimo://hotkey', { id: 'toggle-mute', pressed: true });
    key('keydown', 77); // auto-repeat
    shell.emitEvent('tuvimo://hotkey', { id: 'toggle-mute', pressed: false });
    key('keyup', 77);
    expect(mutes).toHaveBeenCalledTimes(1);

    shell.emitEvent('tuvimo://hotkey', { id: 'push-to-mute', pressed: true });
    key('keydown', 120);
    window.dispatchEvent(new Event('blur'));
    expect(isTransmitAllowed()).toBe(false);
    shell.emitEvent('tuvimo://hotkey', { id: 'push-to-mute', pressed: false });
    shell.emitEvent('tuvimo://hotkey', { id: 'unknown', pressed: true });
    expect(isTransmitAllowed()).toBe(true);
  });

  it.each([
    ['false', () => false],
    ['an error', () => {
      throw new Error('refused');
    }],
  ])('a shell answering %s leaves the hotkeys window-only', async (_what, answer) => {
    shell = installFakeShell();
    shell.handle('set_global_hotkeys', answer);
    initHotkeys();
    expect(globalHotkeysActive()).toBe(true);
    await flush();
    expect(globalHotkeysActive()).toBe(false);
  });
});

describe('recording', () => {
  it.each([
    ['Ctrl, M, released', [[17, 'down'], [77, 'down'], [77, 'up'], [17, 'up']], [17, 77]],
    ['Esc alone cancels', [[27, 'down'], [27, 'up']], null],
    ['Esc with a key is kept', [[27, 'down'], [65, 'down'], [65, 'up'], [27, 'up']], [27, 65]],
    ['right Ctrl folds, a held key pressed again adds nothing', [[163, 'down'], [66, 'down'], [66, 'up'], [66, 'down'], [66, 'up'], [163, 'up']], [17, 66]],
  ] as const)('%s', async (_what, steps, expected) => {
    const live: number[][] = [];
    const done = captureHotkey((keys) => live.push(keys), new AbortController().signal);
    for (const [code, dir] of steps) key(dir === 'down' ? 'keydown' : 'keyup', code);
    await expect(done).resolves.toEqual(expected);
  });

  it('pauses the bindings while recording, takes the shell done event, and stops the shell capture', async () => {
    shell = installFakeShell();
    shell.handle('set_global_hotkeys', () => true);
    shell.handle('start_hotkey_capture', () => true);
    shell.handle('stop_hotkey_capture', () => null);
    const mutes = vi.fn();
    registerCallControlHandlers({ 'toggle-mute': mutes });
    store({ bindings: { 'toggle-mute': [17] } });
    initHotkeys();
    const live: number[][] = [];
    const done = captureHotkey((keys) => live.push(keys), new AbortController().signal);
    await flush();
    key('keydown', 17);
    shell.emitEvent('tuvimo://hotkey-capture', { keys: [17], done: false });
    shell.emitEvent('tuvimo://hotkey-capture', { keys: [17, 65], done: true });
    await expect(done).resolves.toEqual([17, 65]);
    expect(mutes).not.toHaveBeenCalled();
    expect(live).toEqual([[17], [17], [17, 65]]);
    expect(shell.calls.map((c) => c.cmd)).toContain('stop_hotkey_capture');
  });

  it('an abort settles with null', async () => {
    const controller = new AbortController();
    const done = captureHotkey(() => {}, controller.signal);
    key('keydown', 65);
    controller.abort();
    await expect(done).resolves.toBeNull();
  });
});
