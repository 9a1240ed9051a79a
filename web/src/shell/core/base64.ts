// Base64 text to bytes, for the places that receive bytes as text (tokens, channel pieces, device
// files, identity keys). Both throw where atob does: a text that is not base64.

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
