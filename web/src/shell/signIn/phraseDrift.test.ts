import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DRIFT_PX, STEP_MS, TICK_MS, phraseLook, startDrift } from './phraseDrift';

describe('phraseLook', () => {
  // A 9 s phrase: in over the first 810 ms, out over the last 720 ms, 18 px over its 20 steps of
  // the shared clock (whole pixels, so now and then a step moves none).
  it.each([
    { now: 0, start: 0, direction: 1 as const, look: { opacity: 0, offset: 0 } },
    { now: 405, start: 0, direction: 1 as const, look: { opacity: 0.5, offset: 0 } },
    { now: 900, start: 0, direction: -1 as const, look: { opacity: 1, offset: -2 } },
    { now: 4500, start: 0, direction: 1 as const, look: { opacity: 1, offset: 9 } },
    { now: 8640, start: 0, direction: -1 as const, look: { opacity: 0.5, offset: -17 } },
    { now: 9000, start: 0, direction: 1 as const, look: { opacity: 0, offset: 18 } },
    { now: 12000, start: 0, direction: -1 as const, look: { opacity: 0, offset: -18 } },
    // Started between two steps of the clock: its first pixel comes with the clock's next step.
    { now: 449, start: 300, direction: 1 as const, look: { opacity: 0.18, offset: 0 } },
    { now: 450, start: 300, direction: 1 as const, look: { opacity: 0.19, offset: 1 } },
  ])('at $now ms of a phrase from $start ms ($direction)', ({ now, start, direction, look }) => {
    expect(phraseLook(now, start, 9000, direction)).toEqual(look);
  });

  it.each([6000, 8000, 11000])('a %i ms phrase drifts 18 px in all, at most two at a step', (duration) => {
    let last = 0;
    for (let now = 0; now <= duration; now += STEP_MS) {
      const { offset } = phraseLook(now, 120, duration, 1);
      expect(offset - last).toBeGreaterThanOrEqual(0);
      expect(offset - last).toBeLessThanOrEqual(2);
      last = offset;
    }
    expect(phraseLook(duration + 120, 120, duration, 1).offset).toBe(DRIFT_PX);
  });
});

describe('startDrift', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const looks = (elements: HTMLElement[]) => elements.map((e) => `${e.style.opacity} ${e.style.transform}`).join(' | ');

  it('wakes only when a shown phrase changes, and phrases shown at once change on the same instants', () => {
    const first = document.createElement('div');
    const second = document.createElement('div');
    const third = document.createElement('div');
    const t0 = performance.now();
    const stops = [startDrift(first, 9000, 1)];
    vi.advanceTimersByTime(250);
    stops.push(startDrift(second, 8000, -1));
    vi.advanceTimersByTime(370);
    stops.push(startDrift(third, 8500, 1));
    const elements = [first, second, third];
    // All three opaque: from the third's fade-in (and the tick that ends it) to the second's fade-out.
    const allOpaque = { from: t0 + 620 + 8500 * 0.09 + TICK_MS, to: t0 + 250 + 8000 * 0.92 };

    const wakes: { at: number; changed: boolean }[] = [];
    let before = looks(elements);
    while (vi.getTimerCount() > 0 && wakes.length < 500) {
      vi.advanceTimersToNextTimer();
      const after = looks(elements);
      wakes.push({ at: performance.now(), changed: after !== before });
      before = after;
    }
    expect(vi.getTimerCount()).toBe(0);
    expect(wakes.filter((w) => !w.changed)).toEqual([]);
    // While all three are opaque and drifting, the page changes once per step, not once per phrase.
    const middle = wakes.filter((w) => w.at > allOpaque.from && w.at < allOpaque.to);
    expect(middle.length).toBeGreaterThan(5);
    expect(middle.filter((w) => w.at % STEP_MS !== 0)).toEqual([]);
    // Fades move on a grid that holds the steps' instants: a step drawn while another phrase fades
    // costs no frame of its own. Only each phrase's last instant may fall off it.
    expect(wakes.filter((w) => w.at % TICK_MS !== 0).length).toBeLessThanOrEqual(elements.length);
    expect(first.style.opacity).toBe('0');
    expect(first.style.transform).toBe(`translateX(${DRIFT_PX}px)`);
    for (const stop of stops) stop();
  });

  it('stops its timer with the last phrase, leaving a stopped phrase where it was', () => {
    const first = document.createElement('div');
    const second = document.createElement('div');
    const stopFirst = startDrift(first, 10000, 1);
    const stopSecond = startDrift(second, 10000, -1);
    expect([first.style.opacity, first.style.transform]).toEqual(['0', 'translateX(0px)']);
    vi.advanceTimersByTime(5000);
    expect(first.style.opacity).toBe('1');
    expect(first.style.transform).not.toBe('translateX(0px)');
    stopFirst();
    expect(vi.getTimerCount()).toBe(1);
    const frozen = first.style.transform;
    const moved = second.style.transform;
    vi.advanceTimersByTime(2000);
    expect(first.style.transform).toBe(frozen);
    expect(second.style.transform).not.toBe(moved);
    stopSecond();
    expect(vi.getTimerCount()).toBe(0);
  });
});
