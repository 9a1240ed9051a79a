// Downloads of attachments: the Android bridge, the desktop shell's media folder, or the
// browser's own download; risky names are confirmed first.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { getApiUrl } from '../../shell/api/addresses';
import { getToken } from '../../shell/api/requestCore';
import { invokeCommand } from '../../shell/bridge/invoke';
import { isInsideShell } from '../../shell/bridge/platform';
import { appConfirm } from '../../shell/kit/confirm';
import type { Translations } from '../../shell/i18n/dictionaries';
import { formatTranslation, translate } from '../../shell/i18n';
import { scopedCacheKey } from '../markup';
import { offerBrowserDownload, shellDownloadName } from './fileAddress';
import { blobBytes, getMediaCache } from './mediaCache';
import { readAddress } from './localBlobs';

export type StoredDownload = { kind: 'folder'; target: string | null } | { kind: 'android'; target: string } | { kind: 'browser' };

export const DOWNLOAD_CHUNK = 262_144;
const TEXT_SLICE = 32_768;
export const RISKY_EXTENSIONS = ['exe', 'apk', 'aab', 'xapk', 'apks'];

interface AndroidBridge {
  beginDownload(fileName: string, mimeType: string): string;
  appendDownload(id: string, chunk: string): boolean;
  finishDownload(id: string): string;
  abortDownload?(id: string): void;
  openDownloadedFile?(location: string): boolean;
}

function androidBridge(): AndroidBridge | null {
  const bridge = (window as Window & { TuvimoBridge?: Partial<AndroidBridge> }).TuvimoBridge;
  if (!bridge || typeof bridge.beginDownload !== 'function' || typeof bridge.appendDownload !== 'function' || typeof bridge.finishDownload !== 'function') return null;
  return bridge as AndroidBridge;
}

export function isRiskyFileName(fileName: string): boolean {
  const lower = fileName.toLowerCase();
  const dot = lower.lastIndexOf('.');
  return RISKY_EXTENSIONS.includes(dot >= 0 ? lower.slice(dot + 1) : lower);
}

export async function confirmPotentiallyRiskyDownload(fileName: string): Promise<boolean> {
  if (!isRiskyFileName(fileName)) return true;
  const t = translate();
  return appConfirm({
    title: t.media.riskyTitle,
    message: formatTranslation(t.media.riskyMessage, { name: fileName }),
    confirmLabel: t.media.download,
    cancelLabel: t.common.cancel,
    variant: 'primary',
  });
}

/** The bearer header for the selected server's own file proxy, and for nothing else. */
export function downloadHeaders(url: string): Record<string, string> {
  const token = getToken();
  if (!token) return {};
  try {
    const resolved = new URL(url, window.location.href);
    const base = new URL(getApiUrl());
    if (resolved.origin === base.origin && /^\/api\/files\/\d+\/proxy$/.test(resolved.pathname)) return { Authorization: `Bearer ${token}` };
  } catch {
    // An address that cannot be read gets no header.
  }
  return {};
}

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += TEXT_SLICE) text += String.fromCharCode(...bytes.subarray(i, i + TEXT_SLICE));
  return btoa(text);
}

async function bridgeTransfer(bridge: AndroidBridge, blob: Blob, fileName: string, mimeType: string): Promise<StoredDownload | null> {
  let id = '';
  try {
    id = bridge.beginDownload(fileName, mimeType || blob.type || 'application/octet-stream');
    if (!id) return null;
    const bytes = await blobBytes(blob);
    for (let at = 0; at < bytes.length; at += DOWNLOAD_CHUNK) {
      if (!bridge.appendDownload(id, base64(bytes.subarray(at, at + DOWNLOAD_CHUNK)))) {
        bridge.abortDownload?.(id);
        return null;
      }
    }
    const location = bridge.finishDownload(id);
    if (!location) return null;
    window.dispatchEvent(new CustomEvent('tuvimo:download-saved', { detail: { fileName, location } }));
    return { kind: 'android', target: location };
  } catch {
    if (id) bridge.abortDownload?.(id);
    return null;
  }
}

export async function saveDownloadedBlob(blob: Blob, fileName: string, mimeType: string): Promise<StoredDownload | null> {
  const bridge = androidBridge();
  if (bridge) return bridgeTransfer(bridge, blob, fileName, mimeType);
  if (isInsideShell()) {
    try {
      const path = await invokeCommand<string>('save_file_to_downloads', { fileName: shellDownloadName(fileName), fileData: await blobBytes(blob) });
      return { kind: 'folder', target: typeof path === 'string' ? path : null };
    } catch {
      return null;
    }
  }
  const url = URL.createObjectURL(blob);
  offerBrowserDownload(url, fileName);
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  return { kind: 'browser' };
}

export interface DownloadRequest {
  url: string;
  fileName: string;
  mimeType?: string;
  onBlob?: (blob: Blob) => void;
}

async function fetchBlob(url: string): Promise<Blob | null> {
  try {
    return await readAddress(url, { cache: 'no-store', headers: downloadHeaders(url) });
  } catch (error) {
    // A reply that is not a success gives none; a failure to connect goes on to the caller.
    if (error instanceof Error && error.message.startsWith('HTTP ')) return null;
    throw error;
  }
}

/**
 * `downloadFile` for the one caller that has somewhere else to send the user: a failure to reach
 * the address (offline, refused, a storage host that does not allow the page to read it) is
 * thrown instead of answered as none. A reply that is not a success still answers none.
 */
export async function downloadFileOrThrow({ url, fileName, mimeType = '', onBlob }: DownloadRequest): Promise<StoredDownload | null> {
  const bridge = androidBridge();
  if (bridge) {
    const blob = await fetchBlob(url);
    return blob ? bridgeTransfer(bridge, blob, fileName, mimeType) : null;
  }
  if (isInsideShell() && !url.startsWith('blob:') && !url.startsWith('data:')) {
    try {
      const path = await invokeCommand<string>('download_file_from_url', { url, fileName: shellDownloadName(fileName) });
      return { kind: 'folder', target: typeof path === 'string' ? path : null };
    } catch {
      // The shell refused (its address policy, a failed fetch): the page fetches and saves.
    }
  }
  const blob = await fetchBlob(url);
  if (!blob) return null;
  onBlob?.(blob);
  return saveDownloadedBlob(blob, fileName, mimeType);
}

/** Every road answers none on failure; the widgets show their failure line and may try again. */
export async function downloadFile(request: DownloadRequest): Promise<StoredDownload | null> {
  try {
    return await downloadFileOrThrow(request);
  } catch {
    return null;
  }
}

export async function openStoredDownload(stored: StoredDownload): Promise<boolean> {
  if (stored.kind === 'android') return androidBridge()?.openDownloadedFile?.(stored.target) === true;
  if (stored.kind === 'folder' && stored.target) {
    try {
      await invokeCommand('reveal_in_folder', { path: stored.target });
      return true;
    } catch {
      return false;
    }
  }
  return false;
}

export interface DownloadState {
  isDownloading: boolean;
  stored: StoredDownload | null;
  openFailed: boolean;
  download(): Promise<boolean>;
  open(): Promise<void>;
  reset(): void;
}

export function useDownload(url: string, fileName: string, mimeType: string, onBlob?: (blob: Blob) => void, beforeDownload?: (fileName: string) => Promise<boolean>): DownloadState {
  const [isDownloading, setDownloading] = useState(false);
  const [stored, setStored] = useState<StoredDownload | null>(null);
  const [openFailed, setOpenFailed] = useState(false);
  const download = useCallback(async () => {
    if (beforeDownload && !(await beforeDownload(fileName))) return false;
    setDownloading(true);
    setOpenFailed(false);
    try {
      const result = await downloadFile({ url, fileName, mimeType, onBlob });
      setStored(result);
      return result !== null;
    } catch {
      return false;
    } finally {
      setDownloading(false);
    }
  }, [url, fileName, mimeType, onBlob, beforeDownload]);
  const open = useCallback(async () => {
    if (stored && !(await openStoredDownload(stored))) setOpenFailed(true);
  }, [stored]);
  const reset = useCallback(() => {
    setStored(null);
    setOpenFailed(false);
  }, []);
  return { isDownloading, stored, openFailed, download, open, reset };
}

/** What a download button does next: download, show the folder (desktop), open the file (Android), or nothing more. */
export type DownloadMode = 'download' | 'folder' | 'open' | 'saved';

/** A browser download cannot be opened again, nor a file that could not be opened once. */
export function downloadMode(stored: StoredDownload | null, openFailed: boolean): DownloadMode {
  if (!stored) return 'download';
  if (openFailed || stored.kind === 'browser') return 'saved';
  return stored.kind === 'folder' ? 'folder' : 'open';
}

export function downloadLabel(t: Translations, mode: DownloadMode, busy: boolean): string {
  if (busy) return t.app.loading;
  return { download: t.app.download, folder: t.app.openDownloadFolder, open: t.app.openDownloadedFile, saved: t.app.downloadedLabel }[mode];
}


// The full-screen video viewer's downloads, per file; the table outlives the viewer, so a video
// saved once still offers its folder when the viewer is opened again.
export interface VideoDownloadState {
  busy: boolean;
  failed: boolean;
  stored: StoredDownload | null;
  openFailed: boolean;
}

export const VIDEO_DOWNLOAD_ENTRIES = 200;
export const NO_VIDEO_DOWNLOAD: VideoDownloadState = { busy: false, failed: false, stored: null, openFailed: false };
const videoDownloads = new Map<string, VideoDownloadState>();
const videoDownloadListeners = new Set<() => void>();

export const videoDownloadKey = (fileId: number, fileName: string) => scopedCacheKey(`video-download:${fileId}:${fileName}`);

export function videoDownloadState(key: string): VideoDownloadState {
  return videoDownloads.get(key) ?? NO_VIDEO_DOWNLOAD;
}

/** Whether the table holds a state of its own for the file. */
export function hasVideoDownload(key: string): boolean {
  return videoDownloads.has(key);
}

/** Stores a file's state as the newest entry; the oldest go once the table is full. */
export function rememberVideoDownload(key: string, state: VideoDownloadState): void {
  videoDownloads.delete(key);
  videoDownloads.set(key, state);
  for (const oldest of videoDownloads.keys()) {
    if (videoDownloads.size <= VIDEO_DOWNLOAD_ENTRIES) break;
    videoDownloads.delete(oldest);
  }
  for (const listener of videoDownloadListeners) listener();
}

/** Calls `listener` on every change of the table; answers the function that stops it. */
export function watchVideoDownloads(listener: () => void): () => void {
  videoDownloadListeners.add(listener);
  return () => void videoDownloadListeners.delete(listener);
}

export interface VideoDownloadFile {
  id: number;
  file_name: string;
  mime_type: string;
}

/**
 * A press on a viewer's download button for the file under `key`: a stored file is opened (a
 * browser download, or one that failed to open, stays as it is); otherwise the name is confirmed
 * and `run` downloads it, its answer becoming the file's state.
 */
export async function pressDownload(key: string, fileName: string, run: () => Promise<StoredDownload | null>, confirm?: (fileName: string) => Promise<boolean>): Promise<void> {
  const state = videoDownloadState(key);
  if (state.busy) return;
  if (state.stored) {
    if (downloadMode(state.stored, state.openFailed) !== 'saved' && !(await openStoredDownload(state.stored))) rememberVideoDownload(key, { ...videoDownloadState(key), openFailed: true });
    return;
  }
  if (confirm && !(await confirm(fileName))) return;
  rememberVideoDownload(key, { busy: true, failed: false, stored: null, openFailed: false });
  let stored: StoredDownload | null = null;
  try {
    stored = await run();
  } finally {
    rememberVideoDownload(key, { busy: false, failed: stored === null, stored, openFailed: false });
  }
}

/** The video viewer's press: the bytes the page fetched itself go to the media cache (a local "blob:" copy excepted). */
export function pressVideoDownload(file: VideoDownloadFile, url: string, confirm?: (fileName: string) => Promise<boolean>): Promise<void> {
  const onBlob = (blob: Blob) => {
    if (!url.startsWith('blob:')) void getMediaCache().set(file.id, blob, file.mime_type, file.file_name);
  };
  return pressDownload(videoDownloadKey(file.id, file.file_name), file.file_name, () => downloadFile({ url, fileName: file.file_name, mimeType: file.mime_type, onBlob }), confirm);
}

/** The file's state in the table, kept current for a component. */
export function useFileDownload(key: string): VideoDownloadState {
  return useSyncExternalStore(watchVideoDownloads, () => videoDownloadState(key));
}

/** A button for a file the media cache may hold: its stored copy is handed over, else `onDownload` runs. */
export interface CacheDownloadButton {
  label: string;
  title: string;
  run(): void;
}

export function cacheDownloadButton(file: { id: number; file_name: string }, cached: boolean, native: boolean, onDownload?: () => void): CacheDownloadButton | null {
  const { media } = translate();
  if (cached) return { label: native ? media.openFolder : media.downloadFromCache, title: native ? media.openAppFolder : media.downloadFromCache, run: () => void getMediaCache().downloadFromCache(file.id, file.file_name) };
  return onDownload ? { label: media.download, title: media.downloadFile, run: onDownload } : null;
}

/**
 * Whether the media cache holds the file and keeps its files in the shell's folder: asked while
 * `ask` holds, and again whenever `recheck` changes.
 */
export function useCachedCopy(file: { id: number; file_name: string }, ask: boolean, logTag: string, recheck?: unknown): { cached: boolean; native: boolean } {
  const [cached, setCached] = useState(false);
  const [native, setNative] = useState(false);
  useEffect(() => {
    if (!ask) return;
    let live = true;
    const cache = getMediaCache();
    void cache.isNativeMode().then((n) => live && setNative(n));
    cache
      .has(file.id, file.file_name)
      .then((has) => live && setCached(has))
      .catch((error) => console.warn(`[${logTag}] Cache check error:`, error));
    return () => {
      live = false;
    };
  }, [file.id, file.file_name, ask, logTag, recheck]);
  return { cached, native };
}
