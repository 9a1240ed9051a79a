// The first steps of the signed-in view on a host, and the user's sign-out.

import { api } from './api';
import { getPushToken, getPushTransport, isAndroidShell } from './deps';
import { removeToken, startSessionKeepAlive } from './requestCore';
import { flushSessionStore, getRawToken, getTokenPayload } from './sessionStore';
import { profileUser, type AccountOrigin } from './snapshotCache';

type Json = Record<string, unknown>;

export const PENDING_INVITE_CODE_KEY = 'tuvimo.pendingInviteCode';
export const PENDING_SLUG_KEY = 'tuvimo.pendingSlug';
export const PENDING_SHARED_CHANNEL_KEY = 'tuvimo.pendingSharedChannel';

function session(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

function readSession(key: string): string | null {
  try {
    return session()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function removeSession(key: string): void {
  try {
    session()?.removeItem(key);
  } catch {
    // ignored
  }
}

// ---------------------------------------------------------------------------------------------
// Own profile

export interface OwnProfileInfo {
  accountOrigin: AccountOrigin;
  avatarUrl: string | null;
  displayName: string;
  status: string | null;
  userId: unknown;
}

export function ownProfileInfo(profile: unknown): OwnProfileInfo {
  const record: Json = profile && typeof profile === 'object' ? (profile as Json) : {};
  const user = profileUser(profile);
  const text = (value: unknown) => (typeof value === 'string' ? value : '');
  const status = record.status && typeof record.status === 'object' ? (record.status as Json).status : null;
  return {
    accountOrigin: { home_host: text(user.home_host), home_api_base_url: text(user.home_api_base_url) },
    avatarUrl: text(user.avatar_url) || text(record.avatar_url) || null,
    displayName: text(record.display_name) || text(user.display_name) || text(user.username) || '',
    status: typeof status === 'string' ? status : null,
    userId: user.id,
  };
}

/** The display name to show until the profile has been read: the token's e-mail. */
export function provisionalDisplayName(): string {
  return getTokenPayload()?.email ?? '';
}

/**
 * Reads the own profile, retrying every 5 s until it succeeds or the returned stop function is
 * called (when the view unmounts).
 */
export function loadOwnProfile(onLoaded: (info: OwnProfileInfo) => void, retryMs = 5000): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const attempt = () => {
    timer = null;
    api.getProfile().then(
      (profile) => {
        if (!stopped) onLoaded(ownProfileInfo(profile));
      },
      () => {
        if (!stopped) timer = setTimeout(attempt, retryMs);
      },
    );
  };
  attempt();
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
  };
}

// ---------------------------------------------------------------------------------------------
// Pending navigation

export interface RouteState {
  slugType?: string;
  slugId?: number | string;
  [field: string]: unknown;
}

export interface PendingNavigationView {
  /** The view's own API base (without trailing "/"). */
  apiBase: string;
  openDirectConversation(userId: number | string): void;
  openPublic(publicId: number | string): void;
  selectGuild(guildId: number | string): void;
  /** Whether that guild is selected and the view is not in direct-message mode. */
  isGuildOpen(guildId: number | string): boolean;
  navigate(path: string, options: { replace: boolean; state?: unknown }): void;
  joinByInviteCode(code: string): Promise<unknown>;
  joinGuild(guildId: number | string): Promise<unknown>;
}

function readJson(key: string): Json | null {
  const text = readSession(key);
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' ? (value as Json) : null;
  } catch {
    return null;
  }
}

function open(view: PendingNavigationView, type: unknown, id: unknown): void {
  if (id === undefined || id === null || id === '') return;
  const target = id as number | string;
  if (type === 'user') view.openDirectConversation(target);
  else if (type === 'public') view.openPublic(target);
  else if (type === 'guild') {
    const shared = readJson(PENDING_SHARED_CHANNEL_KEY);
    const sharedHere =
      shared && String(shared.guildId) === String(target) && shared.apiBase === view.apiBase.replace(/\/$/, '');
    if (sharedHere && view.isGuildOpen(target)) return; // let the shared channel open
    view.selectGuild(target);
  }
}

function joinedGuildId(answer: unknown): number | string | null {
  if (!answer || typeof answer !== 'object') return null;
  const record = answer as Json;
  const guild = record.guild && typeof record.guild === 'object' ? (record.guild as Json) : record;
  const id = guild.id ?? record.guild_id;
  return typeof id === 'number' || typeof id === 'string' ? id : null;
}

/** Acts on what the signed-out pages left for the signed-in client; answers whether anything was there. */
export async function consumePendingNavigation(view: PendingNavigationView, routeState: RouteState | null): Promise<boolean> {
  if (routeState && routeState.slugType && routeState.slugId !== undefined) {
    open(view, routeState.slugType, routeState.slugId);
    view.navigate('/', { replace: true, state: {} });
    return true;
  }

  let acted = false;
  const code = readSession(PENDING_INVITE_CODE_KEY);
  if (code !== null) {
    acted = true;
    removeSession(PENDING_INVITE_CODE_KEY);
    const trimmed = code.trim();
    try {
      const answer = await view.joinByInviteCode(trimmed);
      const guildId = joinedGuildId(answer);
      if (guildId !== null) view.selectGuild(guildId);
    } catch {
      view.navigate(`/invite/${encodeURIComponent(trimmed)}`, { replace: true });
    }
  }

  const slugText = readSession(PENDING_SLUG_KEY);
  if (slugText === null) return acted;
  let pending: Json | null = null;
  try {
    const value: unknown = JSON.parse(slugText);
    pending = value && typeof value === 'object' ? (value as Json) : null;
  } catch {
    pending = null;
  }
  if (!pending) return acted;
  if (typeof pending.host === 'string' && pending.host && pending.host !== view.apiBase.replace(/\/$/, '')) return acted;
  removeSession(PENDING_SLUG_KEY);
  if (typeof pending.slug === 'string' && pending.slug) {
    view.navigate(`/${encodeURIComponent(pending.slug)}`, { replace: true });
    return true;
  }
  if (pending.action === 'join' && pending.type === 'guild' && pending.id !== undefined) {
    try {
      await view.joinGuild(pending.id as number | string);
    } catch {
      // already a member, or the open below shows the error
    }
  }
  open(view, pending.type, pending.id);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Push token (mobile shell)

let pushRegisteredAt: { token: string; transport: string; at: number } | null = null;
let pushInFlight = false;

async function registerPushOnce(): Promise<void> {
  if (!getRawToken() || pushInFlight) return;
  const token = getPushToken();
  if (!token) return;
  const transport = getPushTransport() || 'fcm';
  if (
    pushRegisteredAt &&
    pushRegisteredAt.token === token &&
    pushRegisteredAt.transport === transport &&
    Date.now() - pushRegisteredAt.at < 120000
  ) {
    return;
  }
  pushInFlight = true;
  try {
    await api.registerPushToken(token, transport);
    pushRegisteredAt = { token, transport, at: Date.now() };
    console.info('[push] token registered on backend', transport);
  } catch (error) {
    console.warn('[push] failed to register token on backend', error);
  } finally {
    pushInFlight = false;
  }
}

/** Keeps the mobile push token registered while the view lives; answers the stop function. */
export function keepPushTokenRegistered(): () => void {
  if (!isAndroidShell()) return () => undefined;
  const interval = setInterval(() => void registerPushOnce(), 5000);
  let repeats: Array<ReturnType<typeof setTimeout>> = [];
  const burst = () => {
    repeats.forEach(clearTimeout);
    void registerPushOnce();
    repeats = [2000, 5000, 10000].map((ms) => setTimeout(() => void registerPushOnce(), ms));
  };
  document.addEventListener('visibilitychange', burst);
  void registerPushOnce();
  if (document.visibilityState === 'visible') burst();
  return () => {
    clearInterval(interval);
    repeats.forEach(clearTimeout);
    document.removeEventListener('visibilitychange', burst);
  };
}

// ---------------------------------------------------------------------------------------------
// Session services and sign-out

/** Starts what runs while a session is held (the keep-alive that renews the media ticket). */
export function startSessionServices(): void {
  startSessionKeepAlive();
}

/**
 * The user's sign-out: server sign-out (failures ignored), local sign-out, then a reload. The
 * sealed deletions must have committed first, so a reload cannot bring the session back; when
 * they failed, this rejects with the reason and nothing reloads.
 */
export async function signOutAndReload(
  options: { beforeSignOut?: () => Promise<void> | void; reload?: () => void } = {},
): Promise<void> {
  try {
    await options.beforeSignOut?.();
  } catch {
    // leaving a call must not block the sign-out
  }
  await api.logout();
  removeToken();
  await flushSessionStore();
  window.location.hash = '#/';
  (options.reload ?? (() => window.location.reload()))();
}
