// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { decryptEncryptedFile, encryptedFileText, openEncryptedFile, type FileDeviceKey } from './encryptedFile';
import { FILE_CHUNK, rsaDevice, writeEncryptedFile } from './encryptedFileTesting';

const CHUNK = FILE_CHUNK;
const encryptedFile = writeEncryptedFile;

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
