// The shapes the list virtualizer speaks in: keys, rows, ranges, scroll requests and commands.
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

export type ScrollEventKind = 'spurious' | 'readBack' | 'clampedReadBack' | 'clampedEcho' | 'external';
export type CommandPhase = 'queued' | 'smooth' | 'smoothLanded' | 'smoothFinishing' | 'instant';

/** A scroll command converging over frames. */
export interface ScrollCommand {
  index: number | null;
  align: ScrollAlign;
  toEnd: boolean;
  startedAt: number;
  lastTargetOffset: number;
  stableFrames: number;
  behavior: ScrollBehavior;
  phase: CommandPhase;
  samples: Array<{ t: number; offset: number }>;
}

/** A position written and not yet read back from the scroll element. */
export interface PendingWrite {
  target: number;
  smooth: boolean;
  lowMaxes: number[];
}
