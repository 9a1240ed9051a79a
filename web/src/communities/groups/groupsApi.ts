// The server operations of group conversations, and opening a direct chat by address.
import { api, apiRequest } from '../../shell/api/api';

type Id = number | string;
const seg = (id: Id) => encodeURIComponent(String(id));
const json = (method: string, body: unknown): RequestInit => ({ method, body: JSON.stringify(body) });
const group = (channelId: Id) => `/api/conversations/by-channel/${seg(channelId)}`;

export const groupsApi = {
  createGroupConversation: (fields: { title: string; member_ids: number[]; member_addresses: string[] }) =>
    apiRequest<{ channel_id: number }>('/api/conversations', json('POST', fields)),
  getConversationByChannel: <T = unknown>(channelId: Id) => api.getConversationByChannel<T>(channelId),
  updateGroupConversation: (channelId: Id, fields: { title: string } | { avatar_url: string | null }) => apiRequest<unknown>(group(channelId), json('PATCH', fields)),
  deleteGroupConversation: (channelId: Id) => apiRequest<unknown>(group(channelId), { method: 'DELETE' }),
  leaveGroupConversation: (channelId: Id, userId: Id) => apiRequest<unknown>(`${group(channelId)}/members/${seg(userId)}`, { method: 'DELETE' }),
  addGroupMember: (channelId: Id, userId: number) => apiRequest<unknown>(`${group(channelId)}/members`, json('POST', { user_id: userId })),
  setGroupMemberRole: (channelId: Id, userId: Id, role: 'admin' | 'member') => apiRequest<unknown>(`${group(channelId)}/members/${seg(userId)}`, json('PATCH', { role })),
  groupAddMemberByAddress: (channelId: number, address: string) => apiRequest<unknown>('/api/federation/group-add-member', json('POST', { channel_id: channelId, address })),
  openDmByAddress: (address: string) => apiRequest<{ user: { id: number }; channel_id: number }>('/api/federation/open-dm', json('POST', { address })),
  getOrCreateDMChannel: (userId: number) => api.getOrCreateDMChannel<{ channel_id: number }>(userId),
};
