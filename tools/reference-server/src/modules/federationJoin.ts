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
import { messagingState, openDirectChat } from "./messaging.js";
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
CREATE TABLE IF NOT EXISTS federated_dm_links (
  channel_id INTEGER PRIMARY KEY,
  relay_host TEXT NOT NULL,
  relay_api_base_url TEXT NOT NULL,
  relay_channel_id INTEGER NOT NULL
);
`;

const ASSERTION_MAX_AGE_S = 300;
const HOST_NAME = /^[a-z0-9_.:-]{1,253}$/i;
const TARGETS = new Set(["guild", "invite", "public", "dm"]);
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


/** Where an account that came from another host calls home; null for this host's own accounts. */
export function originOf(app: App, userId: number): AccountOrigin | null {
  const row = app.db
    .prepare("SELECT home_host, home_api_base_url, origin_user_id FROM federated_accounts WHERE user_id = ?")
    .get(userId) as AccountOrigin | undefined;
  return row ?? null;
}

/** The host part of an API base must be the home host's name (or its "api." sub-domain). */
export function baseBelongsTo(base: string, host: string): boolean {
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

/** Whether `signature` over `payload` was made with the federation key the manifest announces. */
export function verifyAssertion(manifest: Manifest, payload: Buffer, signature: string): boolean {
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

type RemoteAccount = Pick<Assertion, "home_host" | "home_api_base_url" | "origin_user_id" | "username" | "display_name">;

/** The local account of a user of another host, created on the first join. */
async function federatedUser(app: App, a: RemoteAccount): Promise<UserRow> {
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
  // A partner from another host is named with its home host in the directory.
  messagingState(app).directoryPartner.push((userId) => {
    const origin = originOf(app, userId);
    return origin ? { home_host: origin.home_host } : {};
  });
  const seenNonces = new Map<string, number>();
  app.resetHooks.push(() => seenNonces.clear());

  // Home side: the signed-in user wants into a guild (or public channel) of another host.
  const joinGuild = async (ctx: RequestContext): Promise<unknown> => {
    const body = ctx.json();
    const host = requiredText(body, "host", { max: 253, label: "Host" });
    if (!HOST_NAME.test(host)) throw badRequest("Invalid host");
    const slug = requiredText(body, "slug", { max: 400, label: "Slug" });
    const target = body.target === undefined ? "guild" : body.target;
    if (typeof target !== "string" || !TARGETS.has(target) || target === "dm") throw badRequest('target must be "guild", "invite" or "public"');
    const { remote } = await askRemote(app, ctx.user.user, host, slug, target);
    if (typeof remote.token !== "string") throw new HttpError(502, "Remote host is unavailable");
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
    if (a.target === "dm") {
      const peer = app.db.prepare("SELECT * FROM users WHERE username = ? AND deleted_at IS NULL").get(a.slug.toLowerCase()) as UserRow | undefined;
      if (!peer || originOf(app, peer.id)) throw notFound("User not found");
      const user = await federatedUser(app, a);
      return { host: hostRecord(app), user: { id: peer.id, username: peer.username, display_name: peer.display_name }, channel_id: openDirectChat(app, user.id, peer.id) };
    }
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

  // Direct messages by address: an account of this host, or one of another host, which then
  // keeps the conversation (and relays its protected chat); this host keeps a link to it.
  app.router.post(
    "/api/federation/open-dm",
    async (ctx) => {
      const address = requiredText(ctx.json(), "address", { max: 320, label: "Address" });
      const m = /^@?([a-z0-9_]{1,50})#([a-z0-9_.:-]{1,253})$/i.exec(address);
      if (!m) throw badRequest("Address must look like @name#host");
      const me = ctx.user.user;
      if (m[2]!.toLowerCase() !== app.hostname.toLowerCase()) return openRemoteDm(app, me, m[2]!, m[1]!.toLowerCase());
      const user = app.db
        .prepare("SELECT * FROM users WHERE username = ? AND deleted_at IS NULL")
        .get(m[1]!.toLowerCase()) as UserRow | undefined;
      if (!user) throw notFound("User not found");
      return { user: { id: user.id, username: user.username, display_name: user.display_name }, channel_id: openDirectChat(app, me.id, user.id) };
    },
    { auth: "required" },
  );
}

/** A signed assertion of who `user` is, handed to `host` for `target`; answers the remote body. */
async function askRemote(app: App, user: UserRow, host: string, slug: string, target: string): Promise<{ base: string; manifest: Manifest; remote: Record<string, unknown> }> {
  if (host.toLowerCase() === app.hostname.toLowerCase()) throw badRequest("This server lives on this host");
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
  if (answer.status !== 200) throw new HttpError(502, "Remote host is unavailable");
  return { base, manifest, remote };
}

/** Opens a direct conversation with an account of another host, which keeps the conversation. */
async function openRemoteDm(app: App, me: UserRow, host: string, username: string): Promise<unknown> {
  const { base, manifest, remote } = await askRemote(app, me, host, username, "dm");
  const peer = (remote.user && typeof remote.user === "object" ? remote.user : {}) as Record<string, unknown>;
  const relayChannel = remote.channel_id;
  if (!Number.isSafeInteger(peer.id) || (peer.id as number) <= 0 || typeof peer.username !== "string" || !/^[a-z0-9_]{1,50}$/.test(peer.username) ||
    !Number.isSafeInteger(relayChannel) || (relayChannel as number) <= 0) throw new HttpError(502, "Remote host is unavailable");
  const homeHost = String(manifest.hostname).toLowerCase();
  const account = await federatedUser(app, {
    home_host: homeHost, home_api_base_url: base, origin_user_id: peer.id as number, username: peer.username,
    display_name: typeof peer.display_name === "string" ? peer.display_name : null,
  });
  const channel = openDirectChat(app, me.id, account.id);
  app.db
    .prepare("INSERT OR REPLACE INTO federated_dm_links (channel_id, relay_host, relay_api_base_url, relay_channel_id) VALUES (?, ?, ?, ?)")
    .run(channel, homeHost, base, relayChannel);
  return { user: { id: account.id, username: account.username, display_name: account.display_name }, channel_id: channel };
}

export interface FederatedDmLink {
  relay_host: string;
  relay_api_base_url: string;
  relay_channel_id: number;
}

/** The host that keeps a direct conversation of this host with an account of another, if another does. */
export function federatedDmLink(app: App, channel: number): FederatedDmLink | null {
  return (app.db.prepare("SELECT relay_host, relay_api_base_url, relay_channel_id FROM federated_dm_links WHERE channel_id = ?").get(channel) as FederatedDmLink | undefined) ?? null;
}

/** This host's account standing in for a user of another host, if there is one. */
export function federatedAccountOf(app: App, homeHost: string, originUserId: number): number | null {
  const row = app.db.prepare("SELECT user_id FROM federated_accounts WHERE home_host = ? AND origin_user_id = ?").get(homeHost.toLowerCase(), originUserId) as { user_id: number } | undefined;
  return row?.user_id ?? null;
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
