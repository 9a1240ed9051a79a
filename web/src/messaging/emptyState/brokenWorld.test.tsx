import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../shell/testing/fakeShell';
import BrokenWorldGame, { snapDistance } from './BrokenWorldGame';
import { BrokenWorldOverlay } from './BrokenWorldOverlay';
import { BROKEN_SCENE_FINISHED } from './EmptyState';
import { mountHost, stubReducedMotion } from './testPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let shell: FakeShell | null = null;
let mounted: ReturnType<typeof mountHost>;

beforeEach(() => {
  stubReducedMotion(() => true);
  mounted = mountHost();
  ({ root } = mounted);
});
afterEach(() => {
  mounted.unmount();
  shell?.remove();
  shell = null;
  document.body.replaceChildren();
});

const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

// Window moves of `step` px left and right, `gap` ms apart, on the page clock.
async function shake(s: FakeShell, step: number, gap: number) {
  let now = 10_000;
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  for (let i = 0; i <= 10; i++) {
    now += gap;
    s.emitEvent('tuvimo://window-moved', { x: 400 + (i % 2) * step, y: 200 });
  }
  await flush();
}

describe('BrokenWorldOverlay', () => {
  it.each([
    { name: 'a shake after the scene opens the game', inShell: true, finished: true, step: 80, gap: 150, opens: true },
    { name: 'moves 1 s apart do not', inShell: true, finished: true, step: 80, gap: 1000, opens: false },
    { name: 'moves of 20 px do not', inShell: true, finished: true, step: 20, gap: 150, opens: false },
    { name: 'without a finished scene nothing is watched', inShell: true, finished: false, step: 80, gap: 150, opens: false },
    { name: 'outside the shell nothing opens', inShell: false, finished: true, step: 80, gap: 150, opens: false },
  ])('$name', async ({ inShell, finished, step, gap, opens }) => {
    const s = installFakeShell('main');
    shell = s;
    if (!inShell) s.remove();
    act(() => root.render(<BrokenWorldOverlay />));
    if (finished) act(() => void window.dispatchEvent(new CustomEvent(BROKEN_SCENE_FINISHED, { detail: { emoji: '👋' } })));
    await flush();
    const listens = s.calls.filter((c) => c.cmd === 'plugin:event|listen');
    expect(listens.length).toBe(inShell && finished ? 1 : 0);
    if (listens[0]) expect(listens[0].args).toMatchObject({ event: 'tuvimo://window-moved', target: { kind: 'WebviewWindow', label: 'main' } });
    await shake(s, step, gap);
    await vi.waitFor(() => expect(document.querySelector('.broken-world__layer') !== null).toBe(opens), { timeout: 3000 });
  });
});

describe('BrokenWorldGame', () => {
  // 14 boxes (two of them messages) on a 1000 × 700 window, with the layout jsdom lacks.
  function page() {
    vi.stubGlobal('innerWidth', 1000);
    vi.stubGlobal('innerHeight', 700);
    const app = document.createElement('main');
    const boxes = Array.from({ length: 14 }, (_, i) => {
      const el = document.createElement('div');
      el.textContent = `box ${i}`;
      if (i >= 12) el.dataset.messageId = String(i);
      const rect = { left: 20 + (i % 7) * 130, top: 80 + Math.floor(i / 7) * 120, width: 110, height: 60 };
      el.getBoundingClientRect = () => ({ ...rect, x: rect.left, y: rect.top, right: rect.left + rect.width, bottom: rect.top + rect.height, toJSON() {} }) as DOMRect;
      app.append(el);
      return el;
    });
    document.body.append(app);
    return { app, boxes };
  }

  const drag = (el: Element, dx: number, dy: number) => {
    const at = (type: string, x: number, y: number) => el.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y }));
    act(() => void at('pointerdown', 500, 500));
    act(() => void at('pointermove', 500 + dx, 500 + dy));
    act(() => void at('pointerup', 500 + dx, 500 + dy));
  };
  const offsetOf = (el: HTMLElement) => {
    const m = /translate\(([-\d.e]+)px, ([-\d.e]+)px\)/.exec(el.style.transform);
    return m ? { dx: Number(m[1]), dy: Number(m[2]) } : { dx: 0, dy: 0 };
  };

  it('copies the page, highlights twelve with the messages first, snaps pieces dropped near home and closes once all are back', () => {
    vi.useFakeTimers();
    const { app, boxes } = page();
    const onClose = vi.fn();
    act(() => root.render(<BrokenWorldGame emoji="👋" onClose={onClose} />));
    expect(app.inert).toBe(true);
    expect(boxes.every((b) => b.style.visibility === 'hidden')).toBe(true);
    const pieces = [...document.querySelectorAll<HTMLElement>('.broken-world__piece')];
    expect(pieces.length).toBe(14);
    const lit = pieces.filter((p) => p.classList.contains('is-highlighted'));
    expect(lit.length).toBe(12);
    expect(lit.slice(0, 2).map((p) => p.textContent)).toEqual(['box 12', 'box 13']);
    // The first: dropped too far stays; near enough snaps.
    const first = lit[0];
    const fallen = offsetOf(first);
    expect(fallen.dy).toBeGreaterThan(100);
    drag(first, -fallen.dx + snapDistance(110) + 20, -fallen.dy);
    expect(first.classList.contains('is-home')).toBe(false);
    for (const piece of lit) {
      const o = offsetOf(piece);
      drag(piece, -o.dx + 10, -o.dy - 10);
      expect(piece.classList.contains('is-home')).toBe(true);
    }
    act(() => vi.advanceTimersByTime(700));
    expect(document.querySelector('.broken-world__narrator')?.textContent).toContain('Вот так. И больше не тряси окно.');
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(4000));
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => root.render(<></>));
    expect(app.inert).toBe(false);
    expect(boxes.every((b) => b.style.visibility === '')).toBe(true);
    expect(document.querySelector('.broken-world__layer')).toBeNull();
  });

  it('Escape and the close button end it', () => {
    page();
    const onClose = vi.fn();
    act(() => root.render(<BrokenWorldGame emoji="👋" onClose={onClose} />));
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    act(() => (document.querySelector('.broken-world__close') as HTMLElement).click());
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
