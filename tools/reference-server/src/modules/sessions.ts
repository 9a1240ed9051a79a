// Sign-in sessions: the signed JWT of each, its server-side record, listing and revoking.
import type { App, AuthResult, SessionRow, UserRow } from "../app.js";
import { nowIso } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { notFound } from "../http/errors.js";
import { randomToken } from "../security/passwords.js";
import { signJwt, verifyJwt } from "../security/jwt.js";

export interface SessionMeta {
  clientPlatform: string | null;
  clientLabel: string | null;
  userAgent: string | null;
  ipAddress: string | null;
  deviceId: string | null;
}

export function sessionMetaFrom(ctx: RequestContext): SessionMeta {
  const cut = (v: string | undefined, n: number): string | null => (v ? v.slice(0, n) : null);
  return {
    clientPlatform: cut(ctx.header("x-tuvimo-client-platform"), 32),
    clientLabel: cut(ctx.header("x-tuvimo-client-label"), 120),
    userAgent: cut(ctx.header("user-agent"), 400),
    ipAddress: ctx.ip || null,
    deviceId: cut(ctx.header("x-tuvimo-device-id"), 200),
  };
}

/** Opens a session and answers its sign-in token. */
export function createSession(app: App, user: UserRow, meta: SessionMeta): { token: string; session: SessionRow } {
  const id = `s_${randomToken(18)}`;
  const now = Math.floor(Date.now() / 1000);
  const exp = now + app.config.sessionTtlSeconds;
  const at = nowIso();
  app.db
    .prepare(
      `INSERT INTO sessions (id, user_id, created_at, last_seen_at, expires_at, client_platform, client_label, user_agent, ip_address, device_id)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(id, user.id, at, at, exp, meta.clientPlatform, meta.clientLabel, meta.userAgent, meta.ipAddress, meta.deviceId);
  const token = signJwt(
    {
      token_use: "session",
      sub: String(user.id),
      userId: user.id,
      user_id: user.id,
      email: user.email,
      sid: id,
      iss: app.baseUrl,
      iat: now,
      exp,
    },
    app.config.jwtSecret,
  );
  const session = app.db.prepare("SELECT * FROM sessions WHERE id = ?").get(id) as SessionRow;
  return { token, session };
}

function authenticate(app: App, token: string): AuthResult {
  const invalid: AuthResult = { ok: false, failure: { message: "Invalid token", wsCode: 4001 } };
  const claims = verifyJwt(token, app.config.jwtSecret);
  if (!claims || claims.token_use !== "session" || typeof claims.sid !== "string" || claims.iss !== app.baseUrl) return invalid;
  const session = app.db.prepare("SELECT * FROM sessions WHERE id = ?").get(claims.sid) as SessionRow | undefined;
  if (!session || session.user_id !== claims.userId) return invalid;
  if (session.revoked_at) return { ok: false, failure: { message: "Session has ended", wsCode: 4002 } };
  const user = app.db.prepare("SELECT * FROM users WHERE id = ?").get(session.user_id) as UserRow | undefined;
  if (!user || user.deleted_at) return { ok: false, failure: { message: "Account deleted", wsCode: 4003 } };
  return { ok: true, info: { user, session, token } };
}

/** Ends one session and closes its sockets. */
export function revokeSession(app: App, sessionId: string, reason = "Session revoked"): void {
  app.db.prepare("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL").run(nowIso(), sessionId);
  app.hub?.closeSession(sessionId, 4002, reason);
}

/** Ends every session of a user except `keep`; answers how many ended. */
export function revokeUserSessions(app: App, userId: number, keep: string | null, reason = "Session revoked"): number {
  const rows = app.db
    .prepare("SELECT id FROM sessions WHERE user_id = ? AND revoked_at IS NULL AND id IS NOT ?")
    .all(userId, keep) as { id: string }[];
  for (const { id } of rows) revokeSession(app, id, reason);
  return rows.length;
}

export function register(app: App): void {
  app.authenticate = (token) => authenticate(app, token);

  // Touch last_seen at most once a minute per session.
  app.authenticatedResponseHooks.push((ctx) => {
    const s = ctx.user.session;
    if (Date.now() - Date.parse(s.last_seen_at) > 60_000) {
      app.db.prepare("UPDATE sessions SET last_seen_at = ? WHERE id = ?").run(nowIso(), s.id);
    }
  });

  app.router.get(
    "/api/sessions",
    (ctx) => {
      const { user, session } = ctx.user;
      const now = Math.floor(Date.now() / 1000);
      // Every session that can still be used is active, with or without a socket (one shown as
      // ended could not be signed out, yet its token would still work); the ended ones (signed
      // out or expired) follow as the sign-in history, the latest 20.
      const active = app.db
        .prepare("SELECT * FROM sessions WHERE user_id = ? AND revoked_at IS NULL AND expires_at > ? ORDER BY last_seen_at DESC")
        .all(user.id, now) as SessionRow[];
      const ended = app.db
        .prepare("SELECT * FROM sessions WHERE user_id = ? AND (revoked_at IS NOT NULL OR expires_at <= ?) ORDER BY last_seen_at DESC LIMIT 20")
        .all(user.id, now) as SessionRow[];
      const rows = [...active.map((r) => ({ r, live: true })), ...ended.map((r) => ({ r, live: false }))];
      return {
        sessions: rows.map(({ r, live }) => ({
          id: r.id,
          is_active: live,
          is_current: r.id === session.id,
          client_label: r.client_label,
          client_platform: r.client_platform,
          user_agent: r.user_agent,
          ip_address: r.ip_address,
          city: null,
          country: null,
          created_at: r.created_at,
          last_seen_at: r.last_seen_at,
        })),
      };
    },
    { auth: "required" },
  );

  app.router.delete(
    "/api/sessions/:id",
    (ctx) => {
      const row = app.db
        .prepare("SELECT id FROM sessions WHERE id = ? AND user_id = ? AND revoked_at IS NULL")
        .get(ctx.params.id, ctx.user.user.id);
      if (!row) throw notFound("Session not found");
      revokeSession(app, ctx.params.id!);
      return { ok: true };
    },
    { auth: "required" },
  );

  // With except_current=1 the other sessions end; without it, all of them.
  app.router.delete(
    "/api/sessions",
    (ctx) => {
      const flag = ctx.query.get("except_current");
      const exceptCurrent = flag === "1" || flag === "true";
      const revoked = revokeUserSessions(app, ctx.user.user.id, exceptCurrent ? ctx.user.session.id : null);
      return { ok: true, revoked };
    },
    { auth: "required" },
  );

  app.router.post(
    "/api/logout",
    (ctx) => {
      revokeSession(app, ctx.user.session.id, "Signed out");
      return undefined;
    },
    { auth: "required" },
  );
}
