import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { selectHost } from './testing';
import type { SharedChannelContext } from './hostSwitch';

const HOME = 'https://home.example';
const OTHER = 'https://other.example';

async function load() {
  vi.resetModules();
  const sw = await import('./hostSwitch');
  const core = await import('./requestCore');
  const hosts = await import('./hosts');
  return { sw, core, hosts };
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  selectHost(HOME);
});

afterEach(() => vi.restoreAllMocks());

describe('entering another host', () => {
  it.each([
    ['guild', { 'tuvimo_is_dm_mode': 'false', 'tuvimo_selected_guild_id': '7', 'tuvimo_last_server_guild_id': '7' }],
    ['public', { 'tuvimo_is_dm_mode': 'true', 'tuvimo_selected_public_id': '7' }],
  ] as const)('a %s keeps both sessions and selects it on that host', async (kind, keys) => {
    const { sw, core, hosts } = await load();
    core.setToken('home-token');
    sessionStorage.setItem(`tuvimo_selected_channel_id:${OTHER}`, '99');
    const ready = vi.fn();
    window.addEventListener('tuvimo_host_session_ready', ready);
    sw.enterHostGuild({ hostname: 'other.example', api_base_url: `${OTHER}/` }, 'other-token', 7, kind);
    window.removeEventListener('tuvimo_host_session_ready', ready);
    const stored = Object.fromEntries(
      Object.keys(sessionStorage)
        .filter((k) => k.endsWith(`:${OTHER}`))
        .map((k) => [k.slice(0, -OTHER.length - 1), sessionStorage.getItem(k)]),
    );
    expect(stored).toEqual(keys);
    expect(JSON.parse(sessionStorage.getItem('tuvimo.pendingSlug')!)).toEqual({ type: kind, id: 7, host: OTHER });
    expect(hosts.getHostSessionToken(HOME)).toBe('home-token');
    expect(core.getToken()).toBe('other-token');
    expect(ready).toHaveBeenCalledTimes(1);
  });

  it('switches back home for direct messages only with a stored home session', async () => {
    const { sw, core, hosts } = await load();
    selectHost(OTHER);
    core.setToken('other-token');
    expect(sw.switchToHomeHost({ home_host: '', home_api_base_url: HOME })).toBe(false);
    expect(sw.switchToHomeHost({ home_host: 'other.example', home_api_base_url: OTHER })).toBe(false);
    expect(() => sw.switchToHomeHost({ home_host: 'home.example' })).toThrow(sw.HOME_HOST_UNKNOWN);
    expect(() => sw.switchToHomeHost({ home_host: 'home.example', home_api_base_url: HOME })).toThrow(sw.HOME_SESSION_MISSING);
    hosts.setHostSessionToken(HOME, 'home-token');
    sessionStorage.setItem(`tuvimo_last_dm_channel_id:${HOME}`, '5');
    expect(sw.switchToHomeHost({ home_host: 'home.example', home_api_base_url: `${HOME}/` })).toBe(true);
    expect(core.getToken()).toBe('home-token');
    expect(hosts.getHostSessionToken(OTHER)).toBe('other-token');
    expect(sessionStorage.getItem(`tuvimo_selected_channel_id:${HOME}`)).toBe('5');
    expect(sessionStorage.getItem(`tuvimo_last_dm_target:${HOME}`)).toBe('dialog');
  });
});

describe('shared-channel links', () => {
  const context = (channel: unknown): SharedChannelContext => ({
    base: `${HOME}/`,
    isCurrent: () => true,
    localHostMatches: async () => true,
    getChannel: async () => channel,
    readRemote: async () => channel,
  });
  const link = { type: 'slug' as const, slug: 'team', host: 'home.example', channelId: 5 };
  const target = { type: 'guild', id: 7 };

  it('resolve a text channel of the guild on this host', async () => {
    const { sw } = await load();
    expect(await sw.resolveSharedChannelNavigation(link, target, null, context({ id: 5, guild_id: 7, type: 'text' }))).toEqual({
      guildId: 7,
      apiBase: HOME,
      remote: null,
    });
  });

  it.each([
    ['a category', { id: 5, guild_id: 7, type: 'category' }],
    ['a channel of another guild', { id: 5, guild_id: 8, type: 'text' }],
    ['another channel', { id: 6, guild_id: 7, type: 'voice' }],
  ])('resolve %s to nothing', async (_name, channel) => {
    const { sw } = await load();
    expect(await sw.resolveSharedChannelNavigation(link, target, null, context(channel))).toBeNull();
  });

  it('open a known guild of another host through its own base', async () => {
    const { sw } = await load();
    const remote = { host: { hostname: 'other.example', api_base_url: `${OTHER}/` }, guild: { id: 9, slug: 'Team' } };
    const otherLink = { ...link, host: 'OTHER.example' };
    expect(
      await sw.resolveSharedChannelNavigation(otherLink, null, remote, context({ channel: { id: 5, guild_id: 9, type: 'voice' } })),
    ).toEqual({ guildId: 9, apiBase: OTHER, remote });
  });
});
