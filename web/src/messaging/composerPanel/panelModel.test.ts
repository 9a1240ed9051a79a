import { afterEach, describe, expect, it } from 'vitest';
import { composerPanelBounds, handleTapHeight, openingHeight, retargetFrames } from './panelModel';

const setWindow = (height: number, safeTop = 0, safeBottom = 0) => {
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: height });
  const root = document.documentElement.style;
  root.setProperty('--app-safe-top', `${safeTop}px`);
  root.setProperty('--app-safe-bottom', `${safeBottom}px`);
};

afterEach(() => {
  document.documentElement.removeAttribute('style');
});

describe('panel heights', () => {
  it.each([
    // window, safe top, safe bottom, kind, keyboard, remembered → height
    [800, 0, 0, 'attachments', 0, 0, 384],
    [800, 0, 0, 'emoji', 0, 0, 320],
    [800, 0, 24, 'emoji', 300, 0, 276],
    [800, 0, 24, 'attachments', 300, 0, 276],
    [800, 0, 24, 'emoji', 0, 300, 276],
    [800, 0, 0, 'emoji', 90, 0, 320],
    [300, 0, 0, 'attachments', 0, 0, 160],
    [2000, 40, 40, 'attachments', 0, 0, 960],
  ] as const)('%i px window (safe %i/%i), %s with keyboard %i and %i remembered → %i', (h, top, bottom, kind, keyboard, remembered, expected) => {
    setWindow(h, top, bottom);
    expect(openingHeight(kind, keyboard, remembered, bottom, h, composerPanelBounds())).toBe(expected);
  });

  it('bounds the panel between 160 and the window less the insets and 160', () => {
    setWindow(800);
    expect(composerPanelBounds()).toEqual({ min: 160, max: 640 });
    setWindow(300);
    expect(composerPanelBounds()).toEqual({ min: 160, max: 160 });
    setWindow(800, 30, 20);
    expect(composerPanelBounds()).toEqual({ min: 160, max: 590 });
    document.documentElement.style.setProperty('--app-safe-top', 'auto');
    expect(composerPanelBounds().max).toBe(620);
  });

  it('a tap on the handle toggles between the full height and 320', () => {
    expect(handleTapHeight(630, 640)).toBe(320);
    expect(handleTapHeight(300, 640)).toBe(640);
    expect(handleTapHeight(160, 160)).toBe(160);
  });
});

describe('restore retargeting', () => {
  const offsets = (r: ReturnType<typeof retargetFrames>) => r.frames.map((f) => [f.offset, Number(/translateY\((.*)px\)/.exec(f.transform)![1])]);

  it('keeps the start and the present offset, then follows the given curve to the new end', () => {
    // 100 ms into 280, moving from 50 px towards 100 px along a three-point curve over 400 ms.
    const r = retargetFrames({ t: 100, d: 280, duration: 400, current: 50, end: 100, fractions: [0, 0.5, 1] });
    expect(r.total).toBe(400);
    // p = 0.25 → c = 0.25; the middle point: 50 + 50 × (0.5 − 0.25) / 0.75.
    expect(offsets(r)).toEqual([
      [0, 0],
      [0.25, 50],
      [0.5, 66.667],
      [1, 100],
    ]);
  });

  it('without a curve uses 33 even steps and without a duration the running one', () => {
    const r = retargetFrames({ t: 0, d: 280, current: 0, end: -64, fractions: [1] });
    expect(r.total).toBe(280);
    expect(r.frames).toHaveLength(33);
    expect(offsets(r)[16]).toEqual([0.5, -32]);
    expect(offsets(r).at(-1)).toEqual([1, -64]);
  });

  it('late in the animation the total outlasts the present time', () => {
    const r = retargetFrames({ t: 500, d: 280, duration: 200, current: 10, end: 20 });
    expect(r.total).toBe(501);
    expect(r.frames.at(-1)).toEqual({ offset: 1, transform: 'translateY(20px)' });
  });
});
