// The hotkeys: nine call and window actions on key combinations, seen in the page's own window and,
// inside the desktop shell, system-wide through the shell's key hooks. Both sources fold into one
// pressed state per action. Push-to-talk and push-to-mute hold the transmit gate the call media
// follows. Also the recording of a new combination and the key names shown for it.
import { handleCallControlAction } from '../../calls/callControls';
import { registerTransmitGate } from '../../calls/media/transmitGate';
import { getCurrentUserStatus } from '../../communities/presence/ownStatus';
import { isAndroidShell, isInsideShell } from '../../shell/bridge/platform';
import { invoke } from '../../shell/native/core';
import { listen, type UnlistenFn } from '../../shell/native/event';
import { getCurrentWindow } from '../../shell/native/window';

export const HOTKEY_ACTIONS = [
  { id: 'push-to-talk', labelKey: 'desktop.actionPushToTalk' },
  { id: 'push-to-mute', labelKey: 'desktop.actionPushToMute' },
  { id: 'toggle-mute', labelKey: 'desktop.actionToggleMute' },
  { id: 'toggle-deafen', labelKey: 'desktop.actionToggleDeafen' },
  { id: 'toggle-camera', labelKey: 'desktop.actionToggleCamera' },
  { id: 'leave-call', labelKey: 'desktop.actionLeaveCall' },
  { id: 'toggle-dnd', labelKey: 'desktop.actionToggleDnd' },
  { id: 'show-window', labelKey: 'desktop.actionShowWindow' },
  { id: 'open-settings', labelKey: 'desktop.actionOpenSettings' },
] as const;

export type HotkeyActionId = (typeof HOTKEY_ACTIONS)[number]['id'];
export type InputMode = 'voice' | 'ptt';

export interface HotkeySettings {
  inputMode: InputMode;
  pttReleaseDelayMs: number;
  bindings: Partial<Record<HotkeyActionId, number[]>>;
}

export const HOTKEYS_STORAGE_KEY = 'tuvimo_hotkeys';
export const HOTKEYS_CHANGED_EVENT = 'tuvimoHotkeysChanged';
export const HOTKEY_EVENT = 'tuvimo://hotkey';
export const HOTKEY_CAPTURE_EVENT = 'tuvimo://hotkey-capture';
export const PTT_RELEASE_DELAYS = [0, 100, 200, 400, 800] as const;
const DEFAULT_RELEASE_DELAY_MS = 200;
const MAX_RELEASE_DELAY_MS = 2000;
const MAX_KEYS = 4;
const ESC = 27;

const ACTION_IDS: ReadonlySet<string> = new Set(HOTKEY_ACTIONS.map((a) => a.id));

function isActionId(id: unknown): id is HotkeyActionId {
  return typeof id === 'string' && ACTION_IDS.has(id);
}

/** The shell's folding: the two keys of Shift, Ctrl, Alt and Win are one key each. */
export function normalizeKeyCode(code: number): number {
  if (code === 160 || code === 161) return 16;
  if (code === 162 || code === 163) return 17;
  if (code === 164 || code === 165) return 18;
  if (code === 92) return 91;
  return code;
}

/** Integer codes 3..255, folded, without repeats, at most four; null when none is left. */
export function normalizeBinding(value: unknown): number[] | null {
  if (!Array.isArray(value)) return null;
  const out: number[] = [];
  for (const element of value) {
    const n = Number(element);
    if (!Number.isInteger(n) || n < 3 || n > 255) continue;
    const folded = normalizeKeyCode(n);
    if (!out.includes(folded)) out.push(folded);
  }
  return out.length ? out.slice(0, MAX_KEYS) : null;
}

function defaults(): HotkeySettings {
  return { inputMode: 'voice', pttReleaseDelayMs: DEFAULT_RELEASE_DELAY_MS, bindings: {} };
}

function readRecord(raw: unknown): HotkeySettings {
  const record = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const delay = record.pttReleaseDelayMs;
  const bindings: HotkeySettings['bindings'] = {};
  const stored = record.bindings;
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    for (const { id } of HOTKEY_ACTIONS) {
      const keys = normalizeBinding((stored as Record<string, unknown>)[id]);
      if (keys) bindings[id] = keys;
    }
  }
  return {
    inputMode: record.inputMode === 'ptt' ? 'ptt' : 'voice',
    pttReleaseDelayMs:
      typeof delay === 'number' && Number.isFinite(delay)
        ? Math.min(MAX_RELEASE_DELAY_MS, Math.max(0, Math.round(delay)))
        : DEFAULT_RELEASE_DELAY_MS,
    bindings,
  };
}

export function loadHotkeySettings(): HotkeySettings {
  try {
    const text = localStorage.getItem(HOTKEYS_STORAGE_KEY);
    return text === null ? defaults() : readRecord(JSON.parse(text));
  } catch {
    return defaults();
  }
}

// ---- run-time state ----
let cache: HotkeySettings | null = null;
let globalActive = false;
const heldKeys = new Set<number>();
const windowActive = new Set<HotkeyActionId>();
const shellActive = new Set<HotkeyActionId>();
let pushToTalk = false;
let pushToMute = false;
let releaseTimer: ReturnType<typeof setTimeout> | null = null;
const gateListeners = new Set<(allowed: boolean) => void>();
let lastGate: boolean | null = null;
let capturing = false;
let started = false;
const globalListeners = new Set<(active: boolean) => void>();
const windowRemovers: (() => void)[] = [];

export function getHotkeySettings(): HotkeySettings {
  cache ??= loadHotkeySettings();
  return cache;
}

export function saveHotkeySettings(settings: HotkeySettings): void {
  try {
    const text = JSON.stringify(settings);
    if (localStorage.getItem(HOTKEYS_STORAGE_KEY) !== text) localStorage.setItem(HOTKEYS_STORAGE_KEY, text);
  } catch (error) {
    console.warn('[Hotkeys] save failed:', error);
  }
  cache = settings;
  window.dispatchEvent(new CustomEvent(HOTKEYS_CHANGED_EVENT, { detail: settings }));
  void pushGlobalHotkeys();
  reevaluateGate();
}

export function globalHotkeysActive(): boolean {
  return globalActive;
}

// ---- the transmit gate ----
export function isTransmitAllowed(): boolean {
  if (isAndroidShell()) return true;
  if (pushToMute) return false;
  if (getHotkeySettings().inputMode === 'ptt') return pushToTalk;
  return true;
}

function tell(listener: (allowed: boolean) => void, value: boolean): void {
  try {
    listener(value);
  } catch (error) {
    console.warn('[Hotkeys] gate listener failed', error);
  }
}

function reevaluateGate(): void {
  const value = isTransmitAllowed();
  if (value === lastGate) return;
  lastGate = value;
  for (const listener of [...gateListeners]) tell(listener, value);
}

export function subscribeTransmitGate(listener: (allowed: boolean) => void): () => void {
  gateListeners.add(listener);
  const value = isTransmitAllowed();
  lastGate ??= value;
  tell(listener, value);
  return () => {
    gateListeners.delete(listener);
  };
}

// ---- actions ----
async function showWindow(): Promise<void> {
  if (!isInsideShell()) {
    window.focus();
    return;
  }
  try {
    const current = getCurrentWindow();
    await current.show();
    await current.unminimize();
    await current.setFocus();
  } catch (error) {
    console.warn('[Hotkeys] Не удалось показать окно:', error);
  }
}

function runAction(id: HotkeyActionId, pressed: boolean): void {
  if (id === 'push-to-talk') {
    if (releaseTimer !== null) clearTimeout(releaseTimer);
    releaseTimer = null;
    if (pressed) {
      pushToTalk = true;
      reevaluateGate();
    } else {
      releaseTimer = setTimeout(() => {
        releaseTimer = null;
        pushToTalk = false;
        reevaluateGate();
      }, getHotkeySettings().pttReleaseDelayMs);
    }
    return;
  }
  if (id === 'push-to-mute') {
    pushToMute = pressed;
    reevaluateGate();
    return;
  }
  if (!pressed) return;
  if (id === 'toggle-dnd') {
    handleCallControlAction(getCurrentUserStatus() === 'dnd' ? 'set-status-online' : 'set-status-dnd');
  } else if (id === 'show-window') {
    void showWindow();
  } else if (id === 'open-settings') {
    void showWindow().then(() => handleCallControlAction('open-settings'));
  } else {
    handleCallControlAction(id);
  }
}

function combine(set: Set<HotkeyActionId>, id: HotkeyActionId, active: boolean): void {
  const before = windowActive.has(id) || shellActive.has(id);
  if (active) set.add(id);
  else set.delete(id);
  const after = windowActive.has(id) || shellActive.has(id);
  if (before !== after) runAction(id, after);
}

function evaluateWindowKeys(): void {
  if (capturing) return;
  const { bindings } = getHotkeySettings();
  for (const { id } of HOTKEY_ACTIONS) {
    const keys = bindings[id];
    const active = !!keys && keys.length > 0 && keys.every((k) => heldKeys.has(k));
    if (active !== windowActive.has(id)) combine(windowActive, id, active);
  }
}

/** Mouse button numbers of the page's events to the codes 4, 5 and 6; null for the others. */
function mouseCode(button: number): number | null {
  return button === 1 ? 4 : button === 3 ? 5 : button === 4 ? 6 : null;
}

// ---- the shell ----
export async function pushGlobalHotkeys(): Promise<void> {
  if (!isInsideShell()) return;
  const { bindings } = getHotkeySettings();
  const list = HOTKEY_ACTIONS.flatMap(({ id }) => {
    const keys = bindings[id];
    return keys && keys.length ? [{ id, keys }] : [];
  });
  try {
    globalActive = (await invoke<boolean>('set_global_hotkeys', { bindings: list })) === true;
  } catch (error) {
    globalActive = false;
    console.warn('[Hotkeys] Не удалось назначить глобальные клавиши:', error);
  }
  for (const listener of [...globalListeners]) listener(globalActive);
}

/** Calls back whenever the shell answers a binding list (the card's description follows it). */
export function onGlobalHotkeysActiveChange(listener: (active: boolean) => void): () => void {
  globalListeners.add(listener);
  return () => {
    globalListeners.delete(listener);
  };
}

export function initHotkeys(): void {
  if (started || typeof window === 'undefined' || isAndroidShell()) return;
  started = true;
  globalActive = isInsideShell();
  registerTransmitGate({ isTransmitAllowed, onTransmitGateChange: subscribeTransmitGate });
  const keyDown = (e: KeyboardEvent) => {
    if (e.keyCode > 0) heldKeys.add(normalizeKeyCode(e.keyCode));
    evaluateWindowKeys();
  };
  const keyUp = (e: KeyboardEvent) => {
    heldKeys.delete(normalizeKeyCode(e.keyCode));
    evaluateWindowKeys();
  };
  const mouse = (down: boolean) => (e: MouseEvent) => {
    const code = mouseCode(e.button);
    if (code === null) return;
    if (down) heldKeys.add(code);
    else heldKeys.delete(code);
    evaluateWindowKeys();
  };
  const add = <K extends keyof WindowEventMap>(type: K, listener: (e: WindowEventMap[K]) => void, capture = true) => {
    window.addEventListener(type, listener, capture);
    windowRemovers.push(() => window.removeEventListener(type, listener, capture));
  };
  add('keydown', keyDown);
  add('keyup', keyUp);
  add('mousedown', mouse(true));
  add('mouseup', mouse(false));
  add('blur', () => {
    heldKeys.clear();
    evaluateWindowKeys();
  }, false);
  add('storage', (e) => {
    if (e.key !== HOTKEYS_STORAGE_KEY) return;
    cache = null;
    void pushGlobalHotkeys();
    reevaluateGate();
  }, false);
  if (isInsideShell()) {
    listen<{ id?: unknown; pressed?: unknown }>(HOTKEY_EVENT, (event) => {
      const { id, pressed } = event.payload ?? {};
      if (isActionId(id)) combine(shellActive, id, pressed === true);
    })
      .catch((error: unknown) => console.warn('[Hotkeys] listen failed:', error))
      .finally(() => void pushGlobalHotkeys());
  }
}

// ---- capture ----
/**
 * Records one combination: resolves with its keys once every captured key is released (or the
 * shell reports the capture done), null when cancelled by Esc alone or by the signal.
 */
export function captureHotkey(onLive: (keys: number[]) => void, signal: AbortSignal): Promise<number[] | null> {
  return new Promise((resolve) => {
    capturing = true;
    const captured: number[] = [];
    const held = new Set<number>();
    let settled = false;
    let unlistenShell: UnlistenFn | null = null;
    const removers: (() => void)[] = [];

    const settle = (keys?: number[]) => {
      if (settled) return;
      settled = true;
      capturing = false;
      for (const remove of removers) remove();
      if (isInsideShell()) {
        unlistenShell?.();
        unlistenShell = null;
        invoke('stop_hotkey_capture').catch(() => {});
      }
      const result = keys ? normalizeBinding(keys) : null;
      resolve(!result || (result.length === 1 && result[0] === ESC) ? null : result);
    };

    const down = (code: number) => {
      held.add(code);
      if (!captured.includes(code)) {
        captured.push(code);
        onLive([...captured]);
      }
    };
    const up = (code: number) => {
      held.delete(code);
      if (captured.length && !captured.some((k) => held.has(k))) settle([...captured]);
    };
    const on = <E extends Event>(type: string, handler: (e: E) => void) => {
      const listener = (e: Event) => {
        e.preventDefault();
        e.stopPropagation();
        handler(e as E);
      };
      window.addEventListener(type, listener, true);
      removers.push(() => window.removeEventListener(type, listener, true));
    };
    on<KeyboardEvent>('keydown', (e) => e.keyCode > 0 && down(normalizeKeyCode(e.keyCode)));
    on<KeyboardEvent>('keyup', (e) => up(normalizeKeyCode(e.keyCode)));
    on<MouseEvent>('mousedown', (e) => {
      const code = mouseCode(e.button);
      if (code !== null) down(code);
    });
    on<MouseEvent>('mouseup', (e) => {
      const code = mouseCode(e.button);
      if (code !== null) up(code);
    });
    const abort = () => settle();
    signal.addEventListener('abort', abort);
    removers.push(() => signal.removeEventListener('abort', abort));
    if (signal.aborted) {
      settle();
      return;
    }

    if (!isInsideShell()) return;
    void (async () => {
      try {
        const unlisten = await listen<{ keys?: unknown; done?: unknown }>(HOTKEY_CAPTURE_EVENT, (event) => {
          const keys = Array.isArray(event.payload?.keys) ? (event.payload.keys as number[]) : [];
          if (settled) return;
          onLive(keys);
          if (event.payload?.done === true) settle(keys);
        });
        if (settled) {
          unlisten();
          return;
        }
        unlistenShell = unlisten;
        const answer = await invoke<boolean>('start_hotkey_capture');
        if (answer !== true) {
          unlistenShell?.();
          unlistenShell = null;
        }
      } catch {
        // The window's own listeners still record.
      }
    })();
  });
}

// ---- names ----
const KEY_NAMES: Record<number, string> = {
  8: 'Backspace', 9: 'Tab', 13: 'Enter', 16: 'Shift', 17: 'Ctrl', 18: 'Alt', 19: 'Pause', 20: 'Caps Lock',
  27: 'Esc', 32: 'Space', 33: 'Page Up', 34: 'Page Down', 35: 'End', 36: 'Home', 37: '←', 38: '↑', 39: '→',
  40: '↓', 44: 'Print Screen', 45: 'Insert', 46: 'Delete', 91: 'Win', 93: 'Menu', 106: 'Num *', 107: 'Num +',
  109: 'Num -', 110: 'Num .', 111: 'Num /', 144: 'Num Lock', 145: 'Scroll Lock', 173: 'Volume Mute',
  174: 'Volume Down', 175: 'Volume Up', 176: 'Next Track', 177: 'Previous Track', 179: 'Play/Pause',
  186: ';', 187: '=', 188: ',', 189: '-', 190: '.', 191: '/', 192: '`', 219: '[', 220: '\\', 221: ']', 222: "'",
};

export function keyName(code: number, mouseLabel: (n: number) => string): string {
  if (code >= 4 && code <= 6) return mouseLabel(code - 1);
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return String.fromCharCode(code);
  if (code >= 96 && code <= 105) return `Num ${code - 96}`;
  if (code >= 112 && code <= 135) return `F${code - 111}`;
  return KEY_NAMES[code] ?? `0x${code.toString(16).toUpperCase()}`;
}

const MODIFIER_RANK: Record<number, number> = { 17: 0, 18: 1, 16: 2, 91: 3 };

export function formatKeyCombo(keys: readonly number[], mouseLabel: (n: number) => string): string {
  const ranked = keys.map((code, index) => ({ code, index, rank: MODIFIER_RANK[code] ?? 4 }));
  ranked.sort((a, b) => a.rank - b.rank || a.index - b.index);
  return ranked.map((k) => keyName(k.code, mouseLabel)).join(' + ');
}

export function resetHotkeysForTests(): void {
  cache = null;
  globalActive = false;
  heldKeys.clear();
  windowActive.clear();
  shellActive.clear();
  pushToTalk = false;
  pushToMute = false;
  if (releaseTimer !== null) clearTimeout(releaseTimer);
  releaseTimer = null;
  gateListeners.clear();
  lastGate = null;
  capturing = false;
  started = false;
  for (const remove of windowRemovers.splice(0)) remove();
  globalListeners.clear();
}
