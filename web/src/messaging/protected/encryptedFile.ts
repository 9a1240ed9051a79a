// The reader of encrypted files of ordinary messages ("TUVFILE1"): a file key wrapped with RSA-OAEP
// for each authorised device, the metadata block, then the content in AES-GCM chunks of 1 MiB
// bound to the header. This client only reads them, with the device keys of "tuvimo-file-keys".
import { dictionaryText } from '../../shell/api/deps';
import { base64Bytes } from '../../shell/core/base64';

const MAGIC = 'TUVFILE1';
const CHUNK = 1_048_576;
const HEADER_MAX = 2_097_152;
const SIZE_MAX = 524_288_000;
const WRAPPED_MAX = 2500;
const TAG = 16;

type FileFault = 'noCrypto' | 'corrupt' | 'header' | 'format' | 'truncated' | 'noKey' | 'data';

/** The text of a refusal of the reader, in the interface language. */
export const encryptedFileText = (fault: FileFault) => dictionaryText(`protected.file.${fault}`);

export class EncryptedFileError extends Error {}
const refuse = (fault: FileFault): never => {
  throw new EncryptedFileError(encryptedFileText(fault));
};

export type FileDeviceKey = { privateKey: CryptoKey; fingerprint: string };
type Header = { version: number; chunk: number; size: number; wrapped: Array<{ fingerprint: string; key: string }>; prefix: string; metadata: string };

function base64(text: unknown): Uint8Array | null {
  if (typeof text !== 'string') return null;
  try {
    return base64Bytes(text);
  } catch {
    return null;
  }
}

const nonce = (prefix: Uint8Array, block: number) => {
  const out = new Uint8Array(12);
  out.set(prefix, 0);
  new DataView(out.buffer).setUint32(8, block);
  return out;
};

/** The file's name as shown: no control characters or path separators, at most 255 characters. */
// eslint-disable-next-line no-control-regex
export const encryptedFileName = (name: string) => name.replace(/[\u0000-\u001f\u007f/\\]/g, '_').slice(0, 255);

/** One attempt with one device key; fails with the text of the first rule broken. */
export async function decryptEncryptedFile(bytes: Uint8Array, device: FileDeviceKey): Promise<File> {
  if (!globalThis.crypto?.subtle) refuse('noCrypto');
  if (bytes.length < 12 || new TextDecoder().decode(bytes.subarray(0, 8)) !== MAGIC) refuse('corrupt');
  const n = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(8);
  if (n > HEADER_MAX || n > bytes.length - 12) refuse('header');
  const headerBytes = bytes.subarray(12, 12 + n);
  let header: Header;
  try {
    header = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(headerBytes)) as Header;
  } catch {
    return refuse('format');
  }
  if (!header || header.version !== 1 || header.chunk !== CHUNK || !Number.isSafeInteger(header.size) || header.size < 0 ||
    header.size > SIZE_MAX || !Array.isArray(header.wrapped) || header.wrapped.length > WRAPPED_MAX) refuse('format');
  const chunks = Math.ceil(header.size / CHUNK);
  if (bytes.length !== 12 + n + header.size + TAG * chunks) refuse('truncated');
  const wrapped = header.wrapped.find((w) => w?.fingerprint === device.fingerprint);
  const wrappedKey = base64(wrapped?.key);
  if (!wrappedKey) return refuse('noKey');
  let raw: Uint8Array;
  try {
    raw = new Uint8Array(await crypto.subtle.decrypt({ name: 'RSA-OAEP' }, device.privateKey, wrappedKey as BufferSource));
  } catch {
    return refuse('noKey');
  }
  const prefix = base64(header.prefix);
  if (!prefix || prefix.length !== 8) {
    raw.fill(0);
    return refuse('format');
  }
  let key: CryptoKey;
  try {
    key = await crypto.subtle.importKey('raw', raw as BufferSource, 'AES-GCM', false, ['decrypt']);
  } catch {
    return refuse('format');
  } finally {
    raw.fill(0);
  }
  // The metadata block has no additional data; only the chunks are bound to the header.
  let meta: { size?: unknown; name?: unknown; type?: unknown };
  try {
    const sealed = base64(header.metadata) ?? refuse('data');
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: nonce(prefix, 0) as BufferSource }, key, sealed as BufferSource);
    meta = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(plain));
  } catch {
    return refuse('data');
  }
  if (!meta || meta.size !== header.size || typeof meta.name !== 'string' || typeof meta.type !== 'string')
    refuse('data');
  const headerHash = await crypto.subtle.digest('SHA-256', headerBytes as BufferSource);
  const parts: Uint8Array[] = [];
  let at = 12 + n;
  try {
    for (let i = 0; i < chunks; i += 1) {
      const length = Math.min(CHUNK, header.size - i * CHUNK) + TAG;
      parts.push(new Uint8Array(await crypto.subtle.decrypt(
        { name: 'AES-GCM', iv: nonce(prefix, i + 1) as BufferSource, additionalData: headerHash },
        key, bytes.subarray(at, at + length) as BufferSource)));
      at += length;
    }
  } catch {
    return refuse('truncated');
  }
  try {
    return new File(parts.map((p) => p.slice()), encryptedFileName(meta.name as string), { type: meta.type as string });
  } finally {
    for (const part of parts) part.fill(0);
  }
}

/** The device keys of this host and user in "tuvimo-file-keys"; none when the store does not exist. */
export function readFileDeviceKeys(host: string, userId: number): Promise<FileDeviceKey[]> {
  const own = `${host}#${userId}`;
  return new Promise((resolve) => {
    if (typeof indexedDB === 'undefined') return resolve([]);
    const request = indexedDB.open('tuvimo-file-keys', 1);
    // A store that is not there is not made: the upgrade is aborted.
    request.onupgradeneeded = () => request.transaction?.abort();
    request.onerror = () => resolve([]);
    request.onsuccess = () => {
      const db = request.result;
      try {
        const keys: FileDeviceKey[] = [];
        const cursor = db.transaction('keys', 'readonly').objectStore('keys').openCursor();
        cursor.onsuccess = () => {
          const at = cursor.result;
          if (!at) {
            db.close();
            return resolve(keys);
          }
          const id = String(at.key);
          const entry = at.value as Partial<FileDeviceKey> | undefined;
          if ((id === own || id.startsWith(`${own}:device:`)) && entry?.privateKey && typeof entry.fingerprint === 'string')
            keys.push({ privateKey: entry.privateKey, fingerprint: entry.fingerprint });
          at.continue();
        };
        cursor.onerror = () => {
          db.close();
          resolve([]);
        };
      } catch {
        db.close();
        resolve([]);
      }
    };
  });
}

/** Tries every device key in turn; the first that decrypts wins, else the file is unavailable. */
export async function openEncryptedFile(bytes: Uint8Array, keys: FileDeviceKey[], stillCurrent: () => boolean = () => true):
Promise<{ file: File } | { missed: string | null }> {
  let last: string | null = null;
  for (const key of keys) {
    if (!stillCurrent()) break;
    try {
      return { file: await decryptEncryptedFile(bytes, key) };
    } catch (error) {
      last = error instanceof Error ? error.message : null;
    }
  }
  return { missed: last };
}
