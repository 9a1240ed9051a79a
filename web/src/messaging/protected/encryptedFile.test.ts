// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { decryptEncryptedFile, encryptedFileText, openEncryptedFile, type FileDeviceKey } from './encryptedFile';

const CHUNK = 1_048_576;
const b64 = (bytes: Uint8Array | ArrayBuffer) => Buffer.from(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes).toString('base64');
const nonce = (prefix: Uint8Array, i: number) => {
  const out = new Uint8Array(12);
  out.set(prefix);
  new DataView(out.buffer).setUint32(8, i);
  return out;
};

async function rsaDevice(fingerprint: string): Promise<FileDeviceKey & { publicKey: CryptoKey }> {
  const pair = await crypto.subtle.generateKey({ name: 'RSA-OAEP', modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-256' },
    false, ['encrypt', 'decrypt']);
  return { privateKey: pair.privateKey, publicKey: pair.publicKey, fingerprint };
}

// Writes a file the way the sending client does.
async function encryptedFile(content: Uint8Array, device: { publicKey: CryptoKey; fingerprint: string }, meta = {}) {
  const raw = crypto.getRandomValues(new Uint8Array(32));
  const key = await crypto.subtle.importKey('raw', raw, 'AES-GCM', false, ['encrypt']);
  const prefix = crypto.getRandomValues(new Uint8Array(8));
  const metadata = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce(prefix, 0) },
    key, new TextEncoder().encode(JSON.stringify({ size: content.length, name: 'a/b\u0007.txt', type: 'text/plain', ...meta })));
  const header = new TextEncoder().encode(JSON.stringify({
    version: 1, chunk: CHUNK, size: content.length, prefix: b64(prefix), metadata: b64(metadata),
    wrapped: [{ fingerprint: device.fingerprint, key: b64(await crypto.subtle.encrypt({ name: 'RSA-OAEP' }, device.publicKey, raw)) }],
  }));
  const hash = await crypto.subtle.digest('SHA-256', header);
  const chunks: Uint8Array[] = [];
  for (let i = 0; i * CHUNK < content.length; i += 1)
    chunks.push(new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce(prefix, i + 1), additionalData: hash },
      key, content.subarray(i * CHUNK, (i + 1) * CHUNK) as BufferSource)));
  const n = new Uint8Array(4);
  new DataView(n.buffer).setUint32(0, header.length);
  return new Uint8Array(Buffer.concat([new TextEncoder().encode('TUVFILE1'), n, header, ...chunks]));
}

// Two devices for the whole file: generating RSA keys is slow.
const devices = Promise.all([rsaDevice('dev-1'), rsaDevice('dev-2')]);
const text = (run: () => Promise<unknown>) => run().then(() => 'ok', (e: Error) => e.message);

describe('encrypted files of ordinary messages', () => {
  it('reads a file of two chunks and an empty one; the name loses control characters and separators', async () => {
    const [device] = await devices;
    const big = new Uint8Array(CHUNK + 5);
    big.set(crypto.getRandomValues(new Uint8Array(65_536)), big.length - 65_536);
    const file = await decryptEncryptedFile(await encryptedFile(big, device), device);
    expect([file.name, file.type, file.size]).toEqual(['a_b_.txt', 'text/plain', CHUNK + 5]);
    // Compared as bytes: an element-wise deep equality of a megabyte takes seconds.
    expect(Buffer.from(await file.arrayBuffer()).equals(big)).toBe(true);
    expect((await decryptEncryptedFile(await encryptedFile(new Uint8Array(0), device), device)).size).toBe(0);
  });

  it('refuses each broken rule with its text, and tries the next key on a miss', async () => {
    const [device, other] = await devices;
    const good = await encryptedFile(new Uint8Array(100).fill(7), device);
    const withHeaderLength = (length: number) => {
      const copy = good.slice();
      new DataView(copy.buffer).setUint32(8, length);
      return copy;
    };
    const cases: Array<[Uint8Array, FileDeviceKey, string]> = [
      [good.subarray(0, good.length - 1), device, encryptedFileText('truncated')],
      [Uint8Array.from([...new TextEncoder().encode('TUVFILE2'), ...good.subarray(8)]), device, encryptedFileText('corrupt')],
      [withHeaderLength(good.length), device, encryptedFileText('header')],
      [withHeaderLength(2_097_153), device, encryptedFileText('header')],
      [good, other, encryptedFileText('noKey')],
      [await encryptedFile(new Uint8Array(100), device, { size: 99 }), device, encryptedFileText('data')],
    ];
    for (const [bytes, key, want] of cases) expect(await text(() => decryptEncryptedFile(bytes, key))).toBe(want);
    const opened = await openEncryptedFile(good, [other, device]);
    expect('file' in opened && opened.file.size).toBe(100);
    expect(await openEncryptedFile(good, [other])).toEqual({ missed: encryptedFileText('noKey') });
  });
});
