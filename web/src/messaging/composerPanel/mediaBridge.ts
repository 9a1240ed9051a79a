// The Android shell's media bridge (`TuvimoMedia`): gallery pages, folders, the camera, reading
// device items into files and video editing. Answers come back as "tuvimo:media-result" events;
// without the bridge every caller keeps its page path.
import { draftFileSource, setDraftFileSource } from '../composer/drafts';

import { base64Bytes } from '../../shell/core/base64';

export interface MediaBridge {
  request?: (id: string, kind: string, options: string) => unknown;
  capabilities?: () => unknown;
}

declare global {
  interface Window {
    TuvimoMedia?: MediaBridge;
  }
}

export interface DeviceMediaItem {
  uri: string;
  name: string;
  mime: string;
  size: number;
  addedAt: number;
  duration?: number;
  width?: number;
  height?: number;
  folderId?: string;
  folderName?: string;
  folderPath?: string;
  thumbnail?: string;
}

export const MEDIA_TIMEOUT_MS = 30_000;
export const MEDIA_LONG_TIMEOUT_MS = 180_000;
export const MEDIA_TIMED_OUT = 'Media request timed out';

function bridge(): MediaBridge | null {
  try {
    const media = typeof window === 'undefined' ? undefined : window.TuvimoMedia;
    return media && typeof media.request === 'function' ? media : null;
  } catch {
    return null;
  }
}

export function hasMediaBridge(): boolean {
  return bridge() !== null;
}

/** The bridge's video editing level: 0 without the bridge or a readable answer. */
export function videoEditingLevel(): number {
  const media = bridge();
  if (!media || typeof media.capabilities !== 'function') return 0;
  try {
    const raw = media.capabilities();
    const parsed = typeof raw === 'string' ? JSON.parse(raw) : raw;
    const level = (parsed as { videoEditing?: unknown } | null)?.videoEditing;
    return typeof level === 'number' && Number.isFinite(level) ? level : 0;
  } catch {
    return 0;
  }
}

export class MediaAbortError extends Error {
  constructor() {
    super('Aborted');
    this.name = 'AbortError';
  }
}

export const isAbort = (error: unknown) => error instanceof Error && error.name === 'AbortError';

let nextId = 0;

/** One bridge request; rejects with the bridge's error, on time-out, or on abort. */
export function mediaRequest<T = unknown>(
  kind: string,
  options: Record<string, unknown> = {},
  { timeoutMs = MEDIA_TIMEOUT_MS, signal }: { timeoutMs?: number; signal?: AbortSignal } = {},
): Promise<T> {
  const media = bridge();
  if (!media) return Promise.reject(new Error('Media bridge unavailable'));
  if (signal?.aborted) return Promise.reject(new MediaAbortError());
  nextId += 1;
  const id = `media-${Date.now().toString(36)}-${nextId}`;
  return new Promise<T>((resolve, reject) => {
    const done = () => {
      clearTimeout(timer);
      window.removeEventListener('tuvimo:media-result', onResult);
      signal?.removeEventListener('abort', onAbort);
    };
    const onResult = (event: Event) => {
      const detail = (event as CustomEvent).detail as { id?: unknown; result?: unknown; error?: unknown } | null;
      if (!detail || detail.id !== id) return;
      done();
      if (detail.error !== undefined && detail.error !== null) reject(new Error(typeof detail.error === 'string' ? detail.error : 'Media request failed'));
      else resolve(detail.result as T);
    };
    const onAbort = () => {
      done();
      reject(new MediaAbortError());
    };
    const timer = setTimeout(() => {
      done();
      reject(new Error(MEDIA_TIMED_OUT));
    }, timeoutMs);
    window.addEventListener('tuvimo:media-result', onResult);
    signal?.addEventListener('abort', onAbort);
    try {
      media.request!(id, kind, JSON.stringify(options));
    } catch (error) {
      done();
      reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** A device item from a bridge answer, or null when it has no address. */
export function readDeviceItem(raw: unknown): DeviceMediaItem | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const uri = text(r.uri);
  if (!uri) return null;
  return {
    uri,
    name: text(r.name) || uri.split('/').pop() || 'file',
    mime: text(r.mime),
    size: num(r.size) ?? 0,
    addedAt: num(r.addedAt) ?? 0,
    duration: num(r.duration),
    width: num(r.width),
    height: num(r.height),
    folderId: text(r.folderId) || undefined,
    folderName: text(r.folderName) || undefined,
    folderPath: text(r.folderPath) || undefined,
    thumbnail: text(r.thumbnail) || undefined,
  };
}

/**
 * Device items are read into Files; the file keeps its device address for by-reference editing,
 * and as its draft source, so a draft restored after a restart still knows where it came from.
 */
export function deviceUriOf(file: File): string | null {
  return draftFileSource(file) ?? null;
}

export function markDeviceFile(file: File, uri: string): File {
  setDraftFileSource(file, uri);
  return file;
}

/** Reads a device item into a File ("read" answers {data (base64), mime, name}). */
export async function readDeviceFile(item: DeviceMediaItem, signal?: AbortSignal): Promise<File> {
  const answer = await mediaRequest<{ data?: unknown; mime?: unknown; name?: unknown }>('read', { uri: item.uri }, { signal });
  const data = text(answer?.data);
  if (!data) throw new Error('Could not read file');
  const file = new File([base64Bytes(data)], text(answer?.name) || item.name, { type: text(answer?.mime) || item.mime, lastModified: item.addedAt || Date.now() });
  return markDeviceFile(file, item.uri);
}

const byReference = new WeakSet<File>();

/** A device item opened by reference (no bytes copied): an empty File carrying its address. */
export function deviceReferenceFile(item: DeviceMediaItem): File {
  const file = markDeviceFile(new File([], item.name, { type: item.mime, lastModified: item.addedAt || Date.now() }), item.uri);
  byReference.add(file);
  return file;
}

/** Whether the file holds no bytes, only a device address (only the newer bridge edits those). */
export function isDeviceReference(file: File): boolean {
  return byReference.has(file);
}
