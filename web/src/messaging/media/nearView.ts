// Whether an element has come near the visible part of the area that scrolls it: media widgets
// start their work (a waveform, a decryption) only then.
import { useEffect, useState, type RefObject } from 'react';

/** The nearest ancestor that scrolls, the root its nearness is measured against (none: the window). */
export function scrollingArea(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const style = getComputedStyle(p);
    if (/(auto|scroll)/.test(`${style.overflowY} ${style.overflowX}`)) return p;
  }
  return null;
}

/** Becomes true, and stays so, once the element comes within `margin` px of its scrolling area's view. */
export function useNearView(ref: RefObject<HTMLElement | null>, margin: number): boolean {
  const [near, setNear] = useState(false);
  useEffect(() => {
    const element = ref.current;
    if (!element || near) return;
    if (typeof IntersectionObserver === 'undefined') {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), {
      root: scrollingArea(element),
      rootMargin: `${margin}px 0px`,
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, near, margin]);
  return near;
}
