// The storage section: the usage chart and the per-category clears. Statistics are collected on
// every entry; the list of the previous visit stays on screen until the new one arrives.
import { useCallback, useEffect, useRef, useState } from 'react';
import { formatBytes, useTranslation, type Translations } from '../../shell/i18n';
import { getSettingsCopy } from '../frame/catalogue';
import { SettingsCard, SettingsSectionGrid } from '../frame/controls';
import type { SettingsPartProps } from '../tabs';
import { CLEAR_ALL_IDS, cacheCategoryKey, clearCacheCategory, collectCacheStats, type CacheCategoryStats } from './cacheInventory';
import { StorageUsageChart } from './StorageUsageChart';
import './storage.css';

let lastList: CacheCategoryStats[] | null = null;

/** Forgets the list kept between visits (tests). */
export function resetStorageSectionForTests(): void {
  lastList = null;
}

const textOf = (t: Translations, key: string): string => {
  const value = (t.settings as Record<string, unknown> | undefined)?.[key];
  return typeof value === 'string' ? value : '';
};

export interface StorageSectionProps {
  t: Translations;
  /** The interface language sizes are written in. */
  language: string;
  cacheStatsList: CacheCategoryStats[] | null;
  cacheStatsLoading: boolean;
  cacheClearingId: string | null;
  clearingCache: boolean;
  highlightTargetId: string | null;
  onRefreshCacheStats: () => void;
  onClearCacheCategory: (id: string) => void;
  onClearAllCaches: () => void;
}

export function StorageSection(props: StorageSectionProps) {
  const { t, language, cacheStatsList, cacheStatsLoading, cacheClearingId, clearingCache, highlightTargetId } = props;
  const s = t.settings as Record<string, string>;
  const common = getSettingsCopy().common;
  const name = (id: string) => textOf(t, `aboutCache${cacheCategoryKey(id)}Name`) || id;
  const clearing = s.aboutClearingCache || 'Clearing…';

  let usage;
  if (cacheStatsLoading && cacheStatsList === null) usage = <div className="storage-spinner" role="status" aria-label={t.common?.loading} />;
  else if (cacheStatsList && cacheStatsList.length > 0) usage = <StorageUsageChart stats={cacheStatsList} size={220} getLabel={name} language={language} />;
  else usage = <p className="settings-hint">{s.storageStatsUnavailable}</p>;

  return (
    <SettingsSectionGrid>
      <SettingsCard
        id="storage-usage"
        title={s.storageUsageTitle}
        description={s.storageUsageDescription}
        highlighted={highlightTargetId === 'storage-usage'}
        action={
          <button type="button" className="settings-button-secondary" disabled={cacheStatsLoading} onClick={props.onRefreshCacheStats}>
            {common.refresh}
          </button>
        }
      >
        {usage}
      </SettingsCard>
      <SettingsCard
        id="storage-cache"
        title={s.storageCacheTitle}
        description={s.storageCacheDescription}
        highlighted={highlightTargetId === 'storage-cache'}
        action={
          <button type="button" className="settings-button-danger" disabled={clearingCache} onClick={props.onClearAllCaches} data-storage-clear-all="">
            {clearingCache ? clearing : common.clearAll}
          </button>
        }
      >
        {!cacheStatsList || cacheStatsList.length === 0 ? (
          <p className="settings-hint">{s.storageNoDataToClear}</p>
        ) : (
          <ul className="storage-rows">
            {cacheStatsList.map((row) => {
              const busy = cacheClearingId === row.id;
              const size = row.sizeUnknown ? '—' : formatBytes(row.totalSize, language);
              const count = row.entryCount && row.entryCount > 0 ? ` (${row.entryCount})` : '';
              return (
                <li key={row.id} className="storage-row" data-storage-row={row.id}>
                  <div className="storage-row__text">
                    <div className="storage-row__name">{name(row.id)}</div>
                    <div className="storage-row__description">{textOf(t, `aboutCache${cacheCategoryKey(row.id)}Desc`)}</div>
                    <div className="storage-row__size" data-storage-size="">{`${s.aboutCacheSize}: ${size}${count}`}</div>
                  </div>
                  <button type="button" className="settings-button-secondary" disabled={busy} onClick={() => props.onClearCacheCategory(row.id)}>
                    {busy ? clearing : s.aboutCacheClear}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        <div className="storage-note">{s.storageClearAllHint}</div>
      </SettingsCard>
    </SettingsSectionGrid>
  );
}

/** The section as the dialog shows it: it holds the list and the flags while it is shown. */
export function StorageSettingsSection({ t, highlightTargetId, reloadRecords }: SettingsPartProps) {
  const { language } = useTranslation();
  const [list, setList] = useState<CacheCategoryStats[] | null>(lastList);
  const [loading, setLoading] = useState(false);
  const [clearingId, setClearingId] = useState<string | null>(null);
  const [clearingAll, setClearingAll] = useState(false);
  const listRef = useRef(list);
  listRef.current = list;
  const mounted = useRef(true);
  const reload = useRef(reloadRecords);
  reload.current = reloadRecords;

  const collect = useCallback(async () => {
    setLoading(true);
    let next: CacheCategoryStats[];
    try {
      next = await collectCacheStats();
    } catch {
      next = [];
    }
    lastList = next;
    if (!mounted.current) return;
    setList(next);
    setLoading(false);
  }, []);

  useEffect(() => {
    mounted.current = true;
    void collect();
    return () => {
      mounted.current = false;
    };
  }, [collect]);

  const clearOne = useCallback(
    async (id: string) => {
      setClearingId(id);
      try {
        await clearCacheCategory(id);
        if (id === 'settings') reload.current?.();
        await collect();
      } catch (e) {
        console.error('Failed to clear cache category:', id, e);
      } finally {
        if (mounted.current) setClearingId(null);
      }
    },
    [collect],
  );

  const clearAll = useCallback(async () => {
    setClearingAll(true);
    const ids = (listRef.current ? listRef.current.map((s) => s.id) : CLEAR_ALL_IDS).filter((id) => id !== 'settings');
    try {
      try {
        for (const id of ids) await clearCacheCategory(id);
      } catch (e) {
        // The later categories stay as they were; the list shows what is left.
        console.error('Failed to clear caches:', e);
      }
      await collect();
    } finally {
      if (mounted.current) setClearingAll(false);
    }
  }, [collect]);

  return (
    <StorageSection
      t={t}
      language={language}
      cacheStatsList={list}
      cacheStatsLoading={loading}
      cacheClearingId={clearingId}
      clearingCache={clearingAll}
      highlightTargetId={highlightTargetId}
      onRefreshCacheStats={() => void collect()}
      onClearCacheCategory={(id) => void clearOne(id)}
      onClearAllCaches={() => void clearAll()}
    />
  );
}
