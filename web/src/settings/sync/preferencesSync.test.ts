import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const session = { base: 'https://home.test', token: 'tok' as string | null, profile: null as unknown };
vi.mock('../../shell/api/addresses', async (original) => ({ ...(await original<object>()), getApiUrl: () => session.base }));
vi.mock('../../shell/api/requestCore', async (original) => ({ ...(await original<object>()), getToken: () => session.token }));
vi.mock('../../shell/api/snapshotCache', async (original) => ({ ...(await original<object>()), getCachedProfile: () => session.profile }));

const sync = await import('./preferencesSync');
const { getDefaultSettings, loadSettings, updateSettings } = await import('../../shell/core/settings');
const { RAIL_ORDER_PREFIX } = await import('../../communities/railOrder');

const user = { id: 1, hostname: 'Home.Test', origin_user_id: 7 };
const KEY = 'home.test:7';
const RAIL = RAIL_ORDER_PREFIX + KEY;

interface Server {
  record: Record<string, unknown>;
  calls: { method: string; url: string; body?: Record<string, unknown> }[];
  hold?: Promise<void>;
}
let server: Server;

function install(record: Record<string, unknown> = {}) {
  server = { record: { appearance: null, appearance_revision: 0, guild_rail_order: [], guild_rail_revision: 0, ...record }, calls: [] };
  sync.setPreferencesRequestForTests(async (url, init) => {
    const method = init.method ?? 'GET';
    const body = init.body ? (JSON.parse(String(init.body)) as Record<string, unknown>) : undefined;
    server.calls.push({ method, url, body });
    if (method === 'PATCH') {
      if (server.hold) await server.hold;
      const r = server.record;
      if (body?.appearance) Object.assign(r, { appearance: body.appearance, appearance_revision: Number(r.appearance_revision) + 1 });
      if (body?.guild_rail_order) Object.assign(r, { guild_rail_order: body.guild_rail_order, guild_rail_revision: Number(r.guild_rail_revision) + 1 });
    }
    return structuredClone(server.record);
  });
}

const patches = () => server.calls.filter((c) => c.method === 'PATCH');
const state = () => sync.readSyncState(KEY);
const appearance = (over: Record<string, unknown> = {}) => ({ theme: 'light', themeTint: 45, themeHighContrast: false, themeAccent: 'mint', themeCustomColor: '#5B8DEF', ...over });

beforeEach(() => {
  localStorage.clear();
  session.base = 'https://home.test';
  session.token = 'tok';
  session.profile = { user };
  sync.resetPreferencesSyncForTests();
  install();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('appearance', () => {
  it('adopts a newer server appearance with the event, and later ignores an unknown theme but keeps its revision', async () => {
    install({ appearance: appearance(), appearance_revision: 3 });
    const synced = vi.fn();
    window.addEventListener(sync.APPEARANCE_SYNCED_EVENT, synced);
    await sync.syncPreferences();
    window.removeEventListener(sync.APPEARANCE_SYNCED_EVENT, synced);
    expect(loadSettings()).toMatchObject({ theme: 'light', themeAccent: 'mint' });
    expect(synced).toHaveBeenCalledTimes(1);
    expect((synced.mock.calls[0]![0] as CustomEvent).detail).toEqual(appearance());
    expect(state().appearance).toMatchObject({ revision: 3, dirty: false });
    expect(patches()).toHaveLength(0);

    server.record = { ...server.record, appearance: appearance({ theme: 'neon' }), appearance_revision: 5 };
    await sync.syncPreferences();
    expect(loadSettings().theme).toBe('light');
    expect(state().appearance.revision).toBe(5);
    expect(patches()).toHaveLength(0);
  });

  it.each([
    ['a customised first device uploads', { theme: 'black' as const }, 1],
    ['a default first device uploads nothing', {}, 0],
  ])('%s', async (_name, local, sent) => {
    updateSettings(local);
    await sync.syncPreferences();
    expect(patches()).toHaveLength(sent);
    if (sent) expect(patches()[0]!.body).toEqual({ appearance: expect.objectContaining({ theme: 'black' }) });
    expect(state().appearance.dirty).toBe(false);
  });

  it('unsent local changes win over a newer server value', async () => {
    await sync.syncPreferences();
    updateSettings({ theme: 'black' });
    server.record = { ...server.record, appearance: appearance(), appearance_revision: 9 };
    await sync.syncPreferences();
    expect(loadSettings().theme).toBe('black');
    expect(patches().at(-1)!.body!.appearance).toMatchObject({ theme: 'black' });
    expect(state().appearance).toMatchObject({ revision: 10, dirty: false });
  });

  it('a change while the PATCH is held causes a second PATCH with it', async () => {
    updateSettings({ theme: 'black' });
    let release = () => {};
    server.hold = new Promise((r) => (release = r));
    const run = sync.syncPreferences();
    await vi.waitFor(() => expect(patches()).toHaveLength(1));
    updateSettings({ theme: 'light' });
    void sync.syncPreferences(); // asks for a rerun, runs nothing of its own
    release();
    await run;
    expect(patches().map((c) => (c.body!.appearance as { theme: string }).theme)).toEqual(['black', 'light']);
    expect(server.record.appearance_revision).toBe(2);
  });
});

describe('rail order', () => {
  it('a server order goes first and local-only keys stay after it; a bad order is ignored but its revision read', async () => {
    localStorage.setItem(RAIL, JSON.stringify(['b', 'local']));
    install({ guild_rail_order: ['a', 'b', 3], guild_rail_revision: 2 });
    const synced = vi.fn();
    window.addEventListener(sync.RAIL_SYNCED_EVENT, synced);
    await sync.syncPreferences();
    window.removeEventListener(sync.RAIL_SYNCED_EVENT, synced);
    expect(JSON.parse(localStorage.getItem(RAIL)!)).toEqual(['a', 'b', 'local']);
    expect(synced).toHaveBeenCalledTimes(1);
    server.record = { ...server.record, guild_rail_order: 'x', guild_rail_revision: 4 };
    await sync.syncPreferences();
    expect(JSON.parse(localStorage.getItem(RAIL)!)).toEqual(['a', 'b', 'local']);
    expect(state().rail).toEqual({ revision: 4, dirty: false });
  });

  it('a marked rail sends at most 1000 keys after the debounce; users without an origin id are ignored', async () => {
    vi.useFakeTimers();
    localStorage.setItem(RAIL, JSON.stringify(Array.from({ length: 1001 }, (_, i) => `k${i}`)));
    sync.markGuildRailChanged({ hostname: 'home.test' });
    expect(state().rail.dirty).toBe(false);
    sync.markGuildRailChanged(user);
    expect(state().rail.dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(499);
    expect(server.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    await vi.waitFor(() => expect(patches()).toHaveLength(1));
    const sent = patches()[0]!.body!.guild_rail_order as string[];
    expect([sent.length, sent[0], sent[999]]).toEqual([1000, 'k0', 'k999']);
    await vi.waitFor(() => expect(state().rail).toEqual({ revision: 1, dirty: false }));
  });
});

describe('home host and triggers', () => {
  it('asks the home host with its own token after checking the account; another account is never read', async () => {
    session.profile = { user: { ...user, home_host: 'far.test', home_api_base_url: 'https://far.test/' } };
    const { setHostSessionToken } = await import('../../shell/api/hosts');
    setHostSessionToken('https://far.test', 'far-token');
    const answers: Record<string, unknown> = { '/api/profile': { user: { hostname: 'FAR.test', origin_user_id: 8 } } };
    const seen: string[] = [];
    sync.setPreferencesRequestForTests(async (url, init) => {
      seen.push(`${init.method ?? 'GET'} ${url} ${(init.headers as Record<string, string>).Authorization}`);
      return answers[new URL(url).pathname] ?? { appearance_revision: 0, guild_rail_revision: 0 };
    });
    await sync.syncPreferences();
    await sync.syncPreferences();
    expect(seen).toEqual(['GET https://far.test/api/profile Bearer far-token', 'GET https://far.test/api/profile Bearer far-token']);
    answers['/api/profile'] = { user: { hostname: 'far.test', origin_user_id: 7 } };
    seen.length = 0;
    await sync.syncPreferences();
    await sync.syncPreferences();
    expect(seen).toEqual([
      'GET https://far.test/api/profile Bearer far-token',
      'GET https://far.test/api/me/preferences Bearer far-token',
      'GET https://far.test/api/me/preferences Bearer far-token',
    ]);
  });

  it('a hidden page requests nothing on focus or timer; the server event still starts a pass', async () => {
    vi.useFakeTimers();
    const hidden = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    const stop = sync.startPreferencesSync();
    await vi.advanceTimersByTimeAsync(0);
    const first = server.calls.length;
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(server.calls.length).toBe(first);
    expect(sync.preferencesSyncStarted()).toBe(true);
    await sync.syncPreferences();
    expect(server.calls.length).toBe(first + 1);
    hidden.mockReturnValue('visible');
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(server.calls.length).toBe(first + 2);
    stop();
    expect(sync.preferencesSyncStarted()).toBe(false);
  });

  it('a session change during a pass stores nothing', async () => {
    install({ appearance: appearance(), appearance_revision: 3 });
    sync.setPreferencesRequestForTests(async () => {
      session.token = 'other';
      return structuredClone(server.record);
    });
    await sync.syncPreferences();
    expect(loadSettings().theme).toBe(getDefaultSettings().theme);
    expect(localStorage.getItem(sync.SYNC_STATE_PREFIX + KEY)).toBeNull();
  });
});
