// Our own GIF decoder, quantiser and encoder (GIF89a with its LZW coding), made to crop an
// animation while holding little: the blocks are walked once without decoding to count the
// frames, then each frame is decoded, drawn onto the one screen, cropped and, when it opens a
// group of merged frames, quantised and encoded. Nothing keeps a screen per frame.
import { quantise } from './gifQuantise';

export { quantise, type Quantised } from './gifQuantise';

export const GIF_TEXTS = {
  tooShort: 'GIF слишком короткий',
  notGif: 'Это не GIF',
  zeroSize: 'Нулевой размер GIF',
  noPalette: 'В GIF нет палитры кадра',
  noFrames: 'В GIF нет кадров',
  nothingToEncode: 'Нечего кодировать',
  noCanvas: 'Canvas 2D недоступен',
  /** Screens beyond what a crop can hold. */
  tooLarge: 'Не удалось обработать анимацию. Попробуйте другой файл.',
};

export class GifError extends Error {}

export const MAX_FRAMES = 300;
export const MAX_SCREEN_SIDE = 4096;

export interface GifFrameInfo {
  x: number;
  y: number;
  width: number;
  height: number;
  interlaced: boolean;
  /** Offset and entry count of the frame's colour table (local, else global). */
  paletteOffset: number;
  paletteSize: number;
  minCodeSize: number;
  /** Offset of the first data sub-block. */
  dataOffset: number;
  delayMs: number;
  transparent: number | null;
  disposal: number;
}

export interface GifScan {
  width: number;
  height: number;
  loop: number;
  frames: GifFrameInfo[];
}

const u16 = (b: Uint8Array, p: number) => b[p]! | (b[p + 1]! << 8);

/** Past a chain of sub-blocks starting at `p`; answers the offset after the terminator. */
function skipSubBlocks(b: Uint8Array, p: number): number {
  while (p < b.length) {
    const n = b[p]!;
    p += 1 + n;
    if (n === 0) return p;
  }
  return b.length;
}

/** Walks the blocks once (no LZW): the screen, the loop count and where every frame lies. */
export function scanGif(b: Uint8Array, maxSide = MAX_SCREEN_SIDE): GifScan {
  if (b.length < 13) throw new GifError(GIF_TEXTS.tooShort);
  const signature = String.fromCharCode(...b.subarray(0, 6));
  if (signature !== 'GIF87a' && signature !== 'GIF89a') throw new GifError(GIF_TEXTS.notGif);
  const width = u16(b, 6);
  const height = u16(b, 8);
  if (!width || !height) throw new GifError(GIF_TEXTS.zeroSize);
  if (width > maxSide || height > maxSide) throw new GifError(GIF_TEXTS.tooLarge);
  const packed = b[10]!;
  let p = 13;
  let globalOffset = -1;
  let globalSize = 0;
  if (packed & 0x80) {
    globalSize = 1 << ((packed & 7) + 1);
    globalOffset = p;
    p += 3 * globalSize;
  }
  let loop = 0;
  let delayMs = 100;
  let transparent: number | null = null;
  let disposal = 0;
  const frames: GifFrameInfo[] = [];
  while (p < b.length) {
    const kind = b[p]!;
    if (kind === 0x3b) break;
    if (kind === 0x21) {
      const label = b[p + 1];
      if (label === 0xf9 && b[p + 2] === 4 && p + 7 < b.length) {
        const flags = b[p + 3]!;
        const cs = u16(b, p + 4);
        delayMs = cs === 0 ? 100 : cs * 10;
        transparent = flags & 1 ? b[p + 6]! : null;
        disposal = (flags >> 2) & 7;
        p = skipSubBlocks(b, p + 2);
      } else if (label === 0xff && p + 2 < b.length) {
        const n = b[p + 2]!;
        const id = String.fromCharCode(...b.subarray(p + 3, p + 3 + Math.min(n, 8)));
        const sub = p + 3 + n;
        if (id.startsWith('NETSCAPE') && sub + 3 < b.length && b[sub]! >= 3 && b[sub + 1] === 1) loop = u16(b, sub + 2);
        p = skipSubBlocks(b, sub);
      } else {
        p = skipSubBlocks(b, p + 2);
      }
      continue;
    }
    if (kind !== 0x2c || p + 10 > b.length) break;
    const d = p;
    const fw = u16(b, p + 5);
    const fh = u16(b, p + 7);
    const flags = b[p + 9]!;
    p += 10;
    let paletteOffset = globalOffset;
    let paletteSize = globalSize;
    if (flags & 0x80) {
      paletteSize = 1 << ((flags & 7) + 1);
      paletteOffset = p;
      p += 3 * paletteSize;
    }
    if (paletteOffset < 0) throw new GifError(GIF_TEXTS.noPalette);
    if (fw > maxSide || fh > maxSide) throw new GifError(GIF_TEXTS.tooLarge);
    const minCodeSize = b[p] ?? 2;
    frames.push({
      x: u16(b, d + 1),
      y: u16(b, d + 3),
      width: fw,
      height: fh,
      interlaced: !!(flags & 0x40),
      paletteOffset,
      paletteSize: Math.min(paletteSize, Math.max(0, Math.floor((b.length - paletteOffset) / 3))),
      minCodeSize,
      dataOffset: p + 1,
      delayMs,
      transparent,
      disposal,
    });
    p = skipSubBlocks(b, p + 1);
    transparent = null;
    disposal = 0;
  }
  if (frames.length === 0) throw new GifError(GIF_TEXTS.noFrames);
  return { width, height, loop, frames };
}

/**
 * GIF LZW: fills `out` with `count` indices from the sub-blocks at `p`; when the data ends early
 * the rest stays 0. The table stops growing at 4096 entries until the next clear code.
 */
export function lzwDecode(b: Uint8Array, p: number, minCodeSize: number, count: number, out: Uint8Array, prefix: Int16Array, suffix: Uint8Array, stack: Uint8Array): void {
  out.fill(0, 0, count);
  const mcs = Math.min(Math.max(minCodeSize, 1), 11);
  const clear = 1 << mcs;
  const end = clear + 1;
  let size = mcs + 1;
  let mask = (1 << size) - 1;
  let next = end + 1;
  let old = -1;
  let first = 0;
  let bits = 0;
  let acc = 0;
  let left = 0; // bytes left in the current sub-block
  let o = 0;
  for (let i = 0; i < clear; i++) {
    prefix[i] = -1;
    suffix[i] = i;
  }
  while (o < count) {
    while (bits < size) {
      if (left === 0) {
        if (p >= b.length) return;
        left = b[p++]!;
        if (left === 0) return;
      }
      if (p >= b.length) return;
      acc |= b[p++]! << bits;
      bits += 8;
      left--;
    }
    const code = acc & mask;
    acc >>>= size;
    bits -= size;
    if (code === clear) {
      size = mcs + 1;
      mask = (1 << size) - 1;
      next = end + 1;
      old = -1;
      continue;
    }
    if (code === end) return;
    if (old === -1) {
      if (code >= clear) return;
      out[o++] = code;
      old = first = code;
      continue;
    }
    let c = code;
    let sp = 0;
    if (c >= next) {
      if (c > next) return; // a code the table cannot have yet
      stack[sp++] = first;
      c = old;
    }
    while (c >= clear) {
      stack[sp++] = suffix[c]!;
      c = prefix[c]!;
    }
    first = c;
    stack[sp++] = c;
    if (next < 4096) {
      prefix[next] = old;
      suffix[next] = first;
      next++;
      if (next === mask + 1 && size < 12) {
        size++;
        mask = (1 << size) - 1;
      }
    }
    while (sp > 0 && o < count) out[o++] = stack[--sp]!;
    old = code;
  }
}

/** Row order of an interlaced image: 0 step 8, 4 step 8, 2 step 4, 1 step 2. */
export function interlacedRows(height: number): Int32Array {
  const rows = new Int32Array(height);
  let k = 0;
  for (const [start, step] of [
    [0, 8],
    [4, 8],
    [2, 4],
    [1, 2],
  ] as const)
    for (let y = start; y < height; y += step) rows[k++] = y;
  return rows;
}

export interface DecodedStep {
  /** The whole screen after this frame; the same buffer every step, valid until the next. */
  screen: Uint8ClampedArray;
  delayMs: number;
  index: number;
  /** The part of the screen this step changed (this frame's rectangle and the last one's disposal). */
  changed: Rect;
}

/** x0, y0 inclusive; x1, y1 exclusive. */
export interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** The smallest rectangle holding both (an empty one has x1 <= x0). */
export function unionRect(a: Rect | null, b: Rect): Rect {
  if (!a || a.x1 <= a.x0 || a.y1 <= a.y0) return { ...b };
  if (b.x1 <= b.x0 || b.y1 <= b.y0) return a;
  return { x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) };
}

/** Decodes frame by frame onto one screen (plus one saved screen for disposal 3). */
export function* decodeSteps(b: Uint8Array, scan: GifScan): Generator<DecodedStep> {
  const { width: W, height: H } = scan;
  const screen = new Uint8ClampedArray(W * H * 4);
  // Pixels are written whole through a 32-bit view; the palette is laid out in the screen's byte
  // order, and 0 (alpha 0) marks an index that draws nothing.
  const screen32 = new Uint32Array(screen.buffer);
  const colours32 = new Uint32Array(256);
  const colours = new Uint8Array(colours32.buffer);
  let saved: Uint8ClampedArray | null = null;
  let indices = new Uint8Array(0);
  const prefix = new Int16Array(4096);
  const suffix = new Uint8Array(4096);
  const stack = new Uint8Array(4097);
  let disposed: Rect | null = null;
  for (let i = 0; i < scan.frames.length; i++) {
    const f = scan.frames[i]!;
    const rect = { x0: Math.min(f.x, W), y0: Math.min(f.y, H), x1: Math.min(f.x + f.width, W), y1: Math.min(f.y + f.height, H) };
    const count = f.width * f.height;
    if (indices.length < count) indices = new Uint8Array(count);
    lzwDecode(b, f.dataOffset, f.minCodeSize, count, indices, prefix, suffix, stack);
    if (f.disposal === 3) {
      saved ??= new Uint8ClampedArray(screen.length);
      saved.set(screen);
    }
    colours32.fill(0);
    for (let k = 0; k < f.paletteSize; k++) {
      if (k === f.transparent) continue;
      const q = f.paletteOffset + 3 * k;
      colours[4 * k] = b[q]!;
      colours[4 * k + 1] = b[q + 1]!;
      colours[4 * k + 2] = b[q + 2]!;
      colours[4 * k + 3] = 255;
    }
    const rows = f.interlaced ? interlacedRows(f.height) : null;
    const columns = Math.min(f.width, W - f.x);
    for (let r = 0; r < f.height; r++) {
      const y = f.y + (rows ? rows[r]! : r);
      if (y >= H) continue;
      const row = r * f.width;
      const at = y * W + f.x;
      for (let c = 0; c < columns; c++) {
        const v = colours32[indices[row + c]!]!;
        if (v !== 0) screen32[at + c] = v;
      }
    }
    const changed = i === 0 ? { x0: 0, y0: 0, x1: W, y1: H } : unionRect(disposed, rect);
    yield { screen, delayMs: f.delayMs, index: i, changed };
    // Both disposals touch only this frame's rectangle (the saved screen differs nowhere else).
    disposed = f.disposal === 2 || (f.disposal === 3 && saved) ? rect : null;
    if (f.disposal === 2) {
      for (let y = f.y; y < Math.min(H, f.y + f.height); y++) screen.fill(0, (y * W + f.x) * 4, (y * W + Math.min(W, f.x + f.width)) * 4);
    } else if (f.disposal === 3 && saved) {
      screen.set(saved);
    }
  }
}

export interface DecodedGif {
  width: number;
  height: number;
  loop: number;
  frames: { data: Uint8ClampedArray; delayMs: number }[];
}

/** Every frame as its own copy of the screen: for small files only (tests, previews). */
export function decodeGif(b: Uint8Array): DecodedGif {
  const scan = scanGif(b);
  const frames: DecodedGif['frames'] = [];
  for (const step of decodeSteps(b, scan)) frames.push({ data: step.screen.slice(), delayMs: step.delayMs });
  return { width: scan.width, height: scan.height, loop: scan.loop, frames };
}

// ---------------------------------------------------------------------------------------------
// Encoding

/** A byte buffer that doubles as it fills. */
class Bytes {
  buf: Uint8Array;
  n = 0;
  constructor(initial: number) {
    this.buf = new Uint8Array(Math.max(1024, initial));
  }
  room(k: number): void {
    if (this.n + k <= this.buf.length) return;
    let size = this.buf.length * 2;
    while (size < this.n + k) size *= 2;
    const next = new Uint8Array(size);
    next.set(this.buf.subarray(0, this.n));
    this.buf = next;
  }
  byte(v: number): void {
    this.room(1);
    this.buf[this.n++] = v;
  }
  u16(v: number): void {
    this.byte(v & 255);
    this.byte((v >> 8) & 255);
  }
  bytes(v: ArrayLike<number>): void {
    this.room(v.length);
    this.buf.set(v, this.n);
    this.n += v.length;
  }
  result(): Uint8Array {
    return this.buf.slice(0, this.n);
  }
}

// The string table: (prefix code << 8 | next index) → code, open addressing over 8192 slots
// (at most 3838 strings between clears). A slot holds its key tagged with the table's generation
// above bit 20, so one read tells a match, a string of this table and a free slot, and a clear
// empties the table at once. Small enough to stay in the cache.
const SLOTS = 8192;
const KEY_BITS = 20;
const GENERATIONS = 2047;
// Beside it, per prefix code, the last string found or made from it: flat areas repeat the same
// extension, which this answers without hashing. Emptied with the table.
let table: { slots: Int32Array; codes: Int16Array; generation: number; lastNext: Int16Array; lastCode: Int16Array } | null = null;

/** GIF LZW with the clear code first, growing widths and a clear when the table is full. */
export function lzwEncode(indices: Uint8Array, minCodeSize: number): Uint8Array {
  // At most 12 bits per index, plus the clear and end codes and a clear per full table.
  const buf = new Uint8Array(Math.ceil((indices.length * 12 + (indices.length >> 11) * 12 + 64) / 8));
  let n = 0;
  const clear = 1 << minCodeSize;
  const end = clear + 1;
  let size = minCodeSize + 1;
  let next = end + 1;
  let acc = 0;
  let bits = 0;
  const lzw = (table ??= { slots: new Int32Array(SLOTS), codes: new Int16Array(SLOTS), generation: 0, lastNext: new Int16Array(4096), lastCode: new Int16Array(4096) });
  const slots = lzw.slots;
  const codes = lzw.codes;
  const lastNext = lzw.lastNext;
  const lastCode = lzw.lastCode;
  const newTable = () => {
    lastNext.fill(-1);
    if (++lzw.generation > GENERATIONS) {
      slots.fill(0);
      lzw.generation = 1;
    }
    return lzw.generation << KEY_BITS;
  };
  let tag = newTable();
  // Codes are written inline (acc holds fewer than 8 bits between codes).
  acc = clear;
  bits = size;
  while (bits >= 8) {
    buf[n++] = acc & 255;
    acc >>>= 8;
    bits -= 8;
  }
  if (indices.length > 0) {
    let prefix = indices[0]!;
    for (let i = 1; i < indices.length; i++) {
      const k = indices[i]!;
      if (lastNext[prefix] === k) {
        prefix = lastCode[prefix]!;
        continue;
      }
      const key = (prefix << 8) | k;
      const want = tag | key;
      let slot = Math.imul(key, 0x9e3779b1) >>> 19;
      let held = slots[slot]!;
      while (held !== want && (held & ~((1 << KEY_BITS) - 1)) === tag) {
        slot = (slot + 1) & (SLOTS - 1);
        held = slots[slot]!;
      }
      if (held === want) {
        lastNext[prefix] = k;
        prefix = lastCode[prefix] = codes[slot]!;
        continue;
      }
      acc |= prefix << bits;
      bits += size;
      while (bits >= 8) {
        buf[n++] = acc & 255;
        acc >>>= 8;
        bits -= 8;
      }
      if (next === 4096) {
        acc |= clear << bits;
        bits += size;
        while (bits >= 8) {
          buf[n++] = acc & 255;
          acc >>>= 8;
          bits -= 8;
        }
        tag = newTable();
        size = minCodeSize + 1;
        next = end + 1;
      } else {
        slots[slot] = want;
        codes[slot] = next;
        lastNext[prefix] = k;
        lastCode[prefix] = next++;
        if (next === (1 << size) + 1 && size < 12) size++;
      }
      prefix = k;
    }
    acc |= prefix << bits;
    bits += size;
    while (bits >= 8) {
      buf[n++] = acc & 255;
      acc >>>= 8;
      bits -= 8;
    }
  }
  acc |= end << bits;
  bits += size;
  while (bits >= 8) {
    buf[n++] = acc & 255;
    acc >>>= 8;
    bits -= 8;
  }
  if (bits > 0) buf[n++] = acc & 255;
  return buf.slice(0, n);
}

/** Writes frames into a GIF as they come: one local palette per frame, never disposed. */
export class GifEncoder {
  private out: Bytes;
  private frames = 0;
  constructor(
    private width: number,
    private height: number,
    loop: number,
  ) {
    this.out = new Bytes(width * height);
    const o = this.out;
    o.bytes([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]);
    o.u16(width);
    o.u16(height);
    o.bytes([0x70, 0, 0]);
    o.bytes([0x21, 0xff, 11, ...Array.from('NETSCAPE2.0', (c) => c.charCodeAt(0)), 3, 1]);
    o.u16(loop);
    o.byte(0);
  }

  addFrame(rgba: Uint8Array | Uint8ClampedArray, delayMs: number): void {
    const q = quantise(rgba);
    const colours = Math.max(2, q.palette.length + (q.transparent ? 1 : 0));
    const bitsPer = Math.max(1, Math.ceil(Math.log2(colours)));
    const o = this.out;
    o.bytes([0x21, 0xf9, 4, 4 | (q.transparent ? 1 : 0)]);
    o.u16(Math.max(2, Math.round(delayMs / 10)));
    o.bytes([0, 0]);
    o.byte(0x2c);
    o.u16(0);
    o.u16(0);
    o.u16(this.width);
    o.u16(this.height);
    o.byte(0x80 | (bitsPer - 1));
    const table = new Uint8Array(3 * (1 << bitsPer));
    q.palette.forEach((c, i) => table.set(c, 3 * (i + (q.transparent ? 1 : 0))));
    o.bytes(table);
    const minCodeSize = Math.max(2, bitsPer);
    o.byte(minCodeSize);
    const data = lzwEncode(q.indices, minCodeSize);
    for (let p = 0; p < data.length; p += 255) {
      const n = Math.min(255, data.length - p);
      o.byte(n);
      o.bytes(data.subarray(p, p + n));
    }
    o.byte(0);
    this.frames++;
  }

  finish(): Uint8Array {
    if (this.frames === 0) throw new GifError(GIF_TEXTS.nothingToEncode);
    this.out.byte(0x3b);
    return this.out.result();
  }
}

/** Consecutive frames merged so that at most 300 remain. */
export const groupSize = (frames: number) => (frames > MAX_FRAMES ? Math.ceil(frames / MAX_FRAMES) : 1);

/** Encodes whole frames (each group's first image with the sum of its delays). */
export function encodeGif(frames: { data: Uint8Array | Uint8ClampedArray; delayMs: number }[], width: number, height: number, loop: number): Uint8Array {
  if (frames.length === 0) throw new GifError(GIF_TEXTS.nothingToEncode);
  const enc = new GifEncoder(width, height, loop);
  const g = groupSize(frames.length);
  for (let i = 0; i < frames.length; i += g) {
    const group = frames.slice(i, i + g);
    enc.addFrame(frames[i]!.data, group.reduce((s, f) => s + f.delayMs, 0));
  }
  return enc.finish();
}

// ---------------------------------------------------------------------------------------------
// Cropping

export interface GifCropSpec {
  left: number;
  top: number;
  width: number;
  height: number;
  outputWidth: number;
  outputHeight: number;
}

/** Draws the source rectangle of a screen at the output size (a canvas, or a copy when 1:1). */
export type FrameScaler = (screen: Uint8ClampedArray, screenWidth: number, screenHeight: number, spec: GifCropSpec, changed?: Rect) => Uint8ClampedArray;

/** The output size never enlarges the source rectangle. */
export function outputOf(spec: GifCropSpec): GifCropSpec {
  const f = Math.min(1, spec.width / spec.outputWidth, spec.height / spec.outputHeight);
  if (f >= 1) return spec;
  return { ...spec, outputWidth: Math.max(1, Math.round(spec.outputWidth * f)), outputHeight: Math.max(1, Math.round(spec.outputHeight * f)) };
}

/** A 1:1 crop is a copy of rows; anything else goes to the scaler. */
export function cropFrame(screen: Uint8ClampedArray, W: number, H: number, spec: GifCropSpec, scale: FrameScaler, changed?: Rect): Uint8ClampedArray {
  if (spec.width !== spec.outputWidth || spec.height !== spec.outputHeight) return scale(screen, W, H, spec, changed);
  const out = new Uint8ClampedArray(spec.outputWidth * spec.outputHeight * 4);
  for (let y = 0; y < spec.height; y++) {
    const sy = spec.top + y;
    if (sy < 0 || sy >= H) continue;
    const x0 = Math.max(0, spec.left);
    const x1 = Math.min(W, spec.left + spec.width);
    if (x1 <= x0) continue;
    out.set(screen.subarray((sy * W + x0) * 4, (sy * W + x1) * 4), (y * spec.width + (x0 - spec.left)) * 4);
  }
  return out;
}

/** Crops every frame to the same rectangle and encodes the result, frame by frame. */
export function cropGifBytes(bytes: Uint8Array, requested: GifCropSpec, scale: FrameScaler): Uint8Array {
  const scan = scanGif(bytes);
  const spec = outputOf(requested);
  const enc = new GifEncoder(spec.outputWidth, spec.outputHeight, scan.loop);
  const g = groupSize(scan.frames.length);
  let pending: { pixels: Uint8ClampedArray; delayMs: number } | null = null;
  // What changed since the scaler last saw the screen (it keeps its own copy of it).
  let changed: Rect | null = null;
  for (const step of decodeSteps(bytes, scan)) {
    changed = unionRect(changed, step.changed);
    if (step.index % g === 0) {
      if (pending) enc.addFrame(pending.pixels, pending.delayMs);
      pending = { pixels: cropFrame(step.screen, scan.width, scan.height, spec, scale, changed), delayMs: step.delayMs };
      changed = null;
    } else if (pending) {
      pending.delayMs += step.delayMs;
    }
  }
  if (pending) enc.addFrame(pending.pixels, pending.delayMs);
  return enc.finish();
}
