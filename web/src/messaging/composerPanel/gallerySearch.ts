// The gallery's small query language (dates, sizes, durations, formats and words), the search
// chips and folder choices, the filter an item must pass, and the pinned device folders.

export interface GalleryFilter {
  words: string[];
  from?: number;
  to?: number;
  minSize?: number;
  maxSize?: number;
  minDuration?: number;
  maxDuration?: number;
  format?: string;
  mediaType?: 'photo' | 'video';
  fourK?: boolean;
  folderId?: string;
  folderKind?: FolderKind;
}

export type GalleryChip = 'today' | 'week' | 'large' | '4k' | 'gif';
export type FolderKind = 'screenshots' | 'camera' | 'downloads';

export const GALLERY_FORMATS = ['jpg', 'jpeg', 'png', 'gif', 'webp', 'heic', 'heif', 'avif', 'bmp', 'mp4', 'mov', 'mkv', 'webm', 'avi', 'm4v'] as const;
const FORMAT_MIME: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  mov: 'video/quicktime',
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  mkv: 'video/x-matroska',
  avi: 'video/x-msvideo',
  webm: 'video/webm',
};
const UNITS: Record<string, number> = { b: 1, б: 1, kb: 1024, кб: 1024, mb: 1024 ** 2, мб: 1024 ** 2, gb: 1024 ** 3, гб: 1024 ** 3 };
const DURATION_UNITS: Record<string, number> = { s: 1000, sec: 1000, с: 1000, сек: 1000, min: 60_000, m: 60_000, мин: 60_000 };
const LARGE_BYTES = 100 * 1024 ** 2;

const DATE = /^(?:(date|after|before|дата|после|до):)?(?:(\d{4})-(\d{2})-(\d{2})|(\d{2})\.(\d{2})\.(\d{4}))$/u;
const SIZE = /^(?:size:|размер:)?(<=|>=|<|>)?(\d+(?:\.\d+)?)(b|kb|mb|gb|б|кб|мб|гб)$/u;
const CLOCK = /^(?:duration:|длительность:)?(<=|>=|<|>)?(?:(\d+):)?(\d{1,2}):(\d{2})$/u;
const SPAN = /^(?:duration:|длительность:)?(<=|>=|<|>)?(\d+(?:\.\d+)?)(sec|сек|min|мин|s|с|m)$/u;
const FORMAT = /^(?:format:|формат:|\.)?([a-z0-9]+)$/u;

const dayStart = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime();
const dayEnd = (y: number, m: number, d: number) => new Date(y, m - 1, d + 1).getTime() - 1;

function realDate(y: number, m: number, d: number): boolean {
  const date = new Date(y, m - 1, d);
  return date.getFullYear() === y && date.getMonth() === m - 1 && date.getDate() === d;
}

function applyLimit(filter: GalleryFilter, op: string | undefined, value: number, keys: ['minSize', 'maxSize'] | ['minDuration', 'maxDuration'], span: number): void {
  const [min, max] = keys;
  if (op === '<') filter[max] = value - 1;
  else if (op === '<=') filter[max] = value + span;
  else if (op === '>') filter[min] = value + 1;
  else if (op === '>=') filter[min] = value;
  else {
    filter[min] = value;
    if (span > 0) filter[max] = value + span;
  }
}

function readToken(token: string, filter: GalleryFilter): boolean {
  const date = DATE.exec(token);
  if (date) {
    const [, prefix, y1, m1, d1, d2, m2, y2] = date;
    const y = Number(y1 ?? y2);
    const m = Number(m1 ?? m2);
    const d = Number(d1 ?? d2);
    if (!realDate(y, m, d)) return false;
    if (prefix !== 'before' && prefix !== 'до') filter.from = dayStart(y, m, d);
    if (prefix !== 'after' && prefix !== 'после') filter.to = dayEnd(y, m, d);
    return true;
  }
  const size = SIZE.exec(token);
  if (size) {
    applyLimit(filter, size[1], Math.round(Number(size[2]) * UNITS[size[3]!]!), ['minSize', 'maxSize'], 0);
    return true;
  }
  const clock = CLOCK.exec(token);
  if (clock) {
    const [, op, h, m, sec] = clock;
    if (Number(sec) > 59 || (h !== undefined && Number(m) > 59)) return false;
    applyLimit(filter, op, ((Number(h ?? 0) * 60 + Number(m)) * 60 + Number(sec)) * 1000, ['minDuration', 'maxDuration'], 999);
    return true;
  }
  const span = SPAN.exec(token);
  if (span) {
    applyLimit(filter, span[1], Math.round(Number(span[2]) * DURATION_UNITS[span[3]!]!), ['minDuration', 'maxDuration'], 999);
    return true;
  }
  const format = FORMAT.exec(token);
  if (format && (GALLERY_FORMATS as readonly string[]).includes(format[1]!)) {
    filter.format = format[1];
    return true;
  }
  return false;
}

/** The filter of a search text, the chosen chips and the folder choice ("folder:<id>" or a kind). */
export function parseGalleryQuery(text: string, chips: readonly GalleryChip[] = [], folder = '', mediaType?: 'photo' | 'video', now = new Date()): GalleryFilter {
  const filter: GalleryFilter = { words: [] };
  for (const raw of text.split(/\s+/u)) {
    if (!raw) continue;
    const token = raw.toLowerCase().replace(/,/gu, '.');
    if (!readToken(token, filter)) filter.words.push(token);
  }
  const today = dayStart(now.getFullYear(), now.getMonth() + 1, now.getDate());
  for (const chip of chips) {
    if (chip === 'today') {
      filter.from = today;
      filter.to = dayEnd(now.getFullYear(), now.getMonth() + 1, now.getDate());
    } else if (chip === 'week') {
      filter.from = dayStart(now.getFullYear(), now.getMonth() + 1, now.getDate() - 6);
    } else if (chip === 'large') {
      filter.minSize = Math.max(filter.minSize ?? 0, LARGE_BYTES + 1);
    } else if (chip === '4k') {
      filter.fourK = true;
    } else if (chip === 'gif') {
      filter.format = 'gif';
    }
  }
  if (folder.startsWith('folder:')) {
    const id = folder.slice('folder:'.length);
    if (id) filter.folderId = id;
  } else if (folder === 'screenshots' || folder === 'camera' || folder === 'downloads') {
    filter.folderKind = folder;
  }
  if (mediaType) filter.mediaType = mediaType;
  return filter;
}

export interface GalleryItemFacts {
  name: string;
  mime?: string;
  video: boolean;
  size?: number;
  /** Added time or last modified, ms. */
  time?: number;
  /** Videos, ms. */
  duration?: number;
  width?: number;
  height?: number;
  folderId?: string;
  folderName?: string;
  folderPath?: string;
}

const FOLDER_KINDS: Record<FolderKind, RegExp> = {
  screenshots: /screen.?shot|screen.?capture|скриншот/u,
  camera: /camera|dcim|камера/u,
  downloads: /download|загрузк/u,
};

const known = (v: number | undefined): v is number => typeof v === 'number' && Number.isFinite(v);
const within = (v: number | undefined, min?: number, max?: number) => (min === undefined && max === undefined) || (known(v) && (min === undefined || v >= min) && (max === undefined || v <= max));

function formatMatches(item: GalleryItemFacts, format: string): boolean {
  const ext = item.name.toLowerCase().split('.').pop() ?? '';
  const same = (a: string) => a === format || (['jpg', 'jpeg'].includes(a) && ['jpg', 'jpeg'].includes(format));
  const mime = (item.mime ?? '').toLowerCase();
  return same(ext) || same(mime.split('/')[1] ?? '') || (!!FORMAT_MIME[format] && mime === FORMAT_MIME[format]);
}

/** Whether an item passes the filter; an unknown value fails any limit on it. */
export function matchesGalleryFilter(item: GalleryItemFacts, filter: GalleryFilter): boolean {
  if (filter.mediaType && (filter.mediaType === 'video') !== item.video) return false;
  const name = item.name.toLowerCase();
  if (!filter.words.every((w) => name.includes(w))) return false;
  if (filter.format && !formatMatches(item, filter.format)) return false;
  if (!within(item.size, filter.minSize, filter.maxSize)) return false;
  if (!within(item.time, filter.from, filter.to)) return false;
  if (filter.minDuration !== undefined || filter.maxDuration !== undefined) {
    if (!item.video || !within(item.duration, filter.minDuration, filter.maxDuration)) return false;
  }
  if (filter.fourK) {
    if (!known(item.width) || !known(item.height)) return false;
    if (Math.max(item.width, item.height) < 3840 || Math.min(item.width, item.height) < 2160) return false;
  }
  if (filter.folderId && item.folderId !== filter.folderId) return false;
  if (filter.folderKind && !FOLDER_KINDS[filter.folderKind].test(`${item.folderName ?? ''} ${item.folderPath ?? ''}`.toLowerCase())) return false;
  return true;
}

/** Whether the filter narrows anything down (the type buttons aside). */
export function isFiltered(filter: GalleryFilter): boolean {
  const { words, mediaType: _type, ...rest } = filter;
  return words.length > 0 || Object.values(rest).some((v) => v !== undefined && v !== false);
}

export const PINNED_FOLDERS_KEY = 'tuvimo.gallery.pinned-folders.v1';
export const MAX_PINNED_FOLDERS = 12;

export interface PinnedFolder {
  id: string;
  name: string;
  [more: string]: unknown;
}

/** The stored pinned folders; a stored value of the wrong shape reads as none. */
export function loadPinnedFolders(): PinnedFolder[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(PINNED_FOLDERS_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed
      .filter((f): f is PinnedFolder => !!f && typeof f === 'object' && typeof (f as PinnedFolder).id === 'string' && typeof (f as PinnedFolder).name === 'string' && !!(f as PinnedFolder).id)
      .slice(-MAX_PINNED_FOLDERS);
  } catch {
    return [];
  }
}

/** Pins or unpins a folder; pinning beyond 12 drops the oldest. Answers the new list. */
export function togglePinnedFolder(folder: PinnedFolder): PinnedFolder[] {
  const old = loadPinnedFolders();
  const next = old.some((f) => f.id === folder.id) ? old.filter((f) => f.id !== folder.id) : [...old, folder].slice(-MAX_PINNED_FOLDERS);
  try {
    localStorage.setItem(PINNED_FOLDERS_KEY, JSON.stringify(next));
  } catch {
    // A full storage keeps the pins for this page only.
  }
  return next;
}
