import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ScrollArea, setScrollAreasSuspended } from './ScrollArea';
import { dragScroll, edgeFades, horizontalThumb, trackClickScroll, verticalThumb } from './scrollGeometry';
import { mountedRoot } from '../testing/mountedRoot';

describe('scroll-area geometry', () => {
  it.each([
    // scrollHeight, clientHeight, scrollTop → visible, offset, length, top fade, bottom fade
    { name: '1 px of overflow', H: 501, C: 500, T: 0, visible: false, offset: 0, length: 0, top: false, bottom: false },
    { name: 'exactly 2 px of overflow', H: 502, C: 500, T: 0, visible: true, offset: 0, length: 494.0239, top: false, bottom: true },
    { name: '10 000 px list at the top', H: 10000, C: 500, T: 0, visible: true, offset: 0, length: 32, top: false, bottom: true },
    { name: 'same list in the middle', H: 10000, C: 500, T: 4750, visible: true, offset: 232, length: 32, top: true, bottom: true },
    { name: 'same list at the very bottom', H: 10000, C: 500, T: 9500, visible: true, offset: 464, length: 32, top: true, bottom: false },
    { name: 'proportional thumb', H: 1000, C: 500, T: 250, visible: true, offset: 124, length: 248, top: true, bottom: true },
    { name: 'one pixel from the top', H: 1000, C: 500, T: 1, visible: true, offset: 0.496, length: 248, top: false, bottom: true },
  ])('$name', ({ H, C, T, visible, offset, length, top, bottom }) => {
    const thumb = verticalThumb(H, C, T);
    expect(thumb.visible).toBe(visible);
    expect(thumb.offset).toBeCloseTo(offset, 3);
    expect(thumb.length).toBeCloseTo(length, 3);
    expect(edgeFades(H, C, T)).toEqual({ top, bottom });
  });

  it('uses the track length once a track exists', () => {
    // A 400 px track over a 500 px viewport: usable 396, thumb 396·400/1000.
    expect(verticalThumb(1000, 500, 500, 400)).toEqual({ visible: true, offset: 396 - 158.4, length: 158.4 });
  });

  it.each([
    { W: 401, C: 400, S: 0, visible: false, offset: 0, length: 0 },
    { W: 1000, C: 400, S: 0, visible: true, offset: 2, length: 158.4 },
    { W: 1000, C: 400, S: 300, visible: true, offset: 120.8, length: 158.4 },
    { W: 1000, C: 400, S: 600, visible: true, offset: 239.6, length: 158.4 },
    { W: 100000, C: 400, S: 50000, visible: true, offset: 2 + (50000 / 99600) * 364, length: 32 },
  ])('horizontal %o', ({ W, C, S, visible, offset, length }) => {
    const thumb = horizontalThumb(W, C, S);
    expect(thumb.visible).toBe(visible);
    expect(thumb.offset).toBeCloseTo(offset, 6);
    expect(thumb.length).toBeCloseTo(length, 6);
  });

  it('drags in proportion to the free track and jumps to the clicked fraction', () => {
    // 10 000 px list, 500 px track, 32 px thumb: 464 px of free track carry 9 500 px of overflow.
    expect(dragScroll(0, 464, 500, 32, 9500, 10000)).toBe(9500);
    expect(dragScroll(0, 232, 500, 32, 9500, 10000)).toBe(4750);
    expect(dragScroll(9000, 2000, 500, 32, 9500, 10000)).toBe(10000);
    expect(dragScroll(100, -500, 500, 32, 9500, 10000)).toBe(0);
    expect(dragScroll(0, 10, 36, 32, 100, 200)).toBeNull();
    expect(trackClickScroll(100 + 2 + 248, 100, 500, 9500)).toBe(4750);
    expect(trackClickScroll(0, 100, 500, 9500)).toBe(0);
    expect(trackClickScroll(900, 100, 500, 9500)).toBe(9500);
  });
});

describe('ScrollArea', () => {
  let metrics = { scrollHeight: 10000, clientHeight: 500 };

  beforeEach(() => {
    vi.useFakeTimers();
    metrics = { scrollHeight: 10000, clientHeight: 500 };
    for (const key of ['scrollHeight', 'clientHeight'] as const) {
      Object.defineProperty(HTMLElement.prototype, key, {
        configurable: true,
        get(this: HTMLElement) {
          return this.classList.contains('scroll-area-viewport') ? metrics[key] : 0;
        },
      });
    }
  });

  afterEach(() => {
    delete (HTMLElement.prototype as { scrollHeight?: number }).scrollHeight;
    delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
    setScrollAreasSuspended(false);
    vi.useRealTimers();
  });
  const mounted = mountedRoot();

  const thumb = () => mounted.container.querySelector<HTMLElement>('.scroll-area-thumb-vertical');
  const track = () => mounted.container.querySelector<HTMLElement>('.scroll-area-track-vertical');
  const viewport = () => mounted.container.querySelector<HTMLElement>('.scroll-area-viewport')!;
  const step = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it('shows the bar while hovered and hides it 1500 ms after the pointer leaves', () => {
    mounted.render(<ScrollArea>content</ScrollArea>);
    expect(thumb()?.style.height).toBe('32px');
    expect(thumb()?.getAttribute('role')).toBe('scrollbar');
    expect(track()?.classList.contains('is-active')).toBe(false);
    const rootElement = mounted.container.querySelector('.scroll-area-root')!;
    act(() => {
      rootElement.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body }));
    });
    expect(track()?.classList.contains('is-active')).toBe(true);
    act(() => {
      rootElement.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body }));
    });
    step(1499);
    expect(track()?.classList.contains('is-active')).toBe(true);
    step(1);
    expect(track()?.classList.contains('is-active')).toBe(false);
  });

  it('never hides a persistent bar', () => {
    mounted.render(<ScrollArea persistentScrollbar>content</ScrollArea>);
    step(5000);
    expect(track()?.classList.contains('is-active')).toBe(true);
  });

  it('skips updates while suspended and catches up on resume', () => {
    mounted.render(<ScrollArea>content</ScrollArea>);
    step(300);
    act(() => setScrollAreasSuspended(true));
    metrics.scrollHeight = 1000;
    act(() => viewport().dispatchEvent(new Event('scroll')));
    step(300);
    expect(thumb()?.style.height).toBe('32px');
    act(() => setScrollAreasSuspended(false));
    expect(thumb()?.style.height).toBe('248px');
  });

  it('drags the thumb with the pointer, even outside the area', () => {
    mounted.render(<ScrollArea>content</ScrollArea>);
    step(300);
    const el = viewport();
    act(() => thumb()!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, clientY: 10 })));
    act(() => window.dispatchEvent(new MouseEvent('mousemove', { clientY: 10 + 232 })));
    expect(el.scrollTop).toBe(4750);
    act(() => window.dispatchEvent(new MouseEvent('mousemove', { clientY: 10 + 232 + 232 })));
    expect(el.scrollTop).toBe(9500);
    act(() => window.dispatchEvent(new MouseEvent('mouseup')));
    act(() => window.dispatchEvent(new MouseEvent('mousemove', { clientY: 0 })));
    expect(el.scrollTop).toBe(9500);
  });
});
