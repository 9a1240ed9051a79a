// A fast deflate for filtered picture rows: Huffman codes fitted to each block of about a
// megabyte (counted on an eighth of it), and runs of one repeated byte as distance-1 matches (what
// filtering turns flat and smooth areas into). It looks for no other repeats, so it runs several
// times faster than a general deflate, at a close size on photos. A block that would not shrink is
// stored.

const BLOCK = 1 << 20;
const STORED_MAX = 65535;
const MAX_BITS = 15;
const EOB = 256;
// Counted: SAMPLE bytes of every SAMPLE_STEP.
const SAMPLE = 4096;
const SAMPLE_STEP = 8 * SAMPLE;

// Length codes 257…285: the first length of each and its extra bits.
const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const LEN_SYMBOL = new Uint16Array(259);
const LEN_EXTRA_BITS = new Uint8Array(259);
const LEN_EXTRA_VALUE = new Uint8Array(259);
for (let len = 3, k = 0; len <= 258; len++) {
  while (k + 1 < LENGTH_BASE.length && LENGTH_BASE[k + 1]! <= len) k++;
  LEN_SYMBOL[len] = 257 + k;
  LEN_EXTRA_BITS[len] = LENGTH_EXTRA[k]!;
  LEN_EXTRA_VALUE[len] = len - LENGTH_BASE[k]!;
}
const CL_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

/** Huffman code lengths for `freq`, none longer than `limit` (rarer symbols' counts are halved until they fit). */
export function codeLengths(freq: ArrayLike<number>, limit: number): Uint8Array {
  const n = freq.length;
  const lengths = new Uint8Array(n);
  let counts = Array.from(freq);
  let used = counts.map((_, s) => s).filter((s) => counts[s]! > 0);
  if (used.length === 0) return lengths;
  if (used.length === 1) {
    lengths[used[0]!] = 1;
    return lengths;
  }
  for (;;) {
    used.sort((a, b) => counts[a]! - counts[b]! || a - b);
    // Two queues: the leaves by count, and the joined nodes, which come out in order.
    const m = used.length;
    const weight = new Float64Array(2 * m);
    const parent = new Int32Array(2 * m);
    for (let i = 0; i < m; i++) weight[i] = counts[used[i]!]!;
    let leaf = 0;
    let node = m;
    let next = m;
    const take = () => (leaf < m && (node >= next || weight[leaf]! <= weight[node]!) ? leaf++ : node++);
    while (next < 2 * m - 1) {
      const a = take();
      const b = take();
      weight[next] = weight[a]! + weight[b]!;
      parent[a] = next;
      parent[b] = next;
      next++;
    }
    const depth = new Uint8Array(2 * m);
    let longest = 0;
    for (let i = 2 * m - 3; i >= 0; i--) {
      depth[i] = depth[parent[i]!]! + 1;
      if (i < m && depth[i]! > longest) longest = depth[i]!;
    }
    if (longest <= limit) {
      for (let i = 0; i < m; i++) lengths[used[i]!] = depth[i]!;
      return lengths;
    }
    counts = counts.map((c) => (c > 0 ? (c + 1) >> 1 : 0));
    used = counts.map((_, s) => s).filter((s) => counts[s]! > 0);
  }
}

/** Canonical codes for `lengths`, bit-reversed as deflate writes them. */
function reversedCodes(lengths: Uint8Array): Uint16Array {
  const count = new Uint16Array(MAX_BITS + 1);
  for (const l of lengths) count[l]!++;
  count[0] = 0;
  const next = new Uint16Array(MAX_BITS + 2);
  for (let bits = 1, code = 0; bits <= MAX_BITS; bits++) {
    code = (code + count[bits - 1]!) << 1;
    next[bits] = code;
  }
  const codes = new Uint16Array(lengths.length);
  for (let s = 0; s < lengths.length; s++) {
    const len = lengths[s]!;
    if (!len) continue;
    let c = next[len]!++;
    let r = 0;
    for (let k = 0; k < len; k++, c >>= 1) r = (r << 1) | (c & 1);
    codes[s] = r;
  }
  return codes;
}

interface Writer {
  out: Uint8Array;
  o: number;
  bb: number;
  bc: number;
}

function put(w: Writer, value: number, bits: number): void {
  w.bb |= value << w.bc;
  w.bc += bits;
  while (w.bc >= 8) {
    w.out[w.o++] = w.bb;
    w.bb >>>= 8;
    w.bc -= 8;
  }
}

function align(w: Writer): void {
  if (w.bc > 0) w.out[w.o++] = w.bb;
  w.bb = 0;
  w.bc = 0;
}

function stored(w: Writer, data: Uint8Array, from: number, to: number, final: boolean): void {
  for (let s = from; ; s += STORED_MAX) {
    const e = Math.min(to, s + STORED_MAX);
    put(w, final && e === to ? 1 : 0, 3);
    align(w);
    const len = e - s;
    w.out.set([len & 0xff, len >>> 8, ~len & 0xff, (~len >>> 8) & 0xff], w.o);
    w.out.set(data.subarray(s, e), w.o + 4);
    w.o += 4 + len;
    if (e === to) return;
  }
}

/** Counts the symbols of `data[start, end)` into `litFreq` with the writing's scan; returns the matches' extra bits. */
function countSymbols(data: Uint8Array, start: number, end: number, litFreq: Uint32Array): number {
  let extraBits = 0;
  for (let i = start; i < end; ) {
    const v = data[i]!;
    if (i > 0 && v === data[i - 1]) {
      let r = 1;
      while (r < 258 && i + r < end && data[i + r] === v) r++;
      if (r >= 3) {
        litFreq[LEN_SYMBOL[r]!]!++;
        extraBits += LEN_EXTRA_BITS[r]!;
        i += r;
        continue;
      }
    }
    litFreq[v]!++;
    i++;
  }
  return extraBits;
}

/** Writes the block's symbols; the bit buffer stays below 16 bits between them (a code is at most 15). */
function writeSymbols(w: Writer, data: Uint8Array, start: number, end: number, litCode: Uint16Array, litLen: Uint8Array, distCode: number, distBits: number): void {
  const out = w.out;
  let o = w.o;
  let bb = w.bb;
  let bc = w.bc;
  for (let i = start; i < end; ) {
    const v = data[i]!;
    if (i > 0 && v === data[i - 1]) {
      let r = 1;
      while (r < 258 && i + r < end && data[i + r] === v) r++;
      if (r >= 3) {
        const sym = LEN_SYMBOL[r]!;
        bb |= litCode[sym]! << bc;
        bc += litLen[sym]!;
        if (bc >= 16) {
          out[o++] = bb;
          out[o++] = bb >>> 8;
          bb >>>= 16;
          bc -= 16;
        }
        const extra = LEN_EXTRA_BITS[r]!;
        bb |= (LEN_EXTRA_VALUE[r]! | (distCode << extra)) << bc;
        bc += extra + distBits;
        if (bc >= 16) {
          out[o++] = bb;
          out[o++] = bb >>> 8;
          bb >>>= 16;
          bc -= 16;
        }
        i += r;
        continue;
      }
    }
    bb |= litCode[v]! << bc;
    bc += litLen[v]!;
    if (bc >= 16) {
      out[o++] = bb;
      out[o++] = bb >>> 8;
      bb >>>= 16;
      bc -= 16;
    }
    i++;
  }
  w.o = o;
  w.bb = bb;
  w.bc = bc;
}

/**
 * Raw deflate of `data`, final when `last`, else ending byte-aligned on an empty stored block so
 * that more deflate data can follow. `pre` and `post` bytes are left free around it.
 */
export function deflateRuns(data: Uint8Array, last: boolean, pre = 0, post = 0): Uint8Array {
  const n = data.length;
  // Codes fitted to a sample may run past the data's size, up to 15 bits a byte.
  const w: Writer = { out: new Uint8Array(pre + Math.ceil((n * MAX_BITS) / 8) + 5 * Math.ceil(n / STORED_MAX + 1) + 512 * Math.ceil(n / BLOCK + 1) + 16 + post), o: pre, bb: 0, bc: 0 };
  const litFreq = new Uint32Array(286);
  const distFreq = new Uint32Array(2);
  for (let start = 0; start < n; start += BLOCK) {
    const end = Math.min(n, start + BLOCK);
    const final = last && end === n;
    litFreq.fill(0);
    let extraBits = 0;
    let sampled = 0;
    for (let s = start; s < end; s += SAMPLE_STEP) {
      const e = Math.min(end, s + SAMPLE);
      extraBits += countSymbols(data, s, e, litFreq);
      sampled += e - s;
    }
    // Scaled to the whole block, every symbol kept: a byte the sample missed still has a code.
    const scale = (end - start) / sampled;
    for (let k = 0; k < 286; k++) litFreq[k] = Math.round(litFreq[k]! * scale) + 1;
    extraBits = Math.round(extraBits * scale);
    // Two distance codes of one bit each, only the first used: a complete code every decoder takes.
    distFreq[0] = 1;
    distFreq[1] = 1;
    const litLen = codeLengths(litFreq, MAX_BITS);
    const distLen = codeLengths(distFreq, MAX_BITS);
    let hlit = 286;
    while (hlit > 257 && !litLen[hlit - 1]) hlit--;
    const seq = new Uint8Array(hlit + 2);
    seq.set(litLen.subarray(0, hlit));
    seq.set(distLen, hlit);
    const clFreq = new Uint32Array(19);
    for (const l of seq) clFreq[l]!++;
    if (clFreq.reduce((k, f) => k + (f ? 1 : 0), 0) < 2) clFreq[clFreq[0] ? 1 : 0] = 1;
    const clLen = codeLengths(clFreq, 7);
    let hclen = 19;
    while (hclen > 4 && !clLen[CL_ORDER[hclen - 1]!]) hclen--;
    let bits = 17 + 3 * hclen + extraBits;
    for (const l of seq) bits += clLen[l]!;
    for (let s = 0; s < hlit; s++) bits += litFreq[s]! * litLen[s]!;
    for (let s = 257; s < hlit; s++) bits += litFreq[s]! * distLen[0]!;
    if (bits >= 8 * (end - start) + 40 * Math.ceil((end - start) / STORED_MAX)) {
      stored(w, data, start, end, final);
      continue;
    }
    const litCode = reversedCodes(litLen);
    const clCode = reversedCodes(clLen);
    put(w, final ? 1 : 0, 1);
    put(w, 2, 2);
    put(w, hlit - 257, 5);
    put(w, 1, 5);
    put(w, hclen - 4, 4);
    for (let k = 0; k < hclen; k++) put(w, clLen[CL_ORDER[k]!]!, 3);
    for (const l of seq) put(w, clCode[l]!, clLen[l]!);
    writeSymbols(w, data, start, end, litCode, litLen, reversedCodes(distLen)[0]!, distLen[0]!);
    put(w, litCode[EOB]!, litLen[EOB]!);
  }
  if (last) {
    // Nothing at all: one final empty stored block.
    if (n === 0) stored(w, data, 0, 0, true);
  } else stored(w, data, n, n, false);
  align(w);
  // A copy of its own size: the working buffer is made for the worst case.
  return w.out.slice(0, w.o + post);
}
