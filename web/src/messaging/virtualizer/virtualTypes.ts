// The shapes the list virtualizer speaks in: keys, rows, ranges and scroll requests.
export type Key = number | string | bigint;
export type ScrollAlign = 'start' | 'center' | 'end' | 'auto';
export type ScrollBehavior = 'auto' | 'smooth' | 'instant';
export type ScrollElement = Element | Window;

export interface VirtualItem {
  index: number;
  key: Key;
  start: number;
  size: number;
  end: number;
  lane: number;
}

export interface Rect {
  width: number;
  height: number;
}

export interface ScrollToOptions {
  adjustments?: number;
  behavior?: ScrollBehavior;
}

export interface Range {
  startIndex: number;
  endIndex: number;
  overscan: number;
  count: number;
}
