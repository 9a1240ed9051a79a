import { STATUS_CODES, type IncomingMessage, type ServerResponse } from "node:http";
import type { Duplex } from "node:stream";
import type { ServerConfig } from "./config.js";
import { clearAllTables, type Db } from "./db.js";
import { RequestContext, Reply } from "./http/context.js";
import { corsHeaders, isAllowedOrigin, preflightHeaders } from "./http/cors.js";
import { HttpError } from "./http/errors.js";
import { Router, splitPath, type Route } from "./http/router.js";
import { Logger, loggablePath } from "./log.js";
import type { RequestLogEntry, RuntimeState } from "./state.js";
import type { AuthInfo } from "./accountRows.js";

export type { AuthInfo, SessionRow, UserRow } from "./accountRows.js";

/** Why a token was refused; the socket closes with `wsCode`. */
export interface AuthFailure {
  message: string;
  wsCode: 4001 | 4002 | 4003;
}

export type AuthResult = { ok: true; info: AuthInfo } | { ok: false; failure: AuthFailure };

/** What the socket hub offers other modules (see modules/ws.ts). */
export interface SocketHub {
  sendToUser(userId: number, message: { type: string; data?: unknown; [k: string]: unknown }, exceptSessionId?: string): number;
  sendToSession(sessionId: string, message: { type: string; data?: unknown; [k: string]: unknown }): number;
  /** Hooks a client message type ("message", "typing-start", …). */
  onClientMessage(
    type: string,
    handler: (client: { id: number; userId: number; sessionId: string }, message: { type: string; [k: string]: unknown }) => void,
  ): void;
  onClientClose(handler: (client: { id: number; userId: number; sessionId: string }) => void): void;
  sendToClient(clientId: number, message: { type: string; data?: unknown; [k: string]: unknown }): boolean;
  closeSession(sessionId: string, code: number, reason: string): number;
  closeUser(userId: number, code: number, reason: string): number;
  dropAll(code?: number, reason?: string): number;
  list(): unknown[];
  /** Called when a user's first socket opens and when the last one closes. */
  onPresence(hook: (userId: number, connected: boolean) => void): void;
  isConnected(userId: number): boolean;
}

export type UpgradeHandler = (
  req: IncomingMessage,
  socket: Duplex,
  head: Buffer,
  entry: RequestLogEntry,
  finish: (status: number | null) => void,
) => void;

const BODY_LIMIT = 2 * 1024 * 1024;

export class App {
  readonly router = new Router();
  readonly log: Logger;
  /** Set by the sessions module. */
  authenticate: (token: string) => AuthResult = () => ({ ok: false, failure: { message: "Invalid token", wsCode: 4001 } });
  /** Set by the socket module. */
  hub: SocketHub | null = null;
  /** Run before an answer to a request with a valid session is written. */
  readonly authenticatedResponseHooks: ((ctx: RequestContext) => void)[] = [];
  /** Run inside the account-deletion transaction with the deleted user's id. */
  readonly accountDeletedHooks: ((userId: number) => void)[] = [];
  /** Socket endpoints by path ("/ws"); the server hands them upgrade requests. */
  readonly upgradeHandlers = new Map<string, UpgradeHandler>();
  /** Run when the server stops. */
  readonly stopHooks: (() => void)[] = [];
  /** Run by the test-control reset after the tables were emptied. */
  readonly resetHooks: (() => void | Promise<void>)[] = [];
  private boundPort = 0;

  constructor(
    readonly config: ServerConfig,
    readonly db: Db,
    readonly state: RuntimeState,
  ) {
    this.log = new Logger(config.quiet);
  }

  schema(sql: string): void {
    this.db.exec(sql);
  }

  setBoundPort(port: number): void {
    this.boundPort = port;
  }

  get port(): number {
    return this.boundPort || this.config.port;
  }

  /** The API base this host announces, without trailing "/". */
  get baseUrl(): string {
    return this.config.publicUrl || `http://127.0.0.1:${this.port}`;
  }

  /** The host's name as its manifest gives it. */
  get hostname(): string {
    return this.config.hostname || `127.0.0.1:${this.port}`;
  }

  async resetAll(): Promise<void> {
    this.hub?.dropAll(1012, "Server reset");
    clearAllTables(this.db);
    this.state.reset();
    for (const hook of this.resetHooks) await hook();
  }

  /** Resolves a Bearer header; null when absent. */
  /** Whether the route of this request reads its body itself. */
  private streamsBody(method: string, path: string): boolean {
    try {
      const match = this.router.match(method, splitPath(path));
      return match.kind === "found" && match.route.stream;
    } catch {
      return false;
    }
  }

  resolveBearer(header: string | undefined): { token: string; result: AuthResult } | null {
    if (!header) return null;
    const m = /^Bearer\s+(\S+)\s*$/i.exec(header);
    if (!m) return { token: "", result: { ok: false, failure: { message: "Invalid authorization header", wsCode: 4001 } } };
    const token = m[1]!;
    return { token, result: this.authenticate(token) };
  }

  async handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): Promise<void> {
    const started = Date.now();
    const url = req.url ?? "/";
    const q = url.indexOf("?");
    const path = (q >= 0 ? url.slice(0, q) : url).split("#", 1)[0] || "/";
    const entry = newEntry(req, "GET", path, started);
    const logPath = loggablePath(path);
    const isTestRoute = path === "/__test" || path.startsWith("/__test/");
    const finish = (status: number | null, broken?: "status" | "drop"): void => {
      entry.status = status;
      entry.duration_ms = Date.now() - started;
      entry.ended_at = new Date().toISOString();
      if (broken) entry.broken = broken;
      this.state.record(entry);
      this.log.request("GET", `${logPath} (upgrade)`, status ?? "dropped", entry.duration_ms);
    };
    socket.on("error", () => {});
    if (!isTestRoute) {
      const rule = this.state.takeBreakRule("GET", path);
      if (rule) {
        if (rule.delayMs > 0) await delay(rule.delayMs);
        if (rule.drop) {
          socket.destroy();
          finish(null, "drop");
          return;
        }
        if (rule.status !== null) {
          rawHttpAnswer(socket, rule.status, rule.body !== undefined ? rule.body : { error: `Injected failure (${rule.status})` }, rule.headers);
          finish(rule.status, "status");
          return;
        }
      }
    }
    const handler = this.upgradeHandlers.get(path);
    if (!handler) {
      rawHttpAnswer(socket, 404, { error: "Not found" });
      finish(404);
      return;
    }
    handler(req, socket, head, entry, (status) => finish(status));
  }

  async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const started = Date.now();
    const method = (req.method ?? "GET").toUpperCase();
    const url = req.url ?? "/";
    const q = url.indexOf("?");
    const path = (q >= 0 ? url.slice(0, q) : url).split("#", 1)[0] || "/";
    const query = new URLSearchParams(q >= 0 ? url.slice(q + 1) : "");
    const origin = headerText(req, "origin");
    const isTestRoute = path === "/__test" || path.startsWith("/__test/");

    const cors = origin && isAllowedOrigin(origin, this.config.extraOrigins) ? corsHeaders(origin) : {};
    const entry = newEntry(req, method, path, started);
    let logPath = loggablePath(path);

    const finish = (status: number | null, broken?: "status" | "drop"): void => {
      entry.status = status;
      entry.duration_ms = Date.now() - started;
      entry.ended_at = new Date().toISOString();
      if (broken) entry.broken = broken;
      if (!isTestRoute) this.state.record(entry);
      this.log.request(method, logPath, status ?? "dropped", entry.duration_ms);
    };

    // Note the caller's token for the request log, whatever the route.
    const bearer = this.resolveBearer(headerText(req, "authorization"));
    if (bearer) {
      if (bearer.result.ok) {
        entry.auth = "valid";
        entry.user_id = bearer.result.info.user.id;
        entry.email = bearer.result.info.user.email;
        entry.session_id = bearer.result.info.session.id;
      } else {
        entry.auth = "invalid";
      }
    }

    if (method === "OPTIONS" && headerText(req, "access-control-request-method")) {
      if (!origin || !cors["Access-Control-Allow-Origin"]) {
        send(res, method, 403, { error: "Origin not allowed" }, {});
        finish(403);
        return;
      }
      const pna = headerText(req, "access-control-request-private-network") === "true";
      res.writeHead(204, preflightHeaders(origin, pna));
      res.end();
      finish(204);
      return;
    }

    if (isTestRoute && !this.config.testControl) {
      send(res, method, 404, { error: "Not found" }, cors);
      finish(404);
      return;
    }

    if (!isTestRoute) {
      const rule = this.state.takeBreakRule(method, path);
      if (rule) {
        if (rule.delayMs > 0) await delay(rule.delayMs);
        if (rule.drop) {
          req.socket.destroy();
          finish(null, "drop");
          return;
        }
        if (rule.status !== null) {
          const body = rule.body !== undefined ? rule.body : { error: `Injected failure (${rule.status})` };
          send(res, method, rule.status, body, { ...cors, ...rule.headers });
          finish(rule.status, "status");
          return;
        }
      }
    }

    let rawBody: Buffer = Buffer.alloc(0);
    try {
      if (!this.streamsBody(method, path)) rawBody = await readBody(req, BODY_LIMIT);
    } catch (err) {
      if (err instanceof HttpError) {
        send(res, method, err.status, { error: err.message }, { ...cors, Connection: "close" });
        finish(err.status);
      } else {
        finish(null, "drop");
      }
      return;
    }

    const ctx = new RequestContext(req, res, method, path, query, rawBody);
    // Routes that stream their own answer (stored files) carry the origin's headers too.
    Object.assign(ctx.responseHeaders, cors);
    let status = 500;
    let body: unknown;
    let headers: Record<string, string> = {};
    let route: Route | null = null;
    try {
      let match;
      try {
        match = this.router.match(method, splitPath(path));
      } catch {
        throw new HttpError(400, "Malformed path");
      }
      if (match.kind === "not-found") throw new HttpError(404, "Not found");
      if (match.kind === "method-not-allowed") throw new HttpError(405, "Method not allowed", { Allow: match.allow.join(", ") });
      route = match.route;
      ctx.params = match.params;
      logPath = secretFreePath(route, path);
      if (bearer?.result.ok) ctx.auth = bearer.result.info;
      if (route.auth === "required" && !ctx.auth) {
        throw new HttpError(401, bearer ? (bearer.result.ok ? "Unauthorized" : bearer.result.failure.message) : "Authorization required");
      }
      const result = await route.handler(ctx);
      if (result instanceof Reply) {
        status = result.status;
        body = result.body;
        headers = result.headers;
      } else if (result === undefined) {
        status = 204;
      } else {
        status = 200;
        body = result;
      }
    } catch (err) {
      if (err instanceof HttpError) {
        status = err.status;
        body = { error: err.message };
        headers = err.headers;
      } else {
        status = 500;
        body = { error: "Internal server error" };
        const where = `${method} ${logPath}`;
        this.log.error("Http", `handler failed for ${where}: ${err instanceof Error ? (err.stack ?? err.message) : String(err)}`);
      }
    }
    if (ctx.auth && status < 500) {
      for (const hook of this.authenticatedResponseHooks) hook(ctx);
    }
    if (res.writableEnded || res.destroyed || res.headersSent) {
      finish(res.statusCode);
      return;
    }
    // A streaming route that answered early (refused) lets the rest of its body drain.
    if (route?.stream && !req.complete) req.resume();
    send(res, method, status, body, { ...cors, ...ctx.responseHeaders, ...headers });
    finish(status);
  }
}

/** The query of a request address, for tests that check page sizes ("" when none). */
const searchOf = (url: string | undefined) => {
  const at = (url ?? "").indexOf("?");
  // Legacy clients carry their token in the query: it never reaches the log.
  return at < 0 ? "" : (url ?? "").slice(at, at + 300).replace(/([?&][^=&]*token[^=&]*=)[^&]*/gi, "$1redacted");
};

function newEntry(req: IncomingMessage, method: string, path: string, started: number): RequestLogEntry {
  return {
    at: new Date(started).toISOString(),
    method,
    path,
    query: searchOf(req.url),
    status: null,
    auth: "none",
    user_id: null,
    email: null,
    session_id: null,
    origin: headerText(req, "origin") ?? null,
    client_platform: headerText(req, "x-tuvimo-client-platform") ?? null,
    client_label: headerText(req, "x-tuvimo-client-label") ?? null,
    device_id: headerText(req, "x-tuvimo-device-id") ?? null,
    duration_ms: 0,
  };
}

/** A plain HTTP answer on a socket that asked for an upgrade. */
export function rawHttpAnswer(socket: Duplex, status: number, body: unknown, headers: Record<string, string> = {}): void {
  const text = JSON.stringify(body ?? {});
  const lines = [
    `HTTP/1.1 ${status} ${STATUS_CODES[status] ?? ""}`,
    "Connection: close",
    "Content-Type: application/json; charset=utf-8",
    `Content-Length: ${Buffer.byteLength(text)}`,
    ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`),
  ];
  socket.end(`${lines.join("\r\n")}\r\n\r\n${text}`);
}

function headerText(req: IncomingMessage, name: string): string | undefined {
  const v = req.headers[name];
  return Array.isArray(v) ? v[0] : v;
}

/** The path for the log: secret parameters are replaced by their names. */
function secretFreePath(route: Route, path: string): string {
  if (!route.secretParams.length) return loggablePath(path);
  const parts = route.segments.map((seg, i) => {
    if (seg.startsWith(":") && route.secretParams.includes(seg.slice(1))) return seg;
    return splitPath(path)[i] ?? "";
  });
  return `/${parts.join("/")}`;
}

function send(res: ServerResponse, method: string, status: number, body: unknown, headers: Record<string, string>): void {
  if (status === 204 || body === undefined) {
    res.writeHead(status === 200 ? 204 : status, headers);
    res.end();
    return;
  }
  const text = JSON.stringify(body);
  res.writeHead(status, {
    ...headers,
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": String(Buffer.byteLength(text)),
    "Cache-Control": "no-store",
  });
  res.end(method === "HEAD" ? undefined : text);
}

export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    let done = false;
    req.on("data", (chunk: Buffer) => {
      if (done) return;
      size += chunk.length;
      if (size > limit) {
        done = true;
        reject(new HttpError(413, "Request body too large"));
        req.resume();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => {
      if (!done) {
        done = true;
        resolve(Buffer.concat(chunks));
      }
    });
    req.on("error", (err) => {
      if (!done) {
        done = true;
        reject(err);
      }
    });
  });
}

export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
