import { IDBFactory, IDBKeyRange as FakeKeyRange, IDBObjectStore as FakeObjectStore } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../shell/api/sessionStore';
import { goAway } from '../shell/testing/pageGoingAway';
import {
  CHAT_STORE_DB,
  MAX_RECORD_AGE_MS,
  chatStoreKey,
  clearChatStore,
  flushPendingChatRecords,
  putChatRecord,
  pruneChatStore,
  readChatRecord,
  readChatRecords,
  resetChatStoreForTests,
  scheduleChatRecord,
  type ChatStoreRecord,
} from './chatStore';
import {
  findDeletedBetween,
  getCachedChannelMessages,
  hydrateChatsCache,
  mergeChannelMessages,
  resetPrefetchCachesForTests,
  setCachedChannelMessages,
} from './prefetchChats';

const HOST = 'http://127.0.0.1:9';

function token(userId: number): string {
  const part = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
  return `${part({ alg: 'HS256' })}.${part({ userId })}.sig`;
}

const signIn = (userId: number | null) => writeSessionSecret(AUTH_TOKEN_SECRET, userId === null ? null : token(userId));

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** Writes raw records in one transaction, the way an earlier page left them. */
async function seed(records: ChatStoreRecord[]): Promise<void> {
  await putChatRecord({ kind: 'warm-up', host: HOST, id: 0, data: null }); // creates the database
  const db = await request(indexedDB.open(CHAT_STORE_DB, 1));
  const tx = db.transaction('entries', 'readwrite');
  const store = tx.objectStore('entries');
  store.clear();
  for (const record of records) store.put(record);
  await new Promise((resolve) => (tx.oncomplete = resolve));
  db.close();
}

async function allKeys(): Promise<string[]> {
  const db = await request(indexedDB.open(CHAT_STORE_DB, 1));
  const keys = await request(db.transaction('entries', 'readonly').objectStore('entries').getAllKeys());
  db.close();
  return keys as string[];
}

const raw = (id: number, updatedAt: number, extra: Partial<ChatStoreRecord> = {}): ChatStoreRecord => ({
  key: `${HOST}:5:kind:${id}`,
  kind: 'kind',
  host: HOST,
  account: '5',
  id,
  data: { id },
  updatedAt,
  ...extra,
});

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  globalThis.IDBKeyRange ??= FakeKeyRange;
  resetChatStoreForTests();
  resetPrefetchCachesForTests();
  signIn(5);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('chat store', () => {
  it.each([
    { total: 4000, expired: 0, removed: 0 },
    { total: 4001, expired: 0, removed: 1201 },
    { total: 3000, expired: 1, removed: 200 },
  ])('prunes $total records with $expired expired: $removed oldest go', async ({ total, expired, removed }) => {
    const now = Date.now();
    // Ids ascending in age order; the expired one is written last but is the oldest by time.
    const records = Array.from({ length: total }, (_, i) => raw(i, now - 60_000 + i));
    for (let i = 0; i < expired; i++) records[total - 1 - i] = raw(total - 1 - i, now - MAX_RECORD_AGE_MS - 1000);
    await seed(records);
    await pruneChatStore();
    const left = new Set(await allKeys());
    expect(left.size).toBe(total - removed);
    const expectedGone = [...records].sort((a, b) => a.updatedAt - b.updatedAt).slice(0, removed);
    for (const record of expectedGone) expect(left.has(record.key)).toBe(false);
  });

  it('a record 14 days and 1 ms old is absent to readers and pruned', async () => {
    const now = Date.now();
    await seed([raw(1, now - MAX_RECORD_AGE_MS - 1), raw(2, now - 1000)]);
    expect(await readChatRecord(raw(1, 0).key)).toBeNull();
    expect((await readChatRecord(raw(2, 0).key))?.id).toBe(2);
    expect((await readChatRecords('kind', HOST)).map((r) => r.id)).toEqual([2]);
    expect((await readChatRecords('kind')).map((r) => r.id)).toEqual([2]);
    await pruneChatStore();
    expect(await allKeys()).toEqual([raw(2, 0).key]);
  });

  it('a clear during an in-flight put writes nothing', async () => {
    await putChatRecord({ kind: 'kind', host: HOST, id: 'before', data: 1 });
    const pending = putChatRecord({ kind: 'kind', host: HOST, id: 'during', data: 2 });
    const cleared = clearChatStore();
    await Promise.all([pending, cleared]);
    expect(await allKeys()).toEqual([]);
  });

  it('two schedules of one key within 250 ms make one write of the second', async () => {
    await putChatRecord({ kind: 'warm-up', host: HOST, id: 0, data: null });
    const put = vi.spyOn(FakeObjectStore.prototype, 'put');
    scheduleChatRecord({ kind: 'kind', host: HOST, id: 7, data: 'first' });
    scheduleChatRecord({ kind: 'kind', host: HOST, id: 7, data: 'second' });
    await vi.waitFor(async () => expect((await readChatRecord(chatStoreKey('kind', HOST, 7)))?.data).toBe('second'), { timeout: 3000 });
    expect(put.mock.contexts.filter((store) => (store as IDBObjectStore).name === 'entries')).toHaveLength(1);
  });

  it('a write queued when the page goes away is committed within the event and read by the next page', async () => {
    await putChatRecord({ kind: 'kind', host: HOST, id: 7, data: 'older' });
    scheduleChatRecord({ kind: 'kind', host: HOST, id: 7, data: 'newer' });
    await goAway(() => window.dispatchEvent(new Event('pagehide')));
    await flushPendingChatRecords(); // whatever the event's flush left for later runs now, on a page that is gone
    vi.restoreAllMocks();
    resetChatStoreForTests(); // the next page opens its own connection
    await vi.waitFor(async () => expect((await readChatRecord(chatStoreKey('kind', HOST, 7)))?.data).toBe('newer'));
  });

  it("keeps other hosts' and accounts' records invisible; without a token the account is anonymous", async () => {
    await putChatRecord({ kind: 'kind', host: HOST, id: 1, data: 'mine' });
    await putChatRecord({ kind: 'kind', host: 'http://other.test', id: 1, data: 'other host' });
    await putChatRecord({ kind: 'kind', host: HOST, id: 1, data: 'other account', account: '6' });
    await putChatRecord({ kind: 'kindred', host: HOST, id: 1, data: 'other kind' });
    expect((await readChatRecords('kind', HOST)).map((r) => r.data)).toEqual(['mine']);
    expect((await readChatRecords('kind')).map((r) => r.data).sort()).toEqual(['mine', 'other host']);
    signIn(null);
    expect(await readChatRecords('kind', HOST)).toEqual([]);
    await putChatRecord({ kind: 'kind', host: HOST, id: 2, data: 'nobody' });
    expect((await readChatRecords('kind', HOST)).map((r) => [r.account, r.data])).toEqual([['anonymous', 'nobody']]);
  });

  it('works without IndexedDB: reads are empty, writes and clears do nothing, nothing throws', async () => {
    // @ts-expect-error the browser has no IndexedDB
    globalThis.indexedDB = undefined;
    resetChatStoreForTests();
    await putChatRecord({ kind: 'kind', host: HOST, id: 1, data: 1 });
    scheduleChatRecord({ kind: 'kind', host: HOST, id: 2, data: 2 });
    await flushPendingChatRecords();
    expect(await readChatRecord('any')).toBeNull();
    expect(await readChatRecords('kind', HOST)).toEqual([]);
    await clearChatStore();
    await expect(pruneChatStore()).rejects.toThrow();
    expect(await hydrateChatsCache(HOST)).toBe(0);
  });

  it('a failing database open leaves the store unavailable, without throwing', async () => {
    vi.spyOn(globalThis.indexedDB, 'open').mockImplementation(() => {
      throw new Error('blocked by policy');
    });
    resetChatStoreForTests();
    await putChatRecord({ kind: 'kind', host: HOST, id: 1, data: 1 });
    expect(await readChatRecords('kind', HOST)).toEqual([]);
  });
});

describe('channel windows', () => {
  const messages = (ids: number[], extra: Record<string, unknown> = {}) => ids.map((id) => ({ id, channel_id: 3, content: `m${id}`, ...extra }));
  const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

  it('a window of 2,500 messages keeps the newest 2,000 and reports more', () => {
    setCachedChannelMessages(3, messages(range(1, 2500)), false, 50, HOST);
    const window = getCachedChannelMessages(3, false, HOST)!;
    expect(window.messages).toHaveLength(2000);
    expect(window.messages[0].id).toBe(501);
    expect(window.hasMore).toBe(true);
  });

  it('keeps only live messages of its channel', () => {
    setCachedChannelMessages(3, [...messages([1, 2]), { id: 3, channel_id: 4 }, { id: 4, channel_id: 3, is_deleted: true }, { id: 'x' }], false, 30, HOST);
    expect(getCachedChannelMessages(3, false, HOST)!.messages.map((m) => m.id)).toEqual([1, 2]);
  });

  it('merges a full page into the window; an unconfirmed shown message survives', () => {
    const cached = messages(range(1, 100));
    const page = messages(range(70, 100).filter((id) => id !== 80), { content: 'fresh' });
    const shown = [...messages([99, 100]), { id: -5, channel_id: 3, content: 'sending' }];
    const merged = mergeChannelMessages(cached, shown, page, 30);
    expect(merged.map((m) => m.id)).toEqual([-5, ...range(1, 100).filter((id) => id !== 80)]);
    expect(merged.find((m) => m.id === 69)!.content).toBe('m69');
    expect(merged.find((m) => m.id === 70)!.content).toBe('fresh');
    // A short page keeps no older history and drops cached messages inside its range.
    expect(mergeChannelMessages(cached, [], messages([98, 100]), 30).map((m) => m.id)).toEqual([98, 100]);
    expect(mergeChannelMessages(cached, messages([101]), [], 30).map((m) => m.id)).toEqual([101]);
  });

  it('finds the cached messages a page no longer holds', () => {
    const cached = messages([5, 6, 7, 8, 9, 10]);
    const page = [...messages([6, 8]), { id: 9, channel_id: 3, is_deleted: true }];
    expect(findDeletedBetween(cached, page, 10)).toEqual([7, 9]);
    expect(findDeletedBetween(cached, [], 7)).toEqual([5, 6]);
  });

  it('hydrates stored windows, skipping records of the wrong shape', async () => {
    const now = Date.now();
    const record = (id: number | string, data: unknown): ChatStoreRecord => ({
      key: `${HOST}:5:channel-messages:${id}`, kind: 'channel-messages', host: HOST, account: '5', id, data, updatedAt: now,
    });
    await seed([
      record(3, { messages: messages([1, 2]), hasMore: true, messagesLimit: 30 }),
      record(4, { messages: 'broken' }),
      record(5, null),
      { ...record(6, { messages: [] }), updatedAt: 'yesterday' as unknown as number },
      { ...record(7, { messages: messages([1]) }), account: '6', key: `${HOST}:6:channel-messages:7` },
    ]);
    expect(await hydrateChatsCache(HOST)).toBe(1);
    expect(getCachedChannelMessages(3, true, HOST)).toMatchObject({ hasMore: true, messagesLimit: 30 });
    expect(getCachedChannelMessages(7, false, HOST)).toBeNull();
  });
});
