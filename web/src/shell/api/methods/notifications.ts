// The notification inbox on the signed-in server: its pages, the unread count, reading and deleting.
import { apiRequest } from '../requestCore';

type Id = number | string;
const seg = (id: Id) => encodeURIComponent(String(id));
const post = (path: string) => apiRequest<unknown>(path, { method: 'POST', body: JSON.stringify({}) });

export const notificationMethods = {
  /** `limit` and `offset` go out only when not zero, `unread_only` only when asked. */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getNotifications: <T = any>(limit = 0, offset = 0, unreadOnly = false) => {
    const q = new URLSearchParams();
    if (limit) q.set('limit', String(limit));
    if (offset) q.set('offset', String(offset));
    if (unreadOnly) q.set('unread_only', 'true');
    const text = q.toString();
    return apiRequest<T>(`/api/notifications${text ? `?${text}` : ''}`);
  },
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getUnreadNotificationsCount: <T = any>() => apiRequest<T>('/api/notifications/unread-count'),
  markNotificationAsRead: (id: Id) => post(`/api/notifications/${seg(id)}/read`),
  markAllNotificationsAsRead: () => post('/api/notifications/read-all'),
  deleteNotification: (id: Id) => apiRequest<unknown>(`/api/notifications/${seg(id)}`, { method: 'DELETE' }),
  deleteAllNotifications: () => apiRequest<unknown>('/api/notifications', { method: 'DELETE' }),
};
