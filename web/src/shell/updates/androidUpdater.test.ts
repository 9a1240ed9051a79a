import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { checkForAndroidUpdate, readAndroidManifest, startAndroidUpdate, storeLinks } from './androidUpdater';

const manifest = { version: '2.0.0', versionCode: 42, url: 'https://tuvimo.app/dl/tuvimo.apk', notes: 'New' };

function androidShell(bridge: Record<string, (...args: unknown[]) => unknown>) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14) Mobile');
  window.TuvimoBridge = bridge;
  // The Android shell's script interface: its presence means "inside a shell".
  window.__TUVIMO__ = {};
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  delete window.TuvimoBridge;
  delete window.__TUVIMO__;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('Android updates', () => {
  it('reads the manifest strictly in its required fields', () => {
    expect(readAndroidManifest(manifest)).toEqual(manifest);
    // A wrong optional field is left out rather than spoiling the manifest.
    expect(readAndroidManifest({ ...manifest, notes: 5, fileName: 'x.apk' })).toEqual({
      version: '2.0.0', versionCode: 42, url: manifest.url, fileName: 'x.apk',
    });
    for (const bad of [null, [], { ...manifest, versionCode: '42' }, { ...manifest, version: 2 }, { version: '2', versionCode: 42 }]) {
      expect(readAndroidManifest(bad)).toBeNull();
    }
  });

  it.each([
    ['ru.vk.store', 'rustore://apps.rustore.ru/app/com.tuvimo.app', 'https://www.rustore.ru/catalog/app/com.tuvimo.app'],
    ['ru.vostkom.rustore', 'rustore://apps.rustore.ru/app/com.tuvimo.app', 'https://www.rustore.ru/catalog/app/com.tuvimo.app'],
    ['com.huawei.appmarket', 'appmarket://details?id=com.tuvimo.app', 'https://appgallery.huawei.com/search/com.tuvimo.app'],
    ['com.android.vending', 'market://details?id=com.tuvimo.app', 'https://play.google.com/store/apps/details?id=com.tuvimo.app'],
    ['', manifest.url, undefined],
  ])('installer %s opens %s', (installer, target, fallback) => {
    expect(storeLinks(installer, manifest.url)).toEqual(fallback ? { targetUrl: target, fallbackUrl: fallback } : { targetUrl: target });
  });

  it('offers an update only for a higher version code, with the store links', async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify(manifest), { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    expect(await checkForAndroidUpdate()).toBeNull(); // not in the Android shell
    expect(fetch).not.toHaveBeenCalled();

    let code = 42;
    androidShell({ getVersionCode: () => code, getInstallerPackage: () => 'ru.vk.store' });
    expect(await checkForAndroidUpdate()).toBeNull();
    expect(console.log).toHaveBeenCalledWith('[AndroidUpdater] No update:', 42, '>=', 42);
    code = 41;
    const update = await checkForAndroidUpdate();
    expect(update).toMatchObject({
      source: 'manifest', versionCode: 42, currentVersionCode: 41,
      targetUrl: 'rustore://apps.rustore.ru/app/com.tuvimo.app', fallbackUrl: 'https://www.rustore.ru/catalog/app/com.tuvimo.app',
    });
    const init = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(init[1].headers).toEqual({ Accept: 'application/json', 'Cache-Control': 'no-cache' });
    code = 0;
    expect(await checkForAndroidUpdate()).toBeNull();
    expect(console.warn).toHaveBeenCalledWith('[AndroidUpdater] Could not determine current versionCode');
  });

  it('fails with the manifest texts and leaves store-run updates to the store', async () => {
    androidShell({ getVersionCode: () => 1 });
    vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 503 })));
    await expect(checkForAndroidUpdate()).rejects.toThrow('Android update manifest request failed: 503');
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ version: '2' }), { status: 200 })));
    await expect(checkForAndroidUpdate()).rejects.toThrow('Android update manifest has invalid format');
    const storeCheck = vi.fn(() => true);
    androidShell({ getVersionCode: () => 1, hasAndroidStoreUpdate: () => true, checkAndroidStoreUpdate: storeCheck });
    expect(await checkForAndroidUpdate()).toBeNull();
    expect(storeCheck).toHaveBeenCalled();
  });

  it('opens the store link, then its web page when the shell cannot open the link', () => {
    const opened: string[] = [];
    const act = vi.fn();
    androidShell({ openUrl: (url) => { opened.push(String(url)); return !String(url).startsWith('rustore:'); }, actOnAndroidStoreUpdate: act });
    startAndroidUpdate({ ...manifest, source: 'manifest', currentVersionCode: 1, ...storeLinks('ru.vk.store', manifest.url) });
    expect(opened).toEqual(['rustore://apps.rustore.ru/app/com.tuvimo.app', 'https://www.rustore.ru/catalog/app/com.tuvimo.app']);
    startAndroidUpdate({ source: 'rustore', state: 'downloaded', version: '2.0.0' });
    expect(act).toHaveBeenCalledTimes(1);
  });
});
