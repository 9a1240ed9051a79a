// P-256 keys and signatures as the protected direct messages' clients make them.
import { webcrypto } from "node:crypto";

const { subtle } = webcrypto;
const KEY = { name: "ECDSA", namedCurve: "P-256" };
const SIGN = { name: "ECDSA", hash: "SHA-256" };
export const utf8 = (v) => Buffer.from(JSON.stringify(v));
export const b64u = (b) => Buffer.from(b).toString("base64url");

export async function keys() {
  const pair = await subtle.generateKey(KEY, false, ["sign", "verify"]);
  return { pair, text: b64u(await subtle.exportKey("raw", pair.publicKey)) };
}
export const sign = async (k, bytes) => b64u(await subtle.sign(SIGN, k.pair.privateKey, bytes));

/** A roster of one new device at `revision`, signed by a new root; answers it with its keys. */
async function newDevice(entry, revision) {
  const root = await keys();
  const dev = await keys();
  const devices = [{ id: webcrypto.randomUUID(), public_key: dev.text }];
  const roster = { revision, root_public_key: root.text, devices, signature: await sign(root, utf8(["tuvimo-dm-device-roster-v1", entry.scope, entry.user_id, revision, root.text, devices.map((d) => [d.id, d.public_key])])) };
  return { roster, root, dev, deviceId: devices[0].id };
}

/** Publishes a first roster of one new device for `who` through `call(who, method, path, body)`; answers its scope and keys. */
export async function firstDevice(call, who) {
  const entry = (await call(who, "GET", "/api/dm-encryption/identity")).body;
  const { roster, root, dev, deviceId } = await newDevice(entry, 1);
  const put = await call(who, "PUT", "/api/dm-encryption/identity", roster);
  if (put.status !== 200) throw new Error(`roster refused: ${JSON.stringify(put.body)}`);
  return { scope: entry.scope, root, dev, deviceId };
}

/** Hands `who`'s identity (keys of `firstDevice` or of this) to a new device; answers the handoff and the new keys. */
export async function handOff(call, who) {
  const entry = (await call(who, "GET", "/api/dm-encryption/identity")).body;
  const current = entry.identity;
  const next = await newDevice(entry, current.revision + 1);
  const bytes = utf8(["tuvimo-dm-device-handoff-v1", entry.scope, entry.user_id, current.root_public_key, current.revision, next.root.text, next.roster.revision,
    next.roster.devices.map((d) => [d.id, d.public_key])]);
  const handoff = { previous_root: current.root_public_key, previous_revision: current.revision, replacement: next.roster, authorization: await sign(who.root, bytes) };
  const posted = await call(who, "POST", "/api/dm-encryption/identity/handoff", handoff);
  if (posted.status !== 200) throw new Error(`handoff refused: ${JSON.stringify(posted.body)}`);
  return { handoff, keys: { root: next.root, dev: next.dev, deviceId: next.deviceId } };
}
