// The notification inbox: one list per user, filled by the other modules' events (mentions and
// replies in guild channels, new posts of the publics a user follows with notifications on,
// friend requests and acceptances). Each new entry reaches the recipient's sockets as
// "notification:create"; the owner lists, counts, marks read and deletes their own entries only.
import type { App, UserRow } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { badRequest, notFound } from "../http/errors.js";
import { friendHooks, hasBlocked } from "./friends.js";
import { memberPermissionBits } from "./guildManagement.js";
import { PERM, holds } from "./guildRights.js";
import { guildById } from "./guilds.js";
import { canReadChannel, channelById, messagingState, type MessageRow } from "./messaging.js";
import { publicHooks, slugFromTitle } from "./publics.js";

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS inbox_notifications (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        type TEXT NOT NULL,
        title TEXT NOT NULL,
        body TEXT NOT NULL,
        created_at TEXT NOT NULL,
        is_read INTEGER NOT NULL DEFAULT 0,
        channel_id INTEGER,
        guild_id INTEGER,
        source_id INTEGER
      );
      CREATE INDEX IF NOT EXISTS inbox_notifications_user ON inbox_notifications(user_id, id);
    `),
];

export const INBOX_PAGE = 50;
const MAX_PAGE = 100;
const MAX_BODY = 200;

interface InboxRow {
  id: number;
  user_id: number;
  type: string;
  title: string;
  body: string;
  created_at: string;
  is_read: number;
  channel_id: number | null;
  guild_id: number | null;
  source_id: number | null;
}

export interface NewNotification {
  type: string;
  title: string;
  body: string;
  channel_id?: number | null;
  guild_id?: number | null;
  source_id?: number | null;
  created_at?: string;
}

function serialize(row: InboxRow): Record<string, unknown> {
  return {
    id: row.id,
    type: row.type,
    title: row.title,
    body: row.body,
    created_at: row.created_at,
    is_read: row.is_read === 1,
    channel_id: row.channel_id,
    guild_id: row.guild_id,
    source_id: row.source_id,
  };
}

const shortBody = (text: string) => (text.length > MAX_BODY ? `${text.slice(0, MAX_BODY - 1)}…` : text);
/** The word after " #" in a title names the channel; a name with spaces keeps them as "-". */
const channelWord = (name: string) => name.trim().replace(/\s+/g, "-");
const nameOf = (u: Pick<UserRow, "username" | "display_name">) => u.display_name || u.username;

/** Stores one entry and tells the recipient's sockets; answers the entry as listed. */
export function addNotification(app: App, userId: number, n: NewNotification): Record<string, unknown> {
  const id = Number(
    app.db
      .prepare("INSERT INTO inbox_notifications (user_id, type, title, body, created_at, channel_id, guild_id, source_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .run(userId, n.type, n.title, shortBody(n.body), n.created_at ?? nowIso(), n.channel_id ?? null, n.guild_id ?? null, n.source_id ?? null).lastInsertRowid,
  );
  const entry = serialize(app.db.prepare("SELECT * FROM inbox_notifications WHERE id = ?").get(id) as InboxRow);
  app.hub?.sendToUser(userId, { type: "notification:create", data: entry });
  return entry;
}

/** The users a message names: "<@id>" or "@username" (not a longer name that starts alike). */
function mentionedUsers(app: App, content: string): number[] {
  const ids = new Set<number>();
  for (const m of content.matchAll(/<@(\d{1,15})>/g)) ids.add(Number(m[1]));
  const lookup = app.db.prepare("SELECT id FROM users WHERE username = ? COLLATE NOCASE AND deleted_at IS NULL");
  for (const m of content.matchAll(/(^|[^\p{L}\p{N}_<])@([\p{L}\p{N}_.-]{1,64})/gu)) {
    const name = m[2]!.replace(/[.-]+$/, "");
    const row = lookup.get(name) as { id: number } | undefined;
    if (row) ids.add(row.id);
  }
  return [...ids];
}

function onMessage(app: App, row: MessageRow): void {
  if (row.is_deleted === 1 || !row.content) return;
  const channel = channelById(app, row.channel_id);
  if (!channel || channel.guild_id === null) return;
  const author = app.db.prepare("SELECT * FROM users WHERE id = ?").get(row.user_id) as UserRow | undefined;
  if (!author) return;
  const where = ` #${channelWord(channel.name ?? "")}`;
  const base = { body: row.content, channel_id: channel.id, guild_id: channel.guild_id, source_id: row.id };
  // Only someone who may read the channel, has not blocked the author, and is not the author.
  const reaches = (userId: number) => {
    if (userId === author.id || hasBlocked(app, userId, author.id)) return false;
    const user = app.db.prepare("SELECT deleted_at FROM users WHERE id = ?").get(userId) as { deleted_at: string | null } | undefined;
    return !!user && user.deleted_at === null && canReadChannel(app, channel, userId);
  };
  const told = new Set<number>();
  for (const userId of mentionedUsers(app, row.content)) {
    if (!reaches(userId)) continue;
    told.add(userId);
    addNotification(app, userId, { ...base, type: "mention", title: `${nameOf(author)} mentioned you in${where}` });
  }
  // "@everyone" reaches every reader of the channel, "@here" those connected now; each only when
  // the author holds the right to use it, and nobody twice.
  const guild = guildById(app, channel.guild_id);
  const bits = guild ? memberPermissionBits(app, guild, author.id) : 0n;
  const everyone = /(^|[^\p{L}\p{N}_])@everyone(?![\p{L}\p{N}_])/u.test(row.content) && holds(bits, PERM.MENTION_EVERYONE);
  const here = /(^|[^\p{L}\p{N}_])@here(?![\p{L}\p{N}_])/u.test(row.content) && holds(bits, PERM.MENTION_HERE);
  if (everyone || here) {
    const members = app.db.prepare("SELECT user_id FROM guild_members WHERE guild_id = ? ORDER BY user_id").all(channel.guild_id) as { user_id: number }[];
    for (const { user_id: userId } of members) {
      if (told.has(userId) || !reaches(userId) || (!everyone && !app.hub?.isConnected(userId))) continue;
      told.add(userId);
      addNotification(app, userId, { ...base, type: "mention", title: `${nameOf(author)} mentioned ${everyone ? "@everyone" : "@here"} in${where}` });
    }
  }
  if (row.reply_to_id !== null) {
    const quoted = app.db.prepare("SELECT user_id FROM messages WHERE id = ? AND channel_id = ?").get(row.reply_to_id, channel.id) as { user_id: number } | undefined;
    // A reply that also mentions its addressee is one entry, the mention.
    if (quoted && !told.has(quoted.user_id) && reaches(quoted.user_id)) {
      addNotification(app, quoted.user_id, { ...base, type: "reply", title: `${nameOf(author)} replied in${where}` });
    }
  }
}

export function register(app: App): void {
  migrate(app.db, "inbox", MIGRATIONS);
  const db = app.db;
  const r = app.router;
  const auth = { auth: "required" as const };

  app.accountDeletedHooks.push((userId) => {
    db.prepare("DELETE FROM inbox_notifications WHERE user_id = ?").run(userId);
  });

  messagingState(app).created.push((row) => onMessage(app, row));

  publicHooks(app).created.push((pub, message, recipients) => {
    if (message.parent_id !== null && message.parent_id !== undefined) return;
    const authorId = message.author_id ?? message.user_id;
    const wanted = db.prepare("SELECT 1 FROM public_subscriptions WHERE public_id = ? AND user_id = ? AND notifications_enabled = 1");
    const word = pub.slug || slugFromTitle(pub.title) || `public_${pub.id}`;
    for (const userId of recipients) {
      if (userId === authorId || !wanted.get(pub.id, userId)) continue;
      addNotification(app, userId, {
        type: "public_message",
        title: `New post in #${word}`,
        body: typeof message.content === "string" && message.content ? message.content : pub.title,
        source_id: pub.id,
      });
    }
  });

  friendHooks(app).requested.push((to, from) => {
    addNotification(app, to.id, { type: "friend_request", title: "Friend request", body: `${nameOf(from)} wants to add you as a friend`, source_id: from.id });
  });
  friendHooks(app).accepted.push((requester, accepter) => {
    addNotification(app, requester.id, { type: "friend_accepted", title: "Friend request accepted", body: `${nameOf(accepter)} accepted your friend request`, source_id: accepter.id });
  });

  const count = (text: string | null, label: string, fallback: number, min: number, max: number) => {
    if (text === null || text === "") return fallback;
    const n = /^\d{1,6}$/.test(text) ? Number(text) : NaN;
    if (!Number.isInteger(n) || n < min || n > max) throw badRequest(`${label} must be an integer from ${min} to ${max}`);
    return n;
  };

  const ownEntry = (text: string | undefined, userId: number): InboxRow => {
    const id = text !== undefined && /^\d{1,15}$/.test(text) ? Number(text) : 0;
    const row = db.prepare("SELECT * FROM inbox_notifications WHERE id = ? AND user_id = ?").get(id, userId) as InboxRow | undefined;
    if (!row) throw notFound("Notification not found");
    return row;
  };

  r.get(
    "/api/notifications",
    (ctx) => {
      const limit = count(ctx.query.get("limit"), "limit", INBOX_PAGE, 1, MAX_PAGE);
      const offset = count(ctx.query.get("offset"), "offset", 0, 0, 1_000_000);
      const flag = ctx.query.get("unread_only");
      if (flag !== null && !["true", "false", "1", "0", ""].includes(flag)) throw badRequest("unread_only must be true or false");
      const unreadOnly = flag === "true" || flag === "1";
      const rows = db
        .prepare(`SELECT * FROM inbox_notifications WHERE user_id = ? ${unreadOnly ? "AND is_read = 0" : ""} ORDER BY id DESC LIMIT ? OFFSET ?`)
        .all(ctx.user.user.id, limit, offset) as InboxRow[];
      return { notifications: rows.map(serialize) };
    },
    auth,
  );

  r.get(
    "/api/notifications/unread-count",
    (ctx) => ({ count: (db.prepare("SELECT COUNT(*) AS n FROM inbox_notifications WHERE user_id = ? AND is_read = 0").get(ctx.user.user.id) as { n: number }).n }),
    auth,
  );

  r.post(
    "/api/notifications/read-all",
    (ctx) => {
      const changed = db.prepare("UPDATE inbox_notifications SET is_read = 1 WHERE user_id = ? AND is_read = 0").run(ctx.user.user.id).changes;
      return { success: true, updated: changed };
    },
    auth,
  );

  r.post(
    "/api/notifications/:id/read",
    (ctx) => {
      const row = ownEntry(ctx.params.id, ctx.user.user.id);
      db.prepare("UPDATE inbox_notifications SET is_read = 1 WHERE id = ?").run(row.id);
      return { success: true };
    },
    auth,
  );

  r.delete(
    "/api/notifications/:id",
    (ctx) => {
      const row = ownEntry(ctx.params.id, ctx.user.user.id);
      db.prepare("DELETE FROM inbox_notifications WHERE id = ?").run(row.id);
      return { success: true };
    },
    auth,
  );

  r.delete(
    "/api/notifications",
    (ctx) => ({ success: true, deleted: db.prepare("DELETE FROM inbox_notifications WHERE user_id = ?").run(ctx.user.user.id).changes }),
    auth,
  );

  if (!app.config.testControl) return;
  // Entries without an event behind them: {user_id, count?, type?, title?, body?, is_read?}.
  r.post("/__test/notifications/seed", (ctx) => {
    const body = ctx.json() as Record<string, unknown>;
    const userId = body.user_id;
    if (!Number.isSafeInteger(userId) || (userId as number) <= 0) throw badRequest("user_id must be a positive integer");
    const n = body.count === undefined ? 1 : Number(body.count);
    if (!Number.isSafeInteger(n) || n < 1 || n > 1000) throw badRequest("count must be an integer from 1 to 1000");
    const text = (key: string, fallback: string) => (typeof body[key] === "string" ? (body[key] as string) : fallback);
    const ids: number[] = [];
    db.transaction(() => {
      for (let i = 1; i <= n; i++) {
        const at = new Date(Date.now() - (n - i) * 1000).toISOString();
        const r = db
          .prepare("INSERT INTO inbox_notifications (user_id, type, title, body, created_at, is_read) VALUES (?, ?, ?, ?, ?, ?)")
          .run(userId, text("type", "system"), `${text("title", "Notice")} ${i}`, text("body", `Entry ${i}`), at, body.is_read === true ? 1 : 0);
        ids.push(Number(r.lastInsertRowid));
      }
    })();
    return { ids };
  });
}
