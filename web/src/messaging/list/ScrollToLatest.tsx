// The button that takes a conversation scrolled up back to its newest messages. It shows while
// the list is more than 160 px from its bottom; a click glides there on an ease-in-out curve
// whose time grows with the distance, follows a bottom that still grows, and gives way at once
// to the user's own wheel, touch or press.
import { useEffect, useState, type RefObject } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { prefersReducedMotion } from './motion';

export const SHOW_FROM_PX = 160;
export const SETTLED_MS = 100;
export const OVERRUN_MS = 1000;

const distanceToEnd = (el: HTMLElement) => el.scrollHeight - el.scrollTop - el.clientHeight;

/** The glide's time for a distance: none for a step or reduced motion, else 360 to 850 ms. */
export function glideMs(distance: number, reducedMotion: boolean): number {
  if (reducedMotion || distance <= 1) return 0;
  return Math.min(850, Math.max(360, 220 + Math.log2(distance + 1) * 38));
}

export const easeInOutCubic = (p: number) => (p < 0.5 ? 4 * p * p * p : 1 - (-2 * p + 2) ** 3 / 2);

const keyboardMoving = () => document.documentElement.classList.contains('android-composer-restoring-keyboard') || document.documentElement.classList.contains('android-ime-animating');

function useFarFromEnd(scrollRef: RefObject<HTMLElement | null>): boolean {
  const [far, setFar] = useState(false);
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    let frame = 0;
    const measure = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (keyboardMoving()) return measure();
        setFar(distanceToEnd(el) > SHOW_FROM_PX);
      });
    };
    measure();
    el.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    window.addEventListener('tuvimo:composer-panel-change', measure);
    const sizes = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    sizes?.observe(el);
    if (el.firstElementChild) sizes?.observe(el.firstElementChild);
    const children = typeof MutationObserver === 'function' ? new MutationObserver(measure) : null;
    children?.observe(el, { childList: true, subtree: false });
    return () => {
      cancelAnimationFrame(frame);
      el.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
      window.removeEventListener('tuvimo:composer-panel-change', measure);
      sizes?.disconnect();
      children?.disconnect();
    };
  }, [scrollRef]);
  return far;
}

/** Glides the list to its bottom; answers the cancel. */
export function glideToEnd(el: HTMLElement, now: () => number = () => performance.now()): () => void {
  const from = el.scrollTop;
  const duration = glideMs(distanceToEnd(el), prefersReducedMotion());
  const started = now();
  let frame = 0;
  let lastBottom = -1;
  let stillSince = 0;
  const stop = () => {
    cancelAnimationFrame(frame);
    el.removeEventListener('wheel', stop);
    el.removeEventListener('touchstart', stop);
    el.removeEventListener('pointerdown', stop);
  };
  el.addEventListener('wheel', stop, { passive: true });
  el.addEventListener('touchstart', stop, { passive: true });
  el.addEventListener('pointerdown', stop);
  const step = () => {
    const t = now();
    const bottom = el.scrollHeight - el.clientHeight;
    const p = duration === 0 ? 1 : Math.min(1, (t - started) / duration);
    // Towards the bottom as it is now; never backwards.
    const to = Math.max(el.scrollTop, p >= 1 ? bottom : from + (bottom - from) * easeInOutCubic(p));
    if (to !== el.scrollTop) el.scrollTop = to;
    if (p >= 1) {
      if (bottom !== lastBottom) {
        lastBottom = bottom;
        stillSince = t;
      }
      if (t - stillSince >= SETTLED_MS || t - started - duration >= OVERRUN_MS) return stop();
    }
    frame = requestAnimationFrame(step);
  };
  step();
  return stop;
}

export function ScrollToLatest({ scrollRef }: { scrollRef: RefObject<HTMLElement | null> }) {
  const text = useDictionaryText();
  const far = useFarFromEnd(scrollRef);
  if (!far) return null;
  const label = text('messages.scrollToLatest');
  return (
    <button
      type="button"
      className="message-list-latest"
      aria-label={label}
      title={label}
      onClick={() => {
        const el = scrollRef.current;
        if (el) glideToEnd(el);
      }}
    >
      <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true">
        <path d="M6 9l6 6 6-6" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    </button>
  );
}
