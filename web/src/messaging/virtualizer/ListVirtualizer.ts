// The list virtualizer: only rows near the view are mounted, every other row is its estimated or
// measured height. The layout (one flat array of positions) and the scroll geometry are its base
// class (virtualLayout); here are the options, the rows measured, and the scroll side, which
// converges commands over frames while rows are still being measured, keeps the view still when
// rows change or are inserted, survives writes the browser clamps, and never writes the position
// while a touch or an iOS fling owns it. The default DOM bindings live in domBindings.

export type { Range, ScrollElement } from './virtualTypes';
import { SAME_PX, READBACK_PX, CLAMP_PX, SAMPLE_WINDOW_MS, STILL_MOVING_PX_PER_MS, COMMAND_LIMIT_MS, VIEWPORT_FALLBACK_PX } from './scrollTuning';
import type { Key, PendingWrite, ScrollAlign, ScrollBehavior, ScrollCommand, ScrollElement, ScrollEventKind, VirtualItem, Rect, ScrollToOptions, Range } from './virtualTypes';
import { clockOf, isIOS, isWindow, supportsOverflowAnchor, windowOf, type WindowWithObserver } from './scrollPlatform';
import type { Measurements } from './measurements';
import { elementScroll, measureElementSize } from './domBindings';
import { DEFAULTS } from './optionDefaults';
import { TouchGestureTracker, stopMomentum } from './touchGestures';
import { isAccelerating, velocityOf } from './scrollVelocity';
import { VirtualLayout } from './virtualLayout';

export interface VirtualizerOptions<TScroll extends ScrollElement = ScrollElement, TItem extends Element = Element> {
  count: number;
  getScrollElement: () => TScroll | null;
  estimateSize: (index: number) => number;
  getItemKey?: (index: number) => Key;
  /**
   * Rows before this index have the keys they had in the last options (a caller that knows where
   * its rows changed says so): a change of rows compares keys from here on only.
   */
  keysKeptBefore?: number;
  overscan?: number;
  rangeExtractor?: (range: Range) => number[];
  paddingStart?: number;
  paddingEnd?: number;
  scrollPaddingStart?: number;
  scrollPaddingEnd?: number;
  scrollMargin?: number;
  gap?: number;
  horizontal?: boolean;
  isRtl?: boolean;
  lanes?: number;
  laneAssignmentMode?: 'estimate' | 'measured';
  initialOffset?: number | (() => number);
  initialRect?: Rect;
  initialMeasurementsCache?: VirtualItem[];
  indexAttribute?: string;
  measureElement?: (element: TItem, entry: ResizeObserverEntry | undefined, instance: ListVirtualizer<TScroll, TItem>) => number;
  onChange?: (instance: ListVirtualizer<TScroll, TItem>, sync: boolean) => void;
  isScrollingResetDelay?: number;
  useScrollendEvent?: boolean;
  useAnimationFrameWithResizeObserver?: boolean;
  useCachedMeasurements?: boolean;
  enabled?: boolean;
  anchorTo?: 'start' | 'end';
  followOnAppend?: boolean | ScrollBehavior;
  scrollEndThreshold?: number;
  debug?: boolean;
  observeElementRect?: (instance: ListVirtualizer<TScroll, TItem>, cb: (rect: Rect) => void) => void | (() => void);
  observeElementOffset?: (instance: ListVirtualizer<TScroll, TItem>, cb: (offset: number, isScrolling: boolean) => void) => void | (() => void);
  scrollToFn?: (offset: number, options: ScrollToOptions, instance: ListVirtualizer<TScroll, TItem>) => void;
}

type Resolved<TScroll extends ScrollElement, TItem extends Element> = Required<
  Omit<VirtualizerOptions<TScroll, TItem>, 'observeElementRect' | 'observeElementOffset' | 'scrollToFn' | 'onChange'>
> &
  Pick<VirtualizerOptions<TScroll, TItem>, 'observeElementRect' | 'observeElementOffset' | 'scrollToFn' | 'onChange'>;

export class ListVirtualizer<TScroll extends ScrollElement = ScrollElement, TItem extends Element = Element> extends VirtualLayout<TScroll, TItem, Resolved<TScroll, TItem>> {
  targetWindow: Window | null = null;
  isScrolling = false;
  scrollDirection: 'forward' | 'backward' | null = null;
  /** A smooth command left a row unmeasured (the owner measures the mounted rows once it ends). */
  skippedDuringSmooth = false;
  shouldAdjustScrollPositionOnItemSizeChange: ((item: VirtualItem, delta: number, instance: ListVirtualizer<TScroll, TItem>) => boolean) | undefined;

  // Scroll control
  pendingWrite: PendingWrite | null = null;
  _clampedAdjustment: { target: number; maxAtWrite: number } | null = null;
  pendingScrollAnchor: { kind: 'anchor'; delta: number } | { kind: 'follow'; behavior: ScrollBehavior } | null = null;
  _reportedOverscroll = false;
  scrollState: ScrollCommand | null = null;
  _momentumStop: { restore: () => void; done: () => void } | null = null;

  private lastElementOffset = 0;
  private unsubs: Array<() => void> = [];
  private resizeObserver: ResizeObserver | null = null;
  /** Reports the scroll element once after the next layout, for a follow waiting on it. */
  private afterLayout: ResizeObserver | null = null;
  private endAfterLayout = false;
  private rafId: number | null = null;
  private inResizeBatch = false;
  private batchNotify: boolean | null = null;
  private inMeasure = false;
  private hadOptions = false;
  private now: () => number = clockOf(null);
  readonly touch: TouchGestureTracker;

  constructor(options: VirtualizerOptions<TScroll, TItem>) {
    super();
    this.touch = new TouchGestureTracker({
      now: () => this.now(),
      stillMoving: () => this.stillMoving(),
      onTailClosed: () => this.onTailClosed(),
      onDragStart: () => {
        if (this.scrollState?.phase === 'queued') this.scrollState = null;
      },
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (id) => clearTimeout(id),
    });
    this.setOptions(options);
  }

  // -------------------------------------------------------------------------------------------
  // Options

  setOptions(options: VirtualizerOptions<TScroll, TItem>): void {
    const previous = this.hadOptions ? this.options : null;
    this.keysCompared = false;
    const oldMeasurements = previous && previous.anchorTo === 'end' && this.scrollElement ? this.getMeasurements() : null;
    // Set on every render and read all over the layout: one spread keeps the object's properties
    // fast, where adding them one by one by name turned it into a dictionary. A value left
    // undefined takes its default back.
    const merged: Record<string, unknown> = { ...DEFAULTS, ...options };
    const given = options as unknown as Record<string, unknown>;
    for (const key in given) if (given[key] === undefined && Object.prototype.hasOwnProperty.call(given, key)) merged[key] = (DEFAULTS as Record<string, unknown>)[key];
    const next = merged as unknown as Resolved<TScroll, TItem>;
    if (next.lanes !== 1) throw new Error('ListVirtualizer: only one lane is supported');
    this.options = next;
    this.hadOptions = true;
    if (oldMeasurements && previous && previous.enabled && next.enabled && next.anchorTo === 'end') this.onRowsChanged(previous, oldMeasurements);
  }

  private onRowsChanged(previous: Resolved<TScroll, TItem>, old: Measurements): void {
    const count = this.options.count;
    const getKey = this.options.getItemKey;
    const lastKey = count > 0 ? getKey(count - 1) : undefined;
    const oldLast = old.length > 0 ? old.keyOf(old.length - 1) : undefined;
    // The same key function over as many rows, with the same ends, gives the same keys: a render
    // for scrolling alone compares nothing (a caller whose keys change passes a new function).
    if (getKey === previous.getItemKey && count === old.length && lastKey === oldLast && (count === 0 || getKey(0) === old.keyOf(0))) return;
    // Rows before the first changed key keep their places: an append lays out only its end.
    const shorter = Math.min(count, old.length);
    let changed = Math.max(0, Math.min(this.options.keysKeptBefore, shorter));
    while (changed < shorter && getKey(changed) === old.keyOf(changed)) changed++;
    this.keysCompared = true;
    if (changed === count && count === old.length) return;

    this.pendingMin = this.pendingMin === null ? changed : Math.min(this.pendingMin, changed);
    this.itemSizeCacheVersion++;
    const offset = this.scrollOffset;
    let anchorKey: Key | undefined;
    let anchorDistance = 0;
    let at = -1;
    if (old.length > 0 && offset !== null) {
      at = old.indexForOffset(offset);
      anchorKey = old.keyOf(at);
      anchorDistance = offset - old.startOf(at);
    }

    const wasAtEnd = this.virtualDistanceFromEnd(old, previous) <= previous.scrollEndThreshold;
    let follow = false;
    if (this.options.followOnAppend && count > 0 && wasAtEnd && (lastKey !== oldLast || old.length === 0)) {
      follow = count > old.length || this.isSlidingAppend(old);
    }
    if (follow) {
      const behavior = this.options.followOnAppend === true ? 'auto' : (this.options.followOnAppend as ScrollBehavior);
      this.pendingScrollAnchor = { kind: 'follow', behavior };
      return;
    }
    if (offset === null || anchorKey === undefined || this.commandAwaitsReadBack()) return;
    const measurements = this.getMeasurements();
    // Found without a map of every key where it can be: before the change it kept its index;
    // after it, it usually moved by the number of rows added or removed.
    const shifted = at + count - old.length;
    const index = at < changed ? at : shifted >= 0 && shifted < count && measurements.keyOf(shifted) === anchorKey ? shifted : measurements.indexOfKey(anchorKey);
    if (index < 0) return;
    const newOffset = Math.max(0, measurements.startOf(index) + anchorDistance);
    const delta = newOffset - offset;
    if (delta === 0) return;
    this.scrollOffset = newOffset;
    if (this.canWrite()) {
      this.pendingScrollAnchor = { kind: 'anchor', delta };
    } else {
      this._holdOffset += delta;
      this.moveOffsetCommand(delta);
    }
  }

  /** The old rows before the new first key were dropped and the rest starts the new list. */
  private isSlidingAppend(old: Measurements): boolean {
    const count = this.options.count;
    const getKey = this.options.getItemKey;
    const cut = old.indexOfKey(getKey(0));
    if (cut <= 0) return false;
    const overlap = old.length - cut;
    if (overlap <= 0 || overlap >= count) return false;
    for (let i = 0; i < overlap; i++) if (old.keyOf(cut + i) !== getKey(i)) return false;
    const dropped = new Set<Key>();
    for (let i = 0; i < cut; i++) dropped.add(old.keyOf(i));
    for (let i = overlap; i < count; i++) if (dropped.has(getKey(i))) return false;
    return true;
  }

  // -------------------------------------------------------------------------------------------
  // Attaching

  /** Called on mount; returns the detach step. */
  _didMount(): () => void {
    return () => this.detach();
  }

  /** The update step, run after every render. */
  _willUpdate(): void {
    const element = this.options.enabled ? this.options.getScrollElement() : null;
    if (element !== this.scrollElement) {
      this.detach();
      if (!element) {
        this.notify(false);
        return;
      }
      this.attach(element);
      return;
    }
    if (!element) return;
    this.noteClampedMaxima();
    this.applyPendingAnchor();
    this.flushHold(false);
    this.retryClamped();
  }

  private attach(element: TScroll): void {
    this.scrollElement = element;
    this.targetWindow = windowOf(element);
    this.now = clockOf(this.targetWindow);
    const RO = (this.targetWindow as WindowWithObserver | null)?.ResizeObserver;
    if (RO) {
      const observer = new RO((entries: ResizeObserverEntry[]) => this.onResizeEntries(entries));
      this.resizeObserver = observer;
      for (const el of this.elementsCache.values()) observer.observe(el, { box: 'border-box' });
    }
    const rect = this.options.observeElementRect?.(this, (r) => {
      this.scrollRect = r;
      this.maybeNotify();
    });
    if (rect) this.unsubs.push(rect);
    const off = this.options.observeElementOffset?.(this, (offset, scrolling) => this.onScroll(offset, scrolling));
    if (off) this.unsubs.push(off);
    this.touch.attach(element);
    this.unsubs.push(() => this.touch.stop());
    this.write(this.getScrollOffset(), 0, 'auto');
  }

  private detach(): void {
    for (const unsub of this.unsubs.splice(0)) unsub();
    this.resizeObserver?.disconnect();
    this.resizeObserver = null;
    this.afterLayout?.disconnect();
    this.afterLayout = null;
    this.endAfterLayout = false;
    this.cancelFrame();
    this.scrollState = null;
    this._momentumStop?.restore();
    this._momentumStop = null;
    this.isScrolling = false;
    this.scrollDirection = null;
    this._holdOffset = 0;
    this._reportedOverscroll = false;
    this._clampedAdjustment = null;
    this.pendingWrite = null;
    this.pendingScrollAnchor = null;
    this.scrollElement = null;
    this.targetWindow = null;
  }

  // -------------------------------------------------------------------------------------------
  // Notification

  private notify(sync: boolean): void {
    if (this.inResizeBatch) {
      this.batchNotify = (this.batchNotify ?? false) || sync;
      return;
    }
    this.options.onChange?.(this, sync);
  }

  private notifyToken = '';

  /** Notifies only when the scrolling flag or the range changed. */
  private maybeNotify(sync = false): void {
    const range = this.calculateRange();
    const token = `${this.isScrolling}:${range?.startIndex}:${range?.endIndex}`;
    if (token === this.notifyToken) return;
    this.notifyToken = token;
    this.notify(sync);
  }

  /** Whether a re-render is coming from inside `measureElement`. */
  get measuring(): boolean {
    return this.inMeasure;
  }

  measure(): void {
    this.itemSizeCache.clear();
    this.laneAssignments.clear();
    this.pendingMin = 0;
    this.itemSizeCacheVersion++;
    this.notify(false);
  }

  // -------------------------------------------------------------------------------------------
  // Measuring rows

  indexFromElement(element: Element): number {
    const attribute = this.options.indexAttribute;
    const value = element.getAttribute(attribute);
    if (value === null) {
      console.warn(`Missing attribute name '${attribute}={index}' on measured element.`);
      return -1;
    }
    return parseInt(value, 10);
  }

  measureElement = (element: TItem | null): void => {
    if (!element) {
      for (const [key, el] of this.elementsCache) {
        if (!el.isConnected) {
          this.resizeObserver?.unobserve(el);
          this.elementsCache.delete(key);
        }
      }
      return;
    }
    const index = this.indexFromElement(element);
    if (index < 0 || index >= this.options.count) return;
    const key = this.options.getItemKey(index);
    const previous = this.elementsCache.get(key);
    if (previous !== element) {
      if (previous) this.resizeObserver?.unobserve(previous);
      this.resizeObserver?.observe(element, { box: 'border-box' });
      this.elementsCache.set(key, element);
    }
    if (element.isConnected && (!this.isScrolling || this.scrollState) && this.mayMeasureDuringSmooth(index)) {
      this.inMeasure = true;
      try {
        this.resizeItem(index, this.options.measureElement ? this.options.measureElement(element, undefined, this) : measureElementSize(element, undefined, this));
      } finally {
        this.inMeasure = false;
      }
    }
  };

  private onResizeEntries(entries: readonly ResizeObserverEntry[]): void {
    const run = () => {
      this.inResizeBatch = true;
      this.batchNotify = null;
      try {
        for (const entry of entries) {
          const element = entry.target as TItem;
          if (!element.isConnected) {
            this.resizeObserver?.unobserve(element);
            for (const [key, el] of this.elementsCache) if (el === element) this.elementsCache.delete(key);
            continue;
          }
          const index = this.indexFromElement(element);
          if (index < 0 || index >= this.options.count || !this.mayMeasureDuringSmooth(index)) continue;
          const size = this.options.measureElement ? this.options.measureElement(element, entry, this) : measureElementSize(element, entry, this);
          this.resizeItem(index, size);
        }
      } finally {
        this.inResizeBatch = false;
      }
      const sync = this.batchNotify;
      this.batchNotify = null;
      if (sync !== null) this.notify(sync);
    };
    if (this.options.useAnimationFrameWithResizeObserver && this.targetWindow) this.targetWindow.requestAnimationFrame(run);
    else run();
  }

  private mayMeasureDuringSmooth(index: number): boolean {
    const s = this.scrollState;
    if (!s || (s.phase !== 'smooth' && s.phase !== 'smoothLanded')) return true;
    const range = this.range;
    const span = Math.max(this.options.overscan, range ? Math.ceil((range.endIndex - range.startIndex) / 2) : 0);
    const centre = s.index ?? this.getVirtualItemForOffset(s.lastTargetOffset)?.index ?? 0;
    const near = Math.abs(index - centre) <= span;
    if (!near) this.skippedDuringSmooth = true;
    return near;
  }

  resizeItem(index: number, size: number): void {
    const m = this.getMeasurements();
    const item = m.get(index);
    if (!item) return;
    const cached = this.itemSizeCache.get(item.key);
    const delta = size - (cached ?? item.size);
    if (delta === 0) return;
    const smoothActive = !!this.scrollState && (this.scrollState.phase === 'smooth' || this.scrollState.phase === 'smoothLanded');
    const offset = this.getScrollOffset();
    const stick = this.options.anchorTo === 'end' && !smoothActive && this.getVirtualDistanceFromEnd() <= this.options.scrollEndThreshold;
    const totalBefore = stick ? this.getTotalSize() : 0;
    const above = cached === undefined ? item.start < offset : item.end <= offset && this.scrollDirection !== 'backward';
    const hook = this.shouldAdjustScrollPositionOnItemSizeChange;
    const adjust = !smoothActive && (hook ? hook(item, delta, this) : above);

    this.pendingMin = this.pendingMin === null ? index : Math.min(this.pendingMin, index);
    this.itemSizeCache.set(item.key, size);
    this.itemSizeCacheVersion++;

    let wrote = false;
    if (!this.commandAwaitsReadBack()) {
      if (stick) {
        const d = this.getTotalSize() - totalBefore;
        if (d) {
          this.applyScrollAdjustment(d);
          wrote = true;
        }
      } else if (adjust) {
        this.applyScrollAdjustment(delta);
        wrote = true;
      }
    }
    this.notify(wrote);
  }


  // -------------------------------------------------------------------------------------------
  // Writing

  /** Whether the position may be written now. */
  canWrite(): boolean {
    if (this._reportedOverscroll) return false;
    return !(isIOS() && (this.touch.isDown || this.touch.inTail));
  }

  commandAwaitsReadBack(): boolean {
    const w = this.pendingWrite;
    if (!this.scrollState || !w || w.smooth) return false;
    if (Math.abs(w.target - this.getScrollOffset()) <= SAME_PX) return false;
    return !(isIOS() && this.touch.isDragging);
  }

  private write(offset: number, adjustment: number, behavior: ScrollBehavior): void {
    this.pendingWrite = { target: offset + adjustment, smooth: behavior === 'smooth', lowMaxes: [] };
    (this.options.scrollToFn ?? elementScroll)(offset - this._holdOffset, { adjustments: adjustment, behavior }, this);
  }

  private moveOffsetCommand(delta: number): void {
    const s = this.scrollState;
    if (s && s.index === null && !s.toEnd) s.lastTargetOffset += delta;
  }

  applyScrollAdjustment(delta: number, behavior: ScrollBehavior = 'auto'): void {
    if (!delta) return;
    this.moveOffsetCommand(delta);
    const offset = this.getScrollOffset();
    if (this.canWrite()) {
      const max = this.getMaxScrollOffset();
      if (offset + delta > max + CLAMP_PX) this._clampedAdjustment = { target: offset + delta, maxAtWrite: max };
      this.write(offset, delta, behavior);
      const written = this.pendingWrite;
      if (written && this.pendingWrite === written) this.scrollOffset = Math.max(0, offset + delta);
    } else {
      this._holdOffset += delta;
      this.scrollOffset = offset + delta;
    }
  }

  private flushHold(sync: boolean): void {
    if (this._holdOffset === 0 || !this.scrollElement || !this.options.enabled || !this.canWrite()) return;
    if (this.scrollState?.phase === 'smooth') return;
    this._holdOffset = 0;
    this.scrollOffset = Math.max(this.getScrollOffset(), 0);
    this.notify(sync);
    const target = this.commandAwaitsReadBack() && this.pendingWrite ? this.pendingWrite.target : this.getScrollOffset();
    const max = this.getMaxScrollOffset();
    if (target > max + CLAMP_PX) this._clampedAdjustment = { target, maxAtWrite: max };
    this.write(target, 0, 'auto');
  }

  private noteClampedMaxima(): void {
    const w = this.pendingWrite;
    if (!w || !this.commandAwaitsReadBack()) return;
    const max = this.getMaxScrollOffset();
    if (max < w.target && w.lowMaxes[w.lowMaxes.length - 1] !== max) w.lowMaxes.push(max);
  }

  private retryClamped(): void {
    const c = this._clampedAdjustment;
    if (!c || !this.canWrite()) return;
    const max = this.getMaxScrollOffset();
    if (max <= c.maxAtWrite + CLAMP_PX) return;
    this.write(c.target, 0, 'auto');
    const now = this.getMaxScrollOffset();
    this._clampedAdjustment = c.target > now + CLAMP_PX ? { target: c.target, maxAtWrite: now } : null;
  }

  private applyPendingAnchor(): void {
    const anchor = this.pendingScrollAnchor;
    if (!anchor) return;
    this.pendingScrollAnchor = null;
    if (anchor.kind === 'follow') {
      this.scrollToEnd({ behavior: anchor.behavior });
      return;
    }
    const offset = this.getScrollOffset();
    if (this.canWrite()) {
      const s = this.scrollState;
      if (s && (s.phase === 'smooth' || s.phase === 'smoothLanded')) {
        const target = this.commandTarget(s);
        if (Math.abs(target - (offset - anchor.delta)) > SAME_PX) return;
      }
      this.moveOffsetCommand(anchor.delta);
      this.write(offset, 0, 'auto');
    } else {
      this._holdOffset += anchor.delta;
      this.moveOffsetCommand(anchor.delta);
      this.notify(false);
    }
  }

  // -------------------------------------------------------------------------------------------
  // Scroll events

  classify(offset: number, isScrolling: boolean): ScrollEventKind {
    const w = this.pendingWrite;
    if (isScrolling && !w && offset === this.scrollOffset) return 'spurious';
    if (w && Math.abs(offset - w.target) <= READBACK_PX) return 'readBack';
    if (w && !w.smooth) {
      const limit = this.getMaxScrollOffset();
      if (w.target > limit + CLAMP_PX && Math.abs(offset - limit) <= READBACK_PX) return 'clampedReadBack';
      if (w.lowMaxes.some((m) => Math.abs(offset - m) <= READBACK_PX)) return 'clampedReadBack';
    }
    const c = this._clampedAdjustment;
    if (c && Math.abs(offset - c.maxAtWrite) <= READBACK_PX) return 'clampedEcho';
    return 'external';
  }

  onScroll(raw: number, isScrolling: boolean): void {
    const elementMax = this.getMaxScrollOffset() - this._holdOffset;
    const wasOverscroll = this._reportedOverscroll;
    this._reportedOverscroll = raw < 0 || (isScrolling && raw > elementMax + 1);
    const movedRaw = Math.abs(raw - this.lastElementOffset) >= 1;
    this.lastElementOffset = raw;
    let offset = raw + this._holdOffset;
    if (this.pendingScrollAnchor?.kind === 'anchor') offset += this.pendingScrollAnchor.delta;

    const kind = this.classify(offset, isScrolling);
    if (kind === 'spurious') return;
    // The user moved before the follow's layout came: the view stays where the user took it.
    if (kind === 'external') this.endAfterLayout = false;
    const s = this.scrollState;
    if (kind === 'readBack') offset = this.pendingWrite!.target;
    else if (kind === 'clampedReadBack' && s && s.index !== null && offset < this.getMaxScrollOffset() - READBACK_PX) s.lastTargetOffset = offset;
    else if (kind === 'external' && s && s.index !== null && s.phase !== 'queued' && s.phase !== 'smooth' && s.phase !== 'smoothFinishing') {
      if (Math.abs(offset - s.lastTargetOffset) > SAME_PX && Math.abs(offset - this.commandTarget(s)) > SAME_PX) this.scrollState = null;
    }

    this.pendingWrite = null;
    const c = this._clampedAdjustment;
    if (c && Math.abs(offset - c.maxAtWrite) >= READBACK_PX) this._clampedAdjustment = null;

    const previous = this.getScrollOffset();
    const previousDirection = this.scrollDirection;
    if (isScrolling) {
      if (offset !== previous) this.scrollDirection = offset > previous ? 'forward' : 'backward';
    } else this.scrollDirection = null;
    this.scrollOffset = offset;
    this.isScrolling = isScrolling;

    const queued = this.scrollState;
    if (queued?.phase === 'queued' && kind === 'external' && isScrolling) {
      if (wasOverscroll || this._reportedOverscroll) queued.samples = [];
      else {
        const t = this.now();
        queued.samples = queued.samples.filter((sample) => t - sample.t <= SAMPLE_WINDOW_MS);
        const reversed = !!previousDirection && !!this.scrollDirection && previousDirection !== this.scrollDirection;
        queued.samples.push({ t, offset: raw });
        if (reversed || isAccelerating(queued.samples)) this.scrollState = null;
      }
    }

    this.touch.onScroll(isScrolling, movedRaw, kind === 'readBack', kind === 'external');
    this.flushHold(true);
    if (this.scrollState) this.scheduleFrame();
    this.maybeNotify(false);
  }

  private stillMoving(): boolean {
    const s = this.scrollState;
    if (!s || s.phase !== 'queued' || this.pendingWrite || !this.scrollElement) return false;
    const el = this.scrollElement;
    const raw = isWindow(el) ? (this.options.horizontal ? el.scrollX : el.scrollY) : this.options.horizontal ? (el as Element).scrollLeft : (el as Element).scrollTop;
    if (Math.abs(raw - this.lastElementOffset) < 1) return false;
    this.lastElementOffset = raw;
    s.samples.push({ t: this.now(), offset: raw });
    return true;
  }

  private onTailClosed(): void {
    const s = this.scrollState;
    if (s?.phase === 'queued' && velocityOf(s.samples) >= STILL_MOVING_PX_PER_MS) this.scrollState = null;
    this.flushHold(true);
    const queued = this.scrollState;
    if (queued?.phase === 'queued') this.releaseQueued(queued);
    this.retryClamped();
  }

  // -------------------------------------------------------------------------------------------
  // Commands

  scrollToOffset(offset: number, { align = 'start', behavior = 'auto' }: { align?: ScrollAlign; behavior?: ScrollBehavior } = {}): void {
    this.startCommand(true, { index: null, align, toEnd: false, behavior }, this.getOffsetForAlignment(offset, align));
  }

  scrollToIndex(index: number, { align = 'auto', behavior = 'auto' }: { align?: ScrollAlign; behavior?: ScrollBehavior } = {}): void {
    const i = Math.max(0, Math.min(index, this.options.count - 1));
    const found = this.getOffsetForIndex(i, align);
    if (!found) return;
    this.startCommand(true, { index: i, align, toEnd: false, behavior }, found[0]);
  }

  scrollBy(delta: number, { behavior = 'auto' }: { behavior?: ScrollBehavior } = {}): void {
    const base = this.scrollState && this.pendingWrite ? this.pendingWrite.target : this.getScrollOffset();
    this.startCommand(false, { index: null, align: 'start', toEnd: false, behavior }, base + delta);
  }

  scrollToEnd({ behavior = 'auto' }: { behavior?: ScrollBehavior } = {}): void {
    const count = this.options.count;
    if (count === 0) {
      this.scrollToOffset(Math.max(this.getTotalSize() - this.getSize(), 0), { behavior });
      return;
    }
    this.startCommand(true, { index: count - 1, align: 'end', toEnd: true, behavior }, Math.max(this.getMaxScrollOffset(), 0));
  }

  /**
   * Scrolls to the end once the page has laid out what is being committed: from a resize
   * observation, which comes after the frame's own layout and before it paints, so the commit
   * forces no layout of its own (reading the end, or writing the offset, would). At once where
   * there is no ResizeObserver. Any other command or a cancel before then supersedes it.
   */
  scrollToEndAfterLayout(): void {
    const el = this.scrollElement;
    const RO = (this.targetWindow as WindowWithObserver | null)?.ResizeObserver;
    if (!el || !RO || isWindow(el)) {
      this.scrollToEnd();
      return;
    }
    this.afterLayout ??= new RO(() => {
      this.afterLayout?.disconnect();
      if (!this.endAfterLayout) return;
      this.endAfterLayout = false;
      this.scrollToEnd();
    });
    // Observed anew, the element is reported once more after the next layout.
    this.afterLayout.disconnect();
    this.afterLayout.observe(el as Element);
    this.endAfterLayout = true;
  }

  cancelScroll(): void {
    this.endAfterLayout = false;
    this.scrollState = null;
    this.cancelFrame();
  }

  private startCommand(absolute: boolean, cmd: { index: number | null; align: ScrollAlign; toEnd: boolean; behavior: ScrollBehavior }, target: number): void {
    this.endAfterLayout = false;
    this.pendingScrollAnchor = null;
    this._clampedAdjustment = null;
    const base: ScrollCommand = {
      index: cmd.index,
      align: cmd.align,
      toEnd: cmd.toEnd,
      behavior: cmd.behavior,
      startedAt: this.now(),
      lastTargetOffset: target,
      stableFrames: 0,
      phase: 'instant',
      samples: [],
    };
    if (absolute && this.touch.inTail) {
      if (this.touch.tailKind === 'fling' && (!isIOS() || supportsOverflowAnchor()) && this.scrollElement) {
        base.phase = 'queued';
        this.scrollState = base;
        this.startMomentumStop(() => {
          if (this.scrollState !== base || base.phase !== 'queued' || this.touch.tailKind !== 'fling' || this._reportedOverscroll) return;
          this.touch.end();
          this.releaseQueued(base);
        });
        this.scheduleFrame();
        return;
      }
      this.touch.end();
    }
    base.phase =
      cmd.behavior === 'smooth' ? (cmd.index !== null && Math.abs(this.getScrollOffset() - target) <= SAME_PX ? 'smoothLanded' : 'smooth') : 'instant';
    this.scrollState = base;
    this.write(target, 0, cmd.behavior);
    this.scheduleFrame();
  }

  private releaseQueued(s: ScrollCommand): void {
    this.flushHold(true);
    if (this.scrollState !== s) return;
    const target = this.commandTarget(s);
    s.lastTargetOffset = target;
    s.phase = s.behavior === 'smooth' ? 'smooth' : 'instant';
    this.write(target, 0, s.behavior);
    this.scheduleFrame();
  }

  private startMomentumStop(done: () => void): void {
    if (this._momentumStop) {
      this._momentumStop.done = done;
      return;
    }
    const stop = { restore: () => {}, done };
    this._momentumStop = stop;
    stop.restore = stopMomentum(this.scrollElement!, this.options.horizontal, () => {
      if (this._momentumStop !== stop) return;
      this._momentumStop = null;
      stop.done();
    });
  }

  private commandTarget(s: ScrollCommand): number {
    if (s.toEnd) return Math.max(this.getMaxScrollOffset(), 0);
    if (s.index !== null) return this.getOffsetForIndex(s.index, s.align)?.[0] ?? s.lastTargetOffset;
    return s.lastTargetOffset;
  }

  private scheduleFrame(): void {
    if (this.rafId !== null) return;
    const win = this.targetWindow;
    if (!win) {
      this.scrollState = null;
      return;
    }
    this.rafId = win.requestAnimationFrame(() => {
      this.rafId = null;
      this.reconcile();
    });
  }

  private cancelFrame(): void {
    if (this.rafId !== null) this.targetWindow?.cancelAnimationFrame(this.rafId);
    this.rafId = null;
  }

  /** One step of a command's convergence, once per frame. */
  private reconcile(): void {
    const s = this.scrollState;
    if (!s) return;
    if (this.now() - s.startedAt > COMMAND_LIMIT_MS) {
      this.scrollState = null;
      return;
    }
    if (s.phase === 'queued') {
      this.scheduleFrame();
      return;
    }
    this.getMeasurements();
    const target = this.commandTarget(s);
    const required = s.index === null && !s.toEnd ? 1 : this.options.useAnimationFrameWithResizeObserver ? 3 : 2;
    const moved = Math.abs(target - s.lastTargetOffset) > SAME_PX;
    const offset = this.getScrollOffset();
    if (!moved && Math.abs(offset - target) <= SAME_PX) {
      if (s.phase === 'smooth') s.phase = 'smoothLanded';
      else if (s.phase === 'smoothFinishing') s.phase = 'instant';
      s.stableFrames++;
      if (s.stableFrames >= required) {
        if (offset !== target) this.write(target, 0, 'auto');
        this.scrollState = null;
        return;
      }
    } else {
      s.stableFrames = 0;
      if (moved) {
        const far = (s.phase === 'smooth' || s.phase === 'smoothLanded') && Math.abs(target - offset) > (this.getSize() || VIEWPORT_FALLBACK_PX);
        s.lastTargetOffset = target;
        if (far) s.phase = 'smooth';
        else if (s.phase === 'smooth') s.phase = 'smoothFinishing';
        else if (s.phase === 'smoothLanded') s.phase = 'instant';
        this.write(target, 0, far ? 'smooth' : 'auto');
      }
    }
    this.scheduleFrame();
  }
}
