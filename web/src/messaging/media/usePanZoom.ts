// Zoom and pan of a viewer's picture by pointer: the wheel, a mouse drag once zoomed (after
// 3 px), one finger panning once zoomed, two fingers pinching around their midpoint, and a touch
// swipe handed to the viewer while not zoomed. The view is drawn once per animation frame; clicks
// right after a gesture are swallowed so a drag does not also play or step.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type MouseEvent as ReactMouseEvent } from 'react';
import type { TapRecognizer } from './tapGestures';
import { IDENTITY, panned, pinched, settle, swipeAxis, toggleZoomAt, zoomAround, type Axis, type PinchStart, type Point, type View, type ZoomLimits } from './viewerGestures';

const DRAG_AFTER_PX = 3;
const SWALLOW_CLICKS_MS = 500;
const UNCAPTURED = 'button, input, select, textarea, a, [role="slider"]';

export interface Swipe {
  /** The distance after which the swipe's axis is decided. */
  after: number;
  move(dx: number, dy: number, axis: Axis): void;
  end(dx: number, dy: number, ms: number, axis: Axis): void;
}

export interface Wheel {
  /** Turns summed over an animation frame make one step (else every turn is one). */
  perFrame: boolean;
  /** The new scale for the turns' summed deltaY. */
  scale(scale: number, deltaY: number, deltaMode: number, box: DOMRect): number;
  /** Whether a turn zooms (else it scrolls the page); every turn when absent. */
  takes?(e: WheelEvent, scale: number): boolean;
}

export interface PanZoomOptions {
  limits: (box: DOMRect) => ZoomLimits;
  wheel?: Wheel;
  swipe?: Swipe;
  /** Told of every finger, and of the gestures that make them no taps. */
  taps?: TapRecognizer | null;
}

interface Pressed {
  at: Point;
  start: Point;
}

const centred = (e: { clientX: number; clientY: number }, box: DOMRect): Point => ({ x: e.clientX - box.left - box.width / 2, y: e.clientY - box.top - box.height / 2 });

export function usePanZoom(options: PanZoomOptions) {
  const [view, setShown] = useState<View>(IDENTITY);
  const current = useRef<View>(IDENTITY);
  const frame = useRef<number | null>(null);
  const pointers = useRef(new Map<number, Pressed>());
  const gesture = useRef<{ kind: 'pan' | 'pinch' | 'swipe' | 'wait'; view: View; from: Point; pinch?: PinchStart; axis?: Axis; began: number; touch: boolean } | null>(null);
  const [moving, setMoving] = useState(false);
  const lastGesture = useRef(0);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const box = useRef<HTMLElement | null>(null);

  const show = useCallback((next: View) => {
    current.current = next;
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      setShown(current.current);
    });
  }, []);
  useEffect(() => () => void (frame.current !== null && cancelAnimationFrame(frame.current)), []);

  const rect = () => box.current?.getBoundingClientRect() ?? new DOMRect(0, 0, window.innerWidth, window.innerHeight);
  const limits = () => optionsRef.current.limits(rect());

  const reset = useCallback(() => show(IDENTITY), [show]);
  const setScale = useCallback((scale: number) => show(zoomAround(current.current, scale, { x: 0, y: 0 }, optionsRef.current.limits(rect()))), [show]);
  const toggleAt = useCallback((e: { clientX: number; clientY: number }) => show(toggleZoomAt(current.current, centred(e, rect()), optionsRef.current.limits(rect()))), [show]);

  const [attached, setAttached] = useState<HTMLElement | null>(null);
  const attach = useCallback((el: HTMLElement | null) => {
    box.current = el;
    setAttached(el);
  }, []);
  const wheelSum = useRef<{ deltaY: number; deltaMode: number; at: { clientX: number; clientY: number } } | null>(null);
  const wheelFrame = useRef<number | null>(null);
  useEffect(() => () => void (wheelFrame.current !== null && cancelAnimationFrame(wheelFrame.current)), []);
  const applyWheel = useCallback(
    (deltaY: number, deltaMode: number, at: { clientX: number; clientY: number }) => {
      const wheel = optionsRef.current.wheel;
      if (!wheel || deltaY === 0) return;
      const r = rect();
      show(zoomAround(current.current, wheel.scale(current.current.scale, deltaY, deltaMode, r), centred(at, r), optionsRef.current.limits(r)));
    },
    [show],
  );
  const hasWheel = !!options.wheel;
  useEffect(() => {
    const el = attached;
    if (!el || !hasWheel) return;
    const onWheel = (e: WheelEvent) => {
      if (optionsRef.current.wheel?.takes && !optionsRef.current.wheel.takes(e, current.current.scale)) return;
      e.preventDefault();
      const at = { clientX: e.clientX, clientY: e.clientY };
      if (!optionsRef.current.wheel?.perFrame) return applyWheel(e.deltaY, e.deltaMode, at);
      const sum = wheelSum.current;
      wheelSum.current = { deltaY: (sum?.deltaY ?? 0) + e.deltaY, deltaMode: e.deltaMode, at };
      if (wheelFrame.current !== null) return;
      wheelFrame.current = requestAnimationFrame(() => {
        wheelFrame.current = null;
        const turns = wheelSum.current;
        wheelSum.current = null;
        if (turns) applyWheel(turns.deltaY, turns.deltaMode, turns.at);
      });
    };
    // Not passive, so a zooming turn does not also scroll the page.
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [applyWheel, hasWheel, attached]);

  const begin = (now: number, touch: boolean) => {
    const points = [...pointers.current.values()];
    const view0 = current.current;
    if (points.length >= 2) {
      const [a, b] = points as [Pressed, Pressed];
      gesture.current = { kind: 'pinch', view: view0, from: a.at, pinch: { view: view0, mid: { x: (a.at.x + b.at.x) / 2, y: (a.at.y + b.at.y) / 2 }, distance: Math.hypot(a.at.x - b.at.x, a.at.y - b.at.y) }, began: now, touch };
    } else if (points.length === 1) {
      gesture.current = { kind: 'wait', view: view0, from: points[0]!.at, began: now, touch };
    } else gesture.current = null;
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLElement>) => {
    if ((e.target as Element).closest?.(UNCAPTURED)) return;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    const at = centred(e, rect());
    pointers.current.set(e.pointerId, { at, start: at });
    if (e.pointerType !== 'mouse') optionsRef.current.taps?.down(e.pointerId, { x: e.clientX, y: e.clientY }, e.timeStamp);
    begin(e.timeStamp, e.pointerType !== 'mouse');
    if (gesture.current?.kind === 'pinch') grab(e);
  };

  // The pointers are captured only once a gesture starts, so a plain click still reaches its target.
  const grab = (e: ReactPointerEvent<HTMLElement>) => {
    optionsRef.current.taps?.spoil();
    setMoving(true);
    for (const id of pointers.current.keys()) {
      try {
        e.currentTarget.setPointerCapture?.(id);
      } catch {
        // A pointer already gone.
      }
    }
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLElement>) => {
    const pressed = pointers.current.get(e.pointerId);
    const g = gesture.current;
    if (!pressed || !g) return;
    pressed.at = centred(e, rect());
    optionsRef.current.taps?.move(e.pointerId, { x: e.clientX, y: e.clientY });
    const lim = limits();
    if (g.kind === 'pinch' && g.pinch) {
      const [a, b] = [...pointers.current.values()] as [Pressed, Pressed];
      if (!a || !b) return;
      show(pinched(g.pinch, { x: (a.at.x + b.at.x) / 2, y: (a.at.y + b.at.y) / 2 }, Math.hypot(a.at.x - b.at.x, a.at.y - b.at.y), lim));
      return;
    }
    const dx = pressed.at.x - g.from.x;
    const dy = pressed.at.y - g.from.y;
    if (g.kind === 'wait') {
      const zoomed = g.view.scale > 1;
      if (zoomed && Math.hypot(dx, dy) >= DRAG_AFTER_PX) g.kind = 'pan';
      else if (!zoomed && g.touch && optionsRef.current.swipe) {
        const axis = swipeAxis(dx, dy, optionsRef.current.swipe.after);
        if (!axis) return;
        g.kind = 'swipe';
        g.axis = axis;
      } else return;
      grab(e);
    }
    if (g.kind === 'pan') show(panned(g.view, g.from, pressed.at, lim));
    else if (g.kind === 'swipe' && g.axis) optionsRef.current.swipe?.move(dx, dy, g.axis);
  };

  const onPointerUp = (e: ReactPointerEvent<HTMLElement>) => {
    const pressed = pointers.current.get(e.pointerId);
    if (!pressed) return;
    const g = gesture.current;
    pointers.current.delete(e.pointerId);
    const taps = optionsRef.current.taps;
    if (e.type === 'pointercancel') taps?.cancel(e.pointerId);
    else taps?.up(e.pointerId, { x: e.clientX, y: e.clientY }, e.timeStamp);
    if (g && g.kind !== 'wait') lastGesture.current = performance.now();
    if (g?.kind === 'swipe' && g.axis) {
      const cancelled = e.type === 'pointercancel';
      optionsRef.current.swipe?.end(cancelled ? 0 : pressed.at.x - g.from.x, cancelled ? 0 : pressed.at.y - g.from.y, e.timeStamp - g.began, g.axis);
    }
    if (g?.kind === 'pinch') show(settle(current.current, limits()));
    // A finger left of a pinch pans on from where it stands.
    begin(e.timeStamp, g?.touch ?? false);
    if (gesture.current?.kind === 'wait' && g?.kind === 'pinch') gesture.current.kind = current.current.scale > 1 ? 'pan' : 'wait';
    if (pointers.current.size === 0) setMoving(false);
  };

  const swallow = (e: ReactMouseEvent) => {
    if ((e.target as Element).closest?.(UNCAPTURED)) return;
    if (performance.now() - lastGesture.current < SWALLOW_CLICKS_MS || optionsRef.current.taps?.swallows(e.timeStamp)) {
      e.stopPropagation();
      e.preventDefault();
    }
  };

  const bind = {
    ref: attach,
    onPointerDown,
    onPointerMove,
    onPointerUp,
    onPointerCancel: onPointerUp,
    onClickCapture: swallow,
    onDoubleClickCapture: swallow,
  };
  return { view, bind, reset, setScale, toggleAt, zoomed: view.scale > 1, moving };
}

export const viewTransform = (v: View) => `translate(${v.x}px, ${v.y}px) scale(${v.scale})`;
