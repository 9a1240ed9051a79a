import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { phraseLook, startDrift } from './phraseDrift';

describe('phraseLook', () => {
  // A 10 s phrase: in over the first 900 ms, out over the last 800 ms, a pixel every 10/18 s.
  it.each([
    { elapsed: 0, direction: 1 as const, look: { opacity: 0, offset: 0 } },
    { elapsed: 450, direction: 1 as const, look: { opacity: 0.5, offset: 0 } },
    { elapsed: 900, direction: -1 as const, look: { opacity: 1, offset: -1 } },
    { elapsed: 5000, direction: 1 as const, look: { opacity: 1, offset: 9 } },
    { elapsed: 9600, direction: -1 as const, look: { opacity: 0.5, offset: -17 } },
    { elapsed: 10000, direction: 1 as const, look: { opacity: 0, offset: 18 } },
    { elapsed: 12000, direction: -1 as const, look: { opacity: 0, offset: -18 } },
  ])('at $elapsed ms ($direction)', ({ elapsed, direction, look }) => {
    expect(phraseLook(elapsed, 10000, direction)).toEqual(look);
  });
});

describe('startDrift', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('moves every shown phrase from one timer, which stops with the last phrase', () => {
    const first = document.createElement('div');
    const second = document.createElement('div');
    const stopFirst = startDrift(first, 10000, 1);
    const stopSecond = startDrift(second, 10000, -1);
    expect([first.style.opacity, first.style.transform]).toEqual(['0', 'translateX(0px)']);
    vi.advanceTimersByTime(5000);
    expect(first.style.opacity).toBe('1');
    expect(first.style.transform).toBe('translateX(9px)');
    expect(second.style.transform).toBe('translateX(-9px)');
    const during = vi.getTimerCount();
    stopFirst();
    expect(vi.getTimerCount()).toBe(during);
    const frozen = first.style.transform;
    vi.advanceTimersByTime(2000);
    expect(first.style.transform).toBe(frozen);
    expect(second.style.transform).toBe('translateX(-12px)');
    stopSecond();
    expect(vi.getTimerCount()).toBe(0);
  });
});
