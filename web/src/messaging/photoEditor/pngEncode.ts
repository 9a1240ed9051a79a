// The saved picture's PNG, encoded in row bands that workers compress at once. Each band is its
// own IDAT chunk of one zlib stream: every band but the last ends on an empty stored block
// (byte-aligned, non-final, as a sync flush does), so the bands' deflate data join as they are,
// and their Adler-32 values combine into the stream's. Rows are "up"-filtered; an opaque picture
// is written as RGB.
import { deflateRuns } from './deflateRuns';

export type Channels = 3 | 4;

/** What one band hands back: its IDAT chunk whole, and the Adler-32 and length of its filtered rows. */
export interface EncodedBand {
  chunk: Uint8Array;
  adler: number;
  length: number;
}

const CRC_TABLE = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

export function crc32(data: Uint8Array, from = 0, to = data.length): number {
  let c = -1;
  for (let i = from; i < to; i++) c = CRC_TABLE[(c ^ data[i]!) & 0xff]! ^ (c >>> 8);
  return ~c >>> 0;
}

const ADLER_BASE = 65521;

/** The Adler-32 of `data`, going on from `start` (the value of the bytes before it). */
export function adler32(data: Uint8Array, start = 1): number {
  let a = start & 0xffff;
  let b = start >>> 16;
  // Reduced every 1800 bytes: both sums stay small integers (below 2^30) in between.
  for (let i = 0; i < data.length; ) {
    const end = Math.min(i + 1800, data.length);
    for (; i < end; i++) b += a += data[i]!;
    a %= ADLER_BASE;
    b %= ADLER_BASE;
  }
  return ((b << 16) | a) >>> 0;
}

/** The Adler-32 of two byte runs one after the other, from each run's value and the second's length. */
export function adler32Combine(first: number, second: number, secondLength: number): number {
  const rem = secondLength % ADLER_BASE;
  const a1 = first & 0xffff;
  let sum1 = a1 + (second & 0xffff) + ADLER_BASE - 1;
  let sum2 = ((rem * a1) % ADLER_BASE) + (first >>> 16) + (second >>> 16) + ADLER_BASE - rem;
  sum1 %= ADLER_BASE;
  sum2 %= ADLER_BASE;
  return ((sum2 << 16) | sum1) >>> 0;
}

/** Whether every pixel of the RGBA bytes is opaque. */
export function allOpaque(rgba: Uint8Array): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) return false;
  return true;
}

/** A chunk's bytes: length, type, data and CRC. */
export function pngChunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out, 4, 8 + data.length));
  return out;
}

export interface BandInput {
  /** RGBA rows; with `hasPrevious` the row above the band comes first. */
  rgba: Uint8Array;
  width: number;
  rows: number;
  hasPrevious: boolean;
  first: boolean;
  last: boolean;
  channels: Channels;
}

/** Filters and compresses one band into its IDAT chunk (the first also carries the zlib header). */
export function encodeBand({ rgba, width, rows, hasPrevious, first, last, channels }: BandInput): EncodedBand {
  const rowBytes = width * 4;
  if (!Number.isInteger(width) || !Number.isInteger(rows) || width < 1 || rows < 1) throw new Error(`bad PNG band size ${width} × ${rows}`);
  if (rgba.length !== (rows + (hasPrevious ? 1 : 0)) * rowBytes) throw new Error(`PNG band of ${rgba.length} bytes for ${width} × ${rows} pixels`);
  const stride = width * channels;
  const filtered = new Uint8Array(rows * (stride + 1));
  let o = 0;
  let adler = 1;
  for (let y = 0, s = hasPrevious ? rowBytes : 0; y < rows; y++, s += rowBytes) {
    // Each row's checksum is taken while the row is still in the cache.
    if (y > 0) adler = adler32(filtered.subarray(o - stride - 1, o), adler);
    filtered[o++] = 2;
    const p = s - rowBytes;
    const end = s + rowBytes;
    if (p < 0) {
      if (channels === 4) {
        filtered.set(rgba.subarray(s, end), o);
        o += rowBytes;
      } else
        for (let i = s; i < end; i += 4) {
          filtered[o++] = rgba[i]!;
          filtered[o++] = rgba[i + 1]!;
          filtered[o++] = rgba[i + 2]!;
        }
    } else if (channels === 4) {
      for (let i = s, j = p; i < end; i++, j++) filtered[o++] = rgba[i]! - rgba[j]!;
    } else
      for (let i = s, j = p; i < end; i += 4, j += 4) {
        filtered[o++] = rgba[i]! - rgba[j]!;
        filtered[o++] = rgba[i + 1]! - rgba[j + 1]!;
        filtered[o++] = rgba[i + 2]! - rgba[j + 2]!;
      }
  }
  adler = adler32(filtered.subarray(o - stride - 1, o), adler);
  // The chunk is written in place around the deflate data: length, type, zlib header (first band).
  const head = 8 + (first ? 2 : 0);
  const chunk = deflateRuns(filtered, last, head, 4);
  const dataLength = chunk.length - 12;
  const view = new DataView(chunk.buffer, chunk.byteOffset, chunk.length);
  view.setUint32(0, dataLength);
  chunk.set([0x49, 0x44, 0x41, 0x54], 4);
  // CMF 0x78 (deflate, 32 KiB window), FLG 0x01 (fastest level, check bits).
  if (first) chunk.set([0x78, 0x01], 8);
  view.setUint32(8 + dataLength, crc32(chunk, 4, 8 + dataLength));
  return { chunk, adler, length: filtered.length };
}

const SIGNATURE = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

/** The whole file's parts around the bands' chunks, in order. */
export function pngParts(width: number, height: number, channels: Channels, bands: EncodedBand[]): Uint8Array[] {
  if (bands.length === 0) throw new Error('a PNG needs at least one band');
  const header = new Uint8Array(13);
  const hv = new DataView(header.buffer);
  hv.setUint32(0, width);
  hv.setUint32(4, height);
  header.set([8, channels === 4 ? 6 : 2, 0, 0, 0], 8);
  let adler = bands[0]!.adler;
  for (const b of bands.slice(1)) adler = adler32Combine(adler, b.adler, b.length);
  const trailer = new Uint8Array(4);
  new DataView(trailer.buffer).setUint32(0, adler);
  return [SIGNATURE, pngChunk('IHDR', header), ...bands.map((b) => b.chunk), pngChunk('IDAT', trailer), pngChunk('IEND', new Uint8Array(0))];
}

/** The first row and row count of each of `count` bands over `height` rows. */
export function bandRows(height: number, count: number): { y: number; rows: number }[] {
  const n = Math.max(1, Math.min(count, height));
  const size = Math.ceil(height / n);
  const out: { y: number; rows: number }[] = [];
  for (let y = 0; y < height; y += size) out.push({ y, rows: Math.min(size, height - y) });
  return out;
}

/** The whole encode in this thread: RGBA pixels to PNG bytes, in `bands` bands. */
export function encodePngHere(rgba: Uint8Array, width: number, height: number, bands = 1): Uint8Array {
  if (rgba.length !== width * height * 4) throw new Error(`PNG of ${rgba.length} bytes for ${width} × ${height} pixels`);
  const channels: Channels = allOpaque(rgba) ? 3 : 4;
  const spans = bandRows(height, bands);
  const encoded = spans.map(({ y, rows }, i) =>
    encodeBand({ rgba: rgba.subarray((y - (i ? 1 : 0)) * width * 4, (y + rows) * width * 4), width, rows, hasPrevious: i > 0, first: i === 0, last: i === spans.length - 1, channels }),
  );
  const parts = pngParts(width, height, channels, encoded);
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
