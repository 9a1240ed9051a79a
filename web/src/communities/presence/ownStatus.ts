// The signed-in user's own status: null until the first profile load, then set by the user
// panel, the status menu, the desktop integration's requests and automatic idle.
export type Status = 'online' | 'idle' | 'dnd' | 'invisible';

export const STATUSES: readonly Status[] = ['online', 'idle', 'dnd', 'invisible'];
export const PRESENCE_CHANGE_EVENT = 'tuvimo:presence-change';

export function isStatus(value: unknown): value is Status {
  return typeof value === 'string' && (STATUSES as readonly string[]).includes(value);
}

/** Unknown and invisible users are shown as offline. */
export function isShownOnline(status: unknown): boolean {
  return isStatus(status) && status !== 'invisible';
}

let current: Status | null = null;

export function getCurrentUserStatus(): Status | null {
  return current;
}

export function setCurrentUserStatus(status: Status | null): void {
  current = status;
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(PRESENCE_CHANGE_EVENT));
}

export function isDoNotDisturb(): boolean {
  return current === 'dnd';
}
