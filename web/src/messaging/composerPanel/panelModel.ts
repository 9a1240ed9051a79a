// The numbers of the mobile composer panel: its bounds, the height it opens at, a tap on its
// handle, and the key frames that make a keyboard restore follow the keyboard's own motion.

export type ComposerPanelKind = 'none' | 'emoji' | 'attachments';

export const PANEL_MIN = 160;
export const PANEL_DEFAULT = 300;
export const PANEL_FALLBACK = 320;
export const KEYBOARD_SEEN = 100;

const root = () => document.documentElement;

/** A px style variable of an element (the document element by default); 0 when unset or not a number. */
export function styleNumber(name: string, el: HTMLElement = root()): number {
  const raw = el.style.getPropertyValue(name) || getComputedStyle(el).getPropertyValue(name);
  const n = Number.parseFloat(raw);
  return Number.isFinite(n) ? n : 0;
}

export function composerPanelBounds(): { min: number; max: number } {
  const max = Math.max(PANEL_MIN, window.innerHeight - styleNumber('--app-safe-top') - styleNumber('--app-safe-bottom') - PANEL_MIN);
  return { min: PANEL_MIN, max };
}

export const clampHeight = (h: number, b: { min: number; max: number }) => Math.min(b.max, Math.max(b.min, h));

/** The height a panel opens at when none was open; `keyboard` is the keyboard's height now. */
export function openingHeight(kind: ComposerPanelKind, keyboard: number, remembered: number, safeBottom: number, innerHeight: number, bounds: { min: number; max: number }): number {
  let h: number;
  if (keyboard > KEYBOARD_SEEN) h = keyboard - safeBottom;
  else if (kind === 'attachments') h = Math.round(0.48 * innerHeight);
  else if (remembered > 0) h = remembered - safeBottom;
  else h = PANEL_FALLBACK;
  return clampHeight(h, bounds);
}

/** A tap on the handle toggles between the full height and 320. */
export function handleTapHeight(height: number, max: number): number {
  return Math.abs(max - height) <= 20 ? Math.min(PANEL_FALLBACK, max) : max;
}

export interface RestoreFrame {
  offset: number;
  transform: string;
}

/**
 * New key frames for a running restore animation at `t` ms of `d`: from its present offset to
 * `end`, along the keyboard's progress curve from the point it has reached.
 */
export function retargetFrames(input: { t: number; d: number; duration?: number; current: number; end: number; fractions?: readonly number[] }): { frames: RestoreFrame[]; total: number } {
  const total = Math.max(input.t + 1, input.duration ?? input.d);
  const p = Math.min(0.999, input.t / total);
  const curve = input.fractions && input.fractions.length > 1 ? input.fractions : Array.from({ length: 33 }, (_, i) => i / 32);
  const n = curve.length;
  const at = p * (n - 1);
  const i0 = Math.min(n - 2, Math.floor(at));
  const c = curve[i0]! + (curve[i0 + 1]! - curve[i0]!) * (at - i0);
  const px = (y: number) => `translateY(${Math.round(y * 1000) / 1000}px)`;
  const frames: RestoreFrame[] = [{ offset: 0, transform: px(0) }];
  if (p > 0) frames.push({ offset: p, transform: px(input.current) });
  for (let i = 0; i < n; i += 1) {
    const time = i / (n - 1);
    if (time <= p) continue;
    frames.push({ offset: time, transform: px(input.current + ((input.end - input.current) * (curve[i]! - c)) / Math.max(0.001, 1 - c)) });
  }
  return { frames, total };
}
