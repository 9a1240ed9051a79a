// Keeps the appearance and the guild rail's order in step with the account's preferences record
// on its home host. Each part has its own server revision: unsent local changes win, otherwise a
// newer server value is adopted. Passes never overlap; a change made during a request keeps its
// part dirty and causes another pass.
import { api } from '../../shell/api/api';
import { getApiUrl } from '../../shell/api/addresses';
import { getHostSessionToken } from '../../shell/api/hosts';
import { getToken, timeoutSignal, universalFetch } from '../../shell/api/requestCore';
import { getCachedProfile, profileUser } from '../../shell/api/snapshotCache';
import { DEFAULT_ACCENT_COLOR, normalizeHexColor, normalizeTint } from '../../shell/core/color';
import { SETTINGS_CHANGED_EVENT, getDefaultSettings, loadSettings, updateSettings, type AppSettings } from '../../shell/core/settings';
import { localGetJson, localSet } from '../../shell/core/storage';
import { applyTheme } from '../../shell/core/theme';
import { RAIL_ORDER_PREFIX, readStoredOrder, writeStoredOrder } from '../../communities/railOrder';
import { isRecord } from '../../shell/core/isRecord';

export const SYNC_STATE_PREFIX = 'tuvimo_ui_sync:v1:';
export const APPEARANCE_SYNCED_EVENT = 'tuvimo_appearance_synced';
export const RAIL_SYNCED_EVENT = 'tuvimo_guild_rail_synced';
const REQUEST_TIMEOUT_MS = 8000;
const DEBOUNCE_MS = 500;
const TIMER_MS = 60_000;
const MAX_RAIL_KEYS = 1000;

const THEMES = ['light', 'dark', 'black', 'auto'];
const ACCENTS = ['default', 'mint', 'rose', 'amber', 'violet', 'custom'];

export interface AppearanceRecord {
  theme: AppSettings['theme'];
  themeTint: number;
  themeHighContrast: boolean;
  themeAccent: AppSettings['themeAccent'];
  themeCustomColor: string;
}

export interface PreferencesSyncState {
  rail: { revision: number; dirty: boolean };
  appearance: { revision: number; dirty: boolean; known?: string };
}

type Json = Record<string, unknown>;
type User = Json;

const trimSlashes = (s: string) => s.replace(/\/+$/, '');
const revisionOf = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const hasOrigin = (user: User | null): user is User => !!user && user.origin_user_id !== undefined && user.origin_user_id !== null && user.origin_user_id !== '';

/** Home host (or host) in lower case, ":", and the account's origin id. */
export function accountKey(user: User): string {
  const host = [user.home_host, user.hostname].find((v) => typeof v === 'string' && v) as string | undefined;
  const origin = user.origin_user_id;
  return `${(host ?? '').toLowerCase()}:${origin === undefined || origin === null ? '' : String(origin)}`;
}

// ---------------------------------------------------------------------------------------------
// Records

function appearanceOf(s: Partial<AppSettings>): AppearanceRecord {
  return {
    theme: s.theme as AppearanceRecord['theme'],
    themeTint: normalizeTint(s.themeTint),
    themeHighContrast: s.themeHighContrast === true,
    themeAccent: s.themeAccent as AppearanceRecord['themeAccent'],
    themeCustomColor: normalizeHexColor(s.themeCustomColor) ?? DEFAULT_ACCENT_COLOR,
  };
}

export const localAppearanceJson = () => JSON.stringify(appearanceOf(loadSettings()));

/** A server appearance of a known theme and accent, normalised; anything else null. */
export function acceptServerAppearance(value: unknown): AppearanceRecord | null {
  if (!isRecord(value) || typeof value.theme !== 'string' || !THEMES.includes(value.theme)) return null;
  if (typeof value.themeAccent !== 'string' || !ACCENTS.includes(value.themeAccent)) return null;
  return appearanceOf(value as Partial<AppSettings>);
}

export function readSyncState(key: string): PreferencesSyncState {
  const raw = localGetJson(SYNC_STATE_PREFIX + key);
  const part = (v: unknown) => (isRecord(v) ? v : {});
  const rail = part(isRecord(raw) ? raw.rail : null);
  const appearance = part(isRecord(raw) ? raw.appearance : null);
  return {
    rail: { revision: revisionOf(rail.revision), dirty: rail.dirty === true },
    appearance: {
      revision: revisionOf(appearance.revision),
      dirty: appearance.dirty === true,
      ...(typeof appearance.known === 'string' ? { known: appearance.known } : {}),
    },
  };
}

function saveSyncState(key: string, state: PreferencesSyncState): void {
  localSet(SYNC_STATE_PREFIX + key, JSON.stringify(state));
}

/** The server's text entries first, then the local ones it lacks, without repeats. */
export function mergeRailOrder(server: unknown[], local: readonly string[] | null): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const k of [...server, ...(local ?? [])]) {
    if (typeof k !== 'string' || seen.has(k)) continue;
    seen.add(k);
    out.push(k);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Home host and token

const verified = new Map<string, string>();

interface Target {
  base: string;
  token: string;
}

type Request = (url: string, init: RequestInit) => Promise<unknown>;
let request: Request = (url, init) => universalFetch(url, init);

/** Replaces the request function (tests). */
export function setPreferencesRequestForTests(next: Request | null): void {
  request = next ?? ((url, init) => universalFetch(url, init));
  verified.clear();
}

const sessionId = () => `${trimSlashes(getApiUrl())}:${getToken() ?? ''}`;

function call(target: Target, path: string, method = 'GET', body?: unknown): Promise<unknown> {
  return request(`${target.base}${path}`, {
    method,
    headers: { Authorization: `Bearer ${target.token}`, 'Content-Type': 'application/json' },
    signal: timeoutSignal(REQUEST_TIMEOUT_MS),
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
}

async function resolveTarget(user: User, key: string, alive: () => boolean): Promise<Target | null> {
  const base = trimSlashes(getApiUrl());
  let home = base;
  if (typeof user.home_host === 'string' && user.home_host) {
    if (typeof user.home_api_base_url !== 'string' || !trimSlashes(user.home_api_base_url)) return null;
    home = trimSlashes(user.home_api_base_url);
  }
  if (home === base) {
    const token = getToken();
    return token ? { base, token } : null;
  }
  const token = getHostSessionToken(home);
  if (!token) return null;
  const pair = `${home}:${token}`;
  if (verified.get(pair) !== key) {
    const answer = await request(`${home}/api/profile`, { headers: { Authorization: `Bearer ${token}` }, signal: timeoutSignal(REQUEST_TIMEOUT_MS) });
    if (!alive()) return null;
    const who = profileUser(answer);
    if (!hasOrigin(who) || accountKey(who) !== key) return null;
    verified.set(pair, key);
  }
  return { base: home, token };
}

// ---------------------------------------------------------------------------------------------
// Passes

let running = false;
let rerun = false;
let railChanges = 0;

async function currentUser(): Promise<User | null> {
  const cached = getCachedProfile();
  if (cached) return profileUser(cached);
  return profileUser(await api.getProfile());
}

/** One pass; answers whether another is wanted. */
async function syncPass(): Promise<boolean> {
  const session = sessionId();
  const alive = () => sessionId() === session;
  const user = await currentUser();
  if (!alive() || !hasOrigin(user)) return false;
  const key = accountKey(user);
  const target = await resolveTarget(user, key, alive);
  if (!target || !alive()) return false;

  const answer = await call(target, '/api/me/preferences');
  if (!alive()) return false;
  const record = isRecord(answer) ? answer : {};
  const state = readSyncState(key);
  const R = revisionOf(record.appearance_revision);
  const G = revisionOf(record.guild_rail_revision);
  let M = localAppearanceJson();

  if (state.appearance.known !== undefined && state.appearance.known !== M) state.appearance.dirty = true;
  if (!state.appearance.dirty) {
    const server = acceptServerAppearance(record.appearance);
    if (server && R > state.appearance.revision) {
      M = JSON.stringify(server);
      state.appearance = { revision: R, dirty: false, known: M };
      saveSyncState(key, state);
      updateSettings(server);
      applyTheme(undefined, { animate: true });
      window.dispatchEvent(new CustomEvent(APPEARANCE_SYNCED_EVENT, { detail: server }));
    } else if (R === 0 && state.appearance.known === undefined && M !== JSON.stringify(appearanceOf(getDefaultSettings()))) {
      state.appearance.dirty = true;
    } else {
      state.appearance = { revision: R, dirty: false, known: M };
    }
  }

  const railKey = RAIL_ORDER_PREFIX + key;
  if (!state.rail.dirty) {
    if (Array.isArray(record.guild_rail_order) && G > state.rail.revision) {
      writeStoredOrder(railKey, mergeRailOrder(record.guild_rail_order, readStoredOrder(railKey)));
      window.dispatchEvent(new Event(RAIL_SYNCED_EVENT));
    }
    state.rail.revision = G;
  }
  saveSyncState(key, state);
  if (!state.rail.dirty && !state.appearance.dirty) return false;

  const body: Json = {};
  const localRail = state.rail.dirty ? readStoredOrder(railKey) : null;
  if (localRail) body.guild_rail_order = localRail.slice(0, MAX_RAIL_KEYS);
  if (state.appearance.dirty) body.appearance = JSON.parse(M) as AppearanceRecord;
  if (Object.keys(body).length === 0) return false;
  const changesBefore = railChanges;

  const patched = await call(target, '/api/me/preferences', 'PATCH', body);
  if (!alive()) return false;
  const result = isRecord(patched) ? patched : {};
  const after = readSyncState(key);
  if (body.guild_rail_order) after.rail = { revision: revisionOf(result.guild_rail_revision), dirty: railChanges !== changesBefore };
  if (body.appearance) after.appearance = { revision: revisionOf(result.appearance_revision), dirty: localAppearanceJson() !== M, known: M };
  saveSyncState(key, after);
  return after.rail.dirty || after.appearance.dirty;
}

/** Runs passes until none is asked for; a call during a pass asks for one more. */
export async function syncPreferences(): Promise<void> {
  if (running) {
    rerun = true;
    return;
  }
  running = true;
  try {
    do {
      rerun = false;
      if (await syncPass()) rerun = true;
    } while (rerun);
  } catch {
    // The next trigger starts afresh; the request logged its failure.
  } finally {
    running = false;
    rerun = false;
  }
}

let debounce: ReturnType<typeof setTimeout> | null = null;

export function schedulePreferencesSync(): void {
  if (debounce) clearTimeout(debounce);
  debounce = setTimeout(() => {
    debounce = null;
    void syncPreferences();
  }, DEBOUNCE_MS);
}

/** The rail layer stored a new order: the rail part is dirty until it is sent. */
export function markGuildRailChanged(user: User | null): void {
  if (!hasOrigin(user)) return;
  railChanges += 1;
  const key = accountKey(user);
  const state = readSyncState(key);
  state.rail.dirty = true;
  saveSyncState(key, state);
  schedulePreferencesSync();
}

/** The signed-in user as the profile cache has it. */
export function cachedUser(): User | null {
  const cached = getCachedProfile();
  return cached ? profileUser(cached) : null;
}

let started = 0;

/** Whether the triggers are installed (the server's event acts only then). */
export const preferencesSyncStarted = () => started > 0;

/** Installs the triggers and starts a first pass; answers their removal. */
export function startPreferencesSync(): () => void {
  const visible = () => document.visibilityState === 'visible';
  const whenVisible = () => {
    if (visible()) void syncPreferences();
  };
  const onSettings = () => {
    const user = cachedUser();
    if (!hasOrigin(user)) return;
    const known = readSyncState(accountKey(user)).appearance.known;
    if (known !== undefined && known !== localAppearanceJson()) schedulePreferencesSync();
  };
  window.addEventListener(SETTINGS_CHANGED_EVENT, onSettings);
  window.addEventListener('focus', whenVisible);
  window.addEventListener('online', whenVisible);
  document.addEventListener('visibilitychange', whenVisible);
  const timer = setInterval(whenVisible, TIMER_MS);
  started += 1;
  void syncPreferences();
  return () => {
    started -= 1;
    window.removeEventListener(SETTINGS_CHANGED_EVENT, onSettings);
    window.removeEventListener('focus', whenVisible);
    window.removeEventListener('online', whenVisible);
    document.removeEventListener('visibilitychange', whenVisible);
    clearInterval(timer);
    if (debounce) clearTimeout(debounce);
    debounce = null;
  };
}

/** Forgets the module's state (tests). */
export function resetPreferencesSyncForTests(): void {
  running = false;
  rerun = false;
  railChanges = 0;
  started = 0;
  verified.clear();
  if (debounce) clearTimeout(debounce);
  debounce = null;
}
