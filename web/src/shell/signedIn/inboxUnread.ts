// The count of the notification bell: one store for the page, refreshed from the server.
import { api } from '../api/api';

let count = 0;
let everSet = false;
let sequence = 0;
const subscribers = new Set<(count: number) => void>();

export function setInboxUnread(value: number): void {
  const next = Number.isFinite(value) ? Math.max(0, Math.trunc(value)) : 0;
  if (everSet && next === count) return;
  count = next;
  everSet = true;
  for (const subscriber of [...subscribers]) subscriber(count);
}

export function getInboxUnread(): number {
  return count;
}

export function subscribeInboxUnread(listener: (count: number) => void): () => void {
  subscribers.add(listener);
  return () => {
    subscribers.delete(listener);
  };
}

export function incrementInboxUnread(): void {
  setInboxUnread(count + 1);
}

/** Asks the server; only the answer of the newest request counts, failures keep the old value. */
export async function refreshInboxUnread(): Promise<number> {
  const mine = ++sequence;
  try {
    const answer = await api.getUnreadNotificationsCount<{ count?: unknown } | null>();
    if (mine === sequence && answer && typeof answer.count === 'number') setInboxUnread(answer.count);
  } catch {
    // the old count stays
  }
  return count;
}

/** Back to the start state (tests). */
export function resetInboxUnreadForTests(): void {
  count = 0;
  everSet = false;
  sequence = 0;
  subscribers.clear();
}
