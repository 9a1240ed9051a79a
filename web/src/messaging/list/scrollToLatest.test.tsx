import { act, createRef } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { ScrollToLatest, easeInOutCubic, glideMs } from './ScrollToLatest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const frames = (n = 3) => act(async () => { for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r)); });

describe('scroll to latest', () => {
  it.each([
    [0, false, 0],
    [1, false, 0],
    [2, false, 360],
    [100, false, 220 + Math.log2(101) * 38],
    [1e9, false, 850],
    [5000, true, 0],
  ])('a glide of %d px (reduced motion %s) takes %d ms', (distance, reduced, ms) => expect(glideMs(distance, reduced)).toBeCloseTo(ms, 6));

  it('eases in and out', () => expect([0, 0.25, 0.5, 0.75, 1].map(easeInOutCubic)).toEqual([0, 0.0625, 0.5, 0.9375, 1]));

  it('shows more than 160 px from the bottom, in the interface language, and a click glides to the bottom', async () => {
    const el = document.createElement('div');
    let top = 0;
    Object.defineProperties(el, {
      scrollHeight: { get: () => 2000 },
      clientHeight: { get: () => 500 },
      scrollTop: { get: () => top, set: (v: number) => (top = Math.min(1500, Math.max(0, v))) },
    });
    const host = document.createElement('div');
    document.body.append(el, host);
    const ref = createRef<HTMLElement>() as { current: HTMLElement | null };
    ref.current = el;
    const root = createRoot(host);
    await act(async () => root.render(<ScrollToLatest scrollRef={ref} />));
    const button = () => host.querySelector<HTMLButtonElement>('.message-list-latest');
    top = 1500 - 160;
    await act(async () => el.dispatchEvent(new Event('scroll')));
    await frames();
    expect(button()).toBeNull();
    top = 1500 - 161;
    await act(async () => el.dispatchEvent(new Event('scroll')));
    await frames();
    expect(button()?.getAttribute('aria-label')).toBe('К последним сообщениям');
    top = 0;
    await act(async () => button()!.click());
    const until = Date.now() + 3000;
    while (top < 1500 && Date.now() < until) await frames(1);
    expect(top).toBe(1500);
    await act(async () => el.dispatchEvent(new Event('scroll')));
    await frames();
    expect(button()).toBeNull();
    act(() => root.unmount());
    el.remove();
    host.remove();
  });
});
