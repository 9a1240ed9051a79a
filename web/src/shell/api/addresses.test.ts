// @vitest-environment jsdom
// @vitest-environment-options { "url": "https://chat.example/app/" }
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeJwt, selectHost } from './testing';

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
