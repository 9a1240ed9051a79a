import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getTranslations } from '../../shell/i18n';
import type { SettingsPartProps } from '../tabs';
import { CLEAR_ALL_IDS, SETTINGS_STORAGE_KEYS, collectCacheStats, configureCacheSources, formatByteSize, resetCacheSources, type CacheSources } from './cacheInventory';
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

async function renderSection() {
  const props = { t: getTranslations('en'), highlightTargetId: null, reloadRecords } as unknown as SettingsPartProps;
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

describe('formatByteSize', () => {
  it.each([
    [0, '0 B'],
    [512, '512.00 B'],
    [1023, '1023.00 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [5 * 1024 ** 3, '5.00 GB'],
    [5 * 1024 ** 4, '5120.00 GB'],
  ])('%d bytes → %s', (n, text) => expect(formatByteSize(n)).toBe(text));
});

describe('storage section', () => {
  it('with nothing stored shows "0 B" rows, "—" for the app cache and the grey disc; Clear all clears eleven categories', async () => {
    const cleared = fakeSources();
    await renderSection();
    expect(host.querySelectorAll('[data-storage-row]')).toHaveLength(12);
    expect(rowText('media')).toBe('Size: 0 B');
    expect(rowText('settings')).toBe('Size: 0 B');
    expect(rowText('app-cache')).toBe('Size: —');
    expect(host.querySelector('[data-storage-chart="empty"]')?.textContent).toBe('—');
    await press(host.querySelector('[data-storage-clear-all]'));
    expect(cleared).toEqual(['media', 'images', 'url-images', 'waveform', 'publics', 'app-cache', 'drafts']);
    expect(CLEAR_ALL_IDS).toHaveLength(11);
    expect(host.querySelector('[data-storage-clear-all]')?.hasAttribute('disabled')).toBe(false);
  });

  it('with only media draws one full ring of the first colour at 100.0%', async () => {
    fakeSources({ mediaStats: async () => ({ totalSize: 3 * 1024 * 1024, fileCount: 2 }) });
    await renderSection();
    const slices = host.querySelectorAll('[data-slice]');
    expect(slices).toHaveLength(1);
    expect(slices[0]!.getAttribute('data-color')).toBe('#3b82f6');
    expect(host.querySelector('[data-legend="media"]')?.textContent).toBe('Media (audio/video): 100.0%');
    expect(host.querySelector('.storage-chart__total')?.textContent).toBe('3.00 MB');
    expect(rowText('media')).toBe('Size: 3.00 MB (2)');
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
    await renderSection();
    expect(rowText('ui-state')).toBe(`Size: ${formatByteSize(2 * ('tuvimo_guild_order:v2:h:1[]'.length + 'tuvimo_voice_volume_70.5'.length))} (2)`);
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
    await renderSection();
    await press(host.querySelector('[data-storage-row="session"] button'));
    expect(Object.keys(sessionStorage).sort()).toEqual(['foreign', 'tuvimo.other']);
    expect(rowText('session')).toBe('Size: 0 B');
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
    await renderSection();
    expect(rowText('url-images')).toBe('Size: 2.00 KB');
    await press(host.querySelector('[data-storage-clear-all]'));
    expect(cleared).toEqual(['media', 'images', 'url-images', 'waveform']);
    expect(host.querySelector('[data-storage-clear-all]')?.hasAttribute('disabled')).toBe(false);
  });
});
