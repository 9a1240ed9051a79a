// The one seam between server access and the rest of the shell: platform detection, the
// settings fields read here, built-in texts, window controls, the mobile bridge wrappers and the
// few kit pieces the connection screens draw. Everything else in this folder imports these from
// here, so that switching to the shell's own modules is a change of this file alone.

import { useEffect, useState, type ReactElement } from 'react';
import { SETTINGS_CHANGED_EVENT, loadSettings } from '../core/settings';
import { getCurrentLanguage, translate, useBootTranslation, useTranslation, type Translations } from '../i18n';
import { loadNativeWindow } from '../bridge/native';
import { WINDOW_DRAG_ATTRIBUTE as DRAG_REGION_ATTRIBUTE } from '../boot/StartupScreen';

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

export function readDisableTransparency(): boolean {
  try {
    return loadSettings().disableWindowTransparency === true;
  } catch {
    return true;
  }
}

export function useDisableTransparency(): boolean {
  const [value, setValue] = useState(readDisableTransparency);
  useEffect(() => {
    const update = () => setValue(readDisableTransparency());
    window.addEventListener(SETTINGS_CHANGED_EVENT, update);
    window.addEventListener('storage', update);
    return () => {
      window.removeEventListener(SETTINGS_CHANGED_EVENT, update);
      window.removeEventListener('storage', update);
    };
  }, []);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Texts

// Built-in texts of the keys used here, for dictionaries that do not carry them yet.
const FALLBACK_TEXTS: Record<string, [ru: string, en: string]> = {
  'errors.connectionError': ['Ошибка подключения', 'Connection error'],
  'errors.failedToCreateConnection': ['Не удалось создать соединение', 'Failed to create connection'],
  'errors.offline': ['Нет подключения к интернету', 'No internet connection'],
  'errors.offlineHint': [
    'Проверьте соединение. Данные будут обновлены при восстановлении.',
    'Check your connection. Data will update when restored.',
  ],
  'errors.retryPage': ['Обновить страницу', 'Refresh page'],
  'errors.retryWhenOnline': ['Подключитесь к интернету', 'Connect to the internet'],
};

function lookup(dictionary: Translations, language: string, key: string): string {
  let node: unknown = dictionary;
  for (const part of key.split('.')) node = node && typeof node === 'object' ? (node as Record<string, unknown>)[part] : undefined;
  if (typeof node === 'string' && node) return node;
  const row = FALLBACK_TEXTS[key];
  if (!row) return key;
  return language === 'ru' ? row[0] : row[1];
}

/** A text of the dictionaries in the current interface language. */
export function dictionaryText(key: string): string {
  try {
    return lookup(translate(), getCurrentLanguage(), key);
  } catch {
    return lookup({}, 'ru', key);
  }
}

/** Texts of the dictionaries, following language changes. */
export function useDictionaryText(): (key: string) => string {
  const { t, language } = useTranslation();
  return (key) => lookup(t, language, key);
}

/** The small boot dictionary (usable before the translation module has loaded). */
export function useBootText(): (key: string) => string {
  const { t } = useBootTranslation();
  return (key) => (t as Record<string, string>)[key] ?? key;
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

const ICON_PATHS: Record<string, string> = {
  refresh: 'M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7',
  check: 'M5 12.5l4.5 4.5L19 7.5',
  'phone-cross':
    'M5 4h3l2 5-2.5 1.5a11 11 0 0 0 5 5L14 13l5 2v3a2 2 0 0 1-2 2A15 15 0 0 1 3 6a2 2 0 0 1 2-2zM15 3l6 6M21 3l-6 6',
  minus: 'M5 12h14',
  square: 'M6 6h12v12H6z',
  x: 'M6 6l12 12M18 6L6 18',
};

export function Icon({ name, size = 16, className }: { name: string; size?: number; className?: string }): ReactElement {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={ICON_PATHS[name] ?? ''} />
    </svg>
  );
}

export function ProductLogo({ size = 32, className }: { size?: number; className?: string }): ReactElement {
  return (
    <svg className={className} width={size} height={size} viewBox="0 0 32 32" aria-label="Tuvimo" role="img">
      <rect x="2" y="2" width="28" height="28" rx="9" fill="var(--accent-primary, #5b8def)" />
      <path d="M10 11h12M16 11v12" stroke="#fff" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}
