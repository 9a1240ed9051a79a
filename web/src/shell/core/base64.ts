// Base64 text to bytes and back, for the places that receive or send bytes as text (tokens,
// channel pieces, device files, identity keys, the keys and images of protected chats).
// base64Bytes and base64UrlBytes throw where atob does: a text that is not base64.

/** The bytes of a base64 text. */
export function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The bytes of a base64url text, its padding optional. */
export function base64UrlBytes(text: string): Uint8Array<ArrayBuffer> {
  const base64 = text.replace(/-/g, '+').replace(/_/g, '/');
  return base64Bytes(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
}

const STANDARD = /^[A-Za-z0-9+/]*={0,2}$/;

/**
 * The bytes of a canonical standard base64 text (padded, and the exact encoding of what it decodes
 * to), or null for anything else, a value that is not a text included. For fields a peer wrote,
 * where two spellings of the same bytes must not both pass.
 */
export function canonicalBase64Bytes(text: unknown): Uint8Array<ArrayBuffer> | null {
  if (typeof text !== 'string' || text.length % 4 !== 0 || !STANDARD.test(text)) return null;
  try {
    const bytes = base64Bytes(text);
    return bytesBase64(bytes) === text ? bytes : null;
  } catch {
    return null;
  }
}

/** Standard padded base64 of the bytes (in pieces, so a large buffer stays within a call's arguments). */
export function bytesBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}
