import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setViewerHost } from '../api/hosts';
import { HostBadge } from './HostBadge';
import { placeTooltip } from './Tooltip';
import { mountedRoot } from '../testing/mountedRoot';

describe('tooltip placement', () => {
  const viewport = { width: 1000, height: 600 };
  const bubble = { width: 100, height: 30 };
  it.each([
    ['top', { left: 450, top: 300, width: 100, height: 20 }, { left: 450, top: 262 }],
    ['bottom', { left: 450, top: 300, width: 100, height: 20 }, { left: 450, top: 328 }],
    ['left', { left: 450, top: 300, width: 100, height: 20 }, { left: 342, top: 295 }],
    ['right', { left: 450, top: 300, width: 100, height: 20 }, { left: 558, top: 295 }],
    // Kept 8 px inside the window.
    ['top', { left: 0, top: 5, width: 20, height: 20 }, { left: 8, top: 8 }],
    ['right', { left: 960, top: 590, width: 30, height: 10 }, { left: 892, top: 562 }],
  ] as const)('%s of %j', (position, trigger, expected) => {
    expect(placeTooltip(trigger, bubble, position, viewport)).toEqual(expected);
  });
});

describe('host badge', () => {

  beforeEach(() => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1280 });
    window.matchMedia = vi.fn(() => ({ matches: false }) as unknown as MediaQueryList);
  });

  afterEach(() => {
    setViewerHost(null);
    vi.useRealTimers();
  });
  const mounted = mountedRoot();

  it('hides for the viewer host when asked, and follows viewer changes', () => {
    setViewerHost('far.example');
    mounted.render(<HostBadge label="far" hostname="far.example" hideSameHost />);
    expect(mounted.container.querySelector('.host-badge')).toBeNull();
    act(() => setViewerHost('home.example'));
    expect(mounted.container.querySelector('.host-badge')?.textContent).toBe('#far');
    mounted.render(<HostBadge label="" hostname="x" />);
    expect(mounted.container.textContent).toBe('');
  });

  it('shows its tooltip after the delay, with the host name when it differs', () => {
    vi.useFakeTimers();
    mounted.render(<HostBadge label="far" hostname="far.example" />);
    const trigger = mounted.container.querySelector('.host-badge-trigger')!;
    act(() => void trigger.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })));
    act(() => void vi.advanceTimersByTime(299));
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(document.querySelector('[role="tooltip"]')?.textContent).toBe('#far (far.example)');
    act(() => void trigger.dispatchEvent(new MouseEvent('mouseout', { bubbles: true })));
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
  });
});
