// Custom emoji carried inside a protected message as small WebP images, so that the receiver
// shows them without fetching anything from a server.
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

/** The bytes of a canonical standard base64 text, or null. */
function base64Bytes(text: unknown): Uint8Array | null {
  if (typeof text !== 'string' || text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null;
  try {
    const binary = atob(text);
    if (btoa(binary) !== text) return null;
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
  } catch {
    return null;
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
    const bytes = base64Bytes(webp);
    if (!bytes || bytes.length > DM_EMOJI_IMAGE_MAX || !isWebp(bytes)) return undefined;
    total += bytes.length;
    if (total > DM_EMOJI_TOTAL_MAX) return undefined;
  }
  return list.map(({ reference, webp }: DmEmbeddedEmoji) => ({ reference, webp }));
}

export const dmEmojiSource = (emoji: DmEmbeddedEmoji) => `data:image/webp;base64,${emoji.webp}`;
