import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearHostSessions } from '../../shell/api/hosts';
import { removeToken, setToken } from '../../shell/api/requestCore';
import { clearApiSnapshots, rememberHostSnapshot } from '../../shell/api/snapshotCache';
import { jsonResponse, selectHost } from '../../shell/api/testing';
import { resolveUserAddress } from './userAddress';

const BASE = 'https://home.example';
let routes: Record<string, () => Response | Promise<Response>>;
let asked: string[];

const profile = (id: number, username: string, host: string) => ({ user: { id, username, display_name: `U${id}`, hostname: host, host_login: host, home_host: host } });

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  clearHostSessions();
  clearApiSnapshots();
  removeToken();
  selectHost(BASE, 'home.example');
  setToken('tok');
  routes = {};
  asked = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL) => {
      const url = String(input).replace(BASE, '');
      asked.push(url);
      const route = routes[url];
      return route ? route() : jsonResponse({ error: 'Not found' }, { status: 404 });
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  removeToken();
});

const search = (users: unknown[]) => {
  routes['/api/search?q=alice&types=users&limit=30'] = () => jsonResponse({ users, publics: [], guilds: [] });
};

describe('a user address in a card', () => {
  it('is the own profile without a search when name and host are its own, in any case', async () => {
    rememberHostSnapshot(BASE, 'tok', profile(1, 'Alice', 'home.example'), []);
    expect(await resolveUserAddress('alice#HOME.example')).toMatchObject({ type: 'user', id: 1, username: 'Alice' });
    expect(asked).toEqual([]);
  });

  it('is found by a users search of the exact name, the first of five profiles on that host winning', async () => {
    rememberHostSnapshot(BASE, 'tok', profile(1, 'alice', 'home.example'), []);
    search([
      { id: 2, username: 'alice' },
      { id: 3, username: 'alice_two' },
      { id: 4, username: 'ALICE' },
      ...[5, 6, 7, 8].map((id) => ({ id, username: 'alice' })),
    ]);
    routes['/api/profile/2'] = () => jsonResponse(profile(2, 'alice', 'near.example'));
    routes['/api/profile/4'] = () => jsonResponse(profile(4, 'alice', 'far.example'));
    routes['/api/profile/8'] = () => jsonResponse(profile(8, 'alice', 'far.example'));
    for (const id of [5, 6, 7]) routes[`/api/profile/${id}`] = () => jsonResponse(profile(id, 'alice', 'far.example'));
    expect(await resolveUserAddress('alice#far.example')).toMatchObject({ type: 'user', id: 4 });
    // alice_two is not the name; the sixth exact match is never read.
    expect(asked.filter((u) => u.startsWith('/api/profile/')).sort()).toEqual(['/api/profile/2', '/api/profile/4', '/api/profile/5', '/api/profile/6', '/api/profile/7']);
  });

  it.each([
    ['not an address', 'alice', true],
    ['a name of two characters', 'al#far.example', true],
    ['signed out', 'alice#far.example', false],
  ])('%s gives no preview and asks nobody', async (_, text, signedIn) => {
    if (!signedIn) removeToken();
    expect(await resolveUserAddress(text)).toBeNull();
    expect(asked).toEqual([]);
  });

  it('gives none when no profile lives there, the search fails, or the token changed meanwhile', async () => {
    search([{ id: 2, username: 'alice' }]);
    routes['/api/profile/2'] = () => jsonResponse(profile(2, 'alice', 'near.example'));
    expect(await resolveUserAddress('alice#far.example')).toBeNull();

    routes['/api/search?q=alice&types=users&limit=30'] = () => jsonResponse({ error: 'down' }, { status: 500 });
    expect(await resolveUserAddress('alice#near.example')).toBeNull();

    search([{ id: 2, username: 'alice' }]);
    routes['/api/profile/2'] = () => {
      setToken('other');
      return jsonResponse(profile(2, 'alice', 'near.example'));
    };
    expect(await resolveUserAddress('alice#near.example')).toBeNull();
  });
});
