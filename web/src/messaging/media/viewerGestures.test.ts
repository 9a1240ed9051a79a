import { describe, expect, it } from 'vitest';
import {
  IDENTITY,
  IMAGE_ZOOM,
  VIDEO_ZOOM,
  closesOnRelease,
  galleryFollow,
  gallerySwipeStep,
  pinched,
  settle,
  swipeAxis,
  swipeToCloseLook,
  toggleZoomAt,
  videoWheelScale,
  zoomAround,
  type View,
} from './viewerGestures';

/** The content point shown under a screen point. */
const contentAt = (v: View, at: { x: number; y: number }) => ({ x: (at.x - v.x) / v.scale, y: (at.y - v.y) / v.scale });

describe('viewer zoom', () => {
  it('keeps the content under the pointer while zooming in, recentres the image viewer on zooming out, and clamps', () => {
    const at = { x: 100, y: 50 };
    const inImage = zoomAround(IDENTITY, 1.15, at, IMAGE_ZOOM);
    expect(inImage.scale).toBeCloseTo(1.15);
    expect(contentAt(inImage, at).x).toBeCloseTo(100);
    expect(contentAt(inImage, at).y).toBeCloseTo(50);
    const twice = zoomAround(inImage, 1.15 * 1.15, { x: -40, y: 10 }, IMAGE_ZOOM);
    expect(contentAt(twice, { x: -40, y: 10 }).x).toBeCloseTo(contentAt(inImage, { x: -40, y: 10 }).x);
    const cases: [string, View, number, View][] = [
      ['image zooms out: centred although still above 1', { scale: 2, x: 30, y: 40 }, 2 / 1.15, { scale: 2 / 1.15, x: 0, y: 0 }],
      ['image above its top', { scale: 4, x: 0, y: 0 }, 4.6, { scale: 4, x: 0, y: 0 }],
      ['image below its floor', { scale: 0.4, x: 0, y: 0 }, 0.3, { scale: 0.4, x: 0, y: 0 }],
    ];
    for (const [name, from, next, want] of cases) {
      const got = zoomAround(from, next, at, IMAGE_ZOOM);
      expect({ name, ...got, scale: Number(got.scale.toFixed(6)) }).toEqual({ name, ...want, scale: Number(want.scale.toFixed(6)) });
    }
    // A video zooming out keeps the pointer's content until it is back at 1, never below.
    const video = zoomAround({ scale: 4, x: -300, y: -150 }, 3, at, VIDEO_ZOOM);
    expect(contentAt(video, at).x).toBeCloseTo(contentAt({ scale: 4, x: -300, y: -150 }, at).x);
    expect(zoomAround(video, 0.5, at, VIDEO_ZOOM)).toEqual(IDENTITY);
    expect(zoomAround(video, 12, at, VIDEO_ZOOM).scale).toBe(10);
  });

  it('toggles 2 at the double-clicked point and back, pinches around the midpoint, keeps a covered box covered', () => {
    const at = { x: 80, y: -20 };
    const doubled = toggleZoomAt(IDENTITY, at, IMAGE_ZOOM);
    expect(doubled).toEqual({ scale: 2, x: -80, y: 20 });
    expect(contentAt(doubled, at)).toEqual(at);
    expect(toggleZoomAt(doubled, { x: 0, y: 0 }, IMAGE_ZOOM)).toEqual(IDENTITY);
    expect(toggleZoomAt({ scale: 0.65, x: 0, y: 0 }, at, IMAGE_ZOOM)).toEqual(IDENTITY);

    // Fingers 100 px apart around the centre move apart to 200 px around (50, 0): the picture
    // doubles and the content at the first midpoint follows the fingers.
    const start = { view: IDENTITY, mid: { x: 0, y: 0 }, distance: 100 };
    expect(pinched(start, { x: 50, y: 0 }, 200, VIDEO_ZOOM)).toEqual({ scale: 2, x: 50, y: 0 });
    expect(pinched(start, { x: 0, y: 0 }, 50, VIDEO_ZOOM)).toEqual(IDENTITY);
    expect(pinched(start, { x: 0, y: 0 }, 5000, IMAGE_ZOOM).scale).toBe(4);

    const cover = { ...VIDEO_ZOOM, cover: { width: 200, height: 100 } };
    expect(settle({ scale: 2, x: 150, y: -80 }, cover)).toEqual({ scale: 2, x: 100, y: -50 });
    expect(settle({ scale: 2, x: 150, y: -80 }, VIDEO_ZOOM)).toEqual({ scale: 2, x: 150, y: -80 });
  });

  it('turns the video wheel into e^(−delta × 0.002) by pixels, lines and pages, at most ±500 units a turn', () => {
    const cases: [string, number, number, number][] = [
      ['100 px down', 100, 0, Math.exp(-0.2)],
      ['3 lines down', 3, 1, Math.exp(-48 * 0.002)],
      ['one page up in a 300 px box', -1, 2, Math.exp(0.6)],
      ['a huge turn up', -10_000, 0, Math.exp(1)],
    ];
    for (const [name, deltaY, mode, factor] of cases) expect([name, videoWheelScale(2, deltaY, mode, 300)]).toEqual([name, expect.closeTo(2 * factor, 9)]);
  });
});

describe('viewer swipes', () => {
  it('decides the axis after the threshold when one axis is 1.2 times the other', () => {
    const cases: [number, number, number, 'x' | 'y' | null][] = [
      [9, 0, 10, null],
      [12, 5, 10, 'x'],
      [-12, 10, 10, 'x'],
      [5, -12, 10, 'y'],
      [10, 9, 10, null],
      [0, 8, 8, 'y'],
    ];
    for (const [dx, dy, after, want] of cases) expect([dx, dy, after, swipeAxis(dx, dy, after)]).toEqual([dx, dy, after, want]);
  });

  it('steps a gallery by 64 px or a fast 28 px, and closes the video viewer by 72 px or a fast 28 px', () => {
    const steps: [number, number, -1 | 0 | 1][] = [
      [-64, 1000, 1],
      [64, 1000, -1],
      [63, 1000, 0],
      [30, 50, -1],
      [30, 200, 0],
      [-27, 10, 0],
    ];
    for (const [dx, ms, want] of steps) expect([dx, ms, gallerySwipeStep(dx, ms)]).toEqual([dx, ms, want]);
    const closes: [number, number, boolean][] = [
      [30, 50, true],
      [30, 200, false],
      [-72, 2000, true],
      [71, 2000, false],
    ];
    for (const [dy, ms, want] of closes) expect([dy, ms, closesOnRelease(dy, ms)]).toEqual([dy, ms, want]);
  });

  it('follows the finger, a single image at a fifth, and fades the video backdrop over 0.7 of the window', () => {
    expect(galleryFollow(100, true)).toBe(100);
    expect(galleryFollow(-100, false)).toBe(-20);
    expect(swipeToCloseLook(-350, 1000)).toEqual({ y: -350, scale: 0.95, backdrop: 0.5 });
    expect(swipeToCloseLook(2000, 1000)).toEqual({ y: 2000, scale: 0.9, backdrop: 0 });
  });
});
