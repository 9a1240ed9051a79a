import { afterEach, describe, expect, it, vi } from 'vitest';
import { DOUBLE_TAP_VIEWER_PX, DOUBLE_TAP_ZOOM_PX, TapRecognizer } from './tapGestures';
import { imageSwipeCloses, imageSwipeDownLook, type Point } from './viewerGestures';
import { flyFrom, onScreen } from './viewerTransition';

afterEach(() => vi.useRealTimers());

/** A recogniser on the fake clock, and what it reported with the clock's time. */
function recorder(between: number) {
  vi.useFakeTimers();
  vi.setSystemTime(0);
  const seen: string[] = [];
  const taps = new TapRecognizer(between, {
    single: (at) => seen.push(`single ${at.x},${at.y} @${Date.now()}`),
    double: (at) => seen.push(`double ${at.x},${at.y} @${Date.now()}`),
  });
  // One finger: down at the clock's time, optionally moved, up `ms` later at `to`.
  const touch = (at: Point, ms = 50, to: Point = at, id = 1) => {
    taps.down(id, at, Date.now());
    vi.advanceTimersByTime(ms);
    taps.move(id, to);
    taps.up(id, to, Date.now());
  };
  return { taps, seen, touch };
}

describe('tap recogniser', () => {
  it('tells single and double taps apart on the clock', () => {
    type Case = [string, number, (r: ReturnType<typeof recorder>) => void, string[]];
    const cases: Case[] = [
      ['one tap fires 300 ms after its release', DOUBLE_TAP_VIEWER_PX, (r) => r.touch({ x: 10, y: 10 }), ['single 10,10 @350']],
      [
        'two taps 200 ms apart and 20 px: one double, no single',
        DOUBLE_TAP_VIEWER_PX,
        (r) => {
          r.touch({ x: 10, y: 10 });
          vi.advanceTimersByTime(150);
          r.touch({ x: 30, y: 10 });
        },
        ['double 30,10 @250'],
      ],
      [
        '26 px apart: a double in a viewer (28 px)…',
        DOUBLE_TAP_VIEWER_PX,
        (r) => {
          r.touch({ x: 0, y: 0 });
          r.touch({ x: 26, y: 0 });
        },
        ['double 26,0 @100'],
      ],
      [
        '…two singles on an inline video (24 px)',
        DOUBLE_TAP_ZOOM_PX,
        (r) => {
          r.touch({ x: 0, y: 0 });
          r.touch({ x: 26, y: 0 });
        },
        ['single 0,0 @100', 'single 26,0 @400'],
      ],
      [
        'a second tap after the first fired is a new single',
        DOUBLE_TAP_VIEWER_PX,
        (r) => {
          r.touch({ x: 5, y: 5 });
          vi.advanceTimersByTime(300);
          r.touch({ x: 5, y: 5 });
        },
        ['single 5,5 @350', 'single 5,5 @700'],
      ],
      ['held 301 ms: no tap', DOUBLE_TAP_VIEWER_PX, (r) => r.touch({ x: 0, y: 0 }, 301), []],
      ['moved 9 px: no tap', DOUBLE_TAP_VIEWER_PX, (r) => r.touch({ x: 0, y: 0 }, 50, { x: 9, y: 0 }), []],
      ['moved 8 px: still a tap', DOUBLE_TAP_VIEWER_PX, (r) => r.touch({ x: 0, y: 0 }, 50, { x: 8, y: 0 }), ['single 8,0 @350']],
      [
        'two fingers at once: neither taps',
        DOUBLE_TAP_VIEWER_PX,
        (r) => {
          r.taps.down(1, { x: 0, y: 0 }, 0);
          r.taps.down(2, { x: 60, y: 0 }, 10);
          r.taps.up(2, { x: 60, y: 0 }, 40);
          r.taps.up(1, { x: 0, y: 0 }, 50);
        },
        [],
      ],
      [
        'a touch a pan took over does not tap',
        DOUBLE_TAP_VIEWER_PX,
        (r) => {
          r.taps.down(1, { x: 0, y: 0 }, 0);
          r.taps.spoil();
          r.taps.up(1, { x: 0, y: 0 }, 50);
        },
        [],
      ],
      [
        'a cancelled touch (the page scrolled) does not tap',
        DOUBLE_TAP_VIEWER_PX,
        (r) => {
          r.taps.down(1, { x: 0, y: 0 }, 0);
          r.taps.cancel(1);
          r.taps.up(1, { x: 0, y: 0 }, 50);
        },
        [],
      ],
    ];
    for (const [name, between, run, want] of cases) {
      const r = recorder(between);
      run(r);
      vi.advanceTimersByTime(1000);
      expect({ name, seen: r.seen }).toEqual({ name, seen: want });
      r.taps.dispose();
      vi.useRealTimers();
    }
  });

  it('swallows the clicks of 500 ms after a tap, and a disposed one fires nothing', () => {
    const r = recorder(DOUBLE_TAP_VIEWER_PX);
    expect(r.taps.swallows(0)).toBe(false);
    r.touch({ x: 0, y: 0 });
    expect([r.taps.swallows(50), r.taps.swallows(549), r.taps.swallows(550)]).toEqual([true, true, false]);
    r.taps.dispose();
    vi.advanceTimersByTime(1000);
    expect(r.seen).toEqual([]);
  });
});

describe('viewer transition', () => {
  it('flies the picture from the thumbnail: centres matched, scaled to fit inside it', () => {
    // A 800 × 600 picture centred in a 1280 × 800 window, opened from a 160 × 90 cell at (100, 500).
    const target = { left: 240, top: 100, width: 800, height: 600 };
    expect(flyFrom({ left: 100, top: 500, width: 160, height: 90 }, target)).toEqual({ x: 180 - 640, y: 545 - 400, scale: 0.15 });
    // A square cell of a landscape picture: its width decides.
    expect(flyFrom({ left: 640 - 50, top: 400 - 50, width: 100, height: 100 }, target)).toEqual({ x: 0, y: 0, scale: 0.125 });
    // Nothing to fly from or to.
    expect(flyFrom({ left: 0, top: 0, width: 0, height: 90 }, target)).toBeNull();
    expect(flyFrom(target, { ...target, height: 0 })).toBeNull();
  });

  it('closes into a thumbnail only while some of it is on screen', () => {
    const cases: [string, { left: number; top: number; width: number; height: number }, boolean][] = [
      ['inside', { left: 10, top: 10, width: 100, height: 100 }, true],
      ['half above the top', { left: 10, top: -50, width: 100, height: 100 }, true],
      ['scrolled above', { left: 10, top: -100, width: 100, height: 100 }, false],
      ['below the bottom', { left: 10, top: 800, width: 100, height: 100 }, false],
      ['right of the window', { left: 1280, top: 10, width: 100, height: 100 }, false],
      ['no size (detached)', { left: 0, top: 0, width: 0, height: 0 }, false],
    ];
    for (const [name, rect, want] of cases) expect({ name, on: onScreen(rect, 1280, 800) }).toEqual({ name, on: want });
  });
});

describe("image viewer's vertical swipe", () => {
  it('fades the backdrop over 0.65 × the window height and closes from 64 px', () => {
    expect(imageSwipeDownLook(0, 1000)).toEqual({ backdrop: 0.98, controls: 1 });
    const half = imageSwipeDownLook(-325, 1000);
    expect(half.backdrop).toBeCloseTo(0.98 - 0.375);
    expect(half.controls).toBeCloseTo(0.5);
    expect(imageSwipeDownLook(2000, 1000)).toEqual({ backdrop: 0.98 - 0.75, controls: 0 });
    expect([63, 64, -64].map(imageSwipeCloses)).toEqual([false, true, true]);
  });
});
