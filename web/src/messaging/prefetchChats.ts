// The in-memory caches over the chat store (message windows of channels, publics and their
// comments and files, the two directories), the merge rule for message windows and the
// background prefetch that fills them after sign-in and when a guild opens.
//
// Consistency rests on counters instead of locks: each cache's generation (raised by its clear),
// and per channel and public a count of local deletions; a fetch that started under other values
// does not write its result.

import { api } from '../shell/api/api';
import { getChatCacheAccount } from '../shell/api/snapshotCache';
import { clientServices } from '../shell/api/services';
import { getRawToken } from '../shell/api/sessionStore';
import { advanceSyncStatus, failSyncStatus, finishSyncStatus, startSyncStatus } from '../shell/api/syncStatus';
import {
  clearChatStoreKind,
  currentHost,
  deleteChatRecord,
  estimateSize,
  flushPendingChatRecords,
  putChatRecord,
  readChatRecord,
  readChatRecords,
  scheduleChatRecord,
  chatStoreKey,
} from './chatStore';
import { readId } from './records';
import { notePostViews } from './postViews';
import { isRecord } from '../shell/core/isRecord';

type Json = Record<string, unknown>;
type Id = number | string;
/** A message as windows hold it: any record with an integer id. */
export type WindowMessage = Json & { id: number };

export const CHANNEL_FRESH_MS = 1_800_000;
export const PUBLIC_META_FRESH_MS = 300_000;
export const PUBLIC_MESSAGES_FRESH_MS = 120_000;
export const PUBLIC_COMMENTS_FRESH_MS = 120_000;
export const PUBLIC_FILES_FRESH_MS = 300_000;
export const MAX_WINDOW_MESSAGES = 2000;
export const PRELOAD_NEWEST = 50;
export const PREFETCH_PAGE = 30;
export const PREFETCH_CHANNELS = 40;
export const PREFETCH_PUBLICS = 40;
export const PREFETCH_GUILD_CHANNELS = 12;
export const PREFETCH_WORKERS = 3;
const IDLE_TIMEOUT_MS = 3000;
const IDLE_FALLBACK_MS = 1200;

export const KIND = {
  channelMessages: 'channel-messages',
  publicMeta: 'public-meta',
  publicMessages: 'public-messages',
  publicComments: 'public-comments',
  publicFiles: 'public-files',
  dmDirectory: 'dm-directory',
  publicsDirectory: 'publics-directory',
} as const;

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const account = () => getChatCacheAccount();
const scoped = (host: string, ...parts: Id[]) => [host, account(), ...parts].join(':');

/** The messages of a list with an integer id (ids sent as text become numbers), in order. */
export function windowMessages(value: unknown): WindowMessage[] {
  const out: WindowMessage[] = [];
  for (const item of list(value)) {
    if (!isRecord(item)) continue;
    const id = readId(item.id);
    if (id === null) continue;
    out.push(item.id === id ? (item as WindowMessage) : { ...item, id });
  }
  return out;
}

const isDeleted = (m: Json) => m.is_deleted === true;

/** True unless the message names another channel. */
function ofChannel(m: Json, channelId: Id): boolean {
  const own = readId(m.channel_id);
  return own === null || String(own) === String(channelId);
}

// ---------------------------------------------------------------------------------------------
// A cache with freshness

interface Entry<T> {
  value: T;
  storedAt: number;
}

class FreshCache<T> {
  readonly map = new Map<string, Entry<T>>();
  generation = 0;
  constructor(readonly freshMs: number) {}

  get(key: string, fresh: boolean): T | null {
    const entry = this.map.get(key);
    if (!entry) return null;
    if (fresh && Date.now() - entry.storedAt > this.freshMs) return null;
    return entry.value;
  }

  isFresh(key: string): boolean {
    const entry = this.map.get(key);
    return !!entry && Date.now() - entry.storedAt <= this.freshMs;
  }

  set(key: string, value: T, storedAt = Date.now()): void {
    this.map.set(key, { value, storedAt });
  }

  clear(): void {
    this.generation += 1;
    this.map.clear();
  }

  size(): { totalSize: number; entryCount: number } {
    let totalSize = 0;
    for (const entry of this.map.values()) totalSize += estimateSize(entry.value);
    return { totalSize, entryCount: this.map.size };
  }
}

// ---------------------------------------------------------------------------------------------
// Channel messages

export interface ChannelWindow {
  messages: WindowMessage[];
  hasMore: boolean;
  messagesLimit: number;
}

const channelWindows = new FreshCache<ChannelWindow>(CHANNEL_FRESH_MS);
const channelDeletions = new Map<string, number>();

export function getChannelDeletionRevision(channelId: Id, host = currentHost()): string {
  return `${channelWindows.generation}:${channelDeletions.get(scoped(host, channelId)) ?? 0}`;
}

function preloadImages(messages: WindowMessage[]): void {
  try {
    clientServices().prefetchResponseImages({ messages: messages.slice(-PRELOAD_NEWEST) });
  } catch {
    // Images load on demand anyway.
  }
}

export function setCachedChannelMessages(channelId: Id, messages: unknown[], hasMore: boolean, messagesLimit: number, host = currentHost()): void {
  const kept = windowMessages(messages).filter((m) => ofChannel(m, channelId) && !isDeleted(m));
  const cut = kept.length > MAX_WINDOW_MESSAGES;
  const window: ChannelWindow = {
    messages: cut ? kept.slice(-MAX_WINDOW_MESSAGES) : kept,
    hasMore: hasMore || cut,
    messagesLimit,
  };
  channelWindows.set(scoped(host, channelId), window);
  preloadImages(window.messages);
  scheduleChatRecord({ kind: KIND.channelMessages, host, id: channelId, data: window });
}

export function getCachedChannelMessages(channelId: Id, fresh = false, host = currentHost()): ChannelWindow | null {
  const key = scoped(host, channelId);
  const window = channelWindows.get(key, fresh);
  if (!window) return null;
  if (window.messages.some((m) => !ofChannel(m, channelId) || isDeleted(m))) {
    const entry = channelWindows.map.get(key)!;
    const cleaned = { ...window, messages: window.messages.filter((m) => ofChannel(m, channelId) && !isDeleted(m)) };
    channelWindows.set(key, cleaned, entry.storedAt);
    return cleaned;
  }
  return window;
}

/** Counts a local deletion; answers the window without the message when it held it. */
function withoutMessage<W extends { messages: WindowMessage[] }>(
  deletions: Map<string, number>,
  cache: FreshCache<W>,
  key: string,
  messageId: Id,
): WindowMessage[] | null {
  deletions.set(key, (deletions.get(key) ?? 0) + 1);
  const window = cache.get(key, false);
  if (!window || !window.messages.some((m) => String(m.id) === String(messageId))) return null;
  return window.messages.filter((m) => String(m.id) !== String(messageId));
}

export function removeCachedChannelMessage(channelId: Id, messageId: Id, host = currentHost()): void {
  const key = scoped(host, channelId);
  const rest = withoutMessage(channelDeletions, channelWindows, key, messageId);
  const window = channelWindows.get(key, false);
  if (rest && window) setCachedChannelMessages(channelId, rest, window.hasMore, window.messagesLimit, host);
}

/** Loads the stored windows of the host into memory; answers how many were loaded. */
export async function hydrateChatsCache(host = currentHost()): Promise<number> {
  const generation = channelWindows.generation;
  const owner = account();
  const records = await readChatRecords(KIND.channelMessages, host, owner);
  if (channelWindows.generation !== generation) return 0;
  let loaded = 0;
  for (const record of records) {
    const data = record.data;
    if (!isRecord(data) || !Array.isArray(data.messages)) continue;
    const key = [host, owner, record.id].join(':');
    if (channelWindows.map.has(key)) continue;
    const messages = windowMessages(data.messages).filter((m) => ofChannel(m, record.id) && !isDeleted(m));
    const limit = typeof data.messagesLimit === 'number' ? data.messagesLimit : PREFETCH_PAGE;
    channelWindows.set(key, { messages, hasMore: data.hasMore === true, messagesLimit: limit }, record.updatedAt);
    loaded += 1;
  }
  return loaded;
}

export function clearChatsCache(): void {
  channelWindows.clear();
  channelDeletions.clear();
  void clearChatStoreKind(KIND.channelMessages);
}

export const getChatsCacheStats = () => channelWindows.size();

/** The channel ids with a window in memory for the current host and account. */
export function cachedChannelIds(host = currentHost()): string[] {
  const prefix = `${host}:${account()}:`;
  return [...channelWindows.map.keys()].filter((k) => k.startsWith(prefix)).map((k) => k.slice(prefix.length));
}

// ---------------------------------------------------------------------------------------------
// Merging a fetched page into a window

export function mergeChannelMessages<M extends { id: number; is_deleted?: unknown }>(
  cached: readonly M[],
  shown: readonly M[],
  fetched: readonly M[],
  limit: number,
): M[] {
  let low: number | null = null;
  let high: number | null = null;
  for (const m of fetched) {
    if (low === null || m.id < low) low = m.id;
    if (high === null || m.id > high) high = m.id;
  }
  const full = fetched.length >= limit;
  const kept = new Map<number, M>();
  if (full && low !== null) {
    for (const m of cached) if (m.is_deleted !== true && m.id > 0 && m.id < low) kept.set(m.id, m);
  }
  const inPage = new Set(fetched.map((m) => m.id));
  const inCache = new Set(cached.map((m) => m.id));
  for (const m of shown) {
    if (m.is_deleted === true || inPage.has(m.id)) continue;
    const keep =
      kept.has(m.id) || m.id < 0 || (full && low !== null && m.id < low) || (!inCache.has(m.id) && (high === null || m.id > high));
    if (keep) kept.set(m.id, m);
  }
  for (const m of fetched) if (m.is_deleted !== true) kept.set(m.id, m);
  return [...kept.values()].sort((a, b) => a.id - b.id);
}

/** Cached ids from the page's lowest id up to (not including) upperId that the page does not hold alive. */
export function findDeletedBetween<M extends { id: number; is_deleted?: unknown }>(
  cached: readonly M[],
  fetched: readonly M[],
  upperId: number,
): number[] {
  let low = fetched.length ? Infinity : 0;
  for (const m of fetched) low = Math.min(low, m.id);
  const alive = new Set(fetched.filter((m) => m.is_deleted !== true).map((m) => m.id));
  return cached.filter((m) => m.id >= low && m.id < upperId && !alive.has(m.id)).map((m) => m.id);
}

// ---------------------------------------------------------------------------------------------
// Publics

export interface PublicMeta {
  id: number;
  owner_id: number | null;
  title: string | null;
  description: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  owner_display_name: string | null;
  owner_username: string | null;
  owner_avatar_url: string | null;
  subscriber_count: number;
  comments_enabled: boolean;
  slug: string | null;
  searchable: boolean;
  can_manage: boolean;
  default_chat_background: unknown;
}

const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

export function normalizePublicMeta(value: unknown): PublicMeta | null {
  if (!isRecord(value)) return null;
  const id = readId(value.id);
  if (id === null) return null;
  const count = Number(value.subscriber_count);
  return {
    id,
    owner_id: readId(value.owner_id),
    title: textOrNull(value.title),
    description: textOrNull(value.description),
    avatar_url: textOrNull(value.avatar_url),
    banner_url: textOrNull(value.banner_url),
    owner_display_name: textOrNull(value.owner_display_name),
    owner_username: textOrNull(value.owner_username),
    owner_avatar_url: textOrNull(value.owner_avatar_url),
    subscriber_count: Number.isFinite(count) ? count : 0,
    comments_enabled: value.comments_enabled !== false,
    slug: textOrNull(value.slug),
    searchable: value.searchable === true,
    can_manage: value.can_manage === true,
    default_chat_background: value.default_chat_background ?? null,
  };
}

export interface PublicWindow {
  messages: WindowMessage[];
  hasMore: boolean;
}

const publicMeta = new FreshCache<PublicMeta>(PUBLIC_META_FRESH_MS);
const publicMessages = new FreshCache<PublicWindow>(PUBLIC_MESSAGES_FRESH_MS);
const publicComments = new FreshCache<unknown[]>(PUBLIC_COMMENTS_FRESH_MS);
const publicFiles = new FreshCache<unknown[]>(PUBLIC_FILES_FRESH_MS);
const publicDeletions = new Map<string, number>();
let publicsGeneration = 0;

function storePublic(kind: string, host: string, id: string, value: unknown, ttlMs: number): void {
  scheduleChatRecord({ kind, host, id, data: { value, ttlMs } });
}

export function getPublicDeletionRevision(publicId: Id, host = currentHost()): string {
  return `${publicsGeneration}:${publicDeletions.get(scoped(host, publicId)) ?? 0}`;
}

export const getCachedPublicMeta = (publicId: Id, fresh = false, host = currentHost()) => publicMeta.get(scoped(host, publicId), fresh);

export function setCachedPublicMeta(publicId: Id, meta: unknown, host = currentHost()): void {
  const normalized = normalizePublicMeta(meta);
  if (!normalized) return;
  publicMeta.set(scoped(host, publicId), normalized);
  storePublic(KIND.publicMeta, host, String(publicId), normalized, PUBLIC_META_FRESH_MS);
}

export const getCachedPublicMessages = (publicId: Id, fresh = false, host = currentHost()) =>
  publicMessages.get(scoped(host, publicId), fresh);

export function setCachedPublicMessages(publicId: Id, messages: unknown[], hasMore: boolean, host = currentHost()): void {
  const kept = windowMessages(messages).filter((m) => !isDeleted(m));
  const cut = kept.length > MAX_WINDOW_MESSAGES;
  const window: PublicWindow = { messages: cut ? kept.slice(-MAX_WINDOW_MESSAGES) : kept, hasMore: hasMore || cut };
  publicMessages.set(scoped(host, publicId), window);
  storePublic(KIND.publicMessages, host, String(publicId), window, PUBLIC_MESSAGES_FRESH_MS);
  if (host === currentHost()) notePostViews(window.messages);
}

export function removeCachedPublicMessage(publicId: Id, messageId: Id, host = currentHost()): void {
  const key = scoped(host, publicId);
  const rest = withoutMessage(publicDeletions, publicMessages, key, messageId);
  const window = publicMessages.get(key, false);
  if (rest && window) setCachedPublicMessages(publicId, rest, window.hasMore, host);
}

export function invalidatePublicMessages(publicId: Id): void {
  const host = currentHost();
  publicMessages.map.delete(scoped(host, publicId));
  void deleteChatRecord(KIND.publicMessages, host, String(publicId));
}

export const getCachedComments = (publicId: Id, messageId: Id) => publicComments.get(scoped(currentHost(), publicId, messageId), false);

function setPublicList(cache: FreshCache<unknown[]>, kind: string, publicId: Id, messageId: Id, value: unknown[]): void {
  if (!Array.isArray(value)) return;
  const host = currentHost();
  cache.set(scoped(host, publicId, messageId), value);
  storePublic(kind, host, `${publicId}:${messageId}`, value, cache.freshMs);
}

export const setCachedComments = (publicId: Id, messageId: Id, comments: unknown[]) =>
  setPublicList(publicComments, KIND.publicComments, publicId, messageId, comments);

export function invalidatePublicComments(publicId: Id, messageId: Id): void {
  const host = currentHost();
  publicComments.map.delete(scoped(host, publicId, messageId));
  void deleteChatRecord(KIND.publicComments, host, `${publicId}:${messageId}`);
}

export const getCachedMessageFiles = (publicId: Id, messageId: Id) => publicFiles.get(scoped(currentHost(), publicId, messageId), false);

export const setCachedMessageFiles = (publicId: Id, messageId: Id, files: unknown[]) =>
  setPublicList(publicFiles, KIND.publicFiles, publicId, messageId, files);

export async function hydratePublicsCache(host = currentHost()): Promise<void> {
  const generation = publicsGeneration;
  const owner = account();
  const [metas, messages, comments, files] = await Promise.all([
    readChatRecords(KIND.publicMeta, host, owner),
    readChatRecords(KIND.publicMessages, host, owner),
    readChatRecords(KIND.publicComments, host, owner),
    readChatRecords(KIND.publicFiles, host, owner),
  ]);
  if (publicsGeneration !== generation) return;
  const keyOf = (id: Id) => [host, owner, id].join(':');
  const valueOf = (data: unknown) => (isRecord(data) ? data.value : undefined);
  for (const record of metas) {
    const meta = normalizePublicMeta(valueOf(record.data));
    const key = keyOf(record.id);
    if (meta && !publicMeta.map.has(key)) publicMeta.set(key, meta, record.updatedAt);
  }
  for (const record of messages) {
    const value = valueOf(record.data);
    const key = keyOf(record.id);
    if (!isRecord(value) || !Array.isArray(value.messages) || publicMessages.map.has(key)) continue;
    const kept = windowMessages(value.messages).filter((m) => !isDeleted(m));
    publicMessages.set(key, { messages: kept, hasMore: value.hasMore === true }, record.updatedAt);
    if (host === currentHost()) notePostViews(kept);
  }
  for (const [records, cache] of [
    [comments, publicComments],
    [files, publicFiles],
  ] as const) {
    for (const record of records) {
      const value = valueOf(record.data);
      const key = keyOf(record.id);
      if (Array.isArray(value) && !cache.map.has(key)) cache.set(key, value, record.updatedAt);
    }
  }
}

export function clearPublicsCache(): void {
  publicsGeneration += 1;
  publicDeletions.clear();
  for (const cache of [publicMeta, publicMessages, publicComments, publicFiles]) cache.clear();
  for (const kind of [KIND.publicMeta, KIND.publicMessages, KIND.publicComments, KIND.publicFiles]) void clearChatStoreKind(kind);
}

export function getPublicsCacheStats(): { totalSize: number; entryCount: number } {
  const parts = [publicMeta, publicMessages, publicComments, publicFiles].map((c) => c.size());
  return parts.reduce((a, b) => ({ totalSize: a.totalSize + b.totalSize, entryCount: a.entryCount + b.entryCount }));
}

// ---------------------------------------------------------------------------------------------
// Directories

export interface DmDirectory {
  users: unknown[];
  groups: unknown[];
}

const dmDirectories = new Map<string, DmDirectory>();
const publicsDirectories = new Map<string, unknown[]>();
let directoriesGeneration = 0;
const directoryKey = (host: string) => JSON.stringify([host, account()]);

export function cacheDmDirectory(directory: unknown, host = currentHost()): void {
  const d = isRecord(directory) ? directory : {};
  const value: DmDirectory = { users: list(d.users), groups: list(d.groups) };
  dmDirectories.set(directoryKey(host), value);
  void putChatRecord({ kind: KIND.dmDirectory, host, id: 0, data: value });
}

export const getCachedDmDirectorySync = (host = currentHost()): DmDirectory | null => dmDirectories.get(directoryKey(host)) ?? null;

/** A directory from memory, else from the store unless the directories were cleared meanwhile. */
async function storedDirectory<T>(memory: Map<string, T>, kind: string, host: string, read: (data: Json) => T): Promise<T | null> {
  const key = directoryKey(host);
  const inMemory = memory.get(key);
  if (inMemory) return inMemory;
  const generation = directoriesGeneration;
  const record = await readChatRecord(chatStoreKey(kind, host, 0));
  if (!record || directoriesGeneration !== generation) return null;
  const value = read(isRecord(record.data) ? record.data : {});
  if (!memory.has(key)) memory.set(key, value);
  return value;
}

export const getCachedDmDirectory = (host = currentHost()): Promise<DmDirectory | null> =>
  storedDirectory(dmDirectories, KIND.dmDirectory, host, (data) => ({ users: list(data.users), groups: list(data.groups) }));

export function cachePublicsDirectory(publics: unknown, host = currentHost()): void {
  const value = list(publics);
  publicsDirectories.set(directoryKey(host), value);
  void putChatRecord({ kind: KIND.publicsDirectory, host, id: 0, data: { publics: value } });
}

export const getCachedPublicsDirectorySync = (host = currentHost()): unknown[] | null => publicsDirectories.get(directoryKey(host)) ?? null;

export const getCachedPublicsDirectory = (host = currentHost()): Promise<unknown[] | null> =>
  storedDirectory(publicsDirectories, KIND.publicsDirectory, host, (data) => list(data.publics));

export function clearCachedDirectories(): void {
  directoriesGeneration += 1;
  dmDirectories.clear();
  publicsDirectories.clear();
}

// ---------------------------------------------------------------------------------------------
// Prefetch

let running = false;

const browserOnline = () => typeof navigator === 'undefined' || navigator.onLine !== false;
const yieldToBrowser = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

interface Run {
  current(): boolean;
  active(): boolean;
}

function beginRun(): Run | null {
  if (running || !browserOnline()) return null;
  const token = getRawToken();
  if (!token) return null;
  const host = currentHost();
  const owner = account();
  const current = () => getRawToken() === token && currentHost() === host && account() === owner;
  running = true;
  return { current, active: () => current() && browserOnline() };
}

/** Distinct positive ids in order, at most `limit`. */
function distinctIds(values: unknown[], limit: number): number[] {
  const out: number[] = [];
  for (const value of values) {
    const id = readId(value);
    if (id !== null && id > 0 && !out.includes(id)) out.push(id);
    if (out.length >= limit) break;
  }
  return out;
}

type Task = () => Promise<unknown>;

/** Fetches the newest page of a channel and merges it into its window. */
function channelTask(channelId: number, run: Run): Task {
  return async () => {
    const host = currentHost();
    const revision = getChannelDeletionRevision(channelId, host);
    const reply = await api.getMessages(channelId, PREFETCH_PAGE);
    const fetched = windowMessages(isRecord(reply) ? reply.messages : undefined);
    if (fetched.length && run.active() && getChannelDeletionRevision(channelId, host) === revision) {
      const cached = getCachedChannelMessages(channelId, false, host)?.messages ?? [];
      setCachedChannelMessages(channelId, mergeChannelMessages(cached, [], fetched, PREFETCH_PAGE), fetched.length >= PREFETCH_PAGE, PREFETCH_PAGE, host);
    }
    return true;
  };
}

function publicTask(publicId: number, run: Run): Task {
  return async () => {
    const host = currentHost();
    const reply = await api.getPublic(publicId);
    if (run.active()) setCachedPublicMeta(publicId, isRecord(reply) ? reply.public : undefined, host);
    if (!getCachedPublicMessages(publicId, true, host)) {
      const revision = getPublicDeletionRevision(publicId, host);
      const page = await api.getPublicMessages(publicId, PREFETCH_PAGE);
      const fetched = windowMessages(isRecord(page) ? page.messages : undefined);
      if (fetched.length && run.active() && getPublicDeletionRevision(publicId, host) === revision) {
        const cached = getCachedPublicMessages(publicId, false, host)?.messages ?? [];
        setCachedPublicMessages(publicId, mergeChannelMessages(cached, [], fetched, PREFETCH_PAGE), fetched.length >= PREFETCH_PAGE, host);
      }
    }
    return true;
  };
}

/** Runs the tasks with three workers; answers how many failed. */
async function runTasks(tasks: Task[], run: Run): Promise<number> {
  let next = 0;
  let finished = 0;
  let failed = 0;
  const worker = async () => {
    while (next < tasks.length) {
      const task = tasks[next++];
      let ok = false;
      try {
        ok = !!(await task());
      } catch {
        ok = false;
      }
      if (!ok) failed += 1;
      finished += 1;
      if (run.current()) advanceSyncStatus(finished, tasks.length);
      await yieldToBrowser();
    }
  };
  await Promise.all(Array.from({ length: Math.min(PREFETCH_WORKERS, tasks.length) }, worker));
  return failed;
}

async function attempt<T>(request: () => Promise<T>): Promise<T | null> {
  try {
    return await request();
  } catch {
    return null;
  }
}

/** One run at a time: the body runs under the run's guards; a failure reports while still current. */
async function withRun(body: (run: Run) => Promise<void>): Promise<void> {
  const run = beginRun();
  if (!run) return;
  try {
    await body(run);
  } catch (error) {
    if (run.current()) failSyncStatus(error instanceof Error && error.message ? error.message : 'prefetch_failed');
  } finally {
    await flushPendingChatRecords().catch(() => undefined);
    running = false;
  }
}

/** Runs the tasks under the sync status and reports the outcome. */
async function runReported(tasks: Task[], run: Run, complete: boolean): Promise<void> {
  startSyncStatus(tasks.length);
  const failed = await runTasks(tasks, run);
  if (!run.current()) return;
  if (failed === tasks.length) failSyncStatus('prefetch_failed');
  else if (failed === 0 && complete && run.active()) finishSyncStatus();
  else failSyncStatus('prefetch_incomplete');
}

export const prefetchPersonalChats = (): Promise<void> =>
  withRun(async (run) => {
    const directory = await attempt(() => api.getDirectMessageUsers());
    if (directory && run.active()) cacheDmDirectory(directory);
    if (!run.current()) return;
    const subscriptions = await attempt(() => api.getPublicSubscriptions());
    if (subscriptions && run.active()) cachePublicsDirectory(isRecord(subscriptions) ? subscriptions.publics : undefined);
    if (!run.current()) return;
    const bothFetched = !!directory && !!subscriptions;

    const d = isRecord(directory) ? directory : {};
    const entries = [...list(d.users), ...list(d.groups)].map((e) => (isRecord(e) ? e.channel_id : undefined));
    const channels = distinctIds(entries, PREFETCH_CHANNELS);
    const publicIds = distinctIds(
      list(isRecord(subscriptions) ? subscriptions.publics : undefined).map((p) => (isRecord(p) ? p.id : undefined)),
      PREFETCH_PUBLICS,
    );
    const tasks: Task[] = [
      ...channels.filter((id) => !getCachedChannelMessages(id, true)).map((id) => channelTask(id, run)),
      ...publicIds.map((id) => publicTask(id, run)),
    ];
    if (tasks.length > 0) return runReported(tasks, run, bothFetched);
    if (bothFetched && run.active()) finishSyncStatus();
    else if (run.current()) failSyncStatus('prefetch_incomplete');
  });

export const prefetchGuildChats = (guildId: Id): Promise<void> =>
  withRun(async (run) => {
    const reply = await api.getChannels(guildId);
    if (!run.current()) return;
    const channels = list(isRecord(reply) ? reply.channels : undefined)
      .filter((c): c is Json => isRecord(c) && c.type === 'text')
      .map((c) => readId(c.id))
      .filter((id): id is number => id !== null && id > 0 && !getCachedChannelMessages(id, true))
      .slice(0, PREFETCH_GUILD_CHANNELS);
    if (channels.length > 0) await runReported(channels.map((id) => channelTask(id, run)), run, true);
  });

/** Runs the task when the browser is idle (at most 3 s later), or after 1.2 s without idle callbacks. */
export function schedulePrefetch(task: () => unknown): void {
  const w = globalThis as typeof globalThis & { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number };
  const run = () => {
    try {
      const result = task();
      if (result instanceof Promise) result.catch(() => undefined);
    } catch {
      // A failed prefetch reports itself through the sync status.
    }
  };
  if (typeof w.requestIdleCallback === 'function') w.requestIdleCallback(run, { timeout: IDLE_TIMEOUT_MS });
  else setTimeout(run, IDLE_FALLBACK_MS);
}

/** Forgets every cache and the running flag (tests). */
export function resetPrefetchCachesForTests(): void {
  channelWindows.clear();
  channelDeletions.clear();
  publicsGeneration += 1;
  publicDeletions.clear();
  for (const cache of [publicMeta, publicMessages, publicComments, publicFiles]) cache.clear();
  clearCachedDirectories();
  running = false;
}
