import { describe, expect, it } from 'vitest';
import { ScrollSpeed, cascadeDelay } from './motion';

describe('scroll motion', () => {
  it('smooths the speed and resets it on a pause or a jump of more than three viewports', () => {
    const s = new ScrollSpeed();
    s.update(0, 0, 600);
    expect(s.update(20, 10, 600)).toBeCloseTo(1.2); // 0.4 × 0 + 0.6 × 2
    expect(s.fast).toBe(true);
    expect(s.update(30, 20, 600)).toBeCloseTo(0.4 * 1.2 + 0.6 * 1);
    expect(s.update(40, 200, 600)).toBe(0); // a pause of more than 120 ms
    s.update(50, 210, 600);
    expect(s.update(5000, 220, 600)).toBe(0); // a jump
    expect(s.fast).toBe(false);
  });

  it('staggers a cascade by 14 ms up to 56 ms', () => {
    expect([0, 1, 2, 3, 4, 5, 9].map(cascadeDelay)).toEqual([0, 14, 28, 42, 56, 56, 56]);
  });
});
