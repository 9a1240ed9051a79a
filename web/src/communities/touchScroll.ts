// A finger that scrolled the channel list lifts over some row: that press is part of the scroll,
// so its click and its long-press menu are dropped. Mouse presses never count.
const SLOP = 10;
const AFTER_MS = 500;

export interface TouchScrollGuard {
  start(x: number, y: number): void;
  move(x: number, y: number): void;
  /** The list scrolled: part of the touch when a finger is down. */
  scroll(): void;
  end(): void;
  /** The press now arriving belongs to a touch that scrolled (during it, or just after it lifted). */
  swallows(): boolean;
}

export function touchScrollGuard(now: () => number = () => Date.now()): TouchScrollGuard {
  let touching = false;
  let scrolled = false;
  let from = { x: 0, y: 0 };
  let endedAt = -Infinity;
  return {
    start(x, y) {
      touching = true;
      scrolled = false;
      from = { x, y };
    },
    move(x, y) {
      if (touching && Math.hypot(x - from.x, y - from.y) > SLOP) scrolled = true;
    },
    scroll() {
      if (touching) scrolled = true;
    },
    end() {
      if (!touching) return;
      touching = false;
      endedAt = now();
    },
    swallows() {
      return scrolled && (touching || now() - endedAt < AFTER_MS);
    },
  };
}
