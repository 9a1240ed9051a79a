// Where the floating emoji panel goes: above or below its trigger (or at an anchor point), inside
// the window, with its arrow at the trigger's centre.
export const WINDOW_MARGIN = 8;
export const TRIGGER_GAP = 8;
export const ARROW_SIZE = 12;
export const ARROW_CORNER = 22;
export const MIN_WIDTH = 160;
export const MIN_HEIGHT = 120;
export const RESIZE_MIN = 220;
export const RESIZE_MAX = 760;

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Placement {
  left: number;
  top: number;
  width: number;
  height: number;
  side: 'above' | 'below' | 'point';
  arrowLeft: number | null;
  /** The room for the panel on its side (the resize limit). */
  room: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));

export function placePanel(opts: { trigger?: Rect | null; point?: { x: number; y: number } | null; width: number; height: number; viewport: { width: number; height: number } }): Placement {
  const { viewport } = opts;
  const width = clamp(opts.width, MIN_WIDTH, Math.max(MIN_WIDTH, viewport.width - 2 * WINDOW_MARGIN));
  if (!opts.trigger) {
    const room = viewport.height - 2 * WINDOW_MARGIN;
    const height = clamp(opts.height, MIN_HEIGHT, Math.max(MIN_HEIGHT, room));
    const p = opts.point ?? { x: viewport.width / 2, y: viewport.height / 2 };
    return {
      left: clamp(p.x, WINDOW_MARGIN, viewport.width - WINDOW_MARGIN - width),
      top: clamp(p.y, WINDOW_MARGIN, viewport.height - WINDOW_MARGIN - height),
      width,
      height,
      side: 'point',
      arrowLeft: null,
      room,
    };
  }
  const t = opts.trigger;
  const above = t.top - TRIGGER_GAP - WINDOW_MARGIN;
  const below = viewport.height - (t.top + t.height) - TRIGGER_GAP - WINDOW_MARGIN;
  const side = above >= opts.height || above > below ? 'above' : 'below';
  const room = Math.max(0, side === 'above' ? above : below);
  const height = clamp(opts.height, Math.min(MIN_HEIGHT, room), Math.max(Math.min(MIN_HEIGHT, room), room));
  const centre = t.left + t.width / 2;
  const left = clamp(centre - width / 2, WINDOW_MARGIN, viewport.width - WINDOW_MARGIN - width);
  const top = side === 'above' ? t.top - TRIGGER_GAP - height : t.top + t.height + TRIGGER_GAP;
  const arrowLeft = clamp(centre - left - ARROW_SIZE / 2, ARROW_CORNER, Math.max(ARROW_CORNER, width - ARROW_CORNER - ARROW_SIZE));
  return { left, top, width, height, side, arrowLeft, room };
}

/** A resized panel's height: between 220 and the smaller of 760 and the room. */
export const clampResized = (height: number, room: number) => clamp(height, RESIZE_MIN, Math.max(RESIZE_MIN, Math.min(RESIZE_MAX, room)));
