// Switching the client to another host: into a guild or public channel there, back to the home
// host for direct messages, and resolving shared-channel links.

import { getApiUrl } from './addresses';
import {
  getHostSessionToken,
  noteHostOpened,
  setHostSessionToken,
  setSelectedHost,
  withoutTrailingSlash,
  type HostRecord,
} from './hosts';
import { ApiError, getToken, setToken } from './requestCore';
import { getCachedAccountOrigin, getCachedProfile, profileUser, rememberAccountOrigin, type AccountOrigin } from './snapshotCache';

function session(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

function setKey(name: string, base: string, value: string): void {
  try {
    session()?.setItem(`${name}:${base}`, value);
  } catch {
    // ignored
  }
}

function removeKey(name: string, base: string): void {
  try {
    session()?.removeItem(`${name}:${base}`);
  } catch {
    // ignored
  }
}

function getKey(name: string, base: string): string | null {
  try {
    return session()?.getItem(`${name}:${base}`) ?? null;
  } catch {
    return null;
  }
}

/** The host switch is complete: the app root mounts the signed-in client afresh. */
export function announceHostSessionReady(): void {
  try {
    window.history.replaceState(window.history.state, '', `${window.location.pathname}${window.location.search}#/`);
  } catch {
    // history may be unavailable
  }
  window.dispatchEvent(new HashChangeEvent('hashchange'));
  window.dispatchEvent(new Event('tuvimo_host_session_ready'));
}

export function enterHostGuild(host: HostRecord, token: string, id: number | string, kind: 'guild' | 'public' = 'guild'): void {
  const hostBase = typeof host.api_base_url === 'string' ? host.api_base_url : '';
  const current = getToken();
  if (current) setHostSessionToken(getApiUrl(), current);
  setHostSessionToken(hostBase, token);
  noteHostOpened(hostBase, host.hostname ?? '');

  const base = withoutTrailingSlash(hostBase);
  setKey('tuvimo_is_dm_mode', base, kind === 'public' ? 'true' : 'false');
  for (const name of ['tuvimo_selected_channel_id', 'tuvimo_selected_dm_user_id', 'tuvimo_selected_public_id', 'tuvimo_selected_guild_id']) {
    removeKey(name, base);
  }
  if (kind === 'guild') {
    setKey('tuvimo_selected_guild_id', base, String(id));
    setKey('tuvimo_last_server_guild_id', base, String(id));
  } else {
    setKey('tuvimo_selected_public_id', base, String(id));
  }
  try {
    session()?.setItem('tuvimo.pendingSlug', JSON.stringify({ type: kind, id, host: base }));
  } catch {
    // ignored
  }

  let origin: Partial<AccountOrigin> | null = null;
  const cachedOrigin = getCachedAccountOrigin();
  const profile = getCachedProfile();
  const user = profileUser(profile);
  if (cachedOrigin?.home_host) origin = cachedOrigin;
  else if (typeof user.home_host === 'string' && user.home_host) {
    origin = { home_host: user.home_host, home_api_base_url: user.home_api_base_url as string | undefined };
  } else if (profile) {
    origin = { home_host: user.hostname as string | undefined, home_api_base_url: getApiUrl() };
  }
  if (origin?.home_host && origin.home_api_base_url) {
    rememberAccountOrigin(hostBase, token, { home_host: origin.home_host, home_api_base_url: origin.home_api_base_url });
  }

  setSelectedHost(host);
  setToken(token);
  announceHostSessionReady();
}

// The errors' identities; the home switch shows each in the interface language.
export const HOME_HOST_UNKNOWN = 'Home host unknown';
export const HOME_SESSION_MISSING = 'Home session missing';

/** Back to the home host for direct messages; answers whether a switch happened. */
export function switchToHomeHost(origin: Partial<AccountOrigin> | null | undefined): boolean {
  if (!origin?.home_host) return false;
  if (!origin.home_api_base_url) throw new ApiError(HOME_HOST_UNKNOWN);
  const home = withoutTrailingSlash(origin.home_api_base_url);
  if (home === withoutTrailingSlash(getApiUrl())) return false;
  const homeToken = getHostSessionToken(home);
  if (!homeToken) throw new ApiError(HOME_SESSION_MISSING);

  const current = getToken();
  if (current) setHostSessionToken(getApiUrl(), current);
  setKey('tuvimo_is_dm_mode', home, 'true');
  removeKey('tuvimo_selected_guild_id', home);
  removeKey('tuvimo_selected_public_id', home);
  for (const [from, to] of [
    ['tuvimo_last_dm_channel_id', 'tuvimo_selected_channel_id'],
    ['tuvimo_last_dm_user_id', 'tuvimo_selected_dm_user_id'],
  ]) {
    const value = getKey(from, home);
    if (value === null) removeKey(to, home);
    else setKey(to, home, value);
  }
  setKey('tuvimo_last_dm_target', home, 'dialog');
  try {
    session()?.removeItem('tuvimo.pendingSlug');
  } catch {
    // ignored
  }
  setSelectedHost({ hostname: origin.home_host, api_base_url: home });
  setToken(homeToken);
  announceHostSessionReady();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Shared-channel links

export interface SharedChannelLink {
  type: 'slug' | 'code';
  slug?: string;
  host: string;
  channelId: number;
}

export interface PreviewTarget {
  type: string;
  id?: number | string;
  host?: string | null;
  [field: string]: unknown;
}

export interface KnownRemoteGuild {
  host: { hostname?: string; login?: string; api_base_url: string };
  guild: { id: number | string; slug?: string };
}

export interface SharedChannelContext {
  base: string;
  isCurrent(): boolean;
  localHostMatches(host: string): Promise<boolean>;
  getChannel(channelId: number): Promise<unknown>;
  readRemote(known: KnownRemoteGuild, channelId: number): Promise<unknown>;
}

export interface SharedChannelTarget {
  guildId: number | string;
  apiBase: string;
  remote: KnownRemoteGuild | null;
}

function hostMatches(host: { hostname?: string; login?: string } | null | undefined, name: string): boolean {
  const wanted = name.toLowerCase();
  return !!host && (host.hostname?.toLowerCase() === wanted || host.login?.toLowerCase() === wanted);
}

function channelOf(answer: unknown): Record<string, unknown> | null {
  if (!answer || typeof answer !== 'object') return null;
  const record = answer as Record<string, unknown>;
  const channel = record.channel && typeof record.channel === 'object' ? record.channel : record;
  return channel as Record<string, unknown>;
}

function fits(answer: unknown, channelId: number, guildId: number | string): boolean {
  const channel = channelOf(answer);
  return (
    !!channel &&
    Number(channel.id) === channelId &&
    String(channel.guild_id) === String(guildId) &&
    (channel.type === 'text' || channel.type === 'voice')
  );
}

function targetHost(target: PreviewTarget): { hostname?: string; login?: string } | null {
  const host = target.host;
  if (!host) return null;
  if (typeof host === 'string') return { hostname: host };
  return host as { hostname?: string; login?: string };
}

export async function resolveSharedChannelNavigation(
  link: SharedChannelLink,
  target: PreviewTarget | null,
  remote: KnownRemoteGuild | null,
  context: SharedChannelContext,
): Promise<SharedChannelTarget | null> {
  try {
    const { channelId } = link;
    if (!Number.isSafeInteger(channelId) || channelId <= 0 || !context.isCurrent()) return null;
    if (target && target.type !== 'guild') return null;
    const tHost = target ? targetHost(target) : null;
    if (target && tHost && !hostMatches(tHost, link.host)) return null;

    if (remote && hostMatches(remote.host, link.host)) {
      const linkFits =
        link.type === 'slug'
          ? (remote.guild.slug ?? '').toLowerCase() === (link.slug ?? '').toLowerCase()
          : !!target && String(target.id) === String(remote.guild.id);
      const targetFits = !target || (!!tHost && String(target.id) === String(remote.guild.id));
      if (linkFits && targetFits) {
        const answer = await context.readRemote(remote, channelId);
        if (!context.isCurrent() || !fits(answer, channelId, remote.guild.id)) return null;
        return { guildId: remote.guild.id, apiBase: withoutTrailingSlash(remote.host.api_base_url), remote };
      }
    }

    if (!target || tHost || target.id === undefined) return null;
    if (!(await context.localHostMatches(link.host)) || !context.isCurrent()) return null;
    const answer = await context.getChannel(channelId);
    if (!context.isCurrent() || !fits(answer, channelId, target.id)) return null;
    return { guildId: target.id, apiBase: withoutTrailingSlash(context.base), remote: null };
  } catch {
    return null;
  }
}
