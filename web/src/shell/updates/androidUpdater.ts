// Android updates: reads the Android update manifest and sends the user to the store the app was
// installed from (or to the package address), unless that store runs its own updates.
import { loadNativeHttp } from '../bridge/native';
import { isAndroidShell } from '../bridge/platform';
import {
  actOnAndroidStoreUpdate,
  checkAndroidStoreUpdate,
  getAndroidInstallerPackage,
  getAndroidVersionCode,
  openAndroidExternalUrl,
  type AndroidStoreUpdate,
} from '../mobile/androidBridge';

const env: Record<string, string | undefined> =
  (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};

export const ANDROID_UPDATE_CHECK_INTERVAL_MINUTES = 360;
export const ANDROID_PACKAGE_ID = 'com.tuvimo.app';

/** Where the Android update manifest lives (a setting of the build). */
export const ANDROID_UPDATE_MANIFEST_URL =
  env.VITE_TUVIMO_ANDROID_UPDATE_MANIFEST || 'https://tuvimo.app/updates/android-update.json';

export interface AndroidUpdateManifest {
  version: string;
  versionCode: number;
  url: string;
  notes?: string;
  fileName?: string;
}

export interface AndroidUpdateRecord extends AndroidUpdateManifest {
  source: 'manifest';
  currentVersionCode: number;
  targetUrl: string;
  fallbackUrl?: string;
}

interface StoreLinks {
  targetUrl: string;
  fallbackUrl?: string;
}

/** Store links by the installer package the Android bridge reports. */
export function storeLinks(installerPackage: string, manifestUrl: string, packageId = ANDROID_PACKAGE_ID): StoreLinks {
  switch (installerPackage) {
    case 'ru.vk.store':
    case 'ru.vostkom.rustore':
      return {
        targetUrl: `rustore://apps.rustore.ru/app/${packageId}`,
        fallbackUrl: `https://www.rustore.ru/catalog/app/${packageId}`,
      };
    case 'com.huawei.appmarket':
      return {
        targetUrl: `appmarket://details?id=${encodeURIComponent(packageId)}`,
        fallbackUrl: `https://appgallery.huawei.com/search/${encodeURIComponent(packageId)}`,
      };
    case 'com.android.vending':
      return {
        targetUrl: `market://details?id=${encodeURIComponent(packageId)}`,
        fallbackUrl: `https://play.google.com/store/apps/details?id=${encodeURIComponent(packageId)}`,
      };
    default:
      return { targetUrl: manifestUrl };
  }
}

/** The manifest's fields, or null when a required one has the wrong type. */
export function readAndroidManifest(value: unknown): AndroidUpdateManifest | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  const { version, versionCode, url, notes, fileName } = record;
  if (typeof version !== 'string' || typeof versionCode !== 'number' || !Number.isFinite(versionCode) || typeof url !== 'string') {
    return null;
  }
  const manifest: AndroidUpdateManifest = { version, versionCode, url };
  if (typeof notes === 'string') manifest.notes = notes;
  if (typeof fileName === 'string') manifest.fileName = fileName;
  return manifest;
}

async function getManifest(): Promise<unknown> {
  const init: RequestInit = { method: 'GET', headers: { Accept: 'application/json', 'Cache-Control': 'no-cache' } };
  const viaShell = typeof window !== 'undefined' && window.__TUVIMO_INTERNALS__ !== undefined;
  const response = viaShell
    ? await (await loadNativeHttp()).fetch(ANDROID_UPDATE_MANIFEST_URL, init)
    : await fetch(ANDROID_UPDATE_MANIFEST_URL, init);
  if (!response.ok) throw new Error(`Android update manifest request failed: ${response.status}`);
  return response.json();
}

export async function checkForAndroidUpdate(): Promise<AndroidUpdateRecord | null> {
  if (!isAndroidShell() || checkAndroidStoreUpdate()) return null;
  const currentVersionCode = getAndroidVersionCode();
  if (!currentVersionCode) {
    console.warn('[AndroidUpdater] Could not determine current versionCode');
    return null;
  }
  const manifest = readAndroidManifest(await getManifest());
  if (!manifest) throw new Error('Android update manifest has invalid format');
  if (manifest.versionCode <= currentVersionCode) {
    console.log('[AndroidUpdater] No update:', currentVersionCode, '>=', manifest.versionCode);
    return null;
  }
  console.log('[AndroidUpdater] Update found:', currentVersionCode, '->', manifest.versionCode, manifest.url);
  return {
    ...manifest,
    source: 'manifest',
    currentVersionCode,
    ...storeLinks(getAndroidInstallerPackage(), manifest.url),
  };
}

function isStoreUpdate(update: unknown): update is AndroidStoreUpdate {
  const source = (update as { source?: unknown } | null)?.source;
  return source === 'rustore' || source === 'appgallery';
}

export function startAndroidUpdate(update: AndroidUpdateRecord | AndroidStoreUpdate | unknown): void {
  if (isStoreUpdate(update)) {
    actOnAndroidStoreUpdate();
    return;
  }
  const record = update as Partial<AndroidUpdateRecord> | null;
  if (!record || record.source !== 'manifest' || typeof record.targetUrl !== 'string') return;
  if (!openAndroidExternalUrl(record.targetUrl) && typeof record.fallbackUrl === 'string') {
    openAndroidExternalUrl(record.fallbackUrl);
  }
}
