// Custom emoji carried inside a protected message as small WebP images, so that the receiver
// shows them without fetching anything from a server.
import { bytesBase64, canonicalBase64Bytes } from '../../shell/core/base64';
import { blobBytes } from '../media/mediaCache';

export type DmEmbeddedEmoji = { reference: string; webp: string };

export const DM_EMOJI_MAX = 12;
export const DM_EMOJI_IMAGE_MAX = 16_384;
export const DM_EMOJI_TOTAL_MAX = 28_672;

const CUSTOM = /^<:[A-Za-z0-9_-]{1,100}:[0-9]{1,9}>$/;
const IMAGE_PATH = /^\/api\/expressions\/emoji\/[0-9]{1,9}\/image$/;

/** A custom emoji token, or a link to such an emoji's image (no credentials, exactly that path). */
export function isDmEmojiReference(reference: unknown): reference is string {
  if (typeof reference !== 'string') return false;
  if (CUSTOM.test(reference)) return true;
  if (reference.length > 512) return false;
  try {
    const url = new URL(reference);
    return (url.protocol === 'https:' || url.protocol === 'http:') && !url.username && !url.password && !url.search &&
      !url.hash && IMAGE_PATH.test(url.pathname) && url.href === reference;
  } catch {
    return false;
  }
}

const isWebp = (bytes: Uint8Array) =>
  bytes.length >= 12 && String.fromCharCode(...bytes.subarray(0, 4)) === 'RIFF' &&
  String.fromCharCode(...bytes.subarray(8, 12)) === 'WEBP';

/** The list as received, or undefined when any entry breaks a rule: the whole list is dropped. */
export function validDmEmojis(list: unknown): DmEmbeddedEmoji[] | undefined {
  if (!Array.isArray(list) || list.length < 1 || list.length > DM_EMOJI_MAX) return undefined;
  const seen = new Set<string>();
  let total = 0;
  for (const entry of list) {
    const { reference, webp } = (entry ?? {}) as Partial<DmEmbeddedEmoji>;
    if (!isDmEmojiReference(reference) || seen.has(reference)) return undefined;
    seen.add(reference);
    const bytes = canonicalBase64Bytes(webp);
    if (!bytes || bytes.length > DM_EMOJI_IMAGE_MAX || !isWebp(bytes)) return undefined;
    total += bytes.length;
    if (total > DM_EMOJI_TOTAL_MAX) return undefined;
  }
  return list.map(({ reference, webp }: DmEmbeddedEmoji) => ({ reference, webp }));
}

export const dmEmojiSource = (emoji: DmEmbeddedEmoji) => `data:image/webp;base64,${emoji.webp}`;

const TOKENS = /<:([A-Za-z0-9_-]{1,100}):([0-9]{1,9})>|https?:\/\/[^\s<>]+/g;

/** The references of a message's markup, in order, each once: custom emoji and links to their images on this host. */
export function dmEmojiReferences(text: string, host: string): string[] {
  const origin = (() => {
    try {
      return new URL(host).origin;
    } catch {
      return '';
    }
  })();
  const found: string[] = [];
  for (const match of text.matchAll(TOKENS)) {
    const reference = match[0];
    if (!isDmEmojiReference(reference) || found.includes(reference)) continue;
    if (!reference.startsWith('<:') && new URL(reference).origin !== origin) continue;
    found.push(reference);
    if (found.length === DM_EMOJI_MAX) break;
  }
  return found;
}

const imageAddress = (reference: string, host: string) => {
  const custom = /^<:[^:]+:([0-9]+)>$/.exec(reference);
  return custom ? `${host.replace(/\/+$/, '')}/api/expressions/emoji/${custom[1]}/image` : reference;
};


/** A small WebP of an image: as it is when it already fits, else scaled to 64 pixels and re-encoded. */
async function smallWebp(blob: Blob): Promise<Uint8Array | null> {
  const bytes = await blobBytes(blob);
  if (isWebp(bytes) && bytes.length <= DM_EMOJI_IMAGE_MAX) return bytes;
  const bitmap = await createImageBitmap(blob);
  const scale = Math.min(1, 64 / Math.max(bitmap.width, bitmap.height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(bitmap.width * scale));
  canvas.height = Math.max(1, Math.round(bitmap.height * scale));
  canvas.getContext('2d')?.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
  bitmap.close();
  const out = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/webp', 0.8));
  if (!out) return null;
  const encoded = await blobBytes(out);
  return isWebp(encoded) && encoded.length <= DM_EMOJI_IMAGE_MAX ? encoded : null;
}

/** The images to embed for a message, within the total; an emoji that cannot be fetched is left out. */
export async function collectDmEmojis(text: string, host: string, signal: AbortSignal): Promise<DmEmbeddedEmoji[]> {
  const list: DmEmbeddedEmoji[] = [];
  let total = 0;
  for (const reference of dmEmojiReferences(text, host)) {
    try {
      const response = await fetch(imageAddress(reference, host), { signal, credentials: 'omit' });
      if (!response.ok) continue;
      const image = await smallWebp(await response.blob());
      if (!image || total + image.length > DM_EMOJI_TOTAL_MAX) continue;
      total += image.length;
      list.push({ reference, webp: bytesBase64(image) });
    } catch (error) {
      if (signal.aborted) throw error;
    }
  }
  return list;
}

export type DmTextPart = { text: string } | { reference: string; source: string };

/** The text split around the embedded emoji it carries; tokens without an image stay text. */
export function dmTextParts(content: string, emojis: DmEmbeddedEmoji[] | undefined): DmTextPart[] {
  if (!emojis?.length) return [{ text: content }];
  const sources = new Map(emojis.map((e) => [e.reference, dmEmojiSource(e)]));
  const parts: DmTextPart[] = [];
  let at = 0;
  for (const match of content.matchAll(TOKENS)) {
    const source = sources.get(match[0]);
    if (!source) continue;
    if (match.index! > at) parts.push({ text: content.slice(at, match.index) });
    parts.push({ reference: match[0], source });
    at = match.index! + match[0].length;
  }
  if (at < content.length) parts.push({ text: content.slice(at) });
  return parts;
}
