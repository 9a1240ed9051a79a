// Messages and their files, reactions and edit history, in one channel id space for guild
// channels and direct chats. Only a guild's members or a chat's participants read a channel
// (else 403) and its messages and files (else 404, so nothing reveals that they exist).
import type { App, UserRow } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { Reply, type RequestContext } from "../http/context.js";
import { badRequest, forbidden, notFound } from "../http/errors.js";
import { optionalText } from "../http/validate.js";
import { hashPassword } from "../security/passwords.js";
import { isMember, type ChannelRow } from "./guilds.js";

export const MESSAGING_MESSAGES = {
  channelNotFound: "Channel not found",
  noAccess: "You do not have access to this channel",
  messageNotFound: "Message not found",
  fileNotFound: "File not found",
  userNotFound: "User not found",
  cannotSend: "You cannot send messages in this chat",
};

export const MAX_CONTENT = 4000;
export const MAX_PAGE = 100;
export const DEFAULT_PAGE = 50;
/** The subtypes of call-event messages. */
export const CALL_EVENT_SUBTYPES = ["call_missed", "call_ended", "call_no_answer", "call_declined"] as const;
const CALL_SUBTYPES = new Set<string>(CALL_EVENT_SUBTYPES);

const TABLES = `
CREATE TABLE IF NOT EXISTS dm_participants (
  channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  PRIMARY KEY (channel_id, user_id)
);
CREATE INDEX IF NOT EXISTS dm_participants_user ON dm_participants(user_id);
-- One chat per pair: the lower user id first; the own chat has both the same.
CREATE TABLE IF NOT EXISTS dm_pairs (
  user_low INTEGER NOT NULL,
  user_high INTEGER NOT NULL,
  channel_id INTEGER NOT NULL UNIQUE REFERENCES channels(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  PRIMARY KEY (user_low, user_high)
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  content TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  edited_at TEXT,
  is_deleted INTEGER NOT NULL DEFAULT 0,
  reply_to_id INTEGER,
  forwarded TEXT,
  message_subtype TEXT,
  components TEXT,
  poll TEXT
);
CREATE INDEX IF NOT EXISTS messages_channel ON messages(channel_id, id);
CREATE TABLE IF NOT EXISTS files (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uploader_id INTEGER NOT NULL REFERENCES users(id),
  file_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  file_size INTEGER NOT NULL DEFAULT 0,
  s3_url TEXT NOT NULL DEFAULT '',
  file_type TEXT NOT NULL DEFAULT 'attachment',
  file_category TEXT NOT NULL DEFAULT 'attachment',
  is_spoiler INTEGER NOT NULL DEFAULT 0,
  display_inline INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS message_files (
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  file_id INTEGER NOT NULL REFERENCES files(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (message_id, position)
);
CREATE INDEX IF NOT EXISTS message_files_file ON message_files(file_id);
CREATE TABLE IF NOT EXISTS reactions (
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id),
  emoji TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (message_id, user_id, emoji)
);
CREATE TABLE IF NOT EXISTS message_edits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  old_content TEXT NOT NULL,
  old_file_ids TEXT NOT NULL DEFAULT '[]',
  edited_by INTEGER NOT NULL REFERENCES users(id),
  edited_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS message_edits_message ON message_edits(message_id, id);
`;

/** Databases made before direct chats had a guild id that could not be empty. */
function allowChannelsWithoutGuild(db: Db): void {
  const columns = db.prepare("PRAGMA table_info(channels)").all() as { name: string; notnull: number }[];
  if (!columns.find((c) => c.name === "guild_id")?.notnull) return;
  db.exec(`
    CREATE TABLE channels_next (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      guild_id INTEGER REFERENCES guilds(id) ON DELETE CASCADE,
      name TEXT NOT NULL,
      type TEXT NOT NULL,
      position INTEGER NOT NULL
    );
    INSERT INTO channels_next (id, guild_id, name, type, position) SELECT id, guild_id, name, type, position FROM channels;
    DROP TABLE channels;
    ALTER TABLE channels_next RENAME TO channels;
  `);
}

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) => {
    allowChannelsWithoutGuild(db);
    db.exec(TABLES);
  },
  // Posts through a webhook's path carry its id; bot posts their mark. Neither comes from a send frame.
  (db) => {
    db.exec("ALTER TABLE messages ADD COLUMN webhook_id INTEGER");
    db.exec("ALTER TABLE messages ADD COLUMN is_bot INTEGER NOT NULL DEFAULT 0");
  },
];

// ---------------------------------------------------------------------------------------------
// Rows and answers

export interface MessageRow {
  id: number;
  channel_id: number;
  user_id: number;
  content: string;
  created_at: string;
  edited_at: string | null;
  is_deleted: number;
  reply_to_id: number | null;
  forwarded: string | null;
  message_subtype: string | null;
  components: string | null;
  poll: string | null;
  webhook_id: number | null;
  is_bot: number;
}

export interface FileRow {
  id: number;
  uploader_id: number;
  file_name: string;
  mime_type: string;
  file_size: number;
  s3_url: string;
  file_type: string;
  file_category: string;
  is_spoiler: number;
  display_inline: number;
  created_at: string;
}

interface ModuleState {
  /** Answer messages with `file_ids` but without `files` (clients then read them separately). */
  omitFiles: boolean;
  /** Direct and group chats whose sending test control refuses. */
  refusedSends: Set<number>;
  linkPreviews: Map<string, unknown>;
  /** Run after a message was stored (live delivery hooks in here). */
  created: ((message: MessageRow) => void)[];
  /** Run after a direct chat was made, with its channel and its participants. */
  chatOpened: ((channelId: number, userIds: number[]) => void)[];
  /** Further rules for reading a channel (a guild channel's access); all must pass. */
  readChecks: ((channel: ChannelRow, userId: number) => boolean)[];
  /** Further rules for writing to a channel: a refusal text, or null to allow. */
  sendChecks: ((channel: ChannelRow, userId: number) => string | null)[];
  /** Further rules for acting on messages already in a channel (an edit, a new reaction): a refusal text, or null to allow. */
  actChecks: ((channel: ChannelRow, userId: number) => string | null)[];
  /** The group conversations of a user, for the direct-message directory. */
  directoryGroups: ((userId: number) => Record<string, unknown>[])[];
  /** Further fields of a partner in the direct-message directory (such as the host an account comes from). */
  directoryPartner: ((userId: number) => Record<string, unknown>)[];
  /** Further readers of a stored file beyond the chats carrying it (a public's posts); any may grant. */
  fileGrants: ((fileId: number, userId: number) => boolean)[];
}

const states = new WeakMap<App, ModuleState>();

export function messagingState(app: App): ModuleState {
  let state = states.get(app);
  if (!state) {
    state = { omitFiles: false, refusedSends: new Set(), linkPreviews: new Map(), created: [], chatOpened: [], readChecks: [], sendChecks: [], actChecks: [], directoryGroups: [], directoryPartner: [], fileGrants: [] };
    states.set(app, state);
  }
  return state;
}

export const parseJson = (text: string | null): unknown => {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
};

export function serializeFile(row: FileRow): Record<string, unknown> {
  return {
    id: row.id,
    file_name: row.file_name,
    mime_type: row.mime_type,
    file_size: row.file_size,
    s3_url: row.s3_url,
    file_type: row.file_type,
    file_category: row.file_category,
    is_spoiler: row.is_spoiler === 1,
    display_inline: row.display_inline === 1,
  };
}

const placeholders = (n: number) => Array.from({ length: n }, () => "?").join(",");

/** The answer records of messages, with authors, files and reactions read in one query each. */
export function serializeMessages(app: App, rows: MessageRow[]): Record<string, unknown>[] {
  if (rows.length === 0) return [];
  const ids = rows.map((r) => r.id);
  const authors = new Map<number, UserRow>();
  const authorIds = [...new Set(rows.map((r) => r.user_id))];
  for (const user of app.db.prepare(`SELECT * FROM users WHERE id IN (${placeholders(authorIds.length)})`).all(...authorIds) as UserRow[]) {
    authors.set(user.id, user);
  }
  // Authors' pictures as their profiles give them (the profile module keeps them).
  const avatars = new Map<number, string | null>();
  for (const image of app.db.prepare(`SELECT user_id, avatar_url FROM user_images WHERE user_id IN (${placeholders(authorIds.length)})`).all(...authorIds) as { user_id: number; avatar_url: string | null }[]) {
    avatars.set(image.user_id, image.avatar_url);
  }
  const files = new Map<number, FileRow[]>();
  const fileRows = app.db
    .prepare(
      `SELECT mf.message_id AS message_id, f.* FROM message_files mf JOIN files f ON f.id = mf.file_id
       WHERE mf.message_id IN (${placeholders(ids.length)}) ORDER BY mf.message_id, mf.position`,
    )
    .all(...ids) as (FileRow & { message_id: number })[];
  for (const f of fileRows) files.set(f.message_id, [...(files.get(f.message_id) ?? []), f]);
  const reactions = new Map<number, Record<string, { emoji: string; count: number; user_ids: number[]; first_reacted_at: string }>>();
  const reactionRows = app.db
    .prepare(`SELECT * FROM reactions WHERE message_id IN (${placeholders(ids.length)}) ORDER BY created_at, user_id`)
    .all(...ids) as { message_id: number; user_id: number; emoji: string; created_at: string }[];
  for (const r of reactionRows) {
    const byEmoji = reactions.get(r.message_id) ?? {};
    const entry = (byEmoji[r.emoji] ??= { emoji: r.emoji, count: 0, user_ids: [], first_reacted_at: r.created_at });
    entry.count += 1;
    entry.user_ids.push(r.user_id);
    reactions.set(r.message_id, byEmoji);
  }
  const omitFiles = messagingState(app).omitFiles;
  return rows.map((row) => {
    const author = authors.get(row.user_id);
    const deleted = row.is_deleted === 1;
    const attached = deleted ? [] : (files.get(row.id) ?? []);
    const message: Record<string, unknown> = {
      id: row.id,
      channel_id: row.channel_id,
      user_id: row.user_id,
      username: author?.username ?? null,
      display_name: author?.display_name ?? null,
      avatar_url: avatars.get(row.user_id) ?? null,
      // A deleted message keeps its place, never its text or attachments.
      content: deleted ? "" : row.content,
      created_at: row.created_at,
      edited_at: row.edited_at,
      is_deleted: deleted,
      file_ids: attached.map((f) => f.id),
      reply_to_id: row.reply_to_id,
      forwarded: deleted ? null : parseJson(row.forwarded),
      message_subtype: row.message_subtype,
      reactions: deleted ? [] : Object.values(reactions.get(row.id) ?? {}),
      components: deleted ? [] : (parseJson(row.components) ?? []),
      poll: deleted ? null : parseJson(row.poll),
      is_bot: row.is_bot === 1 || (author as { is_bot?: number } | undefined)?.is_bot === 1,
      is_official_bot: false,
    };
    if (row.webhook_id !== null && row.webhook_id !== undefined) message.webhook_id = row.webhook_id;
    if (!omitFiles) message.files = attached.map(serializeFile);
    return message;
  });
}

// ---------------------------------------------------------------------------------------------
// Access

export function positiveId(text: string | null | undefined, label: string): number {
  const n = typeof text === "string" && /^\d{1,16}$/.test(text) ? Number(text) : NaN;
  if (!Number.isSafeInteger(n) || n <= 0) throw badRequest(`${label} must be a positive integer`);
  return n;
}

export function channelById(app: App, id: number): ChannelRow | undefined {
  return app.db.prepare("SELECT * FROM channels WHERE id = ?").get(id) as ChannelRow | undefined;
}

export function isParticipant(app: App, channelId: number, userId: number): boolean {
  return !!app.db.prepare("SELECT 1 FROM dm_participants WHERE channel_id = ? AND user_id = ?").get(channelId, userId);
}

export function canReadChannel(app: App, channel: ChannelRow, userId: number): boolean {
  const member = channel.guild_id === null ? isParticipant(app, channel.id, userId) : isMember(app, channel.guild_id, userId);
  return member && messagingState(app).readChecks.every((check) => check(channel, userId));
}

/** Throws 403 with the first refusal of the write rules. */
export function checkMaySend(app: App, channel: ChannelRow, userId: number): void {
  for (const check of messagingState(app).sendChecks) {
    const refusal = check(channel, userId);
    if (refusal !== null) throw forbidden(refusal);
  }
}

/** Throws 403 with the first refusal of the rules for acting on a channel's messages. */
export function checkMayAct(app: App, channel: ChannelRow, userId: number): void {
  for (const check of messagingState(app).actChecks) {
    const refusal = check(channel, userId);
    if (refusal !== null) throw forbidden(refusal);
  }
}

/** The channel when the user may read it: 404 when it does not exist, 403 when it is not theirs. */
export function readableChannel(app: App, channelId: number, userId: number): ChannelRow {
  const channel = channelById(app, channelId);
  if (!channel) throw notFound(MESSAGING_MESSAGES.channelNotFound);
  if (!canReadChannel(app, channel, userId)) throw forbidden(MESSAGING_MESSAGES.noAccess);
  return channel;
}

/** The message when the user may read its channel; 404 otherwise. */
export function readableMessage(app: App, messageId: number, userId: number): MessageRow {
  const row = app.db.prepare("SELECT * FROM messages WHERE id = ?").get(messageId) as MessageRow | undefined;
  const channel = row ? channelById(app, row.channel_id) : undefined;
  if (!row || !channel || !canReadChannel(app, channel, userId)) throw notFound(MESSAGING_MESSAGES.messageNotFound);
  return row;
}

/** Who else is in a direct chat (the user themselves for the own chat). */
function otherParticipant(app: App, channelId: number, userId: number): UserRow | undefined {
  const others = app.db
    .prepare("SELECT u.* FROM dm_participants p JOIN users u ON u.id = p.user_id WHERE p.channel_id = ? ORDER BY p.user_id = ?, u.id")
    .all(channelId, userId) as UserRow[];
  return others[0];
}

/** The newest message of a channel that is not deleted, as the direct-message list previews it. */
export function lastMessagePreview(app: App, channelId: number): Record<string, unknown> | null {
  const last = app.db.prepare("SELECT * FROM messages WHERE channel_id = ? AND is_deleted = 0 ORDER BY id DESC LIMIT 1").get(channelId) as MessageRow | undefined;
  if (!last) return null;
  const files = app.db.prepare("SELECT file_id FROM message_files WHERE message_id = ? ORDER BY position").all(last.id) as { file_id: number }[];
  return { id: last.id, content: last.content, created_at: last.created_at, user_id: last.user_id, file_ids: files.map((f) => f.file_id), message_subtype: last.message_subtype };
}

const publicUser = (user: UserRow | undefined) =>
  user ? { id: user.id, username: user.username, display_name: user.display_name, avatar_url: null } : null;

/** GET /api/channels/:id of a direct chat. */
export function directChannelAnswer(app: App, channel: ChannelRow, userId: number): Record<string, unknown> {
  if (!isParticipant(app, channel.id, userId)) throw forbidden(MESSAGING_MESSAGES.noAccess);
  const other = otherParticipant(app, channel.id, userId);
  return {
    id: channel.id,
    guild_id: null,
    type: "dm",
    name: other?.display_name || other?.username || "",
    recipient: publicUser(other),
    ...directSendRights(app, channel.id),
  };
}

/** The send rights of a direct or group chat: refused only by test control. */
export function directSendRights(app: App, channelId: number): { can_send_messages: boolean; can_send_files: boolean } {
  const allowed = !messagingState(app).refusedSends.has(channelId);
  return { can_send_messages: allowed, can_send_files: allowed };
}

// ---------------------------------------------------------------------------------------------
// Direct chats and messages

/** The chat of two users (or the own chat), made on first use; one chat however often asked. */
export function openDirectChat(app: App, a: number, b: number): number {
  const [low, high] = a <= b ? [a, b] : [b, a];
  let made: number | null = null;
  const channelId = app.db.transaction(() => {
    const found = app.db.prepare("SELECT channel_id FROM dm_pairs WHERE user_low = ? AND user_high = ?").get(low, high) as
      | { channel_id: number }
      | undefined;
    if (found) return found.channel_id;
    const id = Number(app.db.prepare("INSERT INTO channels (guild_id, name, type, position) VALUES (NULL, '', 'dm', 0)").run().lastInsertRowid);
    app.db.prepare("INSERT INTO dm_pairs (user_low, user_high, channel_id, created_at) VALUES (?, ?, ?, ?)").run(low, high, id, nowIso());
    const join = app.db.prepare("INSERT OR IGNORE INTO dm_participants (channel_id, user_id) VALUES (?, ?)");
    join.run(id, low);
    join.run(id, high);
    made = id;
    return id;
  })();
  if (made !== null) for (const hook of messagingState(app).chatOpened) hook(made, low === high ? [low] : [low, high]);
  return channelId;
}

export interface NewMessage {
  id?: number;
  channel_id: number;
  user_id: number;
  content?: string;
  created_at?: string;
  is_deleted?: boolean;
  reply_to_id?: number | null;
  message_subtype?: string | null;
  forwarded?: unknown;
  components?: unknown;
  poll?: unknown;
  file_ids?: number[];
  webhook_id?: number | null;
  is_bot?: boolean;
}

const jsonOrNull = (value: unknown) => (value === undefined || value === null ? null : JSON.stringify(value));

function insertMessage(app: App, m: NewMessage): number {
  const r = app.db
    .prepare(
      `INSERT INTO messages (id, channel_id, user_id, content, created_at, is_deleted, reply_to_id, forwarded, message_subtype, components, poll, webhook_id, is_bot)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    )
    .run(
      m.id ?? null,
      m.channel_id,
      m.user_id,
      m.content ?? "",
      m.created_at ?? nowIso(),
      m.is_deleted ? 1 : 0,
      m.reply_to_id ?? null,
      jsonOrNull(m.forwarded),
      m.message_subtype ?? null,
      jsonOrNull(m.components),
      jsonOrNull(m.poll),
      m.webhook_id ?? null,
      m.is_bot ? 1 : 0,
    );
  const id = Number(r.lastInsertRowid);
  const attach = app.db.prepare("INSERT INTO message_files (message_id, file_id, position) VALUES (?, ?, ?)");
  (m.file_ids ?? []).forEach((fileId, position) => attach.run(id, fileId, position));
  return id;
}

/** Stores a message and tells the live-delivery hooks; answers the stored row. */
export function createMessage(app: App, m: NewMessage): MessageRow {
  const id = app.db.transaction(() => insertMessage(app, m))();
  const row = app.db.prepare("SELECT * FROM messages WHERE id = ?").get(id) as MessageRow;
  for (const hook of messagingState(app).created) {
    try {
      hook(row);
    } catch (err) {
      app.log.error("Messaging", `delivery hook failed: ${err instanceof Error ? err.message : String(err)}`);
    }
  }
  return row;
}

/** The newest `limit` messages (older than `beforeId` when given), in ascending id order. */
export function messagePage(app: App, channelId: number, limit: number, beforeId: number | null): MessageRow[] {
  const rows = (
    beforeId === null
      ? app.db.prepare("SELECT * FROM messages WHERE channel_id = ? ORDER BY id DESC LIMIT ?").all(channelId, limit)
      : app.db.prepare("SELECT * FROM messages WHERE channel_id = ? AND id < ? ORDER BY id DESC LIMIT ?").all(channelId, beforeId, limit)
  ) as MessageRow[];
  return rows.reverse();
}

function pageLimit(ctx: RequestContext): number {
  const text = ctx.query.get("limit");
  if (text === null || text === "") return DEFAULT_PAGE;
  const n = /^\d{1,6}$/.test(text) ? Number(text) : NaN;
  if (!Number.isInteger(n) || n < 1 || n > MAX_PAGE) throw badRequest(`limit must be an integer from 1 to ${MAX_PAGE}`);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Test control: bulk seeding

type Body = Record<string, unknown>;

function list(body: Body, key: string): Body[] {
  const v = body[key];
  if (v === undefined) return [];
  if (!Array.isArray(v) || !v.every((x) => x && typeof x === "object" && !Array.isArray(x))) throw badRequest(`${key} must be a list of objects`);
  return v as Body[];
}

function seedId(v: unknown, label: string): number {
  if (!Number.isSafeInteger(v) || (v as number) <= 0) throw badRequest(`${label} must be a positive integer`);
  return v as number;
}

const optionalSeedId = (v: unknown, label: string) => (v === undefined || v === null ? undefined : seedId(v, label));

function seedText(v: unknown, label: string, fallback: string): string {
  if (v === undefined || v === null) return fallback;
  if (typeof v !== "string") throw badRequest(`${label} must be a string`);
  return v;
}

function seedTime(v: unknown, label: string): string | undefined {
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "string" || Number.isNaN(Date.parse(v))) throw badRequest(`${label} must be an ISO date-time`);
  return new Date(v).toISOString();
}

/** An optional object field of a seeded record (a forward's source), kept as given. */
function seedObject(v: unknown, label: string): Record<string, unknown> | null {
  if (v === undefined || v === null) return null;
  if (typeof v !== "object" || Array.isArray(v)) throw badRequest(`${label} must be an object`);
  return v as Record<string, unknown>;
}

async function seed(app: App, body: Body): Promise<Record<string, unknown>> {
  // Hash each distinct password once: seeding many accounts must not cost a scrypt each.
  const users = list(body, "users");
  const hashes = new Map<string, string>();
  for (const u of users) {
    const pw = seedText(u.password, "password", "correct horse 1");
    if (!hashes.has(pw)) hashes.set(pw, await hashPassword(pw));
  }
  const db = app.db;
  return db.transaction(() => {
    const userIds = users.map((u, i) => {
      const email = seedText(u.email, `users[${i}].email`, "").trim().toLowerCase();
      const username = seedText(u.username, `users[${i}].username`, "").trim();
      if (!email || !username) throw badRequest(`users[${i}] needs email and username`);
      const r = db
        .prepare("INSERT INTO users (id, email, username, display_name, password_hash, email_verified, created_at) VALUES (?, ?, ?, ?, ?, 1, ?)")
        .run(optionalSeedId(u.id, `users[${i}].id`) ?? null, email, username, optionalText(u, "display_name", { max: 100 }), hashes.get(seedText(u.password, "password", "correct horse 1"))!, nowIso());
      return Number(r.lastInsertRowid);
    });
    const chatIds = list(body, "chats").map((c, i) => {
      const ids = c.user_ids;
      if (!Array.isArray(ids) || ids.length < 1 || ids.length > 2) throw badRequest(`chats[${i}].user_ids must hold one or two user ids`);
      const [a, b] = ids.map((id) => seedId(id, `chats[${i}].user_ids`));
      return openDirectChat(app, a!, b ?? a!);
    });
    const insertFile = db.prepare(
      `INSERT INTO files (id, uploader_id, file_name, mime_type, file_size, s3_url, file_type, file_category, is_spoiler, display_inline, created_at)
       VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
    );
    const fileIds = list(body, "files").map((f, i) => {
      const mime = seedText(f.mime_type, `files[${i}].mime_type`, "application/octet-stream");
      const size = f.file_size === undefined ? 0 : Number(f.file_size);
      if (!Number.isSafeInteger(size) || size < 0) throw badRequest(`files[${i}].file_size must be a non-negative integer`);
      const r = insertFile.run(
        optionalSeedId(f.id, `files[${i}].id`) ?? null,
        seedId(f.uploader_id, `files[${i}].uploader_id`),
        seedText(f.file_name, `files[${i}].file_name`, "file"),
        mime,
        size,
        seedText(f.s3_url, `files[${i}].s3_url`, ""),
        seedText(f.file_type, `files[${i}].file_type`, mime.startsWith("image/") ? "image" : "attachment"),
        seedText(f.file_category, `files[${i}].file_category`, "attachment"),
        f.is_spoiler === true ? 1 : 0,
        f.display_inline === false ? 0 : 1,
        nowIso(),
      );
      return Number(r.lastInsertRowid);
    });
    let messages = 0;
    let firstId: number | null = null;
    let lastId: number | null = null;
    const note = (id: number) => {
      messages += 1;
      firstId ??= id;
      lastId = id;
    };
    for (const [i, m] of list(body, "messages").entries()) {
      const at = `messages[${i}]`;
      const fileIdsOf = m.file_ids === undefined ? [] : m.file_ids;
      if (!Array.isArray(fileIdsOf)) throw badRequest(`${at}.file_ids must be a list`);
      note(
        insertMessage(app, {
          id: optionalSeedId(m.id, `${at}.id`),
          channel_id: seedId(m.channel_id, `${at}.channel_id`),
          user_id: seedId(m.user_id, `${at}.user_id`),
          content: seedText(m.content, `${at}.content`, ""),
          created_at: seedTime(m.created_at, `${at}.created_at`),
          is_deleted: m.is_deleted === true,
          reply_to_id: optionalSeedId(m.reply_to_id, `${at}.reply_to_id`) ?? null,
          message_subtype: m.message_subtype === undefined ? null : seedText(m.message_subtype, `${at}.message_subtype`, ""),
          forwarded: seedObject(m.forwarded, `${at}.forwarded`),
          is_bot: m.is_bot === true,
          file_ids: fileIdsOf.map((id) => seedId(id, `${at}.file_ids`)),
        }),
      );
    }
    // Generated runs: {channel_id, count, user_ids, start_at?, step_ms?, content_prefix?}.
    for (const [i, g] of list(body, "generate").entries()) {
      const at = `generate[${i}]`;
      const channelId = seedId(g.channel_id, `${at}.channel_id`);
      const count = seedId(g.count, `${at}.count`);
      if (count > 1_000_000) throw badRequest(`${at}.count must be at most 1000000`);
      const authors = Array.isArray(g.user_ids) ? g.user_ids.map((id) => seedId(id, `${at}.user_ids`)) : [];
      if (!authors.length) throw badRequest(`${at}.user_ids must hold at least one user id`);
      const start = Date.parse(seedTime(g.start_at, `${at}.start_at`) ?? "2026-01-01T00:00:00.000Z");
      const step = g.step_ms === undefined ? 1000 : Number(g.step_ms);
      if (!Number.isSafeInteger(step) || step < 0) throw badRequest(`${at}.step_ms must be a non-negative integer`);
      const prefix = seedText(g.content_prefix, `${at}.content_prefix`, "message ");
      const insert = db.prepare("INSERT INTO messages (channel_id, user_id, content, created_at) VALUES (?, ?, ?, ?)");
      for (let k = 0; k < count; k++) {
        note(Number(insert.run(channelId, authors[k % authors.length], `${prefix}${k + 1}`, new Date(start + k * step).toISOString()).lastInsertRowid));
      }
    }
    return { users: userIds, chats: chatIds, files: fileIds, messages, first_message_id: firstId, last_message_id: lastId };
  })();
}

// ---------------------------------------------------------------------------------------------
// Routes

export function register(app: App): void {
  migrate(app.db, "messaging", MIGRATIONS);
  const state = messagingState(app);
  app.resetHooks.push(() => {
    state.omitFiles = false;
    state.refusedSends.clear();
    state.linkPreviews.clear();
  });
  state.sendChecks.push((channel) => (channel.guild_id === null && state.refusedSends.has(channel.id) ? MESSAGING_MESSAGES.cannotSend : null));
  const r = app.router;
  const auth = { auth: "required" as const };

  r.get(
    "/api/users/direct-messages",
    (ctx) => {
      const me = ctx.user.user.id;
      const rows = app.db
        .prepare(
          `SELECT p.channel_id AS channel_id, (SELECT MAX(m.id) FROM messages m WHERE m.channel_id = p.channel_id) AS last_id,
                  (SELECT m.created_at FROM messages m WHERE m.channel_id = p.channel_id ORDER BY m.id DESC LIMIT 1) AS last_at
           FROM dm_participants p JOIN channels c ON c.id = p.channel_id AND c.type = 'dm'
           WHERE p.user_id = ? ORDER BY last_id IS NULL, last_id DESC, p.channel_id DESC`,
        )
        .all(me) as { channel_id: number; last_at: string | null }[];
      const users = rows.map((row) => {
        const other = otherParticipant(app, row.channel_id, me);
        const extra = other ? Object.assign({}, ...state.directoryPartner.map((more) => more(other.id))) : {};
        return { ...publicUser(other), ...extra, channel_id: row.channel_id, last_message_at: row.last_at, last_message: lastMessagePreview(app, row.channel_id) };
      });
      return { users, groups: state.directoryGroups.flatMap((list) => list(me)) };
    },
    auth,
  );

  r.post(
    "/api/direct-messages",
    (ctx) => {
      const body = ctx.json();
      const other = body.user_id;
      if (!Number.isSafeInteger(other) || (other as number) <= 0) throw badRequest("user_id must be a positive integer");
      const user = app.db.prepare("SELECT * FROM users WHERE id = ? AND deleted_at IS NULL").get(other) as UserRow | undefined;
      if (!user) throw notFound(MESSAGING_MESSAGES.userNotFound);
      return { channel_id: openDirectChat(app, ctx.user.user.id, user.id) };
    },
    auth,
  );

  r.get(
    "/api/channels/:id/messages",
    (ctx) => {
      const channel = readableChannel(app, positiveId(ctx.params.id, "Channel id"), ctx.user.user.id);
      const limit = pageLimit(ctx);
      const before = ctx.query.get("before_id");
      const beforeId = before === null || before === "" ? null : positiveId(before, "before_id");
      return { messages: serializeMessages(app, messagePage(app, channel.id, limit, beforeId)) };
    },
    auth,
  );

  r.post(
    "/api/channels/:id/messages/call-event",
    (ctx) => {
      const channel = readableChannel(app, positiveId(ctx.params.id, "Channel id"), ctx.user.user.id);
      const body = ctx.json();
      const subtype = body.subtype;
      if (typeof subtype !== "string" || !CALL_SUBTYPES.has(subtype)) {
        throw badRequest(`subtype must be one of ${CALL_EVENT_SUBTYPES.join(", ")}`);
      }
      let content = optionalText(body, "content", { max: MAX_CONTENT, trim: false }) ?? "";
      if (subtype === "call_ended" && body.duration !== undefined) {
        const seconds = Number(body.duration);
        if (!Number.isFinite(seconds) || seconds < 0) throw badRequest("duration must be a non-negative number of seconds");
        content = String(Math.round(seconds));
      }
      const row = createMessage(app, { channel_id: channel.id, user_id: ctx.user.user.id, content, message_subtype: subtype });
      return { message: serializeMessages(app, [row])[0] };
    },
    auth,
  );

  r.get("/api/messages/:id", (ctx) => ({
    message: serializeMessages(app, [readableMessage(app, positiveId(ctx.params.id, "Message id"), ctx.user.user.id)])[0],
  }), auth);

  r.get(
    "/api/messages/:id/files",
    (ctx) => {
      const message = readableMessage(app, positiveId(ctx.params.id, "Message id"), ctx.user.user.id);
      if (message.is_deleted === 1) return { files: [] };
      const rows = app.db
        .prepare("SELECT f.* FROM message_files mf JOIN files f ON f.id = mf.file_id WHERE mf.message_id = ? ORDER BY mf.position")
        .all(message.id) as FileRow[];
      return { files: rows.map(serializeFile) };
    },
    auth,
  );

  r.get(
    "/api/messages/:id/history",
    (ctx) => {
      const message = readableMessage(app, positiveId(ctx.params.id, "Message id"), ctx.user.user.id);
      if (message.is_deleted === 1) return { history: [] };
      const rows = app.db.prepare("SELECT * FROM message_edits WHERE message_id = ? ORDER BY id DESC").all(message.id) as {
        id: number;
        old_content: string;
        old_file_ids: string;
        edited_by: number;
        edited_at: string;
      }[];
      return {
        history: rows.map((e) => ({ id: e.id, old_content: e.old_content, old_file_ids: parseJson(e.old_file_ids) ?? [], edited_by: e.edited_by, edited_at: e.edited_at })),
      };
    },
    auth,
  );

  r.get(
    "/api/files/:id",
    (ctx) => {
      const id = positiveId(ctx.params.id, "File id");
      const me = ctx.user.user.id;
      const row = app.db.prepare("SELECT * FROM files WHERE id = ?").get(id) as FileRow | undefined;
      if (!row) throw notFound(MESSAGING_MESSAGES.fileNotFound);
      if (row.uploader_id !== me) {
        // Readable through any live message of a channel the user reads.
        const holders = app.db
          .prepare("SELECT DISTINCT m.channel_id AS channel_id FROM message_files mf JOIN messages m ON m.id = mf.message_id WHERE mf.file_id = ? AND m.is_deleted = 0")
          .all(id) as { channel_id: number }[];
        const readable = holders.some((h) => {
          const channel = channelById(app, h.channel_id);
          return !!channel && canReadChannel(app, channel, me);
        });
        if (!readable) throw notFound(MESSAGING_MESSAGES.fileNotFound);
      }
      return { file: serializeFile(row) };
    },
    auth,
  );

  // Link previews come only from the test fixtures: the server never fetches the address.
  r.get(
    "/api/link-preview",
    (ctx) => {
      const url = ctx.query.get("url");
      if (!url || !/^https?:\/\//i.test(url) || url.length > 2048) throw badRequest("url must be an http or https address");
      return new Reply(200, state.linkPreviews.get(url) ?? null);
    },
    auth,
  );

  if (!app.config.testControl) return;

  r.post("/__test/messaging/seed", (ctx) => seed(app, ctx.json()));

  r.post("/__test/messaging/settings", (ctx) => {
    const body = ctx.json();
    if (body.omit_files !== undefined) {
      if (typeof body.omit_files !== "boolean") throw badRequest("omit_files must be a boolean");
      state.omitFiles = body.omit_files;
    }
    if (body.refused_sends !== undefined) {
      const ids = body.refused_sends;
      if (!Array.isArray(ids) || !ids.every((id) => Number.isSafeInteger(id) && id > 0)) throw badRequest("refused_sends must be a list of channel ids");
      state.refusedSends = new Set(ids as number[]);
    }
    return { omit_files: state.omitFiles, refused_sends: [...state.refusedSends] };
  });

  r.put("/__test/messaging/link-previews", (ctx) => {
    const previews = ctx.json().previews;
    if (!previews || typeof previews !== "object" || Array.isArray(previews)) throw badRequest("previews must map addresses to previews");
    state.linkPreviews = new Map(Object.entries(previews as Record<string, unknown>));
    return { count: state.linkPreviews.size };
  });
}
