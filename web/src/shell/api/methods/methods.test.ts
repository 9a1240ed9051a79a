import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { jsonResponse, makeJwt, selectHost } from '../testing';

const BASE = 'https://home.example';

type Call = { url: string; method: string; body: unknown; headers: Record<string, string> };

async function load(route: (call: Call) => Response | Promise<Response>) {
  vi.resetModules();
  const calls: Call[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const call: Call = {
        url: String(input),
        method: (init.method ?? 'GET').toUpperCase(),
        body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
        headers: (init.headers ?? {}) as Record<string, string>,
      };
      calls.push(call);
      return route(call);
    }),
  );
  // The fresh modules' dictionaries, loaded as a page loads them before it draws.
  await (await import('../../i18n/useTranslation')).loadDictionaries('ru');
  const { api } = await import('../api');
  const core = await import('../requestCore');
  const hosts = await import('../hosts');
  const cache = await import('../snapshotCache');
  core.setToken(makeJwt({ userId: 1 }));
  return { api, core, hosts, cache, calls };
}

// The first import transforms the whole method table; done once here, outside the timed tests,
// so that a loaded machine does not push a test past its time-out.
beforeAll(async () => {
  await import('../api');
}, 60000);

beforeEach(() => {
  localStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  selectHost(BASE);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('account methods', () => {
  it('sign-in sends the sign-in headers, registration only the content type', async () => {
    const { api, calls } = await load(() => jsonResponse({ token: 't' }));
    await api.login('a@b.c', 'pw');
    await api.register('a@b.c', 'pw', 'al');
    expect(calls[0]).toMatchObject({ url: `${BASE}/api/login`, method: 'POST', body: { email: 'a@b.c', password: 'pw' } });
    expect(Object.keys(calls[0].headers).sort()).toEqual([
      'Content-Type',
      'X-Tuvimo-Client-Label',
      'X-Tuvimo-Client-Platform',
      'X-Tuvimo-Device-Id',
    ]);
    expect(calls[1].headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it('leave absent optional fields out of the body', async () => {
    const { api, calls } = await load(() => jsonResponse({}));
    await api.verifyEmail('a@b.c', '123456');
    await api.verifyEmail('a@b.c', '123456', 'reg');
    expect(calls[0].body).toEqual({ email: 'a@b.c', code: '123456' });
    expect(calls[1].body).toEqual({ email: 'a@b.c', code: '123456', registration_token: 'reg' });
  });

  it('encode text path parameters', async () => {
    const { api, calls } = await load(() => new Response(null, { status: 204 }));
    await api.revokeSession('a/b');
    await api.getMailDeliveryStatus('x/y?z');
    expect(calls.map((c) => `${c.method} ${c.url}`)).toEqual([
      `DELETE ${BASE}/api/sessions/a%2Fb`,
      `GET ${BASE}/api/mail/delivery/x%2Fy%3Fz`,
    ]);
  });

  it('logout clears every host session and the snapshots even when the server is unreachable', async () => {
    const { api, hosts, cache } = await load(() => Promise.reject(new TypeError('Failed to fetch')));
    hosts.replaceHostSessions(BASE, 'a');
    hosts.setHostSessionToken('https://b.example', 'b');
    cache.rememberHostSnapshot(BASE, null, { user: { id: 1 } }, []);
    const generation = cache.getSnapshotGeneration();
    await expect(api.logout()).resolves.toBeUndefined();
    expect(hosts.listHostSessions()).toEqual([]);
    expect(cache.getSnapshotGeneration()).toBe(generation + 1);
  });
});

describe('host management', () => {
  const sources = { sources: [{ id: 'up', hostname: 'up.example' }, { id: 'down', hostname: 'down.example' }] };

  function managementRoute(call: Call): Response {
    if (call.url.endsWith('/api/hosts/provision-jobs')) return jsonResponse({ jobs: [{ id: 4, name: 'home job' }] });
    if (call.url.endsWith('/api/hosts/remote-management/sources')) return jsonResponse(sources);
    if (call.url.endsWith('/remote-management/up/operation')) {
      const body = call.body as { action: string; jobId: number };
      if (body.action === 'list') return jsonResponse({ result: { jobs: [{ id: 7, name: 'remote job' }] } });
      if (body.action === 'get') return jsonResponse({ result: { job: { id: body.jobId, state: 'ready' } } });
      if (body.action === 'delete') return jsonResponse({ result: 'kept' });
    }
    return jsonResponse({ error: 'unreachable' }, { status: 502 });
  }

  it('lists home and remote jobs and names the unreachable source', async () => {
    const { api } = await load(managementRoute);
    const listed = await api.listProvisionJobs();
    expect(listed.jobs).toEqual([
      { id: 4, name: 'home job' },
      { id: -1, name: 'remote job', managementHost: 'up.example' },
    ]);
    expect(listed.unavailableSources).toEqual(['down.example']);
  });

  it('returns the home jobs alone when the host has no remote management', async () => {
    const { api } = await load((call) =>
      call.url.endsWith('/sources') ? jsonResponse({ error: 'Not found' }, { status: 404 }) : managementRoute(call),
    );
    expect(await api.listProvisionJobs()).toEqual({ jobs: [{ id: 4, name: 'home job' }] });
  });

  it('drives a remote job through the home host under its local id', async () => {
    const { api, calls } = await load(managementRoute);
    await api.listProvisionJobs();
    expect(await api.getProvisionJob(-1)).toEqual({ job: { id: -1, state: 'ready', managementHost: 'up.example' } });
    expect(calls.at(-1)).toMatchObject({
      url: `${BASE}/api/hosts/remote-management/up/operation`,
      body: { action: 'get', jobId: 7 },
    });
    await expect(api.deleteProvisionJob(-1)).rejects.toMatchObject({ message: 'Не удалось удалить запись хоста' });
  });

  it('refuses stale or mixed ids before any request', async () => {
    const { api, core, calls } = await load(managementRoute);
    await api.listProvisionJobs();
    const before = calls.length;
    await expect(api.connectHosts(4, -1, 'a', 'b')).rejects.toMatchObject({
      message: 'Можно соединить хосты одного управляющего сервера.',
    });
    core.setToken(makeJwt({ userId: 2 })); // another sign-in: the old ids mean nothing now
    await expect(api.getProvisionJob(-1)).rejects.toMatchObject({
      message: 'Удалённый хост больше недоступен. Обновите список.',
    });
    expect(calls.length).toBe(before);
  });

  it('requires https on the home host for remote management', async () => {
    selectHost('http://home.example');
    const { api, calls } = await load(managementRoute);
    await expect(api.addHostManagementSource('x.example')).rejects.toMatchObject({
      message: 'Для удалённого управления нужен HTTPS на домашнем хосте',
    });
    expect(calls).toEqual([]);
  });

  it('creates a guild on another host only with a stored session there', async () => {
    const { api, hosts, calls } = await load(() => jsonResponse({ id: 3 }));
    await expect(api.createGuildOnHost('https://other.example/', { name: 'G' })).rejects.toMatchObject({
      message: 'Сначала войдите на выбранный хост',
    });
    expect(calls).toEqual([]);
    hosts.setHostSessionToken('https://other.example', 'other-token');
    await api.createGuildOnHost('https://other.example/', { name: 'G' });
    expect(calls[0]).toMatchObject({
      url: 'https://other.example/api/guilds',
      headers: { Authorization: 'Bearer other-token', 'Content-Type': 'application/json' },
    });
  });

  it('merges the host catalogues, first seen wins, skipping a failing one', async () => {
    const { api } = await load((call) =>
      call.url.startsWith(BASE)
        ? jsonResponse({ hosts: [{ hostname: 'a' }, { name: 'no hostname' }, { hostname: 'b' }] })
        : jsonResponse({ error: 'down' }, { status: 500 }),
    );
    expect(await api.fetchHostCatalog()).toEqual([{ hostname: 'a' }, { hostname: 'b' }]);
  });
});
