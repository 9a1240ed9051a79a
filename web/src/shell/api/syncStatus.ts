// Progress of the chat refresh that the connection indicator shows.

export interface SyncStatus {
  phase: 'idle' | 'syncing' | 'ready' | 'error';
  done: number;
  total: number;
  lastSyncAt: number | null;
  error: string | null;
}

const INITIAL: SyncStatus = { phase: 'idle', done: 0, total: 0, lastSyncAt: null, error: null };

let status: SyncStatus = { ...INITIAL };
const listeners = new Set<(status: SyncStatus) => void>();

function replace(next: SyncStatus): void {
  status = next;
  for (const listener of [...listeners]) {
    try {
      listener(status);
    } catch {
      // A failing listener does not stop the others.
    }
  }
}

export function getSyncStatus(): SyncStatus {
  return status;
}

export function subscribeSyncStatus(listener: (status: SyncStatus) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function startSyncStatus(total: number): void {
  replace({ ...status, phase: 'syncing', done: 0, total: Math.max(0, total), error: null });
}

export function advanceSyncStatus(done: number, total?: number): void {
  replace({ ...status, phase: 'syncing', done, total: total ?? status.total });
}

export function finishSyncStatus(): void {
  replace({ ...status, phase: 'ready', done: status.total, lastSyncAt: Date.now(), error: null });
}

export function failSyncStatus(error: string): void {
  replace({ ...status, phase: 'error', error });
}

export function resetSyncStatus(): void {
  replace({ ...INITIAL });
}
