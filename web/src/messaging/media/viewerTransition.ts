// The viewers open from the thumbnail they were pressed on and close back into it: the picture
// flies from the thumbnail's rectangle to its place while the backdrop fades in, and back while
// it fades out. Reduced motion, a viewer opened without a thumbnail, or a thumbnail no longer on
// screen when closing: no animation.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { prefersReducedMotion } from '../list/motion';

export const OPEN_MS = 260;
export const CLOSE_MS = 230;
const OPEN_EASING = 'cubic-bezier(.2,.8,.2,1)';
const CLOSE_EASING = 'cubic-bezier(.4,0,.8,.2)';

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface FlyFrom {
  x: number;
  y: number;
  scale: number;
}

/**
 * The transform (about the box's centre) that draws a box placed at `target` over `origin`:
 * centres matched, scaled to fit inside it. Null when either has no area.
 */
export function flyFrom(origin: Rect, target: Rect): FlyFrom | null {
  if (!(origin.width > 0 && origin.height > 0 && target.width > 0 && target.height > 0)) return null;
  return {
    x: origin.left + origin.width / 2 - (target.left + target.width / 2),
    y: origin.top + origin.height / 2 - (target.top + target.height / 2),
    scale: Math.min(origin.width / target.width, origin.height / target.height),
  };
}

/** Whether any of the rectangle shows in a viewport of the given size. */
export function onScreen(rect: Rect, width: number, height: number): boolean {
  return rect.width > 0 && rect.height > 0 && rect.left < width && rect.left + rect.width > 0 && rect.top < height && rect.top + rect.height > 0;
}

export const flyTransform = (f: FlyFrom) => `translate(${f.x}px, ${f.y}px) scale(${f.scale})`;

/** The first element matching `selector` that shows on screen, as a rectangle. */
export function thumbnailOnScreen(selector: string): DOMRect | null {
  for (const el of document.querySelectorAll(selector)) {
    const rect = el.getBoundingClientRect();
    if (onScreen(rect, window.innerWidth, window.innerHeight)) return rect;
  }
  return null;
}

const canAnimate = (el: Element | null): el is HTMLElement => !!el && typeof (el as HTMLElement).animate === 'function';

export type ViewerPhase = 'opening' | 'open' | 'closing';

export interface ViewerTransitionOptions {
  /** The thumbnail's rectangle when the viewer opened. */
  origin?: Rect | null;
  /** The picture's box, animated. */
  stage: RefObject<HTMLElement | null>;
  backdrop: RefObject<HTMLElement | null>;
  /** The picture has its size (an image loaded, a video's first frame). */
  ready: boolean;
  /** The thumbnail of what is shown now, when it is on screen. */
  closeTarget(): Rect | null;
}

/**
 * Runs the opening once the picture is ready; `close(done)` plays the closing (when it can) and
 * then calls `done`, once however often it is asked.
 */
export function useViewerTransition({ origin, stage, backdrop, ready, closeTarget }: ViewerTransitionOptions) {
  const animate = !!origin && !prefersReducedMotion();
  const [phase, setPhase] = useState<ViewerPhase>(animate ? 'opening' : 'open');
  const opened = useRef(!animate);
  const closing = useRef(false);
  const targetRef = useRef(closeTarget);
  targetRef.current = closeTarget;

  // The backdrop fades in from the first frame, the picture flies once it has a size.
  useEffect(() => {
    if (animate && canAnimate(backdrop.current)) backdrop.current.animate([{ opacity: 0 }, { opacity: 1 }], { duration: OPEN_MS, easing: OPEN_EASING });
  }, [animate, backdrop]);
  useEffect(() => {
    if (opened.current || !ready || !origin) return;
    opened.current = true;
    const el = stage.current;
    const from = el ? flyFrom(origin, el.getBoundingClientRect()) : null;
    if (!from || !canAnimate(el)) return setPhase('open');
    const run = el.animate([{ transform: flyTransform(from) }, { transform: 'none' }], { duration: OPEN_MS, easing: OPEN_EASING });
    const done = () => !closing.current && setPhase('open');
    run.finished.then(done, done);
  }, [ready, origin, stage]);

  const close = useCallback(
    (done: () => void) => {
      if (closing.current) return;
      closing.current = true;
      const el = stage.current;
      const target = animate ? targetRef.current() : null;
      const to = el && target ? flyFrom(target, el.getBoundingClientRect()) : null;
      if (!to || !canAnimate(el) || prefersReducedMotion()) return done();
      setPhase('closing');
      let finished = false;
      const finish = () => {
        if (finished) return;
        finished = true;
        done();
      };
      el.animate([{ transform: 'none' }, { transform: flyTransform(to) }], { duration: CLOSE_MS, easing: CLOSE_EASING, fill: 'forwards' }).finished.then(finish, finish);
      if (canAnimate(backdrop.current)) backdrop.current.animate([{ opacity: 1 }, { opacity: 0 }], { duration: CLOSE_MS, easing: CLOSE_EASING, fill: 'forwards' });
      // A page whose animations do not run (hidden) still closes.
      setTimeout(finish, CLOSE_MS + 150);
    },
    [animate, stage, backdrop],
  );
  return { phase, close };
}
