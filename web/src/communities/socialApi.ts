// The social side's server operations: the own status, friends, friend requests and search,
// adding by address, blocks, and the friendship-state cache (shared with the shell's snapshot
// cache). Every friendship or block change empties that cache first.
import { apiRequest } from '../shell/api/api';
import { invalidateFriendships, readFriendshipStatus } from '../shell/api/snapshotCache';
import type { PublishedActivity } from './activity/activityClient';
import type { Status } from './presence/ownStatus';

type Id = number | string;
const seg = (id: Id) => encodeURIComponent(String(id));
const json = (method: string, body: unknown) => ({ method, body: JSON.stringify(body) });

export type FriendshipState = 'none' | 'pending_outgoing' | 'pending_incoming' | 'friends';

export interface Friend {
  friendship_id: number;
  user_id: number;
  username: string;
  display_name: string | null;
  avatar_url: string | null;
  status: string;
  last_seen: string | null;
  last_seen_privacy?: string;
  custom_text: string | null;
}

export interface FriendRequest {
  id: number;
  user: { id?: number; username: string; display_name: string | null; avatar_url: string | null };
}

export interface FoundUser {
  id: number;
  username: string;
  display_name: string | null;
  avatar_url: string | null;
  friendship_status?: string;
  is_requester?: boolean;
}

export type StatusBody = { status: Status } | { custom_text: string | null; custom_emoji: string | null } | { activities: PublishedActivity[] };

export const FRIENDS_CHANGED_EVENT = 'tuvimo_friends_changed';
export const FRIEND_REQUEST_ACTION_EVENT = 'friendRequestAction';

function mutation<T>(path: string, init: RequestInit): Promise<T> {
  invalidateFriendships();
  return apiRequest<T>(path, init);
}

export const socialApi = {
  updateStatus: (body: StatusBody, signal?: AbortSignal) => apiRequest<unknown>('/api/status', { ...json('PUT', body), signal }),

  getFriends: () => apiRequest<{ friends?: Friend[] }>('/api/friends'),
  getFriendRequests: () => apiRequest<{ incoming?: FriendRequest[]; outgoing?: FriendRequest[] }>('/api/friends/requests'),
  getIncomingRequestsCount: () => apiRequest<{ count?: number }>('/api/friends/requests/count'),
  sendFriendRequest: (target: { user_id: number } | { username: string }) => mutation<unknown>('/api/friends/request', json('POST', target)),
  acceptFriendRequest: (requestId: Id) => mutation<{ friend?: Friend }>(`/api/friends/request/${seg(requestId)}/accept`, json('POST', {})),
  declineFriendRequest: (requestId: Id) => mutation<unknown>(`/api/friends/request/${seg(requestId)}/decline`, json('POST', {})),
  cancelFriendRequest: (requestId: Id) => mutation<unknown>(`/api/friends/request/${seg(requestId)}`, { method: 'DELETE' }),
  removeFriend: (userId: Id) => mutation<unknown>(`/api/friends/${seg(userId)}`, { method: 'DELETE' }),
  getFriendshipStatus: (userId: Id) =>
    readFriendshipStatus(userId, () => apiRequest<{ status: FriendshipState; request_id: number | null }>(`/api/friends/status/${seg(userId)}`)),
  searchUsersForFriends: (text: string, limit?: number) => {
    const q = new URLSearchParams({ q: text });
    if (limit !== undefined) q.set('limit', String(limit));
    return apiRequest<{ users?: FoundUser[] }>(`/api/friends/search?${q.toString()}`);
  },
  addFriendByAddress: async (address: string) => {
    const answer = await apiRequest<unknown>('/api/federation/add-friend', json('POST', { address }));
    window.dispatchEvent(new Event(FRIENDS_CHANGED_EVENT));
    return answer;
  },

  getBlockedUsers: () => apiRequest<{ blocked_users?: { id: number; user_id: number; username?: string; display_name?: string | null }[] }>('/api/blocks'),
  blockUser: (userId: Id, reason?: string) => mutation<unknown>('/api/blocks', json('POST', reason === undefined ? { user_id: Number(userId) } : { user_id: Number(userId), reason })),
  unblockUser: (userId: Id) => apiRequest<unknown>(`/api/blocks/${seg(userId)}`, { method: 'DELETE' }),
  checkBlock: (userId: Id) => apiRequest<{ direction?: string }>(`/api/blocks/check/${seg(userId)}`),

  /** A report that carries a private message follows no redirect: it goes to this server or nowhere. */
  submitReport: (body: Record<string, unknown>, privateMessage: boolean) =>
    apiRequest<unknown>('/api/reports', { ...json('POST', body), ...(privateMessage ? { redirect: 'error' as RequestRedirect } : {}) }),
  getMyReports: () => apiRequest<{ items?: { id: number; target_type: string; target_label: string | null; status: string }[] }>('/api/reports/mine'),
  getReportCatalog: () => apiRequest<{ categories?: { value: string; label: string }[] }>('/api/reports/catalog'),
  deleteFile: (fileId: Id) => apiRequest<unknown>(`/api/files/${seg(fileId)}`, { method: 'DELETE' }),

  getDirectMessageActivity: (channelId: Id) => apiRequest<{ messages?: unknown[]; calls?: unknown[] }>(`/api/direct-messages/${seg(channelId)}/activity`),
};
