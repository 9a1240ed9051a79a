// The main WebSocket of the signed-in view: one per view (one API base and token), reopened with
// a growing delay when it drops. Messages go to the handlers that other layers register.

import { finishAccountDeletion } from './accountDeletion';
import { redactUrl, webSocketUrlFor } from './addresses';
import { dictionaryText, isAndroidShell } from './deps';
import { logConnectionEvent } from './diagnostics';
import { createCompatibleWebSocket, currentSession, errorText, removeToken } from './requestCore';

/** A socket frame: the JSON text of an object with a string `type`. */
export interface WsEnvelope {
  type: string;
  data?: unknown;
  [field: string]: unknown;
}

export function parseWsEnvelope(text: unknown): WsEnvelope | null {
  if (typeof text !== 'string') return null;
  try {
    const value: unknown = JSON.parse(text);
    if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
    return typeof (value as WsEnvelope).type === 'string' ? (value as WsEnvelope) : null;
  } catch {
    return null;
  }
}

export function wsEnvelope(type: string, fields: Record<string, unknown> = {}): string {
  return JSON.stringify({ ...fields, type });
}

// ---------------------------------------------------------------------------------------------
// Message handlers

/** A handler gets the frame and the connection that delivered it, to check later that it is still the live one. */
export type SocketHandler = (message: WsEnvelope, connection: WebSocket | null) => void;

const handlers = new Map<string, Set<SocketHandler>>();

/**
 * Registers a handler for one message type, or for every message with "*" (the messaging
 * dispatcher). Answers a function that removes it.
 */
export function registerSocketHandler(type: string, handler: SocketHandler): () => void {
  let set = handlers.get(type);
  if (!set) {
    set = new Set();
    handlers.set(type, set);
  }
  set.add(handler);
  return () => {
    handlers.get(type)?.delete(handler);
  };
}

export function dispatchSocketMessage(message: WsEnvelope, connection: WebSocket | null = null): void {
  for (const handler of [...(handlers.get(message.type) ?? []), ...(handlers.get('*') ?? [])]) {
    try {
      handler(message, connection);
    } catch (error) {
      console.error('[Socket] Handler failed:', message.type, error);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The main socket

export interface MainSocketView {
  /** The view's error line; "" hides it. */
  setViewError(text: string): void;
  /** The channel the user is looking at (null when hidden or unfocused). */
  getViewedChannelId?(): number | string | null;
  getSelectedChannelId?(): number | string | null;
  reloadUnreadCounts?(): void;
  reloadInboxCount?(): void;
  /** Reloads the view's lists, on each open of the socket. */
  reloadLists?(): void;
}

export interface MainSocket {
  connect(): void;
  closeQuietly(): void;
  refreshAfterReconnect(): void;
  /** Sends a client message when the socket is open; answers whether it was sent. */
  send(type: string, fields?: Record<string, unknown>): boolean;
  /** Installs the page-event triggers and connects; answers the unmount function. */
  mount(): () => void;
  readonly socket: WebSocket | null;
  readonly reconnectDelay: number;
}

const AUTH_CLOSE_CODES = new Set([4001, 4002, 4003]);
const FIRST_DELAY_MS = 1000;
const MAX_DELAY_MS = 30000;
const RESUME_GAP_MS = 1500;

function online(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

function detach(socket: WebSocket): void {
  socket.onopen = null;
  socket.onmessage = null;
  socket.onclose = null;
  socket.onerror = null;
}

export function createMainSocket(view: MainSocketView): MainSocket {
  // The view's session: its socket only ever opens to this base with this token.
  const { apiBase: viewBase, token: viewToken } = currentSession();
  let socket: WebSocket | null = null;
  let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  let reconnectDelay = FIRST_DELAY_MS;
  let awaySince: number | null = null;
  let lastResumeRefresh = 0;

  const sessionIsCurrent = () => {
    const now = currentSession();
    return now.apiBase === viewBase && now.token === viewToken;
  };
  const isCurrent = (ws: WebSocket) => ws === socket && sessionIsCurrent();

  function cancelReconnect(): void {
    if (reconnectTimer !== null) clearTimeout(reconnectTimer);
    reconnectTimer = null;
  }

  function scheduleReconnect(): void {
    if (reconnectTimer !== null) return;
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      const delay = reconnectDelay;
      reconnectDelay = Math.min(delay * 2, MAX_DELAY_MS);
      logConnectionEvent('ws', 'переподключение', { event: 'reconnect', delay_ms: delay });
      connect();
    }, reconnectDelay);
  }

  function send(type: string, fields: Record<string, unknown> = {}): boolean {
    if (!socket || socket.readyState !== WebSocket.OPEN) return false;
    try {
      socket.send(wsEnvelope(type, fields));
      return true;
    } catch {
      return false;
    }
  }

  function connect(): void {
    const token = viewToken;
    if (!online() || !token || !sessionIsCurrent()) return;
    if (socket) {
      const old = socket;
      socket = null;
      detach(old);
      try {
        old.close();
      } catch {
        // already closing
      }
    }
    let ws: WebSocket;
    try {
      ws = createCompatibleWebSocket(webSocketUrlFor(viewBase, '/ws'), token);
    } catch (error) {
      // Shown at once, and retried like a drop, so a passing failure does not leave the view dead.
      view.setViewError(dictionaryText('errors.failedToCreateConnection'));
      // The platform's text may quote the address, which carries the token on legacy hosts.
      logConnectionEvent('ws', 'ошибка сокета', { event: 'error', message: redactUrl(errorText(error)) });
      scheduleReconnect();
      return;
    }
    socket = ws;

    ws.onopen = () => {
      if (!isCurrent(ws)) return;
      logConnectionEvent('ws', 'соединение открыто', { event: 'open' });
      window.dispatchEvent(new Event('tuvimo_presence_connected'));
      reconnectDelay = FIRST_DELAY_MS;
      view.setViewError('');
      send('notification-view', { channel_id: view.getViewedChannelId?.() ?? null });
      // Frames sent while no socket was open are lost (the first open too: the lists may have been
      // read before it): what they would have said is read again.
      view.reloadUnreadCounts?.();
      view.reloadInboxCount?.();
      const selected = view.getSelectedChannelId?.();
      if (selected !== null && selected !== undefined) send('join-channel', { channel_id: selected });
      try {
        view.reloadLists?.();
      } catch {
        // the lists reload on the next open
      }
    };

    ws.onmessage = (event: MessageEvent) => {
      if (!isCurrent(ws)) return;
      const message = parseWsEnvelope(event.data);
      if (!message) return;
      if (message.type === 'account-deleted') {
        finishAccountDeletion();
        return;
      }
      dispatchSocketMessage(message, ws);
    };

    ws.onerror = () => {
      if (!isCurrent(ws)) return;
      logConnectionEvent('ws', 'ошибка сокета', { event: 'error' });
    };

    ws.onclose = (event: CloseEvent) => {
      if (!isCurrent(ws)) return;
      socket = null;
      const code = event.code;
      if (AUTH_CLOSE_CODES.has(code)) {
        logConnectionEvent('ws', 'соединение закрыто: нужен вход', { event: 'close', code });
        cancelReconnect();
        removeToken();
        window.dispatchEvent(new Event('auth:invalid-token'));
        return;
      }
      if (code !== 1000 && online()) {
        if (reconnectDelay > 2000) view.setViewError(dictionaryText('errors.connectionError'));
        logConnectionEvent('ws', 'обрыв соединения', {
          event: 'close',
          code,
          reason: event.reason ? event.reason.slice(0, 120) : null,
          retry_in_ms: reconnectDelay,
        });
        scheduleReconnect();
        return;
      }
      logConnectionEvent('ws', 'соединение закрыто штатно', { event: 'clean_close', code });
    };
  }

  function closeQuietly(): void {
    cancelReconnect();
    if (!socket) return;
    const old = socket;
    socket = null;
    detach(old);
    try {
      old.close(1000);
    } catch {
      // already closed
    }
  }

  function refreshAfterReconnect(): void {
    reconnectDelay = FIRST_DELAY_MS;
    cancelReconnect();
    connect();
  }

  function resumeCheck(): void {
    const now = Date.now();
    const wasAway = awaySince !== null;
    const socketOpen = !!socket && socket.readyState === WebSocket.OPEN;
    if (online() && now - lastResumeRefresh >= RESUME_GAP_MS && (wasAway || !socketOpen)) {
      lastResumeRefresh = now;
      refreshAfterReconnect();
    }
    awaySince = null;
  }

  function mount(): () => void {
    const onOffline = () => closeQuietly();
    const onOnline = () => refreshAfterReconnect();
    const onMusic = () => {
      if (!online()) return;
      if (!socket || socket.readyState === WebSocket.CLOSED) {
        cancelReconnect();
        connect();
      }
    };
    const onVisibility = () => {
      if (!isAndroidShell()) return;
      if (document.visibilityState === 'hidden') awaySince = Date.now();
      else resumeCheck();
    };
    const onAndroidResume = () => {
      if (!isAndroidShell()) return;
      if (awaySince === null) awaySince = Date.now();
      resumeCheck();
    };
    window.addEventListener('offline', onOffline);
    window.addEventListener('tuvimo_host_will_change', onOffline);
    window.addEventListener('online', onOnline);
    window.addEventListener('tuvimo:music-activity-changed', onMusic);
    window.addEventListener('tuvimo:android-resume', onAndroidResume);
    document.addEventListener('visibilitychange', onVisibility);
    connect();
    return () => {
      window.removeEventListener('offline', onOffline);
      window.removeEventListener('tuvimo_host_will_change', onOffline);
      window.removeEventListener('online', onOnline);
      window.removeEventListener('tuvimo:music-activity-changed', onMusic);
      window.removeEventListener('tuvimo:android-resume', onAndroidResume);
      document.removeEventListener('visibilitychange', onVisibility);
      closeQuietly();
    };
  }

  return {
    connect,
    closeQuietly,
    refreshAfterReconnect,
    send,
    mount,
    get socket() {
      return socket;
    },
    get reconnectDelay() {
      return reconnectDelay;
    },
  };
}
