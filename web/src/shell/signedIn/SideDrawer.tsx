// The lists column of narrow layouts as a drawer over the content: slides in and out, closes on
// a press on the backdrop or a quick swipe towards its side, and keeps its content frozen (not
// re-rendered, inert, hidden from assistive technology) while it is out of sight.
import { memo, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { SAFE_TOP, isAndroidShell } from '../bridge/platform';

export const DRAWER_SLIDE_MS = 380;
export const DRAWER_OPEN_GUARD_MS = 400;
const SWIPE_START_PX = 10;
const SWIPE_CLOSE_PX = 50;
const SWIPE_CLOSE_MS = 300;
const NO_SWIPE = '.chat-folder-scroll, [data-horizontal-scroll]';

export interface SideDrawerProps {
  isOpen: boolean;
  onClose: () => void;
  position?: 'left' | 'right';
  children?: ReactNode;
  className?: string;
  width?: number | string;
  topOffset?: string;
  peekProgress?: number;
  slideScreens?: boolean;
}

// Skips re-rendering while the panel is hidden; shows current data once it is visible again.
const Frozen = memo(
  function Frozen({ children }: { children: ReactNode; hidden: boolean }) {
    return <>{children}</>;
  },
  (_previous, next) => next.hidden,
);

/** Where the closed panel sits: off screen, or pulled in by a swipe. */
export function drawerTransform(position: 'left' | 'right', open: boolean, slidingOut: boolean, peekProgress: number, dragOffset: number | null): string {
  const sign = position === 'left' ? -1 : 1;
  if (dragOffset !== null) return `translateX(${sign * dragOffset * 100}%)`;
  if (open || slidingOut) return 'none';
  if (peekProgress > 0) {
    return position === 'left'
      ? `translateX(calc(-100% + var(--drawer-peek-progress, ${peekProgress}) * 100%))`
      : `translateX(calc(100% - var(--drawer-peek-progress, ${peekProgress}) * 100%))`;
  }
  return `translateX(${sign * 100}%)`;
}

/** A swipe that closes: over 50 px, mostly sideways, towards the drawer's side, under 300 ms. */
export function swipeCloses(position: 'left' | 'right', dx: number, dy: number, ms: number): boolean {
  const towards = position === 'left' ? dx < 0 : dx > 0;
  return towards && Math.abs(dx) > SWIPE_CLOSE_PX && Math.abs(dx) > Math.abs(dy) && ms < SWIPE_CLOSE_MS;
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => (typeof window === 'undefined' ? 1024 : window.innerWidth));
  useEffect(() => {
    const update = () => setWidth(window.innerWidth);
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return width;
}

export function SideDrawer({
  isOpen,
  onClose,
  position = 'left',
  children,
  className = '',
  width,
  topOffset,
  peekProgress = 0,
  slideScreens = false,
}: SideDrawerProps) {
  const windowWidth = useWindowWidth();
  const panel = useRef<HTMLDivElement>(null);
  const [slide, setSlide] = useState<'in' | 'out' | null>(null);
  const [dragOffset, setDragOffset] = useState<number | null>(null);
  const lastOpen = useRef(isOpen);
  const openedAt = useRef(isOpen ? Date.now() : 0);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    if (lastOpen.current === isOpen) return;
    lastOpen.current = isOpen;
    if (isOpen) openedAt.current = Date.now();
    if (!slideScreens) {
      setSlide(null);
      return;
    }
    setSlide(isOpen ? 'in' : 'out');
    const timer = window.setTimeout(() => setSlide(null), DRAWER_SLIDE_MS);
    return () => window.clearTimeout(timer);
  }, [isOpen, slideScreens]);

  // While open the page behind stays put, and a focused field lets go of the keyboard.
  useEffect(() => {
    if (!isOpen) return;
    const style = document.body.style;
    const before = { overflow: style.overflow, position: style.position, width: style.width };
    style.overflow = 'hidden';
    style.position = 'fixed';
    style.width = '100%';
    const active = document.activeElement;
    if (active instanceof HTMLElement && (active.matches('input, textarea') || active.isContentEditable)) active.blur();
    return () => {
      style.overflow = before.overflow;
      style.position = before.position;
      style.width = before.width;
    };
  }, [isOpen]);

  // The gesture that opened the drawer must not also pick an item in it.
  useEffect(() => {
    const el = panel.current;
    if (!el) return;
    const guard = (event: Event) => {
      if (lastOpen.current && Date.now() - openedAt.current < DRAWER_OPEN_GUARD_MS) {
        event.preventDefault();
        event.stopPropagation();
      }
    };
    const kinds = ['click', 'pointerdown', 'pointerup', 'touchstart', 'touchend'];
    for (const kind of kinds) el.addEventListener(kind, guard, true);
    return () => {
      for (const kind of kinds) el.removeEventListener(kind, guard, true);
    };
  }, []);

  // Swipe to close (the Android shell has its own back gesture).
  useEffect(() => {
    const el = panel.current;
    if (!el || isAndroidShell()) return;
    let track: { x: number; y: number; at: number; dragging: boolean } | null = null;
    const onStart = (event: TouchEvent) => {
      track = null;
      if (!lastOpen.current || event.touches.length !== 1) return;
      if (event.target instanceof Element && event.target.closest(NO_SWIPE)) return;
      const touch = event.touches[0];
      track = { x: touch.clientX, y: touch.clientY, at: Date.now(), dragging: false };
    };
    const onMove = (event: TouchEvent) => {
      if (!track) return;
      const touch = event.touches[0];
      const dx = touch.clientX - track.x;
      const dy = touch.clientY - track.y;
      const towards = position === 'left' ? dx < 0 : dx > 0;
      if (!track.dragging && Math.abs(dx) > SWIPE_START_PX && Math.abs(dx) > Math.abs(dy) && towards) track.dragging = true;
      if (track.dragging) {
        const widthPx = el.offsetWidth || 300;
        setDragOffset(Math.min(1, Math.max(0, (towards ? Math.abs(dx) : 0) / widthPx)));
      }
    };
    const onEnd = (event: TouchEvent) => {
      const t = track;
      track = null;
      setDragOffset(null);
      if (!t) return;
      const touch = event.changedTouches[0];
      if (touch && swipeCloses(position, touch.clientX - t.x, touch.clientY - t.y, Date.now() - t.at)) closeRef.current();
    };
    el.addEventListener('touchstart', onStart, { passive: true });
    el.addEventListener('touchmove', onMove, { passive: true });
    el.addEventListener('touchend', onEnd);
    el.addEventListener('touchcancel', onEnd);
    return () => {
      el.removeEventListener('touchstart', onStart);
      el.removeEventListener('touchmove', onMove);
      el.removeEventListener('touchend', onEnd);
      el.removeEventListener('touchcancel', onEnd);
    };
  }, [position]);

  const slidingOut = slide === 'out';
  const hidden = !isOpen && peekProgress <= 0 && !slidingOut && dragOffset === null;
  const panelWidth = width === undefined ? (windowWidth < 768 ? 'calc(100% - 56px)' : '336px') : typeof width === 'number' ? `${width}px` : width;
  const top = `calc(var(--mobile-web-viewport-top, 0px) + ${topOffset ?? SAFE_TOP})`;
  const bottom = 'var(--mobile-web-bottom-inset, 0px)';

  const panelStyle: CSSProperties = {
    top,
    bottom,
    width: panelWidth,
    [position]: 0,
    transform: drawerTransform(position, isOpen, slidingOut, peekProgress, dragOffset),
    paddingBottom: isAndroidShell() ? undefined : 'env(safe-area-inset-bottom, 0px)',
    visibility: hidden ? 'hidden' : 'visible',
    pointerEvents: hidden || slidingOut || (!isOpen && peekProgress > 0) ? 'none' : 'auto',
  };
  const slideClass = slide ? ` mobile-screen-slide mobile-screen-slide--drawer-${slide}` : '';
  const inertProps = hidden ? { inert: true, 'aria-hidden': true as const } : {};

  return createPortal(
    <>
      <div
        className="side-drawer-backdrop"
        style={{ top, bottom, opacity: isOpen && slide !== 'in' ? 1 : 0, pointerEvents: isOpen ? 'auto' : 'none' }}
        aria-hidden="true"
        onMouseDown={(event) => {
          if (event.target === event.currentTarget) onClose();
        }}
        onPointerDown={(event) => {
          if (event.target !== event.currentTarget || event.pointerType === 'mouse') return;
          event.preventDefault();
          onClose();
        }}
      />
      <div ref={panel} className={`side-drawer side-drawer--${position}${slideClass} ${className}`.trim()} style={panelStyle} {...inertProps}>
        <div className="side-drawer__content">
          <Frozen hidden={hidden}>{children}</Frozen>
        </div>
      </div>
    </>,
    document.body,
  );
}

/** A frozen copy of an element for screen transitions; the caller removes it. */
export function createScreenGhost(element: HTMLElement): HTMLElement {
  const rect = element.getBoundingClientRect();
  const ghost = document.createElement('div');
  ghost.className = 'mobile-screen-ghost';
  ghost.setAttribute('inert', '');
  ghost.setAttribute('aria-hidden', 'true');
  Object.assign(ghost.style, {
    position: 'fixed',
    left: `${rect.left}px`,
    top: `${rect.top}px`,
    width: `${rect.width}px`,
    height: `${rect.height}px`,
    overflow: 'hidden',
    pointerEvents: 'none',
    backgroundColor: window.getComputedStyle(element).backgroundColor,
  });
  const copy = element.cloneNode(true) as HTMLElement;
  for (const node of [copy, ...Array.from(copy.querySelectorAll<HTMLElement>('*'))]) {
    node.removeAttribute('id');
    if (node instanceof HTMLMediaElement) {
      node.autoplay = false;
      node.removeAttribute('autoplay');
    }
  }
  Object.assign(copy.style, { width: '100%', height: '100%', transform: 'none', animation: 'none', margin: '0' });
  for (const node of Array.from(copy.querySelectorAll<HTMLElement>('*'))) {
    node.style.transform = 'none';
    node.style.animation = 'none';
  }
  ghost.appendChild(copy);
  document.body.appendChild(ghost);
  const sources = element.querySelectorAll<HTMLElement>('*');
  const copies = copy.querySelectorAll<HTMLElement>('*');
  if (sources.length === copies.length) {
    sources.forEach((source, i) => {
      if (source.scrollTop || source.scrollLeft) {
        copies[i].scrollTop = source.scrollTop;
        copies[i].scrollLeft = source.scrollLeft;
      }
    });
  }
  return ghost;
}
