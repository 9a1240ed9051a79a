// The relay of protected group conversations: one MLS group per membership revision, its id
// derived from the members exactly as the clients derive it, the first member coordinating. The
// revision rises whenever a member joins, leaves or changes its device; frames of a group are
// numbered with the conversation's sequences and each is checked against the sender's active
// device. Only frames and ciphertext are stored.
//
// A direct conversation with an account of another host is a federated pair: the host keeping
// the conversation relays it as a group of two, its members named by their ids here (relay ids),
// their home hosts and their ids there; a member of another host reaches it through its own home
// host (dmEncryptionFederation.ts), which hands over that member's identity.
import { createHash } from "node:crypto";
import type { App } from "../app.js";
import { migrate, type Db } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { badRequest, conflict, notFound } from "../http/errors.js";
import type { DmIdentities } from "./dmEncryptionFrames.js";
import type { GroupRelay } from "./groupRelay.js";
import { registerFederatedPairs } from "./dmEncryptionFederation.js";
import { appendFrame, attachmentRoutes, checkFrameShape, handoffsSince, PAGE, resent, storedAttachment, UUID } from "./dmEncryptionRelay.js";
import { federatedAccountOf, federatedDmLink, originOf } from "./federationJoin.js";
import { channelById, isParticipant, positiveId } from "./messaging.js";

const MIGRATIONS = [
  (db: Db) =>
    db.exec(`CREATE TABLE IF NOT EXISTS dm_group_memberships (
      channel_id INTEGER PRIMARY KEY,
      revision INTEGER NOT NULL,
      members TEXT NOT NULL
    )`),
  (db: Db) =>
    db.exec(`CREATE TABLE IF NOT EXISTS dm_remote_identities (
      user_id INTEGER PRIMARY KEY,
      entry TEXT NOT NULL
    )`),
];

export const GROUP_MAX = 100;
const FIELDS = ["frame_id", "group_id", "kind", "sender_device_id", "mls_signing_key", "report_tag", "payload", "signature"] as const;
type Frame = Record<(typeof FIELDS)[number], string | null>;
type Entry = ReturnType<DmIdentities["entry"]>;
/** A member as relayed: its id on this host, its identity (from its home host), and that host for a federated pair. */
type Member = { relayId: number; entry: Entry; homeHost: string | null };

/** The group id of a membership: the first 16 bytes of a SHA-256, as a version-4 UUID. */
export function derivedGroupId(channel: number, revision: string, members: Member[], relayScope: string | null): string {
  const rows = members.map((m) => {
    const d = m.entry.identity!.devices[0];
    const id = m.entry.identity!;
    return relayScope === null
      ? [m.relayId, id.revision, id.root_public_key, d.id, d.public_key]
      : [m.relayId, m.homeHost, m.entry.user_id, m.entry.scope, id.revision, id.root_public_key, d.id, d.public_key];
  });
  const fields = relayScope === null
    ? ["tuvimo-dm-group-v1", members[0].entry.scope, channel, revision, rows]
    : ["tuvimo-dm-federated-group-v1", relayScope, channel, revision, rows];
  const b = createHash("sha256").update(JSON.stringify(fields), "utf8").digest().subarray(0, 16);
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

  /** Whether a conversation is a federated pair kept here: a direct one with an account of another host. */
  const relaysPair = (channel: number) =>
    (app.db.prepare("SELECT user_id FROM dm_participants WHERE channel_id = ?").all(channel) as { user_id: number }[]).some((p) => originOf(app, p.user_id));

  /**
   * A group conversation the caller belongs to, or with `pair` a federated pair: kept here
   * (`link` null) or on the host that `link` names.
   */
  function conversation(ctx: RequestContext, pair: boolean): { me: number; channel: number; link: ReturnType<typeof federatedDmLink> } {
    if (!ids.enabled()) throw notFound();
    const me = ctx.user.user.id;
    const channel = positiveId(ctx.params.channel, "channel");
    const row = channelById(app, channel);
    if (!row || !isParticipant(app, channel, me) || row.type !== (pair ? "dm" : "group")) throw notFound("Conversation not found");
    if (!pair) return { me, channel, link: null };
    const link = federatedDmLink(app, channel);
    if (!link && !relaysPair(channel)) throw notFound("Conversation not found");
    return { me, channel, link };
  }
  /** The conversation of a frame route, which carries no pair flag: a direct one is a federated pair. */
  const frameConversation = (ctx: RequestContext) => conversation(ctx, channelById(app, positiveId(ctx.params.channel, "channel"))?.type === "dm");

  function remoteEntry(userId: number, originUserId: number): Entry | null {
    const row = app.db.prepare("SELECT entry FROM dm_remote_identities WHERE user_id = ?").get(userId) as { entry: string } | undefined;
    const entry = row ? (JSON.parse(row.entry) as Entry) : null;
    return entry && entry.user_id === originUserId ? entry : null;
  }

  /** The members by id on this host; for a federated pair each carries its home host and its identity there. */
  function members(channel: number, federated: boolean): Member[] {
    const users = (app.db.prepare("SELECT user_id FROM dm_participants WHERE channel_id = ? ORDER BY user_id").all(channel) as { user_id: number }[]).map((u) => u.user_id);
    if (users.length < 2 || users.length > GROUP_MAX) throw conflict("dm_group_encryption_size_unavailable");
    return users.map((u) => {
      const origin = federated ? originOf(app, u) : null;
      if (!origin) return { relayId: u, entry: ids.entry(u), homeHost: federated ? app.hostname.toLowerCase() : null };
      return { relayId: u, entry: remoteEntry(u, origin.origin_user_id) ?? { scope: "", user_id: origin.origin_user_id }, homeHost: origin.home_host };
    });
  }

  /** The current membership: its members, its revision (raised on any change) and its group. */
  function membership(channel: number, federated: boolean): { revision: string; members: Member[]; groupId: string; relayScope: string | null } {
    const list = members(channel, federated);
    if (list.some((m) => m.entry.identity?.devices.length !== 1)) throw conflict("dm_group_device_unavailable");
    const relayScope = federated ? list.find((m) => m.homeHost === app.hostname.toLowerCase())!.entry.scope : null;
    const key = JSON.stringify(list.map((m) => [m.relayId, m.homeHost, m.entry.user_id, m.entry.scope, m.entry.identity!.revision, m.entry.identity!.root_public_key,
      m.entry.identity!.devices[0].id, m.entry.identity!.devices[0].public_key]));
    const update = app.db.transaction(() => {
      const row = app.db.prepare("SELECT revision, members FROM dm_group_memberships WHERE channel_id = ?").get(channel) as { revision: number; members: string } | undefined;
      if (row?.members === key) return row.revision;
      const revision = (row?.revision ?? 0) + 1;
      app.db.prepare("INSERT OR REPLACE INTO dm_group_memberships (channel_id, revision, members) VALUES (?, ?, ?)").run(channel, revision, key);
      return revision;
    });
    const revision = String(update());
    return { revision, members: list, groupId: derivedGroupId(channel, revision, list, relayScope), relayScope };
  }

  const relay: GroupRelay = {
    page(channel, me, after) {
      const federated = channelById(app, channel)?.type === "dm";
      const { revision, members: list, groupId, relayScope } = membership(channel, federated);
      const rows = app.db
        .prepare("SELECT body FROM dm_frames WHERE channel_id = ? AND group_id = ? AND sequence > ? ORDER BY sequence LIMIT ?")
        .all(channel, groupId, BigInt(after), PAGE) as { body: string }[];
      return {
        group_id: groupId,
        membership_revision: revision,
        participants: list.map((m) => (federated ? { ...m.entry, relay_user_id: m.relayId, home_host: m.homeHost, local_user_id: m.relayId } : m.entry)),
        coordinator_user_id: list[0].relayId,
        frames: rows.map((row) => JSON.parse(row.body)),
        ...(federated ? { relay_scope: relayScope, federation: { channel_id: channel, host: app.hostname.toLowerCase(), caller_id: me } } : {}),
      };
    },

    async accept(channel, me, body, attachment) {
      const f = (body && typeof body === "object" ? body : {}) as Frame;
      const federated = channelById(app, channel)?.type === "dm";
      const { groupId, members: list, relayScope } = membership(channel, federated);
      const own = list.find((m) => m.relayId === me)!;
      const device = own.entry.identity!.devices[0];
      // A group frame names no recipient device.
      if ("recipient_device_id" in f) throw badRequest("invalid_dm_frame");
      checkFrameShape(f, !!attachment);
      if (f.sender_device_id !== device.id) throw conflict("dm_device_binding_changed");
      if (f.group_id !== groupId) throw conflict("dm_group_membership_changed");
      const frame = Object.fromEntries(FIELDS.map((k) => [k, f[k]])) as Frame;
      if (!(await ids.verifies(device.public_key, f.signature, groupFrameBytes(relayScope ?? own.entry.scope, channel, me, frame))))
        throw badRequest("invalid_dm_frame_signature");
      return resent(app, channel, me, frame, FIELDS, !!attachment) ?? appendFrame(app, channel, { ...frame, sender_user_id: me }, attachment);
    },

    attachment: (channel, frameId) => storedAttachment(app, channel, frameId),

    async rememberRemote(userId, value) {
      const origin = originOf(app, userId);
      const e = (value && typeof value === "object" ? value : {}) as Entry;
      if (!origin || e.user_id !== origin.origin_user_id || typeof e.scope !== "string" || !UUID.test(e.scope)) throw badRequest("invalid_dm_roster");
      if (e.identity === undefined) return;
      if (!(await ids.validRoster(e.scope, e.user_id, e.identity))) throw badRequest("invalid_dm_roster");
      const entry = { scope: e.scope, user_id: e.user_id, identity: e.identity };
      app.db.prepare("INSERT OR REPLACE INTO dm_remote_identities (user_id, entry) VALUES (?, ?)").run(userId, JSON.stringify(entry));
    },
  };

  const forward = registerFederatedPairs(app, ids, relay);

  r.get(
    "/api/dm-encryption/groups/:channel/frames",
    async (ctx) => {
      const { me, channel, link } = conversation(ctx, ctx.query.get("pair") === "true");
      const after = ctx.query.get("after") ?? "0";
      if (!/^(0|[1-9][0-9]{0,18})$/.test(after)) throw badRequest("after must be a sequence");
      return link ? forward.page(link, me, after) : relay.page(channel, me, after);
    },
    auth,
  );

  r.post(
    "/api/dm-encryption/groups/:channel/frames",
    async (ctx) => {
      const { me, channel, link } = frameConversation(ctx);
      return { frame: link ? await forward.frame(link, me, ctx.json()) : await relay.accept(channel, me, ctx.json()) };
    },
    auth,
  );

  // A member's handoffs. In a federated pair user ids of two hosts meet, so the member is named by
  // its home host too: one of this host is read here, one of another host from the host keeping
  // its identity (the relay calls the member's home host back; a home host asks the relay).
  r.get(
    "/api/dm-encryption/groups/:channel/handoffs",
    async (ctx) => {
      const pair = channelById(app, positiveId(ctx.params.channel, "channel"))?.type === "dm";
      const { me, channel, link } = conversation(ctx, pair);
      const user = positiveId(ctx.query.get("user"), "user");
      const since = handoffsSince(ctx);
      const host = ctx.query.get("host")?.toLowerCase() ?? null;
      const self = app.hostname.toLowerCase();
      if (pair && host === null) throw badRequest("host is required");
      if (host === null || host === self) {
        if ((pair && originOf(app, user)) || !isParticipant(app, channel, user)) throw notFound("Channel not found");
        return { handoffs: ids.handoffs(user, since) };
      }
      const standIn = pair ? federatedAccountOf(app, host, user) : null;
      if (standIn === null || !isParticipant(app, channel, standIn) || (link && link.relay_host !== host)) throw notFound("Channel not found");
      return { handoffs: link ? await forward.handoffs(link, me, user, since) : await forward.homeHandoffs(standIn, channel, since) };
    },
    auth,
  );

  attachmentRoutes(app, "/api/dm-encryption/groups/:channel", frameConversation, (ctx, frame, ciphertext) => {
    const { me, channel, link } = frameConversation(ctx);
    return link ? forward.attachmentFrame(link, me, frame, ciphertext) : relay.accept(channel, me, frame, ciphertext);
  }, (ctx, frameId) => {
    const { channel, link } = frameConversation(ctx);
    return link ? forward.attachment(link, ctx.user.user.id, frameId) : relay.attachment(channel, frameId);
  });
}
