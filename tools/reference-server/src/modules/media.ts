// Media tickets: a second, short-lived JWT (purpose "file-read") that modern hosts hand out
// for file downloads, so that file addresses never carry the sign-in token.
// Legacy hosts issue none and take the sign-in token in the file address's query.
import type { App, AuthInfo, SessionRow } from "../app.js";
import type { RequestContext } from "../http/context.js";
import { signJwt, verifyJwt } from "../security/jwt.js";

export const MEDIA_TOKEN_HEADER = "X-Tuvimo-Media-Token";

// Tickets are reused while more than this is left, so answers do not churn them.
const REUSE_MARGIN_SECONDS = 1800;

const issuedByApp = new WeakMap<App, Map<string, { ticket: string; exp: number }>>();

function issued(app: App): Map<string, { ticket: string; exp: number }> {
  let m = issuedByApp.get(app);
  if (!m) issuedByApp.set(app, (m = new Map()));
  return m;
}

export function mediaTicketFor(app: App, session: SessionRow): string {
  const now = Math.floor(Date.now() / 1000);
  const kept = issued(app).get(session.id);
  if (kept && kept.exp - now > REUSE_MARGIN_SECONDS) return kept.ticket;
  const exp = Math.min(now + app.config.mediaTicketTtlSeconds, session.expires_at);
  const ticket = signJwt(
    { purpose: "file-read", sid: session.id, iss: app.baseUrl, sub: String(session.user_id), userId: session.user_id, iat: now, exp },
    app.config.jwtSecret,
  );
  issued(app).set(session.id, { ticket, exp });
  return ticket;
}

/** Checks a ticket: signature, purpose, issuer and that its session still holds. */
export function verifyMediaTicket(app: App, ticket: string): AuthInfo | null {
  const claims = verifyJwt(ticket, app.config.jwtSecret);
  if (!claims || claims.purpose !== "file-read" || claims.iss !== app.baseUrl || typeof claims.sid !== "string") return null;
  const session = app.db.prepare("SELECT * FROM sessions WHERE id = ?").get(claims.sid) as SessionRow | undefined;
  if (!session || session.revoked_at || session.user_id !== claims.userId) return null;
  const user = app.db.prepare("SELECT * FROM users WHERE id = ? AND deleted_at IS NULL").get(session.user_id) as AuthInfo["user"] | undefined;
  if (!user) return null;
  return { user, session, token: "" };
}

/**
 * Who may read a file: the Bearer session, else on a modern host a `ticket` query,
 * else on a legacy host the sign-in token in the `token` query. Null: anonymous.
 */
export function fileReader(app: App, ctx: RequestContext): AuthInfo | null {
  if (ctx.auth) return ctx.auth;
  if (app.state.legacy) {
    const token = ctx.query.get("token");
    if (!token) return null;
    const r = app.authenticate(token);
    return r.ok ? r.info : null;
  }
  const ticket = ctx.query.get("ticket");
  return ticket ? verifyMediaTicket(app, ticket) : null;
}

export function register(app: App): void {
  app.authenticatedResponseHooks.push((ctx) => {
    if (app.state.legacy) return;
    const live = app.db.prepare("SELECT revoked_at FROM sessions WHERE id = ?").get(ctx.user.session.id) as { revoked_at: string | null } | undefined;
    if (!live || live.revoked_at) return;
    ctx.responseHeaders[MEDIA_TOKEN_HEADER] = mediaTicketFor(app, ctx.user.session);
  });
  app.resetHooks.push(() => issued(app).clear());
}
