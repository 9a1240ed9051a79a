import { IDBFactory, IDBKeyRange as FakeKeyRange } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../shell/api/sessionStore';
import { getSyncStatus, resetSyncStatus } from '../shell/api/syncStatus';
import { currentHost, readChatRecords, resetChatStoreForTests } from './chatStore';
import { clearUserNameCache, DISPLAY_NAME_CACHE_LIMIT, lookupUserName, rememberUserName } from './markup';

const api = vi.hoisted(() => ({
  getDirectMessageUsers: vi.fn(),
  getPublicSubscriptions: vi.fn(),
  getMessages: vi.fn(),
  getPublic: vi.fn(),
  getPublicMessages: vi.fn(),
  getChannels: vi.fn(),
}));
vi.mock('../shell/api/api', () => ({ api }));

const prefetch = await import('./prefetchChats');

const page = (channelId: number, from: number, count: number) => ({
  messages: Array.from({ length: count }, (_, i) => ({ id: from + i, channel_id: channelId, content: `m${from + i}` })),
});
const directory = (...channels: number[]) => ({ users: channels.map((c) => ({ id: c * 10, channel_id: c })), groups: [] });

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  globalThis.IDBKeyRange ??= FakeKeyRange;
  resetChatStoreForTests();
  prefetch.resetPrefetchCachesForTests();
  resetSyncStatus();
  writeSessionSecret(AUTH_TOKEN_SECRET, `x.${btoa(JSON.stringify({ userId: 1 }))}.y`);
  for (const fn of Object.values(api)) fn.mockReset();
  api.getPublicSubscriptions.mockResolvedValue({ publics: [] });
  api.getMessages.mockImplementation(async (channelId: number) => page(channelId, 1, 30));
});

describe('personal prefetch', () => {
  it('fetches each distinct chat once, the first 40, and ends ready', async () => {
    const channels = Array.from({ length: 45 }, (_, i) => i + 1);
    api.getDirectMessageUsers.mockResolvedValue({ ...directory(...channels, 3, -1), groups: [{ channel_id: 'x' }] });
    await prefetch.prefetchPersonalChats();
    expect(api.getMessages.mock.calls.map((c) => c[0])).toEqual(channels.slice(0, 40));
    expect(api.getMessages.mock.calls.every((c) => c[1] === 30)).toBe(true);
    expect(getSyncStatus()).toMatchObject({ phase: 'ready', done: 40, total: 40 });
    expect(prefetch.getCachedChannelMessages(7)).toMatchObject({ hasMore: true, messagesLimit: 30 });
    // Fresh windows are not asked again.
    await prefetch.prefetchPersonalChats();
    expect(api.getMessages).toHaveBeenCalledTimes(40);
  });

  it.each([
    { name: 'every chat failing', fail: () => true, subscriptions: true, outcome: 'prefetch_failed' },
    { name: 'one chat failing', fail: (id: number) => id === 2, subscriptions: true, outcome: 'prefetch_incomplete' },
    { name: 'the subscriptions failing', fail: () => false, subscriptions: false, outcome: 'prefetch_incomplete' },
  ])('reports $outcome for $name', async ({ fail, subscriptions, outcome }) => {
    api.getDirectMessageUsers.mockResolvedValue(directory(1, 2, 3));
    if (!subscriptions) api.getPublicSubscriptions.mockRejectedValue(new Error('HTTP 500'));
    api.getMessages.mockImplementation(async (id: number) => {
      if (fail(id)) throw new Error('HTTP 500');
      return page(id, 1, 5);
    });
    await prefetch.prefetchPersonalChats();
    expect(getSyncStatus()).toMatchObject({ phase: 'error', error: outcome });
  });

  it('does nothing without a token, offline, or while a run is active', async () => {
    api.getDirectMessageUsers.mockResolvedValue(directory(1));
    writeSessionSecret(AUTH_TOKEN_SECRET, null);
    await prefetch.prefetchPersonalChats();
    expect(api.getDirectMessageUsers).not.toHaveBeenCalled();
    writeSessionSecret(AUTH_TOKEN_SECRET, `x.${btoa(JSON.stringify({ userId: 1 }))}.y`);
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    await prefetch.prefetchPersonalChats();
    online.mockRestore();
    expect(api.getDirectMessageUsers).not.toHaveBeenCalled();
    await Promise.all([prefetch.prefetchPersonalChats(), prefetch.prefetchPersonalChats()]);
    expect(api.getDirectMessageUsers).toHaveBeenCalledTimes(1);
  });

  it.each([
    { change: 'a deletion', sessionChanges: false },
    { change: 'a session change', sessionChanges: true },
  ])('$change during the fetch keeps its results out', async ({ sessionChanges }) => {
    api.getDirectMessageUsers.mockResolvedValue(directory(1, 2));
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    api.getMessages.mockImplementation(async (id: number) => {
      await gate;
      return page(id, 1, 3);
    });
    const run = prefetch.prefetchPersonalChats();
    await vi.waitFor(() => expect(api.getMessages).toHaveBeenCalledTimes(2));
    if (sessionChanges) writeSessionSecret(AUTH_TOKEN_SECRET, `x.${btoa(JSON.stringify({ userId: 1 }))}.other`);
    else prefetch.removeCachedChannelMessage(1, 2);
    release();
    await run;
    expect(prefetch.getCachedChannelMessages(1)).toBeNull();
    expect(prefetch.getCachedChannelMessages(2) === null).toBe(sessionChanges);
  });
});

describe('guild prefetch and directories', () => {
  it('fetches the first 12 text channels without a fresh window', async () => {
    const channels = [{ id: 99, type: 'voice' }, ...Array.from({ length: 14 }, (_, i) => ({ id: i + 1, type: 'text' }))];
    api.getChannels.mockResolvedValue({ channels });
    prefetch.setCachedChannelMessages(1, page(1, 1, 2).messages, false, 30);
    await prefetch.prefetchGuildChats(5);
    expect(api.getMessages.mock.calls.map((c) => c[0])).toEqual([2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]);
    expect(getSyncStatus().phase).toBe('ready');
  });

  it('directories answer from memory, then from the store, never after a clear', async () => {
    prefetch.cacheDmDirectory({ users: [{ id: 2, channel_id: 9 }] });
    expect(prefetch.getCachedDmDirectorySync()).toEqual({ users: [{ id: 2, channel_id: 9 }], groups: [] });
    await vi.waitFor(async () => {
      prefetch.clearCachedDirectories();
      expect(await prefetch.getCachedDmDirectory()).toEqual({ users: [{ id: 2, channel_id: 9 }], groups: [] });
    });
    prefetch.clearCachedDirectories();
    const reading = prefetch.getCachedDmDirectory();
    prefetch.clearCachedDirectories();
    expect(await reading).toBeNull();
  });
});

describe('stored public pages', () => {
  it("give the views of their posts after a restart, for this server's account only", async () => {
    const { postViews } = await import('./postViews');
    prefetch.setCachedPublicMessages(7, [{ id: 4, view_count: 3 }, { id: 5 }], false);
    expect(postViews()).toEqual({ 4: 3 });
    await vi.waitFor(async () => expect(await readChatRecords('public-messages', currentHost(), '1')).toHaveLength(1));
    // Another account on this server: none of these counts.
    writeSessionSecret(AUTH_TOKEN_SECRET, `x.${btoa(JSON.stringify({ userId: 2 }))}.y`);
    expect(postViews()).toEqual({});
    prefetch.setCachedPublicMessages(8, [{ id: 9, view_count: 1 }], false);
    expect(postViews()).toEqual({ 9: 1 });
    // Back, after a restart: the stored page gives them again.
    writeSessionSecret(AUTH_TOKEN_SECRET, `x.${btoa(JSON.stringify({ userId: 1 }))}.y`);
    prefetch.resetPrefetchCachesForTests();
    expect(postViews()).toEqual({});
    await prefetch.hydratePublicsCache();
    expect(postViews()).toEqual({ 4: 3 });
  });
});

describe('user display-name cache', () => {
  it('keeps named users with a positive id, prefers display names, drops the oldest past 10,000', () => {
    clearUserNameCache();
    rememberUserName({ user_id: 3, username: 'ann', display_name: '  ' });
    rememberUserName({ id: '4', username: 'bob', nickname: 'Bobby' });
    rememberUserName({ id: 0, username: 'zero' });
    rememberUserName({ id: 5 });
    expect([lookupUserName(3), lookupUserName(4), lookupUserName(0), lookupUserName(5)]).toEqual(['ann', 'Bobby', null, null]);
    for (let id = 10; id < 10 + DISPLAY_NAME_CACHE_LIMIT; id++) rememberUserName({ id, username: `u${id}` });
    expect(lookupUserName(3)).toBeNull();
    expect(lookupUserName(10)).toBe('u10');
  });
});
