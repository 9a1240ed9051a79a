// Viewport breakpoints and media-query hooks: how screens choose between desktop and mobile layouts.
import { useEffect, useState } from 'react';

export const BREAKPOINTS = { mobile: 480, compact: 768, tablet: 1024 } as const;

export type Breakpoint = 'mobile' | 'compact' | 'tablet' | 'desktop';

export interface ViewportState {
  breakpoint: Breakpoint;
  width: number;
  height: number;
  isMobile: boolean;
  isNarrow: boolean;
  isDesktop: boolean;
  showDrawer: boolean;
  isLandscape: boolean;
}

export interface ViewportInput {
  width: number;
  height: number;
  coarsePointer: boolean;
  /** The screen orientation type where the platform reports one ("landscape-primary", …). */
  orientationType?: string | null;
}

export function computeViewport({ width: w, height: h, coarsePointer, orientationType }: ViewportInput): ViewportState {
  const landscapePhone = w > h && h <= 600 && coarsePointer;
  const base = { width: w, height: h, isMobile: false, isNarrow: false, isDesktop: false, showDrawer: false, isLandscape: false };
  let state: ViewportState;
  if (w <= BREAKPOINTS.mobile) state = { ...base, breakpoint: 'mobile', isMobile: true, showDrawer: true };
  else if (w <= BREAKPOINTS.compact || landscapePhone) state = { ...base, breakpoint: 'compact', isMobile: true, showDrawer: true };
  else if (w <= BREAKPOINTS.tablet) state = { ...base, breakpoint: 'tablet', isNarrow: true, showDrawer: true };
  else state = { ...base, breakpoint: 'desktop', isDesktop: true };
  if (state.isMobile) {
    state.isLandscape = typeof orientationType === 'string' && orientationType ? orientationType.startsWith('landscape') : w > h;
  }
  return state;
}

function matches(query: string): boolean {
  try {
    return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(query).matches;
  } catch {
    return false;
  }
}

function readViewport(): ViewportState {
  if (typeof window === 'undefined') return computeViewport({ width: 1024, height: 768, coarsePointer: false });
  let orientationType: string | null = null;
  try {
    orientationType = window.screen?.orientation?.type ?? null;
  } catch {
    orientationType = null;
  }
  return computeViewport({
    width: window.innerWidth,
    height: window.innerHeight,
    coarsePointer: matches('(pointer: coarse)'),
    orientationType,
  });
}

export function useViewportBreakpoint(): ViewportState {
  const [state, setState] = useState<ViewportState>(readViewport);
  useEffect(() => {
    let frame: number | null = null;
    const update = () => {
      if (frame !== null) return;
      frame = window.requestAnimationFrame(() => {
        frame = null;
        const next = readViewport();
        setState((current) =>
          current.width === next.width && current.height === next.height && current.breakpoint === next.breakpoint ? current : next,
        );
      });
    };
    const visual = window.visualViewport ?? null;
    window.addEventListener('resize', update, { passive: true });
    window.addEventListener('orientationchange', update);
    visual?.addEventListener('resize', update);
    update();
    return () => {
      window.removeEventListener('resize', update);
      window.removeEventListener('orientationchange', update);
      visual?.removeEventListener('resize', update);
      if (frame !== null) window.cancelAnimationFrame(frame);
    };
  }, []);
  return state;
}

export function useMediaQuery(query: string, fallback = false): boolean {
  const supported = typeof window !== 'undefined' && typeof window.matchMedia === 'function';
  const [value, setValue] = useState(() => (supported ? matches(query) : fallback));
  useEffect(() => {
    if (!supported) {
      setValue(fallback);
      return;
    }
    let list: MediaQueryList;
    try {
      list = window.matchMedia(query);
    } catch {
      setValue(fallback);
      return;
    }
    const update = () => setValue(list.matches);
    update();
    list.addEventListener?.('change', update);
    return () => list.removeEventListener?.('change', update);
  }, [query, fallback, supported]);
  return value;
}

export const MOBILE_LAYOUT_QUERY = '(max-width: 767px), (max-height: 600px) and (pointer: coarse) and (orientation: landscape)';

export function useMobileLayout(): boolean {
  return useMediaQuery(MOBILE_LAYOUT_QUERY);
}
