// Live messaging: the socket side (history on join, sending, typing) and the REST side of
// edits, deletions, reactions, read state, unread counts and uploads. Every change
// reaches the sockets of everyone who reads the channel, the author's own included.
import type { App, UserRow } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../http/errors.js";
import type { ChannelRow } from "./guilds.js";
import { guildVoiceLinks } from "./guildManagement.js";
import { PERM, holds } from "./guildRights.js";
import {
  DEFAULT_PAGE,
  MAX_CONTENT,
  canReadChannel,
  channelById,
  checkMayAct,
  checkMaySend,
  messagePage,
  messagingState,
  positiveId,
  readableChannel,
  readableMessage,
  createMessage,
  serializeMessages,
  type MessageRow,
} from "./messaging.js";

export const MAX_FILES = 10;
const MAX_EMOJI = 64;

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS read_states (
        channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id),
        last_read_message_id INTEGER NOT NULL,
        PRIMARY KEY (channel_id, user_id)
      );
      CREATE TABLE IF NOT EXISTS file_blobs (
        file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
        access_key TEXT NOT NULL,
        data BLOB NOT NULL
      );
    `),
];

type Frame = { type: string; [k: string]: unknown };

/** Who reads a channel: a chat's participants or a guild's members. */
export function readers(app: App, channel: ChannelRow): number[] {
  const rows =
    channel.guild_id === null
      ? app.db.prepare("SELECT user_id FROM dm_participants WHERE channel_id = ?").all(channel.id)
      : app.db.prepare("SELECT user_id FROM guild_members WHERE guild_id = ?").all(channel.guild_id);
  return (rows as { user_id: number }[]).map((r) => r.user_id);
}

export function toReaders(app: App, channelId: number, frame: Frame, except?: number): void {
  const channel = channelById(app, channelId);
  if (!channel || !app.hub) return;
  for (const id of readers(app, channel)) if (id !== except) app.hub.sendToUser(id, frame);
}

export const messageFrame = (app: App, type: string, row: MessageRow): Frame => ({ type, data: serializeMessages(app, [row])[0] });

function lastReadOf(app: App, channelId: number, userId: number): number | null {
  const row = app.db.prepare("SELECT last_read_message_id AS id FROM read_states WHERE channel_id = ? AND user_id = ?").get(channelId, userId) as
    | { id: number }
    | undefined;
  return row?.id ?? null;
}

function markRead(app: App, channelId: number, userId: number, upTo: number | null): number | null {
  const last = upTo ?? ((app.db.prepare("SELECT MAX(id) AS id FROM messages WHERE channel_id = ?").get(channelId) as { id: number | null }).id ?? null);
  if (last === null) return null;
  // Reading never moves the mark back (an older device's late report).
  app.db
    .prepare(
      `INSERT INTO read_states (channel_id, user_id, last_read_message_id) VALUES (?, ?, ?)
       ON CONFLICT (channel_id, user_id) DO UPDATE SET last_read_message_id = MAX(last_read_message_id, excluded.last_read_message_id)`,
    )
    .run(channelId, userId, last);
  return last;
}

const userById = (app: App, id: number) => app.db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;

// ---------------------------------------------------------------------------------------------
// Checks shared by the socket and REST

export function idList(value: unknown, label: string): number[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || !value.every((v) => Number.isSafeInteger(v) && v > 0)) throw badRequest(`${label} must be a list of file ids`);
  return [...new Set(value as number[])];
}

function content(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value !== "string") throw badRequest("content must be text");
  if ([...value].length > MAX_CONTENT) throw badRequest(`content must be at most ${MAX_CONTENT} characters`);
  return value;
}

/** Files the user may attach: their own uploads, and those already on the message being edited. */
export function checkFiles(app: App, userId: number, ids: number[], keep: Set<number> = new Set()): void {
  if (ids.length > MAX_FILES) throw badRequest(`at most ${MAX_FILES} files per message`);
  for (const id of ids) {
    if (keep.has(id)) continue;
    const row = app.db.prepare("SELECT uploader_id FROM files WHERE id = ?").get(id) as { uploader_id: number } | undefined;
    if (!row || row.uploader_id !== userId) throw badRequest(`file ${id} is not one of your uploads`);
  }
}

export function markSpoilers(app: App, fileIds: number[], spoilers: number[]): void {
  const mark = app.db.prepare("UPDATE files SET is_spoiler = 1 WHERE id = ?");
  for (const id of spoilers) if (fileIds.includes(id)) mark.run(id);
}

function authorName(app: App, id: number): string | null {
  const user = userById(app, id);
  return user ? (user.display_name?.trim() || user.username).slice(0, 200) : null;
}

/** A public's post (never a comment) as a forward source: anyone signed in may read one. */
function publicPostSource(app: App, postId: number): { row: MessageRow; title: string; avatar: string | null } {
  const found = app.db
    .prepare("SELECT p.title AS title, p.avatar_url AS avatar FROM public_messages pm JOIN publics p ON p.id = pm.public_id WHERE pm.message_id = ? AND pm.parent_id IS NULL")
    .get(postId) as { title: string; avatar: string | null } | undefined;
  const row = found ? (app.db.prepare("SELECT * FROM messages WHERE id = ?").get(postId) as MessageRow | undefined) : undefined;
  if (!found || !row || row.is_deleted === 1) throw notFound("Post not found");
  return { row, title: found.title, avatar: found.avatar };
}

/**
 * The stored form of a `forward_from` record: a chat message the sender reads, or a post of a
 * public. Author and source names come from the source itself, never from what the forwarder typed,
 * except a chat's name, which only the forwarder's side knows.
 */
export function forwardRecord(app: App, userId: number, value: unknown): Record<string, unknown> | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "object" || Array.isArray(value)) throw badRequest("forward_from must be an object");
  const f = value as Record<string, unknown>;
  if (f.source_type !== "message" && f.source_type !== "public") throw badRequest('forward_from.source_type must be "message" or "public"');
  if (!Number.isSafeInteger(f.source_id) || (f.source_id as number) <= 0) throw badRequest("forward_from.source_id must be a message id");
  const text = (k: string) => (typeof f[k] === "string" ? (f[k] as string).slice(0, 200) : "");
  if (f.source_type === "public") {
    const post = publicPostSource(app, f.source_id as number);
    return {
      source_type: "public",
      source_id: post.row.id,
      from_author_id: post.row.user_id,
      from_author_name: authorName(app, post.row.user_id) ?? text("from_author_name"),
      from_source_name: post.title,
      from_source_avatar_url: post.avatar,
      content: post.row.content,
    };
  }
  // The sender must read the source: forwarding never leaks another channel's message.
  const source = readableMessage(app, f.source_id as number, userId);
  if (source.is_deleted === 1) throw notFound("Message not found");
  const channel = channelById(app, source.channel_id);
  return {
    source_type: "message",
    source_id: source.id,
    source_subtype: channel?.guild_id === null ? "dm" : "channel",
    from_author_id: source.user_id,
    from_author_name: authorName(app, source.user_id) ?? text("from_author_name"),
    from_source_name: text("from_source_name"),
    content: source.content,
  };
}

/** A "message" frame from a socket: checked, stored and delivered; answers the stored row. */
function sendFromSocket(app: App, userId: number, frame: Frame): MessageRow {
  const channelId = positiveId(typeof frame.channel_id === "number" ? String(frame.channel_id) : undefined, "channel_id");
  const channel = readableChannel(app, channelId, userId);
  checkMaySend(app, channel, userId);
  const text = content(frame.content);
  const fileIds = idList(frame.file_ids, "file_ids");
  checkFiles(app, userId, fileIds);
  const spoilers = idList(frame.spoiler_file_ids, "spoiler_file_ids");
  let replyTo: number | null = null;
  if (frame.reply_to_id !== undefined && frame.reply_to_id !== null) {
    if (!Number.isSafeInteger(frame.reply_to_id)) throw badRequest("reply_to_id must be a message id");
    const target = app.db.prepare("SELECT channel_id FROM messages WHERE id = ?").get(frame.reply_to_id) as { channel_id: number } | undefined;
    if (!target || target.channel_id !== channel.id) throw badRequest("reply_to_id must be a message of this channel");
    replyTo = frame.reply_to_id as number;
  }
  const forwarded = forwardRecord(app, userId, frame.forward_from);
  let subtype: string | null = null;
  if (frame.message_subtype !== undefined && frame.message_subtype !== null) {
    if (frame.message_subtype !== "video_note") throw badRequest('message_subtype must be "video_note"');
    subtype = "video_note";
  }
  if (!text.trim() && fileIds.length === 0 && !forwarded) throw badRequest("an empty message needs files or a forward");
  markSpoilers(app, fileIds, spoilers);
  const row = createMessage(app, { channel_id: channel.id, user_id: userId, content: text, file_ids: fileIds, reply_to_id: replyTo, forwarded, message_subtype: subtype });
  markRead(app, channel.id, userId, row.id);
  return row;
}

// ---------------------------------------------------------------------------------------------

export function register(app: App): void {
  migrate(app.db, "messagingLive", MIGRATIONS);
  const hub = app.hub;
  if (!hub) throw new Error("the socket module registers before live messaging");
  const state = messagingState(app);
  const r = app.router;
  const auth = { auth: "required" as const };

  state.created.push((row) => toReaders(app, row.channel_id, messageFrame(app, "message:create", row)));
  state.chatOpened.push((channelId, userIds) => {
    for (const id of userIds) hub.sendToUser(id, { type: "dm:directory-update", data: { channel_id: channelId } });
  });

  // A refused frame answers an error frame and keeps the socket open.
  const guarded = (type: string, run: (userId: number, frame: Frame, sessionId: string) => void) =>
    hub.onClientMessage(type, (client, frame) => {
      try {
        run(client.userId, frame, client.sessionId);
      } catch (err) {
        const message = err instanceof Error ? err.message : String(err);
        hub.sendToSession(client.sessionId, { type: "error", data: { for: type, message } });
      }
    });

  guarded("join-channel", (userId, frame, sessionId) => {
    const raw = frame.channel_id;
    const id = typeof raw === "number" || typeof raw === "string" ? Number(raw) : NaN;
    const channel = Number.isSafeInteger(id) && id > 0 ? channelById(app, id) : undefined;
    if (!channel || !canReadChannel(app, channel, userId)) {
      hub.sendToSession(sessionId, { type: "channel:access-denied", channel_id: raw ?? null });
      return;
    }
    hub.sendToSession(sessionId, {
      type: "history",
      channel_id: channel.id,
      last_read_message_id: lastReadOf(app, channel.id, userId),
      data: serializeMessages(app, messagePage(app, channel.id, DEFAULT_PAGE, null)),
    });
  });

  guarded("message", (userId, frame) => {
    sendFromSocket(app, userId, frame);
  });

  for (const type of ["typing-start", "typing-stop"]) {
    guarded(type, (userId, frame) => {
      const id = typeof frame.channel_id === "number" ? frame.channel_id : NaN;
      const channel = Number.isSafeInteger(id) && id > 0 ? channelById(app, id) : undefined;
      if (!channel || !canReadChannel(app, channel, userId)) return;
      const user = userById(app, userId);
      const data =
        type === "typing-start"
          ? { channel_id: channel.id, user_id: userId, username: user?.username ?? null, display_name: user?.display_name ?? null }
          : { channel_id: channel.id, user_id: userId };
      toReaders(app, channel.id, { type, data }, userId);
    });
  }

  const ownMessage = (id: string | undefined, userId: number, verb: string): MessageRow => {
    const row = readableMessage(app, positiveId(id, "Message id"), userId);
    if (row.is_deleted === 1) throw notFound("Message not found");
    if (row.user_id !== userId) throw forbidden(`You can only ${verb} your own messages`);
    return row;
  };
  const fresh = (id: number) => app.db.prepare("SELECT * FROM messages WHERE id = ?").get(id) as MessageRow;
  const fileIdsOf = (id: number) =>
    (app.db.prepare("SELECT file_id FROM message_files WHERE message_id = ? ORDER BY position").all(id) as { file_id: number }[]).map((f) => f.file_id);

  r.patch(
    "/api/messages/:id",
    (ctx) => {
      const me = ctx.user.user.id;
      const row = ownMessage(ctx.params.id, me, "edit");
      checkMayAct(app, channelById(app, row.channel_id)!, me);
      const body = ctx.json();
      const text = content(body.content);
      const oldFiles = fileIdsOf(row.id);
      const files = body.file_ids === undefined ? oldFiles : idList(body.file_ids, "file_ids");
      checkFiles(app, me, files, new Set(oldFiles));
      if (!text.trim() && files.length === 0) throw badRequest("an edited message needs text or files");
      app.db.transaction(() => {
        app.db
          .prepare("INSERT INTO message_edits (message_id, old_content, old_file_ids, edited_by, edited_at) VALUES (?, ?, ?, ?, ?)")
          .run(row.id, row.content, JSON.stringify(oldFiles), me, nowIso());
        app.db.prepare("UPDATE messages SET content = ?, edited_at = ? WHERE id = ?").run(text, nowIso(), row.id);
        if (body.file_ids !== undefined) {
          app.db.prepare("DELETE FROM message_files WHERE message_id = ?").run(row.id);
          const attach = app.db.prepare("INSERT INTO message_files (message_id, file_id, position) VALUES (?, ?, ?)");
          files.forEach((f, i) => attach.run(row.id, f, i));
        }
        markSpoilers(app, files, idList(body.spoiler_file_ids, "spoiler_file_ids"));
      })();
      const updated = fresh(row.id);
      toReaders(app, updated.channel_id, messageFrame(app, "message:update", updated));
      return { message: serializeMessages(app, [updated])[0] };
    },
    auth,
  );

  r.delete(
    "/api/messages/:id",
    (ctx) => {
      const me = ctx.user.user.id;
      const mode = ctx.query.get("mode") ?? "soft";
      if (mode !== "soft") throw badRequest('mode must be "soft"');
      const row = readableMessage(app, positiveId(ctx.params.id, "Message id"), me);
      if (row.is_deleted === 1) throw notFound("Message not found");
      const channel = channelById(app, row.channel_id)!;
      const owner =
        channel.guild_id !== null &&
        (app.db.prepare("SELECT owner_id FROM guilds WHERE id = ?").get(channel.guild_id) as { owner_id: number } | undefined)?.owner_id === me;
      // In a guild, the delete right (or administrator) removes anyone's message.
      const bits = channel.guild_id !== null && row.user_id !== me && !owner ? guildVoiceLinks(app).permissionsOf(channel.guild_id, me) : null;
      const moderator = bits !== null && holds(bits, PERM.DELETE_MESSAGES);
      if (row.user_id !== me && !owner && !moderator) throw forbidden("You can only delete your own messages");
      app.db.prepare("UPDATE messages SET is_deleted = 1 WHERE id = ?").run(row.id);
      const result = { id: row.id, hard_deleted: false };
      toReaders(app, row.channel_id, { type: "message:delete", data: { channel_id: row.channel_id, ...result } });
      return { result };
    },
    auth,
  );

  const MAX_DISTINCT_REACTIONS = 10;
  const reaction = (add: boolean) => (ctx: Parameters<Parameters<typeof r.post>[1]>[0]) => {
    const me = ctx.user.user.id;
    const row = readableMessage(app, positiveId(ctx.params.id, "Message id"), me);
    if (row.is_deleted === 1) throw notFound("Message not found");
    const raw = ctx.json().emoji;
    const emoji = typeof raw === "string" ? raw.trim() : "";
    // A custom emoji is its image address, which may be longer than any Unicode emoji.
    const custom = emoji.length <= 2048 && /^https?:\/\/[^\s/?#]+\/api\/expressions\/emoji\/\d{1,9}\/image$/i.test(emoji);
    if (!emoji || (!custom && [...emoji].length > MAX_EMOJI)) throw badRequest("emoji must be a short non-empty text");
    if (add) checkMayAct(app, channelById(app, row.channel_id)!, me);
    if (add) {
      const kinds = app.db.prepare("SELECT emoji FROM reactions WHERE message_id = ? GROUP BY emoji").all(row.id) as { emoji: string }[];
      if (kinds.length >= MAX_DISTINCT_REACTIONS && !kinds.some((k) => k.emoji === emoji)) throw badRequest("Максимум 10 разных реакций на сообщение");
    }
    if (add) app.db.prepare("INSERT OR IGNORE INTO reactions (message_id, user_id, emoji, created_at) VALUES (?, ?, ?, ?)").run(row.id, me, emoji, nowIso());
    else app.db.prepare("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?").run(row.id, me, emoji);
    const updated = fresh(row.id);
    toReaders(app, row.channel_id, messageFrame(app, "message:update", updated));
    return { message: serializeMessages(app, [updated])[0] };
  };
  r.post("/api/messages/:id/reactions", reaction(true), auth);
  r.delete("/api/messages/:id/reactions", reaction(false), auth);

  r.get(
    "/api/channels/:id/last-message",
    (ctx) => {
      const channel = readableChannel(app, positiveId(ctx.params.id, "Channel id"), ctx.user.user.id);
      const row = app.db.prepare("SELECT * FROM messages WHERE channel_id = ? AND is_deleted = 0 ORDER BY id DESC LIMIT 1").get(channel.id) as
        | MessageRow
        | undefined;
      return { last_message: row ? serializeMessages(app, [row])[0] : null };
    },
    auth,
  );

  r.post(
    "/api/channels/:id/read",
    (ctx) => {
      const me = ctx.user.user.id;
      const channel = readableChannel(app, positiveId(ctx.params.id, "Channel id"), me);
      const given = ctx.json().last_message_id;
      if (given !== undefined && given !== null && (!Number.isSafeInteger(given) || (given as number) <= 0)) {
        throw badRequest("last_message_id must be a positive integer");
      }
      const last = markRead(app, channel.id, me, (given as number | undefined) ?? null);
      hub.sendToUser(me, { type: "read_state:update", data: { channel_id: channel.id, public_id: null } }, ctx.user.session.id);
      return { ok: true, last_read_message_id: last };
    },
    auth,
  );

  r.get(
    "/api/channels/unread-counts",
    (ctx) => {
      const me = ctx.user.user.id;
      const user = ctx.user.user;
      const rows = app.db
        .prepare(
          `SELECT c.id AS channel_id, c.guild_id AS guild_id, m.content AS content
           FROM channels c JOIN messages m ON m.channel_id = c.id
           LEFT JOIN read_states rs ON rs.channel_id = c.id AND rs.user_id = ?
           WHERE (c.id IN (SELECT channel_id FROM dm_participants WHERE user_id = ?)
                  OR c.guild_id IN (SELECT guild_id FROM guild_members WHERE user_id = ?))
             AND m.is_deleted = 0 AND m.user_id != ? AND m.id > COALESCE(rs.last_read_message_id, 0)`,
        )
        .all(me, me, me, me) as { channel_id: number; guild_id: number | null; content: string }[];
      const names = [`<@${me}>`, `@${user.username}`, "@everyone", "@here"].map((n) => n.toLowerCase());
      const mentions = (text: string) => {
        const lower = text.toLowerCase();
        return names.some((n) => {
          const at = lower.indexOf(n);
          // "@ann" must not match "@anna".
          return at >= 0 && (n.startsWith("<@") || !/[\p{L}\p{N}_]/u.test(lower[at + n.length] ?? ""));
        });
      };
      const counts: Record<string, number> = {};
      const channelMentions: Record<string, number> = {};
      const guildCounts: Record<string, number> = {};
      const guildMentions: Record<string, number> = {};
      for (const row of rows) {
        counts[row.channel_id] = (counts[row.channel_id] ?? 0) + 1;
        const mentioned = mentions(row.content);
        if (mentioned) channelMentions[row.channel_id] = (channelMentions[row.channel_id] ?? 0) + 1;
        if (row.guild_id !== null) {
          guildCounts[row.guild_id] = (guildCounts[row.guild_id] ?? 0) + 1;
          if (mentioned) guildMentions[row.guild_id] = (guildMentions[row.guild_id] ?? 0) + 1;
        }
      }
      return { counts, mentions: channelMentions, guild_counts: guildCounts, guild_mentions: guildMentions };
    },
    auth,
  );

  // Uploads and the stored files are the uploads module's.
}
