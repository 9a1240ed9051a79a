// Group conversations (cached reads).

import { cachedApiGet, type CachedGetOptions } from '../snapshotCache';

export const conversationMethods = {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getConversationByChannel: <T = any>(channelId: number | string, options?: CachedGetOptions) =>
    cachedApiGet<T>(`/api/conversations/by-channel/${channelId}`, options),
};
