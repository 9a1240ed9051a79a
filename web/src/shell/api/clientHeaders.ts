// The headers that name this client to the server, and the device id.

import { PRODUCT_NAME } from './config';
import { BUILT_IN_APP_VERSION, getPlatformName } from './deps';

export const DEVICE_ID_KEY = 'tuvimo_device_id';

export function getDeviceId(): string {
  if (typeof window === 'undefined') return 'unknown-device';
  try {
    const stored = localStorage.getItem(DEVICE_ID_KEY);
    if (stored && stored.trim()) return stored;
  } catch {
    // fall through to a fresh id
  }
  let id = '';
  try {
    id = (globalThis.crypto?.randomUUID?.() ?? '').trim();
  } catch {
    id = '';
  }
  if (!id) id = `web-${Date.now()}-${Math.random().toString(36).slice(2)}`;
  try {
    localStorage.setItem(DEVICE_ID_KEY, id);
  } catch {
    // ignored
  }
  return id;
}

const PLATFORM_HEADER: Record<string, string> = {
  Desktop: 'desktop',
  Android: 'android',
  MobileWeb: 'mobile_web',
};

export function clientHeaders(): Record<string, string> {
  const platform = getPlatformName();
  const label = [PRODUCT_NAME, platform, BUILT_IN_APP_VERSION.trim()].filter(Boolean).join(' · ');
  return {
    'X-Tuvimo-Client-Platform': PLATFORM_HEADER[platform] ?? 'web',
    'X-Tuvimo-Client-Label': label,
  };
}

export function signInHeaders(): Record<string, string> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json', ...clientHeaders() };
  if (typeof window !== 'undefined') headers['X-Tuvimo-Device-Id'] = getDeviceId();
  return headers;
}
