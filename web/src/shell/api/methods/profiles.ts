// Profiles: the own profile and other users' profiles (cached reads).

import { getApiUrl } from '../addresses';
import { setViewerHost } from '../hosts';
import { getRawToken } from '../sessionStore';
import { apiRequest } from '../requestCore';
import {
  cachedApiGet,
  getSnapshotGeneration,
  profileUser,
  snapshotScope,
  storeOwnProfile,
  storeUpdatedProfile,
  type CachedGetOptions,
} from '../snapshotCache';

export const profileMethods = {
  /** The own profile; it also fills the session's caches and sets the viewer host. */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getProfile: async <T = any>(options: CachedGetOptions = {}): Promise<T> => {
    const token = getRawToken();
    const scope = snapshotScope(getApiUrl(), token);
    const generation = getSnapshotGeneration();
    const profile = await cachedApiGet<T>('/api/profile', options);
    storeOwnProfile(profile, scope, generation);
    if (getRawToken() === token) {
      const user = profileUser(profile);
      const home = typeof user.home_host === 'string' && user.home_host ? user.home_host : user.hostname;
      setViewerHost(typeof home === 'string' && home ? home : null);
    }
    return profile;
  },

  /** Changes fields of the own profile; the answer replaces the session's cached profile. */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  updateProfile: async <T = any>(fields: Record<string, unknown>): Promise<T> => {
    const scope = snapshotScope();
    const generation = getSnapshotGeneration();
    const profile = await apiRequest<T>('/api/profile', { method: 'PUT', body: JSON.stringify(fields) });
    storeUpdatedProfile(profile, scope, generation);
    return profile;
  },

  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getUserProfile: async <T = any>(userId: number | string, options: CachedGetOptions = {}): Promise<T> => {
    const profile = await cachedApiGet<T>(`/api/profile/${userId}`, options);
    window.dispatchEvent(new CustomEvent('tuvimo_profile_cached', { detail: { userId } }));
    return profile;
  },
};
