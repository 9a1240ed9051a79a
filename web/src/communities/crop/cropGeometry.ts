// The crop editor's geometry: the frame in the crop area, the cover scale, the pan limits, the
// reduced preview's size and the source rectangle of an animated crop. All in plain numbers.
import type { GifCropSpec } from './gifCodec';

export type { GifCropSpec };


export const BANNER_RATIO = 3;
export const AVATAR_OUTPUT = { width: 512, height: 512 };
export const BANNER_OUTPUT = { width: 960, height: Math.round(960 / BANNER_RATIO) };
export const PREVIEW_LIMIT = 1400;
export const MAX_ZOOM_FACTOR = 5;
export const FIRST_ZOOM_FACTOR = 1.1;

export type CropCategory = 'avatar' | string;
export interface Size {
  width: number;
  height: number;
}
export interface Offset {
  x: number;
  y: number;
}

export const outputSize = (category: CropCategory): Size => (category === 'avatar' ? AVATAR_OUTPUT : BANNER_OUTPUT);

/** The frame: a square (shown as a circle) for avatars, a 3:1 rectangle for banners. */
export function frameSize(area: Size, category: CropCategory): Size {
  if (area.width <= 0 || area.height <= 0) return { width: 0, height: 0 };
  if (category === 'avatar') {
    const side = 0.7 * Math.min(area.width, area.height);
    return { width: side, height: side };
  }
  let width = 0.85 * area.width;
  let height = width / BANNER_RATIO;
  if (height > 0.7 * area.height) {
    height = 0.7 * area.height;
    width = BANNER_RATIO * height;
  }
  return { width, height };
}

export const rotatedSize = (natural: Size, rotation: number): Size =>
  rotation === 90 || rotation === 270 ? { width: natural.height, height: natural.width } : natural;

/** The smallest scale at which the (turned) image covers the frame. */
export function coverScale(frame: Size, natural: Size, rotation = 0): number {
  const r = rotatedSize(natural, rotation);
  if (!r.width || !r.height || !frame.width || !frame.height) return 1;
  return Math.max(frame.width / r.width, frame.height / r.height);
}

export const zoomStep = (minimum: number) => Math.max(0.001, minimum / 100);
export const clampScale = (scale: number, minimum: number) => Math.min(MAX_ZOOM_FACTOR * minimum, Math.max(minimum, scale));

/** The offset kept so that the scaled image always covers the frame. */
export function clampOffset(offset: Offset, frame: Size, natural: Size, rotation: number, scale: number): Offset {
  const r = rotatedSize(natural, rotation);
  const limitX = Math.max(0, (r.width * scale - frame.width) / 2);
  const limitY = Math.max(0, (r.height * scale - frame.height) / 2);
  const clamp = (v: number, l: number) => (l === 0 ? 0 : Math.min(l, Math.max(-l, v)));
  return { x: clamp(offset.x, limitX), y: clamp(offset.y, limitY) };
}

/** The reduced copy of a large still image: its longer side 1400 px; null when it fits already. */
export function previewSize(natural: Size): Size | null {
  const longer = Math.max(natural.width, natural.height);
  if (longer <= PREVIEW_LIMIT) return null;
  const k = PREVIEW_LIMIT / longer;
  return { width: Math.max(1, Math.round(natural.width * k)), height: Math.max(1, Math.round(natural.height * k)) };
}

/** The source rectangle under the frame and an output size that never enlarges the frames. */
export function animatedCropSpec(natural: Size, frame: Size, offset: Offset, scale: number, category: CropCategory): GifCropSpec {
  const w = Math.min(natural.width, Math.max(1, Math.round(frame.width / scale)));
  const h = Math.min(natural.height, Math.max(1, Math.round(frame.height / scale)));
  const cx = natural.width / 2 - offset.x / scale;
  const cy = natural.height / 2 - offset.y / scale;
  const left = Math.max(0, Math.min(natural.width - w, Math.round(cx - w / 2)));
  const top = Math.max(0, Math.min(natural.height - h, Math.round(cy - h / 2)));
  const out = outputSize(category);
  const k = Math.min(1, w / out.width, h / out.height);
  return { left, top, width: w, height: h, outputWidth: Math.max(1, Math.round(out.width * k)), outputHeight: Math.max(1, Math.round(out.height * k)) };
}

/** How a still result is drawn: canvas-centred shift, turn and scale for the full-size image. */
export function stillDrawing(frame: Size, offset: Offset, scale: number, rotation: number, category: CropCategory) {
  const out = outputSize(category);
  const k = frame.width ? out.width / frame.width : 1;
  return { output: out, shiftX: offset.x * k, shiftY: offset.y * k, radians: (rotation * Math.PI) / 180, scale: scale * k };
}
