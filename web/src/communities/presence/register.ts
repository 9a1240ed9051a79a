// Plugs presence into the layers below: do-not-disturb for notifications and the mobile shell,
// the history statuses of messaging, the "status-updated"/"profile-updated" frames, and the
// user panel beside the chat view, and the custom statuses beside message authors.
import { createElement } from 'react';
import { registerMessagingSeams } from '../../messaging/seams';
import { registerSocketOwner } from '../../messaging/dispatcher';
import { setDndProvider } from '../../shell/mobile/callBridgeNotifications';
import { registerSignedInFeatures } from '../../shell/signedIn/features';
import { getCurrentUserStatus, isDoNotDisturb } from './ownStatus';
import { getPresence, handlePresenceFrame, mergeStatuses, subscribePresence } from './presenceStore';
import { UserPanel } from './UserPanel';
import { AuthorStatus } from './AuthorStatus';
import { handleFriendsFrame } from '../friends/friendsStore';
import '../friends/friends.css';
import './presence.css';

export function registerPresence(): void {
  registerMessagingSeams({
    isDoNotDisturb,
    mergePresence: mergeStatuses,
    authorCustomStatus: (userId) => createElement(AuthorStatus, { userId }),
    userStatus: (userId) => getPresence().statuses[String(userId)] ?? null,
    subscribeUserStatuses: subscribePresence,
  });
  setDndProvider(isDoNotDisturb);
  registerSocketOwner('presence', handlePresenceFrame);
  registerSocketOwner('friends', handleFriendsFrame);
  registerSignedInFeatures({ overlays: [UserPanel] });
}

// The end-to-end tests read what presence holds.
declare global {
  interface Window {
    __tuvimoPresence?: { state: typeof getPresence; own: typeof getCurrentUserStatus };
  }
}
if (typeof window !== 'undefined' && (window as Window & { __tuvimoE2E?: unknown }).__tuvimoE2E) {
  window.__tuvimoPresence = { state: getPresence, own: getCurrentUserStatus };
}
