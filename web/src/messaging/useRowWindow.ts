// The drawn stretch of a scrolled list of fixed-height rows, following scrolling (once per frame)
// and the element's size. Only a changed stretch re-renders the list.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { rowWindow } from './userList';

export interface RowWindow {
  start: number;
  end: number;
}

export function useRowWindow(ref: RefObject<HTMLElement | null>, count: number, rowHeight: number): { window: RowWindow; onScroll: () => void } {
  const [win, setWin] = useState<RowWindow>(() => rowWindow(0, 0, rowHeight, count));
  const frame = useRef(0);
  const latest = useRef({ count, rowHeight });
  latest.current = { count, rowHeight };

  const update = useCallback(() => {
    const el = ref.current;
    const { count: n, rowHeight: h } = latest.current;
    const next = el ? rowWindow(el.scrollTop, el.clientHeight, h, n) : rowWindow(0, 0, h, n);
    setWin((now) => (now.start === next.start && now.end === next.end ? now : next));
  }, [ref]);

  const onScroll = useCallback(() => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      update();
    });
  }, [update]);

  useLayoutEffect(update, [update, count, rowHeight]);

  useEffect(() => {
    const el = ref.current;
    const observer = el && typeof ResizeObserver !== 'undefined' ? new ResizeObserver(onScroll) : null;
    if (el) observer?.observe(el);
    window.addEventListener('resize', onScroll);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', onScroll);
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [ref, onScroll]);

  return { window: win, onScroll };
}
