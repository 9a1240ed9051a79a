// The overlay scrollbars' numbers: thumb lengths and offsets, edge fades, drag and track-click
// positions. Pure, so the table of cases can be checked without a layout engine.

export const MIN_THUMB_PX = 32;
export const THUMB_THICKNESS_PX = 5;
export const TRACK_SIDE_PADDING_PX = 2;
export const TRACK_END_PADDING_PX = 2;
export const MIN_OVERFLOW_PX = 2;
export const SCROLLBAR_HIDE_DELAY_MS = 1500;

const ENDS = 2 * TRACK_END_PADDING_PX;

export interface ThumbGeometry {
  visible: boolean;
  /** From the track's start (the vertical thumb's top is inside the track's end padding). */
  offset: number;
  length: number;
}

export interface EdgeFades {
  top: boolean;
  bottom: boolean;
}

export const NO_THUMB: ThumbGeometry = { visible: false, offset: 0, length: 0 };

/** Top and bottom fades: content hidden beyond that edge. */
export function edgeFades(scrollHeight: number, clientHeight: number, scrollTop: number): EdgeFades {
  const overflow = scrollHeight - clientHeight;
  return {
    top: overflow >= MIN_OVERFLOW_PX && scrollTop > 1,
    bottom: overflow >= MIN_OVERFLOW_PX && scrollTop < overflow - 1,
  };
}

/** `trackLength` is the track's own height, or the client height while there is no track. */
export function verticalThumb(scrollHeight: number, clientHeight: number, scrollTop: number, trackLength = clientHeight): ThumbGeometry {
  const overflow = scrollHeight - clientHeight;
  if (overflow < MIN_OVERFLOW_PX) return NO_THUMB;
  const usable = Math.max(1, trackLength - ENDS);
  const length = Math.max(MIN_THUMB_PX, (trackLength / scrollHeight) * usable);
  const free = usable - length;
  return { visible: true, offset: free > 0 ? (scrollTop / overflow) * free : 0, length };
}

export function horizontalThumb(scrollWidth: number, clientWidth: number, scrollLeft: number): ThumbGeometry {
  const overflow = scrollWidth - clientWidth;
  if (overflow < MIN_OVERFLOW_PX) return NO_THUMB;
  const usable = clientWidth - ENDS;
  const length = Math.max(MIN_THUMB_PX, (clientWidth / scrollWidth) * usable);
  const free = usable - length;
  return { visible: true, offset: free > 0 ? (scrollLeft / overflow) * free + TRACK_END_PADDING_PX : TRACK_END_PADDING_PX, length };
}

/** Whether a new geometry is worth a render: a visibility change, or a move of half a pixel. */
export function thumbChanged(a: ThumbGeometry, b: ThumbGeometry): boolean {
  return a.visible !== b.visible || Math.abs(a.offset - b.offset) >= 0.5 || Math.abs(a.length - b.length) >= 0.5;
}

/** The scroll position after dragging the thumb by `delta` pixels; null when nothing can move. */
export function dragScroll(
  startScroll: number,
  delta: number,
  trackLength: number,
  thumbLength: number,
  overflow: number,
  scrollSize: number,
): number | null {
  const free = trackLength - ENDS - thumbLength;
  if (free <= 0) return null;
  return Math.min(scrollSize, Math.max(0, startScroll + (delta / free) * overflow));
}

/** The scroll position of a click in the track at `pointer` (track start at `trackStart`). */
export function trackClickScroll(pointer: number, trackStart: number, trackLength: number, overflow: number): number {
  const fraction = (pointer - trackStart - TRACK_END_PADDING_PX) / (trackLength - ENDS);
  return Math.min(1, Math.max(0, Number.isFinite(fraction) ? fraction : 0)) * overflow;
}
