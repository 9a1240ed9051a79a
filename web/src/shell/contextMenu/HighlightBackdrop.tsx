// Dims the whole window except a cut-out over one element, which stays lit while a menu is open.
import { useEffect, useRef, useState } from 'react';

export const BACKDROP_Z_INDEX = 10019;

export interface CutOut {
  left: number;
  top: number;
  width: number;
  height: number;
  /** CSS border radii of the four corners: top-left, top-right, bottom-right, bottom-left. */
  radius: [string, string, string, string];
}

const CLIPPING = /(auto|scroll|hidden|clip)/;

/** The target's rectangle clipped to the window and to its clipping ancestors; null when empty. */
export function computeCutOut(target: Element | null, viewportWidth: number, viewportHeight: number): CutOut | null {
  if (!target || !target.isConnected) return null;
  const own = target.getBoundingClientRect();
  let left = Math.max(own.left, 0);
  let top = Math.max(own.top, 0);
  let right = Math.min(own.right, viewportWidth);
  let bottom = Math.min(own.bottom, viewportHeight);
  for (let node = target.parentElement; node && node !== document.documentElement; node = node.parentElement) {
    const style = getComputedStyle(node);
    const box = node.getBoundingClientRect();
    if (CLIPPING.test(style.overflowX)) {
      left = Math.max(left, box.left);
      right = Math.min(right, box.right);
    }
    if (CLIPPING.test(style.overflowY)) {
      top = Math.max(top, box.top);
      bottom = Math.min(bottom, box.bottom);
    }
  }
  if (right <= left || bottom <= top) return null;
  const style = getComputedStyle(target);
  const clippedLeft = left > own.left;
  const clippedRight = right < own.right;
  const clippedTop = top > own.top;
  const clippedBottom = bottom < own.bottom;
  const corner = (value: string, clipped: boolean) => (clipped ? '0px' : value || '0px');
  return {
    left,
    top,
    width: right - left,
    height: bottom - top,
    radius: [
      corner(style.borderTopLeftRadius, clippedTop || clippedLeft),
      corner(style.borderTopRightRadius, clippedTop || clippedRight),
      corner(style.borderBottomRightRadius, clippedBottom || clippedRight),
      corner(style.borderBottomLeftRadius, clippedBottom || clippedLeft),
    ],
  };
}

function same(a: CutOut | null, b: CutOut | null): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export interface HighlightBackdropProps {
  target: HTMLElement | null | undefined;
  visible: boolean;
}

export function HighlightBackdrop({ target, visible }: HighlightBackdropProps) {
  const [cutOut, setCutOut] = useState<CutOut | null>(() => computeCutOut(target ?? null, window.innerWidth, window.innerHeight));
  const last = useRef(cutOut);

  useEffect(() => {
    let frame = 0;
    let lastRect = '';
    const update = () => {
      const next = computeCutOut(target ?? null, window.innerWidth, window.innerHeight);
      if (!same(next, last.current)) {
        last.current = next;
        setCutOut(next);
      }
    };
    // Every frame, but only recomputed when the target's rectangle or the window size moved.
    const tick = () => {
      const rect = target?.isConnected ? target.getBoundingClientRect() : null;
      const key = rect ? `${rect.left},${rect.top},${rect.width},${rect.height},${window.innerWidth},${window.innerHeight}` : 'none';
      if (key !== lastRect) {
        lastRect = key;
        update();
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    const observer = typeof ResizeObserver === 'undefined' || !target ? null : new ResizeObserver(update);
    if (target) observer?.observe(target);
    window.addEventListener('scroll', update, true);
    window.addEventListener('resize', update);
    window.addEventListener('tuvimo:window-insets', update);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
      window.removeEventListener('scroll', update, true);
      window.removeEventListener('resize', update);
      window.removeEventListener('tuvimo:window-insets', update);
    };
  }, [target]);

  const className = ['tuvimo-highlight-backdrop', visible ? 'tuvimo-highlight-backdrop--visible' : ''].filter(Boolean).join(' ');
  return (
    <div className={className} style={{ zIndex: BACKDROP_Z_INDEX }} aria-hidden="true">
      {cutOut ? (
        <div
          className="tuvimo-highlight-backdrop__cut"
          style={{
            left: cutOut.left,
            top: cutOut.top,
            width: cutOut.width,
            height: cutOut.height,
            borderRadius: cutOut.radius.join(' '),
          }}
        />
      ) : (
        <div className="tuvimo-highlight-backdrop__full" />
      )}
    </div>
  );
}
