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
