import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatBytes, getTranslations, loadRemoteTranslations } from '../../shell/i18n';
import type { SettingsPartProps } from '../tabs';
import { CLEAR_ALL_IDS, SETTINGS_STORAGE_KEYS, collectCacheStats, configureCacheSources, resetCacheSources, type CacheSources } from './cacheInventory';
import { StorageSettingsSection, resetStorageSectionForTests } from './StorageSection';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const zero = async () => ({ totalSize: 0, entryCount: 0 });

function fakeSources(over: Partial<CacheSources> = {}) {
  const cleared: string[] = [];
  const clear = (name: string) => async () => void cleared.push(name);
  const sources: CacheSources = {
    mediaStats: async () => ({ totalSize: 0, fileCount: 0 }),
    clearMedia: clear('media'),
    imageStats: zero,
    clearImages: clear('images'),
    urlImageStats: zero,
    clearUrlImages: clear('url-images'),
    waveformStats: zero,
    clearWaveforms: clear('waveform'),
    publicsStats: zero,
    clearPublics: clear('publics'),
    clearAppCaches: clear('app-cache'),
    draftAttachmentsStats: async () => ({ size: 0, count: 0 }),
    clearDrafts: async () => {
      cleared.push('drafts');
      for (const key of Object.keys(localStorage)) if (key.startsWith('tuvimo_draft_')) localStorage.removeItem(key);
    },
    ...over,
  };
  configureCacheSources(sources);
  return cleared;
}

let host: HTMLDivElement;
let root: Root;
const reloadRecords = vi.fn();

/**
 * Renders the section in the interface language of a stored settings record; without one, in the
 * default language with nothing stored at all.
 */
async function renderSection(language?: string) {
  if (language) localStorage.setItem('tuvimo_settings', JSON.stringify({ language }));
  if (language && language !== 'en' && language !== 'ru') {
    await loadRemoteTranslations(language);
    // The downloaded dictionary's copy is not part of what the rows are about.
    localStorage.removeItem(`tuvimo_i18n_cache_${language}`);
  }
  const props = { t: getTranslations(language ?? 'ru'), highlightTargetId: null, reloadRecords } as unknown as SettingsPartProps;
  await act(async () => root.render(<StorageSettingsSection {...props} />));
  await act(async () => {});
}

const rowText = (id: string) => host.querySelector(`[data-storage-row="${id}"] [data-storage-size]`)?.textContent;
const press = async (el: Element | null | undefined) => {
  await act(async () => (el as HTMLElement).click());
  await act(async () => {});
};

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetStorageSectionForTests();
  reloadRecords.mockReset();
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  resetCacheSources();
});

describe('storage section', () => {
  it('with nothing stored shows "0 Б" rows, "—" for the app cache and the grey disc; Clear all clears eleven categories', async () => {
    const cleared = fakeSources();
    await renderSection();
    expect(host.querySelectorAll('[data-storage-row]')).toHaveLength(12);
    expect(rowText('media')).toBe('Размер: 0 Б');
    expect(rowText('settings')).toBe('Размер: 0 Б');
    expect(rowText('app-cache')).toBe('Размер: —');
    expect(host.querySelector('[data-storage-chart="empty"]')?.textContent).toBe('—');
    await press(host.querySelector('[data-storage-clear-all]'));
    expect(cleared).toEqual(['media', 'images', 'url-images', 'waveform', 'publics', 'app-cache', 'drafts']);
    expect(CLEAR_ALL_IDS).toHaveLength(11);
    expect(host.querySelector('[data-storage-clear-all]')?.hasAttribute('disabled')).toBe(false);
  });

  it('with only media draws one full ring of the first colour at 100,0 %', async () => {
    fakeSources({ mediaStats: async () => ({ totalSize: 3 * 1024 * 1024, fileCount: 2 }) });
    await renderSection();
    const slices = host.querySelectorAll('[data-slice]');
    expect(slices).toHaveLength(1);
    expect(slices[0]!.getAttribute('data-color')).toBe('#3b82f6');
    expect(host.querySelector('[data-legend="media"]')?.textContent?.replace(/\u00a0/g, ' ')).toBe('Медиа (аудио/видео): 100,0 %');
    expect(host.querySelector('.storage-chart__total')?.textContent?.replace(/\u00a0/g, ' ')).toBe('3 МБ');
    expect(rowText('media')?.replace(/\u00a0/g, ' ')).toBe('Размер: 3 МБ (2)');
  });

  // The sizes, the total and the shares as the interface language writes them, whatever the dictionary says.
  it.each([
    ['ru', 'Размер: 1,5 МБ (2)', '1,5 МБ', '100,0 %'],
    ['en', 'Size: 1.5 MB (2)', '1.5 MB', '100.0%'],
    ['de', '1,5 MB (2)', '1,5 MB', '100,0 %'],
    ['ja', '1.5 MB (2)', '1.5 MB', '100.0%'],
  ])('writes sizes and shares in %s', async (language, row, total, share) => {
    fakeSources({ mediaStats: async () => ({ totalSize: 1.5 * 1024 * 1024, fileCount: 2 }) });
    await renderSection(language);
    const plain = (text: string | null | undefined) => text?.replace(/\u00a0|\u202f/g, ' ');
    expect(plain(rowText('media'))?.endsWith(row)).toBe(true);
    expect(plain(host.querySelector('.storage-chart__total')?.textContent)).toBe(total);
    expect(plain(host.querySelector('[data-legend="media"]')?.textContent)?.endsWith(`: ${share}`)).toBe(true);
  });

  it('Clear all keeps the five settings keys; the settings row removes them and reloads the records', async () => {
    fakeSources();
    for (const key of SETTINGS_STORAGE_KEYS) localStorage.setItem(key, '{}');
    localStorage.setItem('tuvimo_draft_channel_1', 'hello');
    localStorage.setItem('tuvimo_i18n_cache_de', '{}');
    localStorage.setItem('tuvimo_guild_order:v2:h:1', '[]');
    localStorage.setItem('tuvimo_voice_volume_7', '0.5');
    localStorage.setItem('tuvimo_onboarding_seen', '1');
    localStorage.setItem('unrelated', 'x');
    await renderSection('en');
    expect(rowText('ui-state')).toBe(`Size: ${formatBytes(2 * ('tuvimo_guild_order:v2:h:1[]'.length + 'tuvimo_voice_volume_70.5'.length), 'en')} (2)`);
    await press(host.querySelector('[data-storage-clear-all]'));
    expect(Object.keys(localStorage).sort()).toEqual([...SETTINGS_STORAGE_KEYS, 'unrelated'].sort());
    expect(reloadRecords).not.toHaveBeenCalled();
    await press(host.querySelector('[data-storage-row="settings"] button'));
    expect(Object.keys(localStorage)).toEqual(['unrelated']);
    expect(reloadRecords).toHaveBeenCalledTimes(1);
  });

  it('clearing the session keeps keys not beginning "tuvimo_" but removes the two pending keys', async () => {
    fakeSources();
    sessionStorage.setItem('tuvimo_selected_guild_id:x', '5');
    sessionStorage.setItem('tuvimo.pendingInviteCode', 'abc');
    sessionStorage.setItem('tuvimo.pendingSlug', 'slug');
    sessionStorage.setItem('tuvimo.other', 'keep');
    sessionStorage.setItem('foreign', 'keep');
    await renderSection('en');
    await press(host.querySelector('[data-storage-row="session"] button'));
    expect(Object.keys(sessionStorage).sort()).toEqual(['foreign', 'tuvimo.other']);
    expect(rowText('session')).toBe('Size: 0 byte');
  });

  it('a failing source shows 0 for its own row only, and a failing clear ends Clear all there', async () => {
    const cleared = fakeSources({
      imageStats: async () => {
        throw new Error('no database');
      },
      urlImageStats: async () => ({ totalSize: 2048, entryCount: 0 }),
      clearPublics: async () => {
        throw new Error('blocked');
      },
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const stats = await collectCacheStats();
    expect(stats.find((s) => s.id === 'images')).toEqual({ id: 'images', totalSize: 0, entryCount: 0 });
    await renderSection('en');
    expect(rowText('url-images')).toBe('Size: 2 kB');
    await press(host.querySelector('[data-storage-clear-all]'));
    expect(cleared).toEqual(['media', 'images', 'url-images', 'waveform']);
    expect(host.querySelector('[data-storage-clear-all]')?.hasAttribute('disabled')).toBe(false);
  });
});
