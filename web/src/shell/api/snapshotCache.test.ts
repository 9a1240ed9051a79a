import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, jsonResponse, makeJwt, selectHost } from './testing';
import type { ChatRecord, ChatRecordInput } from './services';

const BASE = 'https://a.example';
const token = makeJwt({ userId: 9, sid: 's', iss: BASE });

async function load(stored = new Map<string, ChatRecord>()) {
  vi.resetModules();
  const services = await import('./services');
  const cache = await import('./snapshotCache');
  const core = await import('./requestCore');
  const hosts = await import('./hosts');
  const { api } = await import('./api');
  services.registerClientServices({
    putChatRecord: async (record: ChatRecordInput) => {
      const account = record.account ?? 'anonymous';
      stored.set(services.chatStoreKey(record.kind, record.host, record.id, account), { ...record, account });
    },
    readChatRecord: async (key) => stored.get(key) ?? null,
    readChatRecords: async (kind, host, account) =>
      [...stored.values()].filter((r) => r.kind === kind && r.host === host && r.account === account),
    deleteChatRecord: async (kind, host, id, account = 'anonymous') => {
      stored.delete(services.chatStoreKey(kind, host, id, account));
    },
  });
  core.setToken(token);
  return { cache, core, hosts, api, stored };
}

let online = true;
let fetchMock: ReturnType<typeof vi.fn>;

function answerWith(make: () => Response | Promise<Response>) {
  fetchMock = vi.fn(async () => make());
  vi.stubGlobal('fetch', fetchMock);
}

beforeEach(() => {
  localStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  selectHost(BASE);
  online = true;
  vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const guilds = { guilds: [{ id: 1, name: 'G' }] };

describe('falling back to saved answers', () => {
  it('serves the saved guild list offline, unless a fresh answer is required', async () => {
    const { api, stored } = await load();
    answerWith(() => jsonResponse(guilds));
    await api.getGuilds();
    const fresh = await load(stored); // a reload: memory is gone, the store remains
    online = false;
    await fresh.cache.hydrateApiSnapshots();
    expect(fresh.cache.getCachedGuilds()).toEqual(guilds.guilds);
    expect(await fresh.api.getGuilds()).toEqual(guilds);
    await expect(fresh.api.getGuilds({ requireFresh: true })).rejects.toMatchObject({ message: 'Offline' });
  });

  it.each([
    { name: 'a 500', fallsBack: true, make: () => jsonResponse({ error: 'down' }, { status: 500 }) },
    { name: 'a 503', fallsBack: true, make: () => new Response('x', { status: 503 }) },
    { name: 'a network failure', fallsBack: true, make: () => Promise.reject(new TypeError('Failed to fetch')) },
    { name: 'a 400', fallsBack: false, make: () => jsonResponse({ error: 'bad' }, { status: 400 }) },
    { name: 'a 409', fallsBack: false, make: () => jsonResponse({ error: 'conflict' }, { status: 409 }) },
    { name: 'a 429', fallsBack: false, make: () => jsonResponse({ error: 'slow' }, { status: 429 }) },
  ])('$name serves the saved copy: $fallsBack', async ({ make, fallsBack }) => {
    const { api } = await load();
    answerWith(() => jsonResponse({ id: 5, name: 'saved' }));
    await api.getChannel(5);
    answerWith(make);
    const result = api.getChannel(5);
    if (fallsBack) await expect(result).resolves.toEqual({ id: 5, name: 'saved' });
    else await expect(result).rejects.toBeInstanceOf(Error);
  });

  it('rethrows server failures when a fresh answer is required', async () => {
    const { api } = await load();
    answerWith(() => jsonResponse({ id: 5 }));
    await api.getChannel(5);
    answerWith(() => jsonResponse({ error: 'down' }, { status: 500 }));
    await expect(api.getChannel(5, { requireFresh: true })).rejects.toMatchObject({ message: 'down', status: 500 });
  });

  it.each([[403], [404]])('drops the saved copy on a %i', async (status) => {
    const { api, stored } = await load();
    answerWith(() => jsonResponse({ id: 5 }));
    await api.getChannel(5);
    expect(stored.size).toBe(1);
    answerWith(() => jsonResponse({ error: 'gone' }, { status }));
    await expect(api.getChannel(5)).rejects.toMatchObject({ status });
    expect(stored.size).toBe(0);
    online = false;
    await expect(api.getChannel(5)).rejects.toMatchObject({ message: 'Offline' });
  });
});

describe('session scope', () => {
  it('drops an answer that arrives after the host changed, without storing it', async () => {
    const { api, hosts, core, stored } = await load();
    const answer = deferred<Response>();
    fetchMock = vi.fn(() => answer.promise);
    vi.stubGlobal('fetch', fetchMock);
    const pending = api.getChannel(5).catch((e: unknown) => e);
    hosts.setSelectedHost({ hostname: 'b.example', api_base_url: 'https://b.example' });
    core.setToken('token-b');
    answer.resolve(jsonResponse({ id: 5 }));
    expect(await pending).toMatchObject({ message: 'Host session changed' });
    expect(stored.size).toBe(0);
  });

  it('returns but does not store an answer of a read started before clearing', async () => {
    const { api, cache, stored } = await load();
    const answer = deferred<Response>();
    vi.stubGlobal('fetch', vi.fn(() => answer.promise));
    const pending = api.getChannel(5);
    cache.clearApiSnapshots();
    answer.resolve(jsonResponse({ id: 5 }));
    expect(await pending).toEqual({ id: 5 });
    expect(stored.size).toBe(0);
    expect(cache.getCachedChannelDetails(5)).toBeNull();
  });

  it('keeps hosts apart', async () => {
    const { api, cache, hosts, core } = await load();
    answerWith(() => jsonResponse({ user: { id: 9, home_host: 'a.example' } }));
    await api.getProfile();
    expect(cache.getCachedProfile()).toMatchObject({ user: { id: 9 } });
    hosts.setSelectedHost({ hostname: 'b.example', api_base_url: 'https://b.example' });
    core.setToken('token-b');
    expect(cache.getCachedProfile()).toBeNull();
    expect(hosts.getViewerHost()).toBe('a.example');
  });

  it('names the account of each token in turn, a token read again included', async () => {
    const { cache } = await load();
    const other = makeJwt({ user_id: 'u7', sid: 't', iss: BASE });
    const cases: Array<[string | null, string]> = [
      [token, '9'],
      [other, 'u7'],
      [null, 'anonymous'],
      ['not.a-token', 'anonymous'],
      [token, '9'],
    ];
    for (const [given, account] of cases) expect(cache.getChatCacheAccount(given)).toBe(account);
  });
});

describe('shared reads and local edits', () => {
  it('joins identical reads in flight', async () => {
    const { api } = await load();
    const answer = deferred<Response>();
    fetchMock = vi.fn(() => answer.promise);
    vi.stubGlobal('fetch', fetchMock);
    const both = Promise.all([api.getGuildMembers(7), api.getGuildMembers(7)]);
    answer.resolve(jsonResponse({ members: [] }));
    await both;
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('a read that must be fresh does not join one already in flight, and later reads join it', async () => {
    const { api } = await load();
    const answers = [deferred<Response>(), deferred<Response>()];
    fetchMock = vi.fn(() => answers[fetchMock.mock.calls.length - 1]!.promise);
    vi.stubGlobal('fetch', fetchMock);
    const older = api.getChannel(5);
    const fresh = api.getChannel(5, { requireFresh: true });
    const later = api.getChannel(5);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    answers[0]!.resolve(jsonResponse({ id: 5, name: 'before the change' }));
    answers[1]!.resolve(jsonResponse({ id: 5, name: 'after the change' }));
    expect((await older).name).toBe('before the change');
    expect((await fresh).name).toBe('after the change');
    expect((await later).name).toBe('after the change');
  });

  it("keeps a channel's local settings edited while its details were read", async () => {
    const { api, cache } = await load();
    answerWith(() => jsonResponse({ id: 5, settings: { a: 1 } }));
    await api.getChannel(5);
    const answer = deferred<Response>();
    vi.stubGlobal('fetch', vi.fn(() => answer.promise));
    const pending = api.getChannel(5);
    cache.rememberChatSettings('channel', 5, { a: 2 });
    answer.resolve(jsonResponse({ id: 5, name: 'renamed', settings: { a: 1 } }));
    expect(await pending).toEqual({ id: 5, name: 'renamed', settings: { a: 2 } });
    expect(cache.getCachedChannelDetails(5)).toEqual({ id: 5, name: 'renamed', settings: { a: 2 } });
  });
});

describe('friendship cache', () => {
  it('joins two lookups into one request, drops an answer overtaken by an accept, keeps 200, and follows the account', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const { cache, core } = await load();
      const answer = deferred<string>();
      let asked = 0;
      const task = () => {
        asked += 1;
        return answer.promise;
      };
      const both = Promise.all([cache.readFriendshipStatus(1, task), cache.readFriendshipStatus(1, task)]);
      expect(asked).toBe(1);
      cache.invalidateFriendships(); // an accept while the read is in flight
      answer.resolve('pending_incoming');
      expect(await both).toEqual(['pending_incoming', 'pending_incoming']);
      expect(cache.getCachedFriendshipStatus(1)).toBeNull();

      for (let id = 1; id <= 201; id++) await cache.readFriendshipStatus(id, async () => `s${id}`);
      expect(cache.getCachedFriendshipStatus(1)).toBeNull();
      expect(cache.getCachedFriendshipStatus(2)).toBe('s2');
      expect(cache.getCachedFriendshipStatus(201)).toBe('s201');

      // A refreshed token of the same account keeps the entries; another account does not see them.
      core.setToken(makeJwt({ userId: 9, sid: 's2', iss: BASE }));
      expect(cache.getCachedFriendshipStatus(201)).toBe('s201');
      core.setToken(makeJwt({ userId: 10, sid: 's', iss: BASE }));
      expect(cache.getCachedFriendshipStatus(201)).toBeNull();
      core.setToken(token);

      vi.setSystemTime(Date.now() + 31000);
      expect(cache.getCachedFriendshipStatus(201)).toBeNull();
      let again = 0;
      await cache.readFriendshipStatus(201, async () => `again${++again}`);
      expect(again).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('serves a state for 30 s and forgets it on a friend request', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const { cache } = await load();
      await cache.readFriendshipStatus(3, async () => 'friends');
      expect(cache.getCachedFriendshipStatus(3)).toBe('friends');
      vi.setSystemTime(Date.now() + 30000);
      expect(cache.getCachedFriendshipStatus(3)).toBeNull();
      await cache.readFriendshipStatus(3, async () => 'pending');
      cache.invalidateFriendships();
      expect(cache.getCachedFriendshipStatus(3)).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
