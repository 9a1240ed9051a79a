// Guilds on other hosts: a snapshot of the user's guilds on every other host that holds a session
// of the same account, refreshed in the background with per-host back-off, and opening such a
// guild by switching hosts.
//
// A host's token goes only to the API base recorded for its session. A catalogue entry that
// names the host under another address is treated as another host: catalogues come from any
// server, and following one would hand the token to whoever listed that address.

import { getApiUrl, getCatalogueApiBases } from '../api/addresses';
import {
  candidateBaseUrls,
  getHostSessionToken,
  getSelectedHost,
  listHostSessions,
  markHostsCatalogued,
  noteHostOpened,
  parseHostAddress,
  setHostSessionToken,
  type HostRecord,
  type HostSession,
} from '../api/hosts';
import { enterHostGuild } from '../api/hostSwitch';
import { profileMethods } from '../api/methods/profiles';
import { ApiError, getAppFetch, getToken, universalFetch } from '../api/requestCore';
import { getCachedGuildsSnapshot, getCachedProfile, profileUser, rememberHostSnapshot } from '../api/snapshotCache';
import { translate } from '../i18n';
import { joinRemoteGuild } from '../invite/communityApi';
import { isRecord } from '../core/isRecord';

type Json = Record<string, unknown>;

export const HOST_GUILD_SNAPSHOTS_KEY = 'tuvimo.hostGuildSnapshots';

export const IDENTITY_FRESH_MS = 15_000;
export const UNCATALOGUED_SESSION_MS = 86_400_000;
export const REFRESH_TIMEOUT_MS = 8_000;
export const CATALOGUE_TIMEOUT_MS = 6_000;
export const CATALOGUE_REFRESH_MS = 60_000;
export const CATALOGUE_RETRY_MS = 300_000;
export const REFRESH_AFTER_SUCCESS_MS = 15_000;
const OPEN_CHECK_TIMEOUT_MS = 6_000;
const FILE_TIMEOUT_MS = 120_000;

/** Delay after the n-th failure in a row: 60, 120, 240, 480, then 900 s. */
export function backoffMs(failures: number): number {
  return Math.min(900, 60 * 2 ** Math.min(Math.max(failures, 1) - 1, 4)) * 1000;
}

// ---------------------------------------------------------------------------------------------
// Records

export interface SnapshotUser {
  origin_user_id?: unknown;
  home_host?: unknown;
  hostname?: unknown;
}

export interface SavedGuild {
  id: number;
  name: string;
  owner_id?: unknown;
  created_at?: unknown;
  avatar_url?: unknown;
  slug?: string | null;
}

export interface SavedHost {
  hostname: string;
  login: string;
  display_name?: string;
  api_base_url: string;
}

export interface HostGuildItem {
  guild: SavedGuild;
  host: SavedHost;
}

export interface HostSnapshot {
  user: SnapshotUser;
  items: HostGuildItem[];
}

export function normalizeBase(base: string): string {
  try {
    return new URL(base).href.replace(/\/+$/, '');
  } catch {
    return base.replace(/\/+$/, '');
  }
}

export function sessionKey(base: string, token: string | null | undefined): string {
  return `${base}:${token ?? ''}`;
}

function homeHostOf(user: SnapshotUser): string {
  const home = typeof user.home_host === 'string' && user.home_host ? user.home_host : user.hostname;
  return typeof home === 'string' ? home.toLowerCase() : '';
}

function originId(user: SnapshotUser): number | null {
  if (user.origin_user_id === undefined || user.origin_user_id === null || user.origin_user_id === '') return null;
  const id = Number(user.origin_user_id);
  return Number.isFinite(id) ? id : null;
}

export function isSameAccount(a: SnapshotUser | null | undefined, b: SnapshotUser | null | undefined): boolean {
  if (!a || !b) return false;
  const ia = originId(a);
  const ib = originId(b);
  if (ia === null || ib === null || ia !== ib) return false;
  const ha = homeHostOf(a);
  return ha !== '' && ha === homeHostOf(b);
}

export function accountKey(user: SnapshotUser): string {
  return `${originId(user) ?? ''}:${homeHostOf(user)}`;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function pickUser(user: Json): SnapshotUser {
  return { origin_user_id: user.origin_user_id, home_host: user.home_host, hostname: user.hostname };
}

function pickGuild(guild: Json): SavedGuild {
  return {
    id: Number(guild.id),
    name: text(guild.name),
    owner_id: guild.owner_id,
    created_at: guild.created_at,
    avatar_url: guild.avatar_url ?? null,
    slug: typeof guild.slug === 'string' ? guild.slug : null,
  };
}

function validItem(item: unknown, base: string): item is HostGuildItem {
  if (!isRecord(item) || !isRecord(item.guild) || !isRecord(item.host)) return false;
  const { guild, host } = item;
  return (
    typeof guild.id === 'number' &&
    Number.isFinite(guild.id) &&
    typeof guild.name === 'string' &&
    typeof host.hostname === 'string' &&
    typeof host.login === 'string' &&
    host.api_base_url === base
  );
}

export function readStoredSnapshots(): Record<string, HostSnapshot> {
  let parsed: unknown;
  try {
    const raw = localStorage.getItem(HOST_GUILD_SNAPSHOTS_KEY);
    parsed = raw ? JSON.parse(raw) : null;
  } catch {
    return {};
  }
  if (!isRecord(parsed)) return {};
  const out: Record<string, HostSnapshot> = {};
  for (const [base, entry] of Object.entries(parsed)) {
    if (!isRecord(entry) || !isRecord(entry.user) || !Array.isArray(entry.items)) continue;
    if (!entry.items.every((item) => validItem(item, base))) continue;
    out[base] = { user: entry.user as SnapshotUser, items: entry.items as HostGuildItem[] };
  }
  return out;
}

/** The token of the session whose base normalises to this one. */
export function sessionTokenFor(base: string): string | null {
  const wanted = normalizeBase(base);
  const direct = getHostSessionToken(base);
  if (direct) return direct;
  return listHostSessions().find((s) => normalizeBase(s.apiBaseUrl) === wanted)?.token ?? null;
}

function sessionBases(): Set<string> {
  return new Set(listHostSessions().map((s) => normalizeBase(s.apiBaseUrl)));
}

/** Writes the snapshots, first dropping those whose base holds no session any more. */
export function writeStoredSnapshots(all: Record<string, HostSnapshot>): void {
  const live = sessionBases();
  const kept: Record<string, HostSnapshot> = {};
  for (const [base, snapshot] of Object.entries(all)) if (live.has(base)) kept[base] = snapshot;
  try {
    localStorage.setItem(HOST_GUILD_SNAPSHOTS_KEY, JSON.stringify(kept));
  } catch {
    // ignored: the memory copy still serves this page
  }
}

// ---------------------------------------------------------------------------------------------
// Memory

interface RetryState {
  failures: number;
  nextAttemptAt: number;
}

interface CatalogueHost {
  hostname: string;
  api_base_url?: string;
  [field: string]: unknown;
}

interface CatalogueState {
  hosts: CatalogueHost[];
  lists: Map<string, CatalogueHost[]>;
  confirmed: boolean;
  nextRefreshAt: number;
  running: Promise<void> | null;
}

const snapshots = new Map<string, HostSnapshot>();
const identities = new Map<string, { user: SnapshotUser; verifiedAt: number }>();
const endedSessions = new Set<string>();
const otherAccounts = new Set<string>();
const retries = new Map<string, RetryState>();
const running = new Map<string, { promise: Promise<void>; controller: AbortController }>();
const wholeRefreshes = new Map<string, Promise<HostGuildItem[]>>();
const catalogues = new Map<string, CatalogueState>();

/** Forgets all in-memory state (tests). */
export function resetOtherHostsState(): void {
  for (const entry of running.values()) entry.controller.abort();
  snapshots.clear();
  identities.clear();
  endedSessions.clear();
  otherAccounts.clear();
  retries.clear();
  running.clear();
  wholeRefreshes.clear();
  catalogues.clear();
}

function currentBase(): string {
  return normalizeBase(getApiUrl());
}

function currentSessionKey(): string {
  return sessionKey(currentBase(), getToken());
}

function currentUser(): SnapshotUser | null {
  const profile = getCachedProfile();
  return profile ? profileUser(profile) : null;
}

function timeoutError(): DOMException {
  return new DOMException('Request timed out', 'TimeoutError');
}

/** A request to another host with that host's own token; redirects are refused so the token stays there. */
function hostGet<T>(base: string, path: string, token: string | null, signal: AbortSignal): Promise<T> {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  return universalFetch<T>(`${base}${path}`, { headers, signal, redirect: 'error' });
}

function abortAfter(ms: number): { controller: AbortController; release: () => void } {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(timeoutError()), ms);
  return { controller, release: () => clearTimeout(timer) };
}

// ---------------------------------------------------------------------------------------------
// The current host's snapshot

function storeSnapshot(base: string, token: string, snapshot: HostSnapshot): void {
  snapshots.set(sessionKey(base, token), snapshot);
  writeStoredSnapshots({ ...readStoredSnapshots(), [base]: snapshot });
}

function dropSnapshot(base: string, token: string): void {
  snapshots.delete(sessionKey(base, token));
  const stored = readStoredSnapshots();
  delete stored[base];
  writeStoredSnapshots(stored);
}

export function snapshotCurrentHost(): void {
  const profile = getCachedProfile();
  const token = getToken();
  if (!profile || !token) return;
  const base = currentBase();
  setHostSessionToken(getApiUrl(), token);
  const user = profileUser(profile);
  const selected = getSelectedHost();
  const hostname = text(selected?.hostname) || text(user.hostname);
  const host: SavedHost = {
    ...(selected?.display_name ? { display_name: selected.display_name } : {}),
    hostname,
    login: text(selected?.login) || text(user.host_login) || text(user.hostname),
    api_base_url: base,
  };
  noteHostOpened(getApiUrl(), hostname);
  const guilds = getCachedGuildsSnapshot();
  if (!guilds) return;
  storeSnapshot(base, token, {
    user: pickUser(user),
    items: guilds.filter(isRecord).map((guild) => ({ guild: pickGuild(guild), host })),
  });
}

function onSessionsChanged(): void {
  const live = new Set(listHostSessions().map((s) => sessionKey(normalizeBase(s.apiBaseUrl), s.token)));
  for (const key of [...snapshots.keys()]) if (!live.has(key)) snapshots.delete(key);
  for (const key of [...identities.keys()]) if (!live.has(key)) identities.delete(key);
  for (const key of [...endedSessions]) if (!live.has(key)) endedSessions.delete(key);
  for (const [key, entry] of [...running]) {
    if (live.has(key)) continue;
    entry.controller.abort(new DOMException('Host session changed', 'AbortError'));
    running.delete(key);
  }
  writeStoredSnapshots(readStoredSnapshots());
}

if (typeof window !== 'undefined') {
  window.addEventListener('tuvimo_host_snapshot_changed', () => snapshotCurrentHost());
  window.addEventListener('tuvimo_host_sessions_changed', onSessionsChanged);
}

// ---------------------------------------------------------------------------------------------
// Known guilds

function otherSessions(): HostSession[] {
  const base = currentBase();
  return listHostSessions().filter((s) => normalizeBase(s.apiBaseUrl) !== base);
}

export function getKnownOtherHostGuilds(): HostGuildItem[] {
  const user = currentUser();
  if (!user) return [];
  const stored = readStoredSnapshots();
  const items: HostGuildItem[] = [];
  for (const session of otherSessions()) {
    const base = normalizeBase(session.apiBaseUrl);
    const key = sessionKey(base, session.token);
    if (otherAccounts.has(`${accountKey(user)}|${key}`)) continue;
    const snapshot = snapshots.get(key) ?? stored[base];
    if (snapshot && isSameAccount(snapshot.user, user)) items.push(...snapshot.items);
  }
  return items;
}

// ---------------------------------------------------------------------------------------------
// Catalogue

function catalogueState(sources: string[]): CatalogueState {
  const id = sources.join('\n');
  let state = catalogues.get(id);
  if (!state) {
    state = { hosts: [], lists: new Map(), confirmed: false, nextRefreshAt: 0, running: null };
    catalogues.set(id, state);
  }
  return state;
}

function refreshCatalogue(sources: string[]): Promise<void> {
  const state = catalogueState(sources);
  if (state.running) return state.running;
  if (Date.now() < state.nextRefreshAt) return Promise.resolve();
  const run = (async () => {
    let answered = false;
    await Promise.all(
      sources.map(async (source) => {
        const { controller, release } = abortAfter(CATALOGUE_TIMEOUT_MS);
        try {
          const answer = await universalFetch<unknown>(`${source}/federation/v1/hosts`, { signal: controller.signal });
          if (isRecord(answer) && Array.isArray(answer.hosts)) {
            state.lists.set(
              source,
              answer.hosts.filter((h): h is CatalogueHost => isRecord(h) && typeof h.hostname === 'string'),
            );
            answered = true;
          }
        } catch {
          // a silent source keeps its last list
        } finally {
          release();
        }
      }),
    );
    if (answered) {
      const merged = new Map<string, CatalogueHost>();
      for (const source of sources) for (const host of state.lists.get(source) ?? []) merged.set(host.hostname.toLowerCase(), host);
      state.hosts = [...merged.values()];
      state.confirmed = true;
    }
    state.nextRefreshAt = Date.now() + (answered ? CATALOGUE_REFRESH_MS : CATALOGUE_RETRY_MS);
  })().finally(() => {
    state.running = null;
  });
  state.running = run;
  return run;
}

function catalogueCandidates(host: CatalogueHost): string[] {
  const address = parseHostAddress(text(host.api_base_url) || host.hostname);
  return address ? candidateBaseUrls(address).map(normalizeBase) : [];
}

/** Whether a catalogue lists this session's host at the session's own address. */
function listedInCatalogue(session: HostSession, state: CatalogueState): boolean {
  const base = normalizeBase(session.apiBaseUrl);
  return state.hosts.some((host) => catalogueCandidates(host).includes(base));
}

/** The base a session is refreshed at, or null when it is not refreshed. Always its own base. */
export function eligibleBase(session: HostSession, state: Pick<CatalogueState, 'hosts' | 'confirmed'>, now = Date.now()): string | null {
  const base = normalizeBase(session.apiBaseUrl);
  if (listedInCatalogue(session, state as CatalogueState)) return base;
  if (session.catalogued && state.confirmed) return null;
  return typeof session.openedAt === 'number' && now - session.openedAt < UNCATALOGUED_SESSION_MS ? base : null;
}

// ---------------------------------------------------------------------------------------------
// Refreshing

function statusOf(error: unknown): number | undefined {
  return (error as ApiError | undefined)?.status;
}

function refreshSession(session: HostSession, base: string, user: SnapshotUser): Promise<void> {
  const token = session.token;
  const key = sessionKey(base, token);
  const existing = running.get(key);
  if (existing) return existing.promise;
  if (endedSessions.has(key) || otherAccounts.has(`${accountKey(user)}|${key}`)) return Promise.resolve();
  const retry = retries.get(key);
  if (retry && Date.now() < retry.nextAttemptAt) return Promise.resolve();

  const { controller, release } = abortAfter(REFRESH_TIMEOUT_MS);
  const tokenChanged = () => sessionTokenFor(session.apiBaseUrl) !== token;
  const promise = (async () => {
    try {
      const profile = await hostGet<Json>(base, '/api/profile', token, controller.signal);
      if (tokenChanged()) return;
      const remoteUser = profileUser(profile);
      if (!isSameAccount(remoteUser, user)) {
        dropSnapshot(base, token);
        otherAccounts.add(`${accountKey(user)}|${key}`);
        return;
      }
      identities.set(key, { user: pickUser(remoteUser), verifiedAt: Date.now() });
      const [manifest, guildList] = await Promise.all([
        hostGet<Json>(base, '/federation/v1/manifest', null, controller.signal),
        hostGet<Json>(base, '/api/guilds', token, controller.signal),
      ]);
      if (tokenChanged()) return;
      const hostname = text(manifest?.hostname);
      const host: SavedHost = {
        hostname,
        login: text(manifest?.login) || hostname,
        ...(text(manifest?.display_name) ? { display_name: text(manifest?.display_name) } : {}),
        api_base_url: base,
      };
      const guilds = Array.isArray(guildList?.guilds) ? (guildList.guilds as unknown[]).filter(isRecord) : [];
      rememberHostSnapshot(base, token, profile, guilds);
      storeSnapshot(base, token, { user: pickUser(remoteUser), items: guilds.map((guild) => ({ guild: pickGuild(guild), host })) });
      retries.set(key, { failures: 0, nextAttemptAt: Date.now() + REFRESH_AFTER_SUCCESS_MS });
    } catch (error) {
      if (controller.signal.aborted && tokenChanged()) return;
      if (statusOf(error) === 401) {
        endedSessions.add(key);
        return;
      }
      const failures = (retries.get(key)?.failures ?? 0) + 1;
      retries.set(key, { failures, nextAttemptAt: Date.now() + backoffMs(failures) });
    } finally {
      release();
      running.delete(key);
    }
  })();
  running.set(key, { promise, controller });
  return promise;
}

/** Refreshes the other hosts' snapshots, then answers the known guilds of other hosts. */
export function getOtherHostGuilds(): Promise<HostGuildItem[]> {
  const startKey = currentSessionKey();
  const existing = wholeRefreshes.get(startKey);
  if (existing) return existing;
  const changed = () => currentSessionKey() !== startKey;
  const run = (async (): Promise<HostGuildItem[]> => {
    const token = getToken();
    if (token) setHostSessionToken(getApiUrl(), token);
    let profile = getCachedProfile();
    if (!profile) {
      try {
        profile = await profileMethods.getProfile();
      } catch {
        return [];
      }
    }
    if (changed() || !profile) return [];
    const user = profileUser(profile);
    snapshotCurrentHost();
    const sources = getCatalogueApiBases();
    await refreshCatalogue(sources);
    if (changed()) return [];
    const state = catalogueState(sources);
    const due: { session: HostSession; base: string }[] = [];
    const listed: string[] = [];
    for (const session of otherSessions()) {
      const base = eligibleBase(session, state);
      if (base === null) continue;
      due.push({ session, base });
      if (listedInCatalogue(session, state)) listed.push(session.apiBaseUrl);
    }
    if (listed.length) markHostsCatalogued(listed);
    await Promise.allSettled(due.map(({ session, base }) => refreshSession(session, base, pickUser(user))));
    return changed() ? [] : getKnownOtherHostGuilds();
  })().finally(() => {
    if (wholeRefreshes.get(startKey) === run) wholeRefreshes.delete(startKey);
  });
  wholeRefreshes.set(startKey, run);
  return run;
}

// ---------------------------------------------------------------------------------------------
// Opening

export function activateGuildHost(host: HostRecord, token: string, guildId: number | string, target: 'guild' | 'public' = 'guild'): void {
  snapshotCurrentHost();
  enterHostGuild(host, token, guildId, target);
}

export async function openSavedHostGuild(item: HostGuildItem): Promise<void> {
  const base = normalizeBase(item.host.api_base_url);
  const startKey = currentSessionKey();
  let token = sessionTokenFor(base);
  const user = currentUser();
  if (token && !endedSessions.has(sessionKey(base, token))) {
    const key = sessionKey(base, token);
    const identity = identities.get(key);
    const fresh = !!identity && Date.now() - identity.verifiedAt < IDENTITY_FRESH_MS && isSameAccount(identity.user, user);
    if (!fresh) {
      const { controller, release } = abortAfter(OPEN_CHECK_TIMEOUT_MS);
      try {
        const profile = await hostGet<Json>(base, '/api/profile', token, controller.signal);
        if (sessionTokenFor(base) !== token) return;
        const remoteUser = profileUser(profile);
        if (!isSameAccount(remoteUser, user)) throw new ApiError(translate().errors.otherAccountSession);
        identities.set(key, { user: pickUser(remoteUser), verifiedAt: Date.now() });
      } catch (error) {
        if (sessionTokenFor(base) !== token) return;
        if (statusOf(error) !== 401) throw error;
        identities.delete(key);
        endedSessions.add(key);
        token = null;
      } finally {
        release();
      }
    }
  } else {
    token = null;
  }
  if (currentSessionKey() !== startKey) return;
  if (!token) {
    if (!item.guild.slug) throw new ApiError(translate().errors.hostSessionEnded);
    const answer = await joinRemoteGuild(item.host.hostname, item.guild.slug);
    const guildId = answer.guild?.id;
    if (guildId === undefined) throw new ApiError(translate().errors.hostSessionEnded);
    activateGuildHost(answer.host as HostRecord, answer.token, guildId);
    return;
  }
  activateGuildHost(item.host as HostRecord, token, item.guild.id);
}

// ---------------------------------------------------------------------------------------------
// Shared channels, messages and files of other hosts

function isPositiveId(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
}

export interface PageReader {
  (channelId: number, limit: number, beforeId?: number): Promise<{ messages?: unknown[] }>;
}

export async function fetchMessageById(channelId: number, messageId: number, readPage: PageReader): Promise<Json | null> {
  if (!isPositiveId(channelId) || !isPositiveId(messageId)) return null;
  const before = messageId === Number.MAX_SAFE_INTEGER ? undefined : messageId + 1;
  const page = await readPage(channelId, 1, before);
  const found = (page?.messages ?? []).find(
    (m): m is Json =>
      isRecord(m) && Number(m.id) === messageId && (m.channel_id === undefined || Number(m.channel_id) === channelId) && !m.deleted && !m.deleted_at,
  );
  return found ?? null;
}

export interface SharedChannelRead {
  channel: Json;
  message: Json | null;
  files: unknown[];
  messageError: string | null;
}

export async function readSavedSharedChannel(
  item: HostGuildItem,
  channelId: number,
  messageId?: number,
  onChannel?: (channel: Json) => void,
  onMessage?: (message: Json, files: unknown[]) => void,
): Promise<SharedChannelRead | null> {
  const h = normalizeBase(item.host.api_base_url);
  const token = sessionTokenFor(h);
  const user = currentUser();
  if (!token || !user || !isPositiveId(channelId) || (messageId !== undefined && !isPositiveId(messageId))) return null;
  const startBase = getApiUrl();
  const startToken = getToken();
  const changed = () => getApiUrl() !== startBase || getToken() !== startToken || sessionTokenFor(h) !== token;
  const get = async <T>(path: string): Promise<T> => {
    const { controller, release } = abortAfter(REFRESH_TIMEOUT_MS);
    try {
      return await hostGet<T>(h, path, token, controller.signal);
    } finally {
      release();
    }
  };
  try {
    const profile = await get<Json>('/api/profile');
    if (changed() || !isSameAccount(profileUser(profile), user)) return null;
    let channel = await get<Json>(`/api/channels/${channelId}`);
    if (changed()) return null;
    if (!isRecord(channel) || Number(channel.id) !== channelId || Number(channel.guild_id) !== Number(item.guild.id)) return null;
    if (channel.type !== 'text' && channel.type !== 'voice') return null;
    if (channel.type === 'voice') {
      const list = await get<Json>(`/api/guilds/${item.guild.id}/channels`);
      if (changed()) return null;
      const entry = (Array.isArray(list?.channels) ? list.channels : []).find(
        (c: unknown): c is Json => isRecord(c) && Number(c.id) === channelId && Number(c.guild_id ?? item.guild.id) === Number(item.guild.id),
      );
      if (!entry) return null;
      const participants = Array.isArray(entry.participants)
        ? entry.participants.map((p: unknown) =>
            isRecord(p) && typeof p.avatar_url === 'string' && p.avatar_url.startsWith('/') ? { ...p, avatar_url: h + p.avatar_url } : p,
          )
        : entry.participants;
      channel = participants === undefined ? entry : { ...entry, participants };
    }
    onChannel?.(channel);
    let message: Json | null = null;
    let files: unknown[] = [];
    let messageError: string | null = null;
    if (messageId !== undefined && channel.type === 'text') {
      try {
        message = await fetchMessageById(channelId, messageId, async (id, limit, beforeId) => {
          const query = new URLSearchParams({ limit: String(limit) });
          if (beforeId !== undefined) query.set('before_id', String(beforeId));
          return get<{ messages?: unknown[] }>(`/api/channels/${id}/messages?${query}`);
        });
        if (changed()) return null;
        if (message) {
          files = Array.isArray(message.files) ? message.files : [];
          onMessage?.(message, files);
          if (!files.length && Array.isArray(message.file_ids) && message.file_ids.length) {
            try {
              const answer = await get<unknown>(`/api/messages/${messageId}/files`);
              if (changed()) return null;
              if (Array.isArray(answer)) files = answer;
              else if (isRecord(answer) && Array.isArray(answer.files)) files = answer.files;
            } catch {
              // the message shows without its files
            }
          }
        }
      } catch (error) {
        if (changed()) return null;
        const status = statusOf(error);
        if (status !== 403 && status !== 404) messageError = error instanceof Error ? error.message : String(error);
      }
    }
    return changed() ? null : { channel, message, files, messageError };
  } catch {
    return null;
  }
}

export async function readSavedSharedFile(
  item: HostGuildItem,
  channelId: number,
  messageId: number,
  fileId: number,
): Promise<ArrayBuffer | null> {
  if (!isPositiveId(fileId)) return null;
  const read = await readSavedSharedChannel(item, channelId, messageId);
  if (!read?.message || !read.files.some((f) => isRecord(f) && Number(f.id) === fileId)) return null;
  const h = normalizeBase(item.host.api_base_url);
  const token = sessionTokenFor(h);
  const user = currentUser();
  if (!token || !user) return null;
  const startBase = getApiUrl();
  const startToken = getToken();
  const changed = () => getApiUrl() !== startBase || getToken() !== startToken || sessionTokenFor(h) !== token;
  const check = abortAfter(REFRESH_TIMEOUT_MS);
  try {
    const profile = await hostGet<Json>(h, '/api/profile', token, check.controller.signal);
    if (changed() || !isSameAccount(profileUser(profile), user)) return null;
  } catch {
    return null;
  } finally {
    check.release();
  }
  const download = abortAfter(FILE_TIMEOUT_MS);
  try {
    const response = await getAppFetch()(`${h}/api/files/${fileId}/proxy`, {
      headers: { Authorization: `Bearer ${token}` },
      redirect: 'error',
      signal: download.controller.signal,
    });
    if (changed() || !response.ok) return null;
    const bytes = await response.arrayBuffer();
    return changed() ? null : bytes;
  } catch {
    return null;
  } finally {
    download.release();
  }
}
