import { describe, expect, it } from 'vitest';
import { cardFreeArea, chooseMedia, participantGrid, readCardPosition, swipeCollapses, type MediaChoiceInput } from './layout';

describe('participantGrid', () => {
  it.each([
    ['one on 1000×600: width-limited', 1, 1000, 600, { columns: 1, cardWidth: 1000, gridWidth: 1000 }],
    ['two on 600×1000: one column', 2, 600, 1000, { columns: 1, cardWidth: 600, gridWidth: 600 }],
    ['nine on 200×600: none reaches the minimum, full width', 9, 200, 600, { columns: 1, cardWidth: 200, gridWidth: 200 }],
    ['none', 0, 800, 600, { columns: 1, cardWidth: 0, gridWidth: 0 }],
    ['no width', 3, 0, 600, { columns: 1, cardWidth: 0, gridWidth: 0 }],
    // Four on 1000×1000: two columns give 494 px, one gives 1000 wide but only 238 high × 16/9 = 423 → two.
    ['four on a square', 4, 1000, 1000, { columns: 2, cardWidth: 494, gridWidth: 1000 }],
  ])('%s', (_name, n, w, h, expected) => {
    expect(participantGrid(n, w, h)).toEqual(expected);
  });

  it('takes the fewer columns on a tie', () => {
    // Two on 412×237: one column is 200 wide (height-limited: 112.5 × 16/9), two columns are 200 wide too.
    expect(participantGrid(2, 412, 237)).toEqual({ columns: 1, cardWidth: 200, gridWidth: 200 });
  });

  it('rounds the card width down to hundredths', () => {
    // Three on 1000×200: only three columns reach the minimum, (1000 − 24) / 3.
    expect(participantGrid(3, 1000, 200)).toEqual({ columns: 3, cardWidth: 325.33, gridWidth: 3 * 325.33 + 24 });
  });
});

describe('chooseMedia', () => {
  const base: MediaChoiceInput = { isOwn: false, cameraAvailable: false, cameraLive: false, screenAvailable: false, screenLive: false, watched: false };
  it.each<[string, Partial<MediaChoiceInput>, Partial<ReturnType<typeof chooseMedia>>]>([
    ['nothing', {}, { hasMedia: false, shown: null, selectedSource: 'camera', showWatchStreamButton: false }],
    ['another camera', { cameraAvailable: true, cameraLive: true }, { hasCamera: true, shown: 'camera', mirrorVideo: false, canSwitchMedia: false }],
    ['an unwatched remote share', { screenAvailable: true }, { selectedSource: 'screen', showWatchStreamButton: true, isScreenConnecting: false, hasScreen: false, hasMedia: true }],
    ['a watched share still on its way', { screenAvailable: true, watched: true }, { showWatchStreamButton: true, isScreenConnecting: true }],
    ['a watched live share', { screenAvailable: true, watched: true, screenLive: true }, { hasScreen: true, shown: 'screen', showWatchStreamButton: false }],
    ['camera and share: the camera first, with a switch', { cameraAvailable: true, cameraLive: true, screenAvailable: true }, { shown: 'camera', canSwitchMedia: true, showWatchStreamButton: false }],
    ['camera and share, screen preferred: the prompt', { cameraAvailable: true, cameraLive: true, screenAvailable: true, preferred: 'screen' }, { selectedSource: 'screen', showWatchStreamButton: true, shown: null }],
    ['own share: shown at once', { isOwn: true, screenAvailable: true, screenLive: true }, { hasScreen: true, shown: 'screen', mirrorVideo: false }],
    ['own front camera: mirrored', { isOwn: true, cameraAvailable: true, cameraLive: true }, { shown: 'camera', mirrorVideo: true }],
    ['own back camera: not mirrored', { isOwn: true, cameraAvailable: true, cameraLive: true, facingMode: 'environment' }, { mirrorVideo: false }],
    ['suppressed (focused thumbnail)', { cameraAvailable: true, cameraLive: true, screenAvailable: true, suppress: true }, { hasMedia: false, shown: null }],
    ['a camera track that ended', { cameraAvailable: true, cameraLive: false }, { hasCamera: false, shown: null }],
  ])('%s', (_name, input, expected) => {
    expect(chooseMedia({ ...base, ...input })).toMatchObject(expected);
  });
});

describe('swipeCollapses', () => {
  it.each([
    ['100 px slowly on an 800-px sheet springs back (threshold 140)', { distance: 100, elapsedMs: 600, moved: true, withinTap: false, sheetHeight: 800 }, false],
    ['141 px slowly collapses', { distance: 141, elapsedMs: 900, moved: true, withinTap: false, sheetHeight: 800 }, true],
    ['40 px in 70 ms collapses', { distance: 40, elapsedMs: 70, moved: true, withinTap: false, sheetHeight: 800 }, true],
    ['28 px fast is not enough', { distance: 28, elapsedMs: 10, moved: true, withinTap: false, sheetHeight: 800 }, false],
    ['a tap collapses', { distance: 0, elapsedMs: 80, moved: false, withinTap: true, sheetHeight: 800 }, true],
    ['18 % of a short sheet', { distance: 60, elapsedMs: 900, moved: true, withinTap: false, sheetHeight: 300 }, true],
    ['an upward drag never collapses', { distance: -300, elapsedMs: 100, moved: true, withinTap: false, sheetHeight: 800 }, false],
  ])('%s', (_name, release, expected) => {
    expect(swipeCollapses(release)).toBe(expected);
  });
});

describe('cardFreeArea', () => {
  const card = { width: 164, height: 120 };
  it.each([
    ['a plain window', { viewport: { x: 0, y: 0, width: 1000, height: 800 }, insets: { top: 0, right: 0, bottom: 0, left: 0 }, card }, { minX: 12, minY: 12, maxX: 824, maxY: 656 }],
    ['safe-area insets', { viewport: { x: 0, y: 0, width: 400, height: 800 }, insets: { top: 30, right: 10, bottom: 20, left: 10 }, card }, { minX: 22, minY: 42, maxX: 214, maxY: 636 }],
    ['the keyboard up', { viewport: { x: 0, y: 0, width: 400, height: 800 }, insets: { top: 0, right: 0, bottom: 0, left: 0 }, ime: { inset: 300, viewportHeight: 800 }, card }, { maxY: 356 }],
    ['a bottom bar of 64 px', { viewport: { x: 0, y: 0, width: 400, height: 800 }, insets: { top: 0, right: 0, bottom: 0, left: 0 }, bottomInset: 64, card }, { maxY: 604 }],
    ['a bar taller than the room leaves 136 px', { viewport: { x: 0, y: 0, width: 400, height: 200 }, insets: { top: 0, right: 0, bottom: 0, left: 0 }, bottomInset: 500, card: { width: 164, height: 40 } }, { maxY: 108, maxHeight: 136 }],
    ['a card larger than the window stays at the start', { viewport: { x: 5, y: 7, width: 100, height: 100 }, insets: { top: 0, right: 0, bottom: 0, left: 0 }, card }, { minX: 17, maxX: 17, minY: 19, maxY: 19 }],
  ])('%s', (_name, input, expected) => {
    expect(cardFreeArea(input)).toMatchObject(expected);
  });
});

describe('readCardPosition', () => {
  it.each([
    [null, { x: 1, y: 0.72 }],
    ['{"x":0.25,"y":0.5}', { x: 0.25, y: 0.5 }],
    ['{"x":-3,"y":9}', { x: 0, y: 1 }],
    ['{"x":"0.5","y":0.5}', { x: 1, y: 0.72 }],
    ['{"x":null,"y":0.5}', { x: 1, y: 0.72 }],
    ['[0.5,0.5]', { x: 1, y: 0.72 }],
    ['not json', { x: 1, y: 0.72 }],
    ['null', { x: 1, y: 0.72 }],
  ])('%s', (raw, expected) => {
    expect(readCardPosition(raw)).toEqual(expected);
  });
});
