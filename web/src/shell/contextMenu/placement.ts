// Where menus go: pure geometry, in CSS pixels of the page unless noted.

export const MENU_MARGIN = 8;
/** The smallest height a menu in the page may be squeezed to (none in the message-menu window). */
export const MENU_MIN_MAX_HEIGHT = 120;

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Viewport {
  width: number;
  height: number;
}

/** The highest a menu may reach: below the desktop title bar and the Android safe inset. */
export function menuTopLimit(titlebarOffset: number, safeTopInset = 0): number {
  return MENU_MARGIN + Math.max(titlebarOffset, safeTopInset);
}

export interface MenuPlacementInput {
  x: number;
  y: number;
  width: number;
  height: number;
  viewport: Viewport;
  topLimit: number;
  aboveAnchor?: boolean;
  inMenuWindow?: boolean;
}

export interface MenuPlacement {
  left: number;
  top: number;
  maxHeight: number;
}

export function placeMenu(input: MenuPlacementInput): MenuPlacement {
  const { x, y, width, height, viewport, topLimit } = input;
  const maxHeight = Math.max(input.inMenuWindow ? 0 : MENU_MIN_MAX_HEIGHT, viewport.height - topLimit - MENU_MARGIN);
  const left = Math.max(MENU_MARGIN, Math.min(x, viewport.width - width - MENU_MARGIN));
  const wantedTop = input.aboveAnchor ? y - height - MENU_MARGIN : y;
  const top = Math.max(topLimit, Math.min(wantedTop, viewport.height - Math.min(height, maxHeight) - MENU_MARGIN));
  return { left, top, maxHeight };
}

export interface SubmenuPlacementInput {
  /** The main panel's rectangle. */
  menu: Rect;
  /** The top of the item that opens the submenu. */
  itemTop: number;
  width: number;
  height: number;
  viewport: Viewport;
  topLimit: number;
}

export function placeSubmenu(input: SubmenuPlacementInput): MenuPlacement {
  const { menu, width, height, viewport, topLimit } = input;
  const right = menu.left + menu.width;
  const fitsRight = right + width + MENU_MARGIN <= viewport.width;
  const wantedLeft = fitsRight ? right : menu.left - width;
  const left = Math.max(MENU_MARGIN, Math.min(wantedLeft, viewport.width - width - MENU_MARGIN));
  const maxHeight = Math.max(0, viewport.height - topLimit - MENU_MARGIN);
  const top = Math.max(topLimit, Math.min(input.itemTop, viewport.height - Math.min(height, maxHeight) - MENU_MARGIN));
  return { left, top, maxHeight };
}

export interface Insets {
  top: number;
  bottom: number;
  left: number;
  right: number;
  /** The on-screen keyboard. */
  ime: number;
}

export interface VisibleAreaInput {
  windowWidth: number;
  windowHeight: number;
  /** The visual viewport: offsets and size. */
  offsetLeft: number;
  offsetTop: number;
  visibleWidth: number;
  visibleHeight: number;
  /** "--app-viewport-height" when set. */
  appViewportHeight: number;
  insets: Insets;
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The part of the window a menu over a text selection may use. */
export function visibleArea(input: VisibleAreaInput): Box {
  const { insets } = input;
  const left = Math.max(0, input.offsetLeft) + insets.left + MENU_MARGIN;
  const top = input.offsetTop + insets.top + MENU_MARGIN;
  const right = Math.max(left + 1, input.offsetLeft + Math.min(input.windowWidth, input.visibleWidth) - insets.right - MENU_MARGIN);
  const fullHeight = Math.max(input.windowHeight, input.appViewportHeight);
  const bottom = Math.max(
    top + 1,
    input.offsetTop + Math.min(input.visibleHeight, fullHeight - Math.max(0, insets.ime, insets.bottom)) - MENU_MARGIN,
  );
  return { left, top, right, bottom };
}

function intersect(a: Box, b: Box): Box | null {
  const box = { left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) };
  return box.right > box.left && box.bottom > box.top ? box : null;
}

/**
 * The first line of a selection: of the rectangles with height that cross the clip box, the
 * topmost and every one overlapping it vertically, joined and clipped. Null when none is left.
 */
export function firstLineAnchor(rects: readonly Box[], clip: Box): Box | null {
  const lines = rects.filter((r) => r.bottom - r.top > 0 && intersect(r, clip));
  if (lines.length === 0) return null;
  const topmost = lines.reduce((best, r) => (r.top < best.top ? r : best));
  const row = lines.filter((r) => r.top < topmost.bottom && r.bottom > topmost.top);
  const union = row.reduce((u, r) => ({
    left: Math.min(u.left, r.left),
    top: Math.min(u.top, r.top),
    right: Math.max(u.right, r.right),
    bottom: Math.max(u.bottom, r.bottom),
  }));
  return intersect(union, clip);
}

export interface SelectionPlacement {
  left: number;
  top: number;
  maxWidth: number;
  maxHeight: number;
}

/** A menu over a selection: centred above the anchor, inside the visible area. */
export function placeOverSelection(area: Box, anchor: Box, width: number, height: number): SelectionPlacement {
  const maxWidth = area.right - area.left;
  const maxHeight = Math.min(area.bottom - area.top, Math.max(44, anchor.top - area.top - MENU_MARGIN));
  const w = Math.min(width, maxWidth);
  const h = Math.min(height, maxHeight);
  const centre = (anchor.left + anchor.right) / 2;
  const left = Math.max(area.left, Math.min(centre - w / 2, area.right - w));
  const top = Math.max(area.top, Math.min(anchor.top - MENU_MARGIN - h, area.bottom - h));
  return { left, top, maxWidth, maxHeight };
}
