// Touches on the scroll element: who owns the position while a finger is down, in its tail and in a
// late fling, and the momentum stop that ends an inertial scroll.
import type { ScrollElement } from './virtualTypes';
import { isWindow, windowOf } from './scrollPlatform';
import { TAIL_MS, LATE_FLING_MS } from './scrollTuning';

export type TouchState =
  | { kind: 'none' }
  | { kind: 'down'; moved: boolean }
  | { kind: 'tail'; moved: boolean; awaitingFling: boolean; timer: ReturnType<typeof setTimeout> }
  | { kind: 'lateFling'; until: number };

export interface TouchHost {
  now: () => number;
  stillMoving: () => boolean;
  onTailClosed: () => void;
  onDragStart: () => void;
  setTimer: (fn: () => void, ms: number) => ReturnType<typeof setTimeout>;
  clearTimer: (id: ReturnType<typeof setTimeout>) => void;
}

/** Follows touches, their tails and late flings on the scroll element. */
export class TouchGestureTracker {
  state: TouchState = { kind: 'none' };
  private detach: (() => void) | null = null;

  constructor(private readonly host: TouchHost) {}

  attach(element: ScrollElement): void {
    this.stop();
    const target = element as EventTarget;
    const options: AddEventListenerOptions = { capture: true, passive: true };
    const start = () => this.touchStart();
    const end = () => this.touchEnd();
    target.addEventListener('touchstart', start, options);
    target.addEventListener('touchend', end, options);
    target.addEventListener('touchcancel', end, options);
    this.detach = () => {
      target.removeEventListener('touchstart', start, options);
      target.removeEventListener('touchend', end, options);
      target.removeEventListener('touchcancel', end, options);
    };
  }

  stop(): void {
    this.detach?.();
    this.detach = null;
    this.end();
  }

  end(): void {
    if (this.state.kind === 'tail') this.host.clearTimer(this.state.timer);
    this.state = { kind: 'none' };
  }

  touchStart(): void {
    this.end();
    this.state = { kind: 'down', moved: false };
  }

  touchEnd(): void {
    const moved = this.state.kind === 'down' && this.state.moved;
    this.end();
    this.openTail(moved, moved);
  }

  private openTail(moved: boolean, awaitingFling: boolean): void {
    this.end();
    const timer = this.host.setTimer(() => {
      if (this.state.kind !== 'tail' || this.state.timer !== timer) return;
      if (this.host.stillMoving()) {
        this.openTail(moved, awaitingFling);
        return;
      }
      this.state = awaitingFling ? { kind: 'lateFling', until: this.host.now() + LATE_FLING_MS } : { kind: 'none' };
      this.host.onTailClosed();
    }, TAIL_MS);
    this.state = { kind: 'tail', moved, awaitingFling, timer };
  }

  onScroll(isScrolling: boolean, moved: boolean, ownReadBack: boolean, external: boolean): void {
    const s = this.state;
    if (s.kind === 'tail' && isScrolling) this.openTail(s.moved || !ownReadBack, false);
    else if (s.kind === 'lateFling') {
      if (this.host.now() > s.until) this.state = { kind: 'none' };
      else if (external && moved && isScrolling) this.openTail(true, false);
    }
    const now = this.state;
    if (now.kind === 'down' && moved && isScrolling && !ownReadBack) {
      const first = !now.moved;
      now.moved = true;
      if (first) this.host.onDragStart();
    }
  }

  get inMotion(): boolean {
    return this.state.kind === 'down' || this.state.kind === 'tail';
  }

  get isDown(): boolean {
    return this.state.kind === 'down';
  }

  get isDragging(): boolean {
    return this.state.kind === 'down' && this.state.moved;
  }

  get inTail(): boolean {
    return this.state.kind === 'tail';
  }

  get tailKind(): 'fling' | 'tap' | null {
    return this.state.kind === 'tail' ? (this.state.moved ? 'fling' : 'tap') : null;
  }
}

// ---------------------------------------------------------------------------------------------
// Momentum stop: a short overflow switch ends an inertial scroll without moving the content.

export function stopMomentum(element: ScrollElement, horizontal: boolean, onDone: () => void): () => void {
  const win = windowOf(element);
  const target = (isWindow(element) ? element.document.scrollingElement : element) as HTMLElement | null;
  if (!target?.style || !win) {
    onDone();
    return () => {};
  }
  const property = horizontal ? 'overflow-x' : 'overflow-y';
  const value = target.style.getPropertyValue(property);
  const priority = target.style.getPropertyPriority(property);
  const clientSize = () => (horizontal ? target.clientHeight : target.clientWidth);
  const before = clientSize();
  let current = true;
  const restore = () => {
    if (target.style.getPropertyValue(property) !== 'hidden' || target.style.getPropertyPriority(property) !== 'important') return false;
    if (value) target.style.setProperty(property, value, priority);
    else target.style.removeProperty(property);
    return true;
  };
  target.style.setProperty(property, 'hidden', 'important');
  if (clientSize() !== before) {
    restore();
    return () => {};
  }
  win.requestAnimationFrame(() =>
    win.requestAnimationFrame(() => {
      if (!current) return;
      current = false;
      if (restore()) onDone();
    }),
  );
  return () => {
    if (current) {
      current = false;
      restore();
    }
  };
}
