// The list virtualizer's default bindings for a DOM element or the window: the viewport's size and
// the scroll position observed, the position written, and a row's size read.
import { isWindow, type WindowWithObserver } from './scrollPlatform';
import type { Key, Rect, ScrollElement, ScrollToOptions } from './virtualTypes';

/** What the bindings read of the virtualizer they serve. */
export interface BindingHost<T extends ScrollElement> {
  readonly scrollElement: T | null;
  readonly targetWindow: Window | null;
  readonly itemSizeCache: Map<Key, number>;
  readonly options: {
    readonly horizontal: boolean;
    readonly isRtl: boolean;
    readonly isScrollingResetDelay: number;
    readonly useScrollendEvent: boolean;
    readonly useAnimationFrameWithResizeObserver: boolean;
    readonly useCachedMeasurements: boolean;
    getItemKey(index: number): Key;
    estimateSize(index: number): number;
  };
  indexFromElement(element: Element): number;
}

export function observeElementRect<T extends ScrollElement>(instance: BindingHost<T>, cb: (rect: Rect) => void): (() => void) | void {
  const element = instance.scrollElement;
  if (!element) return;
  const win = instance.targetWindow;
  if (isWindow(element)) {
    const report = () => cb({ width: element.innerWidth, height: element.innerHeight });
    report();
    element.addEventListener('resize', report, { passive: true });
    return () => element.removeEventListener('resize', report);
  }
  const el = element as Element;
  const report = () => cb({ width: Math.round(el.clientWidth), height: Math.round(el.clientHeight) });
  report();
  const RO = (win as WindowWithObserver | null)?.ResizeObserver;
  if (!RO) return;
  const observer = new RO((entries: ResizeObserverEntry[]) => {
    const run = () => {
      const entry = entries[0];
      const box = entry?.contentBoxSize?.[0];
      if (box) cb({ width: Math.round(box.inlineSize), height: Math.round(box.blockSize) });
      else report();
    };
    if (instance.options.useAnimationFrameWithResizeObserver && win) win.requestAnimationFrame(run);
    else run();
  });
  observer.observe(el, { box: 'content-box' });
  return () => observer.disconnect();
}

export function observeElementOffset<T extends ScrollElement>(
  instance: BindingHost<T>,
  cb: (offset: number, isScrolling: boolean) => void,
): (() => void) | void {
  const element = instance.scrollElement;
  if (!element) return;
  const win = instance.targetWindow;
  const { horizontal, isRtl, isScrollingResetDelay, useScrollendEvent } = instance.options;
  const read = () => {
    if (isWindow(element)) return horizontal ? element.scrollX * (isRtl ? -1 : 1) : element.scrollY;
    const el = element as Element;
    return horizontal ? el.scrollLeft * (isRtl ? -1 : 1) : el.scrollTop;
  };
  const scrollend = useScrollendEvent && !!win && 'onscrollend' in win;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const onScroll = () => {
    cb(read(), true);
    if (scrollend) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      cb(read(), false);
    }, isScrollingResetDelay);
  };
  const onEnd = () => cb(read(), false);
  cb(read(), false);
  element.addEventListener('scroll', onScroll, { passive: true });
  if (scrollend) element.addEventListener('scrollend', onEnd, { passive: true });
  return () => {
    element.removeEventListener('scroll', onScroll);
    if (scrollend) element.removeEventListener('scrollend', onEnd);
    if (timer !== null) clearTimeout(timer);
  };
}

export function elementScroll<T extends ScrollElement>(offset: number, { adjustments = 0, behavior }: ScrollToOptions, instance: BindingHost<T>): void {
  const element = instance.scrollElement as (Element | Window) | null;
  if (!element) return;
  const value = offset + adjustments;
  const { horizontal, isRtl } = instance.options;
  const options: globalThis.ScrollToOptions = { behavior: behavior === 'instant' ? ('instant' as globalThis.ScrollBehavior) : behavior };
  if (horizontal) options.left = isRtl ? -value : value;
  else options.top = value;
  if (typeof element.scrollTo === 'function') element.scrollTo(options);
  else if (!isWindow(element)) {
    if (horizontal) (element as Element).scrollLeft = options.left!;
    else (element as Element).scrollTop = options.top!;
  }
}

export function measureElementSize<T extends ScrollElement, I extends Element>(element: I, entry: ResizeObserverEntry | undefined, instance: BindingHost<T>): number {
  const horizontal = instance.options.horizontal;
  const index = instance.indexFromElement(element);
  const key = index >= 0 ? instance.options.getItemKey(index) : undefined;
  const cached = key !== undefined ? instance.itemSizeCache.get(key) : undefined;
  if (instance.options.useCachedMeasurements) return cached ?? instance.options.estimateSize(index);
  const box = entry?.borderBoxSize?.[0];
  if (box) return Math.round(horizontal ? box.inlineSize : box.blockSize);
  if (cached !== undefined) return cached;
  const html = element as unknown as HTMLElement;
  return horizontal ? html.offsetWidth : html.offsetHeight;
}
