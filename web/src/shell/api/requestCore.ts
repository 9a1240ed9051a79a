// The request core: every exchange with a server's HTTPS JSON API passes through here.
// It never retries; callers that want retries read `status` and `retryAfter` of the ApiError.

import { getApiUrl, isUnderBase, redactUrl } from './addresses';
import { clientHeaders, getDeviceId } from './clientHeaders';
import { isAndroidShell, isInsideShell, syncApiBaseUrlToAndroidBridge, syncAuthTokenToAndroidBridge } from './deps';
import { logConnectionEvent, recordApiError } from './diagnostics';
import { getHostKind, noteHostKind } from './hostKind';
import { removeHostSession, setViewerHost } from './hosts';
import { acceptMediaTicket, currentMediaTicket } from './mediaTicket';
import { androidPushHeaders, registerPushIfNeeded, startPushRegistrationBurst, stopPushRegistrationBurst } from './push';
import { AUTH_TOKEN_SECRET, getRawToken, writeSessionSecret } from './sessionStore';
import { resetSyncStatus } from './syncStatus';

export const DEFAULT_FETCH_TIMEOUT_MS = 15000;
const KEEP_ALIVE_PERIOD_MS = 1_200_000;

// ---------------------------------------------------------------------------------------------
// Errors

export class ApiError extends Error {
  status?: number;
  retryAfter?: string | null;

  constructor(message: string, status?: number, retryAfter?: string | null) {
    super(message);
    this.name = 'ApiError';
    if (status !== undefined) this.status = status;
    if (retryAfter !== undefined) this.retryAfter = retryAfter;
  }
}

function isNonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** The text to show for any thrown value. */
export function errorText(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === 'string') return value;
  if (value && typeof value === 'object') {
    const record = value as Record<string, unknown>;
    if (isNonBlank(record.message)) return record.message;
    if (isNonBlank(record.error)) return record.error;
    try {
      const json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch {
      // fall through
    }
    return String(value);
  }
  return String(value);
}

// ---------------------------------------------------------------------------------------------
// Fetch and its time-outs

type FetchFn = typeof fetch;

interface FetchHost {
  fetch: FetchFn;
  __tuvimoFetchTimeoutInstalled__?: boolean;
}

/** The window's fetch (as wrapped by `installRequestTimeouts`). */
export function getAppFetch(): FetchFn {
  return (input, init) => globalThis.fetch(input, init);
}

const TELEGRAM_ITEMS = /^\/api\/expression-packs\/\d+\/telegram-items$/;

export function requestTimeoutFor(method: string, path: string): number {
  const verb = method.toUpperCase();
  if (verb === 'GET' || verb === 'HEAD') return 15000;
  if (verb === 'POST' && path === '/api/files/upload') return 300000;
  if (verb === 'POST' && (TELEGRAM_ITEMS.test(path) || path === '/api/expression-packs/telegram/thumbnails')) {
    return 120000;
  }
  return 20000;
}

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/** Wraps the page's fetch so that requests to the selected host give up after their time-out. */
export function installRequestTimeouts(target: FetchHost = globalThis as unknown as FetchHost): void {
  if (target.__tuvimoFetchTimeoutInstalled__) return;
  const original = target.fetch.bind(target);
  target.__tuvimoFetchTimeoutInstalled__ = true;
  target.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
    const url = requestUrl(input);
    const base = getApiUrl();
    if (!isUnderBase(url, base)) return original(input, init);
    const request = typeof input === 'object' && !(input instanceof URL) ? (input as Request) : null;
    const method = (init?.method ?? request?.method ?? 'GET').toUpperCase();
    const path = url.split(/[?#]/)[0].slice(base.length);
    const controller = new AbortController();
    const callerSignal = init?.signal ?? request?.signal ?? null;
    const onCallerAbort = () => controller.abort(callerSignal?.reason);
    if (callerSignal) {
      if (callerSignal.aborted) controller.abort(callerSignal.reason);
      else callerSignal.addEventListener('abort', onCallerAbort, { once: true });
    }
    const timeoutError = new DOMException('Request timed out', 'TimeoutError');
    let timedOut = false;
    return new Promise<Response>((resolve, reject) => {
      const timer = setTimeout(() => {
        timedOut = true;
        controller.abort(timeoutError);
        reject(timeoutError);
      }, requestTimeoutFor(method, path));
      const settle = () => {
        clearTimeout(timer);
        callerSignal?.removeEventListener('abort', onCallerAbort);
      };
      original(input, { ...init, signal: controller.signal }).then(
        (response) => {
          settle();
          resolve(response);
        },
        (error: unknown) => {
          settle();
          reject(timedOut ? timeoutError : error);
        },
      );
    });
  }) as FetchFn;
}

/** An abort signal that fires after `ms` (AbortSignal.timeout is missing in Chromium 102). */
export function timeoutSignal(ms: number): AbortSignal {
  const controller = new AbortController();
  setTimeout(() => controller.abort(new DOMException('Request timed out', 'TimeoutError')), ms);
  return controller.signal;
}

// ---------------------------------------------------------------------------------------------
// Headers

function headerRecord(headers: HeadersInit | undefined): Record<string, string> {
  if (!headers) return {};
  if (typeof Headers !== 'undefined' && headers instanceof Headers) {
    const out: Record<string, string> = {};
    headers.forEach((value, key) => {
      out[key] = value;
    });
    return out;
  }
  if (Array.isArray(headers)) return Object.fromEntries(headers.map(([key, value]) => [key, value]));
  return { ...(headers as Record<string, string>) };
}

function setHeader(headers: Record<string, string>, name: string, value: string): void {
  for (const key of Object.keys(headers)) {
    if (key.toLowerCase() === name.toLowerCase()) delete headers[key];
  }
  headers[name] = value;
}

function carriesAuthorization(headers: HeadersInit | undefined): boolean {
  return Object.keys(headerRecord(headers)).some((key) => key.toLowerCase() === 'authorization');
}

// ---------------------------------------------------------------------------------------------
// universalFetch

export interface StatusCell {
  status: number;
}

function isJsonContent(response: Response): boolean {
  return (response.headers.get('content-type') ?? '').includes('application/json');
}

/** One request to an absolute address with exactly the headers the caller gives. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export async function universalFetch<T = any>(url: string, init: RequestInit = {}, statusOut?: StatusCell): Promise<T> {
  try {
    const response = await getAppFetch()(url, init);
    if (statusOut) statusOut.status = response.status;
    if (response.status < 200 || response.status > 299) {
      let body: unknown = null;
      try {
        body = await response.json();
      } catch {
        body = null;
      }
      const serverError = body && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
      const message =
        typeof serverError === 'string' && serverError !== ''
          ? serverError
          : `HTTP ${response.status} ${response.statusText ?? ''}`.trim();
      throw new ApiError(message, response.status, response.headers.get('Retry-After'));
    }
    if (response.status === 204 || response.headers.get('content-length') === '0' || !isJsonContent(response)) {
      return null as T;
    }
    acceptMediaTicket(response.headers.get('X-Tuvimo-Media-Token'), url);
    const text = await response.text();
    if (!text.trim()) return null as T;
    const value: unknown = JSON.parse(text);
    if (value && typeof value === 'object') acceptMediaTicket((value as { media_token?: unknown }).media_token, url);
    noteHostKind(url, response.headers, value, carriesAuthorization(init.headers));
    return value as T;
  } catch (caught) {
    // An aborted request fails with the reason it was aborted for ("Session ended", …).
    const reason = init.signal?.aborted ? (init.signal.reason as unknown) : undefined;
    const error = reason !== undefined && !(caught instanceof ApiError) ? reason : caught;
    const text = errorText(error);
    const name = error && typeof error === 'object' ? (error as { name?: unknown }).name : undefined;
    if (name !== 'AbortError') {
      console.error('[Tuvimo API] Request failed:', {
        url: redactUrl(url),
        method: (init.method ?? 'GET').toUpperCase(),
        error: redactUrl(text),
      });
    }
    const source = error && typeof error === 'object' ? (error as Partial<ApiError>) : {};
    throw new ApiError(text, source.status, source.retryAfter);
  }
}

// ---------------------------------------------------------------------------------------------
// Sign-in token

let mirroredPair: string | null = null;
let mirrorRetries = 0;
let mirrorRetryTimer: ReturnType<typeof setTimeout> | null = null;

function mirrorSessionToAndroid(token: string | null): void {
  if (!isAndroidShell()) return;
  const base = getApiUrl();
  const pair = JSON.stringify([token, base]);
  if (pair === mirroredPair) return;
  const baseAccepted = syncApiBaseUrlToAndroidBridge(base);
  const tokenAccepted = syncAuthTokenToAndroidBridge(token);
  if (baseAccepted && tokenAccepted) {
    mirroredPair = pair;
    mirrorRetries = 0;
    if (token) window.dispatchEvent(new Event('tuvimo:android-auth-synced'));
    return;
  }
  if (mirrorRetryTimer !== null || mirrorRetries >= 20) return;
  mirrorRetries += 1;
  mirrorRetryTimer = setTimeout(() => {
    mirrorRetryTimer = null;
    mirrorSessionToAndroid(getRawToken());
  }, 500);
}

export function getToken(): string | null {
  const token = getRawToken();
  mirrorSessionToAndroid(token);
  return token;
}

/** The API base and the token of this page's session, read together. */
export interface PageSession {
  apiBase: string;
  token: string | null;
}

export function currentSession(): PageSession {
  return { apiBase: getApiUrl(), token: getToken() };
}

/** Keeps the token as the selected host's: it is never read for another host. */
export function setToken(token: string): void {
  writeSessionSecret(AUTH_TOKEN_SECRET, token || null, getApiUrl());
  mirrorSessionToAndroid(token || null);
  void registerPushIfNeeded(token, true);
  startPushRegistrationBurst(token);
}

/** The abort controllers of the authenticated requests in flight. */
export const inFlightRequests = new Set<AbortController>();

function abortInFlight(message: string): void {
  for (const controller of [...inFlightRequests]) controller.abort(new DOMException(message, 'AbortError'));
  inFlightRequests.clear();
}

/** Ends the session with the selected host; the host itself stays selected. */
export function removeToken(): void {
  setViewerHost(null);
  removeHostSession(getApiUrl());
  writeSessionSecret(AUTH_TOKEN_SECRET, null);
  abortInFlight('Session ended');
  resetSyncStatus();
  mirrorSessionToAndroid(null);
  stopPushRegistrationBurst();
}

// ---------------------------------------------------------------------------------------------
// apiRequest

/** The authenticated request to the selected host. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export async function apiRequest<T = any>(path: string, init: RequestInit = {}): Promise<T> {
  const { apiBase: base, token } = currentSession();
  if (isAndroidShell()) void registerPushIfNeeded(token, false);

  const headers: Record<string, string> = {};
  if (init.body !== undefined && init.body !== null && init.body !== '') headers['Content-Type'] = 'application/json';
  if (token) {
    headers.Authorization = `Bearer ${token}`;
    Object.assign(headers, clientHeaders(), androidPushHeaders());
    headers['X-Tuvimo-Device-Id'] = getDeviceId();
  }
  for (const [name, value] of Object.entries(headerRecord(init.headers))) setHeader(headers, name, value);

  const controller = new AbortController();
  const outer = init.signal ?? null;
  const onOuterAbort = () => controller.abort(outer?.reason);
  if (outer) {
    if (outer.aborted) controller.abort(outer.reason);
    else outer.addEventListener('abort', onOuterAbort, { once: true });
  }
  inFlightRequests.add(controller);
  const started = Date.now();
  const statusCell: StatusCell = { status: 0 };
  const sameSession = () => getApiUrl() === base && getToken() === token;

  try {
    let value: T;
    try {
      value = await universalFetch<T>(base + path, { ...init, headers, signal: controller.signal }, statusCell);
    } catch (error) {
      const aborted = controller.signal.aborted;
      const message = errorText(error);
      if (!aborted && getToken() === token && statusCell.status >= 400) {
        recordApiError(path, statusCell.status, Date.now() - started);
      }
      if (token && !aborted && sameSession() && statusCell.status === 401) {
        removeToken();
        window.dispatchEvent(new Event('auth:invalid-token'));
      }
      if (!aborted && message !== 'Host session changed') {
        logConnectionEvent('error', 'запрос не дошёл', { url: path.slice(0, 200), message });
      }
      throw error;
    }
    if (controller.signal.aborted || !sameSession()) throw new ApiError('Host session changed');
    return value;
  } finally {
    inFlightRequests.delete(controller);
    outer?.removeEventListener('abort', onOuterAbort);
  }
}

// ---------------------------------------------------------------------------------------------
// Files and sockets

/** The address of a file on a legacy host: the token rides in the query. Never log it. */
export function legacyFileProxyUrl(base: string, fileId: number | string, token: string): string {
  const url = new URL(`/api/files/${fileId}/proxy`, new URL(base).origin);
  url.searchParams.set('token', token);
  return url.toString();
}

export function getFileProxyUrl(fileId: number | string): string {
  const base = getApiUrl();
  const token = getToken();
  if (token && getHostKind(base) === 'legacy') {
    if (isInsideShell()) return '';
    return legacyFileProxyUrl(base, fileId, token);
  }
  const ticket = currentMediaTicket(token);
  if (ticket) return `${base}/api/files/${fileId}/proxy?ticket=${encodeURIComponent(ticket)}`;
  return `${base}/api/files/${fileId}/proxy`;
}

/** Opens a socket that presents the token the way the host's kind requires. */
export function createCompatibleWebSocket(url: string, token: string): WebSocket {
  if (getHostKind(url) === 'legacy') {
    const address = new URL(url);
    address.searchParams.set('token', token);
    return new WebSocket(address.toString());
  }
  return new WebSocket(url, ['tuvimo', `auth.${token}`]);
}

// ---------------------------------------------------------------------------------------------
// Keep-alive and host changes

let keepAliveTimer: ReturnType<typeof setInterval> | null = null;
let keepAliveInFlight = false;

/** Renews the media ticket and the host kind at least every 20 minutes. */
export function startSessionKeepAlive(): void {
  if (keepAliveTimer !== null) return;
  keepAliveTimer = setInterval(() => {
    const { apiBase, token } = currentSession();
    if (!token || keepAliveInFlight) return;
    if (typeof navigator !== 'undefined' && navigator.onLine === false) return;
    keepAliveInFlight = true;
    universalFetch(`${apiBase}/api/profile`, { headers: { Authorization: `Bearer ${token}` } })
      .catch(() => undefined)
      .finally(() => {
        keepAliveInFlight = false;
      });
  }, KEEP_ALIVE_PERIOD_MS);
}

export function stopSessionKeepAlive(): void {
  if (keepAliveTimer !== null) clearInterval(keepAliveTimer);
  keepAliveTimer = null;
}

if (typeof window !== 'undefined') {
  window.addEventListener('tuvimo_host_will_change', () => abortInFlight('Host session changed'));
}
