// The one seam between server access and the rest of the shell: platform detection, the
// settings fields read here, built-in texts, window controls, the mobile bridge wrappers and the
// few kit pieces the connection screens draw. Everything else in this folder imports these from
// here, so that switching to the shell's own modules is a change of this file alone.

import { useCallback, type ReactElement } from 'react';
import { translate, useBootTranslation, useTranslation, type BootKey, type DictionaryKey, type Translations } from '../i18n';
import { loadNativeWindow } from '../bridge/native';
import { WINDOW_DRAG_ATTRIBUTE as DRAG_REGION_ATTRIBUTE } from '../boot/StartupScreen';
import { Icon as KitIcon, TuvimoLogo } from '../kit/Icon';

// ---------------------------------------------------------------------------------------------
// Platform detection

export {
  BUILT_IN_APP_VERSION,
  getPlatformName,
  isAndroidShell,
  isDesktopShell,
  isInsideShell,
  type PlatformName,
} from '../bridge/platform';

// ---------------------------------------------------------------------------------------------
// Settings fields read here

export { readDisableTransparency, useDisableTransparency } from '../kit/glass';
export { setDmBackgroundScope } from '../core/settings';

// ---------------------------------------------------------------------------------------------
// Texts

/** A text's dotted path in the dictionaries. */
export type TextKey = DictionaryKey;

function lookup(dictionary: Translations, key: TextKey): string {
  let node: unknown = dictionary;
  for (const part of key.split('.')) node = node && typeof node === 'object' ? (node as Record<string, unknown>)[part] : undefined;
  return typeof node === 'string' && node ? node : key;
}

/** A text of the dictionaries in the current interface language. */
export function dictionaryText(key: TextKey): string {
  try {
    return lookup(translate(), key);
  } catch {
    return key;
  }
}

/** Texts of the dictionaries, following language changes. */
export function useDictionaryText(): (key: TextKey) => string {
  const { t } = useTranslation();
  // The same function while the dictionary stays: a load that lists it among its hook's
  // dependencies runs again on a language change, not on every render.
  return useCallback((key: TextKey) => lookup(t, key), [t]);
}

/** The small boot dictionary (usable before the translation module has loaded). */
export function useBootText(): (key: BootKey) => string {
  const { t } = useBootTranslation();
  return (key) => t[key] ?? key;
}

// ---------------------------------------------------------------------------------------------
// Window controls (offline page inside the shell)

/** Marks an element as a window-drag area of the frameless window. */
export const WINDOW_DRAG_ATTRIBUTE = DRAG_REGION_ATTRIBUTE;

export type WindowAction = 'minimize' | 'toggle_maximize' | 'close';

export async function windowControl(action: WindowAction): Promise<void> {
  try {
    const { getCurrentWindow } = await loadNativeWindow();
    const win = getCurrentWindow();
    if (action === 'minimize') await win.minimize();
    else if (action === 'toggle_maximize') await win.toggleMaximize();
    else await win.close();
  } catch {
    // Window calls are best effort.
  }
}

// ---------------------------------------------------------------------------------------------
// Mobile shell bridge wrappers (absent on the desktop and in browsers)

export {
  getPushToken,
  getPushTransport,
  syncApiBaseUrlToAndroidBridge,
  syncAuthTokenToAndroidBridge,
} from '../mobile/androidBridge';

// ---------------------------------------------------------------------------------------------
// Kit pieces: icons and the product logo

// The window buttons' older names.
const ICON_NAMES: Record<string, string> = { minus: 'minimize', square: 'maximize', x: 'close' };

export function Icon({ name, size = 16, className }: { name: string; size?: number; className?: string }): ReactElement | null {
  return <KitIcon name={ICON_NAMES[name] ?? name} size={size} className={className} color="currentColor" />;
}

export function ProductLogo({ size = 32, className }: { size?: number; className?: string }): ReactElement {
  return <TuvimoLogo size={size} className={className} colorVar="var(--accent-primary)" />;
}
