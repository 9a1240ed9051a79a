// The editor's tools and the choices each offers (their names are in the dictionaries' photo editor
// texts under the same ids), and the stage's limits.
import type { AdjustmentId, ArrowStyle, Brush, CurveChannel, HideStyle, ShapeKind, TextStyle } from './photoEditState';

export type PhotoTool = 'select' | 'crop' | 'transform' | 'draw' | 'text' | 'arrow' | 'hide' | 'filter' | 'adjust' | 'hand';

export const TOOLS: readonly PhotoTool[] = ['select', 'crop', 'transform', 'draw', 'text', 'arrow', 'hide', 'filter', 'adjust', 'hand'];

/** The hint under the stage: the tool's own, or the drawing hint for tools without one. */
export const hintOf = (tool: PhotoTool): 'crop' | 'text' | 'select' | 'hide' | 'filter' | 'draw' =>
  tool === 'crop' || tool === 'text' || tool === 'select' || tool === 'hide' || tool === 'filter' ? tool : 'draw';

export const BRUSHES: readonly Brush[] = ['pen', 'marker', 'spray', 'calligraphy', 'dots', 'ribbon'];
export const ARROWS: readonly ArrowStyle[] = ['straight', 'curve', 'double'];
export const SHAPES: readonly ShapeKind[] = ['rectangle', 'ellipse', 'line', 'triangle', 'star', 'heart'];
export const HIDES: readonly HideStyle[] = ['pixelate', 'blur', 'solid'];
export const TEXT_STYLES: readonly TextStyle[] = ['plain', 'outline', 'label'];
export const ADJUST_ORDER: readonly (AdjustmentId | 'curve')[] = ['exposure', 'contrast', 'saturation', 'warmth', 'shadows', 'highlights', 'curve', 'fade', 'vignette'];
export const CHANNELS: readonly CurveChannel[] = ['rgb', 'red', 'green', 'blue'];

// The stage shows at most this much; the saved file is rendered from the full source.
export const STAGE_LONGEST = 2048;
export const VIEW_MIN = 1;
export const VIEW_MAX = 6;
export const TAP_MS = 280;
export const MOVE_SLOP = 10;
export const EDITOR_GESTURE_EVENT = 'tuvimo:editor-gesture';
export const UPLOAD_LIMIT = 20 * 1024 * 1024;
export const UPLOAD_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];
