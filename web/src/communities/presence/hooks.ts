// React views of presence: the own status and the presence maps.
import { useSyncExternalStore } from 'react';
import { PRESENCE_CHANGE_EVENT, getCurrentUserStatus, type Status } from './ownStatus';
import { getPresence, subscribePresence, type PresenceState } from './presenceStore';

const subscribeOwn = (listener: () => void) => {
  window.addEventListener(PRESENCE_CHANGE_EVENT, listener);
  return () => window.removeEventListener(PRESENCE_CHANGE_EVENT, listener);
};

export function useOwnStatus(): Status | null {
  return useSyncExternalStore(subscribeOwn, getCurrentUserStatus, getCurrentUserStatus);
}

export function usePresence(): PresenceState {
  return useSyncExternalStore(subscribePresence, getPresence, getPresence);
}
