// The guild side's server operations: guilds, members, moderation, roles, audit, invites, bots,
// channels, categories, both reorders and the preferences they save. The cached reads (guild
// list, guild, members, channels, categories, one channel, roles, preferences) are the shell's.
import { api as shellApi, apiRequest } from '../shell/api/api';
import { cachedApiGet, type CachedGetOptions } from '../shell/api/snapshotCache';

type Id = number | string;
type Body = Record<string, unknown>;

/** A path segment for an id: digits stay, anything else is percent-encoded. */
const seg = (id: Id) => encodeURIComponent(String(id));
const g = (guildId: Id) => `/api/guilds/${seg(guildId)}`;

const post = <T>(path: string, body: unknown = {}) => apiRequest<T>(path, { method: 'POST', body: JSON.stringify(body) });
const patch = <T>(path: string, body: unknown) => apiRequest<T>(path, { method: 'PATCH', body: JSON.stringify(body) });
const put = <T>(path: string, body: unknown) => apiRequest<T>(path, { method: 'PUT', body: JSON.stringify(body) });
const del = <T>(path: string) => apiRequest<T>(path, { method: 'DELETE' });
const get = <T>(path: string) => apiRequest<T>(path);

function query(params: Record<string, unknown>): string {
  const q = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) if (value !== undefined && value !== null && value !== '') q.set(key, String(value));
  const text = q.toString();
  return text ? `?${text}` : '';
}

export interface RoleFields {
  name: string;
  color: string;
  priority: number;
  access_level: number;
  permissions: string;
  is_default: boolean;
  mentionable: boolean;
  display_in_list: boolean;
}

export interface ReorderBody {
  channels: { id: number; position: number; category_id: number | null }[];
  categories: { id: number; position: number }[];
}

/* eslint-disable @typescript-eslint/no-explicit-any */
export const guildApi = {
  getGuilds: shellApi.getGuilds,
  getGuild: shellApi.getGuild,
  getGuildMembers: shellApi.getGuildMembers,
  getRoles: shellApi.getRoles,
  getChannels: shellApi.getChannels,
  getChannelCategories: shellApi.getChannelCategories,
  getChannel: shellApi.getChannel,
  getPreferences: shellApi.getPreferences,
  getGuildMember: <T = any>(guildId: Id, userId: Id, options?: CachedGetOptions) => cachedApiGet<T>(`${g(guildId)}/members/${seg(userId)}`, options),

  createGuild: <T = any>(fields: { name: string; slug?: string | null; searchable?: boolean; language?: string }) => {
    const body: Body = { name: fields.name, searchable: fields.searchable ?? true };
    if (fields.slug) body.slug = fields.slug;
    if (fields.language) body.language = fields.language;
    return post<T>('/api/guilds', body);
  },
  updateGuild: <T = any>(guildId: Id, changes: Body) => patch<T>(g(guildId), changes),
  deleteGuild: (guildId: Id) => del<void>(g(guildId)),
  joinGuild: <T = any>(guildId: Id) => post<T>(`${g(guildId)}/join`),
  leaveGuild: (guildId: Id) => post<void>(`${g(guildId)}/leave`),

  changeMemberNickname: (guildId: Id, userId: number, nickname: string | null) => post<void>(`${g(guildId)}/members/nickname`, { user_id: userId, nickname }),
  kickMember: (guildId: Id, userId: number) => post<void>(`${g(guildId)}/members/kick`, { user_id: userId }),
  banMember: (guildId: Id, userId: number, reason?: string | null) => post<void>(`${g(guildId)}/members/ban`, { user_id: userId, reason: reason ?? null }),
  unbanMember: (guildId: Id, userId: number) => post<void>(`${g(guildId)}/members/unban`, { user_id: userId }),
  timeoutMember: (guildId: Id, userId: number, expiresAt: string, reason?: string | null) =>
    post<void>(`${g(guildId)}/members/timeout`, { user_id: userId, expires_at: expiresAt, reason: reason ?? null }),
  liftMemberTimeout: (guildId: Id, userId: number) => post<void>(`${g(guildId)}/members/timeout/lift`, { user_id: userId }),
  getBans: <T = any>(guildId: Id) => get<T>(`${g(guildId)}/bans`),

  createRole: (guildId: Id, fields: RoleFields) => post<void>(`${g(guildId)}/roles`, fields),
  updateRole: (guildId: Id, roleId: Id, fields: RoleFields) => patch<void>(`${g(guildId)}/roles/${seg(roleId)}`, fields),
  deleteRole: (guildId: Id, roleId: Id) => del<void>(`${g(guildId)}/roles/${seg(roleId)}`),
  assignRole: (guildId: Id, userId: number, roleId: number) => post<void>(`${g(guildId)}/roles/assign`, { user_id: userId, role_id: roleId }),
  removeRole: (guildId: Id, userId: number, roleId: number) => post<void>(`${g(guildId)}/roles/remove`, { user_id: userId, role_id: roleId }),

  getGuildAuditLog: <T = any>(guildId: Id, params: { limit?: number; before_id?: number; q?: string; action_type?: string } = {}) =>
    get<T>(`${g(guildId)}/audit-log${query(params)}`),

  createInvite: <T = any>(guildId: Id, options?: Body) => post<T>(`${g(guildId)}/invites`, options ?? {}),
  getInvites: <T = any>(guildId: Id) => get<T>(`${g(guildId)}/invites`),
  revokeInvite: (guildId: Id, code: string) => del<void>(`${g(guildId)}/invites/${seg(code)}`),

  getGuildBots: <T = any>(guildId: Id) => get<T>(`${g(guildId)}/bots`),
  lookupBot: <T = any>(guildId: Id, username: string) => get<T>(`${g(guildId)}/bots/lookup${query({ username })}`),
  addBotToGuild: (guildId: Id, botId: number) => post<void>(`${g(guildId)}/bots`, { bot_id: botId }),
  removeBotFromGuild: (guildId: Id, botId: Id) => del<void>(`${g(guildId)}/bots/${seg(botId)}`),
  getGuildBotPermissions: <T = any>(guildId: Id, botId: Id) => get<T>(`${g(guildId)}/bots/${seg(botId)}/permissions`),
  setGuildBotPermissions: <T = any>(guildId: Id, botId: Id, permissions: string) => put<T>(`${g(guildId)}/bots/${seg(botId)}/permissions`, { permissions }),
  getGuildCommands: <T = any>(guildId: Id) => get<T>(`${g(guildId)}/commands`),
  setGuildBotCommandDisabled: <T = any>(guildId: Id, botId: Id, name: string, disabled: boolean) =>
    put<T>(`${g(guildId)}/bots/${seg(botId)}/commands/${encodeURIComponent(name)}`, { disabled }),

  createChannel: <T = any>(name: string, guildId: number, type: 'text' | 'voice' | 'public_link' = 'text', options: { linked_public_id?: number; category_id?: number | null; position?: number } = {}) => {
    const body: Body = { name, guild_id: guildId, type };
    if (type === 'public_link' && options.linked_public_id !== undefined) body.linked_public_id = options.linked_public_id;
    if (options.category_id !== undefined) body.category_id = options.category_id;
    if (options.position !== undefined) body.position = options.position;
    return post<T>('/api/channels', body);
  },
  updateChannel: <T = any>(channelId: Id, changes: Body) => patch<T>(`/api/channels/${seg(channelId)}`, changes),
  deleteChannel: (channelId: Id) => del<void>(`/api/channels/${seg(channelId)}`),
  createChannelCategory: <T = any>(guildId: Id, name: string) => post<T>(`${g(guildId)}/channel-categories`, { name }),
  updateChannelCategory: <T = any>(categoryId: Id, changes: { name: string }) => patch<T>(`/api/channel-categories/${seg(categoryId)}`, changes),
  deleteChannelCategory: (categoryId: Id) => del<void>(`/api/channel-categories/${seg(categoryId)}`),
  reorderGuildChannels: (guildId: Id, body: ReorderBody) => post<void>(`${g(guildId)}/channels/reorder`, body),
  reorderChannelCategories: (guildId: Id, body: Pick<ReorderBody, 'categories'>) => post<void>(`${g(guildId)}/channel-categories/reorder`, body),

  updatePreferences: <T = any>(changes: Body) => patch<T>('/api/me/preferences', changes),

  getVoiceNodes: <T = any>(channelId: Id) => get<T>(`/api/livekit/nodes${query({ channel_id: channelId })}`),
  getWebhooks: <T = any>(channelId: Id) => get<T>(`/api/channels/${seg(channelId)}/webhooks`),
  createWebhook: <T = any>(channelId: Id, fields: Body) => post<T>(`/api/channels/${seg(channelId)}/webhooks`, fields),
  updateWebhook: <T = any>(channelId: Id, webhookId: Id, fields: Body) => patch<T>(`/api/channels/${seg(channelId)}/webhooks/${seg(webhookId)}`, fields),
  deleteWebhook: (channelId: Id, webhookId: Id) => del<void>(`/api/channels/${seg(channelId)}/webhooks/${seg(webhookId)}`),

  getBots: <T = any>() => get<T>('/api/bots'),
  createBot: <T = any>(username: string, displayName?: string, description?: string, avatarUrl?: string | null) => {
    const body: Body = { username };
    if (displayName) body.display_name = displayName;
    if (description) body.description = description;
    if (avatarUrl) body.avatar_url = avatarUrl;
    return post<T>('/api/bots', body);
  },
  updateBot: <T = any>(botId: Id, changes: Body) => patch<T>(`/api/bots/${seg(botId)}`, changes),
  deleteBot: (botId: Id) => del<void>(`/api/bots/${seg(botId)}`),
  getBotTokens: <T = any>(botId: Id) => get<T>(`/api/bots/${seg(botId)}/tokens`),
  createBotToken: <T = any>(botId: Id, name?: string) => post<T>(`/api/bots/${seg(botId)}/tokens`, name ? { name } : {}),
  revokeBotToken: (botId: Id, tokenId: Id) => del<void>(`/api/bots/${seg(botId)}/tokens/${seg(tokenId)}`),
};
/* eslint-enable @typescript-eslint/no-explicit-any */
