import { describe, expect, it } from 'vitest';
import { wheelStep } from './folderStripGestures';

describe('wheelStep', () => {
  it.each([
    ['a vertical wheel in pixels', { deltaX: 0, deltaY: 120, deltaMode: 0 }, 120],
    ['a sideways swipe wins over a smaller vertical one', { deltaX: -40, deltaY: 10, deltaMode: 0 }, -40],
    ['three lines', { deltaX: 0, deltaY: 3, deltaMode: 1 }, 48],
    ['one page back is the strip width', { deltaX: 0, deltaY: -1, deltaMode: 2 }, -300],
  ])('%s', (_, e, step) => {
    expect(wheelStep(e, 300)).toBe(step);
  });
});
