// The media cache of sound and video files: inside the desktop shell the files live in its media
// folder (the native cache commands), elsewhere in the IndexedDB database "TuvimoMediaCache".
// Every long step compares the generation, which a clear moves, and gives up when it moved.
import { upgradeToSecureUrl } from '../../shell/api/addresses';
import { loadNativeCore } from '../../shell/bridge/native';
import { isInsideShell } from '../../shell/bridge/platform';
import { formatBytes, getCurrentLanguage } from '../../shell/i18n';
import { pieceBytes } from './channelBytes';
import { isVoiceFileName, mediaCacheKey, nativeCacheFileName, offerBrowserDownload } from './fileAddress';
import { defaultIndexedDb, idbDone, idbRequest, openDatabase } from './idb';
import { createLocalUrl, revokeLocalUrl } from './localBlobs';

export const MEDIA_CACHE_DB = 'TuvimoMediaCache';
export const MEDIA_CACHE_VERSION = 2;
const STORE = 'media';
const MiB = 1024 * 1024;
export const BROWSER_CACHE_LIMIT = 500 * MiB;
export const BROWSER_FILE_LIMIT = 100 * MiB;
export const ROOM_EXTRA = BROWSER_CACHE_LIMIT * 0.2;
/** The shell refuses entries above this; such a file plays from its address. */
export const NATIVE_ENTRY_LIMIT = 100 * MiB;

export interface MediaRecord {
  cacheKey: string;
  id: number;
  blob: Blob;
  mimeType: string;
  fileName: string;
  fileSize: number;
  cachedAt: number;
}

export interface MediaCacheStats {
  totalSize: number;
  fileCount: number;
  files: { fileName: string; size: number }[];
  path?: string;
}

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;
/** Reads a command's bytes over a channel: {bytes, mimeType}, or null when the shell has none. */
export type ReadOverChannel = (command: string, args: Record<string, unknown>) => Promise<{ bytes: Blob; mimeType: string } | null>;

export interface MediaCacheOptions {
  native?: { invoke: Invoke; read: ReadOverChannel } | null;
  indexedDb?: IDBFactory | null;
  fetch?: typeof fetch;
  now?: () => number;
  createObjectUrl?: (blob: Blob) => string;
  revokeObjectUrl?: (url: string) => void;
}

async function nativeBridge(): Promise<{ invoke: Invoke; read: ReadOverChannel }> {
  const core = await loadNativeCore();
  const invoke: Invoke = (command, args) => core.invoke(command, args ?? {});
  const read: ReadOverChannel = async (command, args) => {
    const pieces: BlobPart[] = [];
    let ended!: () => void;
    const closed = new Promise<void>((resolve) => (ended = resolve));
    const channel = new core.Channel<unknown>((piece) => pieces.push(pieceBytes(piece, core.bytesFromJson)));
    channel.onclose = () => ended();
    try {
      const answer = (await core.invoke<{ data?: unknown; mime_type?: unknown } | null>(command, { ...args, channel })) ?? null;
      if (!answer) return null;
      if (answer.data !== undefined) pieces.push(pieceBytes(answer.data, core.bytesFromJson));
      else await closed;
      const mimeType = typeof answer.mime_type === 'string' ? answer.mime_type : 'application/octet-stream';
      return { bytes: new Blob(pieces, { type: mimeType }), mimeType };
    } finally {
      channel.close();
    }
  };
  return { invoke, read };
}

/** A blob's bytes (through a reader where the blob has no arrayBuffer). */
export function blobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer().then((buffer) => new Uint8Array(buffer));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

export class MediaCacheClient {
  private mode: 'native' | 'browser' = 'browser';
  private native: { invoke: Invoke; read: ReadOverChannel } | null = null;
  private db: Promise<IDBDatabase | null> | null = null;
  private readonly urls = new Map<string, string>();
  private readonly fetches = new Map<string, Promise<string>>();
  private readonly writes = new Set<Promise<unknown>>();
  private generation = 0;
  private readonly ready: Promise<void>;
  private readonly factory: IDBFactory | null;
  private readonly doFetch: typeof fetch;
  private readonly now: () => number;
  private readonly makeUrl: (blob: Blob) => string;
  private readonly revokeUrl: (url: string) => void;

  constructor(options: MediaCacheOptions = {}) {
    this.factory = options.indexedDb === undefined ? defaultIndexedDb() : options.indexedDb;
    this.doFetch = options.fetch ?? ((...args) => fetch(...args));
    this.now = options.now ?? Date.now;
    this.makeUrl = options.createObjectUrl ?? createLocalUrl;
    this.revokeUrl = options.revokeObjectUrl ?? revokeLocalUrl;
    this.ready = this.start(options.native);
  }

  private async start(native: MediaCacheOptions['native']): Promise<void> {
    if (native !== undefined ? native : isInsideShell()) {
      try {
        this.native = native ?? (await nativeBridge());
        this.mode = 'native';
        console.info('[MediaCache] Files are kept in the "Tuvimo Desktop" folder');
        return;
      } catch (error) {
        console.warn('[MediaCache]', error);
      }
    }
    if (this.factory) void this.database();
  }

  private database(): Promise<IDBDatabase | null> {
    if (!this.factory) return Promise.resolve(null);
    if (!this.db) {
      this.db = openDatabase(this.factory, {
        name: MEDIA_CACHE_DB,
        version: MEDIA_CACHE_VERSION,
        blockedText: 'Media cache upgrade is blocked',
        upgrade: (db) => {
          if (db.objectStoreNames.contains(STORE)) db.deleteObjectStore(STORE);
          db.createObjectStore(STORE, { keyPath: 'cacheKey' }).createIndex('cachedAt', 'cachedAt', { unique: false });
        },
        onVersionChange: () => {
          this.db = null;
        },
      }).catch((error) => {
        console.warn('[MediaCache]', error instanceof Error ? error.message : error);
        this.db = null;
        return null;
      });
    }
    return this.db;
  }

  async isNativeMode(): Promise<boolean> {
    await this.ready;
    return this.mode === 'native';
  }

  /** The generation now: a caller that started a long step hands it to `set`. */
  currentGeneration(): number {
    return this.generation;
  }

  async has(fileId: number, fileName: string): Promise<boolean> {
    await this.ready;
    const key = mediaCacheKey(fileId, fileName);
    if (this.mode === 'native') {
      try {
        return (await this.native!.invoke('media_cache_has', { fileId, fileName: await nativeCacheFileName(key, fileName) })) === true;
      } catch {
        return false;
      }
    }
    return (await this.readRecord(key)) !== null;
  }

  async get(fileId: number, fileName: string): Promise<string | null> {
    await this.ready;
    const key = mediaCacheKey(fileId, fileName);
    const live = this.urls.get(key);
    if (live) return live;
    const generation = this.generation;
    if (this.mode === 'native') {
      try {
        const read = await this.native!.read('read_media_file', { fileName: await nativeCacheFileName(key, fileName) });
        if (!read || generation !== this.generation) return null;
        return this.remember(key, read.bytes);
      } catch (error) {
        console.warn('[MediaCache] Error reading file:', error);
        return null;
      }
    }
    const record = await this.readRecord(key);
    if (!record || generation !== this.generation) return null;
    return this.remember(key, record.blob);
  }

  private remember(key: string, blob: Blob): string {
    const live = this.urls.get(key);
    if (live) return live;
    const url = this.makeUrl(blob);
    this.urls.set(key, url);
    return url;
  }

  async set(fileId: number, blob: Blob, mimeType: string, fileName: string, generation = this.generation): Promise<boolean> {
    await this.ready;
    if (generation !== this.generation) return false;
    const key = mediaCacheKey(fileId, fileName);
    if (this.mode === 'native') {
      if (isVoiceFileName(fileName) || blob.size > NATIVE_ENTRY_LIMIT) return false;
      const write = (async () => {
        const data = await blobBytes(blob);
        if (generation !== this.generation) return false;
        const name = await nativeCacheFileName(key, fileName);
        if (generation !== this.generation) return false;
        await this.native!.invoke('media_cache_set', { fileId, fileName: name, mimeType, data });
        return true;
      })();
      this.writes.add(write);
      try {
        return await write;
      } catch (error) {
        console.warn('[MediaCache] Save failed:', error);
        return false;
      } finally {
        this.writes.delete(write);
      }
    }
    if (blob.size > BROWSER_FILE_LIMIT) {
      console.warn(`[MediaCache] File too large (>100MB): ${fileName}`);
      return false;
    }
    const db = await this.database();
    if (!db || generation !== this.generation) return false;
    try {
      await this.makeRoom(db, blob.size);
      if (generation !== this.generation) return false;
      const tx = db.transaction(STORE, 'readwrite');
      const record: MediaRecord = { cacheKey: key, id: fileId, blob, mimeType, fileName, fileSize: blob.size, cachedAt: this.now() };
      tx.objectStore(STORE).put(record);
      return await idbDone(tx);
    } catch (error) {
      console.warn('[MediaCache] Save failed:', error);
      return false;
    }
  }

  /** Deletes the oldest records until the new file fits with a fifth of the limit to spare. */
  private async makeRoom(db: IDBDatabase, incoming: number): Promise<void> {
    const all = (await idbRequest(db.transaction(STORE, 'readonly').objectStore(STORE).getAll())) as MediaRecord[];
    const total = all.reduce((sum, r) => sum + (r.fileSize || r.blob?.size || 0), 0);
    if (total + incoming <= BROWSER_CACHE_LIMIT) return;
    all.sort((a, b) => a.cachedAt - b.cachedAt);
    const goal = incoming + ROOM_EXTRA;
    let freed = 0;
    const tx = db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    for (const record of all) {
      if (freed >= goal) break;
      store.delete(record.cacheKey);
      freed += record.fileSize || record.blob?.size || 0;
      const url = this.urls.get(record.cacheKey);
      if (url) {
        this.revokeUrl(url);
        this.urls.delete(record.cacheKey);
      }
    }
    await idbDone(tx);
  }

  fetchAndCache(fileId: number, url: string, mimeType: string, fileName: string): Promise<string> {
    const key = mediaCacheKey(fileId, fileName);
    const running = this.fetches.get(key);
    if (running) return running;
    const task = this.fetchOnce(fileId, upgradeToSecureUrl(url), mimeType, fileName).finally(() => this.fetches.delete(key));
    this.fetches.set(key, task);
    return task;
  }

  private async fetchOnce(fileId: number, url: string, mimeType: string, fileName: string): Promise<string> {
    await this.ready;
    const generation = this.generation;
    const key = mediaCacheKey(fileId, fileName);
    if (this.mode === 'native') {
      if (isVoiceFileName(fileName)) return url;
      try {
        const existing = await this.get(fileId, fileName);
        if (generation !== this.generation) return url;
        if (existing) {
          console.info(`[MediaCache] Using existing: ${fileName}`);
          return existing;
        }
        console.info(`[MediaCache] Downloading: ${fileName}`);
        const name = await nativeCacheFileName(key, fileName);
        const write = this.native!.invoke('media_cache_fetch_and_save', { fileId, url, fileName: name, mimeType });
        this.writes.add(write);
        try {
          await write;
        } finally {
          this.writes.delete(write);
        }
        if (generation !== this.generation) return url;
        return (await this.get(fileId, fileName)) ?? url;
      } catch (error) {
        console.warn('[MediaCache] Fetch failed:', error);
        return url;
      }
    }
    try {
      const stored = await this.get(fileId, fileName);
      if (generation !== this.generation) return url;
      if (stored) {
        console.info(`[MediaCache] Using cached: ${fileName}`);
        return stored;
      }
      console.info(`[MediaCache] Downloading: ${fileName}`);
      const reply = await this.doFetch(url);
      if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
      const blob = await reply.blob();
      if (generation !== this.generation) return url;
      const kept = await this.set(fileId, blob, mimeType || blob.type, fileName, generation);
      if (generation !== this.generation) return url;
      const local = this.remember(key, blob);
      if (kept) console.info(`[MediaCache] Cached: ${fileName} (${Math.round(blob.size / 1024)} KB)`);
      return local;
    } catch (error) {
      console.warn('[MediaCache] Fetch error:', error);
      return url;
    }
  }

  async delete(fileId: number, fileName: string): Promise<void> {
    await this.ready;
    const key = mediaCacheKey(fileId, fileName);
    const url = this.urls.get(key);
    if (url) {
      this.revokeUrl(url);
      this.urls.delete(key);
    }
    if (this.mode === 'native') {
      try {
        await this.native!.invoke('media_cache_delete', { fileId, fileName: await nativeCacheFileName(key, fileName) });
      } catch {
        // An entry that cannot be removed is simply left.
      }
      return;
    }
    const db = await this.database();
    if (!db) return;
    const tx = db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).delete(key);
    await idbDone(tx);
  }

  async openFolder(): Promise<boolean> {
    await this.ready;
    if (this.mode !== 'native') return false;
    try {
      await this.native!.invoke('open_downloads_folder');
      return true;
    } catch {
      return false;
    }
  }

  async downloadFromCache(fileId: number, fileName: string): Promise<boolean> {
    const url = await this.get(fileId, fileName);
    if (!url) return false;
    if (this.mode === 'native') return this.openFolder();
    offerBrowserDownload(url, fileName);
    return true;
  }

  async clear(): Promise<void> {
    await this.ready;
    this.generation += 1;
    if (this.mode === 'native') {
      await Promise.allSettled([...this.fetches.values(), ...this.writes]);
      try {
        await this.native!.invoke('media_cache_clear');
        console.info('[MediaCache] Cleared');
      } catch {
        // Nothing more to do: the entries stay until the next clear.
      }
    } else {
      const db = await this.database();
      if (db) {
        const tx = db.transaction(STORE, 'readwrite');
        tx.objectStore(STORE).clear();
        await idbDone(tx);
        console.info('[MediaCache] Cleared');
      }
    }
    for (const url of this.urls.values()) this.revokeUrl(url);
    this.urls.clear();
  }

  async getStats(): Promise<MediaCacheStats> {
    await this.ready;
    const empty: MediaCacheStats = { totalSize: 0, fileCount: 0, files: [] };
    if (this.mode === 'native') {
      try {
        return ((await this.native!.invoke('media_cache_get_stats')) as MediaCacheStats) ?? empty;
      } catch {
        return empty;
      }
    }
    const db = await this.database();
    if (!db) return empty;
    try {
      const all = (await idbRequest(db.transaction(STORE, 'readonly').objectStore(STORE).getAll())) as MediaRecord[];
      return {
        totalSize: all.reduce((sum, r) => sum + (r.fileSize || 0), 0),
        fileCount: all.length,
        files: all.map((r) => ({ fileName: r.fileName, size: r.fileSize })),
      };
    } catch {
      return empty;
    }
  }

  /** A size in the interface language ("1,5 kB" in German). */
  formatSize(bytes: number, language: string = getCurrentLanguage()): string {
    return formatBytes(bytes, language);
  }

  private async readRecord(key: string): Promise<MediaRecord | null> {
    const db = await this.database();
    if (!db) return null;
    try {
      return ((await idbRequest(db.transaction(STORE, 'readonly').objectStore(STORE).get(key))) as MediaRecord | undefined) ?? null;
    } catch {
      return null;
    }
  }
}

let instance: MediaCacheClient | null = null;

/** The page's one media cache (also `window.mediaCache`, for diagnosis). */
export function getMediaCache(): MediaCacheClient {
  if (!instance) {
    instance = new MediaCacheClient();
    if (typeof window !== 'undefined') (window as Window & { mediaCache?: MediaCacheClient }).mediaCache = instance;
  }
  return instance;
}

export function setMediaCacheForTests(client: MediaCacheClient | null): void {
  instance = client;
}
