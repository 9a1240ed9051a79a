// Synchronised preferences (read side).

import { cachedApiGet, type CachedGetOptions } from '../snapshotCache';

export const preferenceMethods = {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getPreferences: <T = any>(options?: CachedGetOptions) => cachedApiGet<T>('/api/me/preferences', options),
};
