// The server operations of publics beyond the reads the shell's request client already has.
import { api, apiRequest } from '../../shell/api/api';

type Id = number | string;
type Json = Record<string, unknown>;
const seg = (id: Id) => encodeURIComponent(String(id));
const P = (id: Id) => `/api/publics/${seg(id)}`;
const send = (method: string, body: unknown): RequestInit => ({ method, body: JSON.stringify(body) });
const query = (fields: Record<string, string | number | null | undefined>) => {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(fields)) if (v !== undefined && v !== null && v !== '') q.set(k, String(v));
  const text = q.toString();
  return text ? `?${text}` : '';
};

export interface NewPost {
  content: string;
  file_ids?: number[];
  spoiler_file_ids?: number[];
  parent_id?: number | null;
  reply_to_id?: number | null;
  message_subtype?: string | null;
}

/** The body of a new post or comment: the text trimmed; empty lists and absent values left out. */
export function newPostBody(post: NewPost): Json {
  const body: Json = { content: post.content.trim() };
  if (post.file_ids?.length) body.file_ids = post.file_ids;
  if (post.spoiler_file_ids?.length) body.spoiler_file_ids = post.spoiler_file_ids;
  for (const key of ['parent_id', 'reply_to_id', 'message_subtype'] as const) if (post[key] !== undefined && post[key] !== null) body[key] = post[key];
  return body;
}

export const publicsApi = {
  getPublics: <T = Json>(search?: string, limit?: number, offset?: number) => apiRequest<T>(`/api/publics${query({ search, limit, offset })}`),
  getPublic: <T = Json>(id: Id) => api.getPublic<T>(id),
  createPublic: <T = Json>(body: Json) => apiRequest<T>('/api/publics', send('POST', body)),
  updatePublic: <T = Json>(id: Id, body: Json) => apiRequest<T>(P(id), send('PATCH', body)),
  deletePublic: (id: Id) => apiRequest<unknown>(P(id), { method: 'DELETE' }),
  getPublicAuditLog: <T = Json>(id: Id, limit?: number, beforeId?: number) => apiRequest<T>(`${P(id)}/audit-log${query({ limit, before_id: beforeId })}`),
  subscribeToPublic: (id: Id, notifications = true) => apiRequest<unknown>(`${P(id)}/subscribe`, send('POST', { notifications_enabled: notifications })),
  unsubscribeFromPublic: (id: Id) => apiRequest<unknown>(`${P(id)}/unsubscribe`, send('POST', {})),
  updatePublicSubscriptionNotifications: (id: Id, enabled: boolean) => apiRequest<unknown>(`${P(id)}/subscription`, send('PATCH', { notifications_enabled: enabled })),
  getPublicSubscriptions: <T = Json>() => api.getPublicSubscriptions<T>(),
  getPublicSubscribers: <T = Json>(id: Id, limit: number, offset: number) => apiRequest<T>(`${P(id)}/subscribers${query({ limit, offset })}`),
  markPublicRead: (id: Id, postId?: number | null) => api.markPublicRead(id, postId),
  /** The owner names or dismisses an administrator among the subscribers. */
  setPublicAdmin: (id: Id, userId: Id, admin: boolean) => apiRequest<unknown>(`${P(id)}/admins/${seg(userId)}`, { method: admin ? 'PUT' : 'DELETE' }),
  getPublicMessages: <T = Json>(id: Id, limit?: number, beforeId?: number | null) => apiRequest<T>(`${P(id)}/messages${query({ limit, before_id: beforeId })}`),
  getPublicMessageComments: <T = Json>(id: Id, postId: Id) => apiRequest<T>(`${P(id)}/messages/${seg(postId)}/comments`),
  getPublicMessageFiles: <T = Json>(id: Id, postId: Id) => api.getPublicMessageFiles<T>(id, postId),
  createPublicMessage: <T = Json>(id: Id, post: NewPost) => apiRequest<T>(`${P(id)}/messages`, send('POST', newPostBody(post))),
  updatePublicMessage: <T = Json>(id: Id, postId: Id, content: string, fileIds?: number[], spoilerFileIds?: number[]) =>
    apiRequest<T>(`${P(id)}/messages/${seg(postId)}`, send('PATCH', { content, ...(fileIds ? { file_ids: fileIds } : {}), ...(spoilerFileIds ? { spoiler_file_ids: spoilerFileIds } : {}) })),
  deletePublicMessage: (id: Id, postId: Id) => apiRequest<unknown>(`${P(id)}/messages/${seg(postId)}`, { method: 'DELETE' }),
  addPublicReaction: <T = Json>(id: Id, postId: Id, emoji: string) => apiRequest<T>(`${P(id)}/messages/${seg(postId)}/reactions`, send('POST', { emoji: emoji.trim() })),
  removePublicReaction: <T = Json>(id: Id, postId: Id, emoji: string) => apiRequest<T>(`${P(id)}/messages/${seg(postId)}/reactions`, send('DELETE', { emoji: emoji.trim() })),
};
