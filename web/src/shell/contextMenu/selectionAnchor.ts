// The geometry of a menu over a text selection, read from the page.
import { firstLineAnchor, visibleArea, type Box, type Insets } from './placement';

let lastInsets: Insets | null = null;

function px(name: string): number {
  const value = parseFloat(getComputedStyle(document.documentElement).getPropertyValue(name));
  return Number.isFinite(value) ? value : 0;
}

function number(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** Remembers the insets that a "tuvimo:window-insets" event carries. */
export function rememberInsets(detail: unknown): void {
  if (!detail || typeof detail !== 'object') return;
  const d = detail as Record<string, unknown>;
  lastInsets = { top: number(d.top), bottom: number(d.bottom), left: number(d.left), right: number(d.right), ime: number(d.ime ?? d.keyboard) };
}

export function currentInsets(): Insets {
  return (
    lastInsets ?? {
      top: px('--app-safe-area-top'),
      bottom: px('--app-safe-area-bottom'),
      left: px('--app-safe-area-left'),
      right: px('--app-safe-area-right'),
      ime: px('--app-ime-inset'),
    }
  );
}

export function pageVisibleArea(): Box {
  const vv = window.visualViewport;
  return visibleArea({
    windowWidth: window.innerWidth,
    windowHeight: window.innerHeight,
    offsetLeft: vv?.offsetLeft ?? 0,
    offsetTop: vv?.offsetTop ?? 0,
    visibleWidth: vv?.width ?? window.innerWidth,
    visibleHeight: vv?.height ?? window.innerHeight,
    appViewportHeight: px('--app-viewport-height'),
    insets: currentInsets(),
  });
}

function toBox(r: DOMRect | DOMRectReadOnly): Box {
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

/** The target's content box: its rectangle without borders and padding. */
function contentBox(target: HTMLElement): Box {
  const r = target.getBoundingClientRect();
  const s = getComputedStyle(target);
  const n = (v: string) => parseFloat(v) || 0;
  return {
    left: r.left + n(s.borderLeftWidth) + n(s.paddingLeft),
    top: r.top + n(s.borderTopWidth) + n(s.paddingTop),
    right: r.right - n(s.borderRightWidth) - n(s.paddingRight),
    bottom: r.bottom - n(s.borderBottomWidth) - n(s.paddingBottom),
  };
}

/** The first line of the selection inside the target, or the point when there is none. */
export function selectionAnchor(target: HTMLElement, area: Box, x: number, y: number): Box {
  const point = { left: x, top: y, right: x, bottom: y };
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return point;
  const range = selection.getRangeAt(0);
  if (!target.contains(range.startContainer) || !target.contains(range.endContainer)) return point;
  const rects = Array.from(range.getClientRects?.() ?? []).map(toBox);
  if (rects.length === 0) rects.push(toBox(range.getBoundingClientRect()));
  const box = contentBox(target);
  const clip = { left: Math.max(box.left, area.left), top: Math.max(box.top, area.top), right: Math.min(box.right, area.right), bottom: Math.min(box.bottom, area.bottom) };
  if (clip.right <= clip.left || clip.bottom <= clip.top) return point;
  return firstLineAnchor(rects, clip) ?? point;
}
