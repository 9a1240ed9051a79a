// "TuvimoChatStore": what the client has seen of its servers, kept in IndexedDB so that it opens
// at once, works offline and survives reloads. Records are keyed host:account:kind:id, so data of
// one server or account is never read under another. The store never reports errors: without a
// usable database reads give null or nothing and writes do nothing.

import { getApiUrl } from '../shell/api/addresses';
import { getChatCacheAccount } from '../shell/api/snapshotCache';

export const CHAT_STORE_DB = 'TuvimoChatStore';
export const CHAT_STORE_VERSION = 1;
const STORE = 'entries';
export const MAX_RECORD_AGE_MS = 1_209_600_000; // 14 days
export const MAX_RECORDS = 4000;
export const PRUNE_TARGET = Math.floor(MAX_RECORDS * 0.7);
export const FLUSH_DELAY_MS = 250;
export const CHAT_STORE_CLEARED_EVENT = 'tuvimo:chat-store-cleared';

export interface ChatStoreRecord {
  key: string;
  kind: string;
  host: string;
  account: string;
  id: number | string;
  data: unknown;
  updatedAt: number;
}

export interface ChatRecordInput {
  kind: string;
  host: string;
  id: number | string;
  data: unknown;
  account?: string;
  updatedAt?: number;
}

export function chatStoreKey(kind: string, host: string, id: number | string, account: string = getChatCacheAccount()): string {
  return `${host}:${account}:${kind}:${id}`;
}

/** The current host as records name it: the API base without a trailing slash. */
export const currentHost = () => getApiUrl().replace(/\/+$/, '');

// ---------------------------------------------------------------------------------------------
// Opening

let opening: Promise<IDBDatabase | null> | null = null;
/** The open connection, once there is one: writes on it start without waiting for a promise. */
let connection: IDBDatabase | null = null;
let generation = 0;

function open(): Promise<IDBDatabase | null> {
  return new Promise((resolve) => {
    let request: IDBOpenDBRequest;
    try {
      if (typeof indexedDB === 'undefined' || !indexedDB) {
        resolve(null);
        return;
      }
      request = indexedDB.open(CHAT_STORE_DB, CHAT_STORE_VERSION);
    } catch {
      resolve(null);
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE)) {
        const store = db.createObjectStore(STORE, { keyPath: 'key' });
        store.createIndex('kind', 'kind', { unique: false });
        store.createIndex('updatedAt', 'updatedAt', { unique: false });
      }
    };
    request.onsuccess = () => {
      const db = request.result;
      db.onversionchange = () => {
        db.close();
        if (connection === db) connection = null;
        opening = Promise.resolve(null);
      };
      connection = db;
      resolve(db);
    };
    request.onerror = () => resolve(null);
    request.onblocked = () => resolve(null);
  });
}

/** The page's one connection; null for the rest of the page's life once opening failed. */
function database(): Promise<IDBDatabase | null> {
  opening ??= open();
  return opening;
}

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function completed(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
}

/** Runs one request in its own transaction; null on any failure. */
async function single<T>(mode: IDBTransactionMode, run: (store: IDBObjectStore) => IDBRequest<T>): Promise<T | null> {
  try {
    const db = await database();
    if (!db) return null;
    const tx = db.transaction(STORE, mode);
    const result = await done(run(tx.objectStore(STORE)));
    if (mode === 'readwrite') await completed(tx);
    return result;
  } catch {
    return null;
  }
}

const isFresh = (record: ChatStoreRecord, now = Date.now()) => now - record.updatedAt <= MAX_RECORD_AGE_MS;

function isRecord(value: unknown): value is ChatStoreRecord {
  if (!value || typeof value !== 'object') return false;
  const r = value as Record<string, unknown>;
  return (
    typeof r.key === 'string' &&
    typeof r.kind === 'string' &&
    typeof r.host === 'string' &&
    typeof r.account === 'string' &&
    (typeof r.id === 'string' || typeof r.id === 'number') &&
    typeof r.updatedAt === 'number' &&
    Number.isFinite(r.updatedAt)
  );
}

// ---------------------------------------------------------------------------------------------
// Writes

function complete(input: ChatRecordInput): ChatStoreRecord {
  const account = input.account ?? getChatCacheAccount();
  return {
    key: chatStoreKey(input.kind, input.host, input.id, account),
    kind: input.kind,
    host: input.host,
    account,
    id: input.id,
    data: input.data,
    updatedAt: input.updatedAt ?? Date.now(),
  };
}

/**
 * Writes the record now; nothing when the store was cleared since the call. On an open connection
 * the write and its commit are asked for before the call returns: a page going away (a reload)
 * aborts every transaction it has not committed, and one begun after a wait may not start at all.
 */
export async function putChatRecord(input: ChatRecordInput): Promise<void> {
  const atCall = generation;
  let record: ChatStoreRecord;
  try {
    record = complete(input);
  } catch {
    return;
  }
  try {
    const db = connection ?? (await database());
    if (!db || generation !== atCall) return;
    const tx = db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).put(record);
    const finished = completed(tx);
    tx.commit?.();
    await finished;
  } catch {
    // A value the store cannot clone, a full disk, a closed connection: the client goes on without it.
  }
}

const pending = new Map<string, ChatStoreRecord>();
let flushTimer: ReturnType<typeof setTimeout> | null = null;

/** Queues the record for the next batched write; a later record of the same key replaces it. */
export function scheduleChatRecord(input: ChatRecordInput): void {
  const record = complete({ ...input, updatedAt: Date.now() });
  pending.set(record.key, record);
  flushTimer ??= setTimeout(() => void flushPendingChatRecords(), FLUSH_DELAY_MS);
}

export async function flushPendingChatRecords(): Promise<void> {
  if (flushTimer !== null) clearTimeout(flushTimer);
  flushTimer = null;
  const records = [...pending.values()];
  pending.clear();
  await Promise.all(records.map((record) => putChatRecord(record)));
}

export async function deleteChatRecord(kind: string, host: string, id: number | string, account: string = getChatCacheAccount()): Promise<void> {
  const key = chatStoreKey(kind, host, id, account);
  pending.delete(key);
  await single('readwrite', (store) => store.delete(key));
}

// ---------------------------------------------------------------------------------------------
// Reads

export async function readChatRecord(key: string): Promise<ChatStoreRecord | null> {
  const value = await single('readonly', (store) => store.get(key));
  return isRecord(value) && isFresh(value) ? value : null;
}

export async function readChatRecords(kind: string, host?: string, account: string = getChatCacheAccount()): Promise<ChatStoreRecord[]> {
  const values = await single<unknown[]>('readonly', (store) => {
    if (host !== undefined) {
      const prefix = `${host}:${account}:${kind}:`;
      return store.getAll(IDBKeyRange.bound(prefix, `${prefix.slice(0, -1)};`, false, true));
    }
    return store.index('kind').getAll(kind);
  });
  const now = Date.now();
  return (values ?? []).filter(
    (r): r is ChatStoreRecord =>
      isRecord(r) && r.kind === kind && r.account === account && (host === undefined || r.host === host) && isFresh(r, now),
  );
}

// ---------------------------------------------------------------------------------------------
// Clearing and pruning

export async function clearChatStoreKind(kind: string): Promise<void> {
  generation += 1;
  for (const [key, record] of pending) if (record.kind === kind) pending.delete(key);
  const keys = await single<IDBValidKey[]>('readonly', (store) => store.index('kind').getAllKeys(kind));
  await Promise.all((keys ?? []).map((key) => single('readwrite', (store) => store.delete(key))));
}

export async function clearChatStore(): Promise<void> {
  generation += 1;
  pending.clear();
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(CHAT_STORE_CLEARED_EVENT));
  await single('readwrite', (store) => store.clear());
}

/**
 * Removes expired records and, once the store is over its cap, the oldest down to 70 % of it.
 * The only operation that fails: when its transaction cannot be opened.
 */
export async function pruneChatStore(): Promise<void> {
  const db = await database();
  if (!db) throw new Error('chat store unavailable');
  const tx = db.transaction(STORE, 'readwrite');
  const store = tx.objectStore(STORE);
  const byAge = store.index('updatedAt');
  const finished = completed(tx);
  const cutoff = Date.now() - MAX_RECORD_AGE_MS;
  const [total, expired] = await Promise.all([done(store.count()), done(byAge.count(IDBKeyRange.upperBound(cutoff, true)))]);
  if (expired === 0 && total <= MAX_RECORDS) {
    await finished;
    return;
  }
  let excess = total - PRUNE_TARGET;
  await new Promise<void>((resolve, reject) => {
    const walk = byAge.openCursor();
    walk.onerror = () => reject(walk.error);
    walk.onsuccess = () => {
      const cursor = walk.result;
      if (!cursor) return resolve();
      const updatedAt = (cursor.value as ChatStoreRecord).updatedAt;
      if (excess <= 0 && !(updatedAt < cutoff)) return resolve();
      cursor.delete();
      excess -= 1;
      cursor.continue();
    };
  });
  await finished;
}

/** Twice the length of each record's data as JSON (UTF-16 bytes), and the record count. */
export function estimateSize(data: unknown): number {
  try {
    const json = JSON.stringify(data);
    return typeof json === 'string' ? json.length * 2 : 0;
  } catch {
    return 0;
  }
}

export async function getChatStoreStats(): Promise<{ totalSize: number; entryCount: number }> {
  const values = (await single<unknown[]>('readonly', (store) => store.getAll())) ?? [];
  let totalSize = 0;
  for (const value of values) totalSize += estimateSize((value as { data?: unknown } | null)?.data);
  return { totalSize, entryCount: values.length };
}

// ---------------------------------------------------------------------------------------------
// Flushing when the page goes away

if (typeof window !== 'undefined') {
  const flush = () => void flushPendingChatRecords();
  window.addEventListener('pagehide', flush);
  window.addEventListener('tuvimo_host_will_change', flush);
  if (typeof document !== 'undefined') {
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') flush();
    });
  }
}

/** Forgets the connection and the queue (tests open a fresh database each time). */
export function resetChatStoreForTests(): void {
  if (flushTimer !== null) clearTimeout(flushTimer);
  flushTimer = null;
  pending.clear();
  void opening?.then((db) => db?.close());
  opening = null;
  connection = null;
  generation = 0;
}
