// The main socket at /ws. Modern hosts take the sign-in token only as the subprotocol
// "auth.<token>" (next to "tuvimo", which is the one selected): a token in an address ends up in
// logs and histories. Legacy hosts take only the `token` query and select no subprotocol. A
// refused token closes with 4001-4003.
import { WebSocketServer, type WebSocket } from "ws";
import type { App, AuthResult, SocketHub } from "../app.js";
import { rawHttpAnswer } from "../app.js";
import { isAllowedOrigin } from "../http/cors.js";

export const SUBPROTOCOL = "tuvimo";
export const AUTH_PROTOCOL_PREFIX = "auth.";

interface Client {
  id: number;
  ws: WebSocket;
  userId: number;
  sessionId: string;
  via: "subprotocol" | "query";
  openedAt: string;
  viewedChannelId: number | null;
  joinedChannelIds: Set<number>;
  /** The frames it sent us, newest last; `frame` is the whole frame when small enough to keep. */
  received: { at: string; type: string; frame?: ClientMessage }[];
  /** Types of the frames sent to it, newest last. */
  sent: string[];
  alive: boolean;
}

export type ClientMessage = { type: string; [k: string]: unknown };
export type ClientMessageHandler = (client: Readonly<Pick<Client, "id" | "userId" | "sessionId">>, message: ClientMessage) => void;

const RECEIVED_KEEP = 200;
/** Frames up to this many characters of JSON are kept whole in the log (tests read their fields). */
const FRAME_KEEP_CHARS = 4096;
const HEARTBEAT_MS = 30_000;

export class Hub implements SocketHub {
  private readonly clients = new Map<number, Client>();
  private readonly handlers = new Map<string, ClientMessageHandler[]>();
  private readonly closeHandlers: ((client: Readonly<Pick<Client, "id" | "userId" | "sessionId">>) => void)[] = [];
  private readonly presenceHooks: ((userId: number, connected: boolean) => void)[] = [];
  private nextId = 1;

  /** Called when a user's first socket opens and when the last one closes. */
  onPresence(hook: (userId: number, connected: boolean) => void): void {
    this.presenceHooks.push(hook);
  }

  isConnected(userId: number): boolean {
    for (const c of this.clients.values()) if (c.userId === userId) return true;
    return false;
  }

  private forget(id: number): void {
    const c = this.clients.get(id);
    if (!c || !this.clients.delete(id)) return;
    if (!this.isConnected(c.userId)) for (const hook of this.presenceHooks) hook(c.userId, false);
  }

  add(ws: WebSocket, userId: number, sessionId: string, via: Client["via"]): Client {
    const client: Client = {
      id: this.nextId++,
      ws,
      userId,
      sessionId,
      via,
      openedAt: new Date().toISOString(),
      viewedChannelId: null,
      joinedChannelIds: new Set(),
      received: [],
      sent: [],
      alive: true,
    };
    const first = !this.isConnected(userId);
    this.clients.set(client.id, client);
    if (first) for (const hook of this.presenceHooks) hook(userId, true);
    // A protocol error ends that socket only; without a listener it would end the process. ws
    // has already begun the closing handshake with the error's code (1009 for an oversized
    // frame) and cuts the connection itself when the peer does not answer: terminating here
    // would drop the close frame before it goes out.
    ws.on("error", ignoreSocketError);
    ws.on("close", () => {
      this.forget(client.id);
      for (const h of this.closeHandlers) h(client);
    });
    ws.on("pong", () => (client.alive = true));
    ws.on("message", (data, isBinary) => {
      if (isBinary) return;
      let msg: unknown;
      try {
        msg = JSON.parse(data.toString());
      } catch {
        return; // not JSON: dropped, the socket stays open
      }
      if (!msg || typeof msg !== "object" || typeof (msg as ClientMessage).type !== "string") return;
      this.receive(client, msg as ClientMessage);
    });
    return client;
  }

  /** Later modules (messages, typing, calls) hook their client message types here. */
  onClientMessage(type: string, handler: ClientMessageHandler): void {
    const list = this.handlers.get(type) ?? [];
    list.push(handler);
    this.handlers.set(type, list);
  }

  /** Runs when a socket closes, however it ended (the voice presence is dropped there). */
  onClientClose(handler: (client: Readonly<Pick<Client, "id" | "userId" | "sessionId">>) => void): void {
    this.closeHandlers.push(handler);
  }

  sendToClient(clientId: number, message: { type: string; data?: unknown }): boolean {
    const c = this.clients.get(clientId);
    return !!c && this.deliver(c, message);
  }

  private receive(client: Client, msg: ClientMessage): void {
    const whole = JSON.stringify(msg).length <= FRAME_KEEP_CHARS;
    client.received.push({ at: new Date().toISOString(), type: msg.type.slice(0, 64), ...(whole ? { frame: msg } : {}) });
    if (client.received.length > RECEIVED_KEEP) client.received.shift();
    switch (msg.type) {
      case "notification-view":
        client.viewedChannelId = positiveId(msg.channel_id);
        break;
      case "join-channel": {
        const id = positiveId(msg.channel_id);
        if (id !== null) client.joinedChannelIds.add(id);
        break;
      }
      case "ping":
        send(client.ws, { type: "pong", data: {} });
        break;
    }
    for (const h of this.handlers.get(msg.type) ?? []) h(client, msg);
  }

  sendToUser(userId: number, message: { type: string; data?: unknown }, exceptSessionId?: string): number {
    let n = 0;
    for (const c of this.clients.values()) {
      if (c.userId === userId && c.sessionId !== exceptSessionId && this.deliver(c, message)) n++;
    }
    return n;
  }

  sendToSession(sessionId: string, message: { type: string; data?: unknown }): number {
    let n = 0;
    for (const c of this.clients.values()) if (c.sessionId === sessionId && this.deliver(c, message)) n++;
    return n;
  }

  private deliver(c: Client, message: { type: string }): boolean {
    if (!send(c.ws, message)) return false;
    c.sent.push(String(message.type).slice(0, 64));
    if (c.sent.length > RECEIVED_KEEP) c.sent.shift();
    return true;
  }

  closeSession(sessionId: string, code: number, reason: string): number {
    return this.closeWhere((c) => c.sessionId === sessionId, code, reason);
  }

  closeUser(userId: number, code: number, reason: string): number {
    return this.closeWhere((c) => c.userId === userId, code, reason);
  }

  /** With a code: a close handshake; without: the connection is cut (the client sees 1006). */
  dropAll(code?: number, reason = ""): number {
    return this.closeWhere(() => true, code, reason);
  }

  private closeWhere(pred: (c: Client) => boolean, code: number | undefined, reason: string): number {
    let n = 0;
    for (const c of [...this.clients.values()]) {
      if (!pred(c)) continue;
      n++;
      this.forget(c.id);
      if (code === undefined) c.ws.terminate();
      else c.ws.close(code, reason.slice(0, 120));
    }
    return n;
  }

  heartbeat(): void {
    for (const c of this.clients.values()) {
      if (!c.alive) {
        c.ws.terminate();
        this.forget(c.id);
        continue;
      }
      c.alive = false;
      c.ws.ping();
    }
  }

  list(): Record<string, unknown>[] {
    return [...this.clients.values()].map((c) => ({
      id: c.id,
      user_id: c.userId,
      session_id: c.sessionId,
      token_via: c.via,
      protocol: c.ws.protocol || null,
      opened_at: c.openedAt,
      viewed_channel_id: c.viewedChannelId,
      joined_channel_ids: [...c.joinedChannelIds],
      received: c.received.map((r) => r.type),
      sent: [...c.sent],
      // With their arrival times, for tests of pacing (typing notices), and the small frames whole.
      frames: c.received.map((r) => ({ ...r })),
    }));
  }
}

function ignoreSocketError(): void {}

function positiveId(v: unknown): number | null {
  const n = typeof v === "string" && /^\d+$/.test(v) ? Number(v) : v;
  return typeof n === "number" && Number.isSafeInteger(n) && n > 0 ? n : null;
}

function send(ws: WebSocket, message: unknown): boolean {
  if (ws.readyState !== ws.OPEN) return false;
  ws.send(JSON.stringify(message));
  return true;
}

function offeredProtocols(header: string | string[] | undefined): string[] {
  const text = Array.isArray(header) ? header.join(",") : (header ?? "");
  return text.split(",").map((s) => s.trim()).filter(Boolean);
}

export function register(app: App): Hub {
  const hub = new Hub();
  app.hub = hub;
  const wss = new WebSocketServer({
    noServer: true,
    maxPayload: 1024 * 1024,
    clientTracking: false,
    handleProtocols: (protocols) => (!app.state.legacy && protocols.has(SUBPROTOCOL) ? SUBPROTOCOL : false),
  });

  app.upgradeHandlers.set("/ws", (req, socket, head, entry, finish) => {
    const origin = req.headers.origin;
    if (origin && !isAllowedOrigin(origin, app.config.extraOrigins)) {
      rawHttpAnswer(socket, 403, { error: "Origin not allowed" });
      finish(403);
      return;
    }
    const url = req.url ?? "";
    const q = url.indexOf("?");
    const queryToken = q >= 0 ? new URLSearchParams(url.slice(q + 1)).get("token") : null;
    let token: string | null = null;
    let via: Client["via"] | null = null;
    if (!app.state.legacy) {
      const auth = offeredProtocols(req.headers["sec-websocket-protocol"]).find((p) => p.startsWith(AUTH_PROTOCOL_PREFIX));
      if (auth) {
        token = auth.slice(AUTH_PROTOCOL_PREFIX.length);
        via = "subprotocol";
      }
    }
    if (app.state.legacy && queryToken) {
      token = queryToken;
      via = "query";
    }
    entry.token_via = via;
    if (app.state.legacy && !token) {
      rawHttpAnswer(socket, 401, { error: "Authorization required" });
      finish(401);
      return;
    }
    const result: AuthResult = token
      ? app.authenticate(token)
      : { ok: false, failure: { message: "Authorization required", wsCode: 4001 } };
    if (result.ok) {
      entry.auth = "valid";
      entry.user_id = result.info.user.id;
      entry.email = result.info.user.email;
      entry.session_id = result.info.session.id;
    } else if (token) {
      entry.auth = "invalid";
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      finish(101);
      if (!result.ok) {
        ws.on("error", ignoreSocketError);
        ws.close(result.failure.wsCode, result.failure.message);
        return;
      }
      hub.add(ws, result.info.user.id, result.info.session.id, via ?? "query");
    });
  });

  const timer = setInterval(() => hub.heartbeat(), HEARTBEAT_MS);
  timer.unref();
  app.stopHooks.push(() => {
    clearInterval(timer);
    hub.dropAll(1001, "Server stopping");
    wss.close();
  });
  return hub;
}
