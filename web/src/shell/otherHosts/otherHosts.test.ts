import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearHostSessions, listHostSessions, noteHostOpened, markHostsCatalogued, removeHostSession, setHostSessionToken } from '../api/hosts';
import { setToken } from '../api/requestCore';
import { clearApiSnapshots, rememberHostSnapshot } from '../api/snapshotCache';
import { jsonResponse, selectHost } from '../api/testing';
import {
  HOST_GUILD_SNAPSHOTS_KEY,
  backoffMs,
  eligibleBase,
  fetchMessageById,
  getKnownOtherHostGuilds,
  getOtherHostGuilds,
  isSameAccount,
  openSavedHostGuild,
  readSavedSharedChannel,
  readStoredSnapshots,
  resetOtherHostsState,
  snapshotCurrentHost,
  writeStoredSnapshots,
} from './otherHosts';

const HOME = 'https://home.example';
const FAR = 'https://far.example';
const EVIL = 'https://evil.example';
const me = { id: 1, origin_user_id: 1, home_host: 'home.example', hostname: 'home.example', home_api_base_url: HOME };
const meOnFar = { id: 77, origin_user_id: 1, home_host: 'home.example', hostname: 'far.example', home_api_base_url: HOME };
const stranger = { id: 5, origin_user_id: 5, home_host: 'far.example', hostname: 'far.example' };

type Call = { url: string; auth: string | null; redirect?: RequestRedirect };
let calls: Call[];
let routes: Record<string, (call: Call) => Response | Promise<Response>>;

function route(url: string, answer: unknown | ((call: Call) => Response | Promise<Response>)) {
  routes[url] = typeof answer === 'function' ? (answer as (call: Call) => Response) : () => jsonResponse(answer);
}

function signIn(base = HOME, token = 'home-token', profile: Record<string, unknown> = me, guilds: unknown[] = [{ id: 10, name: 'Home guild', slug: 'homey' }]) {
  selectHost(base, new URL(base).hostname);
  setToken(token);
  setHostSessionToken(base, token);
  rememberHostSnapshot(base, token, { user: profile }, guilds);
}

function farSession(token = 'far-token', base = FAR) {
  setHostSessionToken(base, token);
  noteHostOpened(base, new URL(base).hostname);
}

function farRoutes(user: Record<string, unknown> = meOnFar) {
  route(`${FAR}/api/profile`, { user });
  route(`${FAR}/federation/v1/manifest`, { hostname: 'far.example', login: 'far', display_name: 'Far' });
  route(`${FAR}/api/guilds`, { guilds: [{ id: 3, name: 'Far guild', slug: 'faraway', owner_id: 9 }] });
}

beforeEach(() => {
  localStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  clearHostSessions();
  clearApiSnapshots();
  resetOtherHostsState();
  calls = [];
  routes = {};
  route(`${HOME}/federation/v1/hosts`, { hosts: [] });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const url = String(input).split('?')[0];
      const headers = (init.headers ?? {}) as Record<string, string>;
      const call = { url: String(input), auth: headers.Authorization ?? null, redirect: init.redirect };
      calls.push(call);
      const handler = routes[url];
      if (!handler) return jsonResponse({ error: 'no route' }, { status: 404 });
      return handler(call);
    }),
  );
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('accounts and stored snapshots', () => {
  it('compares accounts by origin id and home host', () => {
    expect(isSameAccount(me, meOnFar)).toBe(true);
    expect(isSameAccount(me, { ...meOnFar, home_host: 'HOME.example' })).toBe(true);
    expect(isSameAccount(me, stranger)).toBe(false);
    expect(isSameAccount(me, { home_host: 'home.example' })).toBe(false);
    expect(isSameAccount({ origin_user_id: '1', hostname: 'home.example' }, me)).toBe(true);
  });

  it('reads only well-formed entries and drops bases without a session on write', () => {
    const item = (base: string) => ({ guild: { id: 1, name: 'g' }, host: { hostname: 'h', login: 'h', api_base_url: base } });
    localStorage.setItem(
      HOST_GUILD_SNAPSHOTS_KEY,
      JSON.stringify({
        [FAR]: { user: meOnFar, items: [item(FAR)] },
        [EVIL]: { user: meOnFar, items: [item(FAR)] }, // address differs from its key
        'https://x.example': { items: [] }, // no user
        'https://y.example': { user: {}, items: [{ guild: { id: '1', name: 'g' }, host: item('https://y.example').host }] },
      }),
    );
    expect(Object.keys(readStoredSnapshots())).toEqual([FAR]);
    localStorage.setItem(HOST_GUILD_SNAPSHOTS_KEY, '{not json');
    expect(readStoredSnapshots()).toEqual({});

    farSession();
    writeStoredSnapshots({ [FAR]: { user: meOnFar, items: [item(FAR)] } });
    expect(Object.keys(readStoredSnapshots())).toEqual([FAR]);
    removeHostSession(FAR);
    writeStoredSnapshots(readStoredSnapshots());
    expect(readStoredSnapshots()).toEqual({});
  });

  it('snapshots the current host with its cached guilds', () => {
    signIn();
    snapshotCurrentHost();
    const stored = readStoredSnapshots();
    expect(stored[HOME].items).toEqual([
      { guild: expect.objectContaining({ id: 10, name: 'Home guild', slug: 'homey' }), host: expect.objectContaining({ hostname: 'home.example', api_base_url: HOME }) },
    ]);
    expect(listHostSessions().find((s) => s.apiBaseUrl === HOME)?.hostname).toBe('home.example');
  });
});

describe('eligibility and back-off', () => {
  const state = (hosts: Record<string, unknown>[], confirmed = true) => ({ hosts: hosts as never, confirmed });
  const now = 1_000_000_000_000;

  it.each([
    ['listed at its own address', { catalogued: true }, [{ hostname: 'far.example', api_base_url: FAR }], true, FAR],
    ['listed by name only (address from the name)', {}, [{ hostname: 'far.example' }], true, FAR],
    ['catalogued once, gone from a confirmed catalogue', { catalogued: true, openedAt: now }, [], true, null],
    ['catalogued once, catalogue never answered', { catalogued: true, openedAt: now - 1000 }, [], false, FAR],
    ['never catalogued, opened an hour ago', { openedAt: now - 3_600_000 }, [], true, FAR],
    ['never catalogued, opened over a day ago', { openedAt: now - 86_400_001 }, [], true, null],
    // A catalogue naming the host under another address does not move the session there.
    ['named by a catalogue under another address', { hostname: 'far.example', openedAt: now - 1000 }, [{ hostname: 'far.example', api_base_url: EVIL }], true, FAR],
    ['named under another address, not recently opened', { hostname: 'far.example', catalogued: true }, [{ hostname: 'far.example', api_base_url: EVIL }], true, null],
  ])('%s', (_name, session, hosts, confirmed, expected) => {
    expect(eligibleBase({ apiBaseUrl: FAR, token: 't', ...session }, state(hosts, confirmed), now)).toBe(expected);
  });

  it.each([
    [1, 60],
    [2, 120],
    [3, 240],
    [4, 480],
    [5, 900],
    [9, 900],
  ])('failure %i waits %i s', (failures, seconds) => {
    expect(backoffMs(failures)).toBe(seconds * 1000);
  });
});

describe('refreshing other hosts', () => {
  it('shows the guilds of another host of the same account, sending each host only its own token', async () => {
    signIn();
    farSession();
    farRoutes();
    const items = await getOtherHostGuilds();
    expect(items.map((i) => [i.guild.name, i.host.api_base_url, i.host.login])).toEqual([['Far guild', FAR, 'far']]);
    for (const call of calls) {
      if (call.url.startsWith(FAR)) expect([null, 'Bearer far-token']).toContain(call.auth);
      if (call.url.startsWith(HOME)) expect(call.auth).not.toBe('Bearer far-token');
      if (call.url.startsWith(FAR) && call.auth) expect(call.redirect).toBe('error');
    }
    // Read again without requests.
    const before = calls.length;
    expect(getKnownOtherHostGuilds()).toHaveLength(1);
    expect(calls.length).toBe(before);
  });

  it('never sends a host token to the address a catalogue gives for that host', async () => {
    signIn();
    farSession();
    farRoutes();
    markHostsCatalogued([FAR]);
    route(`${HOME}/federation/v1/hosts`, { hosts: [{ hostname: 'far.example', api_base_url: EVIL }] });
    route(`${EVIL}/api/profile`, { user: meOnFar });
    await getOtherHostGuilds();
    expect(calls.filter((c) => c.url.startsWith(EVIL))).toEqual([]);
    expect(listHostSessions().map((s) => s.apiBaseUrl).sort()).toEqual([FAR, HOME]);
  });

  it('hides and stops asking a session of another account', async () => {
    signIn();
    farSession();
    farRoutes(stranger);
    expect(await getOtherHostGuilds()).toEqual([]);
    const asked = calls.filter((c) => c.url === `${FAR}/api/profile`).length;
    vi.useFakeTimers({ now: Date.now() + 3_600_000 });
    farRoutes(meOnFar);
    expect(await getOtherHostGuilds()).toEqual([]);
    expect(calls.filter((c) => c.url === `${FAR}/api/profile`).length).toBe(asked);
  });

  it('spaces failures by the back-off and resets it after a success', async () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    signIn();
    farSession();
    route(`${FAR}/api/profile`, () => jsonResponse({ error: 'down' }, { status: 503 }));
    const attempts = () => calls.filter((c) => c.url === `${FAR}/api/profile`).length;
    const at = (offsetMs: number) => vi.setSystemTime(1_700_000_000_000 + offsetMs);
    let elapsed = 0;
    for (const wait of [0, 60, 120, 240, 480]) {
      elapsed += wait * 1000;
      at(elapsed + 100_000 * 0); // exactly when allowed
      noteHostOpened(FAR, 'far.example');
      await getOtherHostGuilds();
    }
    expect(attempts()).toBe(5);
    elapsed += 899_000;
    at(elapsed);
    noteHostOpened(FAR, 'far.example');
    await getOtherHostGuilds();
    expect(attempts()).toBe(5);
    elapsed += 1000;
    at(elapsed);
    farRoutes();
    await getOtherHostGuilds();
    expect(attempts()).toBe(6);
    at(elapsed + 14_000);
    await getOtherHostGuilds();
    expect(attempts()).toBe(6);
    at(elapsed + 15_000);
    await getOtherHostGuilds();
    expect(attempts()).toBe(7);
  });

  it('a 401 ends refreshing that session', async () => {
    signIn();
    farSession();
    route(`${FAR}/api/profile`, () => jsonResponse({ error: 'Session has ended' }, { status: 401 }));
    await getOtherHostGuilds();
    vi.useFakeTimers({ now: Date.now() + 3_600_000 });
    await getOtherHostGuilds();
    expect(calls.filter((c) => c.url === `${FAR}/api/profile`)).toHaveLength(1);
  });
});

describe('opening and reading saved guilds', () => {
  const item = { guild: { id: 3, name: 'Far guild', slug: 'faraway' }, host: { hostname: 'far.example', login: 'far', api_base_url: FAR } };

  it('opens through the saved session after checking it is the same account', async () => {
    signIn();
    farSession();
    farRoutes();
    const ready = vi.fn();
    window.addEventListener('tuvimo_host_session_ready', ready);
    await openSavedHostGuild(item);
    window.removeEventListener('tuvimo_host_session_ready', ready);
    expect(ready).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem('tuvimo.selectedHost')!).api_base_url).toBe(FAR);
    expect(sessionStorage.getItem('tuvimo_selected_guild_id:' + FAR)).toBe('3');
    // Both sessions are kept.
    expect(listHostSessions().map((s) => s.token).sort()).toEqual(['far-token', 'home-token']);
  });

  it('refuses a saved session of another account', async () => {
    signIn();
    farSession();
    farRoutes(stranger);
    await expect(openSavedHostGuild(item)).rejects.toThrow('Сессия другого аккаунта');
  });

  it('without a session and without a slug says the session ended', async () => {
    signIn();
    await expect(openSavedHostGuild({ ...item, guild: { id: 3, name: 'x' } })).rejects.toThrow('Сессия хоста завершена. Откройте сервер по приглашению.');
  });

  it('a shared channel read is dropped when the user switches host meanwhile', async () => {
    signIn();
    farSession();
    route(`${FAR}/api/profile`, () => {
      selectHost('https://third.example');
      return jsonResponse({ user: meOnFar });
    });
    route(`${FAR}/api/channels/5`, { id: 5, guild_id: 3, type: 'text', name: 'general' });
    expect(await readSavedSharedChannel(item, 5)).toBeNull();
  });

  it('reads a shared channel and message of another host', async () => {
    signIn();
    farSession();
    farRoutes();
    route(`${FAR}/api/channels/5`, { id: 5, guild_id: 3, type: 'text', name: 'general' });
    route(`${FAR}/api/channels/5/messages`, (call: Call) => {
      expect(new URL(call.url).searchParams.get('before_id')).toBe('43');
      return jsonResponse({ messages: [{ id: 42, channel_id: 5, content: 'hi', file_ids: [7] }] });
    });
    route(`${FAR}/api/messages/42/files`, { files: [{ id: 7, name: 'a.txt' }] });
    const onChannel = vi.fn();
    const read = await readSavedSharedChannel(item, 5, 42, onChannel);
    expect(onChannel).toHaveBeenCalledWith(expect.objectContaining({ id: 5 }));
    expect(read).toMatchObject({ message: { id: 42 }, files: [{ id: 7 }], messageError: null });
    expect(await readSavedSharedChannel(item, 6)).toBeNull();
    expect(await readSavedSharedChannel(item, 0)).toBeNull();
  });

  it('finds one message by id, never a deleted one', async () => {
    const reader = vi.fn(async () => ({ messages: [{ id: 9, channel_id: 2, deleted: true }] }));
    expect(await fetchMessageById(2, 9, reader)).toBeNull();
    expect(reader).toHaveBeenCalledWith(2, 1, 10);
    await fetchMessageById(2, Number.MAX_SAFE_INTEGER, reader);
    expect(reader).toHaveBeenLastCalledWith(2, 1, undefined);
    expect(await fetchMessageById(2, -1, reader)).toBeNull();
  });
});
