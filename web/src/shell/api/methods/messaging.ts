// Messages, files and the reads the chat prefetch uses; the snapshot reads fall back to their
// saved answers when the network is absent.

import { apiRequest } from '../requestCore';
import { cachedApiGet, getLinkPreview, readOnlineStatus, type CachedGetOptions } from '../snapshotCache';

type Id = number | string;

/** A path segment for an id: digits stay as they are, anything else is percent-encoded. */
const seg = (id: Id) => encodeURIComponent(String(id));

const page = (limit: number, beforeId?: Id | null) =>
  `limit=${encodeURIComponent(String(limit))}${beforeId === undefined || beforeId === null ? '' : `&before_id=${seg(beforeId)}`}`;

// Concurrent reads of one session and id set share one request.
const onlineStatus = <T>(userIds: number[]): Promise<T> =>
  readOnlineStatus<T>(userIds, (ids) => apiRequest<T>('/api/users/online-status', { method: 'POST', body: JSON.stringify({ user_ids: ids }) }));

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
  getPublicMessageFiles: <T = any>(publicId: Id, messageId: Id) => apiRequest<T>(`/api/publics/${seg(publicId)}/messages/${seg(messageId)}/files`),
  /** A page of a channel's or public's shared content of one category, older than the cursor (15 photos, 9 of the rest). */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getSharedContent: <T = any>(scope: 'channel' | 'public', id: Id, kind: string, cursor?: string | null, query?: string | null) =>
    apiRequest<T>(
      `/api/${scope === 'public' ? 'publics' : 'channels'}/${seg(id)}/shared-content?category=${encodeURIComponent(kind)}&limit=${kind === 'photos' ? 15 : 9}${cursor ? `&before=${encodeURIComponent(cursor)}` : ''}${query ? `&q=${encodeURIComponent(query)}` : ''}`,
    ),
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
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getLastMessage: <T = any>(channelId: Id) => apiRequest<T>(`/api/channels/${seg(channelId)}/last-message`),
  markChannelRead: (channelId: Id, lastMessageId?: number | null) =>
    apiRequest<unknown>(`/api/channels/${seg(channelId)}/read`, {
      method: 'POST',
      body: JSON.stringify(lastMessageId === undefined || lastMessageId === null ? {} : { last_message_id: lastMessageId }),
    }),
  markPublicRead: (publicId: Id, lastMessageId?: number | null) =>
    apiRequest<unknown>(`/api/publics/${seg(publicId)}/read`, {
      method: 'POST',
      body: JSON.stringify(lastMessageId === undefined || lastMessageId === null ? {} : { last_message_id: lastMessageId }),
    }),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getChannelUnreadCounts: <T = any>() => apiRequest<T>('/api/channels/unread-counts'),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getPublicUnreadCounts: <T = any>() => apiRequest<T>('/api/publics/unread-counts'),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getOrCreateDMChannel: <T = any>(userId: Id) => apiRequest<T>('/api/direct-messages', { method: 'POST', body: JSON.stringify({ user_id: Number(userId) }) }),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  updateMessage: <T = any>(messageId: Id, content: string, fileIds?: number[], spoilerFileIds?: number[]) =>
    apiRequest<T>(`/api/messages/${seg(messageId)}`, {
      method: 'PATCH',
      body: JSON.stringify({ content, ...(fileIds ? { file_ids: fileIds } : {}), ...(spoilerFileIds ? { spoiler_file_ids: spoilerFileIds } : {}) }),
    }),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  deleteMessage: <T = any>(messageId: Id) => apiRequest<T>(`/api/messages/${seg(messageId)}?mode=soft`, { method: 'DELETE' }),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  addReaction: <T = any>(messageId: Id, emoji: string) =>
    apiRequest<T>(`/api/messages/${seg(messageId)}/reactions`, { method: 'POST', body: JSON.stringify({ emoji: emoji.trim() }) }),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  removeReaction: <T = any>(messageId: Id, emoji: string) =>
    apiRequest<T>(`/api/messages/${seg(messageId)}/reactions`, { method: 'DELETE', body: JSON.stringify({ emoji: emoji.trim() }) }),
  createInteraction: (messageId: number, customId: string) =>
    apiRequest<unknown>('/api/interactions', { method: 'POST', body: JSON.stringify({ message_id: messageId, custom_id: customId }) }),
  // Concurrent equal requests share one answer.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getUsersOnlineStatus: <T = any>(userIds: number[]) => onlineStatus<T>(userIds),
};
