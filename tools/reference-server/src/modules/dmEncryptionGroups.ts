// The relay of protected group conversations: one MLS group per membership revision, its id
// derived from the members exactly as the clients derive it, the first member coordinating. The
// revision rises whenever a member joins, leaves or changes its device; frames of a group are
// numbered with the conversation's sequences and each is checked against the sender's active
// device. Only frames and ciphertext are stored.
import { createHash } from "node:crypto";
import { readBody, type App } from "../app.js";
import { migrate, type Db } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { badRequest, conflict, notFound } from "../http/errors.js";
import { ATTACHMENT_CIPHERTEXT_MAX, b64uBytes, PAGE, splitAttachmentBody, type DmIdentities } from "./dmEncryptionFrames.js";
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
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const LIMITS: Record<string, number> = { key_package: 8192, welcome: 524288, message: 69632 };
const FIELDS = ["frame_id", "group_id", "kind", "sender_device_id", "mls_signing_key", "report_tag", "payload", "signature"] as const;
const ATTACHMENT_FRAME_MAX = 128 * 1024;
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
    const kind = f.kind ?? "";
    const limit = LIMITS[kind];
    const keyed = kind === "key_package" || kind === "welcome";
    const valid =
      limit !== undefined &&
      !("recipient_device_id" in (body as object)) &&
      UUID.test(String(f.frame_id)) &&
      UUID.test(String(f.group_id)) &&
      (b64uBytes(f.payload, limit)?.length ?? 0) > 0 &&
      (keyed ? b64uBytes(f.mls_signing_key, 32)?.length === 32 : f.mls_signing_key === null) &&
      (kind === "message" ? b64uBytes(f.report_tag, 32)?.length === 32 : f.report_tag === null);
    if (!valid || (attachment && kind !== "message")) throw badRequest("invalid_dm_frame");
    if (f.sender_device_id !== device.id) throw conflict("dm_device_binding_changed");
    if (f.group_id !== groupId) throw conflict("dm_group_membership_changed");
    const frame = Object.fromEntries(FIELDS.map((k) => [k, f[k]])) as Frame;
    if (!(await ids.verifies(device.public_key, f.signature, groupFrameBytes(own.scope, channel, me, frame)))) throw badRequest("invalid_dm_frame_signature");

    const existing = app.db.prepare("SELECT body FROM dm_frames WHERE channel_id = ? AND frame_id = ?").get(channel, frame.frame_id) as { body: string } | undefined;
    if (existing) {
      const was = JSON.parse(existing.body) as Record<string, unknown>;
      if (FIELDS.some((k) => was[k] !== frame[k]) || was.sender_user_id !== me) throw conflict("dm_frame_conflict");
      return was;
    }
    const insert = app.db.transaction(() => {
      const last = app.db.prepare("SELECT MAX(sequence) AS s FROM dm_frames WHERE channel_id = ?").get(channel) as { s: number | null };
      const out = { ...frame, sender_user_id: me, sequence: String((last.s ?? 0) + 1), created_at: new Date().toISOString() };
      app.db.prepare("INSERT INTO dm_frames (channel_id, sequence, group_id, frame_id, kind, body) VALUES (?, ?, ?, ?, ?, ?)").run(channel, Number(out.sequence), frame.group_id, frame.frame_id, kind, JSON.stringify(out));
      if (attachment) app.db.prepare("INSERT INTO dm_attachments (channel_id, frame_id, data) VALUES (?, ?, ?)").run(channel, frame.frame_id, attachment);
      return out;
    });
    return insert() as Record<string, unknown>;
  }

  r.post("/api/dm-encryption/groups/:channel/frames", async (ctx) => ({ frame: await accept(ctx, ctx.json()) }), auth);

  r.post(
    "/api/dm-encryption/groups/:channel/frames/attachment",
    async (ctx) => {
      conversation(ctx);
      if ((ctx.header("content-type") ?? "").split(";")[0].trim().toLowerCase() !== "application/octet-stream") throw badRequest("invalid_dm_attachment_body");
      const body = await readBody(ctx.req, 4 + ATTACHMENT_FRAME_MAX + ATTACHMENT_CIPHERTEXT_MAX);
      const { frame, ciphertext } = splitAttachmentBody(body);
      return { frame: await accept(ctx, frame, ciphertext) };
    },
    { ...auth, stream: true },
  );

  r.get(
    "/api/dm-encryption/groups/:channel/frames/:frame/attachment",
    (ctx) => {
      const { channel } = conversation(ctx);
      const row = app.db.prepare("SELECT data FROM dm_attachments WHERE channel_id = ? AND frame_id = ?").get(channel, ctx.params.frame) as { data: Buffer } | undefined;
      if (!row) throw notFound("Attachment not found");
      ctx.res.writeHead(200, {
        ...ctx.responseHeaders,
        "Content-Type": "application/octet-stream",
        "Content-Length": String(row.data.length),
        "Cache-Control": "no-store",
        "X-Content-Type-Options": "nosniff",
      });
      ctx.res.end(ctx.method === "HEAD" ? undefined : row.data);
    },
    auth,
  );
}
