// The test-control API under /__test/, mounted only with --test-control.
import type { App, UserRow } from "../app.js";
import { badRequest, notFound } from "../http/errors.js";
import { normalizeEmail, optionalText, password, requiredText, username } from "../http/validate.js";
import { createVerifiedUser, sessionAnswer } from "./auth.js";
import { outbox } from "./mail.js";
import { serializeUser } from "./profile.js";
import { listPushRegistrations } from "./push.js";
import { listReports } from "./reports.js";

function bool(body: Record<string, unknown>, key: string): boolean | undefined {
  const v = body[key];
  if (v === undefined) return undefined;
  if (typeof v !== "boolean") throw badRequest(`${key} must be a boolean`);
  return v;
}

function settings(app: App): Record<string, unknown> {
  const s = app.state;
  return {
    legacy: s.legacy,
    registration_closed: s.registrationClosed,
    require_verification: s.requireVerification,
    mail_failure: s.mailFailure,
    readiness: s.readiness,
    base_url: app.baseUrl,
    hostname: app.hostname,
  };
}

function findUser(app: App, body: Record<string, unknown>): UserRow {
  let user: UserRow | undefined;
  if (body.user_id !== undefined) {
    user = app.db.prepare("SELECT * FROM users WHERE id = ?").get(body.user_id) as UserRow | undefined;
  } else {
    user = app.db.prepare("SELECT * FROM users WHERE email = ?").get(normalizeEmail(body.email)) as UserRow | undefined;
  }
  if (!user) throw notFound("No such user");
  return user;
}

export function register(app: App): void {
  const r = app.router;

  r.post("/__test/reset", async () => {
    await app.resetAll();
    return { ok: true };
  });

  r.get("/__test/settings", () => settings(app));

  r.post("/__test/settings", (ctx) => {
    const body = ctx.json();
    const s = app.state;
    s.legacy = bool(body, "legacy") ?? s.legacy;
    s.registrationClosed = bool(body, "registration_closed") ?? s.registrationClosed;
    s.requireVerification = bool(body, "require_verification") ?? s.requireVerification;
    if ("mail_failure" in body) {
      const mf = body.mail_failure;
      if (mf === null || mf === false) s.mailFailure = null;
      else if (mf === true) s.mailFailure = { reason: null };
      else if (typeof mf === "object" && !Array.isArray(mf)) {
        s.mailFailure = { reason: optionalText(mf as Record<string, unknown>, "reason", { max: 500 }) };
      } else throw badRequest("mail_failure must be null, true or {reason}");
    }
    if (body.readiness !== undefined) {
      const rd = body.readiness as Record<string, unknown>;
      if (!rd || typeof rd !== "object") throw badRequest("readiness must be an object");
      s.readiness = {
        installing: bool(rd, "installing") ?? s.readiness.installing,
        files: bool(rd, "files") ?? s.readiness.files,
        media: bool(rd, "media") ?? s.readiness.media,
      };
    }
    return settings(app);
  });

  r.get("/__test/outbox", (ctx) => ({
    messages: outbox(app, { to: ctx.query.get("to")?.trim().toLowerCase() || null, kind: ctx.query.get("kind") || null }),
  }));

  r.get("/__test/outbox/latest", (ctx) => {
    const all = outbox(app, { to: ctx.query.get("to")?.trim().toLowerCase() || null, kind: ctx.query.get("kind") || null });
    const last = all[all.length - 1];
    if (!last) throw notFound("No mail");
    return { message: last };
  });

  r.post("/__test/break", (ctx) => {
    const body = ctx.json();
    const path = requiredText(body, "path", { max: 500 });
    if (!path.startsWith("/")) throw badRequest("path must begin with /");
    const method = optionalText(body, "method", { max: 10 })?.toUpperCase() || null;
    const status = body.status === undefined || body.status === null ? null : Number(body.status);
    if (status !== null && (!Number.isInteger(status) || status < 200 || status > 599)) throw badRequest("status must be 200-599");
    const drop = bool(body, "drop") ?? false;
    const delayMs = body.delay_ms === undefined ? 0 : Number(body.delay_ms);
    if (!Number.isInteger(delayMs) || delayMs < 0 || delayMs > 600_000) throw badRequest("delay_ms must be 0-600000");
    const times = body.times === undefined || body.times === null ? null : Number(body.times);
    if (times !== null && (!Number.isInteger(times) || times < 1)) throw badRequest("times must be a positive integer");
    if (status === null && !drop && delayMs === 0) throw badRequest("give status, drop or delay_ms");
    const headers: Record<string, string> = {};
    if (body.headers !== undefined) {
      if (!body.headers || typeof body.headers !== "object") throw badRequest("headers must be an object");
      for (const [k, v] of Object.entries(body.headers as Record<string, unknown>)) {
        if (!/^[A-Za-z0-9-]+$/.test(k) || typeof v !== "string" || /[\r\n]/.test(v)) throw badRequest(`bad header ${k}`);
        headers[k] = v;
      }
    }
    const rule = app.state.addBreakRule({ method, path, status, body: body.body, headers, drop, delayMs, remaining: times });
    return { rule };
  });

  r.get("/__test/break", () => ({ rules: app.state.breakRules }));
  r.delete("/__test/break", () => {
    app.state.breakRules = [];
    return { ok: true };
  });
  r.delete("/__test/break/:id", (ctx) => {
    const id = Number(ctx.params.id);
    const before = app.state.breakRules.length;
    app.state.breakRules = app.state.breakRules.filter((x) => x.id !== id);
    if (app.state.breakRules.length === before) throw notFound("No such rule");
    return { ok: true };
  });

  r.get("/__test/requests", (ctx) => {
    const path = ctx.query.get("path");
    const prefix = path?.endsWith("*") ? path.slice(0, -1) : null;
    return {
      requests: app.state.requestLog.filter((e) => !path || (prefix !== null ? e.path.startsWith(prefix) : e.path === path)),
    };
  });
  r.delete("/__test/requests", () => {
    app.state.requestLog = [];
    return { ok: true };
  });

  r.get("/__test/sockets", () => ({ sockets: app.hub?.list() ?? [] }));

  r.post("/__test/sockets/drop", (ctx) => {
    const body = ctx.json();
    const code = body.code === undefined || body.code === null ? undefined : Number(body.code);
    if (code !== undefined && !(code === 1000 || (code >= 3000 && code <= 4999) || (code >= 1001 && code <= 1014 && code !== 1004 && code !== 1005 && code !== 1006))) {
      throw badRequest("code must be a valid close code");
    }
    const reason = optionalText(body, "reason", { max: 120 }) ?? "";
    const hub = app.hub;
    if (!hub) return { dropped: 0 };
    if (body.user_id !== undefined || body.email !== undefined) {
      const user = findUser(app, body);
      return { dropped: hub.closeUser(user.id, code ?? 1011, reason) };
    }
    return { dropped: hub.dropAll(code, reason) };
  });

  r.post("/__test/sockets/send", (ctx) => {
    const body = ctx.json();
    const message = body.message as { type?: unknown } | undefined;
    if (!message || typeof message !== "object" || typeof message.type !== "string") throw badRequest("message needs a string type");
    const user = findUser(app, body);
    return { delivered: app.hub?.sendToUser(user.id, message as { type: string }) ?? 0 };
  });

  r.post("/__test/users", async (ctx) => {
    const body = ctx.json();
    const email = normalizeEmail(body.email);
    const name = username(body);
    const pw = password(body, "password");
    const user = await createVerifiedUser(app, email, name, pw);
    return { user: serializeUser(app, user) };
  });

  r.post("/__test/sessions", (ctx) => {
    const user = findUser(app, ctx.json());
    if (user.deleted_at) throw badRequest("User is deleted");
    return sessionAnswer(app, ctx, user);
  });

  r.get("/__test/bugs", () => ({ items: listReports(app) }));
  r.get("/__test/push", () => ({ items: listPushRegistrations(app) }));

  r.put("/__test/catalog", (ctx) => {
    const hosts = ctx.json().hosts;
    if (!Array.isArray(hosts) || !hosts.every((h) => h && typeof h === "object" && !Array.isArray(h))) {
      throw badRequest("hosts must be a list of objects");
    }
    app.state.extraCatalogHosts = hosts as Record<string, unknown>[];
    return { hosts: app.state.extraCatalogHosts };
  });
}
