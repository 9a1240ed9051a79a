// The editor's tools and the choices each offers, with their Russian and English names, and the
// stage's limits.
import type { AdjustmentId, ArrowStyle, Brush, CurveChannel, HideStyle, ShapeKind, TextStyle } from './photoEditState';

export type PhotoTool = 'select' | 'crop' | 'transform' | 'draw' | 'text' | 'arrow' | 'hide' | 'filter' | 'adjust' | 'hand';

export const TOOLS: readonly [PhotoTool, string, string][] = [
  ['select', 'Переместить', 'Move'],
  ['crop', 'Обрезать', 'Crop'],
  ['transform', 'Повернуть', 'Transform'],
  ['draw', 'Рисовать', 'Draw'],
  ['text', 'Текст', 'Text'],
  ['arrow', 'Элементы', 'Elements'],
  ['hide', 'Скрыть', 'Hide'],
  ['filter', 'Фильтры', 'Filters'],
  ['adjust', 'Настроить', 'Adjust'],
  ['hand', 'Масштаб', 'Zoom'],
];

export const HINTS: Partial<Record<PhotoTool, [string, string]>> = {
  crop: ['Двигайте края рамки. Сетка помогает выровнять кадр.', 'Drag the frame edges. Use the grid to align the crop.'],
  text: ['Двигайте надпись пальцем. Нижняя ручка — размер, верхняя — поворот.', 'Drag the text. Bottom handle resizes, top handle rotates.'],
  select: ['Края меняют ширину и высоту, угол — размер. Ручка сверху — поворот.', 'Side handles stretch, corner resizes, top handle rotates.'],
  hide: ['Выделите область и выберите способ скрытия.', 'Select an area and choose how to cover it.'],
  filter: ['Выберите фильтр, его силу и область применения.', 'Choose a filter, strength and which layers it affects.'],
};
export const DRAW_HINT: [string, string] = ['Рисуйте пальцем. Толщина и цвет меняются ниже.', 'Draw with your finger. Adjust size and color below.'];
export const HAND_HELP: [string, string] = [
  'Разведите пальцы для масштаба, двигайте для сдвига. Двойное касание — приблизить. Касание двумя пальцами — отмена, тремя — повтор.',
  'Pinch to zoom, drag to pan. Double-tap to zoom. Two-finger tap to undo, three-finger tap to redo.',
];

export const BRUSHES: readonly [Brush, string, string][] = [
  ['pen', 'Перо', 'Pen'],
  ['marker', 'Маркер', 'Marker'],
  ['spray', 'Распылитель', 'Spray'],
  ['calligraphy', 'Каллиграфия', 'Calligraphy'],
  ['dots', 'Точки', 'Dots'],
  ['ribbon', 'Лента', 'Ribbon'],
];
export const ARROWS: readonly [ArrowStyle, string, string][] = [
  ['straight', 'Прямая', 'Straight'],
  ['curve', 'Изогнутая', 'Curved'],
  ['double', 'Двойная', 'Double'],
];
export const SHAPES: readonly [ShapeKind, string, string][] = [
  ['rectangle', 'Прямоугольник', 'Rectangle'],
  ['ellipse', 'Овал', 'Ellipse'],
  ['line', 'Линия', 'Line'],
  ['triangle', 'Треугольник', 'Triangle'],
  ['star', 'Звезда', 'Star'],
  ['heart', 'Сердце', 'Heart'],
];
export const HIDES: readonly [HideStyle, string, string][] = [
  ['pixelate', 'Мозаика', 'Mosaic'],
  ['blur', 'Размытие', 'Blur'],
  ['solid', 'Заливка', 'Fill'],
];
export const TEXT_STYLES: readonly [TextStyle, string, string][] = [
  ['plain', 'Обычный', 'Plain'],
  ['outline', 'Обводка', 'Outline'],
  ['label', 'Подложка', 'Label'],
];
export const ADJUSTMENT_LABELS: Record<AdjustmentId | 'curve', [string, string]> = {
  exposure: ['Экспозиция', 'Exposure'],
  contrast: ['Контраст', 'Contrast'],
  saturation: ['Насыщенность', 'Saturation'],
  warmth: ['Теплота', 'Warmth'],
  shadows: ['Тени', 'Shadows'],
  highlights: ['Света', 'Highlights'],
  curve: ['Кривая', 'Curve'],
  fade: ['Выцветание', 'Fade'],
  vignette: ['Виньетка', 'Vignette'],
};
export const ADJUST_ORDER: readonly (AdjustmentId | 'curve')[] = ['exposure', 'contrast', 'saturation', 'warmth', 'shadows', 'highlights', 'curve', 'fade', 'vignette'];
export const CHANNELS: readonly [CurveChannel, string, string][] = [
  ['rgb', 'Яркость', 'RGB'],
  ['red', 'Красный', 'Red'],
  ['green', 'Зелёный', 'Green'],
  ['blue', 'Синий', 'Blue'],
];

// The stage shows at most this much; the saved file is rendered from the full source.
export const STAGE_LONGEST = 2048;
export const VIEW_MIN = 1;
export const VIEW_MAX = 6;
export const TAP_MS = 280;
export const MOVE_SLOP = 10;
export const EDITOR_GESTURE_EVENT = 'tuvimo:editor-gesture';
export const UPLOAD_LIMIT = 20 * 1024 * 1024;
export const UPLOAD_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/gif'];
