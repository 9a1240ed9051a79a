import { describe, expect, it } from 'vitest';
import { MAX_EDITS, MAX_UNDO, addEdit, apply, commit, initialPhotoEditState, newEdit, preview, redo, startHistory, undo, type Adjustments } from './photoEditState';
import {
  addCurvePoint,
  adjustmentFilter,
  curveFunction,
  dragCrop,
  fitSize,
  fnv1a,
  hasLook,
  moveCurvePoint,
  ratioCrop,
  removeCurvePoint,
  rotatedBounds,
  seededRandom,
  snapArrowEnd,
  toPictureAxes,
  toneTables,
} from './photoMath';

const none: Adjustments = { exposure: 0, contrast: 0, saturation: 0, warmth: 0, shadows: 0, highlights: 0, fade: 0, vignette: 0 };

describe('tone tables', () => {
  const cases: [string, Partial<Adjustments>, number, [number, number, number]][] = [
    ['warmth moves red up and blue down by 0.24 per step', { warmth: 50 }, 100, [112, 100, 88]],
    ['warmth clamps at the ends', { warmth: 50 }, 250, [255, 250, 238]],
    ['shadows lift black by 0.65 per step', { shadows: 100 }, 0, [65, 65, 65]],
    ['shadows fall off with the square of darkness', { shadows: 100 }, 51, [93, 93, 93]],
    ['shadows leave white', { shadows: 100 }, 255, [255, 255, 255]],
    ['highlights pull white down', { highlights: -100 }, 255, [190, 190, 190]],
    ['fade lifts black toward 128', { fade: 50 }, 0, [26, 26, 26]],
    ['fade lowers white', { fade: 50 }, 255, [230, 230, 230]],
  ];
  it.each(cases)('%s', (_name, a, v, expected) => {
    const t = toneTables({ ...none, ...a }, {});
    expect([t.red[v], t.green[v], t.blue[v]]).toEqual(expected);
  });

  it('maps through the channel curve after the rgb curve', () => {
    const t = toneTables(none, { rgb: [{ x: 0, y: 0 }, { x: 1, y: 0.5 }], red: [{ x: 0, y: 1 }, { x: 1, y: 0 }] });
    expect([t.red[255], t.green[255], t.blue[0]]).toEqual([128, 128, 0]);
  });
});

describe('tone curves', () => {
  it('passes the points with harmonic-mean tangents', () => {
    const c = curveFunction([{ x: 0, y: 0 }, { x: 0.5, y: 0.8 }, { x: 1, y: 1 }]);
    expect(c(0.5)).toBeCloseTo(0.8, 12);
    // Tangents 1.6, 2 / (1/1.6 + 1/0.4) = 0.64 and 0.4.
    expect(c(0.25)).toBeCloseTo(0.46, 12);
    expect(c(0.75)).toBeCloseTo(0.915, 12);
  });

  it('is flat at a point where the slopes change sign, so it never overshoots', () => {
    const c = curveFunction([{ x: 0, y: 0 }, { x: 0.5, y: 1 }, { x: 1, y: 0 }]);
    expect(c(0.25)).toBeCloseTo(0.625, 12);
    expect(Math.max(...Array.from({ length: 101 }, (_, i) => c(i / 100)))).toBeLessThanOrEqual(1);
  });

  it('holds the end values outside the points, clamps, and is the identity with one point', () => {
    const c = curveFunction([{ x: 0.2, y: 0.1 }, { x: 0.8, y: 1.3 }]);
    expect([c(0.1), c(0.95), c(0.8)]).toEqual([0.1, 1, 1]);
    expect(curveFunction([{ x: 0.5, y: 0.9 }])(0.3)).toBe(0.3);
  });

  it('adds points at least 0.015 apart, at most 10, moves inner points between neighbours, keeps the ends', () => {
    let pts = [{ x: 0, y: 0 }, { x: 1, y: 1 }];
    expect(addCurvePoint(pts, { x: 0.01, y: 0.5 })).toBeNull();
    pts = addCurvePoint(pts, { x: 0.015, y: 0.5 })!;
    expect(pts.map((p) => p.x)).toEqual([0, 0.015, 1]);
    for (let i = 1; pts.length < 10; i++) pts = addCurvePoint(pts, { x: i / 10, y: i / 10 })!;
    expect(addCurvePoint(pts, { x: 0.95, y: 0.5 })).toBeNull();
    const moved = moveCurvePoint(pts, 2, { x: 0, y: 2 });
    expect(moved[2]).toEqual({ x: 0.03, y: 1 });
    expect(moveCurvePoint(pts, 0, { x: 0.4, y: 0.2 })[0]).toEqual({ x: 0, y: 0.2 });
    expect(removeCurvePoint(pts, 0)).toBe(pts);
    expect(removeCurvePoint(pts, 1).length).toBe(9);
  });
});

describe('sizes, turns and crops', () => {
  it('fits a 6000 × 4000 photo into 4096 × 2731', () => {
    expect(fitSize(6000, 4000)).toMatchObject({ width: 4096, height: 2731 });
    expect(fitSize(800, 600)).toMatchObject({ width: 800, height: 600, scale: 1 });
  });

  it('turns the bounds by 90° and zooms a tilted picture to cover them', () => {
    expect(rotatedBounds(400, 300, 90, 0)).toMatchObject({ width: 300, height: 400, zoom: 1 });
    expect(rotatedBounds(400, 300, 0, 10).zoom).toBeCloseTo((400 * Math.sin(Math.PI / 18) + 300 * Math.cos(Math.PI / 18)) / 300, 12);
    expect(rotatedBounds(400, 300, 270, -10).zoom).toBeCloseTo(rotatedBounds(400, 300, 90, 10).zoom, 12);
  });

  it('crops to the largest centred ratio (inverted while turned) and keeps sides 4 % apart', () => {
    expect(ratioCrop(1, 400, 200, 0)).toEqual({ x: 0.25, y: 0, width: 0.5, height: 1 });
    const turned = ratioCrop(16 / 9, 1600, 900, 90);
    expect(turned.height).toBe(1);
    expect(turned.width * 1600).toBeCloseTo(900 * (9 / 16), 9);
    expect(dragCrop({ x: 0.1, y: 0.1, width: 0.5, height: 0.5 }, 'move', 0.9, -1)).toEqual({ x: 0.5, y: 0, width: 0.5, height: 0.5 });
    const squeezed = dragCrop({ x: 0.1, y: 0.1, width: 0.5, height: 0.5 }, 'se', -1, -1);
    expect(squeezed.width).toBeCloseTo(0.04, 12);
    expect(squeezed.height).toBeCloseTo(0.04, 12);
  });

  it('turns a drag into the picture axes', () => {
    expect(toPictureAxes(10, 0, 90, false, false)).toEqual({ x: 0, y: -10 });
    expect(toPictureAxes(10, 5, 0, true, true)).toEqual({ x: -10, y: -5 });
  });
});

describe('elements', () => {
  it('seeds the scatter from the id with FNV-1a and the linear congruential step', () => {
    expect(fnv1a('a')).toBe(0xe40c292c);
    const first = Number((BigInt(0xe40c292c) * 1664525n + 1013904223n) % 2n ** 32n) / 2 ** 32;
    const r = seededRandom('a');
    expect(r()).toBe(first);
    const again = seededRandom('a');
    again();
    expect(again()).toBe(r());
  });

  it('snaps an arrow within 5° of a multiple of 45°', () => {
    const end = snapArrowEnd({ x: 0, y: 0 }, { x: 100, y: 100 * Math.tan((49 * Math.PI) / 180) });
    expect(end.x).toBeCloseTo(end.y, 9);
    const free = { x: 100, y: 100 * Math.tan((39 * Math.PI) / 180) };
    expect(snapArrowEnd({ x: 0, y: 0 }, free)).toBe(free);
  });

  it('refuses the 151st element', () => {
    let s = initialPhotoEditState();
    for (let i = 0; i < MAX_EDITS; i++) s = (addEdit(s, newEdit('shape', [{ x: 0, y: 0 }, { x: 1, y: 1 }])) as { state: typeof s }).state;
    expect(addEdit(s, newEdit('shape', []))).toEqual({ refused: true });
  });

  it('skips the look entirely when nothing is set', () => {
    const s = initialPhotoEditState();
    expect(hasLook(s)).toBe(false);
    expect(hasLook({ ...s, filter: 'mono', filterIntensity: 0 })).toBe(false);
    expect(hasLook({ ...s, curves: { rgb: [{ x: 0, y: 0 }, { x: 0.5, y: 0.5 }, { x: 1, y: 1 }] } })).toBe(false);
    expect(hasLook({ ...s, curves: { red: [{ x: 0, y: 0.1 }, { x: 1, y: 1 }] } })).toBe(true);
    expect(adjustmentFilter({ ...none, exposure: 50, contrast: -100, saturation: -150 })).toBe('brightness(2) contrast(0.05) saturate(0)');
  });
});

describe('history', () => {
  it('keeps 40 steps, gathers a slider into one, and a new change clears redo', () => {
    const at = (n: number) => ({ ...initialPhotoEditState(), filterIntensity: n });
    let h = startHistory(at(0));
    for (let i = 1; i <= 45; i++) h = apply(h, at(i));
    expect(h.past.length).toBe(MAX_UNDO);
    expect(h.past[0]!.filterIntensity).toBe(5);
    h = preview(h, at(46));
    h = preview(h, at(47));
    h = commit(h);
    h = undo(h);
    expect(h.present.filterIntensity).toBe(45);
    h = redo(h);
    expect(h.present.filterIntensity).toBe(47);
    h = undo(h);
    h = apply(h, at(99));
    expect(redo(h).present.filterIntensity).toBe(99);
  });
});
