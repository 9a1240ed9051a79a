// Publics: broadcast channels. The owner writes posts, subscribers read, react and (while the
// owner allows it) comment under each post; anyone signed in may read a public and its posts.
// A public rests on a channel row of its own with no participants, so its posts are ordinary
// message rows (files, reactions and answers as in chats) that no chat route can reach: only
// these routes read or write them. Unread counts follow posts after the reader's mark; comments
// never raise them. Every post change, and every change of the public itself, reaches the
// subscribers and the owner as "public:*".
import type { App, UserRow } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { badRequest, conflict, forbidden, notFound } from "../http/errors.js";
import { optionalText, requiredText } from "../http/validate.js";
import { MAX_CONTENT, messagingState, parseJson, positiveId, serializeFile, serializeMessages, type FileRow, type MessageRow } from "./messaging.js";
import { checkFiles, forwardRecord, idList, markSpoilers } from "./messagingLive.js";
import { imagesOf } from "./profile.js";

export const PUBLIC_MESSAGES = {
  notFound: "Public not found",
  postNotFound: "Post not found",
  managersOnly: "Only the owner and administrators of the public can do this",
  ownerOnly: "Only the owner of the public can do this",
  ownerPostsOnly: "Only the owner of the public can write posts",
  subscribersOnly: "Subscribe to the public to do this",
  commentsOff: "Comments are turned off in this public",
  subscribersDenied: "You have no access to the subscribers of this public",
  slugTaken: "This link is already taken",
  slugForm: "The link must be 3 to 50 characters: a-z, 0-9 and _",
  ownerCannotUnsubscribe: "The owner cannot unsubscribe from their own public",
  emptyPost: "A post needs text or files",
  authorOnly: "Only the author can edit this",
  forwardAsComment: "A forward can only be a post",
  adminNotSubscriber: "Only a subscriber can become an administrator",
  ownerIsNotAdmin: "The owner already manages the public",
};

export const MAX_TITLE = 255;
export const MAX_DESCRIPTION = 2000;
export const POST_PAGE = 25;
const MAX_PAGE = 100;
const SLUG = /^[a-z0-9_]{3,50}$/;

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS publics (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        channel_id INTEGER NOT NULL UNIQUE REFERENCES channels(id) ON DELETE CASCADE,
        owner_id INTEGER NOT NULL REFERENCES users(id),
        title TEXT NOT NULL,
        description TEXT,
        avatar_url TEXT,
        banner_url TEXT,
        slug TEXT UNIQUE,
        searchable INTEGER NOT NULL DEFAULT 1,
        comments_enabled INTEGER NOT NULL DEFAULT 1,
        default_chat_background TEXT,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS public_subscriptions (
        public_id INTEGER NOT NULL REFERENCES publics(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id),
        notifications_enabled INTEGER NOT NULL DEFAULT 1,
        last_read_id INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL,
        PRIMARY KEY (public_id, user_id)
      );
      CREATE INDEX IF NOT EXISTS public_subscriptions_user ON public_subscriptions(user_id);
      CREATE TABLE IF NOT EXISTS public_messages (
        message_id INTEGER PRIMARY KEY REFERENCES messages(id) ON DELETE CASCADE,
        public_id INTEGER NOT NULL REFERENCES publics(id) ON DELETE CASCADE,
        parent_id INTEGER
      );
      CREATE INDEX IF NOT EXISTS public_messages_parent ON public_messages(public_id, parent_id, message_id);
      CREATE TABLE IF NOT EXISTS public_views (
        message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL,
        PRIMARY KEY (message_id, user_id)
      );
      CREATE TABLE IF NOT EXISTS public_audit (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        public_id INTEGER NOT NULL REFERENCES publics(id) ON DELETE CASCADE,
        actor_user_id INTEGER NOT NULL,
        action_type TEXT NOT NULL,
        details TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
    `),
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS public_admins (
        public_id INTEGER NOT NULL REFERENCES publics(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id),
        added_by INTEGER NOT NULL,
        created_at TEXT NOT NULL,
        PRIMARY KEY (public_id, user_id)
      );
    `),
];

export interface PublicRow {
  id: number;
  channel_id: number;
  owner_id: number;
  title: string;
  description: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  slug: string | null;
  searchable: number;
  comments_enabled: number;
  default_chat_background: string | null;
  created_at: string;
}

interface PublicHooks {
  /** Run after a post or comment was stored, with the public and the serialized message. */
  created: ((pub: PublicRow, message: Record<string, unknown>, recipients: number[]) => void)[];
}

const hooks = new WeakMap<App, PublicHooks>();

/** What other modules hook into (the notification inbox takes new posts from here). */
export function publicHooks(app: App): PublicHooks {
  let h = hooks.get(app);
  if (!h) hooks.set(app, (h = { created: [] }));
  return h;
}

/** The link name derived from a title: lower case, runs of anything else as one "_", trimmed of "_", at most 50. */
export function slugFromTitle(title: string): string {
  return title
    .toLowerCase()
    .replace(/[^a-z0-9_]/g, "_")
    .replace(/_+/g, "_")
    .replace(/^_+|_+$/g, "")
    .slice(0, 50)
    .replace(/_+$/, "");
}

export function publicById(app: App, id: number): PublicRow | undefined {
  return app.db.prepare("SELECT * FROM publics WHERE id = ?").get(id) as PublicRow | undefined;
}

export function isSubscribed(app: App, publicId: number, userId: number): boolean {
  return !!app.db.prepare("SELECT 1 FROM public_subscriptions WHERE public_id = ? AND user_id = ?").get(publicId, userId);
}

export function isPublicAdmin(app: App, publicId: number, userId: number): boolean {
  return !!app.db.prepare("SELECT 1 FROM public_admins WHERE public_id = ? AND user_id = ?").get(publicId, userId);
}

/** The owner and the administrators the owner named manage a public; writing posts and deleting the public stay the owner's. */
export const canManage = (app: App, pub: PublicRow, userId: number) => pub.owner_id === userId || isPublicAdmin(app, pub.id, userId);

function pageArgs(query: URLSearchParams, fallback: number): { limit: number; beforeId: number | null } {
  const limitText = query.get("limit");
  const limit = limitText === null ? fallback : positiveId(limitText, "limit");
  const before = query.get("before_id");
  return { limit: Math.min(limit, MAX_PAGE), beforeId: before === null ? null : positiveId(before, "before_id") };
}

function imageField(body: Record<string, unknown>, key: string): string | null {
  const v = body[key];
  if (v === undefined || v === null || v === "") return null;
  if (typeof v !== "string" || v.length > 2048) throw badRequest(`${key} must be an address or null`);
  return v;
}

function backgroundField(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "object" || Array.isArray(value)) throw badRequest("default_chat_background must be an object or null");
  const v = value as Record<string, unknown>;
  if (!["none", "default", "custom"].includes(v.type as string)) throw badRequest('default_chat_background.type must be "none", "default" or "custom"');
  const image = v.type === "custom" && typeof v.image_url === "string" ? v.image_url.slice(0, 2048) : null;
  const blur = typeof v.blur === "number" && Number.isFinite(v.blur) ? Math.max(0, Math.min(50, v.blur)) : 0;
  return JSON.stringify({ type: v.type, image_url: image, blur });
}

export function register(app: App): void {
  migrate(app.db, "publics", MIGRATIONS);
  const db = app.db;
  const r = app.router;
  const auth = { auth: "required" as const };

  // Files on a live post or comment are as readable as the public itself: by anyone signed in.
  messagingState(app).fileGrants.push(
    (fileId) => !!db.prepare("SELECT 1 FROM message_files mf JOIN public_messages pm ON pm.message_id = mf.message_id WHERE mf.file_id = ?").get(fileId),
  );

  const userRow = (id: number) => db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
  const subscriberCount = (id: number) => (db.prepare("SELECT COUNT(*) AS n FROM public_subscriptions WHERE public_id = ?").get(id) as { n: number }).n;
  const audience = (pub: PublicRow) =>
    [...new Set([pub.owner_id, ...(db.prepare("SELECT user_id FROM public_subscriptions WHERE public_id = ?").all(pub.id) as { user_id: number }[]).map((s) => s.user_id)])];
  const managers = (pub: PublicRow) => [pub.owner_id, ...(db.prepare("SELECT user_id FROM public_admins WHERE public_id = ?").all(pub.id) as { user_id: number }[]).map((a) => a.user_id)];
  const tell = (userIds: Iterable<number>, type: string, data: Record<string, unknown>) => {
    for (const id of new Set(userIds)) app.hub?.sendToUser(id, { type, data });
  };

  const publicAnswer = (pub: PublicRow, viewer: number) => {
    const owner = userRow(pub.owner_id);
    return {
      id: pub.id,
      owner_id: pub.owner_id,
      owner_display_name: owner?.display_name ?? null,
      owner_username: owner?.username ?? null,
      owner_avatar_url: imagesOf(app, pub.owner_id).avatar_url,
      host_hostname: app.hostname,
      host_login: new URL(app.baseUrl).host,
      title: pub.title,
      description: pub.description,
      avatar_url: pub.avatar_url,
      banner_url: pub.banner_url,
      subscriber_count: subscriberCount(pub.id),
      comments_enabled: pub.comments_enabled === 1,
      slug: pub.slug,
      searchable: pub.searchable === 1,
      can_manage: canManage(app, pub, viewer),
      is_subscribed: isSubscribed(app, pub.id, viewer),
      default_chat_background: parseJson(pub.default_chat_background),
    };
  };

  // Everyone who may have the public open hears its new record (background, subscriber count…),
  // each as they would read it, so no one has to reopen the public to see the change.
  const announce = (pub: PublicRow) => {
    for (const userId of audience(pub)) app.hub?.sendToUser(userId, { type: "public:update", data: { public_id: pub.id, public: publicAnswer(pub, userId) } });
  };

  const findPublic = (idText: string | undefined) => {
    const pub = publicById(app, positiveId(idText, "Public id"));
    if (!pub) throw notFound(PUBLIC_MESSAGES.notFound);
    return pub;
  };

  const audit = (pub: PublicRow, actor: number, action: string, details: Record<string, unknown>) => {
    const at = nowIso();
    const id = Number(db.prepare("INSERT INTO public_audit (public_id, actor_user_id, action_type, details, created_at) VALUES (?, ?, ?, ?, ?)").run(pub.id, actor, action, JSON.stringify(details), at).lastInsertRowid);
    const entry = { ...auditEntry({ id, public_id: pub.id, actor_user_id: actor, action_type: action, details: JSON.stringify(details), created_at: at }) };
    tell(managers(pub), "public:audit_log:entry", entry);
  };

  const auditEntry = (row: { id: number; public_id: number; actor_user_id: number; action_type: string; details: string; created_at: string }) => {
    const actor = userRow(row.actor_user_id);
    return {
      id: row.id,
      public_id: row.public_id,
      actor_user_id: row.actor_user_id,
      actor_username: actor?.username ?? null,
      actor_display_name: actor?.display_name ?? null,
      actor_avatar_url: imagesOf(app, row.actor_user_id).avatar_url,
      action_type: row.action_type,
      details: parseJson(row.details) ?? {},
      created_at: row.created_at,
    };
  };

  // ---- Messages of a public

  type PublicMessageRow = MessageRow & { public_id: number; parent_id: number | null };
  const messageRow = (pub: PublicRow, idText: string | undefined) => {
    const id = positiveId(idText, "Message id");
    const row = db
      .prepare("SELECT m.*, pm.public_id, pm.parent_id FROM messages m JOIN public_messages pm ON pm.message_id = m.id WHERE m.id = ? AND pm.public_id = ?")
      .get(id, pub.id) as PublicMessageRow | undefined;
    if (!row) throw notFound(PUBLIC_MESSAGES.postNotFound);
    return row;
  };

  const serialize = (rows: PublicMessageRow[]): Record<string, unknown>[] => {
    const base = serializeMessages(app, rows);
    return rows.map((row, i) => {
      const m = base[i]!;
      const out: Record<string, unknown> = { ...m, public_id: row.public_id, author_id: row.user_id, parent_id: row.parent_id, avatar_url: imagesOf(app, row.user_id).avatar_url, email: null };
      delete out.components;
      delete out.poll;
      if (row.parent_id === null) {
        out.comment_count = (db.prepare("SELECT COUNT(*) AS n FROM public_messages WHERE parent_id = ?").get(row.id) as { n: number }).n;
        out.view_count = (db.prepare("SELECT COUNT(*) AS n FROM public_views WHERE message_id = ?").get(row.id) as { n: number }).n;
        const commenters = db
          .prepare("SELECT m.user_id FROM public_messages pm JOIN messages m ON m.id = pm.message_id WHERE pm.parent_id = ? GROUP BY m.user_id ORDER BY MAX(m.id) DESC LIMIT 3")
          .all(row.id) as { user_id: number }[];
        out.last_commenter_avatars = commenters.map((c) => imagesOf(app, c.user_id).avatar_url).filter((a): a is string => !!a);
      } else if (row.reply_to_id !== null) {
        const quoted = db.prepare("SELECT m.*, pm.public_id, pm.parent_id FROM messages m JOIN public_messages pm ON pm.message_id = m.id WHERE m.id = ?").get(row.reply_to_id) as
          | PublicMessageRow
          | undefined;
        const q = quoted ? serializeMessages(app, [quoted])[0]! : null;
        out.reply_to = q ? { id: q.id, content: q.content, author_id: q.user_id, username: q.username, display_name: q.display_name, avatar_url: imagesOf(app, quoted!.user_id).avatar_url, edited_at: q.edited_at } : null;
      }
      return out;
    });
  };

  const page = (pub: PublicRow, parentId: number | null, limit: number, beforeId: number | null) =>
    (
      db
        .prepare(
          `SELECT m.*, pm.public_id, pm.parent_id FROM messages m JOIN public_messages pm ON pm.message_id = m.id
           WHERE pm.public_id = ? AND pm.parent_id IS ? AND (? IS NULL OR m.id < ?) ORDER BY m.id DESC LIMIT ?`,
        )
        .all(pub.id, parentId, beforeId, beforeId, limit) as PublicMessageRow[]
    ).reverse();

  const newestPostId = (pub: PublicRow) =>
    (db.prepare("SELECT MAX(message_id) AS id FROM public_messages WHERE public_id = ? AND parent_id IS NULL").get(pub.id) as { id: number | null }).id ?? 0;

  const contentOf = (value: unknown) => {
    if (value === undefined || value === null) return "";
    if (typeof value !== "string") throw badRequest("content must be text");
    const text = value.trim();
    if ([...text].length > MAX_CONTENT) throw badRequest(`content must be at most ${MAX_CONTENT} characters`);
    return text;
  };
  const mayTakePart = (pub: PublicRow, userId: number) => pub.owner_id === userId || isSubscribed(app, pub.id, userId);

  // ---- The public itself

  r.get(
    "/api/publics",
    (ctx) => {
      const search = (ctx.query.get("search") ?? "").trim().toLowerCase();
      const { limit } = pageArgs(ctx.query, 30);
      const offsetText = ctx.query.get("offset");
      const offset = offsetText === null || offsetText === "0" ? 0 : positiveId(offsetText, "offset");
      const like = `%${search.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
      const rows = db
        .prepare(
          `SELECT * FROM publics WHERE searchable = 1 AND (? = '' OR lower(title) LIKE ? ESCAPE '\\' OR lower(COALESCE(slug, '')) LIKE ? ESCAPE '\\')
           ORDER BY id LIMIT ? OFFSET ?`,
        )
        .all(search, like, like, limit, offset) as PublicRow[];
      return { publics: rows.map((p) => publicAnswer(p, ctx.user.user.id)) };
    },
    auth,
  );

  r.post(
    "/api/publics",
    (ctx) => {
      const me = ctx.user.user;
      const body = ctx.json();
      const title = requiredText(body, "title", { max: MAX_TITLE, label: "Title" });
      const description = optionalText(body, "description", { max: MAX_DESCRIPTION, label: "Description" }) || null;
      let slug: string | null = null;
      if (body.slug !== undefined && body.slug !== null && body.slug !== "") {
        if (typeof body.slug !== "string" || !SLUG.test(body.slug.trim())) throw badRequest(PUBLIC_MESSAGES.slugForm);
        slug = body.slug.trim();
        if (db.prepare("SELECT 1 FROM publics WHERE slug = ?").get(slug)) throw conflict(PUBLIC_MESSAGES.slugTaken);
      }
      if (body.searchable !== undefined && typeof body.searchable !== "boolean") throw badRequest("searchable must be true or false");
      const searchable = body.searchable !== false;
      const id = db.transaction(() => {
        const channelId = Number(db.prepare("INSERT INTO channels (guild_id, name, type, position) VALUES (NULL, ?, 'public', 0)").run(title).lastInsertRowid);
        const at = nowIso();
        const publicId = Number(
          db
            .prepare("INSERT INTO publics (channel_id, owner_id, title, description, avatar_url, banner_url, slug, searchable, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .run(channelId, me.id, title, description, imageField(body, "avatar_url"), imageField(body, "banner_url"), slug, searchable ? 1 : 0, at).lastInsertRowid,
        );
        // Left to the server: the title's link name when it is free and long enough, else one by id.
        if (slug === null) {
          const derived = slugFromTitle(title);
          const chosen = SLUG.test(derived) && !db.prepare("SELECT 1 FROM publics WHERE slug = ?").get(derived) ? derived : `public_${publicId}`;
          db.prepare("UPDATE publics SET slug = ? WHERE id = ?").run(chosen, publicId);
        }
        // The owner follows their own public, so it stands in their chat list.
        db.prepare("INSERT INTO public_subscriptions (public_id, user_id, notifications_enabled, last_read_id, created_at) VALUES (?, ?, 1, 0, ?)").run(publicId, me.id, at);
        return publicId;
      })();
      return { public: publicAnswer(publicById(app, id)!, me.id) };
    },
    auth,
  );

  r.get("/api/publics/subscriptions", (ctx) => {
    const me = ctx.user.user.id;
    const rows = db
      .prepare("SELECT p.*, s.notifications_enabled AS notifications FROM publics p JOIN public_subscriptions s ON s.public_id = p.id AND s.user_id = ? ORDER BY p.id")
      .all(me) as (PublicRow & { notifications: number })[];
    return {
      publics: rows.map((p) => {
        const owner = userRow(p.owner_id);
        const newest = newestPostId(p);
        const last = newest ? (db.prepare("SELECT * FROM messages WHERE id = ?").get(newest) as MessageRow) : null;
        const lastFiles = last ? (db.prepare("SELECT file_id FROM message_files WHERE message_id = ? ORDER BY position").all(last.id) as { file_id: number }[]).map((f) => f.file_id) : [];
        return {
          id: p.id,
          title: p.title,
          owner_id: p.owner_id,
          owner_display_name: owner?.display_name ?? null,
          owner_username: owner?.username ?? null,
          avatar_url: p.avatar_url,
          notifications_enabled: p.notifications === 1,
          last_message: last ? { id: last.id, content: last.content, created_at: last.created_at, user_id: last.user_id, file_ids: lastFiles, message_subtype: last.message_subtype } : null,
        };
      }),
    };
  }, auth);

  r.get(
    "/api/publics/unread-counts",
    (ctx) => {
      const me = ctx.user.user.id;
      const rows = db
        .prepare(
          `SELECT s.public_id AS id, COUNT(pm.message_id) AS n FROM public_subscriptions s
           JOIN public_messages pm ON pm.public_id = s.public_id AND pm.parent_id IS NULL AND pm.message_id > s.last_read_id
           JOIN messages m ON m.id = pm.message_id AND m.user_id <> s.user_id
           WHERE s.user_id = ? GROUP BY s.public_id`,
        )
        .all(me) as { id: number; n: number }[];
      const counts: Record<string, number> = {};
      for (const row of rows) if (row.n > 0) counts[String(row.id)] = row.n;
      return { counts };
    },
    auth,
  );

  r.get("/api/publics/:id", (ctx) => ({ public: publicAnswer(findPublic(ctx.params.id), ctx.user.user.id) }), auth);

  r.patch(
    "/api/publics/:id",
    (ctx) => {
      const me = ctx.user.user.id;
      const pub = findPublic(ctx.params.id);
      if (!canManage(app, pub, me)) throw forbidden(PUBLIC_MESSAGES.managersOnly);
      const body = ctx.json();
      const next = { ...pub };
      if ("title" in body) next.title = requiredText(body, "title", { max: MAX_TITLE, label: "Title" });
      if ("description" in body) next.description = optionalText(body, "description", { max: MAX_DESCRIPTION, label: "Description" }) || null;
      if ("avatar_url" in body) next.avatar_url = imageField(body, "avatar_url");
      if ("banner_url" in body) next.banner_url = imageField(body, "banner_url");
      for (const key of ["comments_enabled", "searchable"] as const) {
        if (!(key in body)) continue;
        if (typeof body[key] !== "boolean") throw badRequest(`${key} must be true or false`);
        next[key] = body[key] ? 1 : 0;
      }
      // An empty link name keeps the one there is.
      if (body.slug !== undefined && body.slug !== null && body.slug !== "") {
        if (typeof body.slug !== "string" || !SLUG.test(body.slug.trim())) throw badRequest(PUBLIC_MESSAGES.slugForm);
        const slug = body.slug.trim();
        if (slug !== pub.slug && db.prepare("SELECT 1 FROM publics WHERE slug = ?").get(slug)) throw conflict(PUBLIC_MESSAGES.slugTaken);
        next.slug = slug;
      }
      if ("default_chat_background" in body) next.default_chat_background = backgroundField(body.default_chat_background);
      db.prepare(
        "UPDATE publics SET title = ?, description = ?, avatar_url = ?, banner_url = ?, comments_enabled = ?, searchable = ?, slug = ?, default_chat_background = ? WHERE id = ?",
      ).run(next.title, next.description, next.avatar_url, next.banner_url, next.comments_enabled, next.searchable, next.slug, next.default_chat_background, pub.id);
      db.prepare("UPDATE channels SET name = ? WHERE id = ?").run(next.title, pub.channel_id);
      audit(pub, me, "public_update", { title: next.title });
      announce(next);
      return { public: publicAnswer(next, me) };
    },
    auth,
  );

  r.delete(
    "/api/publics/:id",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      if (pub.owner_id !== ctx.user.user.id) throw forbidden(PUBLIC_MESSAGES.ownerOnly);
      db.prepare("DELETE FROM channels WHERE id = ?").run(pub.channel_id);
      return { success: true };
    },
    auth,
  );

  r.get(
    "/api/publics/:id/audit-log",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      if (!canManage(app, pub, ctx.user.user.id)) throw forbidden(PUBLIC_MESSAGES.managersOnly);
      const { limit, beforeId } = pageArgs(ctx.query, 30);
      const rows = db
        .prepare("SELECT * FROM public_audit WHERE public_id = ? AND (? IS NULL OR id < ?) ORDER BY id DESC LIMIT ?")
        .all(pub.id, beforeId, beforeId, limit) as Parameters<typeof auditEntry>[0][];
      return { entries: rows.map(auditEntry) };
    },
    auth,
  );

  // ---- Subscriptions

  r.post(
    "/api/publics/:id/subscribe",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      const body = ctx.json();
      const on = body.notifications_enabled !== false;
      const joining = !isSubscribed(app, pub.id, ctx.user.user.id);
      // A new subscriber starts with everything already posted read.
      db.prepare(
        `INSERT INTO public_subscriptions (public_id, user_id, notifications_enabled, last_read_id, created_at) VALUES (?, ?, ?, ?, ?)
         ON CONFLICT(public_id, user_id) DO UPDATE SET notifications_enabled = excluded.notifications_enabled`,
      ).run(pub.id, ctx.user.user.id, on ? 1 : 0, newestPostId(pub), nowIso());
      if (joining) announce(pub);
      return { success: true };
    },
    auth,
  );

  r.post(
    "/api/publics/:id/unsubscribe",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      if (pub.owner_id === ctx.user.user.id) throw badRequest(PUBLIC_MESSAGES.ownerCannotUnsubscribe);
      // Leaving a public also ends its administration.
      db.transaction(() => {
        db.prepare("DELETE FROM public_subscriptions WHERE public_id = ? AND user_id = ?").run(pub.id, ctx.user.user.id);
        db.prepare("DELETE FROM public_admins WHERE public_id = ? AND user_id = ?").run(pub.id, ctx.user.user.id);
      })();
      announce(pub);
      return { success: true };
    },
    auth,
  );

  r.patch(
    "/api/publics/:id/subscription",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      const on = ctx.json().notifications_enabled;
      if (typeof on !== "boolean") throw badRequest("notifications_enabled must be true or false");
      const changed = db.prepare("UPDATE public_subscriptions SET notifications_enabled = ? WHERE public_id = ? AND user_id = ?").run(on ? 1 : 0, pub.id, ctx.user.user.id).changes;
      if (!changed) throw notFound("You are not subscribed to this public");
      return { success: true, notifications_enabled: on };
    },
    auth,
  );

  r.get(
    "/api/publics/:id/subscribers",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      if (!canManage(app, pub, ctx.user.user.id)) throw forbidden(PUBLIC_MESSAGES.subscribersDenied);
      const { limit } = pageArgs(ctx.query, 50);
      const offsetText = ctx.query.get("offset");
      const offset = offsetText === null || offsetText === "0" ? 0 : positiveId(offsetText, "offset");
      const rows = db
        .prepare("SELECT u.id, u.username, u.display_name FROM public_subscriptions s JOIN users u ON u.id = s.user_id WHERE s.public_id = ? ORDER BY s.created_at, u.id LIMIT ? OFFSET ?")
        .all(pub.id, limit, offset) as { id: number; username: string; display_name: string | null }[];
      return { subscribers: rows.map((u) => ({ ...personOf(u), is_owner: u.id === pub.owner_id, is_admin: isPublicAdmin(app, pub.id, u.id) })) };
    },
    auth,
  );

  // ---- Administrators: named by the owner among the subscribers

  const personOf = (u: { id: number; username: string; display_name: string | null }) => ({ user_id: u.id, username: u.username, display_name: u.display_name, avatar_url: imagesOf(app, u.id).avatar_url });

  r.get(
    "/api/publics/:id/admins",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      if (!canManage(app, pub, ctx.user.user.id)) throw forbidden(PUBLIC_MESSAGES.managersOnly);
      const rows = db
        .prepare("SELECT u.id, u.username, u.display_name FROM public_admins a JOIN users u ON u.id = a.user_id WHERE a.public_id = ? ORDER BY a.created_at, u.id")
        .all(pub.id) as { id: number; username: string; display_name: string | null }[];
      return { admins: rows.map(personOf) };
    },
    auth,
  );

  const setAdmin = (add: boolean) => (ctx: Parameters<Parameters<typeof r.put>[1]>[0]) => {
    const me = ctx.user.user.id;
    const pub = findPublic(ctx.params.id);
    if (pub.owner_id !== me) throw forbidden(PUBLIC_MESSAGES.ownerOnly);
    const userId = positiveId(ctx.params.userId, "User id");
    if (userId === pub.owner_id) throw badRequest(PUBLIC_MESSAGES.ownerIsNotAdmin);
    const user = userRow(userId);
    if (add) {
      if (!user || !isSubscribed(app, pub.id, userId)) throw badRequest(PUBLIC_MESSAGES.adminNotSubscriber);
      const added = db.prepare("INSERT OR IGNORE INTO public_admins (public_id, user_id, added_by, created_at) VALUES (?, ?, ?, ?)").run(pub.id, userId, me, nowIso()).changes;
      if (added) audit(pub, me, "admin_add", { user_id: userId, title: user.display_name || user.username });
    } else {
      const removed = db.prepare("DELETE FROM public_admins WHERE public_id = ? AND user_id = ?").run(pub.id, userId).changes;
      if (removed) audit(pub, me, "admin_remove", { user_id: userId, title: user?.display_name || user?.username || String(userId) });
    }
    return { success: true, is_admin: add };
  };
  r.put("/api/publics/:id/admins/:userId", setAdmin(true), auth);
  r.delete("/api/publics/:id/admins/:userId", setAdmin(false), auth);

  r.post(
    "/api/publics/:id/read",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      const given = ctx.json().last_message_id;
      if (given !== undefined && given !== null && !(Number.isSafeInteger(given) && (given as number) > 0)) throw badRequest("last_message_id must be a positive integer");
      // Never past the newest post, never back.
      const upTo = Math.min(typeof given === "number" ? given : Infinity, newestPostId(pub));
      db.prepare("UPDATE public_subscriptions SET last_read_id = MAX(last_read_id, ?) WHERE public_id = ? AND user_id = ?").run(upTo, pub.id, ctx.user.user.id);
      return { success: true };
    },
    auth,
  );

  // ---- Posts and comments

  r.get(
    "/api/publics/:id/messages",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      const { limit, beforeId } = pageArgs(ctx.query, POST_PAGE);
      const rows = page(pub, null, limit, beforeId);
      const seen = db.prepare("INSERT OR IGNORE INTO public_views (message_id, user_id) VALUES (?, ?)");
      for (const row of rows) seen.run(row.id, ctx.user.user.id);
      return { messages: serialize(rows) };
    },
    auth,
  );

  r.get(
    "/api/publics/:id/messages/:messageId/comments",
    (ctx) => {
      const pub = findPublic(ctx.params.id);
      const post = messageRow(pub, ctx.params.messageId);
      if (post.parent_id !== null) throw notFound(PUBLIC_MESSAGES.postNotFound);
      const { limit, beforeId } = pageArgs(ctx.query, MAX_PAGE);
      return { comments: serialize(page(pub, post.id, limit, beforeId)) };
    },
    auth,
  );

  r.get(
    "/api/publics/:id/messages/:messageId/files",
    (ctx) => {
      const row = messageRow(findPublic(ctx.params.id), ctx.params.messageId);
      const files = db.prepare("SELECT f.* FROM message_files mf JOIN files f ON f.id = mf.file_id WHERE mf.message_id = ? ORDER BY mf.position").all(row.id) as FileRow[];
      return { files: files.map(serializeFile) };
    },
    auth,
  );

  r.post(
    "/api/publics/:id/messages",
    (ctx) => {
      const me = ctx.user.user.id;
      const pub = findPublic(ctx.params.id);
      const body = ctx.json();
      const parentId = body.parent_id === undefined || body.parent_id === null ? null : positiveId(String(body.parent_id), "parent_id");
      let replyTo: number | null = null;
      if (parentId === null) {
        if (pub.owner_id !== me) throw forbidden(PUBLIC_MESSAGES.ownerPostsOnly);
      } else {
        const parent = messageRow(pub, String(parentId));
        if (parent.parent_id !== null) throw badRequest("parent_id must be a post");
        if (pub.comments_enabled !== 1) throw forbidden(PUBLIC_MESSAGES.commentsOff);
        if (!mayTakePart(pub, me)) throw forbidden(PUBLIC_MESSAGES.subscribersOnly);
        if (body.reply_to_id !== undefined && body.reply_to_id !== null) {
          const quoted = messageRow(pub, String(body.reply_to_id));
          if (quoted.parent_id !== parentId) throw badRequest("reply_to_id must be a comment of the same post");
          replyTo = quoted.id;
        }
      }
      // A forward is a post of its own: only the owner writes one, never as a comment.
      if (body.forward_from !== undefined && body.forward_from !== null && parentId !== null) throw badRequest(PUBLIC_MESSAGES.forwardAsComment);
      const forwarded = forwardRecord(app, me, body.forward_from);
      const content = contentOf(body.content);
      const fileIds = idList(body.file_ids, "file_ids");
      checkFiles(app, me, fileIds);
      if (!content && fileIds.length === 0 && !forwarded) throw badRequest(PUBLIC_MESSAGES.emptyPost);
      const subtype = body.message_subtype === undefined || body.message_subtype === null ? null : body.message_subtype;
      if (subtype !== null && subtype !== "video_note") throw badRequest('message_subtype must be "video_note" or absent');
      markSpoilers(app, fileIds, idList(body.spoiler_file_ids, "spoiler_file_ids"));
      const id = db.transaction(() => {
        const messageId = Number(
          db
            .prepare("INSERT INTO messages (channel_id, user_id, content, created_at, reply_to_id, message_subtype, forwarded) VALUES (?, ?, ?, ?, ?, ?, ?)")
            .run(pub.channel_id, me, content, nowIso(), replyTo, subtype, forwarded ? JSON.stringify({ ...forwarded, forwarded_at: nowIso() }) : null).lastInsertRowid,
        );
        const attach = db.prepare("INSERT INTO message_files (message_id, file_id, position) VALUES (?, ?, ?)");
        fileIds.forEach((fileId, position) => attach.run(messageId, fileId, position));
        db.prepare("INSERT INTO public_messages (message_id, public_id, parent_id) VALUES (?, ?, ?)").run(messageId, pub.id, parentId);
        // The author has read what they wrote.
        if (parentId === null) db.prepare("UPDATE public_subscriptions SET last_read_id = MAX(last_read_id, ?) WHERE public_id = ? AND user_id = ?").run(messageId, pub.id, me);
        return messageId;
      })();
      const message = serialize([messageRow(pub, String(id))])[0]!;
      const recipients = audience(pub);
      tell(recipients, "public:message:create", { public_id: pub.id, message });
      for (const hook of publicHooks(app).created) {
        try {
          hook(pub, message, recipients);
        } catch (err) {
          app.log.error("Publics", `post hook failed: ${err instanceof Error ? err.message : String(err)}`);
        }
      }
      return { message };
    },
    auth,
  );

  r.patch(
    "/api/publics/:id/messages/:messageId",
    (ctx) => {
      const me = ctx.user.user.id;
      const pub = findPublic(ctx.params.id);
      const row = messageRow(pub, ctx.params.messageId);
      if (row.user_id !== me) throw forbidden(PUBLIC_MESSAGES.authorOnly);
      const body = ctx.json();
      const content = contentOf(body.content);
      const oldFiles = (db.prepare("SELECT file_id FROM message_files WHERE message_id = ? ORDER BY position").all(row.id) as { file_id: number }[]).map((f) => f.file_id);
      const files = body.file_ids === undefined ? oldFiles : idList(body.file_ids, "file_ids");
      checkFiles(app, me, files, new Set(oldFiles));
      if (!content && files.length === 0) throw badRequest(PUBLIC_MESSAGES.emptyPost);
      db.transaction(() => {
        db.prepare("INSERT INTO message_edits (message_id, old_content, old_file_ids, edited_by, edited_at) VALUES (?, ?, ?, ?, ?)").run(row.id, row.content, JSON.stringify(oldFiles), me, nowIso());
        db.prepare("UPDATE messages SET content = ?, edited_at = ? WHERE id = ?").run(content, nowIso(), row.id);
        if (body.file_ids !== undefined) {
          db.prepare("DELETE FROM message_files WHERE message_id = ?").run(row.id);
          const attach = db.prepare("INSERT INTO message_files (message_id, file_id, position) VALUES (?, ?, ?)");
          files.forEach((fileId, position) => attach.run(row.id, fileId, position));
        }
        markSpoilers(app, files, idList(body.spoiler_file_ids, "spoiler_file_ids"));
      })();
      const message = serialize([messageRow(pub, String(row.id))])[0]!;
      tell(audience(pub), "public:message:update", { public_id: pub.id, message });
      return { message };
    },
    auth,
  );

  r.delete(
    "/api/publics/:id/messages/:messageId",
    (ctx) => {
      const me = ctx.user.user.id;
      const pub = findPublic(ctx.params.id);
      const row = messageRow(pub, ctx.params.messageId);
      if (row.user_id !== me && !canManage(app, pub, me)) throw forbidden(PUBLIC_MESSAGES.managersOnly);
      db.transaction(() => {
        // A post takes its comments along.
        if (row.parent_id === null) db.prepare("DELETE FROM messages WHERE id IN (SELECT message_id FROM public_messages WHERE parent_id = ?)").run(row.id);
        db.prepare("DELETE FROM messages WHERE id = ?").run(row.id);
      })();
      if (row.user_id !== me) audit(pub, me, "message_delete", { message_id: row.id });
      tell(audience(pub), "public:message:delete", { public_id: pub.id, message_id: row.id, parent_id: row.parent_id });
      return { success: true };
    },
    auth,
  );

  const react = (add: boolean) => (ctx: Parameters<Parameters<typeof r.post>[1]>[0]) => {
    const me = ctx.user.user.id;
    const pub = findPublic(ctx.params.id);
    const row = messageRow(pub, ctx.params.messageId);
    if (!mayTakePart(pub, me)) throw forbidden(PUBLIC_MESSAGES.subscribersOnly);
    const emoji = requiredText(ctx.json(), "emoji", { max: 64, label: "emoji" });
    if (add) db.prepare("INSERT OR IGNORE INTO reactions (message_id, user_id, emoji, created_at) VALUES (?, ?, ?, ?)").run(row.id, me, emoji, nowIso());
    else db.prepare("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?").run(row.id, me, emoji);
    const message = serialize([messageRow(pub, String(row.id))])[0]!;
    tell(audience(pub), "public:message:update", { public_id: pub.id, message });
    return { message: { id: row.id, reactions: message.reactions } };
  };
  r.post("/api/publics/:id/messages/:messageId/reactions", react(true), auth);
  r.delete("/api/publics/:id/messages/:messageId/reactions", react(false), auth);
}
