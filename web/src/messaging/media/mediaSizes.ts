// Remembered sizes of images and videos, so a message is laid out at its final size before its
// media load, beside the poster frames of videos and the registry of attachment addresses.
import { scopedCacheKey } from '../markup';

export interface Size {
  width: number;
  height: number;
}

const IMAGE_SIZES_KEY = 'tuvimo.imageSizes.v1';
const VIDEO_DIMENSIONS_KEY = 'tuvimo.videoDimensions.v1';
export const IMAGE_SIZES_MEMORY = 1000;
export const IMAGE_SIZES_STORED = 500;
export const VIDEO_DIMENSIONS_LIMIT = 200;
export const POSTER_LIMIT = 32;
export const POSTER_MAX_LENGTH = 300_000;

const validSize = (value: unknown): value is Size => {
  if (!value || typeof value !== 'object') return false;
  const { width, height } = value as Size;
  return Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0;
};

function readPairs(key: string, keep: number): [string, Size][] {
  try {
    const raw = JSON.parse(localStorage.getItem(key) ?? '[]') as unknown;
    if (!Array.isArray(raw)) return [];
    const pairs = raw.filter((p): p is [string, Size] => Array.isArray(p) && typeof p[0] === 'string' && validSize(p[1]));
    return pairs.slice(-keep).map(([k, s]) => [k, { width: s.width, height: s.height }]);
  } catch {
    return [];
  }
}

function writePairs(key: string, entries: Map<string, Size>, keep: number): void {
  try {
    localStorage.setItem(key, JSON.stringify([...entries].slice(-keep)));
  } catch {
    // A full storage keeps the table in memory only.
  }
}

function moveToEnd<V>(map: Map<string, V>, key: string, value: V, limit: number): void {
  map.delete(key);
  map.set(key, value);
  while (map.size > limit) map.delete(map.keys().next().value as string);
}

// ---------------------------------------------------------------------------------------------
// Image sizes: read lazily, written 1 s after the last change

let imageSizes: Map<string, Size> | null = null;
let imageWrite: ReturnType<typeof setTimeout> | null = null;

function images(): Map<string, Size> {
  if (!imageSizes) imageSizes = new Map(readPairs(IMAGE_SIZES_KEY, IMAGE_SIZES_STORED));
  return imageSizes;
}

export function imageSizeKey(fileId: number | string): string {
  return scopedCacheKey(String(fileId));
}

export function getImageSize(fileId: number | string): Size | null {
  return images().get(imageSizeKey(fileId)) ?? null;
}

export function rememberImageSize(fileId: number | string, size: Size): void {
  if (!validSize(size)) return;
  moveToEnd(images(), imageSizeKey(fileId), { width: size.width, height: size.height }, IMAGE_SIZES_MEMORY);
  if (imageWrite) clearTimeout(imageWrite);
  imageWrite = setTimeout(flushImageSizes, 1000);
}

export function flushImageSizes(): void {
  if (imageWrite) clearTimeout(imageWrite);
  imageWrite = null;
  if (imageSizes) writePairs(IMAGE_SIZES_KEY, imageSizes, IMAGE_SIZES_STORED);
}

export function clearImageSizes(): void {
  if (imageWrite) clearTimeout(imageWrite);
  imageWrite = null;
  imageSizes = new Map();
  try {
    localStorage.removeItem(IMAGE_SIZES_KEY);
  } catch {
    // Nothing stored to remove.
  }
}

/** The natural size of the image at an address, or null on error or after 4 s. */
export function measureImage(url: string, timeoutMs = 4000): Promise<Size | null> {
  return new Promise((resolve) => {
    const image = new Image();
    const timer = setTimeout(() => done(null), timeoutMs);
    function done(size: Size | null) {
      clearTimeout(timer);
      image.onload = image.onerror = null;
      resolve(size);
    }
    image.onload = () => done(validSize({ width: image.naturalWidth, height: image.naturalHeight }) ? { width: image.naturalWidth, height: image.naturalHeight } : null);
    image.onerror = () => done(null);
    image.src = url;
  });
}

// ---------------------------------------------------------------------------------------------
// Video dimensions and poster frames

let videoDimensions: Map<string, Size> | null = null;
const posters = new Map<string, string>();

function videos(): Map<string, Size> {
  if (!videoDimensions) videoDimensions = new Map(readPairs(VIDEO_DIMENSIONS_KEY, VIDEO_DIMENSIONS_LIMIT));
  return videoDimensions;
}

/** A video on the server by id; a file not yet there by id and name. */
export function videoKey(fileId: number, fileName: string): string {
  return scopedCacheKey(fileId > 0 ? `video:${fileId}` : `video:${fileId}:${fileName}`);
}

export function getVideoDimensions(key: string): Size | null {
  return videos().get(key) ?? null;
}

export function rememberVideoDimensions(key: string, size: Size): void {
  if (!validSize(size)) return;
  moveToEnd(videos(), key, { width: size.width, height: size.height }, VIDEO_DIMENSIONS_LIMIT);
  writePairs(VIDEO_DIMENSIONS_KEY, videos(), VIDEO_DIMENSIONS_LIMIT);
}

export function getPoster(key: string): string | null {
  return posters.get(key) ?? null;
}

export function rememberPoster(key: string, dataUrl: string): void {
  if (!dataUrl || dataUrl.length > POSTER_MAX_LENGTH) return;
  moveToEnd(posters, key, dataUrl, POSTER_LIMIT);
}

export function resetMediaSizesForTests(): void {
  if (imageWrite) clearTimeout(imageWrite);
  imageWrite = null;
  imageSizes = null;
  videoDimensions = null;
  posters.clear();
}

// ---------------------------------------------------------------------------------------------
// The registry of attachment addresses (window.fileCache), a diagnostic aid

export const FILE_CACHE_TTL_MS = 3_600_000;
export const FILE_CACHE_LIMIT = 1000;

interface AddressEntry {
  url: string;
  timestamp: number;
  expiresAt: number;
}

const addresses = new Map<string, AddressEntry>();

export function registerAttachmentAddress(url: string, now = Date.now()): string {
  if (!url) return url;
  moveToEnd(addresses, url, { url, timestamp: now, expiresAt: now + FILE_CACHE_TTL_MS }, FILE_CACHE_LIMIT);
  return url;
}

export function sweepAttachmentAddresses(now = Date.now()): void {
  for (const [url, entry] of addresses) if (entry.expiresAt <= now) addresses.delete(url);
}

export const fileCache = {
  clear(): void {
    addresses.clear();
    console.info('File cache cleared');
  },
  getInfo(): { size: number; entries: AddressEntry[] } {
    return { size: addresses.size, entries: [...addresses.values()] };
  },
  getSize(): number {
    return addresses.size;
  },
};

let installed = false;

/** Puts `fileCache` on the window and sweeps it every 5 minutes. */
export function installFileCache(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  (window as Window & { fileCache?: typeof fileCache }).fileCache = fileCache;
  setInterval(() => sweepAttachmentAddresses(), 5 * 60_000);
  console.info('File cache (кэш URL вложений): window.fileCache.clear() — очистить; window.fileCache.getInfo() — список записей');
}
