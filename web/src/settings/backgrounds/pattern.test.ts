// The pattern tile is fixed by its seed: pinned documents for three seeds, and placed icons
// never overlap within their gap.
import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { chatBackgroundPattern, patternRandom, patternSvg } from './pattern';

const sha = (text: string) => createHash('sha256').update(text).digest('hex');

describe('pattern tile', () => {
  it.each([
    [0, '31a8536a6b9cdc4000f7cde121a336d023e39d244146c01261ea8a12f8c88585'],
    [42, '4e96bbc8282149349231832c49eb5482676d4642431322ab541177ba5b4be55f'],
    [1e9, '8cfbb749f9ed74511c6cfbf6b3da9147b131a06179b67593d029e6a8ef1910dc'],
  ])('seed %s gives its pinned document', (seed, pin) => {
    expect(sha(patternSvg(seed))).toBe(pin);
  });

  it('draws from the xorshift state of seed × 9973 + 17, and the same seed always gives the same tile', () => {
    const draw = patternRandom(0);
    // State 17 after one step: 17 ^ 17<<13 = 139281; ^ >>>17 = 139280; ^ <<5 = 4596240.
    expect(Math.round(draw() * 4294967295)).toBe(4596240);
    expect(chatBackgroundPattern(7)).toBe(chatBackgroundPattern('7'));
    expect(chatBackgroundPattern(7)).not.toBe(chatBackgroundPattern(8));
  });

  it('places icons apart by at least the gap', () => {
    const boxes = [...patternSvg(42).matchAll(/translate\(([\d.]+) ([\d.]+)\)[^>]*><image [^>]*width="([\d.]+)"/g)].map((m) => m.slice(1).map(Number));
    expect(boxes.length).toBeGreaterThan(60);
    for (let i = 0; i < boxes.length; i++) {
      for (let j = 0; j < i; j++) {
        const [x, y, s] = boxes[i]!;
        const [px, py, ps] = boxes[j]!;
        // One decimal of rounding on each side.
        const apart = x - 4 + 0.1 >= px + ps || x + s + 4 - 0.1 <= px || y - 4 + 0.1 >= py + ps || y + s + 4 - 0.1 <= py;
        expect(apart).toBe(true);
      }
    }
  });
});
