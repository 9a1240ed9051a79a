import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeJwt, selectHost } from './testing';

class FakeSocket {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSING = 2;
  static CLOSED = 3;
  static instances: FakeSocket[] = [];
  static failNext = 0;

  readyState = FakeSocket.CONNECTING;
  sent: unknown[] = [];
  closedWith: number | undefined | null = null;
  onopen: ((e: Event) => void) | null = null;
  onclose: ((e: CloseEvent) => void) | null = null;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;

  constructor(
    public url: string,
    public protocols?: string[],
  ) {
    if (FakeSocket.failNext > 0) {
      FakeSocket.failNext -= 1;
      throw new Error('blocked');
    }
    FakeSocket.instances.push(this);
  }

  send(text: string) {
    this.sent.push(JSON.parse(text));
  }

  close(code?: number) {
    this.closedWith = code;
    this.readyState = FakeSocket.CLOSED;
  }

  open() {
    this.readyState = FakeSocket.OPEN;
    this.onopen?.(new Event('open'));
  }

  drop(code = 1006, reason = '') {
    this.readyState = FakeSocket.CLOSED;
    this.onclose?.({ code, reason } as CloseEvent);
  }

  receive(data: string) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

const BASE = 'https://a.example';
const token = makeJwt({ userId: 1 });
let online = true;

async function load() {
  vi.resetModules();
  // The fresh modules hold no dictionary yet; a page loads its own before it connects.
  await (await import('../i18n/useTranslation')).loadDictionaries('ru');
  const socketModule = await import('./socket');
  const core = await import('./requestCore');
  const diagnostics = await import('./diagnostics');
  const hosts = await import('./hosts');
  core.setToken(token);
  const view = {
    errors: [] as string[],
    setViewError(text: string) {
      this.errors.push(text);
    },
    getViewedChannelId: () => 12,
    getSelectedChannelId: () => 34,
    reloadUnreadCounts: vi.fn(),
    reloadInboxCount: vi.fn(),
    reloadLists: vi.fn(),
  };
  const main = socketModule.createMainSocket(view);
  return { socketModule, core, diagnostics, hosts, view, main };
}

const latest = () => FakeSocket.instances[FakeSocket.instances.length - 1];

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  sessionStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  selectHost(BASE);
  FakeSocket.instances = [];
  FakeSocket.failNext = 0;
  online = true;
  vi.stubGlobal('WebSocket', FakeSocket);
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Drops the current socket and answers the delay until the next socket appears. */
function dropAndMeasure(code = 1006): number {
  const before = FakeSocket.instances.length;
  latest().drop(code);
  for (let ms = 1; ms <= 60000; ms += 1) {
    vi.advanceTimersByTime(1);
    if (FakeSocket.instances.length > before) return ms;
  }
  return -1;
}

describe('main socket', () => {
  it('opens on /ws with the token as a subprotocol and announces itself', async () => {
    const { main, view } = await load();
    const presence = vi.fn();
    window.addEventListener('tuvimo_presence_connected', presence);
    main.connect();
    latest().open();
    window.removeEventListener('tuvimo_presence_connected', presence);
    expect(latest().url).toBe('wss://a.example/ws');
    expect(latest().protocols).toEqual(['tuvimo', `auth.${token}`]);
    expect(latest().sent).toEqual([
      { type: 'notification-view', channel_id: 12 },
      { type: 'join-channel', channel_id: 34 },
    ]);
    expect(presence).toHaveBeenCalledTimes(1);
    // Changes announced before the socket was there (the lists loaded while it connected) are read again.
    expect(view.reloadUnreadCounts).toHaveBeenCalled();
    expect(view.reloadLists).toHaveBeenCalledTimes(1);
    expect(view.errors).toEqual(['']);
  });

  it('retries drops after 1, 2, 4, 8, 16, 30, 30 s and shows the error line from the third drop', async () => {
    const { main, view, diagnostics } = await load();
    main.connect();
    const delays: number[] = [];
    const errorsAt: number[] = [];
    for (let i = 0; i < 7; i += 1) {
      const shown = view.errors.length;
      delays.push(dropAndMeasure());
      if (view.errors.length > shown) errorsAt.push(i + 1);
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    expect(errorsAt).toEqual([3, 4, 5, 6, 7]);
    expect(view.errors.at(-1)).toBe('Ошибка подключения');
    expect(diagnostics.getConnectionProblems().drops).toBe(7);

    latest().open();
    expect(view.errors.at(-1)).toBe('');
    expect(main.reconnectDelay).toBe(1000);
    expect(dropAndMeasure()).toBe(1000);
  });

  it('shows the error and keeps retrying when creating the socket throws, from the first attempt', async () => {
    const { main, view } = await load();
    FakeSocket.failNext = 3;
    main.connect();
    expect(FakeSocket.instances).toHaveLength(0);
    expect(view.errors).toEqual(['Не удалось создать соединение']);
    vi.advanceTimersByTime(999);
    expect(view.errors).toHaveLength(1);
    vi.advanceTimersByTime(1); // 1 s: throws again
    vi.advanceTimersByTime(1999);
    expect(FakeSocket.instances).toHaveLength(0);
    vi.advanceTimersByTime(1); // 2 s later: throws again
    vi.advanceTimersByTime(4000); // 4 s later: succeeds
    expect(FakeSocket.instances).toHaveLength(1);
    latest().open();
    expect(view.errors.at(-1)).toBe('');
  });

  it('signs out on 4001-4003 and leaves no reconnect behind', async () => {
    const { main, core } = await load();
    const invalid = vi.fn();
    window.addEventListener('auth:invalid-token', invalid);
    main.connect();
    latest().open();
    latest().drop(4002);
    window.removeEventListener('auth:invalid-token', invalid);
    expect(invalid).toHaveBeenCalledTimes(1);
    expect(core.getToken()).toBeNull();
    core.setToken(token); // even with a token again, nothing reconnects on its own
    vi.advanceTimersByTime(120000);
    expect(FakeSocket.instances).toHaveLength(1);
  });

  it('closes quietly offline and reconnects at once when the network returns', async () => {
    const { main, view, diagnostics } = await load();
    const unmount = main.mount();
    latest().open();
    const first = latest();
    online = false;
    window.dispatchEvent(new Event('offline'));
    expect(first.closedWith).toBe(1000);
    expect(diagnostics.getConnectionProblems().drops).toBe(0);
    vi.advanceTimersByTime(120000);
    expect(FakeSocket.instances).toHaveLength(1);
    online = true;
    window.dispatchEvent(new Event('online'));
    expect(FakeSocket.instances).toHaveLength(2);
    latest().open();
    expect(view.reloadLists).toHaveBeenCalledTimes(2);
    unmount();
    expect(latest().closedWith).toBe(1000);
  });

  it('ignores a late close of the socket a host switch replaced', async () => {
    const { main, hosts, view } = await load();
    const unmount = main.mount();
    latest().open();
    const old = latest();
    const oldClose = old.onclose;
    hosts.setSelectedHost({ hostname: 'b.example', api_base_url: 'https://b.example' });
    expect(old.closedWith).toBe(1000);
    oldClose?.({ code: 1006, reason: '' } as CloseEvent);
    vi.advanceTimersByTime(60000);
    expect(FakeSocket.instances).toHaveLength(1);
    expect(view.errors).toEqual(['']);
    unmount();
  });

  it('hands messages to the registered handlers and drops frames that are not JSON', async () => {
    const { main, socketModule } = await load();
    const typed = vi.fn();
    const all = vi.fn();
    const offTyped = socketModule.registerSocketHandler('message', typed);
    socketModule.registerSocketHandler('*', all);
    main.connect();
    latest().open();
    latest().receive('not json');
    latest().receive('{"no":"type"}');
    latest().receive('{"type":"message","data":{"id":1},"channel_id":5}');
    latest().receive('{"type":"typing-start","data":{}}');
    offTyped();
    latest().receive('{"type":"message","data":{"id":2}}');
    expect(typed.mock.calls.map(([m]) => m.data)).toEqual([{ id: 1 }]);
    expect(all.mock.calls.map(([m]) => m.type)).toEqual(['message', 'typing-start', 'message']);
    expect(latest().readyState).toBe(FakeSocket.OPEN);
  });

  it('signs out of the selected host only when the account was deleted elsewhere', async () => {
    const { main, hosts, core } = await load();
    hosts.setHostSessionToken(BASE, token);
    hosts.setHostSessionToken('https://b.example', 'tok-b');
    const invalid = vi.fn();
    window.addEventListener('auth:invalid-token', invalid);
    main.connect();
    latest().open();
    latest().receive('{"type":"account-deleted","data":{}}');
    window.removeEventListener('auth:invalid-token', invalid);
    expect(invalid).toHaveBeenCalledTimes(1);
    expect(core.getToken()).toBeNull();
    expect(sessionStorage.getItem('tuvimo.accountDeleted')).toBe('1');
    expect(hosts.listHostSessions().map((s) => s.apiBaseUrl)).toEqual(['https://b.example']);
  });
});
