// Handles of the shell's windows over "plugin:window|…" and the window events the shell sends.
import { invoke } from './core';
import { listen, type UnlistenFn } from './event';

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

/** A size in logical pixels (the physical ones divided by the scale factor). */
export interface LogicalSize {
  logical: true;
  width: number;
  height: number;
}

function sizeValue(size: PhysicalSize | LogicalSize) {
  const logical = 'logical' in size && size.logical === true;
  return { type: logical ? 'Logical' : 'Physical', data: { width: size.width, height: size.height } };
}

export type UserAttentionType = 'critical' | 'informational';

/** Events the shell sends to one window about itself. */
export const WINDOW_EVENTS = {
  resized: 'tuvimo://window-resized',
  moved: 'tuvimo://window-moved',
  closeRequested: 'tuvimo://window-close-requested',
} as const;

export class CloseRequestedEvent {
  private prevented = false;
  constructor(readonly windowLabel: string) {}
  preventDefault(): void {
    this.prevented = true;
  }
  isPreventDefault(): boolean {
    return this.prevented;
  }
}

export class ShellWindow {
  constructor(readonly label: string) {}

  private call<T>(command: string, extra: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...extra });
  }

  isMaximized(): Promise<boolean> {
    return this.call('is_maximized');
  }
  isMinimized(): Promise<boolean> {
    return this.call('is_minimized');
  }
  isVisible(): Promise<boolean> {
    return this.call('is_visible');
  }
  isFocused(): Promise<boolean> {
    return this.call('is_focused');
  }
  minimize(): Promise<void> {
    return this.call('minimize');
  }
  unminimize(): Promise<void> {
    return this.call('unminimize');
  }
  maximize(): Promise<void> {
    return this.call('maximize');
  }
  unmaximize(): Promise<void> {
    return this.call('unmaximize');
  }
  toggleMaximize(): Promise<void> {
    return this.call('toggle_maximize');
  }
  show(): Promise<void> {
    return this.call('show');
  }
  hide(): Promise<void> {
    return this.call('hide');
  }
  setFocus(): Promise<void> {
    return this.call('set_focus');
  }
  close(): Promise<void> {
    return this.call('close');
  }
  setTitle(value: string): Promise<void> {
    return this.call('set_title', { value });
  }
  destroy(): Promise<void> {
    return this.call('destroy');
  }
  startDragging(): Promise<void> {
    return this.call('start_dragging');
  }
  innerPosition(): Promise<PhysicalPosition> {
    return this.call('inner_position');
  }
  innerSize(): Promise<PhysicalSize> {
    return this.call('inner_size');
  }
  scaleFactor(): Promise<number> {
    return this.call('scale_factor');
  }
  outerPosition(): Promise<PhysicalPosition> {
    return this.call('outer_position');
  }
  setPosition(position: PhysicalPosition): Promise<void> {
    return this.call('set_position', { value: { type: 'Physical', data: position } });
  }
  setSize(size: PhysicalSize | LogicalSize): Promise<void> {
    return this.call('set_size', { value: sizeValue(size) });
  }
  /** The smallest size the user may resize to; null lifts the limit. */
  setMinSize(size: PhysicalSize | LogicalSize | null): Promise<void> {
    return this.call('set_min_size', { value: size ? sizeValue(size) : null });
  }
  setAlwaysOnTop(on: boolean): Promise<void> {
    return this.call('set_always_on_top', { value: on });
  }
  requestUserAttention(type: UserAttentionType | null): Promise<void> {
    const value = type === 'critical' ? 1 : type === 'informational' ? 2 : null;
    return this.call('request_user_attention', { value });
  }
  /** A count above 0 shows it on the window's taskbar entry; none or 0 clears it. */
  setBadgeCount(count?: number | null): Promise<void> {
    return this.call('set_badge_count', { value: count && count > 0 ? Math.floor(count) : null });
  }

  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return listen<PhysicalSize>(WINDOW_EVENTS.resized, (e) => handler(e.payload), { target: this.label });
  }
  onMoved(handler: (position: PhysicalPosition) => void): Promise<UnlistenFn> {
    return listen<PhysicalPosition>(WINDOW_EVENTS.moved, (e) => handler(e.payload), { target: this.label });
  }
  /**
   * While a page listens, the shell leaves the close to it: the window is destroyed after the
   * handler has finished unless the handler prevented that.
   */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen<unknown>(
      WINDOW_EVENTS.closeRequested,
      async () => {
        const request = new CloseRequestedEvent(this.label);
        try {
          await handler(request);
        } catch (error) {
          console.error('[Window] close handler failed:', error);
        }
        if (!request.isPreventDefault()) await this.destroy().catch(() => {});
      },
      { target: this.label },
    );
  }
}

/** The label of the window this page runs in, or "" outside the shell. */
export function currentWindowLabel(): string {
  const meta = typeof window === 'undefined' ? undefined : window.__TUVIMO_INTERNALS__?.metadata;
  return meta?.currentWindow?.label ?? meta?.currentWebview?.label ?? '';
}

let current: ShellWindow | null = null;

export function getCurrentWindow(): ShellWindow {
  const label = currentWindowLabel();
  if (!label) throw new Error('The shell script interface is not available');
  if (!current || current.label !== label) current = new ShellWindow(label);
  return current;
}

/** The attribute that makes an element a handle for moving the frameless window. */
export const DRAG_REGION_ATTRIBUTE = 'data-tuvimo-drag-region';

let dragInstalled = false;

/** Starts a window move on a primary press inside a drag region (not on its buttons or fields). */
export function installDragRegions(doc: Document = document): void {
  if (dragInstalled) return;
  dragInstalled = true;
  doc.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.detail > 1) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target?.closest(`[${DRAG_REGION_ATTRIBUTE}]`)) return;
    if (target.closest('button, a, input, textarea, select, [contenteditable="true"], [data-no-drag]')) return;
    event.preventDefault();
    getCurrentWindow().startDragging().catch(() => {});
  });
}
