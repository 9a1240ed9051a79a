// Fullscreen of a call tile: the in-window fullscreen (where the page cannot ask for the real one,
// or the request failed) and the zoom and pan arithmetic of the video view.
import { registerBackHandler } from '../../shell/mobile/backNavigation';

interface InWindowState {
  active: boolean;
  element: HTMLElement | null;
}

let state: InWindowState = { active: false, element: null };
const listeners = new Set<() => void>();
let releaseBack: (() => void) | null = null;

const onEscape = (e: KeyboardEvent) => {
  if (e.key === 'Escape') InWindowFullscreen.leave();
};

function set(next: InWindowState): void {
  state = next;
  if (next.active && !releaseBack) {
    releaseBack = registerBackHandler(() => InWindowFullscreen.leave(), 1);
    window.addEventListener('keydown', onEscape);
  } else if (!next.active && releaseBack) {
    releaseBack();
    releaseBack = null;
    window.removeEventListener('keydown', onEscape);
  }
  for (const l of [...listeners]) l();
}

export const InWindowFullscreen = {
  get: () => state,
  enter(element: HTMLElement | null): void {
    set({ active: true, element });
  },
  /** Leaving with an element other than the one held is ignored. */
  leave(element?: HTMLElement | null): void {
    if (!state.active) return;
    if (element !== undefined && element !== state.element) return;
    set({ active: false, element: null });
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
};

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 10;

export interface ViewGeometry {
  viewportWidth: number;
  viewportHeight: number;
  videoWidth: number;
  videoHeight: number;
}

/** The offsets brought back so the scaled picture never uncovers the viewport. */
export function clampPan(g: ViewGeometry, zoom: number, x: number, y: number): { x: number; y: number } {
  const fit = g.videoWidth > 0 && g.videoHeight > 0 ? Math.min(g.viewportWidth / g.videoWidth, g.viewportHeight / g.videoHeight) : 1;
  const w = (g.videoWidth > 0 ? g.videoWidth * fit : g.viewportWidth) * zoom;
  const h = (g.videoHeight > 0 ? g.videoHeight * fit : g.viewportHeight) * zoom;
  const mx = Math.max(0, (w - g.viewportWidth) / 2);
  const my = Math.max(0, (h - g.viewportHeight) / 2);
  return { x: Math.min(mx, Math.max(-mx, x)), y: Math.min(my, Math.max(-my, y)) };
}

export const clampZoom = (z: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Number.isFinite(z) ? z : MIN_ZOOM));

/** The zoom after one wheel step (lines count 16 times a pixel). */
export function wheelZoom(zoom: number, deltaY: number, inLines: boolean): number {
  return clampZoom(zoom * Math.exp(-deltaY * (inLines ? 16 : 1) * 0.002));
}

/** The zoom that keeps the point under `anchor` (relative to the viewport centre) in place, with its offsets. */
export function zoomAt(zoom: number, next: number, pan: { x: number; y: number }, anchor: { x: number; y: number }): { zoom: number; x: number; y: number } {
  const k = next / zoom;
  return { zoom: next, x: anchor.x - (anchor.x - pan.x) * k, y: anchor.y - (anchor.y - pan.y) * k };
}
