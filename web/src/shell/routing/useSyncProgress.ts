import { useEffect, useState, useSyncExternalStore } from 'react';
import { getSyncStatus, subscribeSyncStatus, type SyncStatus } from '../api/syncStatus';

export interface SyncProgress extends SyncStatus {
  isOnline: boolean;
  isSyncing: boolean;
}

export function useOnline(): boolean {
  const [online, setOnline] = useState(() => typeof navigator === 'undefined' || navigator.onLine !== false);
  useEffect(() => {
    const update = () => setOnline(navigator.onLine !== false);
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  }, []);
  return online;
}

export function useSyncProgress(): SyncProgress {
  const isOnline = useOnline();
  const status = useSyncExternalStore(subscribeSyncStatus, getSyncStatus, getSyncStatus);
  return { ...status, isOnline, isSyncing: isOnline && status.phase === 'syncing' };
}
