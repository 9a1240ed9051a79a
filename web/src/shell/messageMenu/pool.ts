// The one message-menu window `main` keeps prepared, and the menus opened in it. Every operation
// on the window runs on the record's queue, one after the other; a menu that a newer one has
// superseded (or that was released) finds out at its next step and leaves the window alone.
import { invokeCommand } from '../bridge/invoke';
import { hasDesktopShellFeatures } from '../bridge/platform';
import { ExtraWindow, emitToWindow, windowByLabel, windowLabels } from '../extraWindows/nativeWindows';
import { MESSAGE_MENU_EVENTS, MESSAGE_MENU_LABEL_PREFIX, newMessageMenuLabel } from './protocol';

export interface PreparedMenuWindow {
  label: string;
  /** Menus opened with this window so far. */
  generation: number;
  /** The generation the window is shown for. */
  visibleGeneration: number | null;
  /** The page in the window has said "ready". */
  rendererReady: boolean;
  queue: Promise<unknown>;
  window: Promise<ExtraWindow>;
}

export interface MenuWindowPool {
  prepared: PreparedMenuWindow | null;
}

declare global {
  interface Window {
    __tuvimoDesktopMenuPool?: MenuWindowPool;
  }
}

/** One pool per page of `main`, on the page's global object. */
export function menuWindowPool(): MenuWindowPool {
  if (!window.__tuvimoDesktopMenuPool) window.__tuvimoDesktopMenuPool = { prepared: null };
  return window.__tuvimoDesktopMenuPool;
}

export const MESSAGE_MENU_UNAVAILABLE = 'Desktop message menu is unavailable';
export const MESSAGE_MENU_NOT_CREATED = 'Message menu window was not created';

function enqueue<T>(record: PreparedMenuWindow, step: () => Promise<T> | T): Promise<T> {
  const run = record.queue.then(step, step);
  record.queue = run.catch(() => undefined);
  return run;
}

async function buildWindow(label: string): Promise<ExtraWindow> {
  // Windows of an earlier page of main go first.
  const earlier = (await windowLabels()).filter((l) => l.startsWith(MESSAGE_MENU_LABEL_PREFIX));
  await Promise.all(earlier.map((l) => new ExtraWindow(l).destroy()));
  await invokeCommand('create_message_menu_window', { label });
  const made = await windowByLabel(label);
  if (!made) throw new Error(MESSAGE_MENU_NOT_CREATED);
  return made;
}

/** Prepares the pool's window when there is none, so that the next menu finds it ready. */
export function prepareMessageMenuWindow(): void {
  const pool = menuWindowPool();
  if (pool.prepared || !hasDesktopShellFeatures()) return;
  const label = newMessageMenuLabel();
  const record: PreparedMenuWindow = {
    label,
    generation: 0,
    visibleGeneration: null,
    rendererReady: false,
    queue: Promise.resolve(),
    window: buildWindow(label),
  };
  pool.prepared = record;
  record.window.catch((error) => {
    console.warn('[MessageMenu] window not prepared:', error);
    if (pool.prepared === record) pool.prepared = null;
  });
}

export interface MenuRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface MessageMenuHandle {
  label: string;
  session: string;
  generation: number;
  window: Promise<ExtraWindow>;
  /** Settles when the operations queued before this menu have finished. */
  available: Promise<void>;
  isCurrent(): boolean;
  isRendererReady(): boolean;
  markRendererReady(): void;
  /** Sizes, places and shows the window (physical pixels); answers whether it is shown for this menu. */
  show(rect: MenuRect, before?: () => void, after?: () => void): Promise<boolean>;
  /** The menu is over; the window stays prepared for the next one. */
  release(): void;
  /** The window is unusable: the pool forgets it and it is destroyed. */
  invalidate(): void;
}

export function openMessageMenuSession(): MessageMenuHandle {
  prepareMessageMenuWindow();
  const pool = menuWindowPool();
  const record = pool.prepared;
  if (!record) throw new Error(MESSAGE_MENU_UNAVAILABLE);
  record.generation += 1;
  const generation = record.generation;
  const session = crypto.randomUUID();
  let ended = false;

  const isCurrent = () => !ended && pool.prepared === record && record.generation === generation;

  return {
    label: record.label,
    session,
    generation,
    window: record.window,
    available: enqueue(record, () => undefined),
    isCurrent,
    isRendererReady: () => record.rendererReady,
    markRendererReady() {
      if (isCurrent()) record.rendererReady = true;
    },
    show(rect, before, after) {
      return enqueue(record, async () => {
        if (!isCurrent()) return false;
        const win = await record.window;
        await Promise.all([win.setSize(rect.width, rect.height), win.setPosition(rect.x, rect.y)]);
        if (!isCurrent()) return false;
        if (record.visibleGeneration === generation) return true;
        before?.();
        await win.show();
        if (!isCurrent()) {
          await win.hide().catch(() => undefined);
          return false;
        }
        record.visibleGeneration = generation;
        after?.();
        await win.setFocus();
        return isCurrent();
      });
    },
    release() {
      if (ended) return;
      ended = true;
      void enqueue(record, async () => {
        const win = await record.window;
        if (record.visibleGeneration === generation) {
          record.visibleGeneration = null;
          await win.hide().catch(() => undefined);
        }
        await emitToWindow(record.label, MESSAGE_MENU_EVENTS.reset, { session }).catch(() => undefined);
      });
    },
    invalidate() {
      if (!isCurrent()) return;
      ended = true;
      if (pool.prepared === record) pool.prepared = null;
      record.window.then((win) => win.destroy()).catch(() => undefined);
    },
  };
}
