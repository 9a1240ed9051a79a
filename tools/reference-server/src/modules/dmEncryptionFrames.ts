// The relay of protected pair conversations: signed frames carrying MLS bytes, numbered per
// conversation. The server checks each frame's signature by the sender's active device and
// stores only the frame; it never sees a message's text. A session is the MLS group of the last
// accepted key package; once a participant's active device is no longer the session's, the
// server asks for a replacement, and the next key package marks the old session replaced.
import { webcrypto } from "node:crypto";
import type { App } from "../app.js";
import { migrate, type Db } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { badRequest, conflict, HttpError, notFound } from "../http/errors.js";
import { appendFrame, attachmentRoutes, checkFrameShape, PAGE, resent, UUID } from "./dmEncryptionRelay.js";
import { channelById, isParticipant, positiveId } from "./messaging.js";

const MIGRATIONS = [
  (db: Db) =>
    db.exec(`CREATE TABLE IF NOT EXISTS dm_frames (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      channel_id INTEGER NOT NULL,
      sequence INTEGER NOT NULL,
      group_id TEXT NOT NULL,
      frame_id TEXT NOT NULL,
      kind TEXT NOT NULL,
      body TEXT NOT NULL,
      UNIQUE (channel_id, sequence),
      UNIQUE (channel_id, frame_id)
    );
    CREATE TABLE IF NOT EXISTS dm_pair_sessions (
      channel_id INTEGER NOT NULL,
      group_id TEXT NOT NULL,
      devices TEXT NOT NULL,
      replaced INTEGER NOT NULL DEFAULT 0,
      PRIMARY KEY (channel_id, group_id)
    )`),
  (db: Db) =>
    db.exec(`CREATE TABLE IF NOT EXISTS dm_attachments (
      channel_id INTEGER NOT NULL,
      frame_id TEXT NOT NULL,
      data BLOB NOT NULL,
      PRIMARY KEY (channel_id, frame_id)
    )`),
];

const PAIR_PAYLOAD_LIMIT = 69632;
const FIELDS = ["frame_id", "group_id", "kind", "sender_device_id", "recipient_device_id", "mls_signing_key", "report_tag", "payload", "signature"] as const;

interface Device {
  id: string;
  public_key: string;
}
interface Entry {
  scope: string;
  user_id: number;
  identity?: { revision: number; root_public_key: string; devices: Device[]; signature: string };
}
export interface DmIdentities {
  enabled(): boolean;
  entry(userId: number): Entry;
  verifies(publicKey: string, signature: unknown, bytes: Buffer): Promise<boolean>;
  /** The handoffs of an account of this host since a revision, in order. */
  handoffs(userId: number, since: number): unknown[];
  /** Whether a roster of one device is signed by its own root for that scope and user. */
  validRoster(scope: string, userId: number, roster: unknown): Promise<boolean>;
}
type Frame = Record<(typeof FIELDS)[number], string | null>;

export const pairFrameBytes = (scope: string, channel: number, sender: number, recipient: number, f: Frame) =>
  Buffer.from(JSON.stringify(["tuvimo-dm-frame-v1", scope, channel, sender, recipient, f.group_id, f.frame_id, f.kind, f.sender_device_id, f.recipient_device_id, f.mls_signing_key, f.report_tag, f.payload]), "utf8");

export function registerPairFrames(app: App, ids: DmIdentities): void {
  migrate(app.db, "dmEncryptionFrames", MIGRATIONS);
  const r = app.router;
  const auth = { auth: "required" as const };
  // Test switches: the next acknowledgement of a conversation with one field changed.
  const alteredAcks = new Map<number, string>();

  /** The two participants of a direct conversation the caller takes part in. */
  function pair(ctx: RequestContext): { me: number; peer: number; channel: number } {
    if (!ids.enabled()) throw notFound();
    const me = ctx.user.user.id;
    const channel = positiveId(ctx.params.channel, "channel");
    const row = channelById(app, channel);
    if (!row || row.type !== "dm" || !isParticipant(app, channel, me)) throw notFound("Channel not found");
    const others = app.db.prepare("SELECT user_id FROM dm_participants WHERE channel_id = ? AND user_id != ?").all(channel, me) as { user_id: number }[];
    if (others.length !== 1) throw notFound("Channel not found");
    return { me, peer: others[0].user_id, channel };
  }

  const activeDevice = (e: Entry): Device | null => (e.identity?.devices.length === 1 ? e.identity.devices[0] : null);
  const current = (channel: number) =>
    app.db.prepare("SELECT * FROM dm_pair_sessions WHERE channel_id = ? AND replaced = 0").get(channel) as
      | { group_id: string; devices: string }
      | undefined;
  const wasReplaced = (channel: number, group: string) =>
    !!app.db.prepare("SELECT 1 FROM dm_pair_sessions WHERE channel_id = ? AND group_id = ? AND replaced = 1").get(channel, group);
  /** Whether a participant's active device is no longer the current session's. */
  function outdated(session: { devices: string }, users: number[]): boolean {
    const devices = JSON.parse(session.devices) as Record<string, string>;
    return users.some((u) => activeDevice(ids.entry(u))?.id !== devices[u]);
  }
  const stored = (body: string) => JSON.parse(body) as Record<string, unknown>;

  r.get(
    "/api/dm-encryption/channels/:channel/identities",
    (ctx) => {
      const { me, peer } = pair(ctx);
      return { participants: [ids.entry(me), ids.entry(peer)] };
    },
    auth,
  );

  r.get(
    "/api/dm-encryption/channels/:channel/frames",
    (ctx) => {
      const { me, peer, channel } = pair(ctx);
      const after = ctx.query.get("after") ?? "0";
      if (!/^(0|[1-9][0-9]{0,18})$/.test(after)) throw badRequest("after must be a sequence");
      const asked = ctx.query.get("group_id");
      if (asked !== null && !UUID.test(asked)) throw badRequest("group_id must be a UUID");
      const session = current(channel);
      const group = asked ?? session?.group_id ?? null;
      const rows = group
        ? (app.db.prepare("SELECT body FROM dm_frames WHERE channel_id = ? AND group_id = ? AND sequence > ? ORDER BY sequence LIMIT ?").all(channel, group, BigInt(after), PAGE) as { body: string }[])
        : [];
      return {
        group_id: group,
        frames: rows.map((row) => stored(row.body)),
        replacement_required: !!session && outdated(session, [me, peer]),
        replaced: group !== null && (wasReplaced(channel, group) || !!app.db.prepare("SELECT 1 FROM dm_pair_sessions WHERE channel_id = ? AND replaced = 1").get(channel)),
      };
    },
    auth,
  );

  async function accept(ctx: RequestContext, body: unknown, attachment?: Buffer): Promise<Record<string, unknown>> {
    const { me, peer, channel } = pair(ctx);
    const f = (body && typeof body === "object" ? body : {}) as Frame;
    const own = ids.entry(me);
    const other = ids.entry(peer);
    const sender = activeDevice(own);
    const recipient = activeDevice(other);
    if (!sender || !recipient) throw conflict("dm_peer_device_unavailable");
    const kind = f.kind ?? "";
    // A pair's welcome carries no ratchet tree, so no pair frame is larger than a message.
    checkFrameShape(f, !!attachment, PAIR_PAYLOAD_LIMIT);
    if (f.sender_device_id !== sender.id || f.recipient_device_id !== recipient.id) throw conflict("dm_device_binding_changed");
    const frame = Object.fromEntries(FIELDS.map((k) => [k, f[k]])) as Frame;
    if (!(await ids.verifies(sender.public_key, f.signature, pairFrameBytes(own.scope, channel, me, peer, frame)))) throw badRequest("invalid_dm_frame_signature");

    const again = resent(app, channel, me, frame, FIELDS, !!attachment);
    if (again) return again;
    const session = current(channel);
    if (kind === "key_package") {
      // A new session: the first one, or a replacement once a device changed.
      if (session && session.group_id !== frame.group_id && !outdated(session, [me, peer])) throw conflict("dm_encryption_session_changed");
    } else if (!session || session.group_id !== frame.group_id) {
      throw conflict("dm_encryption_session_changed");
    }
    const out = appendFrame(app, channel, { ...frame, sender_user_id: me }, attachment, () => {
      if (kind === "key_package" && session?.group_id !== frame.group_id) {
        app.db.prepare("UPDATE dm_pair_sessions SET replaced = 1 WHERE channel_id = ?").run(channel);
        app.db
          .prepare("INSERT OR REPLACE INTO dm_pair_sessions (channel_id, group_id, devices, replaced) VALUES (?, ?, ?, 0)")
          .run(channel, frame.group_id, JSON.stringify({ [me]: sender.id, [peer]: recipient.id }));
      }
    });
    const altered = alteredAcks.get(channel);
    if (altered) {
      alteredAcks.delete(channel);
      return { ...out, [altered]: altered === "sequence" ? String(Number(out.sequence) + 1) : `${String(out[altered])}x` };
    }
    return out;
  }

  r.post("/api/dm-encryption/channels/:channel/frames", async (ctx) => ({ frame: await accept(ctx, ctx.json()) }), auth);

  attachmentRoutes(app, "/api/dm-encryption/channels/:channel", pair, (ctx, frame, ciphertext) => accept(ctx, frame, ciphertext));

  if (app.config.testControl) {
    // Alters one field of the next acknowledgement, or stores a frame unchecked (a relay gone bad).
    r.post("/__test/dm-encryption/frames", (ctx) => {
      const body = ctx.json() as { channel_id?: unknown; alter_ack?: unknown; inject?: unknown };
      const channel = Number(body.channel_id);
      if (!Number.isSafeInteger(channel) || channel <= 0) throw new HttpError(400, "channel_id must be a positive integer");
      if (typeof body.alter_ack === "string") {
        alteredAcks.set(channel, body.alter_ack);
        return { ok: true };
      }
      const frame = body.inject as Record<string, unknown> | undefined;
      if (!frame || typeof frame !== "object" || typeof frame.group_id !== "string") throw new HttpError(400, "inject must be a frame");
      return { frame: appendFrame(app, channel, { ...frame, frame_id: frame.frame_id ?? webcrypto.randomUUID() }) };
    });
  }
}
