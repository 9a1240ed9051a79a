// Taps of a finger told apart: a touch of at most 300 ms that moved at most 8 px is a tap; a
// second tap within 300 ms and a set distance of the first is a double tap, else the first fires
// as a single tap once 300 ms have passed. The browser's own clicks for 500 ms after a tap are
// the same touch again and are swallowed.
import { useEffect, useRef, useState } from 'react';
import type { Point } from './viewerGestures';

export const TAP_MS = 300;
export const TAP_SLOP_PX = 8;
/** How far apart the two taps of a double tap may be: an inline video's zoom, a viewer. */
export const DOUBLE_TAP_ZOOM_PX = 24;
export const DOUBLE_TAP_VIEWER_PX = 28;
export const CLICKS_AFTER_TAP_MS = 500;

export interface TapHandlers {
  single(at: Point): void;
  double(at: Point): void;
}

export interface TapTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: TapTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

interface Touch {
  start: Point;
  time: number;
  moved: boolean;
}

export class TapRecognizer {
  private readonly touches = new Map<number, Touch>();
  /** More than one finger took part since the screen was last free. */
  private several = false;
  private pending: { at: Point; time: number; timer: unknown } | null = null;
  private lastTap = -Infinity;

  constructor(
    private readonly between: number,
    private readonly handlers: TapHandlers,
    private readonly timers: TapTimers = realTimers,
  ) {}

  down(id: number, at: Point, time: number): void {
    if (this.touches.size > 0) this.several = true;
    this.touches.set(id, { start: at, time, moved: false });
  }

  move(id: number, at: Point): void {
    const touch = this.touches.get(id);
    if (touch && Math.hypot(at.x - touch.start.x, at.y - touch.start.y) > TAP_SLOP_PX) touch.moved = true;
  }

  up(id: number, at: Point, time: number): void {
    const touch = this.touches.get(id);
    if (!touch) return;
    this.touches.delete(id);
    this.move(id, at);
    const several = this.several;
    if (this.touches.size === 0) this.several = false;
    if (several || touch.moved || Math.hypot(at.x - touch.start.x, at.y - touch.start.y) > TAP_SLOP_PX || time - touch.time > TAP_MS) return;
    this.tap(at, time);
  }

  cancel(id: number): void {
    this.touches.delete(id);
    if (this.touches.size === 0) this.several = false;
  }

  /** A pan, pinch or swipe took the fingers down now: none of them taps. */
  spoil(): void {
    for (const touch of this.touches.values()) touch.moved = true;
  }

  /** Whether a click at `time` is the browser's echo of a tap. */
  swallows(time: number): boolean {
    return time - this.lastTap < CLICKS_AFTER_TAP_MS;
  }

  dispose(): void {
    if (this.pending) this.timers.clear(this.pending.timer);
    this.pending = null;
  }

  private tap(at: Point, time: number): void {
    this.lastTap = time;
    const first = this.pending;
    if (first) {
      this.timers.clear(first.timer);
      this.pending = null;
      if (time - first.time <= TAP_MS && Math.hypot(at.x - first.at.x, at.y - first.at.y) <= this.between) return this.handlers.double(at);
      // Too far from the first: that one was a single tap after all, and this one starts afresh.
      this.handlers.single(first.at);
    }
    const pending = { at, time, timer: null as unknown };
    pending.timer = this.timers.set(() => {
      if (this.pending !== pending) return;
      this.pending = null;
      this.handlers.single(at);
    }, TAP_MS);
    this.pending = pending;
  }
}

/** A recogniser for the element's touches while `enabled`, calling the latest handlers. */
export function useTapGestures(enabled: boolean, between: number, handlers: TapHandlers): TapRecognizer | null {
  const latest = useRef(handlers);
  latest.current = handlers;
  const [recognizer, setRecognizer] = useState<TapRecognizer | null>(null);
  useEffect(() => {
    if (!enabled) return;
    const made = new TapRecognizer(between, { single: (at) => latest.current.single(at), double: (at) => latest.current.double(at) });
    setRecognizer(made);
    return () => {
      made.dispose();
      setRecognizer(null);
    };
  }, [enabled, between]);
  return recognizer;
}
