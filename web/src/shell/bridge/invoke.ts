// Calling the shell: one command by name with a JSON argument object.
import { loadNativeCore } from './native';
import { hasDesktopShellFeatures } from './platform';

/** Invokes a shell command or built-in service. The caller catches: every failure rejects. */
export async function invokeCommand<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const { invoke } = await loadNativeCore();
  return invoke<T>(command, args ?? {});
}

/** As invokeCommand, but rejects with "<command> timed out" when no answer comes in time. */
export function invokeWithTimeout<T = unknown>(command: string, args: Record<string, unknown> | undefined, timeoutMs: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(new Error(`${command} timed out`));
    }, timeoutMs);
    invokeCommand<T>(command, args).then(
      (value) => {
        clearTimeout(timer);
        if (settled) return;
        settled = true;
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        if (settled) return;
        settled = true;
        reject(error);
      },
    );
  });
}

/**
 * The gate of the features that were made for one desktop system: in our shell every desktop
 * gets them, so this answers whether the page runs inside the desktop shell.
 */
export function isWindowsUserAgent(): boolean {
  return hasDesktopShellFeatures();
}
