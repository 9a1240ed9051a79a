import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, hangingFetch, jsonResponse, makeJwt, selectHost } from './testing';

const BASE = 'https://a.example';
const OTHER = 'https://b.example';

async function load() {
  vi.resetModules();
  const core = await import('./requestCore');
  const store = await import('./sessionStore');
  const hosts = await import('./hosts');
  const kinds = await import('./hostKind');
  return { core, store, hosts, kinds };
}

type FetchMock = ReturnType<typeof vi.fn<(input: RequestInfo | URL, init?: RequestInit) => Promise<Response>>>;

function stubFetch(impl: (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>): FetchMock {
  const mock = vi.fn(impl);
  vi.stubGlobal('fetch', mock);
  return mock;
}

function sentHeaders(mock: FetchMock, call = 0): Record<string, string> {
  return (mock.mock.calls[call][1]?.headers ?? {}) as Record<string, string>;
}

const sessionToken = makeJwt({ userId: 1, sid: 's1', iss: BASE });

beforeEach(() => {
  localStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  selectHost(BASE);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('apiRequest headers', () => {
  it('sends no session headers without a token, and the content type only with a body', async () => {
    const { core } = await load();
    const mock = stubFetch(async () => jsonResponse({ ok: true }));
    await core.apiRequest('/api/x', { method: 'POST', body: '{"a":1}' });
    await core.apiRequest('/api/x', { method: 'POST' });
    expect(sentHeaders(mock, 0)).toEqual({ 'Content-Type': 'application/json' });
    expect(sentHeaders(mock, 1)).toEqual({});
    expect(mock.mock.calls[0][0]).toBe(`${BASE}/api/x`);
  });

  it('sends the bearer token, the client headers and the device id with a token', async () => {
    const { core } = await load();
    core.setToken(sessionToken);
    const mock = stubFetch(async () => jsonResponse({}));
    await core.apiRequest('/api/reactions/1', { method: 'DELETE', body: JSON.stringify({ emoji: 'x' }) });
    const headers = sentHeaders(mock);
    expect(headers).toMatchObject({
      'Content-Type': 'application/json',
      Authorization: `Bearer ${sessionToken}`,
      'X-Tuvimo-Client-Platform': 'web',
      'X-Tuvimo-Client-Label': 'Tuvimo · Web · 1.2.5',
    });
    expect(headers['X-Tuvimo-Device-Id']).toBe(localStorage.getItem('tuvimo_device_id'));
    expect(headers['X-Tuvimo-Device-Id']).toBeTruthy();
  });

  it("lets the caller's headers win, whatever their case", async () => {
    const { core } = await load();
    const mock = stubFetch(async () => jsonResponse({}));
    await core.apiRequest('/api/upload', { method: 'POST', body: 'bytes', headers: { 'content-type': 'application/octet-stream' } });
    expect(sentHeaders(mock)).toEqual({ 'content-type': 'application/octet-stream' });
  });
});

describe('answers and error texts', () => {
  it.each([
    ['204', () => new Response(null, { status: 204 })],
    ['content-length 0', () => new Response('', { status: 200, headers: { 'content-type': 'application/json', 'content-length': '0' } })],
    ['an HTML page', () => new Response('<html></html>', { status: 200, headers: { 'content-type': 'text/html' } })],
    ['an empty JSON body', () => new Response('  ', { status: 200, headers: { 'content-type': 'application/json' } })],
  ])('resolves %s to null', async (_name, make) => {
    const { core } = await load();
    stubFetch(async () => make());
    await expect(core.apiRequest('/api/x')).resolves.toBeNull();
  });

  it.each([
    ['the server text', jsonResponse({ error: 'x' }, { status: 500, statusText: 'Internal Server Error' }), 'x'],
    ['the status line', new Response('oops', { status: 500, statusText: 'Internal Server Error' }), 'HTTP 500 Internal Server Error'],
    ['the bare status', new Response('oops', { status: 500 }), 'HTTP 500'],
    ['the status for an empty error', jsonResponse({ error: '' }, { status: 502, statusText: 'Bad Gateway' }), 'HTTP 502 Bad Gateway'],
  ])('rejects with %s', async (_name, response, message) => {
    const { core } = await load();
    stubFetch(async () => response);
    const error = await core.apiRequest('/api/x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(core.ApiError);
    expect(error).toMatchObject({ message, status: (response as Response).status });
  });

  it('carries Retry-After and fails once, without retrying', async () => {
    const { core } = await load();
    const mock = stubFetch(async () => jsonResponse({ error: 'slow down' }, { status: 429, headers: { 'Retry-After': '30' } }));
    await expect(core.apiRequest('/api/x')).rejects.toMatchObject({ message: 'slow down', status: 429, retryAfter: '30' });
    expect(mock).toHaveBeenCalledTimes(1);
  });

  it('reports a network failure with the platform text and no status', async () => {
    const { core } = await load();
    stubFetch(async () => {
      throw new TypeError('Failed to fetch');
    });
    const error = (await core.apiRequest('/api/x').catch((e: unknown) => e)) as InstanceType<typeof core.ApiError>;
    expect(error.message).toBe('Failed to fetch');
    expect(error.status).toBeUndefined();
  });

  it('never logs the token of a legacy address', async () => {
    const { core } = await load();
    stubFetch(async () => {
      throw new TypeError('Failed to fetch');
    });
    await core.universalFetch(`${BASE}/api/files/3/proxy?token=${sessionToken}`).catch(() => undefined);
    const logged = JSON.stringify((console.error as unknown as FetchMock).mock.calls);
    expect(logged).toContain('[Tuvimo API] Request failed:');
    expect(logged).not.toContain(sessionToken);
  });
});

describe('401 answers', () => {
  it('sign out of the selected host when they answer the current session', async () => {
    const { core, hosts } = await load();
    core.setToken(sessionToken);
    hosts.setHostSessionToken(BASE, sessionToken);
    hosts.setHostSessionToken(OTHER, 'other-token');
    const invalid = vi.fn();
    window.addEventListener('auth:invalid-token', invalid);
    stubFetch(async () => jsonResponse({ error: 'Unauthorized' }, { status: 401 }));
    await expect(core.apiRequest('/api/x')).rejects.toMatchObject({ message: 'Unauthorized', status: 401 });
    window.removeEventListener('auth:invalid-token', invalid);
    expect(invalid).toHaveBeenCalledTimes(1);
    expect(core.getToken()).toBeNull();
    expect(hosts.listHostSessions().map((s) => s.apiBaseUrl)).toEqual([OTHER]);
    expect(hosts.getSelectedHost()?.api_base_url).toBe(BASE);
  });

  it('do not sign out when no token was sent', async () => {
    const { core } = await load();
    const invalid = vi.fn();
    window.addEventListener('auth:invalid-token', invalid);
    stubFetch(async () => jsonResponse({ error: 'Unauthorized' }, { status: 401 }));
    await expect(core.apiRequest('/api/x')).rejects.toMatchObject({ status: 401 });
    window.removeEventListener('auth:invalid-token', invalid);
    expect(invalid).not.toHaveBeenCalled();
  });

  it('of a request sent to host A do not sign out of host B', async () => {
    const { core, hosts } = await load();
    core.setToken(sessionToken);
    const answer = deferred<Response>();
    stubFetch(() => answer.promise);
    const pending = core.apiRequest('/api/x').catch((e: unknown) => e);
    // The switch aborts the request; its late 401 must not touch B's session.
    hosts.setSelectedHost({ hostname: 'b.example', api_base_url: OTHER });
    core.setToken('token-b');
    answer.resolve(jsonResponse({ error: 'Unauthorized' }, { status: 401 }));
    expect(await pending).toBeInstanceOf(core.ApiError);
    expect(core.getToken()).toBe('token-b');
    expect(hosts.getSelectedHost()?.api_base_url).toBe(OTHER);
  });
});

describe('answers that outlive their session', () => {
  it('fail with "Host session changed" when the token changed meanwhile', async () => {
    const { core } = await load();
    core.setToken(sessionToken);
    const answer = deferred<Response>();
    stubFetch(() => answer.promise);
    const pending = core.apiRequest('/api/x').catch((e: unknown) => e);
    core.setToken(makeJwt({ userId: 2 }));
    answer.resolve(jsonResponse({ data: 1 }));
    expect(await pending).toMatchObject({ message: 'Host session changed' });
  });

  it('are aborted with "Session ended" by a sign-out', async () => {
    const { core } = await load();
    core.setToken(sessionToken);
    stubFetch(hangingFetch());
    const pending = core.apiRequest('/api/x').catch((e: unknown) => e);
    core.removeToken();
    expect(await pending).toMatchObject({ message: 'Session ended' });
    expect(core.inFlightRequests.size).toBe(0);
  });
});

describe('request time-outs', () => {
  it.each([
    ['GET', '/api/anything', 15000],
    ['head', '/api/anything', 15000],
    ['POST', '/api/files/upload', 300000],
    ['POST', '/api/expression-packs/12/telegram-items', 120000],
    ['POST', '/api/expression-packs/telegram/thumbnails', 120000],
    ['POST', '/api/expression-packs/x/telegram-items', 20000],
    ['PUT', '/api/files/upload', 20000],
    ['DELETE', '/api/messages/1', 20000],
  ])('%s %s gets %i ms', async (method, path, expected) => {
    const { core } = await load();
    expect(core.requestTimeoutFor(method, path)).toBe(expected);
  });

  it('cut requests to the selected host and leave other hosts alone', async () => {
    vi.useFakeTimers();
    const { core } = await load();
    const target = { fetch: vi.fn(hangingFetch()) as unknown as typeof fetch };
    core.installRequestTimeouts(target);
    core.installRequestTimeouts(target); // once per page

    const outcomes: Record<string, unknown> = {};
    const track = (name: string, p: Promise<Response>) =>
      p.then(
        () => (outcomes[name] = 'resolved'),
        (e: DOMException) => (outcomes[name] = `${e.name}: ${e.message}`),
      );
    track('get', target.fetch(`${BASE}/api/guilds?x=1`));
    track('upload', target.fetch(`${BASE}/api/files/upload`, { method: 'POST' }));
    track('other', target.fetch(`${OTHER}/api/guilds`));

    await vi.advanceTimersByTimeAsync(14999);
    expect(outcomes).toEqual({});
    await vi.advanceTimersByTimeAsync(1);
    expect(outcomes).toEqual({ get: 'TimeoutError: Request timed out' });
    await vi.advanceTimersByTimeAsync(300000);
    expect(outcomes).toEqual({ get: 'TimeoutError: Request timed out', upload: 'TimeoutError: Request timed out' });
    expect(target.fetch).toBeDefined();
  });

  it('make a timed-out API request fail with "Request timed out" and no status', async () => {
    vi.useFakeTimers();
    const { core } = await load();
    const target = { fetch: hangingFetch() as typeof fetch };
    core.installRequestTimeouts(target);
    vi.stubGlobal('fetch', target.fetch);
    const pending = core.apiRequest('/api/x').catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(15000);
    const error = (await pending) as { message: string; status?: number };
    expect(error.message).toBe('Request timed out');
    expect(error.status).toBeUndefined();
  });
});

describe('media tickets', () => {
  const ticket = (exp: number, sid = 's1') => makeJwt({ purpose: 'file-read', sid, iss: BASE, exp });
  const inMinutes = (minutes: number) => Math.floor(Date.now() / 1000) + minutes * 60;

  it('are taken only from answers of the selected API base', async () => {
    const { core, store } = await load();
    core.setToken(sessionToken);
    const fromOther = ticket(inMinutes(60));
    stubFetch(async () => jsonResponse({ media_token: fromOther }));
    await core.universalFetch(`${OTHER}/api/profile`, { headers: { Authorization: 'Bearer t' } });
    await core.universalFetch(`${BASE}.evil.example/api/profile`, { headers: { Authorization: 'Bearer t' } });
    expect(store.readSessionSecret('tuvimo_media_ticket')).toBeNull();

    const own = ticket(inMinutes(60));
    stubFetch(async () => jsonResponse({}, { headers: { 'X-Tuvimo-Media-Token': own } }));
    await core.apiRequest('/api/profile');
    expect(store.readSessionSecret('tuvimo_media_ticket')).toBe(own);
    expect(core.getFileProxyUrl(5)).toBe(`${BASE}/api/files/5/proxy?ticket=${encodeURIComponent(own)}`);
  });

  it('keep a ticket of the same session with more than 20 minutes left', async () => {
    const { core, store } = await load();
    core.setToken(sessionToken);
    const kept = ticket(inMinutes(30));
    store.writeSessionSecret('tuvimo_media_ticket', kept);
    stubFetch(async () => jsonResponse({ media_token: ticket(inMinutes(90)) }));
    await core.apiRequest('/api/profile');
    expect(store.readSessionSecret('tuvimo_media_ticket')).toBe(kept);

    store.writeSessionSecret('tuvimo_media_ticket', ticket(inMinutes(10)));
    const fresh = ticket(inMinutes(90));
    const announced = vi.fn();
    window.addEventListener('tuvimo-media-ticket', announced);
    stubFetch(async () => jsonResponse({ media_token: fresh }));
    await core.apiRequest('/api/profile');
    window.removeEventListener('tuvimo-media-ticket', announced);
    expect(store.readSessionSecret('tuvimo_media_ticket')).toBe(fresh);
    expect(announced).toHaveBeenCalledTimes(1);
  });

  it('of another purpose are ignored', async () => {
    const { core, store } = await load();
    stubFetch(async () => jsonResponse({ media_token: makeJwt({ purpose: 'other', exp: inMinutes(60) }) }));
    await core.apiRequest('/api/profile');
    expect(store.readSessionSecret('tuvimo_media_ticket')).toBeNull();
  });
});

describe('host kinds', () => {
  it('put the token in the query for legacy hosts only', async () => {
    const { core, kinds } = await load();
    const sockets: Array<{ url: string; protocols?: string | string[] }> = [];
    vi.stubGlobal(
      'WebSocket',
      class {
        constructor(url: string, protocols?: string | string[]) {
          sockets.push({ url, protocols });
        }
      },
    );
    core.createCompatibleWebSocket('wss://a.example/ws', 'tok');
    kinds.setHostKind(`${BASE}/api/profile`, 'legacy');
    core.createCompatibleWebSocket('wss://a.example/ws', 'tok');
    expect(sockets).toEqual([
      { url: 'wss://a.example/ws', protocols: ['tuvimo', 'auth.tok'] },
      { url: 'wss://a.example/ws?token=tok', protocols: undefined },
    ]);
  });

  it('learn legacy from a profile answer without a ticket and modern from one with a ticket', async () => {
    const { core, kinds } = await load();
    core.setToken(sessionToken);
    stubFetch(async () => jsonResponse({ user: {} }));
    await core.apiRequest('/api/profile');
    expect(kinds.getHostKind(BASE)).toBe('legacy');
    expect(core.getFileProxyUrl(7)).toBe(`${BASE}/api/files/7/proxy?token=${sessionToken}`);
    stubFetch(async () => jsonResponse({ media_token: 'x' }));
    await core.apiRequest('/api/guilds');
    expect(kinds.getHostKind(BASE)).toBe('modern');
    expect(core.getFileProxyUrl(7)).toBe(`${BASE}/api/files/7/proxy`);
  });
});
