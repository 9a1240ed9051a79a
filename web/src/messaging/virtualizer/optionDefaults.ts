// The list virtualizer's options as they stand when a caller leaves them out (or passes undefined).
import { defaultKeyExtractor, defaultRangeExtractor } from './scrollPlatform';
import type { ScrollBehavior, VirtualItem } from './virtualTypes';

export const DEFAULTS = {
  getItemKey: defaultKeyExtractor,
  keysKeptBefore: 0,
  overscan: 1,
  rangeExtractor: defaultRangeExtractor,
  paddingStart: 0,
  paddingEnd: 0,
  scrollPaddingStart: 0,
  scrollPaddingEnd: 0,
  scrollMargin: 0,
  gap: 0,
  horizontal: false,
  isRtl: false,
  lanes: 1,
  laneAssignmentMode: 'estimate' as const,
  initialOffset: 0,
  initialRect: { width: 0, height: 0 },
  initialMeasurementsCache: [] as VirtualItem[],
  indexAttribute: 'data-index',
  isScrollingResetDelay: 150,
  useScrollendEvent: false,
  useAnimationFrameWithResizeObserver: false,
  useCachedMeasurements: false,
  enabled: true,
  anchorTo: 'start' as const,
  followOnAppend: false as boolean | ScrollBehavior,
  scrollEndThreshold: 1,
  debug: false,
};
