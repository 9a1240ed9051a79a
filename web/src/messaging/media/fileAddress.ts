// File addresses and cache names shared by every media widget: which address loads a file, the
// name its copy has in the shell's media folder, and the voice-recording test.
import { upgradeToSecureUrl } from '../../shell/api/addresses';
import { getFileProxyUrl } from '../../shell/api/requestCore';
import { scopedCacheKey } from '../markup';

export interface FileLike {
  id?: number | null;
  file_name?: string | null;
  mime_type?: string | null;
  s3_url?: string | null;
}

/** The address that loads a file: a local "blob:" as it is, else the proxy by id, else its storage address. */
export function getFileUrl(file: FileLike | null | undefined): string {
  if (!file) return '';
  const s3 = typeof file.s3_url === 'string' ? file.s3_url : '';
  if (s3.startsWith('blob:')) return s3;
  if (typeof file.id === 'number' && Number.isSafeInteger(file.id) && file.id > 0) {
    const proxy = getFileProxyUrl(file.id);
    if (proxy) return proxy;
  }
  return s3 ? upgradeToSecureUrl(s3) : '';
}

const VOICE_NAME = /^(voice-|audio-\d+-)/i;

/** Names the recorder gives voice messages. */
export function isVoiceFileName(name: unknown): boolean {
  return typeof name === 'string' && VOICE_NAME.test(name);
}

/** A voice recording: a voice name and a sound type. */
export function isVoiceRecording(file: FileLike): boolean {
  return isVoiceFileName(file.file_name) && typeof file.mime_type === 'string' && file.mime_type.startsWith('audio/');
}

/** The media cache key of a file (per server and account). */
export function mediaCacheKey(fileId: number, fileName: string): string {
  return scopedCacheKey(JSON.stringify([fileId, fileName]));
}

async function sha256Hex16(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  let out = '';
  for (let i = 0; i < 16; i += 1) out += digest[i]!.toString(16).padStart(2, '0');
  return out;
}

/**
 * The name of a cache entry in the shell's media folder: 32 hex digits of the key's digest, "-"
 * and the file name. The shell keeps only what follows a name's last slash or backslash, so a
 * sender's "x/" + another entry's name would land in that entry; path separators and NUL in the
 * file name become "_" so the digest always stays in front.
 */
export async function nativeCacheFileName(key: string, fileName: string): Promise<string> {
  return `${await sha256Hex16(key)}-${fileName.replace(/[/\\\0]/g, '_')}`;
}

/**
 * The name a download is saved under in the shell's media folder, which also holds the cache
 * entries: separators and NUL become "_" (the shell would keep only the last part), and a name
 * of an entry's form (32 hex digits and "-") gets a leading "_", so a sender's file can never
 * take the place of another file's cached copy.
 */
export function shellDownloadName(fileName: string): string {
  const plain = fileName.replace(/[/\\\0]/g, '_');
  return /^[0-9a-f]{32}-/i.test(plain) ? `_${plain}` : plain;
}

/** Hands an address to the browser as a download under the name. */
export function offerBrowserDownload(url: string, fileName: string): void {
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
}
