// Encrypted files of ordinary messages as the message list opens them: fetched from the file
// address, decrypted with this device's keys for the current host and account, and handed out
// as a local file record that the ordinary widgets draw (a picture, a player or a file card).
import { decodeTokenClaims } from '../../shell/api/jwt';
import { currentSession } from '../../shell/api/requestCore';
import { openEncryptedFile, readFileDeviceKeys } from '../protected/encryptedFile';
import type { FileRecord } from '../records';
import { downloadHeaders } from './downloads';
import { getFileUrl } from './fileAddress';
import { createLocalUrl, readAddress, revokeLocalUrl } from './localBlobs';

/** A decrypted file, or a miss with the text of the last failed attempt (none when nothing was tried). */
export type EncryptedOutcome = { file: File } | { missed: string | null };

const sameSession = (a: { apiBase: string; token: string | null }, b: { apiBase: string; token: string | null }) =>
  a.apiBase === b.apiBase && a.token === b.token;

/**
 * Fetches and decrypts one encrypted file. A failed fetch, no key, or a change of host or session
 * while it runs is a miss; an abort ends it as a miss too.
 */
export async function fetchEncryptedFile(file: FileRecord, signal: AbortSignal): Promise<EncryptedOutcome> {
  const address = getFileUrl(file);
  const start = currentSession();
  const userId = Number(decodeTokenClaims(start.token)?.userId);
  if (!address || !start.token || !Number.isSafeInteger(userId) || userId <= 0) return { missed: null };
  const current = () => !signal.aborted && sameSession(start, currentSession());
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await (await readAddress(address, { cache: 'no-store', headers: downloadHeaders(address), signal })).arrayBuffer());
  } catch {
    return { missed: null };
  }
  if (!current()) return { missed: null };
  const keys = await readFileDeviceKeys(start.apiBase.replace(/\/+$/, ''), userId);
  if (!current()) return { missed: null };
  const outcome = await openEncryptedFile(bytes, keys, current);
  return current() ? outcome : { missed: null };
}

/**
 * The file record the widgets draw for a decrypted file: the name, type and size of its metadata,
 * and a local address in place of the ciphertext's. The caller releases it with `releaseDecrypted`.
 */
export function decryptedRecord(source: FileRecord, file: File): FileRecord {
  return { ...source, file_name: file.name, mime_type: file.type, file_size: file.size, s3_url: createLocalUrl(file), display_inline: true };
}

export const releaseDecrypted = (record: FileRecord) => revokeLocalUrl(record.s3_url);
