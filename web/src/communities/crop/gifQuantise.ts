// One frame's palette: pixels grouped by their 15-bit colour, groups cut by median while there are
// more than the table holds, every group mapped to its nearest palette colour. Each frame of a
// crop runs through here, so the work lives in typed arrays kept between frames: no object per
// group, a counting sort for the median cut (stable, as the ordering of equal channels demands)
// and a nearest-colour search that skips entries whose red alone is already too far.

export interface Quantised {
  /** RGB triples of the palette (without the transparent entry). */
  palette: number[][];
  transparent: boolean;
  /** Indices into the output table (transparent pixels 0, colours shifted by 1 then). */
  indices: Uint8Array;
}

const COLOURS = 32768;
/** What the key pass writes for a transparent pixel; it maps to entry 0. */
const CLEAR_KEY = COLOURS;

interface Work {
  /** Per 15-bit colour: its group while its stamp is the current generation. */
  stamp: Int32Array;
  slot: Int32Array;
  generation: number;
  /** Per group (first-appearance order): its colour key, r/g/b/count sums, rounded means. */
  keyOf: Int32Array;
  sums: Float64Array;
  mean: Uint8Array;
  /** The median cut's permutation of groups, and its sorting scratch. */
  perm: Int32Array;
  scratch: Int32Array;
  /** Per colour key (and CLEAR_KEY): the output index. */
  nearest: Uint8Array;
  /** Per pixel: its colour key. */
  pixelKeys: Uint16Array;
}

let work: Work | null = null;

function workFor(pixels: number): Work {
  work ??= {
    stamp: new Int32Array(COLOURS),
    slot: new Int32Array(COLOURS),
    generation: 0,
    keyOf: new Int32Array(COLOURS),
    sums: new Float64Array(COLOURS * 4),
    mean: new Uint8Array(COLOURS * 3),
    perm: new Int32Array(COLOURS),
    scratch: new Int32Array(COLOURS),
    nearest: new Uint8Array(COLOURS + 1),
    pixelKeys: new Uint16Array(0),
  };
  if (work.pixelKeys.length < pixels) work.pixelKeys = new Uint16Array(pixels);
  if (work.generation >= 0x7fffffff) {
    work.stamp.fill(0);
    work.generation = 0;
  }
  return work;
}

/** Widest channel of a run of groups (red before green before blue on ties) and its range. */
function widest(w: Work, start: number, end: number): [channel: number, range: number] {
  const { perm, mean } = w;
  let r0 = 255, r1 = 0, g0 = 255, g1 = 0, b0 = 255, b1 = 0;
  for (let i = start; i < end; i++) {
    const m = perm[i]! * 3;
    const r = mean[m]!, g = mean[m + 1]!, b = mean[m + 2]!;
    if (r < r0) r0 = r;
    if (r > r1) r1 = r;
    if (g < g0) g0 = g;
    if (g > g1) g1 = g;
    if (b < b0) b0 = b;
    if (b > b1) b1 = b;
  }
  const rr = r1 - r0, gr = g1 - g0, br = b1 - b0;
  if (rr >= gr && rr >= br) return [0, rr];
  if (gr >= br) return [1, gr];
  return [2, br];
}

/** Stable sort of perm[start, end) by one channel's mean: a counting sort over its 256 values. */
function sortRun(w: Work, start: number, end: number, channel: number): void {
  const { perm, mean, scratch } = w;
  const count = new Int32Array(257);
  for (let i = start; i < end; i++) count[mean[perm[i]! * 3 + channel]! + 1]!++;
  for (let v = 1; v <= 256; v++) count[v]! += count[v - 1]!;
  for (let i = start; i < end; i++) {
    const g = perm[i]!;
    scratch[start + count[mean[g * 3 + channel]!]!++] = g;
  }
  perm.set(scratch.subarray(start, end), start);
}

/**
 * Median cut over the groups: the box of widest range (of two groups or more; the first on ties)
 * is sorted along that channel and split where half its pixels are reached. Boxes stay runs of
 * the permutation in list order, so a split replaces its run by its two halves in place.
 */
function medianCut(w: Work, groups: number, limit: number): number[][] {
  const { perm, sums } = w;
  for (let i = 0; i < groups; i++) perm[i] = i;
  const starts = [0];
  const ends = [groups];
  const [c0, r0] = widest(w, 0, groups);
  const channels = [c0];
  const ranges = [r0];
  while (starts.length < limit) {
    let pick = -1;
    let best = 0;
    for (let i = 0; i < starts.length; i++) {
      if (ends[i]! - starts[i]! >= 2 && ranges[i]! > best) {
        best = ranges[i]!;
        pick = i;
      }
    }
    if (pick < 0) break;
    const start = starts[pick]!;
    const end = ends[pick]!;
    sortRun(w, start, end, channels[pick]!);
    let total = 0;
    for (let i = start; i < end; i++) total += sums[perm[i]! * 4 + 3]!;
    let run = 0;
    let at = 0;
    for (; at < end - start - 1; at++) {
      run += sums[perm[start + at]! * 4 + 3]!;
      if (run >= total / 2) break;
    }
    // Half reached only with the last entry (it holds most pixels): it goes alone, since a split
    // after it would leave an empty box and the same box would be chosen again and again.
    const middle = start + Math.min(at, end - start - 2) + 1;
    const [lc, lr] = widest(w, start, middle);
    const [rc, rr] = widest(w, middle, end);
    ends[pick] = middle;
    channels[pick] = lc;
    ranges[pick] = lr;
    starts.splice(pick + 1, 0, middle);
    ends.splice(pick + 1, 0, end);
    channels.splice(pick + 1, 0, rc);
    ranges.splice(pick + 1, 0, rr);
  }
  return starts.map((start, b) => {
    let r = 0, g = 0, bl = 0, n = 0;
    for (let i = start; i < ends[b]!; i++) {
      const q = perm[i]! * 4;
      r += sums[q]!;
      g += sums[q + 1]!;
      bl += sums[q + 2]!;
      n += sums[q + 3]!;
    }
    return [Math.round(r / n), Math.round(g / n), Math.round(bl / n)];
  });
}

/**
 * The palette entry nearest each group (squared RGB distance; the lowest index on ties). The
 * entries are searched outwards from the group's red in red order, and a direction stops once
 * the red difference alone exceeds the best distance found.
 */
function mapToNearest(w: Work, groups: number, palette: number[][], shift: number): void {
  const n = palette.length;
  const order = Int32Array.from({ length: n }, (_, j) => j).sort((a, b) => palette[a]![0]! - palette[b]![0]! || a - b);
  const pr = new Int32Array(n), pg = new Int32Array(n), pb = new Int32Array(n);
  for (let i = 0; i < n; i++) {
    const c = palette[order[i]!]!;
    pr[i] = c[0]!;
    pg[i] = c[1]!;
    pb[i] = c[2]!;
  }
  const { mean, keyOf, nearest } = w;
  for (let g = 0; g < groups; g++) {
    const r = mean[g * 3]!, gr = mean[g * 3 + 1]!, b = mean[g * 3 + 2]!;
    let lo = 0, hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (pr[mid]! < r) lo = mid + 1;
      else hi = mid;
    }
    let best = -1;
    let bestD = Infinity;
    for (let i = lo; i < n; i++) {
      const dr = pr[i]! - r;
      if (dr * dr > bestD) break;
      const d = dr * dr + (pg[i]! - gr) ** 2 + (pb[i]! - b) ** 2;
      const j = order[i]!;
      if (d < bestD || (d === bestD && j < best)) {
        bestD = d;
        best = j;
      }
    }
    for (let i = lo - 1; i >= 0; i--) {
      const dr = r - pr[i]!;
      if (dr * dr > bestD) break;
      const d = dr * dr + (pg[i]! - gr) ** 2 + (pb[i]! - b) ** 2;
      const j = order[i]!;
      if (d < bestD || (d === bestD && j < best)) {
        bestD = d;
        best = j;
      }
    }
    nearest[keyOf[g]!] = best + shift;
  }
}

/** Adds `run` more pixels of the colour at `p` to the group sums at `q` (exact: sums stay integers). */
function addRun(sums: Float64Array, q: number, rgba: Uint8Array | Uint8ClampedArray, p: number, run: number): void {
  sums[q] += rgba[p]! * run;
  sums[q + 1] += rgba[p + 1]! * run;
  sums[q + 2] += rgba[p + 2]! * run;
  sums[q + 3] += run;
}

/** One frame's palette and indices: alpha below 128 is transparent (entry 0). */
export function quantise(rgba: Uint8Array | Uint8ClampedArray): Quantised {
  const pixels = rgba.length >> 2;
  const w = workFor(pixels);
  const { stamp, slot, keyOf, sums, mean, pixelKeys } = w;
  const generation = ++w.generation;
  // The groups in the order their colours first appear. A run of equal pixels (flat areas are
  // common) is compared as 32-bit words and added to its group once.
  const words = new Uint32Array(rgba.byteOffset % 4 === 0 ? rgba.buffer : rgba.slice().buffer, rgba.byteOffset % 4 === 0 ? rgba.byteOffset : 0, pixels);
  let groups = 0;
  let transparent = false;
  let last = -1;
  let lastKey = CLEAR_KEY;
  let run = 0;
  let q = -1;
  for (let i = 0, p = 0; i < pixels; i++, p += 4) {
    const word = words[i]!;
    if (word === last) {
      pixelKeys[i] = lastKey;
      run++;
      continue;
    }
    if (run > 0 && q >= 0) addRun(sums, q, rgba, p - 4, run);
    last = word;
    run = 0;
    if (rgba[p + 3]! < 128) {
      transparent = true;
      pixelKeys[i] = lastKey = CLEAR_KEY;
      q = -1;
      continue;
    }
    const r = rgba[p]!;
    const g = rgba[p + 1]!;
    const b = rgba[p + 2]!;
    const k = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    pixelKeys[i] = lastKey = k;
    if (stamp[k] !== generation) {
      stamp[k] = generation;
      slot[k] = groups;
      keyOf[groups] = k;
      q = groups++ * 4;
      sums[q] = r;
      sums[q + 1] = g;
      sums[q + 2] = b;
      sums[q + 3] = 1;
      continue;
    }
    q = slot[k]! * 4;
    sums[q] += r;
    sums[q + 1] += g;
    sums[q + 2] += b;
    sums[q + 3]++;
  }
  if (run > 0 && q >= 0) addRun(sums, q, rgba, (pixels - 1) * 4, run);
  for (let g = 0; g < groups; g++) {
    const n = sums[g * 4 + 3]!;
    mean[g * 3] = Math.round(sums[g * 4]! / n);
    mean[g * 3 + 1] = Math.round(sums[g * 4 + 1]! / n);
    mean[g * 3 + 2] = Math.round(sums[g * 4 + 2]! / n);
  }
  const limit = transparent ? 255 : 256;
  const shift = transparent ? 1 : 0;
  let palette: number[][];
  if (groups === 0) {
    palette = [[0, 0, 0]];
  } else if (groups > limit) {
    palette = medianCut(w, groups, limit);
    mapToNearest(w, groups, palette, shift);
  } else {
    // Every group is a palette entry: a group maps to the first entry of its colour.
    palette = [];
    const first = new Map<number, number>();
    for (let g = 0; g < groups; g++) {
      const r = mean[g * 3]!, gr = mean[g * 3 + 1]!, b = mean[g * 3 + 2]!;
      palette.push([r, gr, b]);
      const rgb = (r << 16) | (gr << 8) | b;
      if (!first.has(rgb)) first.set(rgb, g);
      w.nearest[keyOf[g]!] = first.get(rgb)! + shift;
    }
  }
  const nearest = w.nearest;
  nearest[CLEAR_KEY] = 0;
  const indices = new Uint8Array(pixels);
  for (let i = 0; i < pixels; i++) indices[i] = nearest[pixelKeys[i]!]!;
  return { palette, transparent, indices };
}
