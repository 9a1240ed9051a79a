// The resize handle of the mobile composer panel: dragging up enlarges it within its bounds, a
// tap toggles between the full height and 320, and the space the composer covers is published.
import { useEffect, useRef, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { clampHeight, composerPanelBounds, handleTapHeight } from './panelModel';
import { RESIZE_END_EVENT, RESIZING_CLASS, RESTORING_CLASS } from './useComposerPanel';

/** The window's height minus the top of the message input container, never below 0. */
export function writeComposerOcclusion(container: HTMLElement | null): void {
  const box = container?.closest<HTMLElement>('.message-input-container') ?? container;
  if (!box) return;
  const value = Math.max(0, window.innerHeight - box.getBoundingClientRect().top);
  document.documentElement.style.setProperty('--app-composer-occlusion', `${Math.round(value)}px`);
}

export interface ComposerPanelResizeHandlers {
  onPointerDown(event: ReactPointerEvent<HTMLElement>): void;
  onPointerMove(event: ReactPointerEvent<HTMLElement>): void;
  onPointerUp(event: ReactPointerEvent<HTMLElement>): void;
  onPointerCancel(event: ReactPointerEvent<HTMLElement>): void;
  onClick(): void;
}

export function useComposerPanelResize(active: boolean, height: number, setHeight: (h: number) => void, containerRef: RefObject<HTMLDivElement | null>): ComposerPanelResizeHandlers {
  const latest = useRef({ height, setHeight, active });
  latest.current = { height, setHeight, active };
  const drag = useRef<{ id: number; startY: number; startHeight: number; next: number; min: number; max: number; windowHeight: number; written: number; frame: number } | null>(null);
  const moved = useRef(false);

  const writeHeight = (h: number) => containerRef.current?.style.setProperty('--composer-panel-height', `${h}px`);

  useEffect(() => {
    if (!active) return;
    const container = containerRef.current;
    writeHeight(latest.current.height);
    writeComposerOcclusion(container);
    const box = container?.closest<HTMLElement>('.message-input-container') ?? container;
    if (!box || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (drag.current || document.documentElement.classList.contains(RESTORING_CLASS)) return;
      writeComposerOcclusion(containerRef.current);
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, [active]);

  const settle = (h: number) => {
    const d = drag.current;
    if (d?.frame) cancelAnimationFrame(d.frame);
    drag.current = null;
    document.documentElement.classList.remove(RESIZING_CLASS);
    latest.current.setHeight(h);
    writeHeight(h);
    writeComposerOcclusion(containerRef.current);
    window.dispatchEvent(new Event(RESIZE_END_EVENT));
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLElement>) => {
    if (!latest.current.active || !event.isPrimary || event.button !== 0) return;
    event.preventDefault();
    containerRef.current?.getAnimations?.().forEach((a) => a.cancel());
    moved.current = false;
    const { min, max } = composerPanelBounds();
    const h = latest.current.height;
    drag.current = { id: event.pointerId, startY: event.clientY, startHeight: h, next: h, min, max, windowHeight: window.innerHeight, written: h, frame: 0 };
    document.documentElement.classList.add(RESIZING_CLASS);
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || d.id !== event.pointerId) return;
    d.next = d.startHeight + (d.startY - event.clientY);
    if (Math.abs(event.clientY - d.startY) > 4) moved.current = true;
    if (d.frame) return;
    d.frame = requestAnimationFrame(() => {
      d.frame = 0;
      if (drag.current !== d) return;
      if (window.innerHeight !== d.windowHeight) {
        const b = composerPanelBounds();
        d.min = b.min;
        d.max = b.max;
        d.windowHeight = window.innerHeight;
      }
      const h = clampHeight(Math.round(d.next), d);
      if (h !== d.written) {
        d.written = h;
        writeHeight(h);
      }
    });
  };

  const onPointerUp = (event: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || d.id !== event.pointerId) return;
    settle(clampHeight(Math.round(d.next), d));
  };

  const onPointerCancel = (event: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d || d.id !== event.pointerId) return;
    settle(d.startHeight);
  };

  const onClick = () => {
    if (moved.current) {
      moved.current = false;
      return;
    }
    settle(handleTapHeight(latest.current.height, composerPanelBounds().max));
  };

  return { onPointerDown, onPointerMove, onPointerUp, onPointerCancel, onClick };
}
