// Joining a guild of another host. The client asks its home host (POST /api/federation/join-guild);
// the home host signs an assertion of who the user is with its federation key and hands it to the
// other host (POST /federation/v1/join), which checks the signature against the key that the
// home host's own manifest announces, keeps a local account for that user and answers a session.
// The user's home token never leaves the home host.
import { createPublicKey, randomBytes, verify } from "node:crypto";
import type { App, UserRow } from "../app.js";
import { nowIso } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { HttpError, badRequest, forbidden, notFound } from "../http/errors.js";
import { splitPath } from "../http/router.js";
import { requiredText } from "../http/validate.js";
import { hashPassword, randomToken, sha256 } from "../security/passwords.js";
import { signAsHost } from "./federation.js";
import { openDirectChat } from "./messaging.js";
import { GUILD_MESSAGES, addMember, guildBySlug, guildById, joinByInvite, serializeGuild, usableInvite } from "./guilds.js";
import { setAccountOriginResolver, type AccountOrigin } from "./profile.js";
import { fetchJson, fetchManifest, manifestNames, remoteBaseFor, withoutTrailingSlash, type Manifest } from "./remoteHosts.js";
import { createSession, sessionMetaFrom } from "./sessions.js";

const SCHEMA = `
CREATE TABLE IF NOT EXISTS federated_accounts (
  user_id INTEGER PRIMARY KEY REFERENCES users(id),
  home_host TEXT NOT NULL,
  home_api_base_url TEXT NOT NULL,
  origin_user_id INTEGER NOT NULL,
  UNIQUE (home_host, origin_user_id)
);
`;

const ASSERTION_MAX_AGE_S = 300;
const HOST_NAME = /^[a-z0-9_.:-]{1,253}$/i;
const TARGETS = new Set(["guild", "invite", "public"]);
// SubjectPublicKeyInfo prefix of a raw ed25519 key.
const ED25519_SPKI_PREFIX = Buffer.from("302a300506032b6570032100", "hex");

interface Assertion {
  v: 1;
  home_host: string;
  home_api_base_url: string;
  origin_user_id: number;
  username: string;
  display_name: string | null;
  target_host: string;
  slug: string;
  target: string;
  iat: number;
  nonce: string;
}


function originOf(app: App, userId: number): AccountOrigin | null {
  const row = app.db
    .prepare("SELECT home_host, home_api_base_url, origin_user_id FROM federated_accounts WHERE user_id = ?")
    .get(userId) as AccountOrigin | undefined;
  return row ?? null;
}

/** The host part of an API base must be the home host's name (or its "api." sub-domain). */
function baseBelongsTo(base: string, host: string): boolean {
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return false;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return false;
  const name = host.toLowerCase();
  return url.host === name || url.host === `api.${name}` || (url.port === "" && (url.hostname === name || url.hostname === `api.${name}`));
}

function verifyAssertion(manifest: Manifest, payload: Buffer, signature: string): boolean {
  if (typeof manifest.public_key !== "string") return false;
  const raw = Buffer.from(manifest.public_key, "base64");
  if (raw.length !== 32) return false;
  try {
    const key = createPublicKey({ key: Buffer.concat([ED25519_SPKI_PREFIX, raw]), format: "der", type: "spki" });
    return verify(null, payload, key, Buffer.from(signature, "base64"));
  } catch {
    return false;
  }
}

function parseAssertion(text: string): Assertion {
  let value: unknown;
  try {
    value = JSON.parse(Buffer.from(text, "base64url").toString("utf8"));
  } catch {
    throw badRequest("Malformed assertion");
  }
  const a = value as Partial<Assertion>;
  const ok =
    !!a &&
    a.v === 1 &&
    typeof a.home_host === "string" &&
    HOST_NAME.test(a.home_host) &&
    typeof a.home_api_base_url === "string" &&
    Number.isSafeInteger(a.origin_user_id) &&
    typeof a.username === "string" &&
    /^[a-z0-9_]{1,50}$/.test(a.username) &&
    typeof a.target_host === "string" &&
    typeof a.slug === "string" &&
    a.slug.length > 0 &&
    a.slug.length <= 400 &&
    typeof a.target === "string" &&
    TARGETS.has(a.target) &&
    typeof a.iat === "number" &&
    typeof a.nonce === "string";
  if (!ok) throw badRequest("Malformed assertion");
  return a as Assertion;
}

/** The local account of a user of another host, created on the first join. */
async function federatedUser(app: App, a: Assertion): Promise<UserRow> {
  const homeBase = withoutTrailingSlash(a.home_api_base_url);
  const existing = app.db
    .prepare("SELECT user_id FROM federated_accounts WHERE home_host = ? AND origin_user_id = ?")
    .get(a.home_host.toLowerCase(), a.origin_user_id) as { user_id: number } | undefined;
  if (existing) {
    app.db.prepare("UPDATE federated_accounts SET home_api_base_url = ? WHERE user_id = ?").run(homeBase, existing.user_id);
    return app.db.prepare("SELECT * FROM users WHERE id = ?").get(existing.user_id) as UserRow;
  }
  // Nobody signs in to this account with a password.
  const hash = await hashPassword(randomToken(24));
  const taken = app.db.prepare("SELECT 1 FROM users WHERE username = ?");
  let name = a.username;
  for (let n = 2; taken.get(name); n++) name = `${a.username.slice(0, 44)}_${n}`;
  const email = `fed-${sha256(`${a.home_host.toLowerCase()}#${a.origin_user_id}`).slice(0, 24)}@federated.invalid`;
  return app.db.transaction(() => {
    const r = app.db
      .prepare("INSERT INTO users (email, username, display_name, password_hash, email_verified, created_at) VALUES (?, ?, ?, ?, 1, ?)")
      .run(email, name, a.display_name, hash, nowIso());
    const id = Number(r.lastInsertRowid);
    app.db
      .prepare("INSERT INTO federated_accounts (user_id, home_host, home_api_base_url, origin_user_id) VALUES (?, ?, ?, ?)")
      .run(id, a.home_host.toLowerCase(), homeBase, a.origin_user_id);
    return app.db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow;
  })();
}

function hostRecord(app: App): Record<string, unknown> {
  return { hostname: app.hostname, login: app.hostname, display_name: app.config.displayName, api_base_url: app.baseUrl };
}

export function register(app: App): void {
  app.schema(SCHEMA);
  setAccountOriginResolver(app, (userId) => originOf(app, userId));
  const seenNonces = new Map<string, number>();
  app.resetHooks.push(() => seenNonces.clear());

  // Home side: the signed-in user wants into a guild (or public channel) of another host.
  const joinGuild = async (ctx: RequestContext): Promise<unknown> => {
      const body = ctx.json();
      const host = requiredText(body, "host", { max: 253, label: "Host" });
      if (!HOST_NAME.test(host)) throw badRequest("Invalid host");
      const slug = requiredText(body, "slug", { max: 400, label: "Slug" });
      const target = body.target === undefined ? "guild" : body.target;
      if (typeof target !== "string" || !TARGETS.has(target)) throw badRequest('target must be "guild", "invite" or "public"');
      if (host.toLowerCase() === app.hostname.toLowerCase()) throw badRequest("This server lives on this host");
      const { user } = ctx.user;
      if (originOf(app, user.id)) throw forbidden("Join from your home host");

      const base = remoteBaseFor(app, host);
      const manifest = await fetchManifest(base);
      if (!manifestNames(manifest).includes(host.toLowerCase())) throw new HttpError(502, `Remote host did not identify itself as ${host}`);
      const announced = typeof manifest.api_base_url === "string" ? withoutTrailingSlash(manifest.api_base_url) : base;
      if (announced !== base) throw new HttpError(502, "Remote host announced a different address");

      const assertion: Assertion = {
        v: 1,
        home_host: app.hostname.toLowerCase(),
        home_api_base_url: app.baseUrl,
        origin_user_id: user.id,
        username: user.username,
        display_name: user.display_name,
        target_host: String(manifest.hostname),
        slug,
        target,
        iat: Math.floor(Date.now() / 1000),
        nonce: randomBytes(12).toString("base64url"),
      };
      const payload = Buffer.from(JSON.stringify(assertion), "utf8");
      let answer;
      try {
        answer = await fetchJson(`${base}/federation/v1/join`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ assertion: payload.toString("base64url"), signature: signAsHost(app, payload) }),
        });
      } catch {
        throw new HttpError(502, "Remote host is unavailable");
      }
      const remote = (answer.body && typeof answer.body === "object" ? answer.body : {}) as Record<string, unknown>;
      if (answer.status >= 400 && answer.status < 500) {
        throw new HttpError(answer.status, typeof remote.error === "string" ? remote.error : "Remote host refused the request");
      }
      if (answer.status !== 200 || typeof remote.token !== "string") throw new HttpError(502, "Remote host is unavailable");
      return remote;
  };
  mountJoinGuild(app, joinGuild);

  // Remote side: a signed assertion from the user's home host.
  app.router.post("/federation/v1/join", async (ctx) => {
    const body = ctx.json();
    if (typeof body.assertion !== "string" || typeof body.signature !== "string") throw badRequest("assertion and signature are required");
    const payload = Buffer.from(body.assertion, "base64url");
    const a = parseAssertion(body.assertion);
    const now = Math.floor(Date.now() / 1000);
    if (Math.abs(now - a.iat) > ASSERTION_MAX_AGE_S) throw forbidden("Assertion expired");
    if (a.target_host.toLowerCase() !== app.hostname.toLowerCase()) throw forbidden("Assertion is for another host");
    if (a.home_host.toLowerCase() === app.hostname.toLowerCase()) throw forbidden("Assertion from this host");
    if (!baseBelongsTo(a.home_api_base_url, a.home_host)) throw forbidden("Home address does not belong to the home host");
    for (const [nonce, at] of seenNonces) if (at < now - ASSERTION_MAX_AGE_S * 2) seenNonces.delete(nonce);
    if (seenNonces.has(a.nonce)) throw forbidden("Assertion already used");

    const manifest = await fetchManifest(withoutTrailingSlash(a.home_api_base_url));
    if (!manifestNames(manifest).includes(a.home_host.toLowerCase())) throw forbidden("Home host did not confirm the assertion");
    if (!verifyAssertion(manifest, payload, body.signature)) throw forbidden("Bad assertion signature");
    seenNonces.set(a.nonce, now);

    if (a.target === "public") throw notFound("Community not found");
    if (a.target === "invite") {
      const invite = usableInvite(app, a.slug.split("#", 1)[0]!);
      if (!invite) throw notFound(GUILD_MESSAGES.inviteInvalid);
      const user = await federatedUser(app, a);
      joinByInvite(app, invite, user.id);
      return answerFor(app, ctx, user, invite.guild_id);
    }
    const guild = guildBySlug(app, a.slug.split("#", 1)[0]!);
    if (!guild) throw notFound(GUILD_MESSAGES.guildNotFound);
    const user = await federatedUser(app, a);
    addMember(app, guild.id, user.id);
    return answerFor(app, ctx, user, guild.id);
  });

  // Direct messages by address reach only accounts of this host here.
  app.router.post(
    "/api/federation/open-dm",
    (ctx) => {
      const address = requiredText(ctx.json(), "address", { max: 320, label: "Address" });
      const m = /^@?([a-z0-9_]{1,50})#([a-z0-9_.:-]{1,253})$/i.exec(address);
      if (!m) throw badRequest("Address must look like @name#host");
      if (m[2]!.toLowerCase() !== app.hostname.toLowerCase()) throw notFound("User not found");
      const user = app.db
        .prepare("SELECT * FROM users WHERE username = ? AND deleted_at IS NULL")
        .get(m[1]!.toLowerCase()) as UserRow | undefined;
      if (!user) throw notFound("User not found");
      return { user: { id: user.id, username: user.username, display_name: user.display_name }, channel_id: openDirectChat(app, ctx.user.user.id, user.id) };
    },
    { auth: "required" },
  );
}

function answerFor(app: App, ctx: RequestContext, user: UserRow, guildId: number): Record<string, unknown> {
  const { token } = createSession(app, user, sessionMetaFrom(ctx));
  return { token, host: hostRecord(app), guild: serializeGuild(guildById(app, guildId)!) };
}

/**
 * The host-provisioning module may already answer this route for the hosts it simulates inside
 * this server; those host names stay with it, every other host is joined over the network.
 */
function mountJoinGuild(app: App, joinGuild: (ctx: RequestContext) => Promise<unknown>): void {
  const path = "/api/federation/join-guild";
  const found = app.router.match("POST", splitPath(path));
  if (found.kind !== "found") {
    app.router.post(path, joinGuild, { auth: "required" });
    return;
  }
  const simulated = found.route.handler;
  const simulates = (host: unknown): boolean => {
    if (typeof host !== "string") return false;
    const table = app.db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'hosted_guilds'").get();
    return !!table && !!app.db.prepare("SELECT 1 FROM hosted_guilds WHERE hostname = ?").get(host.toLowerCase());
  };
  found.route.auth = "required";
  found.route.handler = (ctx) => (simulates(ctx.json().host) ? simulated(ctx) : joinGuild(ctx));
}
