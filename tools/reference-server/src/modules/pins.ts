// Pins of a channel (direct and group chats included): shared ones everyone sees, pinned in a guild
// by its owner or a member with MANAGE_MESSAGES, and personal ones only their owner sees. Posts of
// a public pin the same way on the public's own channel row: anyone signed in reads them, only
// those who manage the public pin for everyone, and comments are never pinned. A test
// setting plays a server without personal pins: every personal-pins route answers 404.
import type { App } from "../app.js";
import { migrate, type Db } from "../db.js";
import { badRequest, forbidden, notFound } from "../http/errors.js";
import type { ChannelRow } from "./guilds.js";
import { guildVoiceLinks } from "./guildManagement.js";
import { PERM, holds } from "./guildRights.js";
import { positiveId, readableChannel, serializeMessages, type MessageRow } from "./messaging.js";
import { PUBLIC_MESSAGES, canManage, publicById, type PublicRow } from "./publics.js";

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS pins (
        channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
        pinned_by INTEGER NOT NULL,
        pinned_at TEXT NOT NULL,
        PRIMARY KEY (channel_id, message_id)
      );
      CREATE TABLE IF NOT EXISTS personal_pins (
        user_id INTEGER NOT NULL REFERENCES users(id),
        channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
        pinned_at TEXT NOT NULL,
        PRIMARY KEY (user_id, message_id)
      );
    `),
];

/** Pinned times keep milliseconds and never repeat, so a re-pin is always a new pin. */
let lastPinnedAt = 0;
function pinTime(): string {
  lastPinnedAt = Math.max(Date.now(), lastPinnedAt + 1);
  return new Date(lastPinnedAt).toISOString();
}

export function register(app: App): void {
  migrate(app.db, "pins", MIGRATIONS);
  const r = app.router;
  const auth = { auth: "required" as const };
  let personalPins = true;
  app.resetHooks.push(() => {
    personalPins = true;
  });

  const mayPinForEveryone = (channel: ChannelRow, userId: number) => {
    if (channel.guild_id === null) return true;
    const guild = app.db.prepare("SELECT owner_id FROM guilds WHERE id = ?").get(channel.guild_id) as { owner_id: number } | undefined;
    if (guild?.owner_id === userId) return true;
    const bits = guildVoiceLinks(app).permissionsOf(channel.guild_id, userId);
    return bits !== null && holds(bits, PERM.MANAGE_MESSAGES);
  };

  const messageIn = (channelId: number, text: string | undefined) => {
    const row = app.db.prepare("SELECT * FROM messages WHERE id = ? AND channel_id = ?").get(positiveId(text, "Message id"), channelId) as MessageRow | undefined;
    if (!row || row.is_deleted === 1) throw notFound("Message not found");
    return row;
  };

  const answer = (rows: (MessageRow & { pinned_at: string })[]) => {
    const messages = serializeMessages(app, rows);
    return { pins: messages.map((m, i) => ({ ...m, pinned_at: rows[i]!.pinned_at })) };
  };

  const pinnedFlag = (body: Record<string, unknown>) => {
    if (typeof body.pinned !== "boolean") throw badRequest("pinned must be a boolean");
    return body.pinned;
  };

  const sharedRows = (channelId: number) =>
    app.db
      .prepare("SELECT m.*, p.pinned_at AS pinned_at FROM pins p JOIN messages m ON m.id = p.message_id WHERE p.channel_id = ? AND m.is_deleted = 0 ORDER BY p.pinned_at DESC, m.id DESC")
      .all(channelId) as (MessageRow & { pinned_at: string })[];
  const personalRows = (userId: number, channelId: number) =>
    app.db
      .prepare(
        "SELECT m.*, p.pinned_at AS pinned_at FROM personal_pins p JOIN messages m ON m.id = p.message_id WHERE p.user_id = ? AND p.channel_id = ? AND m.is_deleted = 0 ORDER BY p.pinned_at DESC, m.id DESC",
      )
      .all(userId, channelId) as (MessageRow & { pinned_at: string })[];
  const setShared = (channelId: number, messageId: number, userId: number, pinned: boolean) => {
    if (pinned) {
      app.db
        .prepare("INSERT INTO pins (channel_id, message_id, pinned_by, pinned_at) VALUES (?, ?, ?, ?) ON CONFLICT (channel_id, message_id) DO UPDATE SET pinned_by = excluded.pinned_by, pinned_at = excluded.pinned_at")
        .run(channelId, messageId, userId, pinTime());
    } else app.db.prepare("DELETE FROM pins WHERE channel_id = ? AND message_id = ?").run(channelId, messageId);
    return { ok: true, pinned };
  };
  const setPersonal = (channelId: number, messageId: number, userId: number, pinned: boolean) => {
    if (pinned) {
      app.db
        .prepare("INSERT INTO personal_pins (user_id, channel_id, message_id, pinned_at) VALUES (?, ?, ?, ?) ON CONFLICT (user_id, message_id) DO UPDATE SET pinned_at = excluded.pinned_at")
        .run(userId, channelId, messageId, pinTime());
    } else app.db.prepare("DELETE FROM personal_pins WHERE user_id = ? AND message_id = ?").run(userId, messageId);
    return { ok: true, pinned };
  };

  r.get("/api/channels/:id/pins", (ctx) => answer(sharedRows(readableChannel(app, positiveId(ctx.params.id, "Channel id"), ctx.user.user.id).id)), auth);

  r.put(
    "/api/channels/:id/pins/:messageId",
    (ctx) => {
      const me = ctx.user.user.id;
      const channel = readableChannel(app, positiveId(ctx.params.id, "Channel id"), me);
      const row = messageIn(channel.id, ctx.params.messageId);
      const pinned = pinnedFlag(ctx.json());
      if (!mayPinForEveryone(channel, me)) throw forbidden("Message management permission required");
      return setShared(channel.id, row.id, me, pinned);
    },
    auth,
  );

  const personal = () => {
    if (!personalPins) throw notFound("Not found");
  };

  r.get(
    "/api/channels/:id/personal-pins",
    (ctx) => {
      personal();
      const me = ctx.user.user.id;
      return answer(personalRows(me, readableChannel(app, positiveId(ctx.params.id, "Channel id"), me).id));
    },
    auth,
  );

  r.put(
    "/api/channels/:id/personal-pins/:messageId",
    (ctx) => {
      personal();
      const me = ctx.user.user.id;
      const channel = readableChannel(app, positiveId(ctx.params.id, "Channel id"), me);
      const row = messageIn(channel.id, ctx.params.messageId);
      return setPersonal(channel.id, row.id, me, pinnedFlag(ctx.json()));
    },
    auth,
  );

  // ---- Posts of a public

  const findPublic = (idText: string | undefined): PublicRow => {
    const pub = publicById(app, positiveId(idText, "Public id"));
    if (!pub) throw notFound(PUBLIC_MESSAGES.notFound);
    return pub;
  };
  const postIn = (pub: PublicRow, text: string | undefined) => {
    const id = positiveId(text, "Message id");
    const post = app.db.prepare("SELECT 1 FROM public_messages WHERE message_id = ? AND public_id = ? AND parent_id IS NULL").get(id, pub.id);
    if (!post) throw notFound(PUBLIC_MESSAGES.postNotFound);
    return messageIn(pub.channel_id, text);
  };

  r.get("/api/publics/:id/pins", (ctx) => answer(sharedRows(findPublic(ctx.params.id).channel_id)), auth);

  r.put(
    "/api/publics/:id/pins/:messageId",
    (ctx) => {
      const me = ctx.user.user.id;
      const pub = findPublic(ctx.params.id);
      const row = postIn(pub, ctx.params.messageId);
      const pinned = pinnedFlag(ctx.json());
      if (!canManage(app, pub, me)) throw forbidden(PUBLIC_MESSAGES.managersOnly);
      return setShared(pub.channel_id, row.id, me, pinned);
    },
    auth,
  );

  r.get(
    "/api/publics/:id/personal-pins",
    (ctx) => {
      personal();
      return answer(personalRows(ctx.user.user.id, findPublic(ctx.params.id).channel_id));
    },
    auth,
  );

  r.put(
    "/api/publics/:id/personal-pins/:messageId",
    (ctx) => {
      personal();
      const pub = findPublic(ctx.params.id);
      const row = postIn(pub, ctx.params.messageId);
      return setPersonal(pub.channel_id, row.id, ctx.user.user.id, pinnedFlag(ctx.json()));
    },
    auth,
  );

  if (!app.config.testControl) return;
  r.post("/__test/messaging/pins-settings", (ctx) => {
    const v = ctx.json().personal_pins;
    if (typeof v !== "boolean") throw badRequest("personal_pins must be a boolean");
    personalPins = v;
    return { personal_pins: personalPins };
  });
}
