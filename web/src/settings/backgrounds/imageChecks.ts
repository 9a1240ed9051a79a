// What the blur worker accepts: a still JPEG, PNG or WebP of at most 16 MiB and 100 Mpx. An
// animated PNG (an acTL chunk before the image data) or an animated WebP is left to the CSS blur.

export const BLUR_MAX_BYTES = 16 * 1024 * 1024;
export const BLUR_MAX_PIXELS = 100_000_000;
export const BLUR_MAX_SIDE = 960;
export const BLUR_MAX_RADIUS = 64;
export const BLUR_MAX_OUTPUT = 1024 * 1024;

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

const ascii = (bytes: Uint8Array, at: number, length: number) => String.fromCharCode(...bytes.subarray(at, at + length));

function stillPng(bytes: Uint8Array): boolean {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 8;
  while (at + 8 <= bytes.length) {
    const length = view.getUint32(at);
    const type = ascii(bytes, at + 4, 4);
    if (type === 'acTL') return false;
    if (type === 'IDAT') return true;
    // Length, type, data and checksum; a chunk running past the end fails.
    at += 12 + length;
    if (at > bytes.length) return false;
  }
  return false;
}

function stillWebp(bytes: Uint8Array): boolean {
  if (bytes.length < 21) return false;
  const chunk = ascii(bytes, 12, 4);
  if (chunk === 'VP8 ' || chunk === 'VP8L') return true;
  if (chunk === 'VP8X') return (bytes[20]! & 0x02) === 0;
  return false;
}

export type StillImageKind = 'jpeg' | 'png' | 'webp';

/** The kind of a still image the worker may blur, or null. */
export function stillImageKind(bytes: Uint8Array): StillImageKind | null {
  if (bytes.length > BLUR_MAX_BYTES) return null;
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'jpeg';
  if (bytes.length >= 8 && PNG_SIGNATURE.every((b, i) => bytes[i] === b)) return stillPng(bytes) ? 'png' : null;
  if (bytes.length >= 12 && ascii(bytes, 0, 4) === 'RIFF' && ascii(bytes, 8, 4) === 'WEBP') return stillWebp(bytes) ? 'webp' : null;
  return null;
}

/** The canvas the image is drawn into: the longer side at most 960, never enlarged, at least 1 × 1. */
export function blurCanvasSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, BLUR_MAX_SIDE / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The radius on the small canvas that looks like `blur` on the target size, at most 64. */
export function canvasBlurRadius(blur: number, target: { width: number; height: number }, canvas: { width: number; height: number }): number {
  const k = Math.max(target.width / canvas.width, target.height / canvas.height);
  return Math.min(BLUR_MAX_RADIUS, blur / k);
}

/** The size class blurred copies are made for: the window plus four times the blur, in steps of 128. */
export function blurTargetSize(innerWidth: number, innerHeight: number, blur: number): { width: number; height: number } {
  const extra = 4 * Math.max(0, blur);
  const up = (n: number) => Math.max(128, Math.ceil((n + extra) / 128) * 128);
  return { width: up(innerWidth), height: up(innerHeight) };
}

function u16(bytes: Uint8Array, at: number): number {
  return (bytes[at]! << 8) | bytes[at + 1]!;
}

/** Width × height as the file's header states it, when it can be read without decoding. */
export function headerPixels(bytes: Uint8Array, kind: StillImageKind): number | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (kind === 'png') return bytes.length >= 24 && ascii(bytes, 12, 4) === 'IHDR' ? view.getUint32(16) * view.getUint32(20) : null;
  if (kind === 'webp') {
    if (ascii(bytes, 12, 4) === 'VP8X' && bytes.length >= 30) {
      const w = 1 + (bytes[24]! | (bytes[25]! << 8) | (bytes[26]! << 16));
      const h = 1 + (bytes[27]! | (bytes[28]! << 8) | (bytes[29]! << 16));
      return w * h;
    }
    return null;
  }
  let at = 2;
  while (at + 9 <= bytes.length && bytes[at] === 0xff) {
    const marker = bytes[at + 1]!;
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) return u16(bytes, at + 5) * u16(bytes, at + 7);
    at += 2 + u16(bytes, at + 2);
  }
  return null;
}

/** Whether the worker may decode these bytes: a still image within the size and pixel limits. */
export function acceptableBlurSource(bytes: Uint8Array): boolean {
  const kind = stillImageKind(bytes);
  if (!kind) return false;
  const pixels = headerPixels(bytes, kind);
  return pixels === null || pixels <= BLUR_MAX_PIXELS;
}
