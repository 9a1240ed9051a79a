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

/** Publishes a first roster of one new device for `who` through `call(who, method, path, body)`; answers its scope and keys. */
export async function firstDevice(call, who) {
  const entry = (await call(who, "GET", "/api/dm-encryption/identity")).body;
  const root = await keys();
  const dev = await keys();
  const devices = [{ id: webcrypto.randomUUID(), public_key: dev.text }];
  const roster = { revision: 1, root_public_key: root.text, devices, signature: await sign(root, utf8(["tuvimo-dm-device-roster-v1", entry.scope, entry.user_id, 1, root.text, devices.map((d) => [d.id, d.public_key])])) };
  const put = await call(who, "PUT", "/api/dm-encryption/identity", roster);
  if (put.status !== 200) throw new Error(`roster refused: ${JSON.stringify(put.body)}`);
  return { scope: entry.scope, dev, deviceId: devices[0].id };
}
