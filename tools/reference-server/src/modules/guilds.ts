// Guilds with their channels and members, invites, and the previews that share links open
// before sign-in (invite preview, slug preview, shared-channel preview).
import type { App, UserRow } from "../app.js";
import { nowIso } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { badRequest, conflict, forbidden, notFound } from "../http/errors.js";
import { optionalText, requiredText } from "../http/validate.js";
import { randomToken } from "../security/passwords.js";
import { guildAccess } from "./guildAccess.js";
import { PERM } from "./guildRights.js";
import { fetchJson, fetchManifest, manifestNames, remoteBaseFor, withoutTrailingSlash } from "./remoteHosts.js";

const SCHEMA = `
CREATE TABLE IF NOT EXISTS guilds (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  slug TEXT UNIQUE,
  owner_id INTEGER NOT NULL REFERENCES users(id),
  description TEXT,
  avatar_url TEXT,
  banner_url TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS guild_members (
  guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  joined_at TEXT NOT NULL,
  PRIMARY KEY (guild_id, user_id)
);
-- One id space for guild channels and direct chats (no guild; see the messaging module).
CREATE TABLE IF NOT EXISTS channels (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  guild_id INTEGER REFERENCES guilds(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  position INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS invites (
  code TEXT PRIMARY KEY,
  guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
  created_by INTEGER NOT NULL REFERENCES users(id),
  created_at TEXT NOT NULL,
  expires_at INTEGER,
  max_uses INTEGER,
  uses INTEGER NOT NULL DEFAULT 0
);
`;



export const GUILD_MESSAGES = {
  alreadyMember: "You are already a member of this server",
  guildNotFound: "Guild not found",
  inviteInvalid: "Invite not found or expired",
  notMember: "You are not a member of this server",
  slugTaken: "This address is already taken",
  inviteOnly: "This server can only be joined by invitation",
};

export type { ChannelRow, GuildRow } from "./guildRows.js";
import type { ChannelRow, GuildRow } from "./guildRows.js";

interface InviteRow {
  id: number | null;
  code: string;
  guild_id: number;
  created_by: number;
  created_at: string;
  expires_at: number | null;
  max_uses: number | null;
  uses: number;
  revoked: number;
}

const SLUG = /^[a-z0-9_]{3,50}$/;
const INVITE_CODE = /^[A-Za-z0-9_-]{1,128}$/;
/** A share key: a code or slug, "#" and the host it lives on. */
const SHARE_KEY = /^([A-Za-z0-9_-]{1,128})#([a-z0-9_.:-]{1,253})$/i;

export function serializeGuild(row: GuildRow): Record<string, unknown> {
  return {
    id: row.id,
    name: row.name,
    slug: row.slug,
    owner_id: row.owner_id,
    created_at: row.created_at,
    avatar_url: row.avatar_url,
    banner_url: row.banner_url,
    description: row.description,
    searchable: row.searchable === undefined ? true : row.searchable !== 0,
    notification_level: row.notification_level ?? "all",
    welcome_channel_id: row.welcome_channel_id ?? null,
    default_chat_background: parseBackground(row.default_chat_background),
  };
}

function parseBackground(text: string | null | undefined): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/** Checks run before a user joins (a ban refuses) and steps run after (default roles). */
interface GuildHooks {
  mayJoin: ((guildId: number, userId: number) => void)[];
  memberAdded: ((guildId: number, userId: number) => void)[];
}
const hooks = new WeakMap<App, GuildHooks>();
export function guildHooks(app: App): GuildHooks {
  let h = hooks.get(app);
  if (!h) {
    h = { mayJoin: [], memberAdded: [] };
    hooks.set(app, h);
  }
  return h;
}

export function guildById(app: App, id: number): GuildRow | undefined {
  return app.db.prepare("SELECT * FROM guilds WHERE id = ?").get(id) as GuildRow | undefined;
}

export function guildBySlug(app: App, slug: string): GuildRow | undefined {
  return app.db.prepare("SELECT * FROM guilds WHERE slug = ?").get(slug.toLowerCase()) as GuildRow | undefined;
}

function memberCount(app: App, guildId: number): number {
  return (app.db.prepare("SELECT COUNT(*) AS n FROM guild_members WHERE guild_id = ?").get(guildId) as { n: number }).n;
}

export function isMember(app: App, guildId: number, userId: number): boolean {
  return !!app.db.prepare("SELECT 1 FROM guild_members WHERE guild_id = ? AND user_id = ?").get(guildId, userId);
}

/** Adds the user; answers false when they already were a member. */
export function addMember(app: App, guildId: number, userId: number): boolean {
  const h = guildHooks(app);
  if (!isMember(app, guildId, userId)) for (const check of h.mayJoin) check(guildId, userId);
  const r = app.db
    .prepare("INSERT OR IGNORE INTO guild_members (guild_id, user_id, joined_at) VALUES (?, ?, ?)")
    .run(guildId, userId, nowIso());
  if (r.changes > 0) for (const step of h.memberAdded) step(guildId, userId);
  return r.changes > 0;
}

/** The invite behind a code, while it is usable. */
export function usableInvite(app: App, code: string): InviteRow | null {
  if (!INVITE_CODE.test(code)) return null;
  const row = app.db.prepare("SELECT rowid AS id, * FROM invites WHERE code = ?").get(code) as InviteRow | undefined;
  if (!row || row.revoked) return null;
  if (row.expires_at !== null && row.expires_at <= Date.now()) return null;
  if (row.max_uses !== null && row.uses >= row.max_uses) return null;
  return row;
}

/** Joins through an invite; counts the use only when the user was not a member yet. */
export function joinByInvite(app: App, invite: InviteRow, userId: number): boolean {
  return app.db.transaction(() => {
    const added = addMember(app, invite.guild_id, userId);
    if (added) app.db.prepare("UPDATE invites SET uses = uses + 1 WHERE code = ?").run(invite.code);
    return added;
  })();
}

/** Whether a host name given in a share key names this host. */
export function namesThisHost(app: App, host: string): boolean {
  return host.toLowerCase() === app.hostname.toLowerCase();
}

/** The local part of a code or slug key: the key itself, or its part before "#" when the host is this one. */
function localKey(app: App, key: string): string | null {
  const m = SHARE_KEY.exec(key);
  if (!m) return key;
  return namesThisHost(app, m[2]!) ? m[1]! : null;
}

/**
 * A preview that lives on another host, fetched there and marked with that host; null when the
 * host cannot be reached, does not confirm its name or does not know the key.
 */
async function remotePreview(app: App, host: string, path: string): Promise<Record<string, unknown> | null> {
  const base = remoteBaseFor(app, host);
  try {
    const manifest = await fetchManifest(base);
    if (!manifestNames(manifest).includes(host.toLowerCase())) return null;
    const announced = typeof manifest.api_base_url === "string" ? withoutTrailingSlash(manifest.api_base_url) : base;
    if (announced !== base) return null;
    const answer = await fetchJson(`${base}${path}`);
    if (answer.status !== 200 || !answer.body || typeof answer.body !== "object" || Array.isArray(answer.body)) return null;
    const hostname = String(manifest.hostname);
    return {
      ...(answer.body as Record<string, unknown>),
      host: {
        hostname,
        login: typeof manifest.login === "string" && manifest.login ? manifest.login : hostname,
        display_name: typeof manifest.display_name === "string" ? manifest.display_name : hostname,
        api_base_url: base,
      },
    };
  } catch {
    return null;
  }
}

function foreignKey(app: App, key: string): { code: string; host: string } | null {
  const m = SHARE_KEY.exec(key);
  return m && !namesThisHost(app, m[2]!) ? { code: m[1]!, host: m[2]! } : null;
}

function positiveId(text: string | undefined, label: string): number {
  const n = Number(text);
  if (!Number.isSafeInteger(n) || n <= 0) throw badRequest(`${label} must be a positive integer`);
  return n;
}

function requireMember(app: App, ctx: RequestContext, guildId: number): GuildRow {
  const guild = guildById(app, guildId);
  if (!guild) throw notFound(GUILD_MESSAGES.guildNotFound);
  if (!isMember(app, guildId, ctx.user.user.id)) throw forbidden(GUILD_MESSAGES.notMember);
  return guild;
}

export function createGuild(app: App, owner: UserRow, fields: { name: string; slug: string | null; description: string | null }): GuildRow {
  return app.db.transaction(() => {
    const r = app.db
      .prepare("INSERT INTO guilds (name, slug, owner_id, description, created_at) VALUES (?, ?, ?, ?, ?)")
      .run(fields.name, fields.slug, owner.id, fields.description, nowIso());
    const id = Number(r.lastInsertRowid);
    const channel = app.db.prepare("INSERT INTO channels (guild_id, name, type, position, created_at) VALUES (?, ?, ?, ?, ?)");
    channel.run(id, "general", "text", 0, nowIso());
    channel.run(id, "voice", "voice", 1, nowIso());
    addMember(app, id, owner.id);
    return guildById(app, id)!;
  })();
}

function previewOfGuild(app: App, row: GuildRow): Record<string, unknown> {
  return {
    type: "guild",
    id: row.id,
    name: row.name,
    slug: row.slug,
    avatar_url: row.avatar_url,
    banner_url: row.banner_url,
    description: row.description,
    member_count: memberCount(app, row.id),
  };
}

/** A public by its link name (the publics module keeps the table). */
function previewOfPublic(app: App, slug: string): Record<string, unknown> | null {
  const row = app.db
    .prepare("SELECT p.id, p.title, p.description, p.avatar_url, p.slug, (SELECT COUNT(*) FROM public_subscriptions s WHERE s.public_id = p.id) AS subscriber_count FROM publics p WHERE p.slug = ?")
    .get(slug) as Record<string, unknown> | undefined;
  return row ? { type: "public", ...row } : null;
}

export function serializeInvite(row: InviteRow): Record<string, unknown> {
  return {
    id: row.id,
    code: row.code,
    guild_id: row.guild_id,
    max_uses: row.max_uses,
    uses_count: row.uses,
    expires_at: row.expires_at === null ? null : new Date(row.expires_at).toISOString(),
    is_revoked: !!row.revoked,
    created_at: row.created_at,
  };
}

/** The guild of a members' request, with one of the rights when the management module reads them. */
function guildWithRight(app: App, ctx: RequestContext, guildId: number, ...anyOf: bigint[]): GuildRow {
  const access = guildAccess(app);
  if (typeof access.withRight === "function") return access.withRight(ctx, guildId, ...anyOf).guild;
  return requireMember(app, ctx, guildId);
}

/** The searchable guilds with a slug whose name or slug holds the text (any case). */
function discoverable(app: App, text: string): Record<string, unknown>[] {
  const hasSearchable = !!(app.db.prepare("SELECT 1 FROM pragma_table_info('guilds') WHERE name = 'searchable'").get());
  const like = `%${text.toLowerCase().replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
  const rows = app.db
    .prepare(
      `SELECT * FROM guilds WHERE slug IS NOT NULL ${hasSearchable ? "AND searchable != 0" : ""}
       AND (lower(name) LIKE ? ESCAPE '\\' OR slug LIKE ? ESCAPE '\\') ORDER BY id LIMIT 50`,
    )
    .all(like, like) as GuildRow[];
  return rows.map((row) => previewOfGuild(app, row));
}

export function register(app: App): void {
  app.schema(SCHEMA);
  {
    // Stores made before invites could be revoked gain the column.
    const have = new Set((app.db.prepare("PRAGMA table_info(invites)").all() as { name: string }[]).map((c) => c.name));
    if (!have.has("revoked")) app.db.exec("ALTER TABLE invites ADD COLUMN revoked INTEGER NOT NULL DEFAULT 0");
  }
  const r = app.router;

  r.post(
    "/api/guilds",
    (ctx) => {
      const body = ctx.json();
      const name = requiredText(body, "name", { max: 100, label: "Name" });
      const slugText = optionalText(body, "slug", { max: 50, label: "Slug" });
      const slug = slugText ? slugText.toLowerCase() : null;
      if (slug !== null && !SLUG.test(slug)) throw badRequest("Slug must be 3 to 50 characters: letters, digits and _");
      if (slug !== null && guildBySlug(app, slug)) throw conflict(GUILD_MESSAGES.slugTaken);
      const description = optionalText(body, "description", { max: 1000, label: "Description" }) || null;
      const created = createGuild(app, ctx.user.user, { name, slug, description });
      if (body.searchable === false && "searchable" in created) app.db.prepare("UPDATE guilds SET searchable = 0 WHERE id = ?").run(created.id);
      const guild = serializeGuild(guildById(app, created.id)!);
      app.hub?.sendToUser(ctx.user.user.id, { type: "guild:create", data: { guild } }, ctx.user.session.id);
      return { guild };
    },
    { auth: "required" },
  );

  r.get(
    "/api/guilds",
    (ctx) => {
      const rows = app.db
        .prepare(
          `SELECT g.* FROM guilds g JOIN guild_members m ON m.guild_id = g.id
           WHERE m.user_id = ? ORDER BY m.joined_at, g.id`,
        )
        .all(ctx.user.user.id) as GuildRow[];
      return { guilds: rows.map(serializeGuild) };
    },
    { auth: "required" },
  );

  r.get("/api/guilds/:id", (ctx) => serializeGuild(requireMember(app, ctx, positiveId(ctx.params.id, "Guild id"))), {
    auth: "required",
  });

  // Joining by id is open only for guilds with a public address (a slug).
  r.post(
    "/api/guilds/:id/join",
    (ctx) => {
      const guild = guildById(app, positiveId(ctx.params.id, "Guild id"));
      if (!guild) throw notFound(GUILD_MESSAGES.guildNotFound);
      if (!guild.slug) throw forbidden(GUILD_MESSAGES.inviteOnly);
      if (!addMember(app, guild.id, ctx.user.user.id)) throw conflict(GUILD_MESSAGES.alreadyMember);
      return { guild_id: guild.id, guild: serializeGuild(guild) };
    },
    { auth: "required" },
  );

  r.post(
    "/api/guilds/:id/invites",
    (ctx) => {
      const guild = guildWithRight(app, ctx, positiveId(ctx.params.id, "Guild id"), PERM.CREATE_INVITES, PERM.MANAGE_INVITES);
      const body = ctx.json();
      const maxUses = body.max_uses === undefined || body.max_uses === null ? null : Number(body.max_uses);
      if (maxUses !== null && (!Number.isSafeInteger(maxUses) || maxUses <= 0)) throw badRequest("max_uses must be a positive integer");
      const ttl = body.expires_in_seconds === undefined || body.expires_in_seconds === null ? null : Number(body.expires_in_seconds);
      if (ttl !== null && (!Number.isFinite(ttl) || ttl <= 0)) throw badRequest("expires_in_seconds must be positive");
      const code = randomToken(6);
      const expires = ttl === null ? null : Date.now() + ttl * 1000;
      app.db
        .prepare("INSERT INTO invites (code, guild_id, created_by, created_at, expires_at, max_uses) VALUES (?, ?, ?, ?, ?, ?)")
        .run(code, guild.id, ctx.user.user.id, nowIso(), expires, maxUses);
      const invite = serializeInvite(app.db.prepare("SELECT rowid AS id, * FROM invites WHERE code = ?").get(code) as InviteRow);
      guildAccess(app).audit({ guildId: guild.id, actorId: ctx.user.user.id, action: "invite_create", targetType: "invite", targetId: invite.id as number, details: { code } });
      // The invite's fields stay at the top level too, for callers that read them there.
      return { invite, code, guild_id: guild.id, max_uses: maxUses, expires_at: invite.expires_at };
    },
    { auth: "required" },
  );

  r.get(
    "/api/guilds/:id/invites",
    (ctx) => {
      const guild = guildWithRight(app, ctx, positiveId(ctx.params.id, "Guild id"), PERM.CREATE_INVITES, PERM.MANAGE_INVITES);
      const rows = app.db.prepare("SELECT rowid AS id, * FROM invites WHERE guild_id = ? ORDER BY rowid DESC").all(guild.id) as InviteRow[];
      return { invites: rows.map(serializeInvite) };
    },
    { auth: "required" },
  );

  r.delete(
    "/api/guilds/:id/invites/:code",
    (ctx) => {
      const guildId = positiveId(ctx.params.id, "Guild id");
      const guild = guildWithRight(app, ctx, guildId, PERM.MANAGE_INVITES, PERM.CREATE_INVITES);
      const row = app.db.prepare("SELECT rowid AS id, * FROM invites WHERE code = ? AND guild_id = ?").get(ctx.params.code ?? "", guild.id) as InviteRow | undefined;
      if (!row) throw notFound(GUILD_MESSAGES.inviteInvalid);
      // Without MANAGE_INVITES a member revokes only the invites they made.
      const access = guildAccess(app);
      const manages = typeof access.memberHolds !== "function" || access.memberHolds(guild, ctx.user.user.id, PERM.MANAGE_INVITES);
      if (!manages && row.created_by !== ctx.user.user.id) throw forbidden("You cannot revoke this invite");
      app.db.prepare("UPDATE invites SET revoked = 1 WHERE code = ?").run(row.code);
      access.audit({ guildId: guild.id, actorId: ctx.user.user.id, action: "invite_revoke", targetType: "invite", targetId: row.id, details: { code: row.code } });
      return { ok: true };
    },
    { auth: "required", secretParams: ["code"] },
  );

  // Whether a guild address is still free; open without sign-in.
  r.post("/api/slug/check", (ctx) => {
    const slug = requiredText(ctx.json(), "slug", { max: 50, label: "Slug" }).toLowerCase();
    if (!SLUG.test(slug)) throw badRequest("Slug must be 3 to 50 characters: letters, digits and _");
    const takenByUser = !!app.db.prepare("SELECT 1 FROM users WHERE username = ?").get(slug);
    return { slug, available: !guildBySlug(app, slug) && !takenByUser };
  });

  // What a local address names: a guild, else a user.
  r.get("/api/slug/:slug", (ctx) => {
    const slug = (ctx.params.slug ?? "").toLowerCase();
    if (!SLUG.test(slug)) throw notFound("Not found");
    const guild = guildBySlug(app, slug);
    if (guild) return { type: "guild", id: guild.id };
    const user = app.db.prepare("SELECT id FROM users WHERE username = ? AND deleted_at IS NULL").get(slug) as { id: number } | undefined;
    if (user) return { type: "user", id: user.id };
    throw notFound("Not found");
  });

  // The searchable guilds of this host, for clients searching other hosts (all of them for no text).
  r.get("/federation/v1/guilds/discover", (ctx) => {
    const q = (ctx.query.get("q") ?? "").trim().slice(0, 100);
    return {
      guilds: discoverable(app, q),
      host: { hostname: app.hostname, login: app.hostname, display_name: app.config.displayName, country: app.config.country || null, api_base_url: app.baseUrl },
    };
  });

  r.get("/api/invites/:code/preview", async (ctx) => {
    const foreign = foreignKey(app, ctx.params.code ?? "");
    if (foreign) {
      const remote = await remotePreview(app, foreign.host, `/api/invites/${encodeURIComponent(foreign.code)}/preview`);
      if (!remote) throw notFound(GUILD_MESSAGES.inviteInvalid);
      return remote;
    }
    const code = localKey(app, ctx.params.code ?? "");
    const invite = code === null ? null : usableInvite(app, code);
    const guild = invite ? guildById(app, invite.guild_id) : undefined;
    if (!guild) throw notFound(GUILD_MESSAGES.inviteInvalid);
    return previewOfGuild(app, guild);
  }, { secretParams: ["code"] });

  r.post(
    "/api/invites/join",
    (ctx) => {
      const body = ctx.json();
      const text = requiredText(body, "code", { max: 400, label: "Code" });
      const code = localKey(app, text);
      const invite = code === null ? null : usableInvite(app, code);
      if (!invite) throw notFound(GUILD_MESSAGES.inviteInvalid);
      if (!joinByInvite(app, invite, ctx.user.user.id)) throw conflict(GUILD_MESSAGES.alreadyMember);
      return { guild_id: invite.guild_id };
    },
    { auth: "required" },
  );

  // A guild by its slug, else a user by name; a share key of another host is looked up there.
  r.get("/api/preview/:slug", async (ctx) => {
    const foreign = foreignKey(app, ctx.params.slug ?? "");
    if (foreign) {
      const remote = SLUG.test(foreign.code.toLowerCase())
        ? await remotePreview(app, foreign.host, `/api/preview/${encodeURIComponent(foreign.code.toLowerCase())}`)
        : null;
      if (!remote) throw notFound("Not found");
      return remote;
    }
    const key = localKey(app, ctx.params.slug ?? "");
    if (key === null) throw notFound("Not found");
    const slug = key.toLowerCase();
    const guild = SLUG.test(slug) ? guildBySlug(app, slug) : undefined;
    if (guild) return previewOfGuild(app, guild);
    const pub = SLUG.test(slug) ? previewOfPublic(app, slug) : null;
    if (pub) return pub;
    const user = SLUG.test(slug)
      ? (app.db.prepare("SELECT * FROM users WHERE username = ? AND deleted_at IS NULL").get(slug) as UserRow | undefined)
      : undefined;
    if (user) return { type: "user", id: user.id, username: user.username, display_name: user.display_name, avatar_url: null };
    throw notFound("Not found");
  });

  r.get("/api/share/channel/:kind/:key/:channelId", (ctx) => {
    const kind = ctx.params.kind;
    if (kind !== "invite" && kind !== "slug") throw badRequest('kind must be "invite" or "slug"');
    const key = localKey(app, ctx.params.key ?? "");
    let guild: GuildRow | undefined;
    if (key !== null && kind === "invite") {
      const invite = usableInvite(app, key);
      guild = invite ? guildById(app, invite.guild_id) : undefined;
    } else if (key !== null) {
      guild = guildBySlug(app, key);
    }
    if (!guild) throw notFound(GUILD_MESSAGES.guildNotFound);
    const channel = app.db
      .prepare("SELECT * FROM channels WHERE id = ? AND guild_id = ?")
      .get(positiveId(ctx.params.channelId, "Channel id"), guild.id) as ChannelRow | undefined;
    if (!channel) throw notFound("Channel not found");
    return { id: channel.id, name: channel.name, type: channel.type };
  }, { secretParams: ["key"] });
}
