// What the client keeps on this device, in twelve categories: which stores and keys each covers,
// how its size is estimated and what clearing it does. The stores belong to messaging and the
// shell; this module only measures them through their statistics and empties them.
import { clearApiSnapshots } from '../../shell/api/snapshotCache';
import { clearAppCaches } from '../../shell/boot/bootstrap';
import { clearChatStore, getChatStoreStats } from '../../messaging/chatStore';
import { clearAllDrafts, draftStorageStats } from '../../messaging/composer/drafts';
import { audioArtworkCache } from '../../messaging/media/audioMetadata';
import { attachmentImageCache, urlImageCache } from '../../messaging/media/imageCaches';
import { getMediaCache } from '../../messaging/media/mediaCache';
import { clearImageSizes, fileCache } from '../../messaging/media/mediaSizes';
import { waveformCache } from '../../messaging/media/waveform';
import { clearCachedDirectories, clearChatsCache, clearPublicsCache, getChatsCacheStats, getPublicsCacheStats } from '../../messaging/prefetchChats';

export interface CacheCategoryStats {
  id: string;
  totalSize: number;
  entryCount?: number;
  sizeUnknown?: boolean;
}

export const SETTINGS_STORAGE_KEYS = ['tuvimo_settings', 'tuvimo_audio_settings', 'tuvimo_audio_settings_version', 'tuvimo_video_settings', 'tuvimo_app_version'] as const;
export const ONBOARDING_KEYS = ['tuvimo_onboarding_dismissed', 'tuvimo_onboarding_seen'] as const;
const UI_STATE_FIXED_KEYS = ['tuvimo_voice_muted', 'audioPlayerVolume', 'audioPlayerMuted'];
const DRAFT_PREFIX = 'tuvimo_draft_';
const I18N_PREFIX = 'tuvimo_i18n_cache_';
const SESSION_EXTRA_KEYS = ['tuvimo.pendingInviteCode', 'tuvimo.pendingSlug'];

export const CACHE_CATEGORY_IDS = ['media', 'images', 'url-images', 'waveform', 'publics', 'app-cache', 'settings', 'ui-state', 'drafts', 'i18n', 'onboarding', 'session'] as const;
export type CacheCategoryId = (typeof CACHE_CATEGORY_IDS)[number];
/** What "Clear all" clears before any collection: every category but the settings. */
export const CLEAR_ALL_IDS: readonly string[] = CACHE_CATEGORY_IDS.filter((id) => id !== 'settings');

const WORDS: Record<string, string> = { 'ui-state': 'UiState', 'app-cache': 'AppCache', 'url-images': 'UrlImages' };

/** The word of the dictionary keys "aboutCache<Word>Name" and "aboutCache<Word>Desc". */
export function cacheCategoryKey(id: string): string {
  return WORDS[id] ?? (id ? id[0]!.toUpperCase() + id.slice(1) : id);
}

// ---------------------------------------------------------------------------------------------
// Storage keys

type Area = 'localStorage' | 'sessionStorage';

function keysOf(name: Area): string[] {
  try {
    const storage = window[name];
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key !== null) keys.push(key);
    }
    return keys;
  } catch {
    return [];
  }
}

function valueOf(name: Area, key: string): string | null {
  try {
    return window[name].getItem(key);
  } catch {
    return null;
  }
}

/** 2 bytes per character of each present key and its value. */
function estimate(name: Area, keys: readonly string[]): { size: number; present: number } {
  let size = 0;
  let present = 0;
  for (const key of keys) {
    const value = valueOf(name, key);
    if (value === null) continue;
    size += 2 * key.length + 2 * value.length;
    present += 1;
  }
  return { size, present };
}

function removeKeys(name: Area, keys: readonly string[]): void {
  for (const key of keys) {
    try {
      window[name].removeItem(key);
    } catch {
      // A key that cannot be removed is skipped.
    }
  }
}

export function listUiStateKeys(): string[] {
  const present = keysOf('localStorage');
  const matching = present.filter(
    (k) => k === 'tuvimo_guild_order' || k.startsWith('tuvimo_guild_order:') || k.startsWith('tuvimo_channel_categories_collapse_') || k.startsWith('tuvimo_voice_volume_'),
  );
  return [...UI_STATE_FIXED_KEYS.filter((k) => present.includes(k)), ...matching];
}

const prefixed = (name: Area, prefix: string) => keysOf(name).filter((k) => k.startsWith(prefix));
const sessionKeys = () => [...prefixed('sessionStorage', 'tuvimo_'), ...SESSION_EXTRA_KEYS];

// ---------------------------------------------------------------------------------------------
// The stores

export interface CacheSources {
  mediaStats(): Promise<{ totalSize: number; fileCount: number }>;
  clearMedia(): Promise<void>;
  imageStats(): Promise<{ totalSize: number; entryCount: number }>;
  clearImages(): Promise<void>;
  urlImageStats(): Promise<{ totalSize: number; entryCount: number }>;
  clearUrlImages(): Promise<void>;
  waveformStats(): Promise<{ totalSize: number; entryCount: number }>;
  clearWaveforms(): Promise<void>;
  publicsStats(): Promise<{ totalSize: number; entryCount: number }>;
  clearPublics(): Promise<void>;
  clearAppCaches(): Promise<void>;
  draftAttachmentsStats(): Promise<{ size: number; count: number }>;
  clearDrafts(): Promise<void>;
}

const defaultSources: CacheSources = {
  mediaStats: () => getMediaCache().getStats(),
  clearMedia: async () => {
    await getMediaCache().clear();
    audioArtworkCache.clear();
    fileCache.clear();
  },
  imageStats: () => attachmentImageCache().getStats(),
  clearImages: async () => {
    await attachmentImageCache().clear();
    clearImageSizes();
  },
  urlImageStats: () => urlImageCache().getStats(),
  clearUrlImages: () => urlImageCache().clear(),
  waveformStats: () => waveformCache().getStats(),
  clearWaveforms: () => waveformCache().clear(),
  publicsStats: async () => {
    const parts = [getPublicsCacheStats(), getChatsCacheStats(), await getChatStoreStats()];
    return parts.reduce((a, b) => ({ totalSize: a.totalSize + b.totalSize, entryCount: a.entryCount + b.entryCount }));
  },
  clearPublics: async () => {
    clearCachedDirectories();
    clearApiSnapshots();
    clearPublicsCache();
    clearChatsCache();
    await clearChatStore();
  },
  clearAppCaches,
  draftAttachmentsStats: () => draftStorageStats(),
  clearDrafts: () => clearAllDrafts(),
};

let sources: CacheSources = defaultSources;

/** Replaces some stores (tests). */
export function configureCacheSources(next: Partial<CacheSources>): void {
  sources = { ...sources, ...next };
}

export function resetCacheSources(): void {
  sources = defaultSources;
}

async function measured(read: () => Promise<{ totalSize: number; entryCount: number }>): Promise<{ totalSize: number; entryCount: number }> {
  try {
    const answer = await read();
    return { totalSize: Number(answer?.totalSize) || 0, entryCount: Number(answer?.entryCount) || 0 };
  } catch {
    return { totalSize: 0, entryCount: 0 };
  }
}

async function measure(id: CacheCategoryId): Promise<CacheCategoryStats> {
  switch (id) {
    case 'media': {
      const s = await measured(async () => {
        const m = await sources.mediaStats();
        return { totalSize: m?.totalSize, entryCount: m?.fileCount } as { totalSize: number; entryCount: number };
      });
      return { id, ...s };
    }
    case 'images':
      return { id, ...(await measured(() => sources.imageStats())) };
    case 'url-images':
      return { id, ...(await measured(() => sources.urlImageStats())) };
    case 'waveform':
      return { id, ...(await measured(() => sources.waveformStats())) };
    case 'publics':
      return { id, ...(await measured(() => sources.publicsStats())) };
    case 'app-cache':
      return { id, totalSize: 0, sizeUnknown: true };
    case 'settings':
      return { id, totalSize: estimate('localStorage', SETTINGS_STORAGE_KEYS).size };
    case 'ui-state': {
      const e = estimate('localStorage', listUiStateKeys());
      return { id, totalSize: e.size, entryCount: e.present };
    }
    case 'drafts': {
      const e = estimate('localStorage', prefixed('localStorage', DRAFT_PREFIX));
      let attachments = { size: 0, count: 0 };
      try {
        attachments = await sources.draftAttachmentsStats();
      } catch {
        // The attachments count as none.
      }
      return { id, totalSize: e.size + (Number(attachments.size) || 0), entryCount: e.present + (Number(attachments.count) || 0) };
    }
    case 'i18n': {
      const e = estimate('localStorage', prefixed('localStorage', I18N_PREFIX));
      return { id, totalSize: e.size, entryCount: e.present };
    }
    case 'onboarding':
      return { id, totalSize: estimate('localStorage', ONBOARDING_KEYS).size };
    case 'session':
      return { id, totalSize: estimate('sessionStorage', sessionKeys()).size };
  }
}

/** The twelve categories measured one after another, in their fixed order. */
export async function collectCacheStats(): Promise<CacheCategoryStats[]> {
  const out: CacheCategoryStats[] = [];
  for (const id of CACHE_CATEGORY_IDS) out.push(await measure(id));
  return out;
}

/** Clears one category; unknown ids do nothing. */
export async function clearCacheCategory(id: string): Promise<void> {
  switch (id as CacheCategoryId) {
    case 'media':
      return sources.clearMedia();
    case 'images':
      return sources.clearImages();
    case 'url-images':
      return sources.clearUrlImages();
    case 'waveform':
      return sources.clearWaveforms();
    case 'publics':
      return sources.clearPublics();
    case 'app-cache':
      return sources.clearAppCaches();
    case 'settings':
      removeKeys('localStorage', SETTINGS_STORAGE_KEYS);
      return;
    case 'ui-state':
      removeKeys('localStorage', listUiStateKeys());
      return;
    case 'drafts':
      return sources.clearDrafts();
    case 'i18n':
      removeKeys('localStorage', prefixed('localStorage', I18N_PREFIX));
      return;
    case 'onboarding':
      removeKeys('localStorage', ONBOARDING_KEYS);
      return;
    case 'session':
      removeKeys('sessionStorage', sessionKeys());
      return;
  }
}
