// Messages, files and the reads the chat prefetch uses; the snapshot reads fall back to their
// saved answers when the network is absent.

import { apiRequest } from '../requestCore';
import { cachedApiGet, getLinkPreview, type CachedGetOptions } from '../snapshotCache';

type Id = number | string;

/** A path segment for an id: digits stay as they are, anything else is percent-encoded. */
const seg = (id: Id) => encodeURIComponent(String(id));

const page = (limit: number, beforeId?: Id | null) =>
  `limit=${encodeURIComponent(String(limit))}${beforeId === undefined || beforeId === null ? '' : `&before_id=${seg(beforeId)}`}`;

export const messagingMethods = {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getDirectMessageUsers: <T = any>(options?: CachedGetOptions) => cachedApiGet<T>('/api/users/direct-messages', options),
  getLinkPreview: (url: string) => getLinkPreview(url),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getMessages: <T = any>(channelId: Id, limit = 50, beforeId?: Id | null, init?: RequestInit) =>
    apiRequest<T>(`/api/channels/${seg(channelId)}/messages?${page(limit, beforeId)}`, init),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getMessage: <T = any>(messageId: Id) => apiRequest<T>(`/api/messages/${seg(messageId)}`),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getMessageFiles: <T = any>(messageId: Id, options?: CachedGetOptions) =>
    cachedApiGet<T>(`/api/messages/${seg(messageId)}/files`, options),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getFile: <T = any>(fileId: Id, options?: CachedGetOptions) => cachedApiGet<T>(`/api/files/${seg(fileId)}`, options),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getMessageHistory: <T = any>(messageId: Id) => apiRequest<T>(`/api/messages/${seg(messageId)}/history`),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  createCallEventMessage: <T = any>(channelId: Id, subtype: string, extra: Record<string, unknown> = {}) =>
    apiRequest<T>(`/api/channels/${seg(channelId)}/messages/call-event`, {
      method: 'POST',
      body: JSON.stringify({ ...extra, subtype }),
    }),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getPublicSubscriptions: <T = any>(options?: CachedGetOptions) => cachedApiGet<T>('/api/publics/subscriptions', options),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getPublic: <T = any>(publicId: Id, options?: CachedGetOptions) => cachedApiGet<T>(`/api/publics/${seg(publicId)}`, options),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getPublicMessages: <T = any>(publicId: Id, limit = 30, beforeId?: Id | null) =>
    apiRequest<T>(`/api/publics/${seg(publicId)}/messages?${page(limit, beforeId)}`),
};
