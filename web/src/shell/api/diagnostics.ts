// Connection diagnostics: counters and a ring of recent events, attached to bug reports.

import { getPlatformName } from './deps';
import { getSelectedHost, hostEndpoint } from './hosts';

const MAX_EVENTS = 200;
const MAX_TEXT = 300;

export interface DiagnosticEvent {
  at: string;
  kind: string;
  message: string;
  data?: unknown;
}

export interface ConnectionCounters {
  ws_opens: number;
  ws_drops: number;
  ws_errors: number;
  api_errors: number;
  api_unauthorized: number;
  api_slow: number;
}

export interface ConnectionState {
  state: 'online' | 'offline';
  reconnects: number;
  last_drop_at: string | null;
  last_restore_at: string | null;
  last_api_error: { at: string; status: number; url: string } | null;
}

function browserOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

const counters: ConnectionCounters = {
  ws_opens: 0,
  ws_drops: 0,
  ws_errors: 0,
  api_errors: 0,
  api_unauthorized: 0,
  api_slow: 0,
};
const connection: ConnectionState = {
  state: browserOnline() ? 'online' : 'offline',
  reconnects: 0,
  last_drop_at: null,
  last_restore_at: null,
  last_api_error: null,
};
const events: DiagnosticEvent[] = [];
let watching = false;

function watchNetworkState(): void {
  if (watching || typeof window === 'undefined') return;
  watching = true;
  window.addEventListener('online', () => {
    connection.state = 'online';
    connection.last_restore_at = new Date().toISOString();
    logConnectionEvent('net', 'сеть появилась');
  });
  window.addEventListener('offline', () => {
    connection.state = 'offline';
    connection.last_drop_at = new Date().toISOString();
    logConnectionEvent('net', 'сеть пропала');
  });
}

function reduce(value: unknown, depth: number): unknown {
  if (typeof value === 'string') return value.length > MAX_TEXT ? `${value.slice(0, MAX_TEXT)}…` : value;
  if (value === null || typeof value === 'number' || typeof value === 'boolean') return value;
  if (typeof value !== 'object' || depth >= 2) return undefined;
  if (Array.isArray(value)) {
    return value
      .slice(0, 20)
      .map((item) => reduce(item, depth + 1))
      .filter((item) => item !== undefined);
  }
  const out: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value as Record<string, unknown>)) {
    const reduced = reduce(item, depth + 1);
    if (reduced !== undefined) out[key] = reduced;
  }
  return out;
}

function isEmpty(value: unknown): boolean {
  if (value === undefined) return true;
  if (Array.isArray(value)) return value.length === 0;
  if (value && typeof value === 'object') return Object.keys(value).length === 0;
  return false;
}

export function logConnectionEvent(kind: string, message: string, data?: unknown): void {
  try {
    watchNetworkState();
    const event: DiagnosticEvent = { at: new Date().toISOString(), kind, message: String(message).slice(0, MAX_TEXT) };
    const reduced = data === undefined ? undefined : reduce(data, 0);
    if (!isEmpty(reduced)) event.data = reduced;
    events.push(event);
    while (events.length > MAX_EVENTS) events.shift();
    const name =
      data && typeof data === 'object' && typeof (data as { event?: unknown }).event === 'string'
        ? (data as { event: string }).event
        : message;
    if (kind === 'ws') {
      if (name === 'open') counters.ws_opens += 1;
      else if (name === 'close') {
        counters.ws_drops += 1;
        connection.last_drop_at = event.at;
      } else if (name === 'error') counters.ws_errors += 1;
      else if (name === 'reconnect') connection.reconnects += 1;
    }
  } catch {
    // Diagnostics never break the caller.
  }
}

export function recordApiError(path: string, status: number, durationMs: number): void {
  counters.api_errors += 1;
  if (status === 401 || status === 403) counters.api_unauthorized += 1;
  if (durationMs > 5000) counters.api_slow += 1;
  const url = path.slice(0, 200);
  connection.last_api_error = { at: new Date().toISOString(), status, url };
  logConnectionEvent('api', `HTTP ${status}`, { url, status, duration_ms: durationMs });
}

export interface DiagnosticsOptions {
  appVersion?: string | null;
  session?: Record<string, unknown>;
  context?: Record<string, unknown>;
}

export function getDiagnosticsSnapshot(options: DiagnosticsOptions = {}) {
  watchNetworkState();
  const host = getSelectedHost();
  const hasWindow = typeof window !== 'undefined';
  return {
    app: {
      version: options.appVersion ?? null,
      platform: getPlatformName(),
      locale: typeof navigator !== 'undefined' ? navigator.language || null : null,
      user_agent: typeof navigator !== 'undefined' ? navigator.userAgent || null : null,
      screen: hasWindow ? `${window.innerWidth}x${window.innerHeight}` : null,
      online_now: typeof navigator !== 'undefined' ? navigator.onLine : null,
    },
    host: host
      ? { name: host.hostname ?? null, login: host.login ?? null, endpoint: hostEndpoint(host) }
      : { name: null, login: null, endpoint: null },
    session: options.session ?? {},
    connection: { ...connection, counters: { ...counters }, events_kept: events.length },
    context: options.context ?? {},
    events: [...events].reverse(),
  };
}

export function getConnectionProblems(): { problems: number; drops: number; lastDropAt: string | null } {
  return {
    problems: counters.api_errors + counters.ws_drops + counters.ws_errors,
    drops: counters.ws_drops,
    lastDropAt: connection.last_drop_at,
  };
}
