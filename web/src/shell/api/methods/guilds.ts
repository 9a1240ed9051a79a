// Guilds and their channels, members and roles (cached reads).

import { getApiUrl } from '../addresses';
import { getRawToken } from '../sessionStore';
import { cachedApiGet, getSnapshotGeneration, snapshotScope, storeGuildList, type CachedGetOptions } from '../snapshotCache';

type Id = number | string;

export const guildMethods = {
  /** The own guild list; it also fills the session's guild cache. */
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getGuilds: async <T = any>(options: CachedGetOptions = {}): Promise<T> => {
    const scope = snapshotScope(getApiUrl(), getRawToken());
    const generation = getSnapshotGeneration();
    const answer = await cachedApiGet<T>('/api/guilds', options);
    const guilds = answer && typeof answer === 'object' ? (answer as { guilds?: unknown }).guilds : undefined;
    if (Array.isArray(guilds)) storeGuildList(guilds, scope, generation);
    return answer;
  },
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getGuild: <T = any>(guildId: Id, options?: CachedGetOptions) => cachedApiGet<T>(`/api/guilds/${guildId}`, options),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getGuildMembers: <T = any>(guildId: Id, options?: CachedGetOptions) =>
    cachedApiGet<T>(`/api/guilds/${guildId}/members`, options),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getChannels: <T = any>(guildId: Id, options?: CachedGetOptions) =>
    cachedApiGet<T>(`/api/guilds/${guildId}/channels`, options),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getChannelCategories: <T = any>(guildId: Id, options?: CachedGetOptions) =>
    cachedApiGet<T>(`/api/guilds/${guildId}/channel-categories`, options),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getChannel: <T = any>(channelId: Id, options?: CachedGetOptions) =>
    cachedApiGet<T>(`/api/channels/${channelId}`, options),
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  getRoles: <T = any>(guildId: Id, options?: CachedGetOptions) =>
    cachedApiGet<T>(`/api/guilds/${guildId}/roles`, options),
};
