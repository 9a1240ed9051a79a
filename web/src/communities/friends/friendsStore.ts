// The incoming friend-request count and the friends socket frames: "friend:added",
// "friend-request" (an incoming one counts at once and sounds unless do-not-disturb) and
// "user-blocked" (the open conversation's send rights are read again).
import { useSyncExternalStore } from 'react';
import type { WsEnvelope } from '../../shell/api/socket';
import { invalidateFriendships } from '../../shell/api/snapshotCache';
import { seams } from '../../messaging/seams';
import { readOpenChannelAccess } from '../guildChannels';
import { isDoNotDisturb } from '../presence/ownStatus';
import { FRIENDS_CHANGED_EVENT, FRIEND_REQUEST_ACTION_EVENT, socialApi } from '../socialApi';

let count = 0;
const listeners = new Set<() => void>();

function setCount(next: number): void {
  if (next === count) return;
  count = next;
  for (const l of [...listeners]) l();
}

export function getIncomingCount(): number {
  return count;
}

export function useIncomingCount(): number {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    getIncomingCount,
    getIncomingCount,
  );
}

/** Reads the count again; a failure keeps the old one. */
export async function refreshIncomingCount(): Promise<void> {
  try {
    const answer = await socialApi.getIncomingRequestsCount();
    if (typeof answer?.count === 'number' && Number.isFinite(answer.count)) setCount(Math.max(0, answer.count));
  } catch {
    // the badge keeps what it showed
  }
}

const friendsChanged = () => window.dispatchEvent(new Event(FRIENDS_CHANGED_EVENT));

export function handleFriendsFrame(message: WsEnvelope): void {
  const data = message.data as Record<string, unknown> | null | undefined;
  if (data === undefined || data === null) return;
  // The other side changed the relation: the friendship states read before are stale.
  if (message.type === 'friend:added' || message.type === 'friend-request' || message.type === 'user-blocked') invalidateFriendships();
  if (message.type === 'friend:added') {
    friendsChanged();
    void refreshIncomingCount();
  } else if (message.type === 'friend-request') {
    friendsChanged();
    const type = data.type;
    if (type === 'incoming') {
      setCount(count + 1);
      if (!isDoNotDisturb()) seams().playUiSound('notification', 0.5);
    } else if (type === 'accepted' || type === 'declined' || type === 'cancelled') {
      void refreshIncomingCount();
    }
  } else if (message.type === 'user-blocked') {
    void readOpenChannelAccess();
    void refreshIncomingCount();
  }
}

/** The count follows the session: read at start and after every friendship action here. */
export function startFriends(): () => void {
  const onAction = () => void refreshIncomingCount();
  void refreshIncomingCount();
  window.addEventListener(FRIEND_REQUEST_ACTION_EVENT, onAction);
  return () => {
    window.removeEventListener(FRIEND_REQUEST_ACTION_EVENT, onAction);
    setCount(0);
  };
}
