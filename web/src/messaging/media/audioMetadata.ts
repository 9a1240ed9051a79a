// Tags and covers of music files, read with music-metadata on demand (the parser loads with the
// first music track), and the covers kept for the cards by file id.
import { scopedCacheKey } from '../markup';
import type { AudioTrack, TrackCache } from './audioEngine';
import { readAddress } from './localBlobs';

export interface AudioTags {
  title?: string;
  artist?: string;
  album?: string;
  artwork?: string;
}

export const ARTWORK_MAX_SIDE = 512;
const PICTURE_LIMIT = 8 * 1024 * 1024;
const RESULT_LIMIT = 100;
const ARTWORK_TTL_MS = 3_600_000;

const results = new Map<string, AudioTags>();
const running = new Map<string, Promise<AudioTags>>();
const artworks = new Map<string, { dataUrl: string; timestamp: number }>();

/** `AudioArtworkCache`: covers by file id for an hour, at most 100. */
export const audioArtworkCache = {
  get(fileId: number): string | null {
    const key = scopedCacheKey(String(fileId));
    const entry = artworks.get(key);
    if (!entry) return null;
    if (Date.now() - entry.timestamp > ARTWORK_TTL_MS) {
      artworks.delete(key);
      return null;
    }
    return entry.dataUrl;
  },
  clear(): void {
    artworks.clear();
  },
  set(fileId: number, dataUrl: string): void {
    const key = scopedCacheKey(String(fileId));
    artworks.delete(key);
    if (artworks.size >= RESULT_LIMIT) artworks.delete(artworks.keys().next().value as string);
    artworks.set(key, { dataUrl, timestamp: Date.now() });
    window.dispatchEvent(new CustomEvent('tuvimo:audio-artwork', { detail: { fileId } }));
  },
};

/** The picture scaled so its longer side is at most 512 px, as a JPEG data URL. */
export async function downscaleArtwork(picture: Blob): Promise<string | null> {
  if (picture.size > PICTURE_LIMIT || typeof createImageBitmap !== 'function') return null;
  const bitmap = await createImageBitmap(picture);
  try {
    const scale = Math.min(1, ARTWORK_MAX_SIDE / Math.max(bitmap.width, bitmap.height));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL('image/jpeg', 0.85);
  } finally {
    bitmap.close?.();
  }
}

async function readTags(track: AudioTrack, cache: TrackCache): Promise<AudioTags> {
  let address = track.url;
  if (!address.startsWith('blob:')) {
    address = (await cache.get(track.id, track.fileName).catch(() => null)) ?? (await cache.fetchAndCache(track.id, track.url, track.mimeType, track.fileName));
  }
  let blob: Blob;
  try {
    blob = await readAddress(address);
  } catch {
    throw new Error('Audio metadata unavailable');
  }
  const { parseBlob } = await import('music-metadata');
  const parsed = await parseBlob(blob, { skipPostHeaders: true, duration: false });
  const tags: AudioTags = {};
  const { title, artist, album, picture } = parsed.common;
  if (title) tags.title = title;
  if (artist) tags.artist = artist;
  if (album) tags.album = album;
  const first = picture?.[0];
  if (first && first.data.byteLength <= PICTURE_LIMIT) {
    const cover = await downscaleArtwork(new Blob([first.data as Uint8Array<ArrayBuffer>], { type: first.format })).catch(() => null);
    if (cover) {
      tags.artwork = cover;
      audioArtworkCache.set(track.id, cover);
    }
  }
  return tags;
}

/** The tags of a music track; one read per file, the last 100 results kept. */
export function loadAudioMetadata(track: AudioTrack, cache: TrackCache): Promise<AudioTags> {
  const key = scopedCacheKey(JSON.stringify([track.id, track.fileName]));
  const done = results.get(key);
  if (done) return Promise.resolve(done);
  const shared = running.get(key);
  if (shared) return shared;
  const task = readTags(track, cache)
    .then((tags) => {
      results.delete(key);
      if (results.size >= RESULT_LIMIT) results.delete(results.keys().next().value as string);
      results.set(key, tags);
      return tags;
    })
    .finally(() => running.delete(key));
  running.set(key, task);
  return task;
}
