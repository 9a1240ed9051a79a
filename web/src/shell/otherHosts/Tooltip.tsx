// A small hover tooltip drawn over everything; off on touch devices.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import './otherHosts.css';

export type TooltipPosition = 'top' | 'bottom' | 'left' | 'right';

const GAP = 8;
const MARGIN = 8;

export function isTouchDevice(): boolean {
  if (typeof window === 'undefined') return true;
  if (window.innerWidth <= 768) return true;
  try {
    if (window.matchMedia?.('(hover: none)').matches || window.matchMedia?.('(pointer: coarse)').matches) return true;
  } catch {
    // no media queries: decide on the touch points alone
  }
  return (navigator.maxTouchPoints ?? 0) > 0;
}

/** Where the bubble goes: beside the trigger on the chosen side, kept inside the window. */
export function placeTooltip(
  trigger: { left: number; top: number; width: number; height: number },
  bubble: { width: number; height: number },
  position: TooltipPosition,
  viewport: { width: number; height: number },
): { left: number; top: number } {
  let left: number;
  let top: number;
  if (position === 'top' || position === 'bottom') {
    left = trigger.left + trigger.width / 2 - bubble.width / 2;
    top = position === 'top' ? trigger.top - GAP - bubble.height : trigger.top + trigger.height + GAP;
  } else {
    top = trigger.top + trigger.height / 2 - bubble.height / 2;
    left = position === 'left' ? trigger.left - GAP - bubble.width : trigger.left + trigger.width + GAP;
  }
  left = Math.max(MARGIN, Math.min(left, viewport.width - MARGIN - bubble.width));
  top = Math.max(MARGIN, Math.min(top, viewport.height - MARGIN - bubble.height));
  return { left, top };
}

export function Tooltip({
  text,
  children,
  position = 'top',
  delay = 300,
  triggerClassName = 'inline-block',
}: {
  text: string;
  children: ReactNode;
  position?: TooltipPosition;
  delay?: number;
  triggerClassName?: string;
}) {
  const triggerRef = useRef<HTMLSpanElement>(null);
  const bubbleRef = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [shown, setShown] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const reposition = useCallback(() => {
    const trigger = triggerRef.current?.getBoundingClientRect();
    const bubble = bubbleRef.current?.getBoundingClientRect();
    if (!trigger || !bubble) return;
    setPlace(placeTooltip(trigger, bubble, position, { width: window.innerWidth, height: window.innerHeight }));
  }, [position]);

  useLayoutEffect(() => {
    if (shown) reposition();
  }, [shown, reposition, text]);

  useEffect(() => {
    if (!shown) return;
    window.addEventListener('resize', reposition);
    window.addEventListener('scroll', reposition, true);
    return () => {
      window.removeEventListener('resize', reposition);
      window.removeEventListener('scroll', reposition, true);
    };
  }, [shown, reposition]);

  useEffect(() => cancel, []);

  const enter = () => {
    if (isTouchDevice() || !text) return;
    cancel();
    timer.current = setTimeout(() => setShown(true), delay);
  };
  const leave = () => {
    cancel();
    setShown(false);
    setPlace(null);
  };

  return (
    <span ref={triggerRef} className={triggerClassName} onMouseEnter={enter} onMouseLeave={leave}>
      {children}
      {shown &&
        createPortal(
          <div
            ref={bubbleRef}
            role="tooltip"
            className={`tuvimo-tooltip tuvimo-tooltip--${position}`}
            style={{ left: place?.left ?? -9999, top: place?.top ?? -9999 }}
          >
            {text}
            <span className="tuvimo-tooltip__arrow" aria-hidden="true" />
          </div>,
          document.body,
        )}
    </span>
  );
}

export default Tooltip;
