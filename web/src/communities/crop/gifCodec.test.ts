// The GIF codec against omggif as an independent oracle: omggif's encoder makes the fixtures and
// its decoder reads our output.
import { describe, expect, it } from 'vitest';
// @ts-expect-error omggif ships no types
import { GifReader, GifWriter } from 'omggif';
import { cropGifBytes, decodeGif, encodeGif, GIF_TEXTS, interlacedRows, lzwDecode, lzwEncode, quantise, scanGif, type FrameScaler } from './gifCodec';

interface FixtureFrame {
  x?: number;
  y?: number;
  w: number;
  h: number;
  pixels: number[] | Uint8Array;
  palette?: number[];
  delay?: number;
  transparent?: number;
  disposal?: number;
  interlace?: boolean;
}

/** omggif takes colours as 0xRRGGBB numbers; the fixtures write RGB triples. */
const packed = (triples?: number[]) => triples && Array.from({ length: triples.length / 3 }, (_, i) => (triples[3 * i]! << 16) | (triples[3 * i + 1]! << 8) | triples[3 * i + 2]!);

/** A GIF written by omggif (interlaced frames: rows stored in pass order, flag set afterwards). */
function fixture(width: number, height: number, frames: FixtureFrame[], opts: { palette?: number[]; loop?: number } = {}): Uint8Array {
  const buf = new Uint8Array(1024 + frames.reduce((s, f) => s + f.w * f.h * 2 + 1024, 0));
  const w = new GifWriter(buf, width, height, { palette: packed(opts.palette), loop: opts.loop });
  const interlacedAt: number[] = [];
  for (const f of frames) {
    let pixels = Array.from(f.pixels);
    if (f.interlace) {
      const rows = interlacedRows(f.h);
      pixels = Array.from(rows).flatMap((y) => pixels.slice(y * f.w, (y + 1) * f.w));
      interlacedAt.push(w.getOutputBufferPosition());
    }
    w.addFrame(f.x ?? 0, f.y ?? 0, f.w, f.h, pixels, { palette: packed(f.palette), delay: f.delay ?? 0, transparent: f.transparent, disposal: f.disposal ?? 0 });
  }
  const out = buf.slice(0, w.end());
  // The descriptor follows the 8-byte control extension when the frame starts with one.
  for (const at of interlacedAt) {
    const d = out[at] === 0x21 ? at + 8 : at;
    out[d + 9] |= 0x40;
  }
  return out;
}

/** Frames as omggif composes them, with the disposal methods applied between frames. */
function oracleFrames(bytes: Uint8Array): Uint8ClampedArray[] {
  const r = new GifReader(bytes);
  const screen = new Uint8ClampedArray(r.width * r.height * 4);
  const out: Uint8ClampedArray[] = [];
  for (let i = 0; i < r.numFrames(); i++) {
    const info = r.frameInfo(i);
    const saved = info.disposal === 3 ? screen.slice() : null;
    r.decodeAndBlitFrameRGBA(i, screen);
    out.push(screen.slice());
    if (info.disposal === 2) for (let y = info.y; y < info.y + info.height; y++) screen.fill(0, (y * r.width + info.x) * 4, (y * r.width + info.x + info.width) * 4);
    if (saved) screen.set(saved);
  }
  return out;
}

const gray4 = [0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255];
const pattern = (w: number, h: number, k: number) => Array.from({ length: w * h }, (_, i) => (i * 7 + k + Math.floor(i / w)) % 4);

describe('decoding against omggif', () => {
  const cases: [string, Uint8Array][] = [
    ['interlaced', fixture(8, 13, [{ w: 8, h: 13, pixels: pattern(8, 13, 0), palette: gray4, interlace: true }])],
    [
      'transparent over an earlier frame, local palettes',
      fixture(6, 6, [
        { w: 6, h: 6, pixels: pattern(6, 6, 1), palette: gray4 },
        { x: 1, y: 2, w: 4, h: 3, pixels: pattern(4, 3, 2), palette: [9, 9, 9, 200, 100, 50, 1, 2, 3, 4, 5, 6], transparent: 0 },
      ]),
    ],
    [
      'disposal 2 and 3',
      fixture(
        5,
        5,
        [
          { w: 5, h: 5, pixels: pattern(5, 5, 0), disposal: 3 },
          { x: 1, y: 1, w: 3, h: 3, pixels: pattern(3, 3, 1), disposal: 2 },
          { x: 2, y: 0, w: 2, h: 2, pixels: [1, 2, 3, 1], disposal: 3 },
          { x: 0, y: 3, w: 5, h: 2, pixels: pattern(5, 2, 3) },
        ],
        { palette: gray4 },
      ),
    ],
    ['a wide frame of many codes (the table fills and clears)', fixture(300, 200, [{ w: 300, h: 200, pixels: Array.from({ length: 60000 }, (_, i) => (i * 2654435761) >>> 29), palette: Array.from({ length: 24 }, (_, i) => i * 10) }])],
  ];
  it.each(cases)('%s: every frame pixel for pixel', (_name, bytes) => {
    const ours = decodeGif(bytes);
    const theirs = oracleFrames(bytes);
    expect(ours.frames.length).toBe(theirs.length);
    ours.frames.forEach((f, i) => expect(Buffer.from(f.data).equals(Buffer.from(theirs[i]!))).toBe(true));
  });

  it('delays: 0 is 100 ms and carries over to frames without a control block; the loop count is read', () => {
    const bytes = fixture(2, 2, [{ w: 2, h: 2, pixels: [0, 1, 2, 3], delay: 0 }, { w: 2, h: 2, pixels: [3, 2, 1, 0], delay: 7 }], { palette: gray4, loop: 3 });
    const d = decodeGif(bytes);
    expect(d.frames.map((f) => f.delayMs)).toEqual([100, 70]);
    expect(d.loop).toBe(3);
  });
});

describe('bad input ends with the texts, never a hang', () => {
  const good = fixture(2, 2, [{ w: 2, h: 2, pixels: [0, 1, 2, 3] }], { palette: gray4 });
  const noPalette = good.slice();
  noPalette[10] = 0; // the global table flag off, and no local table
  const noPaletteBytes = new Uint8Array([...noPalette.subarray(0, 13), ...noPalette.subarray(13 + 12)]);
  const screen = (w: number, h: number) => {
    const b = good.slice();
    b[6] = w & 255;
    b[7] = w >> 8;
    b[8] = h & 255;
    b[9] = h >> 8;
    return b;
  };
  const table: [string, Uint8Array, string][] = [
    ['12 bytes', good.subarray(0, 12), GIF_TEXTS.tooShort],
    ['zero bytes', new Uint8Array(0), GIF_TEXTS.tooShort],
    ['garbage', new TextEncoder().encode('PNG not a gif at all'), GIF_TEXTS.notGif],
    ['a zero screen', screen(0, 2), GIF_TEXTS.zeroSize],
    ['a 65535 × 65535 screen', screen(65535, 65535), GIF_TEXTS.tooLarge],
    ['no palette', noPaletteBytes, GIF_TEXTS.noPalette],
    ['no frame', good.subarray(0, 13 + 12), GIF_TEXTS.noFrames],
  ];
  it.each(table)('%s', (_name, bytes, text) => {
    expect(() => decodeGif(bytes)).toThrow(text);
  });

  it('truncated image data leaves zeros; every cut of a file ends without a crash', () => {
    const big = fixture(40, 40, [{ w: 40, h: 40, pixels: pattern(40, 40, 1), palette: gray4 }]);
    for (let cut = 13; cut < big.length; cut += 7) {
      try {
        decodeGif(big.subarray(0, cut));
      } catch (e) {
        expect(Object.values(GIF_TEXTS)).toContain((e as Error).message);
      }
    }
    const cutData = decodeGif(big.subarray(0, big.length - 60)).frames[0]!.data;
    expect(cutData[cutData.length - 4]).toBe(0); // index 0 is black
  });
});

const solid = (w: number, h: number, rgba: number[]) => new Uint8ClampedArray(Array.from({ length: w * h }, () => rgba).flat());
const noScale: FrameScaler = () => {
  throw new Error('no scaling expected');
};

describe('encoding, read back by omggif', () => {
  const read = (bytes: Uint8Array) => {
    const r = new GifReader(bytes);
    return { r, frames: Array.from({ length: r.numFrames() }, (_, i) => r.frameInfo(i)) };
  };

  it.each([
    [0, 10],
    [10, 2],
    [100, 10],
    [155, 16],
  ])('a delay of %i ms is %i hundredths', (ms, cs) => {
    const { frames } = read(encodeGif([{ data: solid(2, 2, [1, 2, 3, 255]), delayMs: ms === 0 ? 100 : ms }], 2, 2, 0));
    expect(frames[0].delay).toBe(ms === 0 ? 10 : cs);
  });

  it('a zero-delay source plays at 10 hundredths after a crop', () => {
    const src = fixture(2, 2, [{ w: 2, h: 2, pixels: [0, 1, 2, 3], delay: 0 }, { w: 2, h: 2, pixels: [1, 1, 1, 1], delay: 0 }], { palette: gray4 });
    const { frames } = read(cropGifBytes(src, { left: 0, top: 0, width: 2, height: 2, outputWidth: 2, outputHeight: 2 }, noScale));
    expect(frames.map((f: { delay: number }) => f.delay)).toEqual([10, 10]);
  });

  it.each([
    [301, 151],
    [600, 300],
  ])('%i frames become %i with the same total duration', (n, m) => {
    const frames = Array.from({ length: n }, (_, i) => ({ data: solid(1, 1, [i % 256, 0, 0, 255]), delayMs: 100 }));
    const { frames: out } = read(encodeGif(frames, 1, 1, 0));
    expect(out.length).toBe(m);
    expect(out.reduce((s: number, f: { delay: number }) => s + f.delay, 0)).toBe(n * 10);
  });

  it('300 distinct 15-bit colours: 256 entries, no transparency; transparency takes entry 0, black', () => {
    const many = new Uint8ClampedArray(300 * 4);
    for (let i = 0; i < 300; i++) many.set([(i % 30) * 8, Math.floor(i / 30) * 8, 128, 255], i * 4);
    const q = quantise(many);
    expect([q.palette.length, q.transparent]).toEqual([256, false]);
    const opaque = read(encodeGif([{ data: many, delayMs: 100 }], 300, 1, 0));
    expect(opaque.frames[0].transparent_index).toBe(null);
    expect(opaque.frames[0].palette_size).toBe(256);

    const half = solid(2, 1, [200, 100, 50, 255]);
    half[7] = 0;
    const { r, frames } = read(encodeGif([{ data: half, delayMs: 100 }], 2, 1, 0));
    expect(frames[0].transparent_index).toBe(0);
    const px = new Uint8ClampedArray(8);
    r.decodeAndBlitFrameRGBA(0, px);
    expect(Array.from(px)).toEqual([200, 100, 50, 255, 0, 0, 0, 0]);
  });

  it('a colour holding most pixels at the top of the widest channel gets its own entry, and no entry is empty', () => {
    // 299 colours of one pixel each, then 1000 pixels of pure red: sorted along red, half the
    // pixels are reached only at the last group.
    const pixels = 299 + 1000;
    const img = new Uint8ClampedArray(pixels * 4);
    for (let i = 0; i < 299; i++) img.set([(i % 30) * 8, Math.floor(i / 30) * 24, 64, 255], i * 4);
    for (let i = 299; i < pixels; i++) img.set([255, 0, 0, 255], i * 4);
    const q = quantise(img);
    expect(q.palette).toHaveLength(256);
    expect(q.palette.every((c) => c.every((v) => Number.isInteger(v) && v >= 0 && v <= 255))).toBe(true);
    expect(new Set(q.palette.map(String)).size).toBe(256);
    expect(q.palette[q.indices[pixels - 1]!]).toEqual([255, 0, 0]);
  });

  it('our frames survive the round trip within the palette error', () => {
    const img = new Uint8ClampedArray(64 * 64 * 4);
    for (let i = 0; i < 64 * 64; i++) img.set([(i * 13) % 256, (i * 7) % 256, (i >> 4) % 256, 255], i * 4);
    const { r } = read(encodeGif([{ data: img, delayMs: 50 }], 64, 64, 0));
    const back = new Uint8ClampedArray(img.length);
    r.decodeAndBlitFrameRGBA(0, back);
    let worst = 0;
    for (let i = 0; i < img.length; i++) if (i % 4 !== 3) worst = Math.max(worst, Math.abs(img[i]! - back[i]!));
    expect(worst).toBeLessThan(64);
  });

  it('LZW round trip at the width changes and through a full table', () => {
    const prefix = new Int16Array(4096);
    const suffix = new Uint8Array(4096);
    const stack = new Uint8Array(4097);
    for (const [mcs, n] of [
      [2, 5000],
      [8, 70000],
    ] as const) {
      const src = Uint8Array.from({ length: n }, (_, i) => ((i * 2654435761) >>> 24) % (1 << mcs));
      const data = lzwEncode(src, mcs);
      const blocks: number[] = [];
      for (let p = 0; p < data.length; p += 255) blocks.push(Math.min(255, data.length - p), ...data.subarray(p, p + 255));
      blocks.push(0);
      const out = new Uint8Array(n);
      lzwDecode(Uint8Array.from(blocks), 0, mcs, n, out, prefix, suffix, stack);
      expect(Buffer.from(out).equals(Buffer.from(src))).toBe(true);
    }
  });
});

describe('cropping', () => {
  it('the changed parts handed to the scaler keep a copy of the screen equal to it', () => {
    // Disposals 2 and 3, a frame reaching past the screen, and 301 frames (pairs merged).
    const moving = Array.from({ length: 301 }, (_, i) => ({ x: i % 5, y: (i * 3) % 5, w: 2, h: 2, pixels: [i % 4, 1, 2, 3], disposal: [1, 2, 3][i % 3] }));
    const sources = [
      fixture(5, 5, [{ w: 5, h: 5, pixels: pattern(5, 5, 0), disposal: 3 }, { x: 1, y: 1, w: 3, h: 3, pixels: pattern(3, 3, 1), disposal: 2 }, { x: 2, y: 0, w: 2, h: 2, pixels: [1, 2, 3, 1], disposal: 3 }, { x: 0, y: 3, w: 5, h: 2, pixels: pattern(5, 2, 3) }], { palette: gray4 }),
      fixture(5, 5, [{ w: 5, h: 5, pixels: pattern(5, 5, 2) }, ...moving], { palette: gray4 }),
    ];
    for (const src of sources) {
      let copy: Uint8ClampedArray | null = null;
      let calls = 0;
      const keeping: FrameScaler = (screen, W, _H, spec, changed) => {
        copy ??= new Uint8ClampedArray(screen.length);
        const c = changed!;
        for (let y = c.y0; y < c.y1; y++) copy.set(screen.subarray((y * W + c.x0) * 4, (y * W + c.x1) * 4), (y * W + c.x0) * 4);
        expect(Buffer.from(copy).equals(Buffer.from(screen))).toBe(true);
        calls++;
        return new Uint8ClampedArray(spec.outputWidth * spec.outputHeight * 4);
      };
      cropGifBytes(src, { left: 0, top: 0, width: 4, height: 4, outputWidth: 2, outputHeight: 2 }, keeping);
      expect(calls).toBe(Math.min(scanGif(src).frames.length, 151));
    }
  });

  it('a 100 × 100 crop for a 512 avatar stays 100 × 100 and keeps its frames', () => {
    const src = fixture(
      160,
      120,
      [
        { w: 160, h: 120, pixels: pattern(160, 120, 0), delay: 5 },
        { w: 160, h: 120, pixels: pattern(160, 120, 1), delay: 5 },
      ],
      { palette: gray4 },
    );
    const out = cropGifBytes(src, { left: 30, top: 10, width: 100, height: 100, outputWidth: 512, outputHeight: 512 }, noScale);
    const scan = scanGif(out);
    expect([scan.width, scan.height, scan.frames.length]).toEqual([100, 100, 2]);
    const theirs = oracleFrames(src)[1]!;
    const ours = decodeGif(out).frames[1]!.data;
    // Four grey levels quantise exactly: the crop is the source's rectangle.
    for (const [x, y] of [
      [0, 0],
      [99, 99],
      [42, 17],
    ]) {
      const s = ((10 + y) * 160 + 30 + x) * 4;
      const o = (y * 100 + x) * 4;
      expect(Array.from(ours.subarray(o, o + 4))).toEqual(Array.from(theirs.subarray(s, s + 4)));
    }
  });
});
