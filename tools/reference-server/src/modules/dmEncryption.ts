// The device identities of protected direct messages: one encryption scope per account, its
// signed device roster, handoffs to a new device (authorised by the old root key, or by an active
// recovery certificate's key) and the recovery certificate. The server checks every signature
// it stores; it never sees a private key. A test switch turns the feature off (every route 404).
import { webcrypto } from "node:crypto";
import type { App } from "../app.js";
import { migrate, type Db } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { badRequest, conflict, forbidden, HttpError, notFound } from "../http/errors.js";
import { registerPairFrames } from "./dmEncryptionFrames.js";
import { registerGroupFrames } from "./dmEncryptionGroups.js";
import { handoffsSince } from "./dmEncryptionRelay.js";
import { channelById, isParticipant, positiveId } from "./messaging.js";

const MIGRATIONS = [
  (db: Db) =>
    db.exec(`CREATE TABLE IF NOT EXISTS dm_identities (
      user_id INTEGER PRIMARY KEY REFERENCES users(id),
      scope TEXT NOT NULL,
      roster TEXT,
      recovery TEXT,
      recovery_generation INTEGER NOT NULL DEFAULT 0
    );
    CREATE TABLE IF NOT EXISTS dm_handoffs (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      user_id INTEGER NOT NULL REFERENCES users(id),
      previous_revision INTEGER NOT NULL,
      body TEXT NOT NULL
    )`),
];

const MAX_REVISION = 2147483647;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const B64U = /^[A-Za-z0-9_-]+$/;
const subtle = webcrypto.subtle;
const KEY = { name: "ECDSA", namedCurve: "P-256" };
const SIGN = { name: "ECDSA", hash: "SHA-256" };

type Body = Record<string, unknown>;
interface Device {
  id: string;
  public_key: string;
}
interface Roster {
  revision: number;
  root_public_key: string;
  devices: Device[];
  signature: string;
}
interface Certificate {
  root_public_key: string;
  revision: number;
  generation: number;
  recovery_public_key: string;
  signature: string;
}
interface Row {
  user_id: number;
  scope: string;
  roster: string | null;
  recovery: string | null;
  recovery_generation: number;
}

function b64u(text: unknown, length: number, bytes: number): Buffer | null {
  if (typeof text !== "string" || text.length !== length || !B64U.test(text)) return null;
  const out = Buffer.from(text, "base64url");
  return out.length === bytes && out.toString("base64url") === text ? out : null;
}
const isInteger = (v: unknown, min: number, max: number): v is number => Number.isInteger(v) && (v as number) >= min && (v as number) <= max;
const utf8 = (value: unknown) => Buffer.from(JSON.stringify(value), "utf8");

async function verifies(publicKey: string, signature: unknown, bytes: Buffer): Promise<boolean> {
  const key = b64u(publicKey, 87, 65);
  const sig = b64u(signature, 86, 64);
  if (!key || key[0] !== 4 || !sig) return false;
  try {
    const imported = await subtle.importKey("raw", key, KEY, false, ["verify"]);
    return await subtle.verify(SIGN, imported, sig, bytes);
  } catch {
    return false;
  }
}

function rosterBytes(scope: string, userId: number, r: Roster): Buffer {
  const pairs = r.devices.map((d) => [d.id, d.public_key]).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return utf8(["tuvimo-dm-device-roster-v1", scope, userId, r.revision, r.root_public_key, pairs]);
}

/** A roster of exactly one device, signed by its own root. */
async function validRoster(scope: string, userId: number, value: unknown): Promise<Roster> {
  const r = (value && typeof value === "object" ? value : {}) as Roster;
  const ok =
    isInteger(r.revision, 1, MAX_REVISION) &&
    Array.isArray(r.devices) &&
    r.devices.length === 1 &&
    UUID.test(String(r.devices[0]?.id)) &&
    b64u(r.devices[0]?.public_key, 87, 65)?.[0] === 4 &&
    r.devices[0].public_key !== r.root_public_key &&
    (await verifies(r.root_public_key, r.signature, rosterBytes(scope, userId, r)));
  if (!ok) throw badRequest("invalid_dm_roster");
  return { revision: r.revision, root_public_key: r.root_public_key, devices: [{ id: r.devices[0].id, public_key: r.devices[0].public_key }], signature: r.signature };
}

async function validCertificate(scope: string, userId: number, roster: Roster, value: unknown): Promise<Certificate> {
  const c = (value && typeof value === "object" ? value : {}) as Certificate;
  const ok =
    c.root_public_key === roster.root_public_key &&
    c.revision === roster.revision &&
    isInteger(c.generation, 1, MAX_REVISION) &&
    c.recovery_public_key !== roster.root_public_key &&
    b64u(c.recovery_public_key, 87, 65)?.[0] === 4 &&
    (await verifies(roster.root_public_key, c.signature, utf8(["tuvimo-dm-recovery-delegation-v1", scope, userId, c.root_public_key, c.revision, c.generation, c.recovery_public_key])));
  if (!ok) throw badRequest("invalid_dm_recovery_certificate");
  return { root_public_key: c.root_public_key, revision: c.revision, generation: c.generation, recovery_public_key: c.recovery_public_key, signature: c.signature };
}

export function register(app: App): void {
  migrate(app.db, "dmEncryption", MIGRATIONS);
  const r = app.router;
  const auth = { auth: "required" as const };
  let enabled = true;

  function entryRow(userId: number): Row {
    const found = app.db.prepare("SELECT * FROM dm_identities WHERE user_id = ?").get(userId) as Row | undefined;
    if (found) return found;
    // One scope for the host: the peers of a pair conversation sign within the same scope.
    app.db
      .prepare("INSERT OR IGNORE INTO dm_identities (user_id, scope) VALUES (?, COALESCE((SELECT scope FROM dm_identities LIMIT 1), ?))")
      .run(userId, webcrypto.randomUUID());
    return app.db.prepare("SELECT * FROM dm_identities WHERE user_id = ?").get(userId) as Row;
  }
  const entry = (row: Row) => ({
    scope: row.scope,
    user_id: row.user_id,
    ...(row.roster ? { identity: JSON.parse(row.roster) as Roster } : {}),
  });
  const me = (ctx: RequestContext) => {
    if (!enabled) throw notFound();
    return ctx.user.user.id;
  };

  r.get("/api/dm-encryption/identity", (ctx) => entry(entryRow(me(ctx))), auth);

  r.put(
    "/api/dm-encryption/identity",
    async (ctx) => {
      const row = entryRow(me(ctx));
      const roster = await validRoster(row.scope, row.user_id, ctx.json());
      if (roster.revision !== 1) throw badRequest("invalid_dm_roster");
      const changed = app.db.prepare("UPDATE dm_identities SET roster = ? WHERE user_id = ? AND roster IS NULL").run(JSON.stringify(roster), row.user_id);
      if (changed.changes !== 1) throw conflict("dm_identity_revision_conflict");
      return entry(entryRow(row.user_id));
    },
    auth,
  );

  r.post(
    "/api/dm-encryption/identity/handoff",
    async (ctx) => {
      const row = entryRow(me(ctx));
      if (!row.roster) throw conflict("dm_identity_revision_conflict");
      const current = JSON.parse(row.roster) as Roster;
      const body = ctx.json() as Body;
      if (body.previous_root !== current.root_public_key || body.previous_revision !== current.revision) throw conflict("dm_identity_revision_conflict");
      const replacement = await validRoster(row.scope, row.user_id, body.replacement);
      if (replacement.revision !== current.revision + 1 || replacement.root_public_key === current.root_public_key) throw badRequest("invalid_dm_handoff");
      let signer = current.root_public_key;
      let recovery: Certificate | undefined;
      if (body.recovery !== undefined) {
        recovery = await validCertificate(row.scope, row.user_id, current, body.recovery);
        const active = row.recovery ? (JSON.parse(row.recovery) as Certificate) : null;
        if (!active || active.signature !== recovery.signature) throw forbidden("dm_recovery_certificate_inactive");
        signer = recovery.recovery_public_key;
      }
      const devices = replacement.devices.map((d) => [d.id, d.public_key]);
      const signed = [recovery ? "tuvimo-dm-device-recovery-v1" : "tuvimo-dm-device-handoff-v1", row.scope, row.user_id, current.root_public_key, current.revision, replacement.root_public_key, replacement.revision, devices];
      if (recovery) signed.push(recovery.recovery_public_key, recovery.generation, recovery.signature);
      if (!(await verifies(signer, body.authorization, utf8(signed)))) throw forbidden("invalid_dm_handoff");
      const handoff = { previous_root: current.root_public_key, previous_revision: current.revision, replacement, ...(recovery ? { recovery } : {}), authorization: body.authorization };
      const changed = app.db
        .prepare("UPDATE dm_identities SET roster = ?, recovery = NULL WHERE user_id = ? AND roster = ?")
        .run(JSON.stringify(replacement), row.user_id, row.roster);
      if (changed.changes !== 1) throw conflict("dm_identity_revision_conflict");
      app.db.prepare("INSERT INTO dm_handoffs (user_id, previous_revision, body) VALUES (?, ?, ?)").run(row.user_id, current.revision, JSON.stringify(handoff));
      return entry(entryRow(row.user_id));
    },
    auth,
  );

  r.get("/api/dm-encryption/identity/recovery", (ctx) => ({ generation: entryRow(me(ctx)).recovery_generation }), auth);

  r.put(
    "/api/dm-encryption/identity/recovery",
    async (ctx) => {
      const row = entryRow(me(ctx));
      if (!row.roster) throw conflict("dm_recovery_certificate_inactive");
      const current = JSON.parse(row.roster) as Roster;
      const certificate = await validCertificate(row.scope, row.user_id, current, ctx.json());
      if (certificate.generation !== row.recovery_generation + 1) throw conflict("dm_recovery_generation_conflict");
      const changed = app.db
        .prepare("UPDATE dm_identities SET recovery = ?, recovery_generation = ? WHERE user_id = ? AND recovery_generation = ? AND roster = ?")
        .run(JSON.stringify(certificate), certificate.generation, row.user_id, row.recovery_generation, row.roster);
      if (changed.changes !== 1) throw conflict("dm_recovery_generation_conflict");
      return { ok: true };
    },
    auth,
  );

  const handoffsOf = (userId: number, since: number) =>
    (app.db.prepare("SELECT body FROM dm_handoffs WHERE user_id = ? AND previous_revision >= ? ORDER BY id").all(userId, since) as { body: string }[])
      .map((h) => JSON.parse(h.body) as unknown);

  // A peer's handoffs, for a member of a direct conversation with that peer (groups: dmEncryptionGroups.ts).
  r.get("/api/dm-encryption/channels/:channel/handoffs", (ctx) => {
    const userId = me(ctx);
    const channel = positiveId(ctx.params.channel, "channel");
    const peer = positiveId(ctx.query.get("user"), "user");
    const since = handoffsSince(ctx);
    if (channelById(app, channel)?.type !== "dm" || !isParticipant(app, channel, userId) || !isParticipant(app, channel, peer))
      throw notFound("Channel not found");
    return { handoffs: handoffsOf(peer, since) };
  }, auth);

  const identities = {
    enabled: () => enabled,
    entry: (userId: number) => entry(entryRow(userId)),
    handoffs: handoffsOf,
    verifies,
    validRoster: (scope: string, userId: number, roster: unknown) => validRoster(scope, userId, roster).then(() => true, () => false),
  };
  registerPairFrames(app, identities);
  registerGroupFrames(app, identities);

  if (app.config.testControl) {
    r.post("/__test/dm-encryption", (ctx) => {
      const body = ctx.json() as Body;
      if (typeof body.enabled !== "boolean") throw new HttpError(400, "enabled must be a boolean");
      enabled = body.enabled;
      return { enabled };
    });
  }
}
