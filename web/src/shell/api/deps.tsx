// The one seam between server access and the rest of the shell: platform detection, the
// settings fields read here, built-in texts, window controls, the mobile bridge wrappers and the
// few kit pieces the connection screens draw. Everything else in this folder imports these from
// here, so that switching to the shell's own modules is a change of this file alone.

import { useEffect, useState, type ReactElement } from 'react';

// ---------------------------------------------------------------------------------------------
// Platform detection

type ShellWindow = Window & {
  __TUVIMO_INTERNALS__?: {
    invoke?: (cmd: string, args?: unknown) => Promise<unknown>;
    metadata?: { currentWindow?: { label?: string } };
  };
  __TUVIMO__?: unknown;
  TuvimoBridge?: Record<string, unknown>;
};

function shellWindow(): ShellWindow | undefined {
  return typeof window === 'undefined' ? undefined : (window as ShellWindow);
}

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent || '';
}

export function isInsideShell(): boolean {
  const win = shellWindow();
  return !!win && (win.__TUVIMO_INTERNALS__ !== undefined || win.__TUVIMO__ !== undefined);
}

export function isDesktopShell(): boolean {
  return isInsideShell() && !/android|iphone|ipad|ipod/i.test(userAgent());
}

export function isAndroidShell(): boolean {
  return isInsideShell() && /android/i.test(userAgent());
}

export type PlatformName = 'Desktop' | 'Android' | 'MobileWeb' | 'Web';

export function getPlatformName(): PlatformName {
  if (isAndroidShell()) return 'Android';
  if (isInsideShell()) return 'Desktop';
  if (typeof navigator === 'undefined') return 'Web';
  if (/android|webos|iphone|ipad|ipod|blackberry|iemobile|opera mini/i.test(userAgent())) return 'MobileWeb';
  const win = shellWindow();
  if (win && typeof win.innerWidth === 'number' && win.innerWidth > 0 && win.innerWidth < 768) return 'MobileWeb';
  return 'Web';
}

// ---------------------------------------------------------------------------------------------
// Settings fields read here

function readStoredSettings(): Record<string, unknown> {
  try {
    const text = localStorage.getItem('tuvimo_settings');
    const value: unknown = text ? JSON.parse(text) : null;
    return value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function readInterfaceLanguage(): string {
  const language = readStoredSettings().language;
  return typeof language === 'string' && language ? language : 'ru';
}

export function readDisableTransparency(): boolean {
  if (!isInsideShell()) return true;
  const value = readStoredSettings().disableWindowTransparency;
  return value === undefined || value === null ? false : value === true;
}

export function useDisableTransparency(): boolean {
  const [value, setValue] = useState(readDisableTransparency);
  useEffect(() => {
    const update = () => setValue(readDisableTransparency());
    window.addEventListener('tuvimo_settings_changed', update);
    window.addEventListener('storage', update);
    return () => {
      window.removeEventListener('tuvimo_settings_changed', update);
      window.removeEventListener('storage', update);
    };
  }, []);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Texts

const DICTIONARY_TEXTS: Record<string, [ru: string, en: string]> = {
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

const BOOT_TEXTS: Record<string, [ru: string, en: string]> = {
  'errors.offline': ['Нет подключения', 'No connection'],
  'errors.connectionRestored': ['Подключение восстановлено', 'Connection restored'],
  'errors.syncing': ['Обновление…', 'Updating…'],
  'errors.syncError': ['Не удалось обновить чаты', 'Could not refresh chats'],
  'errors.offlineCachedHint': ['Показаны сохранённые данные', 'Showing saved data'],
  'errors.retry': ['Повторить', 'Retry'],
};

function pick(table: Record<string, [string, string]>, key: string, language: string): string {
  const row = table[key];
  if (!row) return key;
  return language === 'ru' ? row[0] : row[1];
}

/** A text of the built-in dictionaries in the current interface language. */
export function dictionaryText(key: string): string {
  return pick(DICTIONARY_TEXTS, key, readInterfaceLanguage());
}

function useLanguage(): string {
  const [language, setLanguage] = useState(readInterfaceLanguage);
  useEffect(() => {
    const update = () => setLanguage(readInterfaceLanguage());
    window.addEventListener('languageChange', update);
    window.addEventListener('storage', update);
    window.addEventListener('tuvimo_settings_changed', update);
    return () => {
      window.removeEventListener('languageChange', update);
      window.removeEventListener('storage', update);
      window.removeEventListener('tuvimo_settings_changed', update);
    };
  }, []);
  return language;
}

/** Texts of the built-in dictionaries, following language changes. */
export function useDictionaryText(): (key: string) => string {
  const language = useLanguage();
  return (key) => pick(DICTIONARY_TEXTS, key, language);
}

/** The small boot dictionary (usable before the translation module has loaded). */
export function useBootText(): (key: string) => string {
  const language = useLanguage();
  return (key) => pick(BOOT_TEXTS, key, language === 'ru' || language === 'en' ? language : 'ru');
}

// ---------------------------------------------------------------------------------------------
// Window controls (offline page inside the shell)

/** Marks an element as a window-drag area of the frameless window. */
export const WINDOW_DRAG_ATTRIBUTE = 'data-tuvimo-drag-region';

export type WindowAction = 'minimize' | 'toggle_maximize' | 'close';

export async function windowControl(action: WindowAction): Promise<void> {
  try {
    const internals = shellWindow()?.__TUVIMO_INTERNALS__;
    if (!internals?.invoke) return;
    const label = internals.metadata?.currentWindow?.label ?? 'main';
    await internals.invoke(`plugin:window|${action}`, { label });
  } catch {
    // Window calls are best effort.
  }
}

// ---------------------------------------------------------------------------------------------
// Mobile shell bridge wrappers (absent on the desktop and in browsers)

function bridgeCall(name: string, ...args: unknown[]): { called: boolean; value: unknown } {
  try {
    const bridge = shellWindow()?.TuvimoBridge;
    const fn = bridge?.[name];
    if (typeof fn !== 'function') return { called: false, value: undefined };
    return { called: true, value: (fn as (...a: unknown[]) => unknown).apply(bridge, args) };
  } catch {
    return { called: false, value: undefined };
  }
}

function bridgeText(name: string): string {
  const { value } = bridgeCall(name);
  return typeof value === 'string' ? value.trim() : '';
}

export function getPushToken(): string {
  return bridgeText('getPushToken') || bridgeText('getFcmToken');
}

export function getPushTransport(): string {
  return bridgeText('getPushTransport') || (bridgeText('getFcmToken') ? 'fcm' : '');
}

export function syncAuthTokenToAndroidBridge(token: string | null): boolean {
  return token ? bridgeCall('setAuthToken', token).called : bridgeCall('clearAuthToken').called;
}

export function syncApiBaseUrlToAndroidBridge(url: string): boolean {
  if (!url) return false;
  return bridgeCall('setApiBaseUrl', url).called;
}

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
