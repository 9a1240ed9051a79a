// The user a card's address "name#host" names: the own profile when name and host are its own,
// else the users a search finds under exactly that name, whose profiles are read in parallel and
// the first that lives on that host wins. An answer after a server or token change is none.
import { getApiUrl } from '../../shell/api/addresses';
import { api } from '../../shell/api/api';
import { apiRequest, getToken } from '../../shell/api/requestCore';
import { getCachedProfile, profileUser } from '../../shell/api/snapshotCache';
import type { LinkPreview } from '../../shell/invite/communityApi';
import { searchPath } from '../search/searchModel';

type Json = Record<string, unknown>;

export const USER_ADDRESS = /^([a-z0-9_]{3,50})#([a-z0-9_.:-]{1,253})$/i;
export const USER_SEARCH_LIMIT = 30;
export const USER_PROFILES_READ = 5;

const sessionNow = () => `${getApiUrl()}|${getToken() ?? ''}`;
const livesOn = (u: Json, host: string) => [u.hostname, u.host_login, u.home_host].some((n) => typeof n === 'string' && n.toLowerCase() === host);
const asPreview = (u: Json): LinkPreview => ({
  type: 'user',
  id: u.id as number | string,
  username: String(u.username ?? ''),
  display_name: typeof u.display_name === 'string' ? u.display_name : null,
  avatar_url: typeof u.avatar_url === 'string' ? u.avatar_url : null,
});

export async function resolveUserAddress(text: string): Promise<LinkPreview | null> {
  const match = USER_ADDRESS.exec(text);
  if (!match || !getToken()) return null;
  const name = match[1]!.toLowerCase();
  const host = match[2]!.toLowerCase();
  const start = sessionNow();
  const me = profileUser(getCachedProfile());
  if (String(me.username ?? '').toLowerCase() === name && livesOn(me, host)) return asPreview(me);
  try {
    const found = await apiRequest<{ users?: unknown }>(searchPath({ q: name, types: 'users', limit: USER_SEARCH_LIMIT }));
    const users = (Array.isArray(found?.users) ? (found.users as unknown[]) : [])
      .filter((u): u is Json => !!u && typeof u === 'object' && String((u as Json).username ?? '').toLowerCase() === name && (u as Json).id !== undefined)
      .slice(0, USER_PROFILES_READ);
    const profiles = await Promise.all(users.map((u) => api.getUserProfile(u.id as number | string).catch(() => null)));
    if (sessionNow() !== start) return null;
    for (const p of profiles) {
      const u = profileUser(p);
      if (u.id !== undefined && livesOn(u, host)) return asPreview(u);
    }
  } catch {
    // no such user
  }
  return null;
}
