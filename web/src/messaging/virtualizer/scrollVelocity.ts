// The scroll velocity from recent position samples.
import { VELOCITY_WINDOW_MS } from './scrollTuning';

/** Whether the newer velocity is at least twice the older one in the same direction. */
export function isAccelerating(samples: ReadonlyArray<{ t: number; offset: number }>): boolean {
  const T = samples[samples.length - 1];
  if (!T) return false;
  const S = findOlder(samples, T.t - VELOCITY_WINDOW_MS);
  if (!S) return false;
  const O = findOlder(samples, S.t - VELOCITY_WINDOW_MS);
  if (!O) return false;
  const n = (T.offset - S.offset) / (T.t - S.t);
  const w = (S.offset - O.offset) / (S.t - O.t);
  return n * w >= 0 && Math.abs(n) >= 2 * Math.abs(w) && Math.abs(n) - Math.abs(w) >= 0.8;
}

export function findOlder(samples: ReadonlyArray<{ t: number; offset: number }>, notAfter: number) {
  for (let i = samples.length - 1; i >= 0; i--) if (samples[i].t <= notAfter) return samples[i];
  return undefined;
}

export function velocityOf(samples: ReadonlyArray<{ t: number; offset: number }>): number {
  const T = samples[samples.length - 1];
  if (!T) return 0;
  const S = findOlder(samples, T.t - VELOCITY_WINDOW_MS);
  if (!S || T.t === S.t) return 0;
  return Math.abs((T.offset - S.offset) / (T.t - S.t));
}
