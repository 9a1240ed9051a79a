// What the virtualizer asks of the platform, each answer kept once, and the small helpers its layout uses.
import type { Key, ScrollElement, Range } from './virtualTypes';

let iosMemo: boolean | null = null;
let anchorMemo: boolean | null = null;

export function isIOS(): boolean {
  if (iosMemo === null) {
    if (typeof navigator === 'undefined') iosMemo = false;
    else {
      const ua = navigator.userAgent || '';
      iosMemo = /iPhone|iPod|iPad/.test(ua) || (navigator.platform === 'MacIntel' && (navigator.maxTouchPoints ?? 0) > 1);
    }
  }
  return iosMemo;
}

export function supportsOverflowAnchor(): boolean {
  if (anchorMemo === null) {
    try {
      anchorMemo = typeof CSS !== 'undefined' && typeof CSS.supports === 'function' && CSS.supports('overflow-anchor: auto');
    } catch {
      anchorMemo = false;
    }
  }
  return anchorMemo;
}

/** Forgets the platform tests (tests stub the platform between cases). */
export function resetPlatformTestsForTests(): void {
  iosMemo = null;
  anchorMemo = null;
}

// ---------------------------------------------------------------------------------------------
// Small helpers

export const isWindow = (value: unknown): value is Window =>
  !!value && typeof value === 'object' && (value as Window).window === value;

export function windowOf(element: ScrollElement): Window | null {
  if (isWindow(element)) return element;
  return (element as Element).ownerDocument?.defaultView ?? null;
}

export function clockOf(win: Window | null): () => number {
  const perf = win?.performance ?? (typeof performance !== 'undefined' ? performance : undefined);
  return perf && typeof perf.now === 'function' ? () => perf.now() : () => Date.now();
}

/** Recomputes only when one of the inputs differs by identity, or their number differs. */
export function memo<Deps extends readonly unknown[], R>(getDeps: () => Deps, compute: (deps: Deps) => R): () => R {
  let deps: readonly unknown[] | null = null;
  let value: R;
  return (): R => {
    const next = getDeps();
    if (deps && sameDeps(deps, next)) return value;
    deps = next;
    value = compute(next);
    return value;
  };
}

// A plain loop: the layout's memos are read many times a render.
export function sameDeps(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}

export type WindowWithObserver = Window & { ResizeObserver?: typeof ResizeObserver };

export function defaultKeyExtractor(index: number): Key {
  return index;
}

export function defaultRangeExtractor(range: Range): number[] {
  const start = Math.max(range.startIndex - range.overscan, 0);
  const end = Math.min(range.endIndex + range.overscan, range.count - 1);
  const out: number[] = [];
  for (let i = start; i <= end; i++) out.push(i);
  return out;
}
