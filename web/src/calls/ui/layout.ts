// The arithmetic of the call interface, kept apart from React: the participant grid, the choice
// between a participant's camera and screen, the sheet handle's swipe, and the floating card's
// free area and stored place.

export const GRID_GAP = 12;
export const GRID_MIN_CARD = 180;
const ASPECT = 16 / 9;

export interface GridResult {
  columns: number;
  cardWidth: number;
  gridWidth: number;
}

/** The column count with the widest 16:9 cards that still reach the minimum width; ties go to fewer columns. */
export function participantGrid(n: number, width: number, height: number): GridResult {
  if (n < 1 || width <= 0) return { columns: 1, cardWidth: 0, gridWidth: 0 };
  const minW = Math.min(GRID_MIN_CARD, width);
  const maxColumns = Math.min(n, Math.max(1, Math.floor((width + GRID_GAP) / (minW + GRID_GAP))));
  let best = 0;
  let bestWidth = -1;
  for (let c = 1; c <= maxColumns; c++) {
    const rows = Math.ceil(n / c);
    const w = Math.min((width - (c - 1) * GRID_GAP) / c, (Math.max(0, height - (rows - 1) * GRID_GAP) / rows) * ASPECT);
    if (w >= minW && w > bestWidth) {
      best = c;
      bestWidth = w;
    }
  }
  let columns = best;
  let card = bestWidth;
  if (best === 0) {
    columns = maxColumns;
    card = (width - (columns - 1) * GRID_GAP) / columns;
  }
  const cardWidth = Math.floor(card * 100) / 100;
  return { columns, cardWidth, gridWidth: columns * cardWidth + (columns - 1) * GRID_GAP };
}

export type MediaSource = 'camera' | 'screen';

export interface MediaChoiceInput {
  isOwn: boolean;
  suppress?: boolean;
  /** Own: the camera is on. Other: the manager reports a camera (true without the operation). */
  cameraAvailable: boolean;
  cameraLive: boolean;
  /** Own: the screen track is live. Other: the manager reports a share. */
  screenAvailable: boolean;
  screenLive: boolean;
  watched: boolean;
  preferred?: MediaSource;
  facingMode?: 'user' | 'environment';
}

export interface MediaChoice {
  selectedSource: MediaSource;
  hasCamera: boolean;
  hasScreen: boolean;
  hasMedia: boolean;
  showWatchStreamButton: boolean;
  isScreenConnecting: boolean;
  mirrorVideo: boolean;
  canSwitchMedia: boolean;
  shown: MediaSource | null;
}

export function chooseMedia(i: MediaChoiceInput): MediaChoice {
  const hasCamera = !i.suppress && i.cameraAvailable && i.cameraLive;
  const screenAvailable = !i.suppress && i.screenAvailable;
  const mayShow = i.isOwn || i.watched;
  const preferred = i.preferred ?? (i.isOwn ? 'screen' : 'camera');
  const selectedSource: MediaSource = screenAvailable && (!hasCamera || preferred === 'screen') ? 'screen' : 'camera';
  const hasScreen = screenAvailable && selectedSource === 'screen' && mayShow && i.screenLive;
  const shown: MediaSource | null = hasScreen ? 'screen' : selectedSource === 'camera' && hasCamera ? 'camera' : null;
  return {
    selectedSource,
    hasCamera,
    hasScreen,
    hasMedia: hasCamera || screenAvailable,
    showWatchStreamButton: screenAvailable && selectedSource === 'screen' && !hasScreen,
    isScreenConnecting: screenAvailable && selectedSource === 'screen' && mayShow && !hasScreen,
    mirrorVideo: i.isOwn && !hasScreen && (i.facingMode ?? 'user') === 'user',
    canSwitchMedia: hasCamera && screenAvailable,
    shown,
  };
}

/** Whether releasing the sheet handle collapses the sheet (else it springs back). */
export function swipeCollapses(release: { distance: number; elapsedMs: number; moved: boolean; withinTap: boolean; sheetHeight: number }): boolean {
  const f = Math.max(0, release.distance);
  if (!release.moved && release.withinTap) return true;
  const speed = f / Math.max(1, release.elapsedMs);
  return f > Math.min(140, release.sheetHeight * 0.18) || (f > 28 && speed > 0.55);
}

export interface Insets {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface FreeAreaInput {
  viewport: { x: number; y: number; width: number; height: number };
  insets: Insets;
  /** `--app-ime-inset` and `--app-viewport-height`, when both are positive. */
  ime?: { inset: number; viewportHeight: number } | null;
  /** Reserved at the bottom for the page's bars (12 px by default). */
  bottomInset?: number;
  card: { width: number; height: number };
}

export interface FreeArea {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
  maxWidth: number;
  maxHeight: number;
}

export const CARD_MARGIN = 12;

/** The range the card's top-left corner may take. */
export function cardFreeArea(a: FreeAreaInput): FreeArea {
  const m = CARD_MARGIN;
  const { x, y, width } = a.viewport;
  let height = a.viewport.height;
  if (a.ime && a.ime.inset > 0 && a.ime.viewportHeight > 0) height = Math.min(height, Math.max(1, a.ime.viewportHeight - a.ime.inset));
  const aw = Math.max(1, width - a.insets.left - a.insets.right - 2 * m);
  const ah = Math.max(1, height - a.insets.top - a.insets.bottom - 2 * m);
  const b = Math.min(Math.max(0, a.bottomInset ?? 12), Math.max(0, ah - 136));
  const minX = x + a.insets.left + m;
  const minY = y + a.insets.top + m;
  return {
    minX,
    minY,
    maxX: Math.max(minX, x + width - a.insets.right - m - a.card.width),
    maxY: Math.max(minY, y + height - a.insets.bottom - m - b - a.card.height),
    maxWidth: aw,
    maxHeight: Math.max(1, ah - b),
  };
}

export const DEFAULT_CARD_POSITION = { x: 1, y: 0.72 };

/** A stored {x, y} of finite numbers, each brought into 0…1; anything else is the default. */
export function readCardPosition(raw: string | null): { x: number; y: number } {
  if (!raw) return { ...DEFAULT_CARD_POSITION };
  try {
    const v = JSON.parse(raw) as { x?: unknown; y?: unknown } | null;
    if (v && typeof v.x === 'number' && typeof v.y === 'number' && Number.isFinite(v.x) && Number.isFinite(v.y)) {
      return { x: Math.min(1, Math.max(0, v.x)), y: Math.min(1, Math.max(0, v.y)) };
    }
  } catch {
    // Unreadable: the default place.
  }
  return { ...DEFAULT_CARD_POSITION };
}

export function placeInArea(area: FreeArea, fraction: { x: number; y: number }): { left: number; top: number } {
  return { left: area.minX + (area.maxX - area.minX) * fraction.x, top: area.minY + (area.maxY - area.minY) * fraction.y };
}

export function fractionInArea(area: FreeArea, left: number, top: number): { x: number; y: number } {
  const fx = area.maxX > area.minX ? (left - area.minX) / (area.maxX - area.minX) : 0;
  const fy = area.maxY > area.minY ? (top - area.minY) / (area.maxY - area.minY) : 0;
  return { x: Math.min(1, Math.max(0, fx)), y: Math.min(1, Math.max(0, fy)) };
}
