// Dragging inside an SVG drawing: pointer positions in the drawing's own units.

import { useRef, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import type { Position } from './provisioning';

export function drawingPoint(svg: SVGSVGElement | null, clientX: number, clientY: number, width: number, height: number): Position {
  const rect = svg?.getBoundingClientRect();
  if (!rect || rect.width === 0 || rect.height === 0) return { x: clientX, y: clientY };
  return { x: ((clientX - rect.left) * width) / rect.width, y: ((clientY - rect.top) * height) / rect.height };
}

/**
 * Pointer handlers for dragging items of a drawing: `start(id)` on a press of an item's handle,
 * `move` and `end` on the drawing. `onMove` gets the pointer in drawing units.
 */
export function useDrawingDrag<T>(
  svgRef: RefObject<SVGSVGElement | null>,
  size: { width: number; height: number },
  onMove: (item: T, pointer: Position) => void,
  onEnd: (item: T) => void,
) {
  const dragging = useRef<T | null>(null);
  const moved = useRef(false);
  return {
    start: (item: T) => (event: ReactPointerEvent) => {
      if (event.button !== 0) return;
      event.preventDefault();
      dragging.current = item;
      moved.current = false;
      (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    },
    move: (event: ReactPointerEvent) => {
      if (dragging.current === null) return;
      moved.current = true;
      onMove(dragging.current, drawingPoint(svgRef.current, event.clientX, event.clientY, size.width, size.height));
    },
    end: () => {
      const item = dragging.current;
      dragging.current = null;
      if (item !== null && moved.current) onEnd(item);
    },
  };
}
