// Back presses: a cancelable window event first, then the registered close handlers.
import { isAndroidShell } from '../bridge/platform';
import { loadNativeApp } from '../bridge/native';

interface BackHandler {
  close: () => void;
  priority: number;
  order: number;
}

const handlers: BackHandler[] = [];
let order = 0;

export function registerBackHandler(close: () => void, priority = 0): () => void {
  const entry: BackHandler = { close, priority, order: order++ };
  handlers.push(entry);
  return () => {
    const at = handlers.indexOf(entry);
    if (at >= 0) handlers.splice(at, 1);
  };
}

export function hasPriorityBackHandler(): boolean {
  return handlers.some((h) => h.priority > 0);
}

/** Whether the press was consumed. */
export function handleBack(): boolean {
  const event = new Event('tuvimo:back', { cancelable: true });
  window.dispatchEvent(event);
  if (event.defaultPrevented) return true;
  if (handlers.length === 0) return false;
  // Highest priority wins; among equals the one registered last.
  const chosen = handlers.reduce((best, h) => (h.priority > best.priority || (h.priority === best.priority && h.order > best.order) ? h : best));
  chosen.close();
  return true;
}

/** Connects the Android back button; answers the function that disconnects it. */
export async function installAndroidBackButton(): Promise<() => void> {
  if (!isAndroidShell()) return () => {};
  const app = await loadNativeApp();
  return app.onBackButtonPress(({ canGoBack }) => {
    if (handleBack()) return;
    if (canGoBack) window.history.back();
    else void app.exit(0).catch(() => {});
  });
}
