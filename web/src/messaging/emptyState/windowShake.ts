// Shaking the main window: quick back-and-forth moves of at least 32 px, four reversals within
// three seconds. Window managers report a drag as many small moves, so a move counts from the
// last position that counted, not from the last event.

export type ShakeDirection = 'left' | 'right' | 'up' | 'down';

export interface ShakeState {
  lastAt: number | null;
  anchor: { x: number; y: number } | null;
  direction: ShakeDirection | null;
  reversals: number[];
}

export const SHAKE_GAP_MS = 900;
export const SHAKE_MIN_MOVE_PX = 32;
export const SHAKE_WINDOW_MS = 3000;
export const SHAKE_REVERSALS = 4;

export const freshShake = (): ShakeState => ({ lastAt: null, anchor: null, direction: null, reversals: [] });

const OPPOSITE: Record<ShakeDirection, ShakeDirection> = { left: 'right', right: 'left', up: 'down', down: 'up' };

/** Takes one move event; answers the next state and whether this move completed a shake. */
export function detectWindowShake(state: ShakeState, position: { x: number; y: number }, now: number): { state: ShakeState; shake: boolean } {
  if (state.lastAt === null || state.anchor === null || now < state.lastAt || now - state.lastAt > SHAKE_GAP_MS) {
    return { state: { lastAt: now, anchor: { ...position }, direction: null, reversals: [] }, shake: false };
  }
  const dx = position.x - state.anchor.x;
  const dy = position.y - state.anchor.y;
  if (Math.hypot(dx, dy) < SHAKE_MIN_MOVE_PX) return { state: { ...state, lastAt: now }, shake: false };
  const direction: ShakeDirection = Math.abs(dx) >= Math.abs(dy) ? (dx < 0 ? 'left' : 'right') : dy < 0 ? 'up' : 'down';
  let reversals = state.reversals.filter((t) => now - t <= SHAKE_WINDOW_MS);
  if (state.direction !== null && direction === OPPOSITE[state.direction]) reversals = [...reversals, now];
  else if (state.direction !== null && direction !== state.direction) reversals = [];
  const next: ShakeState = { lastAt: now, anchor: { ...position }, direction, reversals };
  if (reversals.length >= SHAKE_REVERSALS) return { state: { ...next, reversals: [] }, shake: true };
  return { state: next, shake: false };
}
