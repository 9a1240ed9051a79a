// How the message list reads the user's scrolling: a smoothed speed that tells a fast scroll
// (mount fewer rows per frame, let bubbles appear in a short cascade) from an ordinary one.

export const FAST_SCROLL_PX_PER_MS = 1.1;
export const SPEED_PAUSE_MS = 120;
export const SCROLLING_FOR_MS = 1500;
export const CASCADE_STEP_MS = 14;
export const CASCADE_LAST_MS = 56;
export const CASCADE_BAND_PX = 200;

/** The smoothed speed of the scroll position in px/ms: 0.4 × old + 0.6 × new per scroll event. */
export class ScrollSpeed {
  speed = 0;
  private t = -1;
  private offset = 0;

  update(offset: number, now: number, viewport: number): number {
    const dt = now - this.t;
    const dy = Math.abs(offset - this.offset);
    if (this.t < 0 || dt > SPEED_PAUSE_MS || dy > 3 * viewport) this.speed = 0;
    else if (dt > 0) this.speed = 0.4 * this.speed + 0.6 * (dy / dt);
    this.t = now;
    this.offset = offset;
    return this.speed;
  }

  get fast(): boolean {
    return this.speed >= FAST_SCROLL_PX_PER_MS;
  }

  reset(): void {
    this.speed = 0;
    this.t = -1;
  }
}

/** The delay of the n-th bubble of a cascade: 0, 14, 28, 42, then 56 ms for every further one. */
export const cascadeDelay = (step: number) => Math.min(step * CASCADE_STEP_MS, CASCADE_LAST_MS);

/**
 * Bubbles that come into view during a fast scroll appear one after another. Bubbles seen while
 * the list moves slowly are only remembered, so nothing already on screen flashes.
 */
export type AppearingBubble = { el: HTMLElement; top: number };

export class AppearingCascade {
  private seen = new WeakSet<Element>();
  private step = 0;
  private runningUntil = 0;

  /** Reads only: the bubbles newly in view (kept when animating). Call before any style writes. */
  collect(list: HTMLElement, animate: boolean): AppearingBubble[] {
    const view = list.getBoundingClientRect();
    const low = view.top - CASCADE_BAND_PX;
    const high = view.bottom + CASCADE_BAND_PX;
    const outside = (box: DOMRect) => box.bottom < low || box.top > high;
    const fresh: AppearingBubble[] = [];
    // Most mounted rows lie beyond the band: one box per row skips them, instead of one per bubble
    // on every scroll event.
    const rows = list.querySelectorAll<HTMLElement>('.message-list-row');
    for (const group of rows.length > 0 ? rows : [list]) {
      if (group !== list && outside(group.getBoundingClientRect())) continue;
      for (const el of group.querySelectorAll<HTMLElement>('.message-bubble')) {
        if (this.seen.has(el)) continue;
        const box = el.getBoundingClientRect();
        if (outside(box)) continue;
        this.seen.add(el);
        if (animate) fresh.push({ el, top: box.top });
      }
    }
    return fresh;
  }

  /** Writes only: starts the cascade over what `collect` found. */
  start(fresh: AppearingBubble[], backward: boolean, now: number): void {
    if (fresh.length === 0) return;
    // In the direction of travel: moving up, from the lowest new bubble upwards; moving down, the
    // other way.
    fresh.sort((a, b) => (backward ? b.top - a.top : a.top - b.top));
    if (now > this.runningUntil) this.step = 0;
    for (const { el } of fresh) {
      const delay = cascadeDelay(this.step++);
      el.classList.add('chat-message-appearing');
      el.style.setProperty('--message-reveal-delay', `${delay}ms`);
      const done = () => {
        el.classList.remove('chat-message-appearing');
        el.style.removeProperty('--message-reveal-delay');
        el.removeEventListener('animationend', done);
        el.removeEventListener('animationcancel', done);
      };
      el.addEventListener('animationend', done);
      el.addEventListener('animationcancel', done);
      this.runningUntil = Math.max(this.runningUntil, now + delay + 240);
    }
  }
}

export const prefersReducedMotion = () => typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;

/** Where a passed day pill rests: 6 px below the top, plus the audio bar, plus 10 px of slack. */
export const DAY_PILL_TOP_PX = 6;
const PASSED_SLACK_PX = 10;

/**
 * Marks the day pills whose place has moved above their resting place; the style sheet hides a
 * passed pill while the list is still, and shows a continuation pill only while it scrolls.
 */
export function markPassedDayPills(list: HTMLElement, audioBar = 0): void {
  applyDayPillMarks(readDayPillMarks(list, audioBar));
}

export type DayPillMark = [pill: HTMLElement, passed: boolean];

/** Reads only, so a scroll handler can take every measurement before it writes a class. */
export function readDayPillMarks(list: HTMLElement, audioBar = 0): DayPillMark[] {
  const top = list.getBoundingClientRect().top + audioBar;
  const marks: DayPillMark[] = [];
  for (const section of list.querySelectorAll<HTMLElement>('.message-day-section')) {
    const pill = section.firstElementChild as HTMLElement | null;
    if (!pill) continue;
    const separator = section.querySelector<HTMLElement>(':scope > .message-day-separator');
    // A continuation's place is passed once its pill sticks (its label then rests 6 px down).
    const passed = separator ? separator.getBoundingClientRect().bottom < top + DAY_PILL_TOP_PX + PASSED_SLACK_PX : section.getBoundingClientRect().top < top - DAY_PILL_TOP_PX;
    marks.push([pill, passed]);
  }
  return marks;
}

export function applyDayPillMarks(marks: DayPillMark[]): void {
  for (const [pill, passed] of marks) pill.classList.toggle('message-day-pill--passed', passed);
}
