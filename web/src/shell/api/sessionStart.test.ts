import { IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PendingNavigationView } from './sessionStart';
import { jsonResponse, makeJwt, selectHost } from './testing';

const BASE = 'https://a.example';

async function load() {
  vi.resetModules();
  const start = await import('./sessionStart');
  const core = await import('./requestCore');
  const store = await import('./sessionStore');
  const hosts = await import('./hosts');
  const deletion = await import('./accountDeletion');
  return { start, core, store, hosts, deletion };
}

function fakeView(overrides: Partial<PendingNavigationView> = {}) {
  const log: string[] = [];
  const view: PendingNavigationView = {
    apiBase: BASE,
    openDirectConversation: (id) => log.push(`dm ${id}`),
    openPublic: (id) => log.push(`public ${id}`),
    selectGuild: (id) => log.push(`guild ${id}`),
    isGuildOpen: () => false,
    navigate: (path, { replace }) => log.push(`go ${path}${replace ? ' (replace)' : ''}`),
    joinByInviteCode: async (code) => {
      log.push(`join code ${code}`);
      return { guild: { id: 77 } };
    },
    joinGuild: async (id) => {
      log.push(`join guild ${id}`);
    },
    ...overrides,
  };
  return { view, log };
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  // @ts-expect-error the vault runs in memory unless a test installs one
  delete globalThis.indexedDB;
  selectHost(BASE);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('pending navigation', () => {
  it('opens what the route state names and clears the route', async () => {
    const { start } = await load();
    const { view, log } = fakeView();
    await start.consumePendingNavigation(view, { slugType: 'public', slugId: 5 });
    expect(log).toEqual(['public 5', 'go / (replace)']);
  });

  it('joins a pending invite once, and sends a failed one to the invite page', async () => {
    const { start } = await load();
    sessionStorage.setItem('tuvimo.pendingInviteCode', '  abc/def ');
    const ok = fakeView();
    await start.consumePendingNavigation(ok.view, null);
    expect(ok.log).toEqual(['join code abc/def', 'guild 77']);
    expect(sessionStorage.getItem('tuvimo.pendingInviteCode')).toBeNull();

    sessionStorage.setItem('tuvimo.pendingInviteCode', 'abc/def');
    const failing = fakeView({ joinByInviteCode: () => Promise.reject(new Error('Invite expired')) });
    await start.consumePendingNavigation(failing.view, null);
    expect(failing.log).toEqual(['go /invite/abc%2Fdef (replace)']);
  });

  it("leaves another host's pending slug for that host's client", async () => {
    const { start } = await load();
    const record = JSON.stringify({ type: 'guild', id: 3, host: 'https://b.example' });
    sessionStorage.setItem('tuvimo.pendingSlug', record);
    const { view, log } = fakeView();
    await start.consumePendingNavigation(view, null);
    expect(log).toEqual([]);
    expect(sessionStorage.getItem('tuvimo.pendingSlug')).toBe(record);
  });

  it.each([
    [{ slug: 'team', type: 'guild', id: 3, action: 'join' }, ['go /team (replace)']],
    [{ type: 'guild', id: 3, action: 'join' }, ['join guild 3', 'guild 3']],
    [{ type: 'user', id: 8, host: BASE }, ['dm 8']],
  ])('acts on the pending slug %j', async (record, expected) => {
    const { start } = await load();
    sessionStorage.setItem('tuvimo.pendingSlug', JSON.stringify(record));
    const { view, log } = fakeView();
    await start.consumePendingNavigation(view, null);
    expect(log).toEqual(expected);
    expect(sessionStorage.getItem('tuvimo.pendingSlug')).toBeNull();
  });
});

describe('own profile at start', () => {
  it('retries every 5 s until the profile arrives', async () => {
    vi.useFakeTimers();
    const { start, core } = await load();
    core.setToken(makeJwt({ userId: 1, email: 'me@a.example' }));
    let fail = 2;
    vi.stubGlobal(
      'fetch',
      vi.fn(async () =>
        fail-- > 0
          ? jsonResponse({ error: 'down' }, { status: 503 })
          : jsonResponse({ display_name: '', user: { id: 1, username: 'me', home_host: 'a.example' }, status: { status: 'online' } }),
      ),
    );
    expect(start.provisionalDisplayName()).toBe('me@a.example');
    const loaded = vi.fn();
    const stop = start.loadOwnProfile(loaded);
    await vi.advanceTimersByTimeAsync(4999);
    expect(loaded).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(5001);
    expect(loaded).toHaveBeenCalledWith(
      expect.objectContaining({ displayName: 'me', status: 'online', accountOrigin: { home_host: 'a.example', home_api_base_url: '' } }),
    );
    stop();
  });
});

/** Signed in with the session sealed in a fresh vault; the server answers sign-out with 204. */
async function signedInWithVault() {
  globalThis.indexedDB = new IDBFactory();
  const loaded = await load();
  await loaded.store.loadSessionStore();
  loaded.core.setToken('tok');
  loaded.hosts.replaceHostSessions(BASE, 'tok');
  await loaded.store.flushSessionStore();
  vi.stubGlobal('fetch', vi.fn(async () => new Response(null, { status: 204 })));
  return loaded;
}

describe('signing out', () => {
  it('has removed the sealed session before the page reloads', async () => {
    const { start } = await signedInWithVault();

    const db = await new Promise<IDBDatabase>((resolve) => {
      const req = indexedDB.open('TuvimoSessionVault', 1);
      req.onsuccess = () => resolve(req.result);
    });
    let seenAtReload: Promise<unknown[]> | null = null;
    await start.signOutAndReload({
      reload: () => {
        // Read the vault at the very moment of the reload, before anything else can run.
        const tx = db.transaction('secrets', 'readonly');
        const reads = ['auth_token', 'tuvimo.hostSessions'].map(
          (name) =>
            new Promise<unknown>((resolve) => {
              const req = tx.objectStore('secrets').get(name);
              req.onsuccess = () => resolve(req.result);
            }),
        );
        seenAtReload = Promise.all(reads);
      },
    });
    expect(await seenAtReload).toEqual([undefined, undefined]);
    db.close();
    expect(window.location.hash).toBe('#/');
  });
});

describe('a sign-out whose deletion fails', () => {
  it('reports the failure and does not reload into the stored session', async () => {
    const { start, core } = await signedInWithVault();
    const original = IDBObjectStore.prototype.delete;
    IDBObjectStore.prototype.delete = function () {
      throw new DOMException('The disk is full', 'QuotaExceededError');
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reload = vi.fn();
    try {
      await expect(start.signOutAndReload({ reload })).rejects.toThrow('The disk is full');
    } finally {
      IDBObjectStore.prototype.delete = original;
    }
    expect(reload).not.toHaveBeenCalled();
    expect(core.getToken()).toBeNull();
  });
});

describe('account deletion', () => {
  it('signs out of the sessions of the same account only', async () => {
    const { deletion, core, hosts } = await load();
    core.setToken('home-token');
    hosts.replaceHostSessions(BASE, 'home-token');
    hosts.setHostSessionToken('https://same.example', 'same-token');
    hosts.setHostSessionToken('https://other.example', 'other-token');
    hosts.setHostSessionToken('https://dead.example', 'dead-token');
    const me = { user: { id: 1, origin_user_id: 'u-1', home_host: 'a.example' } };
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: RequestInfo | URL) => {
        const url = String(input);
        if (url === `${BASE}/api/account/delete`) return jsonResponse({ ok: true });
        if (url.startsWith('https://same.example')) return jsonResponse({ user: { origin_user_id: 'u-1', home_host: 'a.example' } });
        if (url.startsWith('https://other.example')) return jsonResponse({ user: { origin_user_id: 'u-2', home_host: 'a.example' } });
        if (url.startsWith('https://dead.example')) throw new TypeError('Failed to fetch');
        return jsonResponse(me);
      }),
    );
    const invalid = vi.fn();
    window.addEventListener('auth:invalid-token', invalid);
    await deletion.deleteAccount('pw');
    window.removeEventListener('auth:invalid-token', invalid);
    expect(hosts.listHostSessions().map((s) => s.apiBaseUrl).sort()).toEqual(['https://dead.example', 'https://other.example']);
    expect(core.getToken()).toBeNull();
    expect(sessionStorage.getItem('tuvimo.accountDeleted')).toBe('1');
    expect(invalid).toHaveBeenCalledTimes(1);
  });

  it('changes nothing when the server refuses', async () => {
    const { deletion, core } = await load();
    core.setToken('home-token');
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: RequestInfo | URL) =>
        String(input).endsWith('/api/account/delete')
          ? jsonResponse({ error: 'Неверный пароль' }, { status: 403 })
          : jsonResponse({ user: { id: 1 } }),
      ),
    );
    await expect(deletion.deleteAccount('bad')).rejects.toMatchObject({ message: 'Неверный пароль' });
    expect(core.getToken()).toBe('home-token');
  });
});
