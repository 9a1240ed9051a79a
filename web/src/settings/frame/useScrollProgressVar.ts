// The scroll-linked header: the content's scroll position, as a fraction of `distance`, on one
// custom property of the dialog, and the collapsed mark once it reaches 1. One change per frame.
import { useCallback, useEffect, useRef } from 'react';

export function applyScrollProgress(root: HTMLElement | null, value: number): void {
  if (!root) return;
  root.style.setProperty('--settings-scroll-progress', value.toFixed(4));
  if (value >= 1) root.setAttribute('data-settings-scroll-collapsed', 'true');
  else root.removeAttribute('data-settings-scroll-collapsed');
}

export function useScrollProgressVar(distance = 80) {
  const root = useRef<HTMLElement | null>(null);
  const stored = useRef<number | null>(null);
  const applied = useRef<number | null>(null);
  const frame = useRef<number | null>(null);

  const apply = useCallback((value: number) => {
    applied.current = value;
    applyScrollProgress(root.current, value);
  }, []);

  const setProgressRoot = useCallback(
    (element: HTMLElement | null) => {
      root.current = element;
      if (element) apply(applied.current ?? 0);
    },
    [apply],
  );

  const handleScroll = useCallback(
    (event: { currentTarget: { scrollTop: number } }) => {
      stored.current = Math.min(1, Math.max(0, event.currentTarget.scrollTop) / distance);
      if (frame.current !== null) return;
      frame.current = requestAnimationFrame(() => {
        frame.current = null;
        const value = stored.current ?? 0;
        if (value !== applied.current) apply(value);
      });
    },
    [apply, distance],
  );

  const reset = useCallback(() => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    stored.current = null;
    apply(0);
  }, [apply]);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  return { setProgressRoot, handleScroll, reset };
}
