// The arithmetic of the media viewers' gestures: zoom around a point, pan, pinch, the wheel, and
// the swipes that step through a gallery or close a viewer. Points are measured from the centre
// of the zoomed box; a view shows a content point p at translate + scale × p.

export interface View {
  scale: number;
  x: number;
  y: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface ZoomLimits {
  min: number;
  max: number;
  /** The image viewer centres the picture whenever it zooms out or stands at 1 or less. */
  recentreOnZoomOut?: boolean;
  /** An inline video keeps its zoomed picture covering the box (width, height). */
  cover?: { width: number; height: number };
}

export const IDENTITY: View = { scale: 1, x: 0, y: 0 };

export const IMAGE_ZOOM: ZoomLimits = { min: 0.4, max: 4, recentreOnZoomOut: true };
export const IMAGE_WHEEL_STEP = 1.15;
export const IMAGE_BUTTON_STEP = 0.25;
export const VIDEO_ZOOM: ZoomLimits = { min: 1, max: 10 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The view limited as the box asks: centred at 1 or less, or covering the box. */
export function settle(view: View, limits: ZoomLimits): View {
  const scale = clamp(view.scale, limits.min, limits.max);
  if (scale <= 1) return { scale, x: 0, y: 0 };
  if (!limits.cover) return { scale, x: view.x, y: view.y };
  const rx = ((scale - 1) * limits.cover.width) / 2;
  const ry = ((scale - 1) * limits.cover.height) / 2;
  return { scale, x: clamp(view.x, -rx, rx), y: clamp(view.y, -ry, ry) };
}

/** The scale changed to `next` with the content under `at` staying under it. */
export function zoomAround(view: View, next: number, at: Point, limits: ZoomLimits): View {
  const scale = clamp(next, limits.min, limits.max);
  if (limits.recentreOnZoomOut && scale < view.scale) return settle({ scale, x: 0, y: 0 }, limits);
  const k = scale / view.scale;
  return settle({ scale, x: at.x - k * (at.x - view.x), y: at.y - k * (at.y - view.y) }, limits);
}

/** A double click or double tap: 2 at the point, or back to 1 when zoomed. */
export function toggleZoomAt(view: View, at: Point, limits: ZoomLimits): View {
  if (view.scale !== 1) return settle(IDENTITY, limits);
  return zoomAround(view, 2, at, limits);
}

/** A drag from `from` to `to` moves a view that was `start` when it began. */
export function panned(start: View, from: Point, to: Point, limits: ZoomLimits): View {
  return settle({ scale: start.scale, x: start.x + to.x - from.x, y: start.y + to.y - from.y }, limits);
}

export interface PinchStart {
  view: View;
  mid: Point;
  distance: number;
}

/** Two fingers: the scale follows their distance, the content under their first midpoint follows the midpoint. */
export function pinched(start: PinchStart, mid: Point, distance: number, limits: ZoomLimits): View {
  const scale = clamp(start.view.scale * (distance / Math.max(1, start.distance)), limits.min, limits.max);
  const px = (start.mid.x - start.view.x) / start.view.scale;
  const py = (start.mid.y - start.view.y) / start.view.scale;
  return settle({ scale, x: mid.x - scale * px, y: mid.y - scale * py }, limits);
}

/** The video players' wheel: scale × e^(−clamp(deltaY × unit, ±500) × 0.002). */
export function videoWheelScale(scale: number, deltaY: number, deltaMode: number, boxHeight: number): number {
  const unit = deltaMode === 1 ? 16 : deltaMode === 2 ? boxHeight : 1;
  return scale * Math.exp(-clamp(deltaY * unit, -500, 500) * 0.002);
}

// ---------------------------------------------------------------------------------------------
// Swipes

export type Axis = 'x' | 'y';

/** The axis of a swipe once it has moved `after` px and one axis is 1.2 times the other, else null. */
export function swipeAxis(dx: number, dy: number, after: number): Axis | null {
  const ax = Math.abs(dx);
  const ay = Math.abs(dy);
  if (Math.max(ax, ay) < after) return null;
  if (ax >= 1.2 * ay) return 'x';
  if (ay >= 1.2 * ax) return 'y';
  return null;
}

/** A released swipe counts when it went `far` px, or `near` px faster than 0.45 px/ms. */
export function swipeCounts(distance: number, ms: number, far: number, near = 28): boolean {
  const d = Math.abs(distance);
  return d >= far || (d >= near && d / Math.max(1, ms) > 0.45);
}

/** The image viewer's horizontal swipe on release: +1 (next, moved left), −1 (previous) or 0. */
export function gallerySwipeStep(dx: number, ms: number): -1 | 0 | 1 {
  if (!swipeCounts(dx, ms, 64)) return 0;
  return dx < 0 ? 1 : -1;
}

/** How far the picture follows a horizontal swipe: the finger with neighbours, a fifth of it alone. */
export function galleryFollow(dx: number, several: boolean): number {
  return several ? dx : dx / 5;
}

/** The video viewer's swipe-to-close: where the picture stands while dragged, and the backdrop. */
export function swipeToCloseLook(dy: number, windowHeight: number): { y: number; scale: number; backdrop: number } {
  const d = Math.min(1, Math.abs(dy) / (0.7 * Math.max(1, windowHeight)));
  return { y: dy, scale: 1 - 0.1 * d, backdrop: 1 - d };
}

export const closesOnRelease = (dy: number, ms: number) => swipeCounts(dy, ms, 72);

/** The image viewer's vertical swipe (in the Android app) closes from 64 px on. */
export const imageSwipeCloses = (dy: number) => Math.abs(dy) >= 64;

/** While the image is dragged down or up: the backdrop fades over 0.65 × the window height, the controls with it. */
export function imageSwipeDownLook(dy: number, windowHeight: number): { backdrop: number; controls: number } {
  const d = Math.min(1, Math.abs(dy) / (0.65 * Math.max(1, windowHeight)));
  return { backdrop: 0.98 - 0.75 * d, controls: 1 - d };
}
