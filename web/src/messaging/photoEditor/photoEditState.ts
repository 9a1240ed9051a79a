// The editable description of an edited photo over its untouched source: crop, filter,
// adjustments, tone curves, rotation and the drawn elements, with the undo history that gathers
// a slider's moves into one step.

export interface Point {
  x: number;
  y: number;
}

export interface CropRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type FilterId =
  | 'original'
  | 'vivid'
  | 'warm'
  | 'cool'
  | 'film'
  | 'mono'
  | 'soft'
  | 'dramatic'
  | 'sunset'
  | 'arctic'
  | 'retro'
  | 'noir'
  | 'pearl'
  | 'forest'
  | 'copper'
  | 'night'
  | 'pastel'
  | 'pop';

export interface PhotoFilter {
  id: FilterId;
  css: string;
}

export const PHOTO_FILTERS: readonly PhotoFilter[] = [
  { id: 'original', css: 'none' },
  { id: 'vivid', css: 'saturate(1.45) contrast(1.08)' },
  { id: 'warm', css: 'sepia(.22) saturate(1.2) contrast(1.04)' },
  { id: 'cool', css: 'saturate(.85) hue-rotate(12deg) contrast(1.08)' },
  { id: 'film', css: 'sepia(.3) contrast(.9) brightness(1.08)' },
  { id: 'mono', css: 'grayscale(1) contrast(1.16)' },
  { id: 'soft', css: 'saturate(.8) contrast(.88) brightness(1.08)' },
  { id: 'dramatic', css: 'contrast(1.4) saturate(.7)' },
  { id: 'sunset', css: 'sepia(.38) saturate(1.6) hue-rotate(-12deg)' },
  { id: 'arctic', css: 'saturate(.65) hue-rotate(18deg) brightness(1.12)' },
  { id: 'retro', css: 'sepia(.55) saturate(.8) contrast(.85)' },
  { id: 'noir', css: 'grayscale(1) contrast(1.7) brightness(.92)' },
  { id: 'pearl', css: 'saturate(.55) brightness(1.18) contrast(.9)' },
  { id: 'forest', css: 'saturate(1.5) hue-rotate(8deg) contrast(1.12)' },
  { id: 'copper', css: 'sepia(.6) saturate(1.4) contrast(1.1)' },
  { id: 'night', css: 'brightness(.78) contrast(1.28) saturate(.8)' },
  { id: 'pastel', css: 'saturate(.65) contrast(.75) brightness(1.2)' },
  { id: 'pop', css: 'saturate(2.3) contrast(1.3)' },
];

export type FontId = 'classic' | 'serif' | 'mono' | 'script' | 'poster' | 'editorial' | 'light' | 'typewriter' | 'bold';

export interface TextFont {
  id: FontId;
  family: string;
  weight: number;
  italic: boolean;
}

export const TEXT_FONTS: readonly TextFont[] = [
  { id: 'classic', family: 'Manrope, sans-serif', weight: 600, italic: false },
  { id: 'serif', family: 'Georgia, serif', weight: 600, italic: false },
  { id: 'mono', family: 'monospace', weight: 600, italic: false },
  { id: 'script', family: 'cursive', weight: 400, italic: false },
  { id: 'poster', family: 'Impact, sans-serif', weight: 900, italic: false },
  { id: 'editorial', family: 'Georgia, serif', weight: 400, italic: true },
  { id: 'light', family: 'Manrope, sans-serif', weight: 400, italic: false },
  { id: 'typewriter', family: 'monospace', weight: 400, italic: true },
  { id: 'bold', family: 'Manrope, sans-serif', weight: 800, italic: false },
];

export const fontOf = (id: string | undefined): TextFont => TEXT_FONTS.find((f) => f.id === id) ?? TEXT_FONTS[0]!;

export type AdjustmentId = 'exposure' | 'contrast' | 'saturation' | 'warmth' | 'shadows' | 'highlights' | 'fade' | 'vignette';
export type Adjustments = Record<AdjustmentId, number>;
export type CurveChannel = 'rgb' | 'red' | 'green' | 'blue';
export type Curves = Partial<Record<CurveChannel, Point[]>>;

export type EditKind = 'draw' | 'text' | 'arrow' | 'shape' | 'sticker' | 'hide';
export type Brush = 'pen' | 'marker' | 'spray' | 'calligraphy' | 'dots' | 'ribbon';
export type ArrowStyle = 'straight' | 'curve' | 'double';
export type ShapeKind = 'rectangle' | 'ellipse' | 'line' | 'triangle' | 'star' | 'heart';
export type HideStyle = 'pixelate' | 'blur' | 'solid';
export type TextStyle = 'plain' | 'outline' | 'label';

export interface PhotoEdit {
  id: string;
  kind: EditKind;
  points: Point[];
  size: number;
  color: string;
  opacity: number;
  rotation: number;
  scaleX: number;
  scaleY: number;
  brush?: Brush;
  text?: string;
  font?: FontId;
  fontWeight?: number;
  italic?: boolean;
  textStyle?: TextStyle;
  textWidth?: number;
  arrow?: ArrowStyle;
  shape?: ShapeKind;
  filled?: boolean;
  image?: string;
  hide?: HideStyle;
}

export interface PhotoTransform {
  rotation: 0 | 90 | 180 | 270;
  tilt: number;
  flipX: boolean;
  flipY: boolean;
}

export interface PhotoEditState {
  crop: CropRect;
  filter: FilterId;
  filterScope: 'photo' | 'all';
  filterIntensity: number;
  adjustments: Adjustments;
  curves: Curves;
  transform: PhotoTransform;
  edits: PhotoEdit[];
}

export const MAX_EDITS = 150;
export const MAX_UNDO = 40;
export const SIZE_BASE_WIDTH = 1024;
export const MIN_CROP_SIDE = 0.04;

export const ADJUSTMENT_IDS: readonly AdjustmentId[] = ['exposure', 'contrast', 'saturation', 'warmth', 'shadows', 'highlights', 'fade', 'vignette'];

export const initialPhotoEditState = (): PhotoEditState => ({
  crop: { x: 0, y: 0, width: 1, height: 1 },
  filter: 'original',
  filterScope: 'photo',
  filterIntensity: 100,
  adjustments: { exposure: 0, contrast: 0, saturation: 0, warmth: 0, shadows: 0, highlights: 0, fade: 0, vignette: 0 },
  curves: {},
  transform: { rotation: 0, tilt: 0, flipX: false, flipY: false },
  edits: [],
});


/** A size shown in the interface (relative to a 1024 px wide picture) in source pixels, and back. */
export const storedSize = (shown: number, pictureWidth: number) => (shown * pictureWidth) / SIZE_BASE_WIDTH;
export const shownSize = (stored: number, pictureWidth: number) => (stored * SIZE_BASE_WIDTH) / pictureWidth;

/** The state with one more element, or the refusal once 150 exist. */
export function addEdit(state: PhotoEditState, edit: PhotoEdit): { state: PhotoEditState } | { refused: true } {
  if (state.edits.length >= MAX_EDITS) return { refused: true };
  return { state: { ...state, edits: [...state.edits, edit] } };
}

export function updateEdit(state: PhotoEditState, id: string, patch: Partial<PhotoEdit>): PhotoEditState {
  return { ...state, edits: state.edits.map((e) => (e.id === id ? { ...e, ...patch } : e)) };
}

export function removeEdit(state: PhotoEditState, id: string): PhotoEditState {
  return { ...state, edits: state.edits.filter((e) => e.id !== id) };
}

/** Moves an element to the front (last drawn) or the back (first drawn). */
export function reorderEdit(state: PhotoEditState, id: string, to: 'front' | 'back'): PhotoEditState {
  const edit = state.edits.find((e) => e.id === id);
  if (!edit) return state;
  const rest = state.edits.filter((e) => e.id !== id);
  return { ...state, edits: to === 'front' ? [...rest, edit] : [edit, ...rest] };
}

export interface History {
  past: PhotoEditState[];
  present: PhotoEditState;
  future: PhotoEditState[];
  /** The state before a gathered change (a slider being moved), committed as one step. */
  pending: PhotoEditState | null;
}

export const startHistory = (present: PhotoEditState): History => ({ past: [], present, future: [], pending: null });

const pushPast = (past: PhotoEditState[], state: PhotoEditState) => [...past, state].slice(-MAX_UNDO);

/** Commits a gathered change, if any, as one undo step. */
export function commit(h: History): History {
  if (!h.pending) return h;
  if (h.pending === h.present) return { ...h, pending: null };
  return { past: pushPast(h.past, h.pending), present: h.present, future: [], pending: null };
}

/** One change, its own undo step. */
export function apply(h: History, next: PhotoEditState): History {
  const settled = commit(h);
  if (next === settled.present) return settled;
  return { past: pushPast(settled.past, settled.present), present: next, future: [], pending: null };
}

/** A change gathered with the following ones until `commit`. */
export function preview(h: History, next: PhotoEditState): History {
  return { ...h, present: next, pending: h.pending ?? h.present };
}

export function undo(h: History): History {
  const settled = commit(h);
  const previous = settled.past.at(-1);
  if (!previous) return settled;
  return { past: settled.past.slice(0, -1), present: previous, future: [settled.present, ...settled.future], pending: null };
}

export function redo(h: History): History {
  const settled = commit(h);
  const next = settled.future[0];
  if (!next) return settled;
  return { past: pushPast(settled.past, settled.present), present: next, future: settled.future.slice(1), pending: null };
}

/** A new element with the editor's defaults. */
export function newEdit(kind: EditKind, points: Point[], fields: Partial<PhotoEdit> = {}): PhotoEdit {
  return { id: crypto.randomUUID(), kind, points, size: 8, color: '#ff5252', opacity: 1, rotation: 0, scaleX: 1, scaleY: 1, ...fields };
}
