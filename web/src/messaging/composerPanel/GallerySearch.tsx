// The gallery's search controls: the media type, the search field (applied 180 ms after typing
// stops), the chips, the folder shortcuts, the pinned and device folders, and Reset.
import { useEffect, useMemo, useState } from 'react';
import { hideAndroidKeyboard } from '../../shell/mobile/androidBridge';
import { loadPinnedFolders, parseGalleryQuery, togglePinnedFolder, type GalleryChip, type GalleryFilter, type PinnedFolder } from './gallerySearch';

export interface DeviceFolder {
  id: string;
  name: string;
  path: string;
  count?: number;
}

export const SEARCH_DELAY_MS = 180;

export interface GallerySearchState {
  filter: GalleryFilter;
  /** Changes whenever the filter does. */
  key: string;
  mediaType: 'all' | 'photo' | 'video';
  setMediaType(t: 'all' | 'photo' | 'video'): void;
  text: string;
  setText(text: string): void;
  chips: readonly GalleryChip[];
  toggleChip(chip: GalleryChip): void;
  folder: string;
  setFolder(folder: string): void;
  pinned: PinnedFolder[];
  togglePin(folder: PinnedFolder): void;
  reset(): void;
}

export function useGalleryFilter(): GallerySearchState {
  const [mediaType, setMediaType] = useState<'all' | 'photo' | 'video'>('all');
  const [text, setText] = useState('');
  const [applied, setApplied] = useState('');
  const [chips, setChips] = useState<GalleryChip[]>([]);
  const [folder, setFolder] = useState('');
  const [pinned, setPinned] = useState<PinnedFolder[]>(loadPinnedFolders);
  useEffect(() => {
    const timer = setTimeout(() => setApplied(text), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);
  const filter = useMemo(() => parseGalleryQuery(applied, chips, folder, mediaType === 'all' ? undefined : mediaType), [applied, chips, folder, mediaType]);
  return {
    filter,
    key: JSON.stringify(filter),
    mediaType,
    setMediaType,
    text,
    setText,
    chips,
    toggleChip: (chip) =>
      setChips((old) => {
        if (old.includes(chip)) return old.filter((c) => c !== chip);
        // Today and week exclude each other.
        const rest = chip === 'today' ? old.filter((c) => c !== 'week') : chip === 'week' ? old.filter((c) => c !== 'today') : old;
        return [...rest, chip];
      }),
    folder,
    setFolder,
    pinned,
    togglePin: (f) => setPinned(togglePinnedFolder(f)),
    reset: () => {
      setText('');
      setApplied('');
      setChips([]);
      setFolder('');
    },
  };
}

const CHIPS: readonly [GalleryChip, string, string][] = [
  ['today', 'Сегодня', 'Today'],
  ['week', 'Неделя', 'Week'],
  ['large', '>100 MB', '>100 MB'],
  ['4k', '4K', '4K'],
  ['gif', 'GIF', 'GIF'],
];

export function GallerySearch({ search, folders, compact, ru }: { search: GallerySearchState; folders: readonly DeviceFolder[]; compact: boolean; ru: boolean }) {
  const t = (r: string, e: string) => (ru ? r : e);
  const [unfolded, setUnfolded] = useState(false);
  const active = search.chips.length + (search.text.trim() ? 1 : 0) + (search.folder ? 1 : 0);
  const folderName = (f: DeviceFolder) => f.name || f.path || t('Другие', 'Other');
  const chosenFolder = search.folder.startsWith('folder:') ? folders.find((f) => `folder:${f.id}` === search.folder) : undefined;
  const shown = !compact || unfolded;
  return (
    <div className="gallery-search">
      <div className="gallery-search__types" role="group" aria-label={t('Тип вложений', 'Media type')}>
        {(
          [
            ['all', 'Все', 'All'],
            ['photo', 'Фото', 'Photos'],
            ['video', 'Видео', 'Videos'],
          ] as const
        ).map(([kind, r, e]) => (
          <button key={kind} type="button" aria-pressed={search.mediaType === kind} onClick={() => search.setMediaType(kind)}>
            {t(r, e)}
          </button>
        ))}
        {compact && (
          <button
            type="button"
            aria-expanded={unfolded}
            className="gallery-search__toggle"
            onClick={() => {
              if (unfolded) hideAndroidKeyboard();
              setUnfolded((u) => !u);
            }}
          >
            {t('Поиск и фильтры', 'Search and filters')}
            {active > 0 ? ` (${active})` : ''}
          </button>
        )}
      </div>
      {shown && (
        <div className="gallery-search__fields">
          <input
            type="search"
            aria-label={t('Поиск фото и видео', 'Search photos and videos')}
            placeholder={t('Имя, jpg, дата, >100MB, >1:30', 'Name, jpg, date, >100MB, >1:30')}
            value={search.text}
            onChange={(e) => search.setText(e.target.value)}
          />
          <div className="gallery-search__chips">
            {CHIPS.map(([chip, r, e]) => (
              <button key={chip} type="button" aria-pressed={search.chips.includes(chip)} onClick={() => search.toggleChip(chip)}>
                {t(r, e)}
              </button>
            ))}
          </div>
          <div className="gallery-search__folders">
            {(
              [
                ['', 'Все', 'All'],
                ['screenshots', 'Скриншоты', 'Screenshots'],
                ['camera', 'Камера', 'Camera'],
                ['downloads', 'Загрузки', 'Downloads'],
              ] as const
            ).map(([value, r, e]) => (
              <button key={value || 'all'} type="button" aria-pressed={search.folder === value} onClick={() => search.setFolder(value)}>
                {t(r, e)}
              </button>
            ))}
            {search.pinned.map((f) => (
              <button key={f.id} type="button" aria-pressed={search.folder === `folder:${f.id}`} onClick={() => search.setFolder(`folder:${f.id}`)}>
                {`★ ${f.name}`}
              </button>
            ))}
          </div>
          {folders.length > 0 && (
            <div className="gallery-search__device-folders">
              <select aria-label={t('Папки устройства', 'Device folders')} value={chosenFolder ? search.folder : ''} onChange={(e) => search.setFolder(e.target.value)}>
                <option value="">{t('Другие папки…', 'Other folders…')}</option>
                {folders.map((f) => (
                  <option key={f.id} value={`folder:${f.id}`}>
                    {folderName(f)}
                    {typeof f.count === 'number' ? ` (${f.count})` : ''}
                  </option>
                ))}
              </select>
              {chosenFolder && (
                <button type="button" aria-label={t('Закрепить или открепить папку', 'Pin or unpin folder')} onClick={() => search.togglePin({ id: chosenFolder.id, name: folderName(chosenFolder) })}>
                  {search.pinned.some((p) => p.id === chosenFolder.id) ? '★' : '☆'}
                </button>
              )}
            </div>
          )}
          {active > 0 && (
            <button type="button" className="gallery-search__reset" onClick={search.reset}>
              {t('Сбросить', 'Reset')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
