// Where the message-menu window goes, in physical pixels. The page draws the menu 8 CSS pixels
// in from the window's top-left corner, so the inset puts the menu's corner on the anchor.
import type { MonitorArea, PhysicalPoint } from '../extraWindows/nativeWindows';
import type { MenuRect } from './pool';

export interface MeasuredSize {
  width: number;
  height: number;
}

export function placeMessageMenu(
  anchor: PhysicalPoint,
  measured: MeasuredSize,
  cssScale: number,
  workArea: MonitorArea,
  above: boolean,
): MenuRect {
  const area = { left: workArea.position.x, top: workArea.position.y, width: workArea.size.width, height: workArea.size.height };
  const width = Math.max(1, Math.min(Math.ceil(measured.width * cssScale), area.width));
  const height = Math.max(1, Math.min(Math.ceil(measured.height * cssScale), area.height));
  const inset = Math.round(8 * cssScale);
  const x = Math.max(area.left, Math.min(anchor.x - inset, area.left + area.width - width));
  const y = Math.max(area.top, Math.min(above ? anchor.y - height : anchor.y - inset, area.top + area.height - height));
  return { x, y, width, height };
}
