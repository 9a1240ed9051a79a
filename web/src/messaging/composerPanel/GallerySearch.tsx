// The gallery's search controls: the media type, the search field (applied 180 ms after typing
// stops), the chips, the folder shortcuts, the pinned and device folders, and Reset.
import { useEffect, useMemo, useState } from 'react';
import { formatNumber, useTranslation, type Dictionary } from '../../shell/i18n';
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

type Words = Dictionary['messages']['gallery'];

/** The quick filters; sizes and formats read the same in every language. */
const CHIPS: readonly [GalleryChip, (w: Words) => string][] = [
  ['today', (w) => w.today],
  ['week', (w) => w.week],
  ['large', () => '>100 MB'],
  ['4k', () => '4K'],
  ['gif', () => 'GIF'],
];

const MEDIA_TYPES = [
  ['all', (w: Words) => w.all],
  ['photo', (w: Words) => w.photos],
  ['video', (w: Words) => w.videos],
] as const;

const FOLDERS = [
  ['', (w: Words) => w.all],
  ['screenshots', (w: Words) => w.screenshots],
  ['camera', (w: Words) => w.camera],
  ['downloads', (w: Words) => w.downloads],
] as const;

export function GallerySearch({ search, folders, compact }: { search: GallerySearchState; folders: readonly DeviceFolder[]; compact: boolean }) {
  const { t, language } = useTranslation();
  const w = t.messages.gallery;
  const [unfolded, setUnfolded] = useState(false);
  const active = search.chips.length + (search.text.trim() ? 1 : 0) + (search.folder ? 1 : 0);
  const folderName = (f: DeviceFolder) => f.name || f.path || w.otherFolder;
  const chosenFolder = search.folder.startsWith('folder:') ? folders.find((f) => `folder:${f.id}` === search.folder) : undefined;
  const shown = !compact || unfolded;
  return (
    <div className="gallery-search">
      <div className="gallery-search__types" role="group" aria-label={w.mediaType}>
        {MEDIA_TYPES.map(([kind, label]) => (
          <button key={kind} type="button" aria-pressed={search.mediaType === kind} onClick={() => search.setMediaType(kind)}>
            {label(w)}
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
            {w.searchAndFilters}
            {active > 0 ? ` (${formatNumber(active, language)})` : ''}
          </button>
        )}
      </div>
      {shown && (
        <div className="gallery-search__fields">
          <input
            type="search"
            aria-label={w.search}
            placeholder={w.searchHint}
            value={search.text}
            onChange={(e) => search.setText(e.target.value)}
          />
          <div className="gallery-search__chips">
            {CHIPS.map(([chip, label]) => (
              <button key={chip} type="button" aria-pressed={search.chips.includes(chip)} onClick={() => search.toggleChip(chip)}>
                {label(w)}
              </button>
            ))}
          </div>
          <div className="gallery-search__folders">
            {FOLDERS.map(([value, label]) => (
              <button key={value || 'all'} type="button" aria-pressed={search.folder === value} onClick={() => search.setFolder(value)}>
                {label(w)}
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
              <select aria-label={w.deviceFolders} value={chosenFolder ? search.folder : ''} onChange={(e) => search.setFolder(e.target.value)}>
                <option value="">{w.otherFolders}</option>
                {folders.map((f) => (
                  <option key={f.id} value={`folder:${f.id}`}>
                    {folderName(f)}
                    {typeof f.count === 'number' ? ` (${formatNumber(f.count, language)})` : ''}
                  </option>
                ))}
              </select>
              {chosenFolder && (
                <button type="button" aria-label={w.pinFolder} onClick={() => search.togglePin({ id: chosenFolder.id, name: folderName(chosenFolder) })}>
                  {search.pinned.some((p) => p.id === chosenFolder.id) ? '★' : '☆'}
                </button>
              )}
            </div>
          )}
          {active > 0 && (
            <button type="button" className="gallery-search__reset" onClick={search.reset}>
              {w.reset}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
