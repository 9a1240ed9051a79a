import { describe, expect, it } from 'vitest';
import { ListVirtualizer } from './ListVirtualizer';
import { defaultRangeExtractor } from './scrollPlatform';

describe('layout', () => {
  it.each([
    { name: 'no rows: padding only', opts: { count: 0, paddingStart: 10, paddingEnd: 5 }, total: 15, range: null },
    { name: 'no rows with margin', opts: { count: 0, paddingStart: 4, scrollMargin: 8, paddingEnd: 0 }, total: 0, range: null },
    { name: 'a viewport of height 0', opts: { count: 5, initialRect: { width: 100, height: 0 } }, total: 400, range: null },
    { name: 'three rows in view', opts: { count: 3, scrollMargin: 8, initialRect: { width: 100, height: 600 } }, total: 240, range: { startIndex: 0, endIndex: 2 } },
  ])('$name', ({ opts, total, range }) => {
    const v = new ListVirtualizer({ getScrollElement: () => null, estimateSize: () => 80, ...opts });
    expect(v.getTotalSize()).toBe(total);
    expect(v.calculateRange()).toEqual(range);
  });

  it('places rows after the margin and moves only later rows when one is measured', () => {
    const v = new ListVirtualizer({ count: 3, getScrollElement: () => null, estimateSize: () => 80, scrollMargin: 8 });
    expect(v.getMeasurements().get(0)).toMatchObject({ start: 8, end: 88 });
    expect([1, 2].map((i) => v.getMeasurements().startOf(i))).toEqual([88, 168]);
    const first = v.getMeasurements().get(0);
    v.resizeItem(1, 100);
    const m = v.getMeasurements();
    expect([m.startOf(0), m.startOf(1), m.startOf(2), m.sizeOf(1)]).toEqual([8, 88, 188, 100]);
    expect(m.get(0)).toBe(first); // earlier rows keep their objects
    expect(v.getTotalSize()).toBe(260);
  });

  it('memoises every step and searches the range by offset', () => {
    const v = new ListVirtualizer({ count: 1000, getScrollElement: () => null, estimateSize: (i) => 20 + (i % 3), initialRect: { width: 1, height: 100 }, initialOffset: 5000 });
    const items = v.getVirtualItems();
    expect(v.getVirtualItems()).toBe(items);
    expect(v.getMeasurements()).toBe(v.getMeasurements());
    const hit = v.getVirtualItemForOffset(5000)!;
    expect(hit.start).toBeLessThanOrEqual(5000);
    expect(hit.end).toBeGreaterThan(5000);
    expect(items[1].index).toBe(hit.index); // one row of overscan before
    expect(new ListVirtualizer({ count: 0, getScrollElement: () => null, estimateSize: () => 1 }).getVirtualItemForOffset(3)).toBeUndefined();
  });

  it.each([
    { start: 5, end: 9, out: [4, 10] },
    { start: 0, end: 3, out: [0, 4] },
    { start: 17, end: 19, out: [16, 19] },
  ])('default extractor around $start–$end', ({ start, end, out }) => {
    const r = defaultRangeExtractor({ startIndex: start, endIndex: end, overscan: 1, count: 20 });
    expect([r[0], r[r.length - 1]]).toEqual(out);
  });

  it('snapshots measured rows for a later instance', () => {
    const v = new ListVirtualizer({ count: 4, getScrollElement: () => null, estimateSize: () => 50, getItemKey: (i) => `k${i}` });
    v.resizeItem(2, 70);
    const snap = v.takeSnapshot();
    expect(snap.map((r) => [r.key, r.size])).toEqual([['k2', 70]]);
    const w = new ListVirtualizer({ count: 4, getScrollElement: () => null, estimateSize: () => 50, getItemKey: (i) => `k${i}`, initialMeasurementsCache: snap });
    expect(w.getTotalSize()).toBe(220);
  });
});
