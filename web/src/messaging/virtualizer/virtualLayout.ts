// The list virtualizer's layout: every row's start and size in one flat Float64Array (start, size
// per row), laid out again only from the lowest row that changed, with row objects built on first
// access; the range of rows in view, and the scroll geometry read from it and the scroll element.
import { EMPTY_MEASUREMENTS, Measurements } from './measurements';
import { isWindow, memo } from './scrollPlatform';
import type { Key, Range, Rect, ScrollAlign, ScrollElement, VirtualItem } from './virtualTypes';

/** The options the layout reads, all of them given (the virtualizer fills in the defaults). */
export interface LayoutOptions {
  count: number;
  estimateSize: (index: number) => number;
  getItemKey: (index: number) => Key;
  overscan: number;
  rangeExtractor: (range: Range) => number[];
  paddingStart: number;
  paddingEnd: number;
  scrollPaddingStart: number;
  scrollPaddingEnd: number;
  scrollMargin: number;
  gap: number;
  horizontal: boolean;
  lanes: number;
  laneAssignmentMode: 'estimate' | 'measured';
  initialOffset: number | (() => number);
  initialRect: Rect;
  initialMeasurementsCache: VirtualItem[];
  enabled: boolean;
  scrollEndThreshold: number;
}

export abstract class VirtualLayout<TScroll extends ScrollElement, TItem extends Element, O extends LayoutOptions> {
  options!: O;
  scrollElement: TScroll | null = null;
  scrollOffset: number | null = null;
  scrollRect: Rect | null = null;
  range: { startIndex: number; endIndex: number } | null = null;
  itemSizeCache = new Map<Key, number>();
  itemSizeCacheVersion = 0;
  elementsCache = new Map<Key, TItem>();
  laneAssignments = new Map<number, number>();
  /** The lowest row whose size or key changed since the last layout. */
  pendingMin: number | null = null;
  /** Rows moved while the position could not be written: the rows are drawn shifted by it. */
  _holdOffset = 0;
  private lastLanes = 1;

  getSize(): number {
    if (!this.options.enabled) return 0;
    const rect = this.scrollRect ?? this.options.initialRect;
    return this.options.horizontal ? rect.width : rect.height;
  }

  getScrollOffset(): number {
    if (!this.options.enabled) return 0;
    if (this.scrollOffset !== null) return this.scrollOffset;
    const initial = this.options.initialOffset;
    return typeof initial === 'function' ? initial() : initial;
  }

  private measurementOptions = memo(
    () =>
      [
        this.options.count,
        this.options.paddingStart,
        this.options.scrollMargin,
        this.options.getItemKey,
        this.options.enabled,
        this.options.lanes,
        this.options.laneAssignmentMode,
        this.options.gap,
      ] as const,
    ([count, paddingStart, scrollMargin, getItemKey, enabled, lanes, laneAssignmentMode, gap]) => ({
      count,
      paddingStart,
      scrollMargin,
      getItemKey,
      enabled,
      lanes,
      laneAssignmentMode,
      gap,
    }),
  );

  private layoutData = new Float64Array(0);
  private layoutKeys: Key[] = [];
  private layoutRows: Array<VirtualItem | undefined> = [];
  private layoutCount = 0;
  /** The new keys were compared with the last layout's (pendingMin holds the first change). */
  protected keysCompared = false;
  private lastLayoutOptions: { count: number; paddingStart: number; scrollMargin: number; getItemKey: unknown; enabled: boolean; gap: number } | null = null;

  getMeasurements: () => Measurements = memo(
    () => [this.measurementOptions(), this.itemSizeCacheVersion] as const,
    ([opts]): Measurements => {
      const { count, paddingStart, scrollMargin, getItemKey, enabled, gap } = opts;
      if (!enabled) {
        this.itemSizeCache.clear();
        this.laneAssignments.clear();
        this.elementsCache.clear();
        this.pendingMin = null;
        this.layoutCount = 0;
        return EMPTY_MEASUREMENTS;
      }
      for (const index of this.laneAssignments.keys()) if (index >= count) this.laneAssignments.delete(index);
      if (opts.lanes !== this.lastLanes) {
        this.lastLanes = opts.lanes;
        this.itemSizeCache.clear();
        this.laneAssignments.clear();
        this.pendingMin = 0;
      }
      if (this.itemSizeCache.size === 0) {
        for (const item of this.options.initialMeasurementsCache) this.itemSizeCache.set(item.key, item.size);
      }
      // Rows before the lowest changed one keep their positions, unless the layout inputs
      // themselves changed (other keys, count, padding, gap). The flat arrays are reused, so a
      // Measurements is valid until the next layout.
      // A new count alone is no new layout input: the changed rows are in pendingMin.
      const last = this.lastLayoutOptions as typeof opts | null;
      const optionsChanged =
        !last ||
        (last !== opts &&
          (last.paddingStart !== opts.paddingStart ||
            last.scrollMargin !== opts.scrollMargin ||
            last.enabled !== opts.enabled ||
            last.gap !== opts.gap ||
            ((last.count !== opts.count || last.getItemKey !== opts.getItemKey) && !this.keysCompared)));
      // Keys compared with the last layout's and none pending: nothing before the count moved.
      let min = optionsChanged ? 0 : (this.pendingMin ?? (this.keysCompared ? this.layoutCount : 0));
      this.lastLayoutOptions = opts;
      this.keysCompared = false;
      this.pendingMin = null;
      min = Math.max(0, Math.min(min, this.layoutCount, count));

      let data = this.layoutData;
      if (data.length < count * 2 || data.length > count * 8 + 64) {
        const grown = new Float64Array(Math.max(count * 2, 16) + (count >> 2) * 2);
        grown.set(data.subarray(0, Math.min(data.length, min * 2)));
        data = grown;
      }
      // Keys and row objects are kept in place too (copying them per layout cost as much as an
      // append): rows from `min` on are built again on access.
      const keys = this.layoutKeys;
      const rows = this.layoutRows;
      if (rows.length > min) rows.length = min;
      keys.length = count;
      const cache = this.itemSizeCache;
      let start = min > 0 ? data[(min - 1) * 2] + data[(min - 1) * 2 + 1] + gap : paddingStart + scrollMargin;
      for (let i = min; i < count; i++) {
        const key = getItemKey(i);
        keys[i] = key;
        const size = cache.get(key) ?? this.options.estimateSize(i);
        data[i * 2] = start;
        data[i * 2 + 1] = size;
        start += size + gap;
      }
      this.layoutData = data;
      this.layoutKeys = keys;
      this.layoutRows = rows;
      this.layoutCount = count;
      return new Measurements(count, data, keys, rows);
    },
  );

  getTotalSize(): number {
    const m = this.getMeasurements();
    const { paddingStart, scrollMargin, paddingEnd } = this.options;
    const end = m.length === 0 ? paddingStart : m.endOf(m.length - 1);
    return Math.max(end - scrollMargin + paddingEnd - this._holdOffset, 0);
  }

  protected virtualDistanceFromEnd(m: Measurements, opts: O): number {
    const end = m.length === 0 ? opts.paddingStart : m.endOf(m.length - 1);
    const total = Math.max(end - opts.scrollMargin + opts.paddingEnd, 0);
    return Math.max(total + opts.scrollMargin - this.getSize() - this.getScrollOffset(), 0);
  }

  calculateRange: () => { startIndex: number; endIndex: number } | null = memo(
    () => [this.getMeasurements(), this.getSize(), this.getScrollOffset(), this._holdOffset] as const,
    ([m, size, offset]) => {
      if (m.length === 0 || size <= 0) return (this.range = null);
      const total = this.getTotalSize() + this._holdOffset;
      const clamped = Math.min(offset, Math.max(total + this.options.scrollMargin - size, 0));
      if (m.length <= this.options.lanes) return (this.range = { startIndex: 0, endIndex: m.length - 1 });
      const startIndex = m.indexForOffset(clamped);
      let endIndex = startIndex;
      while (endIndex < m.length - 1 && m.endOf(endIndex) < clamped + size) endIndex++;
      return (this.range = { startIndex, endIndex });
    },
  );

  getVirtualIndexes: () => number[] = memo(
    () => [this.options.rangeExtractor, this.calculateRange(), this.options.overscan, this.options.count] as const,
    ([extract, range, overscan, count]) =>
      range ? extract({ startIndex: range.startIndex, endIndex: range.endIndex, overscan: overscan * this.options.lanes, count }) : [],
  );

  private virtualItems: () => VirtualItem[] = memo(
    () => [this.getVirtualIndexes(), this.getMeasurements(), this._holdOffset] as const,
    ([indexes, m, hold]): VirtualItem[] => {
      const out: VirtualItem[] = [];
      for (const index of indexes) {
        const item = m.get(index);
        if (!item) continue;
        out.push(hold ? { ...item, start: item.start - hold, end: item.end - hold } : item);
      }
      return out;
    },
  );

  getVirtualItems(): VirtualItem[] {
    return this.virtualItems();
  }

  getVirtualItemForOffset(offset: number): VirtualItem | undefined {
    const m = this.getMeasurements();
    if (m.length === 0) return undefined;
    const item = m.get(m.indexForOffset(offset));
    if (!item) throw new Error('Unexpected undefined');
    return item;
  }

  takeSnapshot(): VirtualItem[] {
    const m = this.getMeasurements();
    const out: VirtualItem[] = [];
    for (let i = 0; i < m.length; i++) {
      if (!this.itemSizeCache.has(m.keyOf(i))) continue;
      const item = m.get(i)!;
      out.push({ ...item });
    }
    return out;
  }

  // -------------------------------------------------------------------------------------------
  // Scroll geometry

  getMaxScrollOffset(): number {
    const el = this.scrollElement;
    let max = 0;
    if (el) {
      if (isWindow(el)) {
        const doc = el.document.documentElement;
        max = this.options.horizontal ? doc.scrollWidth - el.innerWidth : doc.scrollHeight - el.innerHeight;
      } else {
        const e = el as Element;
        max = this.options.horizontal ? e.scrollWidth - e.clientWidth : e.scrollHeight - e.clientHeight;
      }
    }
    return Math.max(0, Number.isFinite(max) ? max : 0) + this._holdOffset;
  }

  getDistanceFromEnd(): number {
    return Math.max(this.getMaxScrollOffset() - this.getScrollOffset(), 0);
  }

  getVirtualDistanceFromEnd(): number {
    return Math.max(this.getTotalSize() + this.options.scrollMargin - this.getSize() - this.getScrollOffset(), 0);
  }

  isAtEnd(threshold = this.options.scrollEndThreshold): boolean {
    return this.getDistanceFromEnd() <= threshold;
  }

  getOffsetForAlignment(offset: number, align: ScrollAlign, size = 0): number {
    if (!this.scrollElement) return 0;
    const viewport = this.getSize();
    let resolved = align;
    if (resolved === 'auto') resolved = offset >= this.getScrollOffset() + viewport ? 'end' : 'start';
    let value = offset;
    if (resolved === 'center') value += (size - viewport) / 2;
    else if (resolved === 'end') value -= viewport;
    return Math.max(0, Math.min(value, this.getMaxScrollOffset()));
  }

  getOffsetForIndex(index: number, align: ScrollAlign = 'auto'): [number, ScrollAlign] | undefined {
    const m = this.getMeasurements();
    if (m.length === 0) return undefined;
    const i = Math.max(0, Math.min(index, m.length - 1));
    const item = m.get(i)!;
    const offset = this.getScrollOffset();
    const viewport = this.getSize();
    const { scrollPaddingStart, scrollPaddingEnd, paddingEnd } = this.options;
    let resolved = align;
    if (resolved === 'auto') {
      if (item.end >= offset + viewport - scrollPaddingEnd) resolved = 'end';
      else if (item.start <= offset + scrollPaddingStart) resolved = 'start';
      else return [offset, resolved];
    }
    if (resolved === 'end' && i === m.length - 1) {
      const max = this.getMaxScrollOffset();
      return [Math.max(0, Math.min(max - paddingEnd + scrollPaddingEnd, max)), resolved];
    }
    const to = resolved === 'end' ? item.end + scrollPaddingEnd : item.start - scrollPaddingStart;
    return [this.getOffsetForAlignment(to, resolved, item.size), resolved];
  }
}
