// Where the client runs. Every platform-dependent path of the client asks these.
import './shellGlobals';

declare const __TUVIMO_APP_VERSION__: string;

/** The version built into the web client, shown outside the shell. */
export const BUILT_IN_APP_VERSION: string = typeof __TUVIMO_APP_VERSION__ === 'string' ? __TUVIMO_APP_VERSION__ : '1.2.5';

export type PlatformName = 'Desktop' | 'Android' | 'MobileWeb' | 'Web';

export const DESKTOP_TITLEBAR_HEIGHT = 32;
export const SAFE_TOP = 'var(--app-safe-top, env(safe-area-inset-top, 0px))';
export const TITLEBAR_STRIP_HEIGHT = `calc(${DESKTOP_TITLEBAR_HEIGHT}px + ${SAFE_TOP})`;

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent || '';
}

/** The one shell test: the shell's global or internal script object is on the window. */
export function isInsideShell(): boolean {
  if (typeof window === 'undefined') return false;
  return window.__TUVIMO__ !== undefined || window.__TUVIMO_INTERNALS__ !== undefined;
}

export function isDesktopShell(): boolean {
  return isInsideShell() && !/android|iphone|ipad|ipod/i.test(userAgent());
}

export function isAndroidShell(): boolean {
  return isInsideShell() && /android/i.test(userAgent());
}

/**
 * Gate of the features that are built for one desktop system elsewhere: our shell provides them
 * on every desktop it runs on, so the gate is being inside the desktop shell. The user agent
 * stays the engine's own and is not consulted.
 */
export function hasDesktopShellFeatures(): boolean {
  return isDesktopShell();
}

export function getPlatformName(): PlatformName {
  if (isAndroidShell()) return 'Android';
  if (isInsideShell()) return 'Desktop';
  if (typeof navigator === 'undefined') return 'Web';
  if (/android|webos|iphone|ipad|ipod|blackberry|iemobile|opera mini/i.test(userAgent())) return 'MobileWeb';
  if (typeof window !== 'undefined' && window.innerWidth < 768) return 'MobileWeb';
  return 'Web';
}

/** The label of the window this page runs in; "" outside the shell. */
export function getWindowLabel(): string {
  if (typeof window === 'undefined') return '';
  const meta = window.__TUVIMO_INTERNALS__?.metadata;
  const label = meta?.currentWindow?.label ?? meta?.currentWebview?.label;
  return typeof label === 'string' ? label : '';
}

/** The label of the window this page runs in, once it has one (the shell's spare window waits). */
export function awaitWindowLabel(): Promise<string> {
  const internals = typeof window === 'undefined' ? undefined : window.__TUVIMO_INTERNALS__;
  return internals?.awaitWindow ? internals.awaitWindow() : Promise.resolve(getWindowLabel());
}

/** The shell's application version inside the shell ("—" when unreadable), else the built-in one. */
export async function getAppVersionLabel(): Promise<string> {
  if (!isInsideShell()) return BUILT_IN_APP_VERSION;
  try {
    const { getVersion } = await import('../native/app');
    const version = await getVersion();
    return typeof version === 'string' && version.trim() ? version : '—';
  } catch {
    return '—';
  }
}

/** Room the desktop title bar takes at the top, plus an extra offset. */
export function desktopTitlebarOffset(extra = 0): number {
  const inMenuWindow =
    typeof document !== 'undefined' && document.documentElement.classList.contains('desktop-message-menu-window');
  return (isDesktopShell() && !inMenuWindow ? DESKTOP_TITLEBAR_HEIGHT : 0) + extra;
}
