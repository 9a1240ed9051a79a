// Where requests go: the API base of the selected host and the addresses derived from it.

import { CONFIGURED_API_BASE, HOME_API_BASE, PRODUCT_HOST_NAMES, SHELL_PAGE_HOSTS, WEB_APP_ORIGIN } from './config';
import { isInsideShell, setDmBackgroundScope } from './deps';
import { SELECTED_HOST_KEY, getSelectedHost, readStoredSelectedHost, rereadSelectedHost, withoutTrailingSlash, type HostRecord } from './hosts';
import { bindTokenReadsTo, getTokenPayload } from './sessionStore';
import { sessionGet, sessionRemove, sessionSet } from '../core/storage';

function pageLocation(): Location | null {
  return typeof window === 'undefined' || !window.location ? null : window.location;
}

function isLoopbackPage(hostname: string): boolean {
  return hostname === 'localhost' || hostname === '127.0.0.1';
}

/** The API base of the selected host, without a trailing "/". */
export function getApiUrl(): string {
  return apiBaseFor(getSelectedHost());
}

bindTokenReadsTo(getApiUrl);
// Chat backgrounds are per host and account, like every per-account record.
setDmBackgroundScope(() => ({ apiBase: getApiUrl(), userId: getTokenPayload()?.userId ?? null }));

/** The API base a selected-host record (or none) leads to. */
export function apiBaseFor(selected: HostRecord | null): string {
  if (selected && typeof selected.api_base_url === 'string' && selected.api_base_url) {
    return withoutTrailingSlash(selected.api_base_url);
  }
  if (isInsideShell()) return CONFIGURED_API_BASE;
  const location = pageLocation();
  if (!location || !location.hostname) return CONFIGURED_API_BASE;
  const hostname = location.hostname.toLowerCase();
  if (SHELL_PAGE_HOSTS.includes(hostname)) return CONFIGURED_API_BASE;
  if (PRODUCT_HOST_NAMES.includes(hostname)) return HOME_API_BASE;
  if (isLoopbackPage(hostname)) return CONFIGURED_API_BASE;
  if (location.protocol === 'https:') return location.origin;
  return `http://${hostname}:3001`;
}

// Session key: the API base this page reloaded onto to follow another page.
const FOLLOWED_HOST_KEY = 'tuvimo.followedHost';
let followedBase: string | null = null;

/**
 * Another page of this origin selected a host. When that leads elsewhere than this page's own
 * host, the page follows by reloading (its token and socket belong to its host); otherwise it
 * takes the new record. Answers the function that stops following.
 */
export function followHostOfOtherPages(reload: () => void = () => window.location.reload()): () => void {
  // Said once per page: the load that follows, and only it, came to follow.
  followedBase = sessionGet(FOLLOWED_HOST_KEY);
  sessionRemove(FOLLOWED_HOST_KEY);
  const onStorage = (event: StorageEvent) => {
    if (event.key !== null && event.key !== SELECTED_HOST_KEY) return;
    const next = apiBaseFor(readStoredSelectedHost());
    if (next === getApiUrl()) {
      rereadSelectedHost();
      return;
    }
    sessionSet(FOLLOWED_HOST_KEY, next);
    reload();
  };
  window.addEventListener('storage', onStorage);
  return () => window.removeEventListener('storage', onStorage);
}

/**
 * Whether this page loaded to follow another page onto `apiBase`. Such a page leaves the host as
 * the other page chose it: were it to move on by itself (home, for direct messages), the other
 * page would follow it in turn, and each would follow the other for good.
 */
export function followedOtherPageOnto(apiBase: string): boolean {
  return followedBase !== null && withoutTrailingSlash(followedBase) === withoutTrailingSlash(apiBase);
}

/** The origin share links are built on. */
export function getAppBaseUrl(): string {
  if (isInsideShell()) return WEB_APP_ORIGIN;
  return pageLocation()?.origin ?? WEB_APP_ORIGIN;
}

/** The API bases whose host catalogues the sign-in screen reads. */
export function getCatalogueApiBases(): string[] {
  const bases = [getApiUrl()];
  const hostname = pageLocation()?.hostname?.toLowerCase() ?? '';
  const servedLocally = isInsideShell() || isLoopbackPage(hostname) || PRODUCT_HOST_NAMES.includes(hostname);
  if (servedLocally && !bases.includes(HOME_API_BASE)) bases.push(HOME_API_BASE);
  return bases;
}

/** On an https page, turns http and ws addresses into https and wss. */
export function upgradeToSecureUrl(url: string): string {
  if (!url || !url.trim()) return url;
  const location = pageLocation();
  if (!location || location.protocol !== 'https:') return url;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    if (/^ws:\/\//i.test(url)) return `wss://${url.slice(5)}`;
    if (/^http:\/\//i.test(url)) return `https://${url.slice(7)}`;
    return url;
  }
  if (parsed.protocol === 'https:' || parsed.protocol === 'wss:') return url;
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'ws:') return url;
  const secure = parsed.protocol === 'http:' ? 'https:' : 'wss:';
  if (parsed.hostname === location.hostname) {
    const path = parsed.pathname === '/' ? '' : parsed.pathname;
    return `${secure}//${parsed.hostname}${path}${parsed.search}${parsed.hash}`;
  }
  return url.replace(/^[a-z]+:/i, secure);
}

/** The socket address of the selected host for a path. */
export function getWebSocketUrl(path = '/ws'): string {
  return webSocketUrlFor(getApiUrl(), path);
}

/** The socket address of an API base for a path. */
export function webSocketUrlFor(base: string, path = '/ws'): string {
  if (/^https:\/\//i.test(base)) return `wss://${base.slice(8)}${path}`;
  if (/^http:\/\//i.test(base)) return `ws://${base.slice(7)}${path}`;
  return base + path;
}

/** Whether an absolute address is the given API base or lies below it. */
export function isUnderBase(url: string, base: string): boolean {
  const cut = url.split(/[?#]/)[0];
  return cut === base || cut.startsWith(`${base}/`);
}

/** An address with its secret query parameters masked, for logs. */
export function redactUrl(url: string): string {
  return url.replace(/([?&](?:token|ticket)=)[^&#\s'"]*/gi, '$1***');
}
