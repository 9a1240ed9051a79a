// For tests: RSA device keys and encrypted files of ordinary messages written the way the
// sending client writes them ("TUVFILE1", the wrapped key, the metadata block, 1 MiB chunks).
import type { FileDeviceKey } from './encryptedFile';

export const FILE_CHUNK = 1_048_576;

const b64 = (bytes: Uint8Array | ArrayBuffer) => {
  // Not `instanceof`: under jsdom the page's ArrayBuffer is not the one the crypto interface answers.
  const all = new Uint8Array(bytes);
  let text = '';
  for (let i = 0; i < all.length; i += 8192) text += String.fromCharCode(...all.subarray(i, i + 8192));
  return btoa(text);
};
const nonce = (prefix: Uint8Array, i: number) => {
  const out = new Uint8Array(12);
  out.set(prefix);
  new DataView(out.buffer).setUint32(8, i);
  return out;
};

export async function rsaDevice(fingerprint: string): Promise<FileDeviceKey & { publicKey: CryptoKey }> {
  const pair = await crypto.subtle.generateKey({ name: 'RSA-OAEP', modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-256' },
    false, ['encrypt', 'decrypt']);
  return { privateKey: pair.privateKey, publicKey: pair.publicKey, fingerprint };
}

/** The file for one device; `meta` overrides fields of the metadata block ({size, name, type}). */
export async function writeEncryptedFile(content: Uint8Array, device: { publicKey: CryptoKey; fingerprint: string }, meta: Record<string, unknown> = {}) {
  const raw = crypto.getRandomValues(new Uint8Array(32));
  const key = await crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt']);
  const prefix = crypto.getRandomValues(new Uint8Array(8));
  const metadata = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce(prefix, 0) },
    key, new TextEncoder().encode(JSON.stringify({ size: content.length, name: 'a/b\u0007.txt', type: 'text/plain', ...meta })));
  const header = new TextEncoder().encode(JSON.stringify({
    version: 1, chunk: FILE_CHUNK, size: content.length, prefix: b64(prefix), metadata: b64(metadata),
    wrapped: [{ fingerprint: device.fingerprint, key: b64(await crypto.subtle.encrypt({ name: 'RSA-OAEP' }, device.publicKey, raw)) }],
  }));
  const hash = await crypto.subtle.digest('SHA-256', header);
  const chunks: Uint8Array[] = [];
  for (let i = 0; i * FILE_CHUNK < content.length; i += 1)
    chunks.push(new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce(prefix, i + 1), additionalData: hash },
      key, content.subarray(i * FILE_CHUNK, (i + 1) * FILE_CHUNK) as BufferSource)));
  const n = new Uint8Array(4);
  new DataView(n.buffer).setUint32(0, header.length);
  const parts = [new TextEncoder().encode('TUVFILE1'), n, header, ...chunks];
  const out = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
