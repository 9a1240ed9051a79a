// The framework's window interface as `main` uses it on the extra windows: every operation names
// the window by label, and the script interface is loaded on demand. Callers catch.
import { loadNativeCore, loadNativeEvent, loadNativeWindow } from '../bridge/native';
import type { UnlistenFn } from '../native/event';
import type { CloseRequestedEvent } from '../native/window';

export interface PhysicalPoint {
  x: number;
  y: number;
}

export interface PhysicalRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface MonitorArea {
  position: PhysicalPoint;
  size: { width: number; height: number };
}

export interface MonitorInfo extends MonitorArea {
  name?: string;
  scaleFactor?: number;
  workArea: MonitorArea;
}

export type ResizeDirection = 'East' | 'North' | 'NorthEast' | 'NorthWest' | 'South' | 'SouthEast' | 'SouthWest' | 'West';

async function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  const { invoke } = await loadNativeCore();
  return invoke<T>(`plugin:window|${command}`, args);
}

function physical(data: Record<string, number>) {
  return { type: 'Physical', data };
}

/** One window of the shell, by label. */
export class ExtraWindow {
  constructor(readonly label: string) {}

  show(): Promise<void> {
    return call('show', { label: this.label });
  }
  hide(): Promise<void> {
    return call('hide', { label: this.label });
  }
  setFocus(): Promise<void> {
    return call('set_focus', { label: this.label });
  }
  destroy(): Promise<void> {
    return call('destroy', { label: this.label });
  }
  setPosition(x: number, y: number): Promise<void> {
    return call('set_position', { label: this.label, value: physical({ x, y }) });
  }
  setSize(width: number, height: number): Promise<void> {
    return call('set_size', { label: this.label, value: physical({ width, height }) });
  }
  innerPosition(): Promise<PhysicalPoint> {
    return call('inner_position', { label: this.label });
  }
  scaleFactor(): Promise<number> {
    return call('scale_factor', { label: this.label });
  }
  startDragging(): Promise<void> {
    return call('start_dragging', { label: this.label });
  }
  startResizeDragging(direction: ResizeDirection): Promise<void> {
    return call('start_resize_dragging', { label: this.label, value: direction });
  }
  async onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    const { ShellWindow } = await loadNativeWindow();
    return new ShellWindow(this.label).onCloseRequested(handler);
  }
  async onMoved(handler: () => void): Promise<UnlistenFn> {
    const { ShellWindow } = await loadNativeWindow();
    return new ShellWindow(this.label).onMoved(() => handler());
  }
}

/** The labels of every window of the shell. */
export async function windowLabels(): Promise<string[]> {
  const answer = await call<unknown>('get_all_windows', {});
  return Array.isArray(answer) ? answer.filter((l): l is string => typeof l === 'string') : [];
}

/** The window with exactly this label, or null. */
export async function windowByLabel(label: string): Promise<ExtraWindow | null> {
  return (await windowLabels()).includes(label) ? new ExtraWindow(label) : null;
}

/** The monitor that holds a point in physical pixels, or null. */
export async function monitorFromPoint(x: number, y: number): Promise<MonitorInfo | null> {
  const answer = await call<MonitorInfo | null>('monitor_from_point', { x, y });
  return answer && typeof answer === 'object' && answer.workArea ? answer : null;
}

export async function emitToWindow(label: string, event: string, payload: unknown): Promise<void> {
  const { emitTo } = await loadNativeEvent();
  return emitTo(label, event, payload);
}

export async function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const { listen } = await loadNativeEvent();
  return listen<T>(event, (e) => handler(e.payload));
}

/** The CSS pixel scale of this page: its device pixel ratio, else the window's scale factor. */
export function cssScale(scaleFactor: number): number {
  const ratio = typeof window === 'undefined' ? 0 : window.devicePixelRatio;
  return ratio || scaleFactor || 1;
}

export const MAIN_WINDOW_LABEL = 'main';
export const mainWindow = (): ExtraWindow => new ExtraWindow(MAIN_WINDOW_LABEL);
