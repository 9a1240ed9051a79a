// On-demand loaders of the shell's script interface. A browser never calls these, so it never
// downloads the interface; repeated calls share one import.
import { isInsideShell } from './platform';

type Loader<T> = () => Promise<T>;

function cached<T>(load: Loader<T>): Loader<T> {
  let promise: Promise<T> | null = null;
  return () => {
    if (!isInsideShell()) return Promise.reject(new Error('Not running inside the shell'));
    if (!promise) {
      promise = load();
      // A failed import may succeed later (a damaged cache entry, a transient error).
      promise.catch(() => {
        promise = null;
      });
    }
    return promise;
  };
}

export const loadNativeCore = cached(() => import('../native/core'));
export const loadNativeEvent = cached(() => import('../native/event'));
export const loadNativeWindow = cached(() => import('../native/window'));
export const loadNativeApp = cached(() => import('../native/app'));
export const loadNativeOpener = cached(() => import('../native/opener'));
export const loadNativeHttp = cached(() => import('../native/http'));
export const loadNativeUpdater = cached(() => import('../native/updater'));
export const loadNativeAutostart = cached(() => import('../native/autostart'));

/** Listens to a shell event; answers the unlisten function. Rejects outside the shell. */
export async function listenShellEvent<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const { listen } = await loadNativeEvent();
  return listen<T>(event, (e) => handler(e.payload));
}
