// The pins of the open conversation: read when it opens, every 15 s while the page is visible
// and whenever it becomes visible; only the latest read for the conversation still open is
// applied. The bar can be hidden until the set of pins changes (kept in memory per account).
import { useSyncExternalStore } from 'react';
import { scopedCacheKey } from '../markup';
import { getMessagePins, pinIdentity, type Pin, type PinKind, type PinList } from './api';

export const PIN_POLL_MS = 15_000;

export interface PinState {
  /** "channel:<id>" or "public:<id>"; null with nothing open. */
  key: string | null;
  pins: Pin[];
  personalSupported: boolean;
  failed: boolean;
  /** Raised whenever the hidden set changes. */
  hiddenRevision: number;
}

let state: PinState = { key: null, pins: [], personalSupported: false, failed: false, hiddenRevision: 0 };
const listeners = new Set<() => void>();
const hidden = new Map<string, Set<string>>();
let readSeq = 0;

function set(patch: Partial<PinState>) {
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
}

export const getPinState = () => state;
export function subscribePins(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
export const usePins = () => useSyncExternalStore(subscribePins, getPinState);

const hiddenKey = (key: string) => `tuvimo_hidden_pins:${scopedCacheKey(key)}`;

/** Hidden while there are pins and every one of them was showing when the viewer hid the bar. */
export function pinsHidden(s: PinState = state): boolean {
  if (!s.key || s.pins.length === 0) return false;
  const stored = hidden.get(hiddenKey(s.key));
  return !!stored && s.pins.every((p) => stored.has(pinIdentity(p)));
}

export function hideCurrentPins(): void {
  if (!state.key) return;
  hidden.set(hiddenKey(state.key), new Set(state.pins.map(pinIdentity)));
  set({ hiddenRevision: state.hiddenRevision + 1 });
}

type Reader = (kind: PinKind, id: number) => Promise<PinList>;
let reader: Reader = getMessagePins;

/** Reads the pins of the open conversation again. */
export async function reloadPins(): Promise<void> {
  const key = state.key;
  if (!key) return;
  const [kind, id] = key.split(':') as [PinKind, string];
  const seq = ++readSeq;
  try {
    const list = await reader(kind, Number(id));
    if (state.key !== key || seq !== readSeq) return;
    set({ pins: list.pins, personalSupported: list.personal_supported, failed: false });
  } catch {
    if (state.key === key && seq === readSeq) set({ failed: true });
  }
}

/** Follows the open conversation; answers the stop function. */
export function followPins(kind: PinKind, id: number | null): () => void {
  const key = id === null ? null : `${kind}:${id}`;
  if (key !== state.key) {
    readSeq += 1;
    set({ key, pins: [], personalSupported: false, failed: false });
  }
  if (key === null) return () => {};
  void reloadPins();
  const timer = setInterval(() => document.visibilityState !== 'hidden' && void reloadPins(), PIN_POLL_MS);
  const onVisible = () => document.visibilityState === 'visible' && void reloadPins();
  document.addEventListener('visibilitychange', onVisible);
  return () => {
    clearInterval(timer);
    document.removeEventListener('visibilitychange', onVisible);
  };
}

/** Message ids of the pins, for the pin marks in the list. */
export const pinnedIds = (s: PinState) => [...new Set(s.pins.map((p) => p.id))];

export function resetPinsForTests(read: Reader = getMessagePins): void {
  reader = read;
  hidden.clear();
  readSeq = 0;
  state = { key: null, pins: [], personalSupported: false, failed: false, hiddenRevision: 0 };
}
