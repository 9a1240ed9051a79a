// @vitest-environment jsdom
// @vitest-environment-options { "url": "https://chat.example/app/" }
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { jsonResponse, makeJwt, selectHost } from './testing';

async function load() {
  vi.resetModules();
  const addresses = await import('./addresses');
  const core = await import('./requestCore');
  const kinds = await import('./hostKind');
  const store = await import('./sessionStore');
  return { addresses, core, kinds, store };
}

beforeEach(() => {
  localStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
});

afterEach(() => {
  delete (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__;
  vi.restoreAllMocks();
});

describe('addresses', () => {
  it('take the selected host, else the page origin of an https page', async () => {
    const { addresses } = await load();
    expect(addresses.getApiUrl()).toBe('https://chat.example');
    selectHost('https://a.example/');
    expect(addresses.getApiUrl()).toBe('https://a.example');
    expect(addresses.getWebSocketUrl()).toBe('wss://a.example/ws');
    selectHost('http://127.0.0.1:3001');
    expect(addresses.getWebSocketUrl('/voice')).toBe('ws://127.0.0.1:3001/voice');
  });

  it.each([
    ['', ''],
    ['wss://media.example/rtc', 'wss://media.example/rtc'],
    ['http://chat.example:8080/', 'https://chat.example'],
    ['ws://chat.example:7880/rtc?x=1', 'wss://chat.example/rtc?x=1'],
    ['http://media.example:8080/x', 'https://media.example:8080/x'],
    ['ws://media.example', 'wss://media.example'],
    ['ws://[bad', 'wss://[bad'],
    ['ftp://files.example', 'ftp://files.example'],
  ])('upgrade %j to %j on an https page', async (input, expected) => {
    const { addresses } = await load();
    expect(addresses.upgradeToSecureUrl(input)).toBe(expected);
  });

  it('mask tokens and tickets in logged addresses', async () => {
    const { addresses } = await load();
    expect(addresses.redactUrl("The URL 'wss://a/ws?x=1&token=abc.def' is invalid")).toBe(
      "The URL 'wss://a/ws?x=1&token=***' is invalid",
    );
    expect(addresses.redactUrl('https://a/api/files/1/proxy?ticket=t#f')).toBe('https://a/api/files/1/proxy?ticket=***#f');
  });
});

describe('one page, one host', () => {
  const A = 'https://a.example';
  const B = 'https://b.example';

  it('keeps the page on its own host and token when another tab selects a host, and follows by reloading', async () => {
    const { addresses, core, hosts } = { ...(await load()), hosts: await import('./hosts') };
    hosts.setSelectedHost({ hostname: 'a.example', api_base_url: A });
    core.setToken('token-a');
    const reload = vi.fn();
    const stop = addresses.followHostOfOtherPages(reload);
    const seen: Array<[string, string | null]> = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
        seen.push([String(input), new Headers(init?.headers).get('Authorization')]);
        return jsonResponse({ ok: true });
      }),
    );

    // The other tab's write lands in the shared storage before its event reaches this page.
    localStorage.setItem('tuvimo.selectedHost', JSON.stringify({ hostname: 'b.example', api_base_url: B }));
    await core.apiRequest('/api/profile');
    expect(seen).toEqual([[`${A}/api/profile`, 'Bearer token-a']]);
    expect(addresses.getWebSocketUrl()).toBe('wss://a.example/ws');

    window.dispatchEvent(new StorageEvent('storage', { key: 'tuvimo.selectedHost' }));
    expect(reload).toHaveBeenCalledTimes(1);

    // A new record of the same host is taken without a reload.
    localStorage.setItem('tuvimo.selectedHost', JSON.stringify({ hostname: 'a.example', api_base_url: `${A}/`, display_name: 'A' }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'tuvimo.selectedHost' }));
    expect(reload).toHaveBeenCalledTimes(1);
    expect(hosts.getSelectedHost()?.display_name).toBe('A');
    stop();
    vi.unstubAllGlobals();
  });

  it('tells the load that followed another tab, and only it, which host it followed onto', async () => {
    const first = await load();
    selectHost(A);
    expect(first.addresses.getApiUrl()).toBe(A);
    const reload = vi.fn();
    first.addresses.followHostOfOtherPages(reload)();
    expect(first.addresses.followedOtherPageOnto(A)).toBe(false);
    const stop = first.addresses.followHostOfOtherPages(reload);
    localStorage.setItem('tuvimo.selectedHost', JSON.stringify({ hostname: 'b.example', api_base_url: `${B}/` }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'tuvimo.selectedHost' }));
    expect(reload).toHaveBeenCalledTimes(1);
    stop();

    // The reloaded page starts following in turn, as every page does when it boots.
    const followed = await load();
    followed.addresses.followHostOfOtherPages(() => {})();
    expect([followed.addresses.followedOtherPageOnto(B), followed.addresses.followedOtherPageOnto(`${B}/`), followed.addresses.followedOtherPageOnto(A)]).toEqual([true, true, false]);

    // A later load of this tab (the user's own reload) came by itself.
    const later = await load();
    later.addresses.followHostOfOtherPages(() => {})();
    expect(later.addresses.followedOtherPageOnto(B)).toBe(false);
  });

  it('never reads a token for a host other than the one it was stored for', async () => {
    const { core, hosts } = { ...(await load()), hosts: await import('./hosts') };
    hosts.setSelectedHost({ hostname: 'a.example', api_base_url: A });
    core.setToken('token-a');
    expect(core.getToken()).toBe('token-a');
    hosts.setSelectedHost({ hostname: 'b.example', api_base_url: B });
    expect(core.getToken()).toBeNull();
    core.setToken('token-b');
    expect(core.currentSession()).toEqual({ apiBase: B, token: 'token-b' });
  });

  it('keeps chat backgrounds per host and account', async () => {
    const { core, hosts } = { ...(await load()), hosts: await import('./hosts') };
    const settings = await import('../core/settings');
    hosts.setSelectedHost({ hostname: 'a.example', api_base_url: A });
    core.setToken(makeJwt({ userId: 42 }));
    settings.setDmBackground(7, { type: 'default' });
    expect(settings.dmBackgroundKey(7)).toBe(`tuvimo_dm_background_${encodeURIComponent(A)}:42:7`);
    core.setToken(makeJwt({ userId: 43 }));
    expect(settings.getDmBackground(7)).toBeNull();
    hosts.setSelectedHost({ hostname: 'b.example', api_base_url: B });
    core.setToken(makeJwt({ userId: 42 }));
    expect(settings.getDmBackground(7)).toBeNull();
  });
});

describe('file addresses', () => {
  it('are empty for a legacy host inside the shell and carry the token in a browser', async () => {
    selectHost('https://a.example/base');
    const { core, kinds } = await load();
    const token = makeJwt({ userId: 1 });
    core.setToken(token);
    kinds.setHostKind('https://a.example/api/profile', 'legacy');
    expect(core.getFileProxyUrl(3)).toBe(`https://a.example/api/files/3/proxy?token=${token}`);
    (window as { __TUVIMO_INTERNALS__?: unknown }).__TUVIMO_INTERNALS__ = {};
    expect(core.getFileProxyUrl(3)).toBe('');
  });

  it('move a playing element to a renewed ticket of the same session at the same position', async () => {
    selectHost('https://a.example');
    const { store } = await load();
    const exp = Math.floor(Date.now() / 1000) + 3600;
    const oldTicket = makeJwt({ purpose: 'file-read', sid: 's', iss: 'i', exp, n: 1 });
    const newTicket = makeJwt({ purpose: 'file-read', sid: 's', iss: 'i', exp, n: 2 });
    store.writeSessionSecret('tuvimo_media_ticket', newTicket);
    const video = document.createElement('video');
    video.src = `https://a.example/api/files/9/proxy?ticket=${oldTicket}`;
    let position = 42;
    Object.defineProperty(video, 'currentTime', { get: () => position, set: (v: number) => (position = v) });
    Object.defineProperty(video, 'paused', { get: () => false });
    Object.defineProperty(video, 'duration', { get: () => 120 });
    const play = vi.fn(() => Promise.resolve());
    video.play = play;
    const { refreshMediaElement } = await import('./mediaTicket');
    refreshMediaElement(video);
    expect(new URL(video.src).searchParams.get('ticket')).toBe(newTicket);
    position = 0; // a new source starts at the beginning
    video.dispatchEvent(new Event('loadedmetadata'));
    expect(position).toBe(42);
    expect(play).toHaveBeenCalledTimes(1);
  });
});
