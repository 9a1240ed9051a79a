// One menu of `main` drawn in the message-menu window: sends the content, places and shows the
// window once the page has measured it, carries out the user's choice, and falls back to the
// in-page menu whenever the window path fails.
import { loadSettings } from '../core/settings';
import type { ContextMenuItem } from '../contextMenu/types';
import { cssScale as pageScale, emitToWindow, listenEvent, mainWindow, monitorFromPoint, type MonitorArea, type PhysicalPoint } from '../extraWindows/nativeWindows';
import { openMessageMenuSession, type MenuRect, type MessageMenuHandle } from './pool';
import { placeMessageMenu } from './placement';
import { MESSAGE_MENU_EVENTS, isMessageMenuMessage, type MessageMenuData, type MessageMenuItemData, type MessageMenuMessage } from './protocol';
import type { MenuHandler, MenuNode } from './serialize';

export const NATIVE_MENU_TIMEOUT_MS = 10_000;
export const NATIVE_MENU_PING_MS = 250;
export const NO_MONITOR = 'Cannot find monitor for message menu';

export interface NativeMenuContent {
  items: MessageMenuItemData[];
  reactionLabel?: string;
  customContent: MenuNode[];
}

export interface NativeMenuRunOptions {
  x: number;
  y: number;
  above: boolean;
  /** The current items, with their handlers. */
  items: () => ContextMenuItem[];
  /** The current content as it travels. */
  content: () => NativeMenuContent;
  customHandler: (key: string) => MenuHandler | undefined;
  onReaction?: (emoji: string) => void;
  onMore?: () => void;
  /** The menu is over (a choice, a close request, an outside press…). */
  onClose: () => void;
  /** Draw the in-page menu instead. */
  onFallback: () => void;
}

export interface NativeMenuRun {
  /** The content changed: sent again once started. */
  contentChanged(): void;
  /** Ends the menu without calling onClose (unmounting). */
  end(): void;
}

/** Items without their handlers. */
export function menuItemData(items: readonly ContextMenuItem[]): MessageMenuItemData[] {
  return items.map((item) => {
    const data: MessageMenuItemData = { id: item.id, label: item.label };
    for (const key of ['icon', 'iconClassName', 'colorIndicator', 'leadingEmoji', 'description'] as const) {
      if (typeof item[key] === 'string') data[key] = item[key];
    }
    for (const key of ['dangerous', 'disabled', 'keepOpen', 'checked'] as const) {
      if (typeof item[key] === 'boolean') data[key] = item[key];
    }
    if (item.submenu) data.submenu = menuItemData(item.submenu);
    return data;
  });
}

/** The item at the end of a path of ids, through the submenus. */
export function findMenuItem(items: readonly ContextMenuItem[], path: readonly unknown[]): ContextMenuItem | null {
  let level: readonly ContextMenuItem[] | undefined = items;
  let found: ContextMenuItem | null = null;
  for (const id of path) {
    found = level?.find((item) => item.id === id) ?? null;
    if (!found) return null;
    level = found.submenu;
  }
  return found;
}

function sameRect(a: MenuRect | null, b: MenuRect): boolean {
  return !!a && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

interface Geometry {
  anchor: PhysicalPoint;
  scale: number;
  workArea: MonitorArea;
}

async function measureGeometry(x: number, y: number): Promise<Geometry> {
  const main = mainWindow();
  const [inner, factor] = await Promise.all([main.innerPosition(), main.scaleFactor()]);
  const scale = pageScale(factor);
  const anchor = { x: Math.round(inner.x + x * scale), y: Math.round(inner.y + y * scale) };
  const monitor = await monitorFromPoint(anchor.x, anchor.y);
  if (!monitor) throw new Error(NO_MONITOR);
  return { anchor, scale, workArea: monitor.workArea };
}

export function runNativeMessageMenu(o: NativeMenuRunOptions): NativeMenuRun {
  let over = false;
  let windowUp = false;
  let started = false;
  let measured = false;
  let available = false;
  let choosing = false;
  let lastRect: MenuRect | null = null;
  let geometry: Geometry | null = null;
  let handle: MessageMenuHandle | null = null;
  let pingTimer: ReturnType<typeof setTimeout> | null = null;
  const unlisteners: (() => void)[] = [];

  const keep = (unlisten: () => void) => {
    if (over) unlisten();
    else unlisteners.push(unlisten);
  };
  const stop = () => {
    clearTimeout(timeout);
    if (pingTimer) clearTimeout(pingTimer);
    for (const unlisten of unlisteners.splice(0)) {
      try {
        unlisten();
      } catch {
        // Already gone with its window.
      }
    }
  };
  const end = () => {
    if (over) return;
    over = true;
    stop();
    handle?.release();
  };
  const close = () => {
    if (over) return;
    end();
    o.onClose();
  };
  const fallback = (error?: unknown) => {
    if (over) return;
    if (error) console.warn('[MessageMenu] falling back to the in-page menu:', error);
    over = true;
    stop();
    handle?.invalidate();
    o.onFallback();
  };

  const timeout = setTimeout(() => fallback(new Error('the menu window did not show in time')), NATIVE_MENU_TIMEOUT_MS);

  const send = () => {
    if (!handle || over) return;
    const data: MessageMenuData = { ...o.content(), theme: loadSettings(), session: handle.session, generation: handle.generation };
    emitToWindow(handle.label, MESSAGE_MENU_EVENTS.data, data).catch(fallback);
  };
  const start = () => {
    if (started || over || !handle) return;
    started = true;
    send();
    const label = handle.label;
    pingTimer = setTimeout(() => {
      if (!measured && !over) emitToWindow(label, MESSAGE_MENU_EVENTS.ping, null).catch(fallback);
    }, NATIVE_MENU_PING_MS);
  };

  const choose = (action: () => void) => {
    if (choosing) return;
    choosing = true;
    mainWindow()
      .setFocus()
      .catch(() => undefined)
      .then(() => {
        if (over) return;
        try {
          action();
        } finally {
          close();
        }
      });
  };

  const onMessage = (message: MessageMenuMessage) => {
    if (over || !handle || message.label !== handle.label) return;
    if (message.type !== 'ready' && message.session !== handle.session) return;
    // A newer menu has the window now.
    if (!handle.isCurrent()) return;
    switch (message.type) {
      case 'ready':
        handle.markRendererReady();
        if (!available) return;
        if (!started) start();
        else if (!measured) send();
        return;
      case 'measure': {
        if (pingTimer) clearTimeout(pingTimer);
        measured = true;
        if (!geometry || !Number.isFinite(message.width) || !Number.isFinite(message.height)) return;
        const rect = placeMessageMenu(geometry.anchor, message, geometry.scale, geometry.workArea, o.above);
        if (sameRect(lastRect, rect)) return;
        lastRect = rect;
        const { label, session } = handle;
        handle
          .show(
            rect,
            () => {
              windowUp = true;
            },
            () => void emitToWindow(label, MESSAGE_MENU_EVENTS.shown, { session }).catch(() => undefined),
          )
          .then((shown) => {
            if (shown) clearTimeout(timeout);
          }, fallback);
        return;
      }
      case 'custom': {
        const { path, event, value } = message.action ?? {};
        const handler = typeof path === 'string' ? o.customHandler(`${path}:${event}`) : undefined;
        if (!handler) return;
        const target = { value: typeof value === 'string' ? value : '' };
        handler({ target, currentTarget: target, stopPropagation() {}, preventDefault() {} });
        return;
      }
      case 'select': {
        const path = Array.isArray(message.path) ? message.path : [];
        const item = findMenuItem(o.items(), path);
        if (!item || item.disabled || item.submenu) return;
        if (item.keepOpen) {
          item.onClick();
          return;
        }
        choose(() => {
          const again = findMenuItem(o.items(), path);
          if (again && !again.disabled) again.onClick();
        });
        return;
      }
      case 'reaction':
        choose(() => o.onReaction?.(message.emoji));
        return;
      case 'more':
        choose(() => o.onMore?.());
        return;
      case 'close':
        if (!choosing) close();
        return;
    }
  };

  // While the window path is alive, anything happening in main ends the menu.
  const onPress = () => close();
  const onScroll = () => close();
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') close();
  };
  const onResize = () => close();
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Escape') close();
  };
  const onBlur = () => {
    if (!windowUp) close();
  };
  document.addEventListener('pointerdown', onPress, true);
  document.addEventListener('scroll', onScroll, true);
  document.addEventListener('visibilitychange', onVisibility);
  window.addEventListener('resize', onResize);
  window.addEventListener('keydown', onKey);
  window.addEventListener('blur', onBlur);
  keep(() => {
    document.removeEventListener('pointerdown', onPress, true);
    document.removeEventListener('scroll', onScroll, true);
    document.removeEventListener('visibilitychange', onVisibility);
    window.removeEventListener('resize', onResize);
    window.removeEventListener('keydown', onKey);
    window.removeEventListener('blur', onBlur);
  });

  (async () => {
    try {
      handle = openMessageMenuSession();
    } catch (error) {
      fallback(error);
      return;
    }
    const opened = handle;
    // Each listener is kept as soon as it is in place, so none outlives a failure of another.
    const listening = Promise.all([
      mainWindow().onMoved(() => close()).then(keep),
      listenEvent<unknown>(MESSAGE_MENU_EVENTS.message, (payload) => {
        if (isMessageMenuMessage(payload)) onMessage(payload);
      }).then(keep),
    ]);
    const measuring = measureGeometry(o.x, o.y);
    measuring.catch(() => undefined);
    await listening;
    geometry = await measuring;
    if (over) return;
    if (opened.isRendererReady()) {
      await opened.available;
      if (over) return;
      available = true;
      start();
    } else {
      await Promise.all([opened.window, opened.available]);
      if (over) return;
      available = true;
      await emitToWindow(opened.label, MESSAGE_MENU_EVENTS.ping, null);
    }
  })().catch(fallback);

  return {
    contentChanged() {
      if (started) send();
    },
    end,
  };
}
