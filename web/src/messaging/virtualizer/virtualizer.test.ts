import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ListVirtualizer } from './ListVirtualizer';
import { resetPlatformTestsForTests } from './scrollPlatform';
import { isAccelerating } from './scrollVelocity';
import { createHarness } from './harness';
import { extendRowWindow, pickRowsToMount } from './windows';

const rows = (n: number, size = 80) => Array.from({ length: n }, () => size);

describe('options and row elements', () => {
  it('refuses more than one lane', () => {
    expect(() => new ListVirtualizer({ count: 3, getScrollElement: () => null, estimateSize: () => 1, lanes: 2 })).toThrow(/one lane/);
  });

  it('warns and skips a row element without its index attribute', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const v = new ListVirtualizer({ count: 3, getScrollElement: () => null, estimateSize: () => 1 });
    expect(v.indexFromElement(document.createElement('div'))).toBe(-1);
    expect(warn).toHaveBeenCalledWith("Missing attribute name 'data-index={index}' on measured element.");
    warn.mockRestore();
  });
});

describe('window helpers', () => {
  it('extends by pixels, at most 32 rows a side', () => {
    const tiny = Array.from({ length: 200 }, () => ({ estimate: 1 }));
    const w = extendRowWindow(tiny, 100, 101, 10_000);
    expect([w[0], w[w.length - 1]]).toEqual([68, 133]);
    const big = Array.from({ length: 20 }, () => ({ estimate: 100 }));
    const v = extendRowWindow(big, 10, 10, 150, 50);
    expect(v).toEqual([8, 9, 10, 11]);
    expect(extendRowWindow([], 0, 0, 100)).toEqual([]);
  });

  it('mounts one more row of the wide window per call, nearest the centre', () => {
    const wide = [2, 3, 4, 5, 6, 7, 8];
    const mounted = new Set([5]);
    let pick = pickRowsToMount(wide, [4], (i) => mounted.has(i), 7);
    expect(pick).toEqual({ indexes: [4, 5, 7], pending: true });
    for (const i of pick.indexes) mounted.add(i);
    pick = pickRowsToMount(wide, [4], (i) => mounted.has(i), 7);
    expect(pick.indexes).toEqual([4, 5, 6, 7]); // 6 and 8 tie: the earlier one wins
    expect(pickRowsToMount([1, 2], [1], () => false, 2).pending).toBe(false);
  });
});

describe('scroll control', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetPlatformTestsForTests();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    resetPlatformTestsForTests();
  });

  it('ignores a scroll event that repeats the last offset while scrolling', () => {
    const h = createHarness({ sizes: rows(50) });
    h.el.userScroll(400);
    h.frames(1);
    const before = { offset: h.v.scrollOffset, direction: h.v.scrollDirection };
    h.el.dispatch('scroll');
    expect({ offset: h.v.scrollOffset, direction: h.v.scrollDirection }).toEqual(before);
    expect(h.v.classify(400, true)).toBe('spurious');
  });

  it('scrollToIndex "auto" leaves a row already in view where it is, and reaches one that is not', () => {
    const h = createHarness({ sizes: rows(50) });
    h.el.userScroll(400);
    h.frames(2);
    h.v.scrollToIndex(7);
    h.frames();
    expect(h.el.scrollTop).toBe(400);
    h.v.scrollToIndex(40, { align: 'start' });
    h.frames();
    expect(h.el.scrollTop).toBe(3200);
    expect(h.v.scrollState).toBeNull();
  });

  it('opens at the end while rows are measured taller than estimated', () => {
    const h = createHarness({ sizes: rows(100, 40), anchorTo: 'end', scrollEndThreshold: -1 });
    h.v.scrollToEnd();
    for (let i = 60; i < 100; i++) h.v.resizeItem(i, 90);
    h.frames();
    expect(h.el.scrollTop).toBe(h.el.scrollHeight - h.el.clientHeight);
    expect(h.v.scrollState).toBeNull();
  });

  it('repeats a write the browser clamped once the content grows', () => {
    const h = createHarness({ sizes: rows(20) });
    let content = 1600;
    h.el.content = () => content;
    h.el.userScroll(950);
    h.frames(2);
    h.v.applyScrollAdjustment(150); // maximum is 1000
    expect(h.v._clampedAdjustment).toEqual({ target: 1100, maxAtWrite: 1000 });
    expect(h.v.classify(1000, true)).toBe('clampedReadBack');
    h.frames(1);
    expect(h.el.scrollTop).toBe(1000);
    expect(h.v._clampedAdjustment).not.toBeNull();
    content = 1800;
    h.render();
    h.frames(2);
    expect(h.el.scrollTop).toBe(1100);
    expect(h.v._clampedAdjustment).toBeNull();
  });

  it('keeps the top row still when rows are inserted above it', () => {
    const keys = Array.from({ length: 30 }, (_, i) => `r${i + 100}`);
    const h = createHarness({ sizes: rows(30), keys, anchorTo: 'end' });
    h.el.userScroll(500);
    h.frames(2);
    const top = h.v.getVirtualItemForOffset(h.v.getScrollOffset())!;
    const seen = h.onScreen(top.index);
    keys.unshift(...Array.from({ length: 15 }, (_, i) => `r${i}`));
    h.sizes.unshift(...rows(15)); // 1200 px above
    h.render();
    h.frames(3);
    expect(h.v.getScrollOffset()).toBe(1700);
    expect(h.el.scrollTop).toBe(1700);
    expect(h.onScreen(top.index + 15)).toBe(seen);
  });

  it('lays out an append from its changed row only, and nothing on a render with the same rows', () => {
    const keys = Array.from({ length: 30 }, (_, i) => `r${i}`);
    const h = createHarness({ sizes: rows(30), keys, anchorTo: 'end' });
    h.el.userScroll(500);
    h.frames(2);
    const sameKeys = h.v.options.getItemKey;
    const first = h.v.getMeasurements().get(3);
    // A render for scrolling alone: the same key function and rows.
    h.render({ getItemKey: sameKeys });
    const kept = h.v.getMeasurements();
    h.render({ getItemKey: sameKeys });
    expect(h.v.getMeasurements()).toBe(kept);
    // The last row changes its key and two rows come after it.
    keys[29] = 'r29b';
    keys.push('r30', 'r31');
    h.sizes.push(100, 120);
    h.render();
    const m = h.v.getMeasurements();
    expect(m.get(3)).toBe(first);
    expect([m.keyOf(29), m.startOf(30), m.startOf(31), h.v.getTotalSize()]).toEqual(['r29b', 2400, 2500, 2620]);
    expect(h.v.getScrollOffset()).toBe(500);
  });

  it('compensates a row above growing while scrolling forward, not a measured one while scrolling back', () => {
    const h = createHarness({ sizes: rows(40) });
    h.el.userScroll(800);
    h.frames(1);
    h.el.userScroll(820);
    h.frames(1);
    expect(h.v.scrollDirection).toBe('forward');
    h.v.resizeItem(2, 120);
    h.frames(2);
    expect(h.el.scrollTop).toBe(860);
    h.el.userScroll(840);
    h.frames(1);
    expect(h.v.scrollDirection).toBe('backward');
    h.v.resizeItem(2, 160);
    h.frames(2);
    expect(h.el.scrollTop).toBe(840);
  });

  it('on iOS holds size changes during a touch and writes them when the tail closes', () => {
    vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', platform: 'iPhone', maxTouchPoints: 5 });
    const h = createHarness({ sizes: rows(40) });
    h.el.userScroll(800);
    h.frames(1);
    h.el.dispatch('touchstart');
    h.v.resizeItem(1, 120);
    expect(h.v._holdOffset).toBe(40);
    expect(h.el.scrollTop).toBe(800);
    expect(h.v.getVirtualItems()[0].start).toBe(h.v.getMeasurements().startOf(h.v.getVirtualItems()[0].index) - 40);
    expect(h.v.getTotalSize()).toBe(40 * 80 + 40 - 40);
    h.el.dispatch('touchend');
    vi.advanceTimersByTime(200);
    expect(h.v._holdOffset).toBe(0);
    expect(h.el.scrollTop).toBe(840);
  });

  it('follows the end after the next layout only, once, unless another command comes first', () => {
    // Plays the frame's delivery of resize observations after its layout.
    class AfterLayout {
      static watching = new Set<AfterLayout>();
      constructor(private readonly report: () => void) {}
      observe() {
        AfterLayout.watching.add(this);
      }
      disconnect() {
        AfterLayout.watching.delete(this);
      }
      static layout() {
        for (const o of [...AfterLayout.watching]) o.report();
      }
    }
    const h = createHarness({ sizes: rows(60), anchorTo: 'end', scrollEndThreshold: -1 });
    h.v.scrollToEnd();
    h.frames();
    Object.assign(h.win, { ResizeObserver: AfterLayout });
    h.sizes.push(80);
    h.render();
    const writes = h.el.writes.length;
    h.v.scrollToEndAfterLayout();
    expect(h.el.writes.length).toBe(writes);
    AfterLayout.layout();
    expect(h.el.scrollTop).toBe(61 * 80 - 600);
    AfterLayout.layout();
    h.frames();
    expect(h.el.scrollTop).toBe(61 * 80 - 600);

    h.v.scrollToEndAfterLayout();
    h.v.scrollToIndex(0, { align: 'start' });
    AfterLayout.layout();
    h.frames();
    expect(h.el.scrollTop).toBe(0);

    // A user scroll before the layout keeps the view where the user took it.
    h.v.scrollToEndAfterLayout();
    h.el.userScroll(300);
    h.el.deliver();
    AfterLayout.layout();
    h.frames();
    expect(h.el.scrollTop).toBe(300);

    // Without the observer it scrolls at once.
    const g = createHarness({ sizes: rows(60) });
    g.v.scrollToEndAfterLayout();
    expect(g.el.scrollTop).toBe(60 * 80 - 600);
  });

  it('queues a scroll to the end issued during a fling and writes it once the momentum stopped', () => {
    const h = createHarness({ sizes: rows(60) });
    h.el.dispatch('touchstart');
    h.el.userScroll(300);
    h.frames(1);
    h.el.dispatch('touchend');
    expect(h.v.touch.tailKind).toBe('fling');
    h.v.scrollToEnd();
    expect(h.v.scrollState?.phase).toBe('queued');
    expect(h.el.style.getPropertyValue('overflow-y')).toBe('hidden');
    h.frames(2);
    expect(h.el.style.getPropertyValue('overflow-y')).toBe('');
    h.frames();
    expect(h.el.scrollTop).toBe(60 * 80 - 600);

    // A reversal before the stop completes drops it.
    const g = createHarness({ sizes: rows(60) });
    g.el.dispatch('touchstart');
    g.el.userScroll(1000);
    g.frames(1);
    g.el.dispatch('touchend');
    g.v.scrollToEnd();
    g.win.now += 10;
    g.el.userScroll(1050);
    g.el.deliver();
    g.el.userScroll(1020);
    g.el.deliver();
    expect(g.v.scrollState).toBeNull();
    g.frames();
    expect(g.el.scrollTop).toBe(1020);
  });

  it('drops a command that is not stable after 5 seconds', () => {
    const h = createHarness({ sizes: rows(100) });
    let grow = 0;
    h.v.scrollToIndex(99, { align: 'start' });
    for (let i = 0; i < 330 && h.v.scrollState; i++) {
      h.v.resizeItem(98 - (grow++ % 90), 80 + grow); // the target keeps moving
      h.frames(1);
    }
    expect(h.v.scrollState).toBeNull();
    expect(h.win.now).toBeGreaterThan(5000);
  });

  it('tells acceleration from an even fling', () => {
    const even = [0, 50, 100].map((t) => ({ t, offset: t }));
    const faster = [{ t: 0, offset: 0 }, { t: 50, offset: 25 }, { t: 100, offset: 125 }];
    expect(isAccelerating(even)).toBe(false);
    expect(isAccelerating(faster)).toBe(true);
    expect(isAccelerating(faster.slice(1))).toBe(false);
  });
});
