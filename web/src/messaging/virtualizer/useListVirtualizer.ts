// React binding of the list virtualizer: one instance per component, the options of every render,
// and in direct mode the rows positioned without re-rendering while the range stays the same.
import { useLayoutEffect, useReducer, useRef, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { elementScroll, observeElementOffset, observeElementRect } from './domBindings';
import { ListVirtualizer, type ScrollElement, type VirtualizerOptions } from './ListVirtualizer';

export interface UseListVirtualizerOptions<TScroll extends ScrollElement, TItem extends Element> extends VirtualizerOptions<TScroll, TItem> {
  useFlushSync?: boolean;
  directDomUpdates?: boolean;
  directDomUpdatesMode?: 'transform' | 'position';
}

export type BoundVirtualizer<TScroll extends ScrollElement, TItem extends Element> = ListVirtualizer<TScroll, TItem> & {
  containerRef: RefObject<HTMLElement | null>;
};

/** Places a row at its start: by transform, or by top (left) so native scroll anchoring sees it. */
export function positionRow(element: HTMLElement, start: number, horizontal: boolean, mode: 'transform' | 'position'): void {
  const last = (element as HTMLElement & { __tuvimoRowStart?: string }).__tuvimoRowStart;
  const value = `${mode}:${start}`;
  if (last === value) return;
  (element as HTMLElement & { __tuvimoRowStart?: string }).__tuvimoRowStart = value;
  if (mode === 'transform') element.style.transform = horizontal ? `translate3d(${start}px,0,0)` : `translate3d(0,${start}px,0)`;
  else if (horizontal) element.style.left = `${start}px`;
  else element.style.top = `${start}px`;
}

export function useListVirtualizer<TScroll extends ScrollElement, TItem extends Element>(
  options: UseListVirtualizerOptions<TScroll, TItem>,
): BoundVirtualizer<TScroll, TItem> {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const containerRef = useRef<HTMLElement | null>(null);
  const instanceRef = useRef<BoundVirtualizer<TScroll, TItem> | null>(null);
  const lifecycle = useRef(false);
  const rendered = useRef('');
  const { useFlushSync = true, directDomUpdates = false, directDomUpdatesMode = 'transform', ...rest } = options;
  const mode = directDomUpdatesMode;

  const resolved: VirtualizerOptions<TScroll, TItem> = {
    observeElementRect,
    observeElementOffset,
    scrollToFn: elementScroll,
    ...rest,
    onChange: (instance, sync) => {
      if (directDomUpdates) {
        const range = instance.range;
        const token = `${instance.isScrolling}:${range?.startIndex}:${range?.endIndex}`;
        positionAll(instance);
        if (token === rendered.current) {
          rest.onChange?.(instance, sync);
          return;
        }
      }
      if (sync && useFlushSync && !instance.measuring && !lifecycle.current) flushSync(rerender);
      else rerender();
      rest.onChange?.(instance, sync);
    },
  };

  const positionAll = (instance: ListVirtualizer<TScroll, TItem>) => {
    const container = containerRef.current;
    const horizontal = !!instance.options.horizontal;
    if (container) {
      const size = `${instance.getTotalSize()}px`;
      if (horizontal ? container.style.width !== size : container.style.height !== size) {
        if (horizontal) container.style.width = size;
        else container.style.height = size;
      }
    }
    const m = instance.getMeasurements();
    const margin = instance.options.scrollMargin ?? 0;
    for (const [, element] of instance.elementsCache) {
      const index = Number(element.getAttribute(instance.options.indexAttribute ?? 'data-index'));
      const item = m.get(index);
      if (item) positionRow(element as unknown as HTMLElement, item.start - instance._holdOffset - margin, horizontal, mode);
    }
  };

  if (!instanceRef.current) {
    lifecycle.current = true;
    const instance = new ListVirtualizer<TScroll, TItem>(resolved) as BoundVirtualizer<TScroll, TItem>;
    instance.containerRef = containerRef;
    if (directDomUpdates) {
      const measure = instance.measureElement;
      instance.measureElement = (element) => {
        measure(element);
        if (element) positionAll(instance);
      };
    }
    instanceRef.current = instance;
    lifecycle.current = false;
  }
  const instance = instanceRef.current;
  lifecycle.current = true;
  instance.setOptions(resolved);
  lifecycle.current = false;

  useLayoutEffect(() => instance._didMount(), [instance]);

  useLayoutEffect(() => {
    lifecycle.current = true;
    try {
      const range = instance.range;
      rendered.current = `${instance.isScrolling}:${range?.startIndex}:${range?.endIndex}`;
      if (directDomUpdates) positionAll(instance);
      instance._willUpdate();
      if (directDomUpdates) positionAll(instance);
    } finally {
      lifecycle.current = false;
    }
  });

  return instance;
}
