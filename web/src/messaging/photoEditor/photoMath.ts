// The numbers behind the photo editor: tone curves, the adjustment tables, the filters' CSS, the
// cover zoom of a tilted picture, crop frames, the seeded scatter of brushes and arrow geometry.
import type { Adjustments, CropRect, CurveChannel, Curves, PhotoEditState, Point } from './photoEditState';
import { MIN_CROP_SIDE, PHOTO_FILTERS } from './photoEditState';

export const CURVE_MIN_GAP = 0.015;
export const CURVE_MAX_POINTS = 10;
export const LONGEST_SIDE = 4096;

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The tangents of a monotone cubic Hermite curve through sorted points. */
function tangents(points: Point[]): number[] {
  const n = points.length;
  const slopes: number[] = [];
  for (let k = 0; k < n - 1; k++) {
    const dx = points[k + 1]!.x - points[k]!.x;
    slopes.push(dx === 0 ? 0 : (points[k + 1]!.y - points[k]!.y) / dx);
  }
  const m: number[] = [slopes[0]!];
  for (let k = 1; k < n - 1; k++) {
    const a = slopes[k - 1]!;
    const b = slopes[k]!;
    // Zero where the curve turns (or flattens), else the harmonic mean keeps it monotone.
    m.push(a * b <= 0 ? 0 : 2 / (1 / a + 1 / b));
  }
  m.push(slopes[n - 2]!);
  return m;
}

/** A tone curve as a function on 0..1 (the identity with fewer than two points). */
export function curveFunction(points: Point[] | undefined): (x: number) => number {
  if (!points || points.length < 2) return (x) => clamp(x, 0, 1);
  const p = [...points].sort((a, b) => a.x - b.x);
  const m = tangents(p);
  const first = p[0]!;
  const last = p[p.length - 1]!;
  return (x) => {
    if (x <= first.x) return clamp(first.y, 0, 1);
    if (x >= last.x) return clamp(last.y, 0, 1);
    let k = 0;
    while (k < p.length - 2 && x > p[k + 1]!.x) k++;
    const a = p[k]!;
    const b = p[k + 1]!;
    const h = b.x - a.x;
    const t = (x - a.x) / h;
    const t2 = t * t;
    const t3 = t2 * t;
    const y = (2 * t3 - 3 * t2 + 1) * a.y + (t3 - 2 * t2 + t) * h * m[k]! + (-2 * t3 + 3 * t2) * b.y + (t3 - t2) * h * m[k + 1]!;
    return clamp(y, 0, 1);
  };
}

/** A curve that changes nothing: too few points, or every point on the diagonal from 0 to 1. */
export function isIdentityCurve(points: Point[] | undefined): boolean {
  if (!points || points.length < 2) return true;
  const p = [...points].sort((a, b) => a.x - b.x);
  return p[0]!.x === 0 && p[p.length - 1]!.x === 1 && p.every((q) => q.x === q.y);
}

export interface ToneTables {
  red: Uint8Array;
  green: Uint8Array;
  blue: Uint8Array;
}

/** The three 256-entry tables of warmth, shadows, highlights, fade and the curves. */
export function toneTables(adjustments: Adjustments, curves: Curves): ToneTables {
  const { warmth, shadows, highlights, fade } = adjustments;
  const rgb = curveFunction(curves.rgb);
  const red = curveFunction(curves.red);
  const green = curveFunction(curves.green);
  const blue = curveFunction(curves.blue);
  const out = { red: new Uint8Array(256), green: new Uint8Array(256), blue: new Uint8Array(256) };
  const byte = (v: number) => Math.round(clamp(v * 255, 0, 255));
  for (let v = 0; v < 256; v++) {
    const b = v / 255;
    const s = (v + shadows * (1 - b) ** 2 * 0.65 + highlights * b ** 2 * 0.65) * (1 - fade / 250) + (128 * fade) / 250;
    out.red[v] = byte(red(rgb((s + warmth * 0.24) / 255)));
    out.green[v] = byte(green(rgb(s / 255)));
    out.blue[v] = byte(blue(rgb((s - warmth * 0.24) / 255)));
  }
  return out;
}

/** The tables change something: a tone adjustment or a curve is set. */
export function needsToneTables(state: Pick<PhotoEditState, 'adjustments' | 'curves'>): boolean {
  const a = state.adjustments;
  return a.warmth !== 0 || a.shadows !== 0 || a.highlights !== 0 || a.fade !== 0 || (['rgb', 'red', 'green', 'blue'] as CurveChannel[]).some((c) => !isIdentityCurve(state.curves[c]));
}

/** The CSS filter of exposure, contrast and saturation, in this order. */
export function adjustmentFilter(a: Adjustments): string {
  return `brightness(${2 ** (a.exposure / 50)}) contrast(${Math.max(0.05, 1 + a.contrast / 100)}) saturate(${Math.max(0, 1 + a.saturation / 100)})`;
}

export const presetFilter = (id: string) => PHOTO_FILTERS.find((f) => f.id === id)?.css ?? 'none';

/** Whether the filter and adjustments step does anything at all. */
export function hasLook(state: PhotoEditState): boolean {
  const preset = state.filter !== 'original' && state.filterIntensity > 0;
  return preset || Object.values(state.adjustments).some((v) => v !== 0) || needsToneTables(state);
}

/** The rounded size of a picture whose longer side is at most `longest`. */
export function fitSize(width: number, height: number, longest = LONGEST_SIDE): { width: number; height: number; scale: number } {
  const scale = Math.min(1, longest / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)), scale };
}

/** The canvas of the 90° rotation, and the zoom that makes the tilted picture cover it. */
export function rotatedBounds(width: number, height: number, rotation: number, tilt: number): { width: number; height: number; zoom: number; angle: number } {
  const turned = rotation === 90 || rotation === 270;
  const w2 = turned ? height : width;
  const h2 = turned ? width : height;
  const angle = ((rotation + tilt) * Math.PI) / 180;
  const c = Math.abs(Math.cos(angle));
  const s = Math.abs(Math.sin(angle));
  const zoom = Math.max(1, (w2 * c + h2 * s) / width, (w2 * s + h2 * c) / height);
  return { width: w2, height: h2, zoom, angle };
}

// ---- Curve points

/** A point added by a tap: refused past 10 points or within 0.015 of another in x. */
export function addCurvePoint(points: Point[], p: Point): Point[] | null {
  if (points.length >= CURVE_MAX_POINTS) return null;
  const x = clamp(p.x, 0, 1);
  if (points.some((q) => Math.abs(q.x - x) < CURVE_MIN_GAP)) return null;
  return [...points, { x, y: clamp(p.y, 0, 1) }].sort((a, b) => a.x - b.x);
}

/** Moves point `index` (ends keep x at 0 and 1; inner points stay 0.015 inside their neighbours). */
export function moveCurvePoint(points: Point[], index: number, p: Point): Point[] {
  const out = points.map((q) => ({ ...q }));
  const y = clamp(p.y, 0, 1);
  let x: number;
  if (index === 0) x = 0;
  else if (index === points.length - 1) x = 1;
  else x = clamp(p.x, points[index - 1]!.x + CURVE_MIN_GAP, points[index + 1]!.x - CURVE_MIN_GAP);
  out[index] = { x, y };
  return out;
}

/** Removes an inner point; the ends stay. */
export function removeCurvePoint(points: Point[], index: number): Point[] {
  if (index <= 0 || index >= points.length - 1) return points;
  return points.filter((_, i) => i !== index);
}

export const IDENTITY_CURVE: Point[] = [
  { x: 0, y: 0 },
  { x: 1, y: 1 },
];

/** The curve presets; their names are the photo editor's curve texts under the same ids. */
export const CURVE_PRESETS: readonly { id: 'resetChannel' | 'contrast' | 'film' | 'brighter'; points: Point[] }[] = [
  { id: 'resetChannel', points: IDENTITY_CURVE },
  { id: 'contrast', points: [{ x: 0, y: 0 }, { x: 0.25, y: 0.17 }, { x: 0.75, y: 0.83 }, { x: 1, y: 1 }] },
  { id: 'film', points: [{ x: 0, y: 0.08 }, { x: 0.3, y: 0.34 }, { x: 0.7, y: 0.68 }, { x: 1, y: 0.95 }] },
  { id: 'brighter', points: [{ x: 0, y: 0 }, { x: 0.25, y: 0.36 }, { x: 0.65, y: 0.75 }, { x: 1, y: 1 }] },
];

// ---- Crop

export const CROP_RATIOS: readonly [string, number][] = [
  ['1:1', 1],
  ['4:3', 4 / 3],
  ['3:4', 3 / 4],
  ['16:9', 16 / 9],
  ['9:16', 9 / 16],
  ['3:2', 3 / 2],
  ['2:3', 2 / 3],
];

/** The largest centred frame of a shown ratio over a picture (the ratio inverted while turned by 90°). */
export function ratioCrop(ratio: number, pictureWidth: number, pictureHeight: number, rotation: number): CropRect {
  const wanted = rotation === 90 || rotation === 270 ? 1 / ratio : ratio;
  let w = pictureWidth;
  let h = w / wanted;
  if (h > pictureHeight) {
    h = pictureHeight;
    w = h * wanted;
  }
  const width = w / pictureWidth;
  const height = h / pictureHeight;
  return { x: (1 - width) / 2, y: (1 - height) / 2, width, height };
}

export type CropHandle = 'move' | 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';

/** A crop frame dragged by a handle by (dx, dy) in fractions: kept inside, no side closer than 4 %. */
export function dragCrop(start: CropRect, handle: CropHandle, dx: number, dy: number): CropRect {
  if (handle === 'move') {
    return { ...start, x: clamp(start.x + dx, 0, 1 - start.width), y: clamp(start.y + dy, 0, 1 - start.height) };
  }
  let left = start.x;
  let top = start.y;
  let right = start.x + start.width;
  let bottom = start.y + start.height;
  if (handle.includes('w')) left = clamp(left + dx, 0, right - MIN_CROP_SIDE);
  if (handle.includes('e')) right = clamp(right + dx, left + MIN_CROP_SIDE, 1);
  if (handle.includes('n')) top = clamp(top + dy, 0, bottom - MIN_CROP_SIDE);
  if (handle.includes('s')) bottom = clamp(bottom + dy, top + MIN_CROP_SIDE, 1);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** A pointer movement on the screen in the picture's own axes (turned back, mirrored by the flips). */
export function toPictureAxes(dx: number, dy: number, rotation: number, flipX: boolean, flipY: boolean): Point {
  const a = (-rotation * Math.PI) / 180;
  let x = dx * Math.cos(a) - dy * Math.sin(a);
  let y = dx * Math.sin(a) + dy * Math.cos(a);
  if (flipX) x = -x;
  if (flipY) y = -y;
  return { x: Math.abs(x) < 1e-12 ? 0 : x, y: Math.abs(y) < 1e-12 ? 0 : y };
}

// ---- Brushes and elements

/** FNV-1a over the characters of a text. */
export function fnv1a(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

/** Numbers in 0..1 from an element's id: always the same scatter for the same element. */
export function seededRandom(id: string): () => number {
  let state = fnv1a(id);
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

/** Points every `step` along a polyline (the first point included). */
export function pointsAlong(points: Point[], step: number): Point[] {
  if (points.length === 0) return [];
  const out: Point[] = [{ ...points[0]! }];
  let carried = 0;
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1]!;
    const b = points[i]!;
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    let at = step - carried;
    while (at <= len) {
      const t = at / len;
      out.push({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t });
      at += step;
    }
    carried = len - (at - step);
  }
  return out;
}

/** The end of an arrow, snapped to a multiple of 45° when within 5° of it. */
export function snapArrowEnd(start: Point, end: Point): Point {
  const dx = end.x - start.x;
  const dy = end.y - start.y;
  const len = Math.hypot(dx, dy);
  if (len === 0) return end;
  const angle = (Math.atan2(dy, dx) * 180) / Math.PI;
  const nearest = Math.round(angle / 45) * 45;
  if (Math.abs(angle - nearest) > 5) return end;
  const r = (nearest * Math.PI) / 180;
  return { x: start.x + Math.cos(r) * len, y: start.y + Math.sin(r) * len };
}

/** An arrow's head length and line width. */
export function arrowGeometry(size: number, length: number, double: boolean): { head: number; lineWidth: number; lineStop: number } {
  const head = Math.min(Math.max(size * 3.2, length * 0.08), length * (double ? 0.3 : 0.45));
  return { head, lineWidth: Math.min(size, head * 0.65), lineStop: head * 0.78 };
}

/** The control point of a curved arrow: a quarter of the length to the side of the middle. */
export function arrowControl(a: Point, b: Point): Point {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = Math.hypot(dx, dy) || 1;
  return { x: (a.x + b.x) / 2 - (dy / len) * (len / 4), y: (a.y + b.y) / 2 + (dx / len) * (len / 4) };
}

/** The crop in source pixels. */
export const cropPixels = (crop: CropRect, width: number, height: number) => ({ x: crop.x * width, y: crop.y * height, width: crop.width * width, height: crop.height * height });
