// Encrypted files of ordinary messages, written the way the sending client writes them: the
// magic "TUVFILE1", the header length, the header (the file key wrapped with RSA-OAEP for one
// device), then the content in AES-GCM chunks of 1 MiB bound to the header's digest.
import { webcrypto } from 'node:crypto';

const { subtle } = webcrypto;
const CHUNK = 1_048_576;
const b64 = (bytes) => Buffer.from(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes).toString('base64');
const nonce = (prefix, i) => {
  const out = new Uint8Array(12);
  out.set(prefix);
  new DataView(out.buffer).setUint32(8, i);
  return out;
};

/**
 * The file for the device whose RSA-OAEP public key is `spki` (base64), named `fingerprint`;
 * `name` and `type` go into its sealed metadata.
 */
export async function encryptedFileFor({ spki, fingerprint }, content, { name, type }) {
  const publicKey = await subtle.importKey('spki', Buffer.from(spki, 'base64'), { name: 'RSA-OAEP', hash: 'SHA-256' }, false, ['encrypt']);
  const raw = webcrypto.getRandomValues(new Uint8Array(32));
  const key = await subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt']);
  const prefix = webcrypto.getRandomValues(new Uint8Array(8));
  const metadata = await subtle.encrypt({ name: 'AES-GCM', iv: nonce(prefix, 0) }, key, Buffer.from(JSON.stringify({ size: content.length, name, type })));
  const header = Buffer.from(JSON.stringify({
    version: 1, chunk: CHUNK, size: content.length, prefix: b64(prefix), metadata: b64(metadata),
    wrapped: [{ fingerprint, key: b64(await subtle.encrypt({ name: 'RSA-OAEP' }, publicKey, raw)) }],
  }));
  const hash = await subtle.digest('SHA-256', header);
  const chunks = [];
  for (let at = 0; at < content.length; at += CHUNK)
    chunks.push(Buffer.from(await subtle.encrypt({ name: 'AES-GCM', iv: nonce(prefix, at / CHUNK + 1), additionalData: hash }, key, content.subarray(at, at + CHUNK))));
  const length = Buffer.alloc(4);
  length.writeUInt32BE(header.length);
  return Buffer.concat([Buffer.from('TUVFILE1'), length, header, ...chunks]);
}

/**
 * Makes a device key in the page and keeps it where the client looks for it ("tuvimo-file-keys",
 * under `owner`: the host, "#" and the user id); answers its public half for `encryptedFileFor`.
 */
export function keepDeviceKeyInPage(page, owner, fingerprint) {
  return page.evaluate(async ({ owner, fingerprint }) => {
    const pair = await crypto.subtle.generateKey({ name: 'RSA-OAEP', modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-256' }, false, ['encrypt', 'decrypt']);
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('tuvimo-file-keys', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('keys');
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction('keys', 'readwrite');
      tx.objectStore('keys').put({ privateKey: pair.privateKey, fingerprint }, owner);
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
    const spki = new Uint8Array(await crypto.subtle.exportKey('spki', pair.publicKey));
    return { spki: btoa(String.fromCharCode(...spki)), fingerprint };
  }, { owner, fingerprint });
}
