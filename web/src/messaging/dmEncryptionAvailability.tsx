// Whether this host offers protected direct messages: checked once per signed-in session. When it
// does, this device's identity is set up in the background (its failures only mean "not yet").
import { useEffect, useSyncExternalStore, type ReactNode } from 'react';
import { ApiError, currentSession } from '../shell/api/requestCore';
import { getOwnDmEncryptionIdentity, initializeDmEncryptionDevice } from './dmEncryptionIdentity';

export type DmEncryptionAvailability = 'checking' | 'available' | 'unavailable';

const RETRY_MS = 5000;
const sessionKey = () => {
  const { apiBase, token } = currentSession();
  return token ? JSON.stringify([apiBase, token]) : null;
};

let state: DmEncryptionAvailability = 'checking';
let checkedFor: string | null = null;
let stopCurrent: (() => void) | null = null;
const listeners = new Set<() => void>();

function setState(next: DmEncryptionAvailability): void {
  if (next === state) return;
  state = next;
  for (const listener of [...listeners]) listener();
}

/** Starts the check for the current session unless it runs or ran for it already. */
export function startDmEncryptionAvailability(): void {
  const key = sessionKey();
  if (key === checkedFor) return;
  stopCurrent?.();
  stopCurrent = null;
  checkedFor = key;
  setState('checking');
  if (!key) return;
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stillOurs = () => !controller.signal.aborted && sessionKey() === key;
  const attempt = async () => {
    timer = null;
    try {
      const entry = await getOwnDmEncryptionIdentity(controller.signal);
      if (!stillOurs()) return;
      if (entry && typeof entry.scope === 'string' && Number.isSafeInteger(entry.user_id) && entry.user_id > 0) {
        setState('available');
        initializeDmEncryptionDevice(controller.signal, entry).catch(() => {});
        return;
      }
    } catch (error) {
      if (!stillOurs()) return;
      if (error instanceof ApiError && error.status === 404) {
        setState('unavailable');
        return;
      }
    }
    if (stillOurs()) timer = setTimeout(attempt, RETRY_MS);
  };
  stopCurrent = () => {
    controller.abort();
    if (timer) clearTimeout(timer);
  };
  void attempt();
}

/** Stops the check (sign-out, tests); the next start checks again. */
export function stopDmEncryptionAvailability(): void {
  stopCurrent?.();
  stopCurrent = null;
  checkedFor = null;
  setState('checking');
}

export function dmEncryptionAvailability(): DmEncryptionAvailability {
  return sessionKey() === checkedFor ? state : 'checking';
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

export function useDmEncryptionAvailability(): DmEncryptionAvailability {
  useEffect(() => startDmEncryptionAvailability(), []);
  return useSyncExternalStore(subscribe, dmEncryptionAvailability);
}

/** Runs the check for the signed-in frame's lifetime. */
export function DmEncryptionAvailabilityProvider({ children }: { children?: ReactNode }) {
  useEffect(() => {
    startDmEncryptionAvailability();
    return stopDmEncryptionAvailability;
  }, []);
  return children;
}
