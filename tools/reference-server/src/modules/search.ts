// Search over what the caller may see: people who let themselves be found, searchable publics and
// guilds (and the caller's own), channels and messages the caller can read, and the photos and
// audio files on those messages. With federation=1 the catalogue's hosts are asked too; their
// answers are tagged with the host, and the hosts that did not answer are named.
import type { App, UserRow } from "../app.js";
import type { RequestContext } from "../http/context.js";
import { badRequest } from "../http/errors.js";
import { areFriends, blockedEitherWay } from "./friends.js";
import type { ChannelRow, GuildRow } from "./guilds.js";
import { canReadChannel, positiveId } from "./messaging.js";
import { imagesOf, privacyOf } from "./profile.js";
import type { PublicRow } from "./publics.js";
import { withoutTrailingSlash } from "./remoteHosts.js";

const KINDS = ["hosts", "users", "publics", "guilds", "channels", "messages", "photos", "music", "voice"] as const;
type Kind = (typeof KINDS)[number];
const MAX_QUERY = 200;
const MAX_LIMIT = 50;
const DEFAULT_LIMIT = 20;
/** Hosts asked per federated search, and how long each may take. */
const REMOTE_HOSTS_ASKED = 12;
const REMOTE_TIMEOUT_MS = 4000;

type Json = Record<string, unknown>;

interface Query {
  text: string;
  folded: string;
  kinds: Set<Kind>;
  limit: number;
}

function readQuery(params: URLSearchParams): Query {
  const text = (params.get("q") ?? "").trim().slice(0, MAX_QUERY);
  if (!text) throw badRequest("q must not be empty");
  const typesText = params.get("types");
  const kinds = new Set<Kind>(
    typesText === null
      ? KINDS
      : typesText
          .split(",")
          .map((t) => t.trim())
          .filter((t): t is Kind => (KINDS as readonly string[]).includes(t)),
  );
  const limitText = params.get("limit");
  const limit = limitText === null || limitText === "" ? DEFAULT_LIMIT : Math.min(positiveId(limitText, "limit"), MAX_LIMIT);
  return { text, folded: text.toLowerCase(), kinds, limit };
}

const optionalId = (params: URLSearchParams, key: string) => {
  const v = params.get(key);
  return v === null || v === "" ? null : positiveId(v, key);
};

/** How a stored file counts: a photo, a voice note, other audio, or nothing searchable. */
export function fileKind(row: { file_name: string; mime_type: string; file_type: string }): "photo" | "voice" | "audio" | null {
  if (row.file_type === "voice" || /^voice-/i.test(row.file_name) || /^audio-\d+-/i.test(row.file_name)) return "voice";
  if (row.mime_type.startsWith("image/") || row.file_type === "image") return "photo";
  if (row.mime_type.startsWith("audio/") || row.file_type === "audio") return "audio";
  return null;
}

function hostCard(app: App): Json {
  return { hostname: app.hostname, login: app.hostname, display_name: app.config.displayName, api_base_url: app.baseUrl, verified: true };
}

// ---------------------------------------------------------------------------------------------
// This host

interface Context {
  guildId: number | null;
  publicId: number | null;
  channelId: number | null;
}

function localResults(app: App, me: UserRow, q: Query, context: Context): Json {
  const db = app.db;
  const has = (kind: Kind) => q.kinds.has(kind);
  const narrowed = context.guildId !== null || context.publicId !== null || context.channelId !== null;
  const out: Json = { users: [], publics: [], guilds: [], channels: [], messages: [], files: [] };

  if (has("users") && !narrowed) {
    const rows = db
      .prepare(
        `SELECT * FROM users WHERE deleted_at IS NULL AND email_verified = 1
         AND (instr(search_fold(username), ?) > 0 OR instr(search_fold(COALESCE(display_name, '')), ?) > 0) ORDER BY id LIMIT 500`,
      )
      .all(q.folded, q.folded) as UserRow[];
    const findable = (user: UserRow) => {
      if (user.id === me.id) return true;
      if (blockedEitherWay(app, me.id, user.id)) return false;
      const rule = privacyOf(app, user.id).privacy_search;
      return rule === "everyone" || (rule === "friends" && areFriends(app, me.id, user.id));
    };
    out.users = rows
      .filter(findable)
      .slice(0, q.limit)
      .map((u) => ({ id: u.id, username: u.username, display_name: u.display_name, avatar_url: imagesOf(app, u.id).avatar_url }));
  }

  if (has("publics") && !narrowed) {
    const rows = db
      .prepare(
        `SELECT p.*, (SELECT COUNT(*) FROM public_subscriptions s WHERE s.public_id = p.id) AS subscriber_count FROM publics p
         WHERE (p.searchable = 1 OR p.owner_id = ? OR EXISTS (SELECT 1 FROM public_subscriptions s WHERE s.public_id = p.id AND s.user_id = ?))
         AND (instr(search_fold(p.title), ?) > 0 OR instr(search_fold(COALESCE(p.slug, '')), ?) > 0) ORDER BY p.id LIMIT ?`,
      )
      .all(me.id, me.id, q.folded, q.folded, q.limit) as (PublicRow & { subscriber_count: number })[];
    out.publics = rows.map((p) => ({ id: p.id, title: p.title, avatar_url: p.avatar_url, subscriber_count: p.subscriber_count, slug: p.slug }));
  }

  if (has("guilds") && !narrowed) {
    const rows = db
      .prepare(
        `SELECT g.* FROM guilds g
         WHERE (g.searchable != 0 OR EXISTS (SELECT 1 FROM guild_members m WHERE m.guild_id = g.id AND m.user_id = ?))
         AND (instr(search_fold(g.name), ?) > 0 OR instr(search_fold(COALESCE(g.slug, '')), ?) > 0) ORDER BY g.id LIMIT ?`,
      )
      .all(me.id, q.folded, q.folded, q.limit) as GuildRow[];
    out.guilds = rows.map((g) => ({ id: g.id, name: g.name, slug: g.slug, avatar_url: g.avatar_url }));
  }

  // The channels the caller reads: guild channels (under the guild's rights) and direct chats.
  const wantsPosts = has("messages") || has("photos") || has("music") || has("voice");
  const readable = (channel: ChannelRow) => canReadChannel(app, channel, me.id);
  let channels: (ChannelRow & { guild_name: string | null })[] = [];
  if (context.publicId === null && (has("channels") || wantsPosts)) {
    channels = (
      db
        .prepare(
          `SELECT c.*, g.name AS guild_name FROM channels c JOIN guilds g ON g.id = c.guild_id
           JOIN guild_members m ON m.guild_id = c.guild_id AND m.user_id = ?
           UNION ALL
           SELECT c.*, NULL AS guild_name FROM channels c JOIN dm_participants p ON p.channel_id = c.id AND p.user_id = ? WHERE c.guild_id IS NULL`,
        )
        .all(me.id, me.id) as (ChannelRow & { guild_name: string | null })[]
    )
      .filter((c) => (context.guildId === null || c.guild_id === context.guildId) && (context.channelId === null || c.id === context.channelId))
      .filter(readable);
  }

  if (has("channels")) {
    out.channels = channels
      .filter((c) => c.guild_id !== null && c.name.toLowerCase().includes(q.folded))
      .slice(0, q.limit)
      .map((c) => ({ id: c.id, name: c.name, type: c.type, guild_id: c.guild_id, guild_name: c.guild_name }));
  }

  if (!wantsPosts) return out;

  // Publics whose posts are searched: one named by id (anyone signed in reads a public), else the
  // caller's own and subscribed ones.
  let publicIds: number[] = [];
  if (context.publicId !== null) publicIds = [context.publicId];
  else if (context.guildId === null && context.channelId === null) {
    publicIds = (
      db
        .prepare("SELECT id FROM publics WHERE owner_id = ? UNION SELECT public_id AS id FROM public_subscriptions WHERE user_id = ?")
        .all(me.id, me.id) as { id: number }[]
    ).map((r) => r.id);
  }
  const channelIds = channels.map((c) => c.id);
  const guildOf = new Map(channels.map((c) => [c.id, c.guild_id]));
  const idList = (ids: number[]) => (ids.length ? ids.join(",") : "NULL");

  if (has("messages")) {
    const rows = db
      .prepare(
        `SELECT m.id, m.content, m.channel_id, m.user_id, m.created_at, pm.public_id FROM messages m
         LEFT JOIN public_messages pm ON pm.message_id = m.id
         WHERE m.is_deleted = 0 AND instr(search_fold(m.content), ?) > 0
         AND (m.channel_id IN (${idList(channelIds)}) OR pm.public_id IN (${idList(publicIds)}))
         ORDER BY m.id DESC LIMIT ?`,
      )
      .all(q.folded, q.limit) as { id: number; content: string; channel_id: number; user_id: number; created_at: string; public_id: number | null }[];
    out.messages = rows.map((m) =>
      m.public_id !== null
        ? { id: m.id, content: m.content, public_id: m.public_id, user_id: m.user_id, created_at: m.created_at }
        : { id: m.id, content: m.content, channel_id: m.channel_id, guild_id: guildOf.get(m.channel_id) ?? null, user_id: m.user_id, created_at: m.created_at },
    );
  }

  if (has("photos") || has("music") || has("voice")) {
    const rows = db
      .prepare(
        `SELECT f.id, f.file_name, f.mime_type, f.file_type, f.s3_url, mf.message_id, m.channel_id, pm.public_id FROM message_files mf
         JOIN files f ON f.id = mf.file_id JOIN messages m ON m.id = mf.message_id
         LEFT JOIN public_messages pm ON pm.message_id = m.id
         WHERE m.is_deleted = 0 AND instr(search_fold(f.file_name), ?) > 0
         AND (m.channel_id IN (${idList(channelIds)}) OR pm.public_id IN (${idList(publicIds)}))
         ORDER BY mf.message_id DESC, mf.position LIMIT 1000`,
      )
      .all(q.folded) as { id: number; file_name: string; mime_type: string; file_type: string; s3_url: string; message_id: number; channel_id: number; public_id: number | null }[];
    const wanted = (kind: ReturnType<typeof fileKind>) =>
      (kind === "photo" && has("photos")) || (kind === "audio" && has("music")) || (kind === "voice" && has("voice"));
    out.files = rows
      .filter((f) => wanted(fileKind(f)))
      .slice(0, q.limit)
      .map((f) => {
        const base = { id: f.id, s3_url: f.s3_url, file_name: f.file_name, type: fileKind(f) === "photo" ? "photo" : fileKind(f) === "voice" ? "voice" : "audio" };
        return f.public_id !== null
          ? { ...base, public_message_id: f.message_id, public_id: f.public_id }
          : { ...base, message_id: f.message_id, channel_id: f.channel_id, guild_id: guildOf.get(f.channel_id) ?? null };
      });
  }
  return out;
}

/** What this host shows to anyone asking from another host: people, publics and guilds open to all. */
function federatedResults(app: App, q: Query): Json {
  const db = app.db;
  const out: Json = { users: [], publics: [], guilds: [] };
  if (q.kinds.has("users")) {
    const rows = db
      .prepare(
        `SELECT u.* FROM users u LEFT JOIN user_privacy p ON p.user_id = u.id
         WHERE u.deleted_at IS NULL AND u.email_verified = 1 AND COALESCE(p.privacy_search, 'everyone') = 'everyone'
         AND (instr(search_fold(u.username), ?) > 0 OR instr(search_fold(COALESCE(u.display_name, '')), ?) > 0) ORDER BY u.id LIMIT ?`,
      )
      .all(q.folded, q.folded, q.limit) as UserRow[];
    out.users = rows.map((u) => ({ id: u.id, username: u.username, display_name: u.display_name, avatar_url: imagesOf(app, u.id).avatar_url }));
  }
  if (q.kinds.has("publics")) {
    const rows = db
      .prepare(
        `SELECT p.*, (SELECT COUNT(*) FROM public_subscriptions s WHERE s.public_id = p.id) AS subscriber_count FROM publics p
         WHERE p.searchable = 1 AND p.slug IS NOT NULL AND (instr(search_fold(p.title), ?) > 0 OR instr(p.slug, ?) > 0) ORDER BY p.id LIMIT ?`,
      )
      .all(q.folded, q.folded, q.limit) as (PublicRow & { subscriber_count: number })[];
    out.publics = rows.map((p) => ({ id: p.id, title: p.title, avatar_url: p.avatar_url, subscriber_count: p.subscriber_count, slug: p.slug }));
  }
  if (q.kinds.has("guilds")) {
    const rows = db
      .prepare(
        `SELECT * FROM guilds WHERE searchable != 0 AND slug IS NOT NULL AND (instr(search_fold(name), ?) > 0 OR instr(slug, ?) > 0) ORDER BY id LIMIT ?`,
      )
      .all(q.folded, q.folded, q.limit) as GuildRow[];
    out.guilds = rows.map((g) => ({ id: g.id, name: g.name, slug: g.slug, avatar_url: g.avatar_url }));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Other hosts

const text = (v: unknown, max = 300): string | null => (typeof v === "string" ? v.slice(0, max) : null);
const id = (v: unknown): number | string | null => (typeof v === "number" && Number.isSafeInteger(v)) || (typeof v === "string" && /^[\w-]{1,64}$/.test(v)) ? v : null;
const records = (v: unknown, limit: number): Json[] => (Array.isArray(v) ? v.filter((e): e is Json => !!e && typeof e === "object" && !Array.isArray(e)).slice(0, limit) : []);

/** Another host's answer, reduced to the fields this client reads (its records are not trusted). */
function fromRemote(answer: unknown, host: Json, limit: number): { users: Json[]; publics: Json[]; guilds: Json[] } {
  const body = answer && typeof answer === "object" ? (answer as Json) : {};
  const users = records(body.users, limit)
    .filter((u) => id(u.id) !== null && text(u.username))
    .map((u) => ({ id: id(u.id), username: text(u.username, 64), display_name: text(u.display_name, 100), avatar_url: text(u.avatar_url, 2048), host, hostname: host.hostname, host_login: host.login }));
  const publics = records(body.publics, limit)
    .filter((p) => id(p.id) !== null && text(p.slug))
    .map((p) => ({ id: id(p.id), title: text(p.title, 200) ?? "", avatar_url: text(p.avatar_url, 2048), subscriber_count: Number.isSafeInteger(p.subscriber_count) ? p.subscriber_count : 0, slug: text(p.slug, 64), host }));
  const guilds = records(body.guilds, limit)
    .filter((g) => id(g.id) !== null && text(g.slug))
    .map((g) => ({ id: id(g.id), name: text(g.name, 200) ?? "", slug: text(g.slug, 64), avatar_url: text(g.avatar_url, 2048), host }));
  return { users, publics, guilds };
}

async function askHost(entry: Json, q: Query): Promise<{ users: Json[]; publics: Json[]; guilds: Json[] }> {
  const base = withoutTrailingSlash(String(entry.api_base_url));
  const types = [...q.kinds].filter((k) => k === "users" || k === "publics" || k === "guilds");
  const url = `${base}/federation/v1/search?q=${encodeURIComponent(q.text)}&types=${types.join(",")}&limit=${q.limit}`;
  const res = await fetch(url, { redirect: "error", signal: AbortSignal.timeout(REMOTE_TIMEOUT_MS) });
  if (res.status !== 200) throw new Error(`status ${res.status}`);
  const host = {
    hostname: text(entry.hostname, 253) ?? "",
    login: text(entry.login, 253) ?? text(entry.hostname, 253) ?? "",
    display_name: text(entry.display_name, 100) ?? text(entry.hostname, 253) ?? "",
    api_base_url: base,
    verified: entry.verified === true,
  };
  return fromRemote(await res.json(), host, q.limit);
}

function catalogue(app: App): Json[] {
  const here = withoutTrailingSlash(app.baseUrl);
  return app.state.extraCatalogHosts
    .filter((e) => typeof e.api_base_url === "string" && /^https?:\/\//i.test(e.api_base_url) && withoutTrailingSlash(e.api_base_url) !== here)
    .slice(0, REMOTE_HOSTS_ASKED);
}

async function federate(app: App, q: Query, out: Json): Promise<void> {
  const hosts = catalogue(app);
  if (q.kinds.has("hosts")) {
    const matches = (e: Json) => [e.hostname, e.login, e.display_name, e.country].some((v) => typeof v === "string" && v.toLowerCase().includes(q.folded));
    out.hosts = [{ ...hostCard(app), country: app.config.country || null }, ...hosts]
      .filter(matches)
      .slice(0, q.limit)
      .map((e) => ({ hostname: e.hostname, display_name: e.display_name ?? null, login: e.login ?? e.hostname, verified: e.verified === true, country: e.country ?? null, api_base_url: e.api_base_url }));
  }
  const unavailable: string[] = [];
  const wantsRemote = q.kinds.has("users") || q.kinds.has("publics") || q.kinds.has("guilds");
  if (wantsRemote) {
    const answers = await Promise.allSettled(hosts.map((h) => askHost(h, q)));
    answers.forEach((answer, i) => {
      if (answer.status === "rejected") {
        unavailable.push(String(hosts[i]!.hostname ?? hosts[i]!.api_base_url));
        return;
      }
      for (const key of ["users", "publics", "guilds"] as const) {
        if (q.kinds.has(key)) (out[key] as Json[]).push(...answer.value[key]);
      }
    });
  }
  out.federation = { unavailable_hosts: unavailable };
}

export function register(app: App): void {
  // Case folding that SQLite's lower() leaves to ASCII.
  app.db.function("search_fold", { deterministic: true }, (v: unknown) => (typeof v === "string" ? v.toLowerCase() : ""));

  app.router.get(
    "/api/search",
    async (ctx: RequestContext) => {
      const q = readQuery(ctx.query);
      const context = { guildId: optionalId(ctx.query, "guild_id"), publicId: optionalId(ctx.query, "public_id"), channelId: optionalId(ctx.query, "channel_id") };
      const out = localResults(app, ctx.user.user, q, context);
      const narrowed = context.guildId !== null || context.publicId !== null || context.channelId !== null;
      if (ctx.query.get("federation") === "1" && !narrowed) await federate(app, q, out);
      return out;
    },
    { auth: "required" },
  );

  // Asked by other hosts for a federated search: only what anyone may find.
  app.router.get("/federation/v1/search", (ctx) => federatedResults(app, readQuery(ctx.query)));
}
