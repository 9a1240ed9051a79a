// The folder strip's own gestures: the wheel scrolls it sideways when it overflows, a mouse drag
// scrolls it (and the click that ends the drag does not press a tab), and a touch held still on
// a tab opens that tab's menu.
import { useEffect, useRef, type RefObject } from 'react';

const DRAG_START_PX = 5;
const LONG_PRESS_MS = 500;
const PRESS_SLOP_PX = 10;
const WHEEL_LINE_PX = 16;

/** The sideways distance of a wheel turn: the larger axis, lines of 16 px or pages of the strip's width. */
export function wheelStep(e: Pick<WheelEvent, 'deltaX' | 'deltaY' | 'deltaMode'>, pageWidth: number): number {
  const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
  return e.deltaMode === 1 ? delta * WHEEL_LINE_PX : e.deltaMode === 2 ? delta * pageWidth : delta;
}

/** While `shown`, the strip has its gestures; `onLongPress` gets the folder id of the held tab and the touch point. */
export function useFolderStripGestures(strip: RefObject<HTMLElement | null>, shown: boolean, onLongPress: (folderId: string, x: number, y: number) => void): void {
  const latest = useRef(onLongPress);
  latest.current = onLongPress;
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    let press: { pointer: number; x: number; y: number; scroll: number; dragging: boolean; timer: number | null } | null = null;
    let swallowClick = false;

    const onWheel = (e: WheelEvent) => {
      if (e.ctrlKey || el.scrollWidth <= el.clientWidth) return;
      const step = wheelStep(e, el.clientWidth);
      if (!step) return;
      e.preventDefault();
      el.scrollLeft += step;
    };
    const stopTimer = () => {
      if (press?.timer != null) window.clearTimeout(press.timer);
      if (press) press.timer = null;
    };
    // A new press or key starts afresh: only the click of the gesture itself is swallowed.
    const onAnyPress = () => {
      swallowClick = false;
    };
    const onDown = (e: PointerEvent) => {
      if (e.pointerType === 'mouse' && e.button !== 0) return;
      press = { pointer: e.pointerId, x: e.clientX, y: e.clientY, scroll: el.scrollLeft, dragging: false, timer: null };
      const tab = (e.target as Element).closest<HTMLElement>('[data-folder-id]');
      if (e.pointerType === 'touch' && tab) {
        press.timer = window.setTimeout(() => {
          if (press) press.timer = null;
          swallowClick = true;
          latest.current(tab.dataset.folderId!, e.clientX, e.clientY);
        }, LONG_PRESS_MS);
      }
    };
    const onMove = (e: PointerEvent) => {
      if (!press || press.pointer !== e.pointerId) return;
      const dx = e.clientX - press.x;
      if (Math.hypot(dx, e.clientY - press.y) > PRESS_SLOP_PX) stopTimer();
      if (e.pointerType !== 'mouse') return;
      if (!press.dragging && Math.abs(dx) >= DRAG_START_PX) press.dragging = true;
      if (press.dragging) el.scrollLeft = press.scroll - dx;
    };
    const onUp = (e: PointerEvent) => {
      if (!press || press.pointer !== e.pointerId) return;
      stopTimer();
      if (press.dragging) swallowClick = true;
      press = null;
    };
    // The click that ends a drag or a long press is not a press of what lies under it: a tab, or
    // the menu the long press opened under the finger.
    const onClick = (e: MouseEvent) => {
      if (!swallowClick) return;
      swallowClick = false;
      e.preventDefault();
      e.stopPropagation();
    };
    // Capture on the window: a new press resets before the strip sees it, and a swallowed click
    // never reaches a tab or the menu.
    const listeners: Array<[EventTarget, string, (e: never) => void, AddEventListenerOptions]> = [
      [el, 'wheel', onWheel, { passive: false }],
      [window, 'pointerdown', onAnyPress, { capture: true }],
      [window, 'keydown', onAnyPress, { capture: true }],
      [el, 'pointerdown', onDown, {}],
      [window, 'pointermove', onMove, {}],
      [window, 'pointerup', onUp, {}],
      [window, 'pointercancel', onUp, {}],
      [window, 'click', onClick, { capture: true }],
    ];
    for (const [target, type, run, options] of listeners) target.addEventListener(type, run as EventListener, options);
    return () => {
      stopTimer();
      for (const [target, type, run, options] of listeners) target.removeEventListener(type, run as EventListener, options);
    };
  }, [strip, shown]);
}
