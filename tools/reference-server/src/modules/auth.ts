// Accounts: registration with e-mail codes, sign-in, password reset and change, e-mail change.
import { createHmac } from "node:crypto";
import type { App, UserRow } from "../app.js";
import { nowIso } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { badRequest, conflict, forbidden, HttpError, notFound, unauthorized } from "../http/errors.js";
import * as v from "../http/validate.js";
import { hashPassword, randomToken, sha256, sixDigitCode, safeEqualText, verifyPassword } from "../security/passwords.js";
import { sendMail, type MailKind } from "./mail.js";
import { MEDIA_TOKEN_HEADER, mediaTicketFor } from "./media.js";
import { serializeUser } from "./profile.js";
import { createSession, revokeUserSessions, sessionMetaFrom } from "./sessions.js";

const SCHEMA = `
CREATE TABLE IF NOT EXISTS email_codes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id),
  purpose TEXT NOT NULL,
  email TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  used_at TEXT
);
CREATE INDEX IF NOT EXISTS email_codes_user ON email_codes(user_id, purpose);
`;

const CODE_TTL_MS = 15 * 60 * 1000;
const CODE_MAX_ATTEMPTS = 5;

type Purpose = "verify" | "reset" | "email-change";
const MAIL_KIND: Record<Purpose, MailKind> = { verify: "verify-email", reset: "password-reset", "email-change": "email-change" };

interface CodeRow {
  id: number;
  email: string;
  code_hash: string;
  expires_at: number;
  attempts: number;
}

export const MESSAGES = {
  registrationClosed: "Registration is closed on this host",
  emailTaken: "Email is already registered",
  usernameTaken: "Username is already taken",
  badCredentials: "Invalid email or password",
  badCode: "Invalid or expired code",
  tooManyAttempts: "Too many attempts. Request a new code",
  alreadyVerified: "Email is already verified",
  badRegistrationToken: "Invalid registration token",
  noPendingVerification: "No pending verification for this email",
  wrongCurrentPassword: "Current password is incorrect",
  sameEmail: "This is already your email address",
};

function codeHash(app: App, purpose: Purpose, userId: number, code: string): string {
  return createHmac("sha256", app.config.jwtSecret).update(`${purpose}:${userId}:${code}`).digest("hex");
}

/** Replaces the user's pending code of this purpose, mails the new one; answers the delivery token. */
export function issueCode(app: App, user: UserRow, purpose: Purpose, email: string): string {
  const code = sixDigitCode();
  app.db.transaction(() => {
    app.db.prepare("DELETE FROM email_codes WHERE user_id = ? AND purpose = ?").run(user.id, purpose);
    app.db
      .prepare("INSERT INTO email_codes (user_id, purpose, email, code_hash, expires_at) VALUES (?, ?, ?, ?, ?)")
      .run(user.id, purpose, email, codeHash(app, purpose, user.id, code), Date.now() + CODE_TTL_MS);
  })();
  return sendMail(app, email, MAIL_KIND[purpose], code);
}

/** Uses up a matching code or throws; a wrong guess counts against the code. */
function consumeCode(app: App, user: UserRow, purpose: Purpose, email: string, code: string): void {
  const row = app.db
    .prepare("SELECT * FROM email_codes WHERE user_id = ? AND purpose = ? AND used_at IS NULL ORDER BY id DESC LIMIT 1")
    .get(user.id, purpose) as CodeRow | undefined;
  if (!row || row.email !== email || row.expires_at <= Date.now()) throw badRequest(MESSAGES.badCode);
  if (row.attempts >= CODE_MAX_ATTEMPTS) throw new HttpError(429, MESSAGES.tooManyAttempts);
  if (!safeEqualText(row.code_hash, codeHash(app, purpose, user.id, code))) {
    app.db.prepare("UPDATE email_codes SET attempts = attempts + 1 WHERE id = ?").run(row.id);
    throw badRequest(row.attempts + 1 >= CODE_MAX_ATTEMPTS ? MESSAGES.tooManyAttempts : MESSAGES.badCode);
  }
  app.db.prepare("UPDATE email_codes SET used_at = ? WHERE id = ?").run(nowIso(), row.id);
}

function userByEmail(app: App, email: string): UserRow | undefined {
  return app.db.prepare("SELECT * FROM users WHERE email = ? AND deleted_at IS NULL").get(email) as UserRow | undefined;
}

function userById(app: App, id: number): UserRow {
  return app.db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow;
}

/** A session answer: the sign-in token, on modern hosts the media ticket too. */
export function sessionAnswer(app: App, ctx: RequestContext, user: UserRow): Record<string, unknown> {
  const { token, session } = createSession(app, user, sessionMetaFrom(ctx));
  const answer: Record<string, unknown> = { token, user: serializeUser(app, user) };
  if (!app.state.legacy) {
    const ticket = mediaTicketFor(app, session);
    answer.media_token = ticket;
    ctx.responseHeaders[MEDIA_TOKEN_HEADER] = ticket;
  }
  return answer;
}

function isUniqueViolation(err: unknown): boolean {
  return typeof err === "object" && err !== null && String((err as { code?: unknown }).code).startsWith("SQLITE_CONSTRAINT");
}

function checkRegistrationToken(user: UserRow, token: string | null): void {
  if (token === null || token === "") return;
  if (!user.registration_token_hash || !safeEqualText(user.registration_token_hash, sha256(token))) {
    throw badRequest(MESSAGES.badRegistrationToken);
  }
}

/** Creates a verified account directly (demo account, test fixtures). */
export async function createVerifiedUser(app: App, email: string, username: string, password: string): Promise<UserRow> {
  const hash = await hashPassword(password);
  const existing = app.db.prepare("SELECT * FROM users WHERE email = ?").get(email) as UserRow | undefined;
  if (existing) {
    app.db
      .prepare("UPDATE users SET password_hash = ?, email_verified = 1, registration_token_hash = NULL, deleted_at = NULL WHERE id = ?")
      .run(hash, existing.id);
    return userById(app, existing.id);
  }
  const r = app.db
    .prepare("INSERT INTO users (email, username, password_hash, email_verified, created_at) VALUES (?, ?, ?, 1, ?)")
    .run(email, username, hash, nowIso());
  return userById(app, Number(r.lastInsertRowid));
}

export function register(app: App): void {
  app.schema(SCHEMA);

  app.router.get("/api/registration", () => ({ enabled: !app.state.registrationClosed }));

  app.router.post("/api/register", async (ctx) => {
    if (app.state.registrationClosed) throw forbidden(MESSAGES.registrationClosed);
    const body = ctx.json();
    const email = v.normalizeEmail(body.email);
    const username = v.username(body);
    const password = v.password(body, "password");
    const hash = await hashPassword(password);

    const existing = app.db.prepare("SELECT * FROM users WHERE email = ?").get(email) as UserRow | undefined;
    if (existing && existing.email_verified) throw conflict(MESSAGES.emailTaken);
    const owner = app.db.prepare("SELECT id FROM users WHERE username = ?").get(username) as { id: number } | undefined;
    if (owner && owner.id !== existing?.id) throw conflict(MESSAGES.usernameTaken);

    const verified = !app.state.requireVerification;
    const registrationToken = verified ? null : randomToken(24);
    let user: UserRow;
    try {
      if (existing) {
        app.db
          .prepare("UPDATE users SET username = ?, password_hash = ?, registration_token_hash = ?, email_verified = ? WHERE id = ?")
          .run(username, hash, registrationToken ? sha256(registrationToken) : null, verified ? 1 : 0, existing.id);
        user = userById(app, existing.id);
      } else {
        const r = app.db
          .prepare(
            "INSERT INTO users (email, username, password_hash, email_verified, registration_token_hash, created_at) VALUES (?, ?, ?, ?, ?, ?)",
          )
          .run(email, username, hash, verified ? 1 : 0, registrationToken ? sha256(registrationToken) : null, nowIso());
        user = userById(app, Number(r.lastInsertRowid));
      }
    } catch (err) {
      if (isUniqueViolation(err)) throw conflict(MESSAGES.usernameTaken);
      throw err;
    }
    if (verified) return sessionAnswer(app, ctx, user);
    const deliveryToken = issueCode(app, user, "verify", email);
    return { needsVerification: true, email, delivery_token: deliveryToken, registration_token: registrationToken };
  });

  app.router.post("/api/login", async (ctx) => {
    const body = ctx.json();
    const email = v.normalizeEmail(body.email);
    const password = v.givenPassword(body, "password");
    const user = userByEmail(app, email);
    const ok = await verifyPassword(password, user?.password_hash);
    if (!user || !ok) throw unauthorized(MESSAGES.badCredentials);
    if (!user.email_verified) {
      return { needsVerification: true, email, delivery_token: issueCode(app, user, "verify", email) };
    }
    return sessionAnswer(app, ctx, user);
  });

  app.router.post("/api/verify-email", (ctx) => {
    const body = ctx.json();
    const email = v.normalizeEmail(body.email);
    const code = v.code(body);
    const registrationToken = v.optionalText(body, "registration_token", { max: 200 });
    const user = userByEmail(app, email);
    if (!user) throw badRequest(MESSAGES.badCode);
    if (user.email_verified) throw badRequest(MESSAGES.alreadyVerified);
    checkRegistrationToken(user, registrationToken);
    consumeCode(app, user, "verify", email, code);
    app.db.prepare("UPDATE users SET email_verified = 1, registration_token_hash = NULL WHERE id = ?").run(user.id);
    return sessionAnswer(app, ctx, userById(app, user.id));
  });

  app.router.post("/api/resend-verification", (ctx) => {
    const body = ctx.json();
    const email = v.normalizeEmail(body.email);
    const registrationToken = v.optionalText(body, "registration_token", { max: 200 });
    const user = userByEmail(app, email);
    if (!user || user.email_verified) throw notFound(MESSAGES.noPendingVerification);
    checkRegistrationToken(user, registrationToken);
    return { delivery_token: issueCode(app, user, "verify", email) };
  });

  // Answers the same whether or not the address has an account.
  app.router.post("/api/password-reset/request", (ctx) => {
    const email = v.normalizeEmail(ctx.json().email);
    const user = userByEmail(app, email);
    if (user) issueCode(app, user, "reset", email);
    return { ok: true };
  });

  app.router.post("/api/password-reset/confirm", async (ctx) => {
    const body = ctx.json();
    const email = v.normalizeEmail(body.email);
    const code = v.code(body);
    const newPassword = v.password(body, "new_password", "New password");
    const user = userByEmail(app, email);
    if (!user) throw badRequest(MESSAGES.badCode);
    consumeCode(app, user, "reset", email, code);
    const hash = await hashPassword(newPassword);
    // The code proves the mailbox, so the address counts as verified from here on.
    app.db.prepare("UPDATE users SET password_hash = ?, email_verified = 1, registration_token_hash = NULL WHERE id = ?").run(hash, user.id);
    // Every session ends, except the one that asked, when it is the same account's: a reset from
    // the settings of a signed-in device keeps that device signed in.
    const keep = ctx.auth && ctx.auth.user.id === user.id ? ctx.auth.session.id : null;
    revokeUserSessions(app, user.id, keep, "Password reset");
    return { ok: true };
  });

  app.router.post(
    "/api/password-change",
    async (ctx) => {
      const body = ctx.json();
      const current = v.givenPassword(body, "current_password", "Current password");
      const next = v.password(body, "new_password", "New password");
      const { user, session } = ctx.user;
      // Not 401: that would read as a dead session and sign the client out.
      if (!(await verifyPassword(current, user.password_hash))) throw badRequest(MESSAGES.wrongCurrentPassword);
      app.db.prepare("UPDATE users SET password_hash = ? WHERE id = ?").run(await hashPassword(next), user.id);
      revokeUserSessions(app, user.id, session.id, "Password changed");
      return { ok: true };
    },
    { auth: "required" },
  );

  app.router.post(
    "/api/email-change/request",
    (ctx) => {
      const email = v.normalizeEmail(ctx.json().new_email, "new_email");
      const { user } = ctx.user;
      if (email === user.email) throw badRequest(MESSAGES.sameEmail);
      if (app.db.prepare("SELECT 1 FROM users WHERE email = ?").get(email)) throw conflict(MESSAGES.emailTaken);
      return { ok: true, delivery_token: issueCode(app, user, "email-change", email) };
    },
    { auth: "required" },
  );

  app.router.post(
    "/api/email-change/confirm",
    (ctx) => {
      const body = ctx.json();
      const email = v.normalizeEmail(body.new_email, "new_email");
      const code = v.code(body);
      const { user } = ctx.user;
      consumeCode(app, user, "email-change", email, code);
      try {
        app.db.prepare("UPDATE users SET email = ? WHERE id = ?").run(email, user.id);
      } catch (err) {
        if (isUniqueViolation(err)) throw conflict(MESSAGES.emailTaken);
        throw err;
      }
      return { ok: true, user: serializeUser(app, userById(app, user.id)) };
    },
    { auth: "required" },
  );

  app.accountDeletedHooks.push((userId) => {
    app.db.prepare("DELETE FROM email_codes WHERE user_id = ?").run(userId);
  });
}
