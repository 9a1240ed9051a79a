// @vitest-environment node
import { inflateRawSync, inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { codeLengths, deflateRuns } from './deflateRuns';
import { crc32, encodeBand, encodePngHere } from './pngEncode';

/** Deterministic bytes: `seed` picks the stream. */
function noise(length: number, seed: number, spread = 256): Uint32Array {
  const out = new Uint32Array(length);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = (x >>> 0) % spread;
  }
  return out;
}

/** Bytes where symbol k is twice as common as k + 1 (20 of them): codes past 15 bits unless limited. */
function skewed(): Uint8Array {
  const out = new Uint8Array(2 ** 20);
  let at = 0;
  for (let k = 0; k < 20; k++) out.fill(k, at, (at += 2 ** (19 - k)));
  // Shuffled, so that most bytes differ from their neighbour.
  const key = noise(at, 7, 1 << 30);
  const order = Array.from({ length: at }, (_, i) => i).sort((a, b) => key[a]! - key[b]!);
  return Uint8Array.from(order, (i) => out[i]!);
}

function decodePng(png: Uint8Array): { width: number; height: number; colourType: number; rgba: Uint8Array } {
  expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const view = new DataView(png.buffer, png.byteOffset, png.length);
  const idat: Uint8Array[] = [];
  let width = 0;
  let height = 0;
  let colourType = -1;
  let at = 8;
  let type = '';
  while (at < png.length) {
    const len = view.getUint32(at);
    type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    expect(view.getUint32(at + 8 + len), `${type} CRC`).toBe(crc32(png, at + 4, at + 8 + len));
    const data = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = view.getUint32(at + 8);
      height = view.getUint32(at + 12);
      expect([data[8], data[10], data[11], data[12]]).toEqual([8, 0, 0, 0]);
      colourType = data[9]!;
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  expect(type).toBe('IEND');
  // inflateSync checks the zlib header and the Adler-32 trailer.
  const raw = inflateSync(Buffer.concat(idat));
  const bpp = colourType === 6 ? 4 : 3;
  const stride = width * bpp;
  expect(raw.length).toBe(height * (stride + 1));
  const rgba = new Uint8Array(width * height * 4);
  const row = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    expect(raw[y * (stride + 1)]).toBe(2);
    for (let x = 0; x < stride; x++) row[x] = row[x]! + raw[y * (stride + 1) + 1 + x]!;
    for (let p = 0; p < width; p++) {
      for (let c = 0; c < 3; c++) rgba[(y * width + p) * 4 + c] = row[p * bpp + c]!;
      rgba[(y * width + p) * 4 + 3] = bpp === 4 ? row[p * bpp + 3]! : 255;
    }
  }
  return { width, height, colourType, rgba };
}

/** An RGBA picture: a smooth gradient, flat areas and noise; `alpha` gives each pixel its opacity. */
function picture(width: number, height: number, alpha: (x: number, y: number) => number): Uint8Array {
  const out = new Uint8Array(width * height * 4);
  const grain = noise(width * height, width * 31 + height, 9);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const flat = x < width / 3;
      out[i] = flat ? 40 : (x * 255) / width + grain[y * width + x]!;
      out[i + 1] = flat ? 40 : (y * 255) / height;
      out[i + 2] = flat ? 200 : grain[y * width + x]! * 20;
      out[i + 3] = alpha(x, y);
    }
  return out;
}

describe('deflateRuns', () => {
  const runs = Uint8Array.from({ length: 3000 }, (_, i) => [0, 0, 7, 7, 7, 9][i % 6]! * (i % 1000 < 600 ? 0 : 1));
  const cases: [string, Uint8Array][] = [
    ['nothing', new Uint8Array(0)],
    ['one byte', Uint8Array.of(42)],
    ['runs of 2, 3, 258 and 259', Uint8Array.from([1, 1, 2, 2, 2, ...new Array(258).fill(3), ...new Array(259).fill(4), 5])],
    ['short runs and long zero stretches', runs],
    ['noise (stored)', Uint8Array.from(noise(200_000, 3))],
    ['small-spread noise over two blocks', Uint8Array.from(noise((1 << 20) + 77_777, 5, 6))],
    ['one byte value throughout', new Uint8Array(300_000).fill(9)],
    ['skewed counts (limited code lengths)', skewed()],
  ];
  it.each(cases)('%s inflates back, alone and joined after a non-final part', (_, data) => {
    expect(Buffer.compare(inflateRawSync(deflateRuns(data, true)), Buffer.from(data))).toBe(0);
    const head = deflateRuns(data, false);
    expect([...head.subarray(-4)]).toEqual([0, 0, 0xff, 0xff]);
    const tail = Uint8Array.from(noise(1000, 11, 4));
    const joined = Buffer.concat([head, deflateRuns(tail, true)]);
    expect(Buffer.compare(inflateRawSync(joined), Buffer.concat([data, tail]))).toBe(0);
  });

  it('keeps every code within its limit and complete', () => {
    const freq = Array.from({ length: 40 }, (_, k) => Math.round(1.7 ** (40 - k)));
    for (const limit of [7, 15]) {
      const lengths = codeLengths(freq, limit);
      expect(Math.max(...lengths)).toBeLessThanOrEqual(limit);
      expect(lengths.reduce((sum, l) => sum + 2 ** -l, 0)).toBeCloseTo(1, 12);
    }
  });
});

describe('encodePngHere', () => {
  const opaque = () => 255;
  const translucent = (x: number, y: number) => (x * 7 + y * 13) % 256;
  const cases: [string, number, number, (x: number, y: number) => number, number, number][] = [
    // name, width, height, alpha, bands, colour type
    ['opaque, one band', 37, 23, opaque, 1, 2],
    ['opaque, three bands', 64, 50, opaque, 3, 2],
    ['translucent, a band per row', 19, 7, translucent, 7, 6],
    ['one transparent pixel, two bands', 30, 30, (x, y) => (x === 29 && y === 29 ? 0 : 255), 2, 6],
    ['a single pixel', 1, 1, translucent, 4, 6],
  ];
  it.each(cases)('%s decodes to the same pixels', (_, width, height, alpha, bands, colourType) => {
    const rgba = picture(width, height, alpha);
    const png = decodePng(encodePngHere(rgba, width, height, bands));
    expect([png.width, png.height, png.colourType]).toEqual([width, height, colourType]);
    expect(Buffer.compare(Buffer.from(png.rgba), Buffer.from(rgba))).toBe(0);
  });

  it('refuses pixels that do not fit the size, saying so', () => {
    expect(() => encodePngHere(new Uint8Array(10), 2, 2)).toThrow('PNG of 10 bytes for 2 × 2 pixels');
    const band = { width: 4, rows: 2, hasPrevious: true, first: false, last: true, channels: 3 as const };
    expect(() => encodeBand({ ...band, rgba: new Uint8Array(4 * 2 * 4) })).toThrow('PNG band of 32 bytes for 4 × 2 pixels');
    expect(() => encodeBand({ ...band, rows: 0, rgba: new Uint8Array(16) })).toThrow('bad PNG band size 4 × 0');
  });
});
