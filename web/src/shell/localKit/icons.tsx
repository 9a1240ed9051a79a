// The few line icons and the product logo that the sign-in, welcome and invite screens draw,
// until the shared interface kit provides its icon set.
import type { ReactElement } from 'react';

const PATHS: Record<string, string> = {
  messages: 'M4 5h16v11H8l-4 4zM8 9h8M8 12h5',
  world: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z',
  headphones: 'M4 15v-3a8 8 0 0 1 16 0v3M4 15h3v5H5a1 1 0 0 1-1-1zM20 15h-3v5h2a1 1 0 0 0 1-1z',
  theme: 'M12 3a9 9 0 1 0 9 9c0-1.3-1-2-2.2-2H16a2 2 0 0 1-2-2V5.2C14 4 13.3 3 12 3zM7.5 12.5h.01M9.5 8h.01',
  bot: 'M6 9h12v10H6zM12 5v4M9 13h.01M15 13h.01M9.5 16.5h5M3 13v3M21 13v3',
  lock: 'M6 11h12v9H6zM8.5 11V8a3.5 3.5 0 0 1 7 0v3',
  refresh: 'M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7',
  check: 'M5 12.5l4.5 4.5L19 7.5',
  minus: 'M5 12h14',
  square: 'M6 6h12v12H6z',
  x: 'M6 6l12 12M18 6L6 18',
  chevronDown: 'M6 9l6 6 6-6',
  chevronUp: 'M6 15l6-6 6 6',
  verified: 'M12 3l2.4 1.8 3 .2.9 2.9 2 2.1-1 2.9.1 3-2.7 1.4-1.6 2.6-3-.5L12 21l-2.1-1.6-3 .5-1.6-2.6L2.6 15.9l.1-3-1-2.9 2-2.1.9-2.9 3-.2zM8.5 12l2.5 2.5 4.5-5',
};

export function Icon({ name, size = 16, className }: { name: string; size?: number; className?: string }): ReactElement {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={PATHS[name] ?? ''} />
    </svg>
  );
}

export function ProductLogo({ size = 32, className }: { size?: number; className?: string }): ReactElement {
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <rect x="2" y="2" width="28" height="28" rx="9" fill="var(--accent-primary, #5b8def)" />
      <path d="M10 11h12M16 11v12" stroke="#fff" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}
