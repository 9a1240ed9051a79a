import { describe, expect, it } from 'vitest';
import { placeMessageMenu } from '../messageMenu/placement';
import { firstLineAnchor, menuTopLimit, placeMenu, placeOverSelection, placeSubmenu, visibleArea, type Box } from './placement';

const viewport = { width: 1200, height: 800 };
const desktopTop = menuTopLimit(32); // main of the desktop shell
const browserTop = menuTopLimit(0);

describe('placeMenu', () => {
  it.each([
    // name, x, y, width, height, topLimit, above, expected left, top, maxHeight
    ['fits where it opens', 300, 200, 240, 300, browserTop, false, 300, 200, 784],
    ['right edge: moves left to keep 8 px', 1150, 200, 240, 300, browserTop, false, 952, 200, 784],
    ['left of the window: at least 8 px', -20, 200, 240, 300, browserTop, false, 8, 200, 784],
    ['bottom: moves up to keep 8 px', 300, 700, 240, 300, browserTop, false, 300, 492, 784],
    ['taller than the window: capped, top at the top limit', 300, 500, 240, 2000, browserTop, false, 300, 8, 784],
    ['title bar is never covered', 300, 10, 240, 300, desktopTop, false, 300, 40, 752],
    ['title bar stays free when squeezed', 300, 700, 240, 900, desktopTop, false, 300, 40, 752],
    ['above the anchor', 300, 500, 240, 300, desktopTop, true, 300, 192, 752],
    ['above the anchor without room: pushed down to the top limit', 300, 200, 240, 300, desktopTop, true, 300, 40, 752],
  ])('%s', (_name, x, y, width, height, topLimit, above, left, top, maxHeight) => {
    expect(placeMenu({ x, y, width, height, viewport, topLimit, aboveAnchor: above })).toEqual({ left, top, maxHeight });
  });

  it('keeps at least 120 px of height in a tiny page, none in the menu window', () => {
    const tiny = { width: 400, height: 100 };
    expect(placeMenu({ x: 0, y: 0, width: 220, height: 300, viewport: tiny, topLimit: 8 }).maxHeight).toBe(120);
    expect(placeMenu({ x: 0, y: 0, width: 220, height: 300, viewport: { width: 400, height: 10 }, topLimit: 8, inMenuWindow: true }).maxHeight).toBe(0);
  });

  it('the Android safe inset raises the top limit when it is the larger one', () => {
    expect(menuTopLimit(0, 24)).toBe(32);
    expect(menuTopLimit(32, 24)).toBe(40);
  });
});

describe('placeSubmenu', () => {
  const menu = { left: 300, top: 100, width: 240, height: 300 };
  it.each([
    ['opens to the right when it fits with 8 px to spare', menu, 150, 200, 540, 150],
    ['opens to the left when it does not fit', { ...menu, left: 800 }, 150, 300, 500, 150],
    ['left side clamped to 8 px', { ...menu, left: 100, width: 900 }, 150, 300, 8, 150],
    ['moved up at the bottom', menu, 700, 200, 540, 592],
    ['never above the top limit', menu, 0, 200, 540, 40],
  ])('%s', (_name, m, itemTop, width, left, top) => {
    expect(placeSubmenu({ menu: m, itemTop, width, height: 200, viewport, topLimit: desktopTop })).toEqual({ left, top, maxHeight: 752 });
  });
});

describe('menus over a text selection', () => {
  const clip: Box = { left: 100, top: 100, right: 700, bottom: 700 };

  it('a selection over three lines anchors on the first line', () => {
    const lines: Box[] = [
      { left: 300, top: 200, right: 600, bottom: 220 },
      { left: 120, top: 220, right: 600, bottom: 240 },
      { left: 120, top: 240, right: 400, bottom: 260 },
      { left: 600, top: 202, right: 650, bottom: 218 }, // a smaller box on the first line
      { left: 50, top: 150, right: 90, bottom: 150 }, // no height
    ];
    expect(firstLineAnchor(lines, clip)).toEqual({ left: 300, top: 200, right: 650, bottom: 220 });
    const area: Box = { left: 8, top: 8, right: 1192, bottom: 792 };
    const placed = placeOverSelection(area, { left: 300, top: 200, right: 650, bottom: 220 }, 200, 44);
    expect(placed.left).toBe(375); // centred over the line
    expect(placed.top).toBe(148);
  });

  it('rectangles outside the clip are dropped, and none left means no anchor', () => {
    expect(firstLineAnchor([{ left: 0, top: 0, right: 50, bottom: 20 }], clip)).toBeNull();
    expect(firstLineAnchor([{ left: 650, top: 300, right: 800, bottom: 320 }], clip)).toEqual({ left: 650, top: 300, right: 700, bottom: 320 });
  });

  it('the visible area leaves the insets and the keyboard out', () => {
    const area = visibleArea({
      windowWidth: 400,
      windowHeight: 800,
      offsetLeft: 0,
      offsetTop: 0,
      visibleWidth: 400,
      visibleHeight: 800,
      appViewportHeight: 0,
      insets: { top: 24, bottom: 16, left: 0, right: 0, ime: 300 },
    });
    expect(area).toEqual({ left: 8, top: 32, right: 392, bottom: 492 });
  });

  it('a menu near the top edge goes below the visible top, and is no wider than the area', () => {
    const area: Box = { left: 8, top: 8, right: 308, bottom: 792 };
    const placed = placeOverSelection(area, { left: 100, top: 20, right: 140, bottom: 40 }, 500, 44);
    expect(placed).toEqual({ left: 8, top: 8, maxWidth: 300, maxHeight: 44 });
  });
});

describe('placeMessageMenu', () => {
  const work = { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } };
  it.each([
    ['next to the anchor, the menu corner on it', { x: 500, y: 400 }, { width: 300, height: 400 }, 1, false, { x: 492, y: 392, width: 300, height: 400 }],
    ['right edge of the work area', { x: 1900, y: 400 }, { width: 300, height: 400 }, 1, false, { x: 1620, y: 392, width: 300, height: 400 }],
    ['bottom of the work area (not the screen)', { x: 500, y: 1030 }, { width: 300, height: 400 }, 1, false, { x: 492, y: 640, width: 300, height: 400 }],
    ['above the anchor', { x: 500, y: 600 }, { width: 300, height: 400 }, 1, true, { x: 492, y: 200, width: 300, height: 400 }],
    ['larger than the work area: capped', { x: 10, y: 10 }, { width: 3000, height: 2000 }, 1, false, { x: 0, y: 0, width: 1920, height: 1040 }],
    ['scale 2 rounds up sizes and doubles the inset', { x: 500, y: 400 }, { width: 100.2, height: 50.1 }, 2, false, { x: 484, y: 384, width: 201, height: 101 }],
  ])('%s', (_name, anchor, size, scale, above, expected) => {
    expect(placeMessageMenu(anchor, size, scale, work, above)).toEqual(expected);
  });

  it('a second monitor to the left with negative coordinates', () => {
    const left = { position: { x: -1280, y: 0 }, size: { width: 1280, height: 984 } };
    expect(placeMessageMenu({ x: -1300, y: 990 }, { width: 240, height: 300 }, 1, left, false)).toEqual({ x: -1280, y: 684, width: 240, height: 300 });
  });
});
