// Deleting the account, and the sign-out on every host that follows.

import { getApiUrl } from './addresses';
import { getHostSessionToken, listHostSessions, removeHostSession, type HostSession } from './hosts';
import { profileMethods } from './methods/profiles';
import { removeToken, timeoutSignal, universalFetch } from './requestCore';
import { clientServices } from './services';
import { getRawToken } from './sessionStore';
import { profileUser } from './snapshotCache';
import { resetSyncStatus } from './syncStatus';

export interface AccountDeletionStatus {
  can_delete: boolean;
  username: string;
  home_host: string;
  owners: Array<{ type: 'guild' | 'public'; id: number; name: string; host?: string }>;
  unavailable_hosts: string[];
}

export function getAccountDeletionStatus(): Promise<AccountDeletionStatus> {
  return universalFetch<AccountDeletionStatus>(`${getApiUrl()}/api/account/deletion`, {
    headers: { Authorization: `Bearer ${getRawToken() ?? ''}` },
  });
}

function homeOf(profile: unknown): string {
  const user = profileUser(profile);
  const home = user.home_host || user.hostname;
  return typeof home === 'string' ? home : '';
}

/** The host sessions that belong to the same account (same origin user and home host). */
export async function findSameAccountSessions(): Promise<HostSession[]> {
  const own = await profileMethods.getProfile();
  const originUserId = profileUser(own).origin_user_id;
  const home = homeOf(own);
  const checks = listHostSessions().map(async (session) => {
    try {
      const answer = await universalFetch(`${session.apiBaseUrl}/api/profile`, {
        headers: { Authorization: `Bearer ${session.token}` },
        signal: timeoutSignal(8000),
      });
      const same =
        originUserId !== undefined &&
        originUserId !== null &&
        profileUser(answer).origin_user_id === originUserId &&
        homeOf(answer) === home;
      return same ? session : null;
    } catch {
      return null;
    }
  });
  return (await Promise.all(checks)).filter((session): session is HostSession => session !== null);
}

export async function deleteAccount(currentPassword: string): Promise<unknown> {
  const sessions = await findSameAccountSessions();
  const answer = await universalFetch(`${getApiUrl()}/api/account/delete`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${getRawToken() ?? ''}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ current_password: currentPassword, confirmation: 'delete-account' }),
    signal: timeoutSignal(45000),
  });
  finishAccountDeletion(sessions);
  return answer;
}

/** Signs out of the deleted account; a session renewed meanwhile stays. */
export function finishAccountDeletion(sessions: HostSession[] = []): void {
  for (const session of sessions) {
    if (getHostSessionToken(session.apiBaseUrl) === session.token) removeHostSession(session.apiBaseUrl);
  }
  removeToken();
  const services = clientServices();
  for (const clear of [services.clearChatsCache, services.clearCachedDirectories, services.clearChatStore]) {
    try {
      void clear();
    } catch {
      // each cache is cleared on its own
    }
  }
  resetSyncStatus();
  try {
    sessionStorage.removeItem('tuvimo.pendingSlug');
    sessionStorage.setItem('tuvimo.accountDeleted', '1');
  } catch {
    // storage failures are ignored
  }
  window.dispatchEvent(new Event('auth:invalid-token'));
}
