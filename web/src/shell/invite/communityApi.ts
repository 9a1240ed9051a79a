// Server operations behind share links: invite and slug previews, joining guilds here and on
// other hosts, and direct messages by address. Until the guild layer adds them to `api`, the
// invite pages, the sign-in screen and the other-hosts module call them from here.

import { getApiUrl } from '../api/addresses';
import { clientHeaders, getDeviceId } from '../api/clientHeaders';
import { getHostSessionToken, setHostSessionToken, withoutTrailingSlash, type HostRecord } from '../api/hosts';
import { enterHostGuild } from '../api/hostSwitch';
import { profileMethods } from '../api/methods/profiles';
import { guildMethods } from '../api/methods/guilds';
import { ApiError, apiRequest, getToken, timeoutSignal, universalFetch } from '../api/requestCore';
import { profileUser } from '../api/snapshotCache';
import { translate } from '../i18n';
import { attachSharedChannelGuild } from '../links/shareLinks';
import { isRecord } from '../core/isRecord';

type Json = Record<string, unknown>;

export const INVALID_INVITE = 'Invalid or expired invite';
export const INVITE_HOST_MISMATCH = 'Invite host mismatch';
const JOIN_REMOTE_TIMEOUT_MS = 15000;
export const DISCOVER_TIMEOUT_MS = 6000;

const INVITE_KEY = /^([A-Za-z0-9_-]+)#([a-z0-9_.:-]{1,253})$/i;
const SLUG_KEY = /^([a-z0-9_]{3,50})#([a-z0-9_.:-]{1,253})$/i;

export interface RemoteHost {
  hostname?: string;
  login?: string;
  display_name?: string;
  api_base_url?: string;
}

export interface InvitePreview {
  id: number | string;
  name?: string;
  avatar_url?: string | null;
  member_count?: number;
  description?: string | null;
  host?: RemoteHost;
  [field: string]: unknown;
}

export interface LinkPreview {
  type: 'guild' | 'public' | 'user';
  id: number | string;
  name?: string;
  slug?: string | null;
  title?: string;
  username?: string;
  display_name?: string | null;
  avatar_url?: string | null;
  banner_url?: string | null;
  description?: string | null;
  member_count?: number;
  subscriber_count?: number;
  host?: RemoteHost;
  [field: string]: unknown;
}

export interface RemoteJoinAnswer {
  token: string;
  host: RemoteHost;
  guild?: { id: number | string; [field: string]: unknown };
  public?: { id: number | string; [field: string]: unknown };
}

export interface ShareKey {
  code: string;
  host: string;
}

export function parseInviteKey(text: string): ShareKey | null {
  const match = INVITE_KEY.exec(text);
  return match ? { code: match[1], host: match[2] } : null;
}

export function parseSlugKey(text: string): ShareKey | null {
  const match = SLUG_KEY.exec(text);
  return match ? { code: match[1], host: match[2] } : null;
}

function hostNames(host: RemoteHost | null | undefined): string[] {
  if (!host) return [];
  return [host.hostname, host.login].filter((n): n is string => typeof n === 'string' && !!n).map((n) => n.toLowerCase());
}

function sessionOf(): { base: string; token: string | null } {
  return { base: getApiUrl(), token: getToken() };
}

function unchanged(start: { base: string; token: string | null }): boolean {
  const now = sessionOf();
  return now.base === start.base && now.token === start.token;
}

/** The current host's own names from its manifest (host name and login, lower case). */
async function currentHostNames(): Promise<string[]> {
  try {
    const manifest = await universalFetch<Json>(`${getApiUrl()}/federation/v1/manifest`);
    return hostNames(manifest as RemoteHost);
  } catch {
    return [];
  }
}

/** Whether the current host's manifest names this host (by host name or login, any case). */
async function currentHostIs(host: string): Promise<boolean> {
  return (await currentHostNames()).includes(host.toLowerCase());
}

/** A read that carries the token when signed in. */
function optionalAuthGet<T>(path: string): Promise<T> {
  return getToken() ? apiRequest<T>(path) : universalFetch<T>(`${getApiUrl()}${path}`);
}

/**
 * The invite's guild, or null when the server refuses the code (invalid or expired). A request
 * that failed on the way (network, time-out, server error) rejects, so that the page can say the
 * invite could not be loaded rather than that it is invalid.
 */
export async function getInvitePreview(codeOrKey: string): Promise<InvitePreview | null> {
  const start = sessionOf();
  try {
    // Sent without credentials: the preview is public.
    const answer = await universalFetch<unknown>(`${getApiUrl()}/api/invites/${encodeURIComponent(codeOrKey)}/preview`);
    if (!unchanged(start)) return null;
    return isRecord(answer) && answer.id !== undefined ? (answer as InvitePreview) : null;
  } catch (error) {
    const status = (error as ApiError).status;
    if (status !== undefined && status >= 400 && status < 500) return null;
    throw error;
  }
}

export async function getSharedChannelPreview(
  kind: 'invite' | 'slug',
  key: string,
  channelId: number,
): Promise<{ id: number; name: string; type: 'text' | 'voice' } | null> {
  const base = getApiUrl();
  try {
    const answer = await universalFetch<unknown>(`${base}/api/share/channel/${kind}/${encodeURIComponent(key)}/${channelId}`);
    if (getApiUrl() !== base || !isRecord(answer)) return null;
    if (Number(answer.id) !== channelId || typeof answer.name !== 'string') return null;
    if (answer.type !== 'text' && answer.type !== 'voice') return null;
    return { id: channelId, name: answer.name, type: answer.type };
  } catch {
    return null;
  }
}

export async function joinRemoteGuild(host: string, slug: string, target: 'guild' | 'invite' | 'public' = 'guild'): Promise<RemoteJoinAnswer> {
  const currentBase = getApiUrl();
  const token = getToken();
  if (token) setHostSessionToken(currentBase, token);
  const profile = await profileMethods.getProfile();
  const user = profileUser(profile);
  const homeBase =
    typeof user.home_host === 'string' && user.home_host && typeof user.home_api_base_url === 'string' && user.home_api_base_url
      ? withoutTrailingSlash(user.home_api_base_url)
      : currentBase;
  // Only the token recorded for the home host's own address is ever sent there.
  const homeToken = getHostSessionToken(homeBase);
  if (!homeToken) throw new ApiError(translate().errors.homeSignInRequired);
  return universalFetch<RemoteJoinAnswer>(`${homeBase}/api/federation/join-guild`, {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      Authorization: `Bearer ${homeToken}`,
      ...clientHeaders(),
      'X-Tuvimo-Device-Id': getDeviceId(),
    },
    body: JSON.stringify({ host, slug, target }),
    redirect: 'error',
    signal: timeoutSignal(JOIN_REMOTE_TIMEOUT_MS),
  });
}

function joinedId(answer: unknown): number | string | null {
  if (!isRecord(answer)) return null;
  const guild = isRecord(answer.guild) ? answer.guild : null;
  const id = answer.guild_id ?? guild?.id;
  return typeof id === 'number' || typeof id === 'string' ? id : null;
}

/** A pending link to a channel of this code learns the guild it opens and that guild's host. */
function notePendingChannel(codeOrKey: string, guildId: number | string | null, apiBase: string): void {
  const id = Number(guildId);
  if (Number.isSafeInteger(id) && id > 0) attachSharedChannelGuild(codeOrKey, id, apiBase);
}

export async function joinByInviteCode(codeOrKey: string): Promise<{ guild_id: number | string }> {
  const key = parseInviteKey(codeOrKey);
  if (!key) {
    const answer = await apiRequest<unknown>('/api/invites/join', { method: 'POST', body: JSON.stringify({ code: codeOrKey }) });
    notePendingChannel(codeOrKey, joinedId(answer), getApiUrl());
    return { guild_id: joinedId(answer) as number | string };
  }
  const start = sessionOf();
  const preview = await getInvitePreview(codeOrKey);
  if (!preview) throw new ApiError(INVALID_INVITE);
  if (!preview.host) {
    const here = await currentHostIs(key.host);
    if (!here || !unchanged(start)) throw new ApiError(INVITE_HOST_MISMATCH);
    const answer = await apiRequest<unknown>('/api/invites/join', { method: 'POST', body: JSON.stringify({ code: key.code }) });
    notePendingChannel(codeOrKey, joinedId(answer), getApiUrl());
    return { guild_id: joinedId(answer) as number | string };
  }
  if (!hostNames(preview.host).includes(key.host.toLowerCase())) throw new ApiError(INVITE_HOST_MISMATCH);
  const answer = await joinRemoteGuild(key.host, key.code, 'invite');
  const guildId = joinedId(answer);
  const remoteBase = typeof answer.host?.api_base_url === 'string' ? withoutTrailingSlash(answer.host.api_base_url) : '';
  notePendingChannel(codeOrKey, guildId, remoteBase || getApiUrl());
  if (remoteBase && remoteBase !== getApiUrl() && guildId !== null) {
    const host = { ...answer.host, display_name: answer.host.display_name || answer.host.hostname };
    enterHostGuild(host as HostRecord, answer.token, guildId);
  }
  return { guild_id: guildId as number | string };
}

export async function getPreview(slugOrKey: string): Promise<LinkPreview | null> {
  const start = sessionOf();
  const key = parseSlugKey(slugOrKey);
  const accept = (answer: unknown): LinkPreview | null => (isRecord(answer) && typeof answer.type === 'string' ? (answer as LinkPreview) : null);
  let found: LinkPreview | null = null;
  try {
    found = accept(await optionalAuthGet(`/api/preview/${encodeURIComponent(slugOrKey)}`));
    if (found && key) {
      const counts = found.host ? hostNames(found.host).includes(key.host.toLowerCase()) : await currentHostIs(key.host);
      if (!counts) found = null;
    }
  } catch (error) {
    const status = (error as ApiError).status;
    const names = key && status === 404 ? await currentHostNames() : [];
    if (key && names.includes(key.host.toLowerCase())) {
      try {
        found = accept(await optionalAuthGet(`/api/preview/${encodeURIComponent(key.code)}`));
        // A bare slug that the current host answers for another host is not this link's target.
        if (found?.host && !hostNames(found.host).some((n) => names.includes(n))) found = null;
      } catch {
        found = null;
      }
    }
  }
  if (!found && key && getToken() && (await currentHostIs(key.host))) {
    try {
      const list = await guildMethods.getGuilds<{ guilds?: Json[] }>();
      const guild = (list?.guilds ?? []).find((g) => typeof g.slug === 'string' && g.slug.toLowerCase() === key.code.toLowerCase());
      if (guild) {
        found = {
          type: 'guild',
          id: guild.id as number | string,
          name: guild.name as string,
          slug: guild.slug as string,
          avatar_url: (guild.avatar_url as string | null) ?? null,
          banner_url: (guild.banner_url as string | null) ?? null,
          description: (guild.description as string | null) ?? null,
          member_count: 0,
        };
      }
    } catch {
      // nothing found
    }
  }
  return unchanged(start) ? found : null;
}

export function joinGuild(guildId: number | string): Promise<unknown> {
  return apiRequest(`/api/guilds/${guildId}/join`, { method: 'POST', body: JSON.stringify({}) });
}

export function openDmByAddress(address: string): Promise<{ user: { id: number | string; [field: string]: unknown } }> {
  return apiRequest('/api/federation/open-dm', { method: 'POST', body: JSON.stringify({ address }) });
}

/** The already-a-member texts of the servers. */
export const ALREADY_MEMBER = /already a member|уже участник|уже на сервере/i;

/** What a local address names, or null. */
export async function resolveSlug(slug: string): Promise<{ type: string; id: number | string } | null> {
  try {
    const answer = await optionalAuthGet<unknown>(`/api/slug/${encodeURIComponent(slug)}`);
    if (!isRecord(answer) || typeof answer.type !== 'string' || (typeof answer.id !== 'number' && typeof answer.id !== 'string')) return null;
    return { type: answer.type, id: answer.id };
  } catch {
    return null;
  }
}

/** Whether a guild address is free on a host (the current one by default); asked without credentials. */
export async function checkSlugAvailability(slug: string, apiBase = getApiUrl()): Promise<{ available: boolean }> {
  const answer = await universalFetch<unknown>(`${withoutTrailingSlash(apiBase)}/api/slug/check`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ slug }),
  });
  return { available: isRecord(answer) && answer.available === true };
}

export interface DiscoveredGuilds {
  guilds: Json[];
  host: RemoteHost & { country?: string | null };
}

/** The searchable guilds of one host matching the text; null on any failure. */
export async function discoverGuildsOnHost(apiBase: string, q: string): Promise<DiscoveredGuilds | null> {
  try {
    const answer = await universalFetch<unknown>(`${withoutTrailingSlash(apiBase)}/federation/v1/guilds/discover?q=${encodeURIComponent(q)}`, {
      redirect: 'error',
      signal: timeoutSignal(DISCOVER_TIMEOUT_MS),
    });
    if (!isRecord(answer) || !Array.isArray(answer.guilds)) return null;
    return { guilds: answer.guilds.filter(isRecord), host: isRecord(answer.host) ? (answer.host as DiscoveredGuilds['host']) : {} };
  } catch {
    return null;
  }
}
