// Messaging reads that the snapshot cache serves.

import { cachedApiGet, getLinkPreview, type CachedGetOptions } from '../snapshotCache';

export const messagingMethods = {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getDirectMessageUsers: <T = any>(options?: CachedGetOptions) => cachedApiGet<T>('/api/users/direct-messages', options),
  getLinkPreview: (url: string) => getLinkPreview(url),
};
