// Shown phrases' motion, driven by one shared timer rather than running CSS animations: a phrase
// fades in over the first 9 % of its duration, moves whole pixels along its 18 px drift, and fades
// out over the last 8 %. A running animation makes the engine draw every frame (in a software-drawn
// window the whole window, about a quarter of a core), though the drift moves a pixel only twice a
// second; here the page draws at most ten times a second, and not at all between pixel steps.

export const DRIFT_PX = 18;
export const TICK_MS = 100;
const FADE_IN = 0.09;
const FADE_OUT = 0.08;

export interface PhraseLook {
  opacity: number;
  /** The offset along the drift in whole pixels, signed by the direction. */
  offset: number;
}

/** How a phrase looks `elapsed` ms after it appeared. */
export function phraseLook(elapsed: number, duration: number, direction: -1 | 1): PhraseLook {
  const t = Math.min(1, Math.max(0, elapsed / duration));
  const opacity = t < FADE_IN ? t / FADE_IN : t > 1 - FADE_OUT ? (1 - t) / FADE_OUT : 1;
  return { opacity: Math.round(opacity * 100) / 100, offset: Math.floor(t * DRIFT_PX) * direction };
}

interface Moving {
  element: HTMLElement;
  start: number;
  duration: number;
  direction: -1 | 1;
  last: PhraseLook | null;
}

const moving = new Set<Moving>();
let ticker: ReturnType<typeof setInterval> | null = null;

function paint(phrase: Moving, now: number): void {
  const look = phraseLook(now - phrase.start, phrase.duration, phrase.direction);
  const last = phrase.last;
  if (!last || last.opacity !== look.opacity) phrase.element.style.opacity = String(look.opacity);
  if (!last || last.offset !== look.offset) phrase.element.style.transform = `translateX(${look.offset}px)`;
  phrase.last = look;
}

function tick(): void {
  const now = performance.now();
  for (const phrase of moving) paint(phrase, now);
}

/** Starts a phrase's motion on its element; answers the stop. The timer runs only while one moves. */
export function startDrift(element: HTMLElement, duration: number, direction: -1 | 1): () => void {
  const phrase: Moving = { element, start: performance.now(), duration, direction, last: null };
  paint(phrase, phrase.start);
  moving.add(phrase);
  ticker ??= setInterval(tick, TICK_MS);
  return () => {
    moving.delete(phrase);
    if (moving.size === 0 && ticker !== null) {
      clearInterval(ticker);
      ticker = null;
    }
  };
}
