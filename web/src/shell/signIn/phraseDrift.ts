// Shown phrases' motion, driven by one shared timer rather than running CSS animations: a phrase
// fades in over the first 9 % of its duration, drifts 18 px over it a whole pixel at a time, and
// fades out over the last 8 %. A running animation makes the engine draw every frame (in a
// software-drawn window the whole window), though the drift moves a pixel only about twice a
// second. Every frame the page draws here is one in which something changed, and the changes of
// all shown phrases fall on the same instants: pixel steps on one shared clock (so six phrases
// drifting at once cost one frame per step, not six), fades on a grid that holds every step's
// instant (a step while another phrase fades costs no frame of its own), and the timer sleeps
// until the next change.

/** The shared clock's step: a drifting phrase moves only on its instants (a pixel, now and then two). */
export const STEP_MS = 450;
/** How far a phrase drifts over its whole duration. */
export const DRIFT_PX = 18;
/** The fades' resolution: a third of a step, so that each step falls on a fade's instant. */
export const TICK_MS = STEP_MS / 3;
const FADE_IN = 0.09;
const FADE_OUT = 0.08;

export interface PhraseLook {
  opacity: number;
  /** The offset along the drift in whole pixels, signed by the direction. */
  offset: number;
}

const steps = (time: number) => Math.floor(time / STEP_MS);

/** The drift in whole pixels after `taken` of the phrase's steps of the shared clock. */
function driftAfter(taken: number, start: number, duration: number): number {
  const total = Math.max(1, steps(start + duration) - steps(start));
  return Math.round((DRIFT_PX * Math.min(total, Math.max(0, taken))) / total);
}

/** How a phrase shown from `start` for `duration` ms looks at `now` (times on one clock). */
export function phraseLook(now: number, start: number, duration: number, direction: -1 | 1): PhraseLook {
  const t = Math.min(1, Math.max(0, (now - start) / duration));
  const opacity = t < FADE_IN ? t / FADE_IN : t > 1 - FADE_OUT ? (1 - t) / FADE_OUT : 1;
  const offset = driftAfter(steps(now) - steps(start), start, duration);
  return { opacity: Math.round(opacity * 100) / 100, offset: offset * direction };
}

/** The first step of the shared clock after `now` at which the phrase's drift moves. */
function nextMove(now: number, start: number, duration: number): number {
  const taken = steps(now) - steps(start);
  const at = driftAfter(taken, start, duration);
  for (let next = taken + 1; next <= steps(start + duration) - steps(start); next++) {
    if (driftAfter(next, start, duration) !== at) return (steps(start) + next) * STEP_MS;
  }
  return Infinity;
}

const nextMultiple = (time: number, of: number) => (Math.floor(time / of) + 1) * of;

/** The next moment after `now` at which the phrase's look can change (Infinity once it is over). */
export function nextChange(now: number, start: number, duration: number): number {
  const end = start + duration;
  if (now >= end) return Infinity;
  const fadeOutFrom = end - duration * FADE_OUT;
  if (now < start + duration * FADE_IN || now >= fadeOutFrom) return Math.min(end, nextMultiple(now, TICK_MS));
  return Math.min(nextMove(now, start, duration), Math.ceil(fadeOutFrom / TICK_MS) * TICK_MS);
}

interface Moving {
  element: HTMLElement;
  start: number;
  duration: number;
  direction: -1 | 1;
  last: PhraseLook | null;
}

const moving = new Set<Moving>();
let timer: ReturnType<typeof setTimeout> | null = null;

function paint(phrase: Moving, now: number): void {
  const look = phraseLook(now, phrase.start, phrase.duration, phrase.direction);
  const last = phrase.last;
  if (!last || last.opacity !== look.opacity) phrase.element.style.opacity = String(look.opacity);
  if (!last || last.offset !== look.offset) phrase.element.style.transform = `translateX(${look.offset}px)`;
  phrase.last = look;
}

function schedule(now: number): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  let next = Infinity;
  for (const phrase of moving) next = Math.min(next, nextChange(now, phrase.start, phrase.duration));
  if (next !== Infinity) timer = setTimeout(tick, Math.max(0, Math.ceil(next - now)));
}

function tick(): void {
  timer = null;
  const now = performance.now();
  for (const phrase of moving) paint(phrase, now);
  schedule(now);
}

/** Starts a phrase's motion on its element; answers the stop. The timer runs only while one moves. */
export function startDrift(element: HTMLElement, duration: number, direction: -1 | 1): () => void {
  const phrase: Moving = { element, start: performance.now(), duration, direction, last: null };
  paint(phrase, phrase.start);
  moving.add(phrase);
  schedule(phrase.start);
  return () => {
    moving.delete(phrase);
    if (moving.size === 0 && timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
  };
}
