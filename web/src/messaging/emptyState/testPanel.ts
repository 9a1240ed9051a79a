// Test helpers of the empty-state suites: a React root on a fresh element, and reduced motion.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { vi } from 'vitest';

/** Answers "prefers-reduced-motion" with what `reduced` says at each query. */
export function stubReducedMotion(reduced: () => boolean): void {
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduced() && query.includes('reduce'), media: query, addEventListener() {}, removeEventListener() {} }));
}

export function mountHost(): { host: HTMLDivElement; root: Root; unmount(): void } {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  return {
    host,
    root,
    unmount() {
      act(() => root.unmount());
      host.remove();
      vi.unstubAllGlobals();
      vi.useRealTimers();
    },
  };
}
