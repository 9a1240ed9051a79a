// Measured row heights that survive reloads: a memory map of the latest 4,096 keys, and a stored
// map of key hashes (one chat-store record per server and account). A key names everything that
// shapes a row's height, so any change of layout or content misses.
import { getChatCacheAccount } from '../../shell/api/snapshotCache';
import { CHAT_STORE_CLEARED_EVENT, chatStoreKey, currentHost, putChatRecord, readChatRecord } from '../chatStore';
import { fnv1a } from './rows';

export const ROW_HEIGHT_LIMIT = 4096;
export const ROW_HEIGHT_WRITE_DELAY_MS = 800;
export const MEASUREMENTS_KIND = 'message-measurements';
export const MEASUREMENTS_ID = 'v1';

export interface RowHeightKeyParts {
  listId: string;
  language: string;
  hideAvatars: boolean;
  showGroupAuthors: boolean;
  density: string;
  compact: string;
  width: number;
  rowKey: string;
  signature: string;
}

export function rowHeightKey(p: RowHeightKeyParts, server = currentHost(), account = getChatCacheAccount() || 'anonymous'): string {
  return ['v2', server, account || 'anonymous', p.listId, p.language, p.hideAvatars, p.showGroupAuthors, p.density, p.compact, p.width, p.rowKey, p.signature].join(':');
}

/** The stored map's key: two 32-bit hashes of the key. */
export const hashRowKey = (key: string) => `${fnv1a(key)}:${fnv1a(key, 2246822519, 3266489917)}`;

const roundHalf = (height: number) => Math.round(height * 2) / 2;
const isHeight = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

function touch<V>(map: Map<string, V>, key: string, value: V): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > ROW_HEIGHT_LIMIT) {
    const oldest = map.keys().next().value;
    if (oldest === undefined) break;
    map.delete(oldest);
  }
}

const memory = new Map<string, number>();
let stored = new Map<string, number>();
let storedScope = '';
let writeTimer: ReturnType<typeof setTimeout> | null = null;
let generation = 0;

const scope = (server: string, account: string) => `${server}\n${account}`;

export function readRowHeight(key: string, server = currentHost(), account = getChatCacheAccount() || 'anonymous'): number | undefined {
  const memoryKey = JSON.stringify([server, account, key]);
  const hit = memory.get(memoryKey);
  if (hit !== undefined) {
    touch(memory, memoryKey, hit);
    return hit;
  }
  if (storedScope !== scope(server, account)) return undefined;
  return stored.get(hashRowKey(key));
}

export function writeRowHeight(key: string, height: number, server = currentHost(), account = getChatCacheAccount() || 'anonymous'): void {
  if (!isHeight(height)) return;
  touch(memory, JSON.stringify([server, account, key]), height);
  const here = scope(server, account);
  if (storedScope !== here) {
    storedScope = here;
    stored = new Map();
  }
  const hash = hashRowKey(key);
  const rounded = roundHalf(height);
  if (stored.get(hash) === rounded) return;
  touch(stored, hash, rounded);
  writeTimer ??= setTimeout(() => void flushRowHeights(), ROW_HEIGHT_WRITE_DELAY_MS);
}

export async function flushRowHeights(): Promise<void> {
  if (writeTimer !== null) clearTimeout(writeTimer);
  writeTimer = null;
  if (!storedScope) return;
  const [server, account] = storedScope.split('\n');
  const data = [...stored.entries()];
  await putChatRecord({ kind: MEASUREMENTS_KIND, host: server, account, id: MEASUREMENTS_ID, data });
}

/** Reads the stored heights of a server and account (when the signed-in session starts). */
export async function loadMessageMeasurements(apiBase: string, account: string): Promise<void> {
  const server = apiBase.replace(/\/+$/, '');
  const who = account || 'anonymous';
  const atCall = generation;
  const record = await readChatRecord(chatStoreKey(MEASUREMENTS_KIND, server, MEASUREMENTS_ID, who));
  if (atCall !== generation) return;
  const pairs = Array.isArray(record?.data) ? (record!.data as unknown[]) : [];
  const next = new Map<string, number>();
  for (const pair of pairs.slice(-ROW_HEIGHT_LIMIT * 2)) {
    if (Array.isArray(pair) && typeof pair[0] === 'string' && isHeight(pair[1])) touch(next, pair[0], roundHalf(pair[1]));
  }
  const here = scope(server, who);
  // Heights measured meanwhile in this scope are newer than the stored ones.
  if (storedScope === here) for (const [k, v] of stored) touch(next, k, v);
  storedScope = here;
  stored = next;
}

export function clearRowHeights(): void {
  generation++;
  memory.clear();
  stored = new Map();
  storedScope = '';
  if (writeTimer !== null) clearTimeout(writeTimer);
  writeTimer = null;
}

export function rowHeightCounts(): { memory: number; stored: number } {
  return { memory: memory.size, stored: stored.size };
}

if (typeof window !== 'undefined') {
  window.addEventListener(CHAT_STORE_CLEARED_EVENT, clearRowHeights);
  const flushNow = () => {
    if (writeTimer !== null) void flushRowHeights();
  };
  window.addEventListener('pagehide', flushNow);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushNow();
  });
}
