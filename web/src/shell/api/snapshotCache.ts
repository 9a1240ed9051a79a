// Saved answers of the important reads, served when the network is absent or the server fails,
// and a few small per-session caches. Everything is keyed by the session scope (API base and
// token), so that two hosts or two accounts never see each other's data.

import { getApiUrl } from './addresses';
import { isAndroidShell } from './deps';
import { decodeJwtPayload } from './jwt';
import { ApiError, apiRequest } from './requestCore';
import { chatStoreKey, clientServices } from './services';
import { getRawToken } from './sessionStore';

const SNAPSHOT_KIND = 'api-snapshot';
const FRIENDSHIP_LIMIT = 200;
const FRIENDSHIP_MAX_AGE_MS = 30000;
const LINK_PREVIEW_LIMIT = 300;
const LINK_PREVIEW_AGE_MS = 600000;

export const HOST_SESSION_CHANGED = 'Host session changed';

// ---------------------------------------------------------------------------------------------
// Scope

export function snapshotScope(apiBase = getApiUrl(), token: string | null = getRawToken()): string {
  return `${apiBase}:${token ?? ''}`;
}

// Asked on every render of every avatar: the last token's answer, so it is decoded once per token.
let accountOf: { token: string | null; account: string } | null = null;

/** The account that cached records belong to: the token's user id, "anonymous" without one. */
export function getChatCacheAccount(token: string | null = getRawToken()): string {
  if (accountOf?.token === token) return accountOf.account;
  const payload = decodeJwtPayload(token);
  const id = payload ? (payload.userId ?? payload.user_id) : undefined;
  const account = id === undefined || id === null || id === '' ? 'anonymous' : String(id);
  accountOf = { token, account };
  return account;
}

/** The server and signed-in account, without the token: a refreshed token keeps its entries. */
export function accountCacheKey(apiBase = getApiUrl(), token: string | null = getRawToken()): string {
  return JSON.stringify([apiBase.replace(/\/+$/, ''), getChatCacheAccount(token)]);
}

function snapshotKey(path: string, apiBase = getApiUrl(), token = getRawToken()): string {
  return chatStoreKey(SNAPSHOT_KIND, apiBase, path, getChatCacheAccount(token));
}

function sessionChanged(): ApiError {
  return new ApiError(HOST_SESSION_CHANGED);
}

function isOffline(): boolean {
  return typeof navigator !== 'undefined' && navigator.onLine === false;
}

// ---------------------------------------------------------------------------------------------
// State

type Json = Record<string, unknown>;

const snapshots = new Map<string, unknown>();
const localEditCount = new Map<string, number>();
let snapshotGeneration = 0;
const sharedReads = new Map<string, Promise<unknown>>();
const profileCache = new Map<string, unknown>();
const guildsCache = new Map<string, unknown[]>();
const originCache = new Map<string, AccountOrigin>();
const friendshipCache = new Map<string, { value: unknown; time: number }>();
let friendshipGeneration = 0;
const linkPreviewCache = new Map<string, { data: unknown; expiry: number }>();

export interface AccountOrigin {
  home_host: string;
  home_api_base_url: string;
}

export function getSnapshotGeneration(): number {
  return snapshotGeneration;
}

// ---------------------------------------------------------------------------------------------
// Request deduper

export interface RequestDeduper {
  run<T>(key: string, task: () => Promise<T>): Promise<T>;
  clear(): void;
}

export function createRequestDeduper(): RequestDeduper {
  const pending = new Map<string, Promise<unknown>>();
  return {
    run<T>(key: string, task: () => Promise<T>): Promise<T> {
      const existing = pending.get(key);
      if (existing) return existing as Promise<T>;
      const promise = task().finally(() => {
        if (pending.get(key) === promise) pending.delete(key);
      });
      pending.set(key, promise);
      return promise;
    },
    clear() {
      pending.clear();
    },
  };
}

export const requestDeduper = createRequestDeduper();

// ---------------------------------------------------------------------------------------------
// Local edits of chat settings

const CHANNEL_DETAILS = /^\/api\/channels\/[^/?]+$/;
const GUILD_DETAILS = /^\/api\/guilds\/[^/?]+$/;

function mergeLocalEdits(key: string, path: string, answer: unknown, countAtStart: number): unknown {
  if ((localEditCount.get(key) ?? 0) === countAtStart) return answer;
  const snapshot = snapshots.get(key);
  if (!answer || typeof answer !== 'object' || !snapshot || typeof snapshot !== 'object') return answer;
  if (CHANNEL_DETAILS.test(path)) return { ...(answer as Json), settings: (snapshot as Json).settings };
  if (GUILD_DETAILS.test(path)) {
    return { ...(answer as Json), default_chat_background: (snapshot as Json).default_chat_background };
  }
  return answer;
}

function storeSnapshot(key: string, path: string, apiBase: string, token: string | null, data: unknown): void {
  snapshots.set(key, data);
  clientServices()
    .putChatRecord({ kind: SNAPSHOT_KIND, host: apiBase, account: getChatCacheAccount(token), id: path, data })
    .catch(() => undefined);
}

/** A local edit of a channel's settings or a guild's chat background. */
export function rememberChatSettings(kind: 'channel' | 'guild', id: number | string, value: unknown): void {
  const path = kind === 'channel' ? `/api/channels/${id}` : `/api/guilds/${id}`;
  const apiBase = getApiUrl();
  const token = getRawToken();
  const key = snapshotKey(path, apiBase, token);
  localEditCount.set(key, (localEditCount.get(key) ?? 0) + 1);
  const old = snapshots.get(key);
  const base: Json = old && typeof old === 'object' ? (old as Json) : { id };
  const next =
    kind === 'channel'
      ? { ...base, settings: value }
      : {
          ...base,
          default_chat_background:
            value && typeof value === 'object' ? ((value as Json).default_chat_background ?? null) : null,
        };
  storeSnapshot(key, path, apiBase, token, next);
  warmImages(path, next);
}

// ---------------------------------------------------------------------------------------------
// Reads

function warmImages(path: string, answer: unknown): void {
  try {
    const services = clientServices();
    if (/^\/api\/guilds\/\d+\/members$/.test(path)) {
      if (isAndroidShell()) return;
      const members = Array.isArray(answer)
        ? answer
        : answer && typeof answer === 'object' && Array.isArray((answer as Json).members)
          ? ((answer as Json).members as unknown[])
          : [];
      const pick = (field: string) =>
        members
          .map((member) => (member && typeof member === 'object' ? (member as Json)[field] : null))
          .filter((url): url is string => typeof url === 'string' && url !== '');
      services.prefetchBannerImages(pick('banner_url'));
      services.prefetchAvatarImages(pick('avatar_url'));
      return;
    }
    if (path === '/api/users/direct-messages' && isAndroidShell()) return;
    services.prefetchResponseImages(answer);
  } catch {
    // The image cache is a nicety.
  }
}

/**
 * Joins identical reads of one scope that are in flight. A `fresh` read never joins one: it is
 * asked after something changed on the server, which an earlier read may not have seen; later
 * reads join it instead.
 */
export function sharedApiGet<T = unknown>(path: string, { fresh = false }: { fresh?: boolean } = {}): Promise<T> {
  const apiBase = getApiUrl();
  const token = getRawToken();
  const readKey = `${snapshotScope(apiBase, token)}:${path}`;
  const existing = sharedReads.get(readKey);
  if (existing && !fresh) return existing as Promise<T>;
  const key = snapshotKey(path, apiBase, token);
  const countAtStart = localEditCount.get(key) ?? 0;
  const promise: Promise<unknown> = apiRequest(path)
    .then((answer) => mergeLocalEdits(key, path, answer, countAtStart))
    .finally(() => {
      if (sharedReads.get(readKey) === promise) sharedReads.delete(readKey);
    });
  sharedReads.set(readKey, promise);
  return promise as Promise<T>;
}

export interface CachedGetOptions {
  /** Only a new answer will do: no read in flight is joined, and no saved answer stands in. */
  requireFresh?: boolean;
  /**
   * Asked after something changed on the server (a join, a reconnect): no read in flight is
   * joined, yet a saved answer still stands in when the server cannot be reached.
   */
  fresh?: boolean;
}

function hasValue(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** A read that falls back to its saved answer when offline or on 5xx and network errors. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export async function cachedApiGet<T = any>(path: string, options: CachedGetOptions = {}): Promise<T> {
  const apiBase = getApiUrl();
  const token = getRawToken();
  const scope = snapshotScope(apiBase, token);
  const generation = snapshotGeneration;
  const key = snapshotKey(path, apiBase, token);
  const countAtStart = localEditCount.get(key) ?? 0;
  const scopeChanged = () => snapshotScope() !== scope;

  const fallback = async (): Promise<unknown> => {
    let value = snapshots.get(key);
    if (!hasValue(value)) {
      const record = await clientServices()
        .readChatRecord(key)
        .catch(() => null);
      value = record ? record.data : undefined;
    }
    if (scopeChanged()) throw sessionChanged();
    return value;
  };

  if (isOffline()) {
    if (options.requireFresh) throw new ApiError('Offline');
    const value = await fallback();
    if (hasValue(value)) return value as T;
    throw new ApiError('Offline');
  }

  try {
    const answer = await sharedApiGet(path, { fresh: options.requireFresh || options.fresh });
    if (scopeChanged()) throw sessionChanged();
    if (snapshotGeneration !== generation) return answer as T;
    const result = mergeLocalEdits(key, path, answer, countAtStart);
    storeSnapshot(key, path, apiBase, token, result);
    warmImages(path, result);
    return result as T;
  } catch (error) {
    if (scopeChanged()) throw error;
    const status = (error as ApiError | undefined)?.status;
    if (typeof status === 'number' && status < 500) {
      // Lost access: the saved copy goes too, so the channel or guild disappears offline as well.
      if (status === 403 || status === 404) {
        snapshots.delete(key);
        clientServices()
          .deleteChatRecord(SNAPSHOT_KIND, apiBase, path, getChatCacheAccount(token))
          .catch(() => undefined);
      }
      throw error;
    }
    if (options.requireFresh) throw error;
    const value = await fallback();
    if (hasValue(value)) return value as T;
    throw error;
  }
}

/** Loads every saved snapshot of the current host and account into memory. */
export async function hydrateApiSnapshots(): Promise<void> {
  const apiBase = getApiUrl();
  const token = getRawToken();
  const scope = snapshotScope(apiBase, token);
  const generation = snapshotGeneration;
  const account = getChatCacheAccount(token);
  let records: Array<{ id: string; data: unknown }> = [];
  try {
    records = await clientServices().readChatRecords(SNAPSHOT_KIND, apiBase, account);
  } catch {
    return;
  }
  if (snapshotScope() !== scope || snapshotGeneration !== generation) return;
  for (const record of records) {
    if (!record || typeof record.id !== 'string') continue;
    const key = chatStoreKey(SNAPSHOT_KIND, apiBase, record.id, account);
    if (!snapshots.has(key)) snapshots.set(key, record.data);
  }
  const profile = snapshots.get(chatStoreKey(SNAPSHOT_KIND, apiBase, '/api/profile', account));
  if (profile && typeof profile === 'object') {
    profileCache.set(scope, profile);
    const origin = originFromProfile(profile);
    if (origin) originCache.set(scope, origin);
  }
  const guilds = snapshots.get(chatStoreKey(SNAPSHOT_KIND, apiBase, '/api/guilds', account));
  if (guilds && typeof guilds === 'object' && Array.isArray((guilds as Json).guilds)) {
    guildsCache.set(scope, (guilds as Json).guilds as unknown[]);
  }
}

/** Forgets every in-memory cache; saved records and account origins stay. */
export function clearApiSnapshots(): void {
  snapshotGeneration += 1;
  snapshots.clear();
  localEditCount.clear();
  profileCache.clear();
  guildsCache.clear();
  sharedReads.clear();
  requestDeduper.clear();
  linkPreviewCache.clear();
  try {
    clientServices().clearInvitePreviewCache();
  } catch {
    // ignored
  }
}

if (typeof window !== 'undefined') {
  window.addEventListener('tuvimo_host_will_change', () => sharedReads.clear());
}

// ---------------------------------------------------------------------------------------------
// Snapshot readers (memory only)

function memorySnapshot(path: string): unknown {
  const value = snapshots.get(snapshotKey(path));
  return value === undefined ? null : value;
}

export const getCachedChannelDetails = (channelId: number | string) => memorySnapshot(`/api/channels/${channelId}`);
export const getCachedGuildDetails = (guildId: number | string) => memorySnapshot(`/api/guilds/${guildId}`);
export const getCachedGuildMembers = (guildId: number | string) => memorySnapshot(`/api/guilds/${guildId}/members`);
export const getCachedGuildRoles = (guildId: number | string) => memorySnapshot(`/api/guilds/${guildId}/roles`);
export const getCachedPreferences = () => memorySnapshot('/api/me/preferences');
export const getCachedConversationByChannel = (channelId: number | string) =>
  memorySnapshot(`/api/conversations/by-channel/${channelId}`);

export function getCachedGuildChannels(guildId: number | string): { channels: unknown; categories: unknown } | null {
  const channels = memorySnapshot(`/api/guilds/${guildId}/channels`);
  if (!channels || typeof channels !== 'object') return null;
  const categories = memorySnapshot(`/api/guilds/${guildId}/channel-categories`);
  return {
    channels: (channels as Json).channels,
    categories:
      categories && typeof categories === 'object' && (categories as Json).categories !== undefined
        ? (categories as Json).categories
        : [],
  };
}

// ---------------------------------------------------------------------------------------------
// Per-scope caches

/** The user record of a profile answer (the answer itself when it has none). */
export function profileUser(profile: unknown): Json {
  if (!profile || typeof profile !== 'object') return {};
  const user = (profile as Json).user;
  return user && typeof user === 'object' ? (user as Json) : (profile as Json);
}

function originFromProfile(profile: unknown): AccountOrigin | null {
  const user = profileUser(profile);
  const homeHost = typeof user.home_host === 'string' ? user.home_host : '';
  const homeBase = typeof user.home_api_base_url === 'string' ? user.home_api_base_url : '';
  return homeHost || homeBase ? { home_host: homeHost, home_api_base_url: homeBase } : null;
}

export function getCachedProfile(): unknown {
  return profileCache.get(snapshotScope()) ?? null;
}

export function getCachedUserProfile(userId: number | string): unknown {
  const own = getCachedProfile();
  if (own && String(profileUser(own).id) === String(userId)) return own;
  return memorySnapshot(`/api/profile/${userId}`);
}

export function getCachedGuilds(): unknown[] {
  return guildsCache.get(snapshotScope()) ?? [];
}

export function getCachedGuildsSnapshot(): unknown[] | null {
  return guildsCache.get(snapshotScope()) ?? null;
}

export function getCachedAccountOrigin(): AccountOrigin | null {
  return originCache.get(snapshotScope()) ?? null;
}

export function rememberAccountOrigin(apiBase: string, token: string | null, origin: AccountOrigin): void {
  originCache.set(snapshotScope(apiBase.replace(/\/$/, ''), token), origin);
}

export function rememberHostSnapshot(apiBase: string, token: string | null, profile: unknown, guilds: unknown[]): void {
  const scope = snapshotScope(apiBase.replace(/\/$/, ''), token);
  profileCache.set(scope, profile);
  guildsCache.set(scope, guilds);
  const origin = originFromProfile(profile);
  if (origin) originCache.set(scope, origin);
}

/** Stores the own profile of the current scope, when scope and generation are those of the read. */
export function storeOwnProfile(profile: unknown, scope: string, generation: number): boolean {
  if (snapshotScope() !== scope || snapshotGeneration !== generation) return false;
  profileCache.set(scope, profile);
  window.dispatchEvent(new Event('tuvimo_host_snapshot_changed'));
  const origin = originFromProfile(profile);
  if (origin) originCache.set(scope, origin);
  return true;
}

/** Stores the guild list of the current scope, when scope and generation are those of the read. */
export function storeGuildList(guilds: unknown[], scope: string, generation: number): boolean {
  if (snapshotScope() !== scope || snapshotGeneration !== generation) return false;
  guildsCache.set(scope, guilds);
  window.dispatchEvent(new Event('tuvimo_host_snapshot_changed'));
  return true;
}

/** Stores the answer of a profile update and announces it. */
export function storeUpdatedProfile(profile: unknown, scope: string, generation: number): void {
  if (snapshotScope() !== scope || snapshotGeneration !== generation) return;
  profileCache.set(scope, profile);
  window.dispatchEvent(new CustomEvent('tuvimo_profile_cached', { detail: { userId: profileUser(profile).id } }));
}

// ---------------------------------------------------------------------------------------------
// Friendship and presence

export function getCachedFriendshipStatus(userId: number | string): unknown {
  const entry = friendshipCache.get(`${accountCacheKey()}:${userId}`);
  if (!entry || Date.now() - entry.time >= FRIENDSHIP_MAX_AGE_MS) return null;
  return entry.value;
}

/** A friendship read, joined per account, user and friendship generation, cached when still valid. */
export function readFriendshipStatus<T>(userId: number | string, task: () => Promise<T>): Promise<T> {
  const account = accountCacheKey();
  const generation = friendshipGeneration;
  return requestDeduper.run(`${account}:friendship:${userId}:${generation}`, async () => {
    const value = await task();
    if (friendshipGeneration === generation) {
      const key = `${account}:${userId}`;
      friendshipCache.delete(key);
      friendshipCache.set(key, { value, time: Date.now() });
      while (friendshipCache.size > FRIENDSHIP_LIMIT) {
        const oldest = friendshipCache.keys().next().value;
        if (oldest === undefined) break;
        friendshipCache.delete(oldest);
      }
    }
    return value;
  });
}

/** Called before any friend request, acceptance, removal or block is sent. */
export function invalidateFriendships(): void {
  friendshipGeneration += 1;
  friendshipCache.clear();
}

/** An online-status read of a set of users, joined with identical reads in flight. */
export function readOnlineStatus<T>(userIds: Array<number | string>, task: (ids: number[]) => Promise<T>): Promise<T> {
  const ids = [...new Set(userIds.map(Number).filter(Number.isFinite))].sort((a, b) => a - b);
  return requestDeduper.run(`${snapshotScope()}:presence:${ids.join(',')}`, () => task(ids));
}

// ---------------------------------------------------------------------------------------------
// Link previews

export async function getLinkPreview(url: string): Promise<unknown> {
  const key = `${snapshotScope()}:${url}`;
  const cached = linkPreviewCache.get(key);
  if (cached && cached.expiry > Date.now()) return cached.data;
  const generation = snapshotGeneration;
  try {
    const data = await cachedApiGet(`/api/link-preview?url=${encodeURIComponent(url)}`);
    const empty = !data || (typeof data === 'object' && Object.keys(data as Json).length === 0);
    if (!empty && snapshotGeneration === generation) {
      linkPreviewCache.delete(key);
      linkPreviewCache.set(key, { data, expiry: Date.now() + LINK_PREVIEW_AGE_MS });
      while (linkPreviewCache.size > LINK_PREVIEW_LIMIT) {
        const oldest = linkPreviewCache.keys().next().value;
        if (oldest === undefined) break;
        linkPreviewCache.delete(oldest);
      }
    }
    return data ?? null;
  } catch {
    return null;
  }
}
