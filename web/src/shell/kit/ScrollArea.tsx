// The client's scroll container: overlay thumbs that show while the pointer is over the area or
// while it scrolls, fade out after a pause, can be dragged and jump on a track click; optional
// fades at the top and bottom edge.
import './kit.css';
import {
  forwardRef,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type HTMLAttributes,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from 'react';
import { cancelFrame, requestFrame } from './Dialog';
import {
  NO_THUMB,
  SCROLLBAR_HIDE_DELAY_MS,
  TRACK_END_PADDING_PX,
  dragScroll,
  edgeFades,
  horizontalThumb,
  thumbChanged,
  trackClickScroll,
  verticalThumb,
  type EdgeFades,
  type ThumbGeometry,
} from './scrollGeometry';

export const CHAT_SCROLL_BOUNDARY_EVENT = 'tuvimo:chat-scroll-boundary-change';
const CONTENT_SETTLE_MS = 80;

// While suspended (a large panel being resized) areas skip their updates and catch up on resume.
let suspended = false;
const waiting = new Set<() => void>();

export function setScrollAreasSuspended(flag: boolean): void {
  suspended = flag;
  if (flag) return;
  const pending = [...waiting];
  waiting.clear();
  for (const update of pending) update();
}

export interface ScrollAreaProps {
  children?: ReactNode;
  className?: string;
  style?: CSSProperties;
  viewportClassName?: string;
  viewportProps?: HTMLAttributes<HTMLDivElement>;
  vertical?: boolean;
  horizontal?: boolean;
  persistentScrollbar?: boolean;
  fadeEdges?: boolean;
}

type Axis = 'y' | 'x';

export const ScrollArea = forwardRef<HTMLDivElement, ScrollAreaProps>(function ScrollArea(
  {
    children,
    className = '',
    style,
    viewportClassName = '',
    viewportProps = {},
    vertical = true,
    horizontal = false,
    persistentScrollbar = false,
    fadeEdges = false,
  },
  forwardedRef,
) {
  const viewportId = useId();
  const viewport = useRef<HTMLDivElement | null>(null);
  const verticalTrack = useRef<HTMLDivElement | null>(null);
  const horizontalTrack = useRef<HTMLDivElement | null>(null);
  const [yThumb, setYThumb] = useState<ThumbGeometry>(NO_THUMB);
  const [xThumb, setXThumb] = useState<ThumbGeometry>(NO_THUMB);
  const [fades, setFades] = useState<EdgeFades>({ top: false, bottom: false });
  const [active, setActive] = useState(false);
  const live = useRef({
    y: NO_THUMB,
    x: NO_THUMB,
    fades: { top: false, bottom: false } as EdgeFades,
    frame: null as number | null,
    hideTimer: null as number | null,
    drag: null as { axis: Axis; pointer: number; scroll: number } | null,
    hovering: false,
  });

  const setViewport = useCallback(
    (node: HTMLDivElement | null) => {
      viewport.current = node;
      if (typeof forwardedRef === 'function') forwardedRef(node);
      else if (forwardedRef) forwardedRef.current = node;
    },
    [forwardedRef],
  );

  const update = useCallback(
    (axes: { y?: boolean; x?: boolean } = { y: true, x: true }) => {
      if (suspended) {
        waiting.add(() => update(axes));
        return;
      }
      const el = viewport.current;
      if (!el) return;
      const l = live.current;
      if (axes.y) {
        const next = vertical
          ? verticalThumb(el.scrollHeight, el.clientHeight, el.scrollTop, verticalTrack.current?.clientHeight || el.clientHeight)
          : NO_THUMB;
        if (thumbChanged(l.y, next)) {
          l.y = next;
          setYThumb(next);
        }
        const nextFades = fadeEdges && vertical ? edgeFades(el.scrollHeight, el.clientHeight, el.scrollTop) : { top: false, bottom: false };
        if (nextFades.top !== l.fades.top || nextFades.bottom !== l.fades.bottom) {
          l.fades = nextFades;
          setFades(nextFades);
        }
      }
      if (axes.x) {
        const next = horizontal ? horizontalThumb(el.scrollWidth, el.clientWidth, el.scrollLeft) : NO_THUMB;
        if (thumbChanged(l.x, next)) {
          l.x = next;
          setXThumb(next);
        }
      }
    },
    [vertical, horizontal, fadeEdges],
  );

  const scheduleHide = useCallback(() => {
    const l = live.current;
    if (l.hideTimer !== null) window.clearTimeout(l.hideTimer);
    l.hideTimer = null;
    if (persistentScrollbar) return;
    l.hideTimer = window.setTimeout(() => {
      l.hideTimer = null;
      if (!l.drag) setActive(false);
    }, SCROLLBAR_HIDE_DELAY_MS);
  }, [persistentScrollbar]);

  // Mount: at once, on the next frame, and twice more while fonts and images settle.
  useLayoutEffect(() => {
    update();
    const frame = requestFrame(() => update());
    const early = window.setTimeout(() => update(), 50);
    const late = window.setTimeout(() => update(), 200);
    return () => {
      cancelFrame(frame);
      window.clearTimeout(early);
      window.clearTimeout(late);
    };
  }, [update]);

  // Size changes, content changes and the chat list's boundary event.
  useEffect(() => {
    const el = viewport.current;
    if (!el) return;
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => update());
    resize?.observe(el);
    let observedChildren: Element[] = [];
    const followChildren = () => {
      if (!resize || !fadeEdges) return;
      for (const child of observedChildren) resize.unobserve(child);
      observedChildren = Array.from(el.children);
      for (const child of observedChildren) resize.observe(child);
    };
    followChildren();
    let settle: number | null = null;
    const mutations =
      typeof MutationObserver === 'undefined'
        ? null
        : new MutationObserver(() => {
            if (settle !== null) window.clearTimeout(settle);
            settle = window.setTimeout(() => {
              settle = null;
              followChildren();
              update();
            }, CONTENT_SETTLE_MS);
          });
    mutations?.observe(el, { childList: true, subtree: true, attributes: true, attributeFilter: ['style', 'class'] });
    const onBoundary = () => update({ y: true });
    window.addEventListener(CHAT_SCROLL_BOUNDARY_EVENT, onBoundary);
    return () => {
      resize?.disconnect();
      mutations?.disconnect();
      if (settle !== null) window.clearTimeout(settle);
      window.removeEventListener(CHAT_SCROLL_BOUNDARY_EVENT, onBoundary);
    };
  }, [update, fadeEdges]);

  useEffect(() => {
    const l = live.current;
    return () => {
      if (l.frame !== null) cancelFrame(l.frame);
      if (l.hideTimer !== null) window.clearTimeout(l.hideTimer);
    };
  }, []);

  const onScroll = () => {
    const l = live.current;
    if (l.frame === null) {
      l.frame = requestFrame(() => {
        l.frame = null;
        update();
      });
    }
    setActive(true);
    // The pointer over the area keeps the bars; leaving it starts the delay.
    if (!l.hovering && !l.drag) scheduleHide();
  };

  // Dragging: the window follows the pointer until the button is released anywhere.
  useEffect(() => {
    const onMove = (event: MouseEvent) => {
      const l = live.current;
      const el = viewport.current;
      if (!l.drag || !el) return;
      const vertical = l.drag.axis === 'y';
      const pointer = vertical ? event.clientY : event.clientX;
      const track = vertical ? verticalTrack.current : horizontalTrack.current;
      const trackLength = vertical ? track?.clientHeight || el.clientHeight : track?.clientWidth || el.clientWidth;
      const thumb = vertical ? l.y : l.x;
      const overflow = vertical ? el.scrollHeight - el.clientHeight : el.scrollWidth - el.clientWidth;
      const next = dragScroll(
        l.drag.scroll,
        pointer - l.drag.pointer,
        trackLength,
        thumb.length,
        overflow,
        vertical ? el.scrollHeight : el.scrollWidth,
      );
      if (next === null) return;
      if (vertical) el.scrollTop = next;
      else el.scrollLeft = next;
      l.drag = { axis: l.drag.axis, pointer, scroll: vertical ? el.scrollTop : el.scrollLeft };
    };
    const onUp = () => {
      const l = live.current;
      if (!l.drag) return;
      l.drag = null;
      if (!l.hovering) scheduleHide();
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
  }, [scheduleHide]);

  const startDrag = (axis: Axis) => (event: ReactMouseEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    const el = viewport.current;
    if (!el) return;
    setActive(true);
    live.current.drag = { axis, pointer: axis === 'y' ? event.clientY : event.clientX, scroll: axis === 'y' ? el.scrollTop : el.scrollLeft };
  };

  const clickTrack = (axis: Axis) => (event: ReactMouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    const el = viewport.current;
    if (!el) return;
    const rect = event.currentTarget.getBoundingClientRect();
    if (axis === 'y') {
      const length = rect.height || el.clientHeight;
      if (live.current.y.length >= length) return;
      el.scrollTop = trackClickScroll(event.clientY, rect.top, length, el.scrollHeight - el.clientHeight);
    } else {
      const length = rect.width || el.clientWidth;
      if (live.current.x.length >= length) return;
      el.scrollLeft = trackClickScroll(event.clientX, rect.left, length, el.scrollWidth - el.clientWidth);
    }
  };

  const enter = () => {
    const l = live.current;
    l.hovering = true;
    if (l.hideTimer !== null) window.clearTimeout(l.hideTimer);
    l.hideTimer = null;
    setActive(true);
  };

  const shown = active || persistentScrollbar;
  const trackState = `${shown ? ' is-active' : ''}${persistentScrollbar ? ' is-persistent' : ''}`;
  const percent = (axis: Axis) => {
    const el = viewport.current;
    if (!el) return 0;
    const overflow = axis === 'y' ? el.scrollHeight - el.clientHeight : el.scrollWidth - el.clientWidth;
    const at = axis === 'y' ? el.scrollTop : el.scrollLeft;
    return overflow > 0 ? Math.round((at / overflow) * 100) : 0;
  };
  const { style: viewportStyle, className: extraViewportClass, onScroll: viewportOnScroll, ...restViewport } = viewportProps;

  return (
    <div
      className={`scroll-area-root ${className}`.trim()}
      style={style}
      onMouseEnter={enter}
      // A pointer that was already over the area when it appeared enters with its first move.
      onMouseMove={() => {
        if (!live.current.hovering) enter();
      }}
      onMouseLeave={() => {
        live.current.hovering = false;
        if (!live.current.drag) scheduleHide();
      }}
    >
      <div
        tabIndex={yThumb.visible || xThumb.visible ? 0 : undefined}
        {...restViewport}
        id={restViewport.id ?? viewportId}
        ref={setViewport}
        className={`scroll-area-viewport ${viewportClassName} ${extraViewportClass ?? ''}`.trim()}
        style={{ overflowY: vertical ? 'scroll' : 'hidden', overflowX: horizontal ? 'scroll' : 'hidden', ...viewportStyle }}
        onScroll={(event) => {
          onScroll();
          viewportOnScroll?.(event);
        }}
      >
        {children}
      </div>
      {fadeEdges && vertical && (
        <>
          <div className={`scroll-area-edge-fade scroll-area-edge-fade--top${fades.top ? ' is-visible' : ''}`} aria-hidden="true" />
          <div className={`scroll-area-edge-fade${fades.bottom ? ' is-visible' : ''}`} data-edge="bottom" aria-hidden="true" />
        </>
      )}
      {yThumb.visible && (
        <div ref={verticalTrack} className={`scroll-area-track scroll-area-track-vertical scroll-area-track-overlay${trackState}`} onMouseDown={clickTrack('y')}>
          <div
            className="scroll-area-thumb scroll-area-thumb-vertical"
            role="scrollbar"
            aria-orientation="vertical"
            aria-controls={restViewport.id ?? viewportId}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent('y')}
            style={{ top: yThumb.offset + TRACK_END_PADDING_PX, height: yThumb.length }}
            onMouseDown={startDrag('y')}
          />
        </div>
      )}
      {xThumb.visible && (
        <div ref={horizontalTrack} className={`scroll-area-track scroll-area-track-horizontal scroll-area-track-overlay${trackState}`} onMouseDown={clickTrack('x')}>
          <div
            className="scroll-area-thumb scroll-area-thumb-horizontal"
            role="scrollbar"
            aria-orientation="horizontal"
            aria-controls={restViewport.id ?? viewportId}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent('x')}
            style={{ left: xThumb.offset, width: xThumb.length }}
            onMouseDown={startDrag('x')}
          />
        </div>
      )}
    </div>
  );
});
