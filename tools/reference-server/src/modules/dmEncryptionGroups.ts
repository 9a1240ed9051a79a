// The relay of protected group conversations: one MLS group per membership revision, its id
// derived from the members exactly as the clients derive it, the first member coordinating. The
// revision rises whenever a member joins, leaves or changes its device; frames of a group are
// numbered with the conversation's sequences and each is checked against the sender's active
// device. Only frames and ciphertext are stored.
import { createHash } from "node:crypto";
import type { App } from "../app.js";
import { migrate, type Db } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { badRequest, conflict, notFound } from "../http/errors.js";
import type { DmIdentities } from "./dmEncryptionFrames.js";
import { appendFrame, attachmentRoutes, checkFrameShape, PAGE, resent } from "./dmEncryptionRelay.js";
import { channelById, isParticipant, positiveId } from "./messaging.js";

const MIGRATIONS = [
  (db: Db) =>
    db.exec(`CREATE TABLE IF NOT EXISTS dm_group_memberships (
      channel_id INTEGER PRIMARY KEY,
      revision INTEGER NOT NULL,
      members TEXT NOT NULL
    )`),
];

export const GROUP_MAX = 100;
const FIELDS = ["frame_id", "group_id", "kind", "sender_device_id", "mls_signing_key", "report_tag", "payload", "signature"] as const;
type Frame = Record<(typeof FIELDS)[number], string | null>;
type Entry = ReturnType<DmIdentities["entry"]>;

/** The group id of a membership: the first 16 bytes of a SHA-256, as a version-4 UUID. */
export function derivedGroupId(channel: number, revision: string, entries: Entry[]): string {
  const members = entries.map((e) => {
    const d = e.identity!.devices[0];
    return [e.user_id, e.identity!.revision, e.identity!.root_public_key, d.id, d.public_key];
  });
  const b = createHash("sha256").update(JSON.stringify(["tuvimo-dm-group-v1", entries[0].scope, channel, revision, members]), "utf8").digest().subarray(0, 16);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = b.toString("hex");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

export const groupFrameBytes = (scope: string, channel: number, sender: number, f: Frame) =>
  Buffer.from(JSON.stringify(["tuvimo-dm-group-frame-v1", scope, channel, sender, f.group_id, f.frame_id, f.kind, f.sender_device_id, f.mls_signing_key, f.report_tag, f.payload]), "utf8");

export function registerGroupFrames(app: App, ids: DmIdentities): void {
  migrate(app.db, "dmEncryptionGroups", MIGRATIONS);
  const r = app.router;
  const auth = { auth: "required" as const };

  /** A group conversation the caller belongs to. */
  function conversation(ctx: RequestContext): { me: number; channel: number } {
    if (!ids.enabled()) throw notFound();
    const me = ctx.user.user.id;
    const channel = positiveId(ctx.params.channel, "channel");
    const row = channelById(app, channel);
    if (!row || row.type !== "group" || !isParticipant(app, channel, me)) throw notFound("Conversation not found");
    return { me, channel };
  }

  /** The current membership: its members by user id, its revision (raised on any change) and its group. */
  function membership(channel: number): { revision: string; entries: Entry[]; groupId: string } {
    const users = (app.db.prepare("SELECT user_id FROM dm_participants WHERE channel_id = ? ORDER BY user_id").all(channel) as { user_id: number }[]).map((u) => u.user_id);
    if (users.length < 2 || users.length > GROUP_MAX) throw conflict("dm_group_encryption_size_unavailable");
    const entries = users.map((u) => ids.entry(u));
    if (entries.some((e) => e.identity?.devices.length !== 1)) throw conflict("dm_group_device_unavailable");
    const members = JSON.stringify(entries.map((e) => [e.user_id, e.scope, e.identity!.revision, e.identity!.root_public_key, e.identity!.devices[0].id, e.identity!.devices[0].public_key]));
    const update = app.db.transaction(() => {
      const row = app.db.prepare("SELECT revision, members FROM dm_group_memberships WHERE channel_id = ?").get(channel) as { revision: number; members: string } | undefined;
      if (row?.members === members) return row.revision;
      const revision = (row?.revision ?? 0) + 1;
      app.db.prepare("INSERT OR REPLACE INTO dm_group_memberships (channel_id, revision, members) VALUES (?, ?, ?)").run(channel, revision, members);
      return revision;
    });
    const revision = String(update());
    return { revision, entries, groupId: derivedGroupId(channel, revision, entries) };
  }

  r.get(
    "/api/dm-encryption/groups/:channel/frames",
    (ctx) => {
      const { channel } = conversation(ctx);
      const after = ctx.query.get("after") ?? "0";
      if (!/^(0|[1-9][0-9]{0,18})$/.test(after)) throw badRequest("after must be a sequence");
      const { revision, entries, groupId } = membership(channel);
      const rows = app.db
        .prepare("SELECT body FROM dm_frames WHERE channel_id = ? AND group_id = ? AND sequence > ? ORDER BY sequence LIMIT ?")
        .all(channel, groupId, BigInt(after), PAGE) as { body: string }[];
      return {
        group_id: groupId,
        membership_revision: revision,
        participants: entries,
        coordinator_user_id: entries[0].user_id,
        frames: rows.map((row) => JSON.parse(row.body)),
      };
    },
    auth,
  );

  async function accept(ctx: RequestContext, body: unknown, attachment?: Buffer): Promise<Record<string, unknown>> {
    const { me, channel } = conversation(ctx);
    const f = (body && typeof body === "object" ? body : {}) as Frame;
    const { groupId } = membership(channel);
    const own = ids.entry(me);
    const device = own.identity!.devices[0];
    // A group frame names no recipient device.
    if ("recipient_device_id" in f) throw badRequest("invalid_dm_frame");
    checkFrameShape(f, !!attachment);
    if (f.sender_device_id !== device.id) throw conflict("dm_device_binding_changed");
    if (f.group_id !== groupId) throw conflict("dm_group_membership_changed");
    const frame = Object.fromEntries(FIELDS.map((k) => [k, f[k]])) as Frame;
    if (!(await ids.verifies(device.public_key, f.signature, groupFrameBytes(own.scope, channel, me, frame)))) throw badRequest("invalid_dm_frame_signature");

    return resent(app, channel, me, frame, FIELDS, !!attachment) ?? appendFrame(app, channel, { ...frame, sender_user_id: me }, attachment);
  }

  r.post("/api/dm-encryption/groups/:channel/frames", async (ctx) => ({ frame: await accept(ctx, ctx.json()) }), auth);

  attachmentRoutes(app, "/api/dm-encryption/groups/:channel", conversation, (ctx, frame, ciphertext) => accept(ctx, frame, ciphertext));
}
