// The image caches: attachment pictures by file id ("TuvimoImageCache") and pictures by address
// and size limit ("TuvimoUrlImageCache"), both handed out as object URLs, with a small preload
// queue fed by the server's answers. Every failure answers the given address.
import { getApiUrl, upgradeToSecureUrl } from '../../shell/api/addresses';
import { getToken } from '../../shell/api/requestCore';
import { scopedCacheKey } from '../markup';
import { defaultIndexedDb, idbDone, idbRequest, openDatabase } from './idb';
import { createLocalUrl, revokeLocalUrl } from './localBlobs';

export const IMAGE_TTL_MS = 604_800_000;
export const ATTACHMENT_IMAGE_LIMIT = 150;
const MiB = 1024 * 1024;
export const IMAGE_BYTES_LIMIT = 128 * MiB;
export const URL_IMAGE_LIMIT = 1000;
export const URL_IMAGE_KEEP = 700;
export const URL_IMAGE_BYTES_KEEP = 108.8 * MiB;
export const FAILURE_PAUSE_MS = 30_000;

export interface ImageCacheOptions {
  indexedDb?: IDBFactory | null;
  fetch?: typeof fetch;
  now?: () => number;
  createObjectUrl?: (blob: Blob) => string;
  revokeObjectUrl?: (url: string) => void;
  isOnline?: () => boolean;
}

const isHttp = (url: string) => /^https?:\/\//i.test(url);

interface Common {
  factory: IDBFactory | null;
  doFetch: typeof fetch;
  now: () => number;
  makeUrl: (blob: Blob) => string;
  revokeUrl: (url: string) => void;
  online: () => boolean;
}

function common(options: ImageCacheOptions): Common {
  return {
    factory: options.indexedDb === undefined ? defaultIndexedDb() : options.indexedDb,
    doFetch: options.fetch ?? ((...args) => fetch(...args)),
    now: options.now ?? Date.now,
    makeUrl: options.createObjectUrl ?? createLocalUrl,
    revokeUrl: options.revokeObjectUrl ?? revokeLocalUrl,
    online: options.isOnline ?? (() => typeof navigator === 'undefined' || navigator.onLine !== false),
  };
}

function lazyDatabase(c: Common, name: string, store: string, keyPath: string): () => Promise<IDBDatabase | null> {
  let db: Promise<IDBDatabase | null> | null = null;
  return () => {
    if (!c.factory) return Promise.resolve(null);
    if (!db) {
      db = openDatabase(c.factory, {
        name,
        version: 1,
        blockedText: `${name} upgrade is blocked`,
        upgrade: (d) => {
          if (!d.objectStoreNames.contains(store)) d.createObjectStore(store, { keyPath }).createIndex('cachedAt', 'cachedAt', { unique: false });
        },
        onVersionChange: () => {
          db = null;
        },
      }).catch(() => {
        db = null;
        return null;
      });
    }
    return db;
  };
}

// ---------------------------------------------------------------------------------------------
// Attachment images

interface AttachmentRecord {
  fileId: string;
  blob: Blob;
  cachedAt: number;
}

export class AttachmentImageCache {
  private readonly c: Common;
  private readonly db: () => Promise<IDBDatabase | null>;
  private readonly memory = new Map<string, { blobUrl: string; size: number; timestamp: number }>();
  private readonly loads = new Map<string, Promise<string>>();
  private readonly restores = new Map<string, Promise<string | null>>();
  private generation = 0;

  constructor(options: ImageCacheOptions = {}) {
    this.c = common(options);
    this.db = lazyDatabase(this.c, 'TuvimoImageCache', 'images', 'fileId');
  }

  private fresh(key: string): string | null {
    const entry = this.memory.get(key);
    if (!entry) return null;
    if (this.c.now() - entry.timestamp > IMAGE_TTL_MS) return null;
    return entry.blobUrl;
  }

  get(fileId: number | string): string | null {
    return this.fresh(scopedCacheKey(String(fileId)));
  }

  has(fileId: number | string): boolean {
    return this.get(fileId) !== null;
  }

  set(fileId: number | string, blobUrl: string, size: number, timestamp = this.c.now()): void {
    const key = scopedCacheKey(String(fileId));
    const old = this.memory.get(key);
    if (old && old.blobUrl !== blobUrl) this.c.revokeUrl(old.blobUrl);
    this.memory.delete(key);
    if (this.memory.size >= ATTACHMENT_IMAGE_LIMIT) this.memory.delete(this.memory.keys().next().value as string);
    this.memory.set(key, { blobUrl, size, timestamp });
  }

  /**
   * The stored copy, made live once: readers asking at the same time (a cell and the snapshot
   * warm-up) share one read, and a copy that became live meanwhile is kept, since replacing it
   * would revoke an address a cell already shows.
   */
  restoreCached(fileId: number | string): Promise<string | null> {
    const key = scopedCacheKey(String(fileId));
    const live = this.fresh(key);
    if (live) return Promise.resolve(live);
    const running = this.restores.get(key);
    if (running) return running;
    const task = this.readStored(fileId, key);
    this.restores.set(key, task);
    const done = () => {
      if (this.restores.get(key) === task) this.restores.delete(key);
    };
    task.then(done, done);
    return task;
  }

  private async readStored(fileId: number | string, key: string): Promise<string | null> {
    const generation = this.generation;
    const db = await this.db();
    if (!db) return null;
    try {
      const record = (await idbRequest(db.transaction('images', 'readonly').objectStore('images').get(key))) as AttachmentRecord | undefined;
      if (generation !== this.generation) return null;
      const live = this.fresh(key);
      if (live) return live;
      if (!record || this.c.now() - record.cachedAt > IMAGE_TTL_MS) return null;
      const url = this.c.makeUrl(record.blob);
      this.set(fileId, url, record.blob.size, record.cachedAt);
      return url;
    } catch {
      return null;
    }
  }

  getOrFetch(fileId: number | string, address: string): Promise<string> {
    const key = scopedCacheKey(String(fileId));
    const live = this.fresh(key);
    if (live) return Promise.resolve(live);
    const running = this.loads.get(key);
    if (running) return running;
    const task = this.load(fileId, key, upgradeToSecureUrl(address));
    this.loads.set(key, task);
    // Only this load's own entry goes: after a clear, a newer load may hold the key.
    const done = () => {
      if (this.loads.get(key) === task) this.loads.delete(key);
    };
    task.then(done, done);
    return task;
  }

  private async load(fileId: number | string, key: string, address: string): Promise<string> {
    const generation = this.generation;
    const restored = await this.restoreCached(fileId);
    if (generation !== this.generation) return address;
    if (restored) return restored;
    if (!isHttp(address)) return address;
    try {
      const reply = await this.c.doFetch(address, { mode: 'cors' });
      if (!reply.ok) return address;
      const blob = await reply.blob();
      if (generation !== this.generation) return address;
      const live = this.fresh(key);
      if (live) return live;
      const url = this.c.makeUrl(blob);
      this.set(fileId, url, blob.size);
      await this.store(key, blob);
      return url;
    } catch {
      return address;
    }
  }

  private async store(key: string, blob: Blob): Promise<void> {
    const db = await this.db();
    if (!db) return;
    try {
      const tx = db.transaction('images', 'readwrite');
      tx.objectStore('images').put({ fileId: key, blob, cachedAt: this.c.now() } satisfies AttachmentRecord);
      await idbDone(tx);
      const all = (await idbRequest(db.transaction('images', 'readonly').objectStore('images').getAll())) as AttachmentRecord[];
      all.sort((a, b) => b.cachedAt - a.cachedAt);
      const prune = db.transaction('images', 'readwrite');
      let total = 0;
      all.forEach((record, index) => {
        total += record.blob?.size ?? 0;
        if (index >= ATTACHMENT_IMAGE_LIMIT || total > IMAGE_BYTES_LIMIT || this.c.now() - record.cachedAt > IMAGE_TTL_MS) prune.objectStore('images').delete(record.fileId);
      });
      await idbDone(prune);
    } catch {
      // The memory copy still serves this page.
    }
  }

  async delete(fileId: number | string): Promise<void> {
    const key = scopedCacheKey(String(fileId));
    const entry = this.memory.get(key);
    if (entry) this.c.revokeUrl(entry.blobUrl);
    this.memory.delete(key);
    const db = await this.db();
    if (!db) return;
    const tx = db.transaction('images', 'readwrite');
    tx.objectStore('images').delete(key);
    await idbDone(tx);
  }

  async clear(): Promise<void> {
    this.generation += 1;
    this.loads.clear();
    this.restores.clear();
    for (const entry of this.memory.values()) this.c.revokeUrl(entry.blobUrl);
    this.memory.clear();
    const db = await this.db();
    if (!db) return;
    const tx = db.transaction('images', 'readwrite');
    tx.objectStore('images').clear();
    await idbDone(tx);
  }

  async getStats(): Promise<{ totalSize: number; entryCount: number }> {
    const sizes = new Map<string, number>();
    for (const [key, entry] of this.memory) sizes.set(key, entry.size);
    const db = await this.db();
    if (db) {
      try {
        const all = (await idbRequest(db.transaction('images', 'readonly').objectStore('images').getAll())) as AttachmentRecord[];
        for (const r of all) sizes.set(r.fileId, r.blob?.size ?? 0);
      } catch {
        // Memory alone.
      }
    }
    return { totalSize: [...sizes.values()].reduce((a, b) => a + b, 0), entryCount: sizes.size };
  }
}

// ---------------------------------------------------------------------------------------------
// Pictures by address

interface UrlRecord {
  key: string;
  blob: Blob;
  cachedAt: number;
}

/** The service's own picture hosts, where avatars and covers go through the profile-image proxy. */
export const PICTURE_HOSTS_SETTING = 'tuvimo.pictureHosts';
const DEFAULT_PICTURE_HOSTS = ['media.tuvimo.app', 'cdn.tuvimo.app'];

export function pictureHosts(): string[] {
  try {
    const raw = JSON.parse(localStorage.getItem(PICTURE_HOSTS_SETTING) ?? 'null') as unknown;
    if (Array.isArray(raw)) return raw.filter((h): h is string => typeof h === 'string').map((h) => h.toLowerCase());
  } catch {
    // The built-in hosts.
  }
  return DEFAULT_PICTURE_HOSTS;
}

const OWN_PICTURE_PATH = /^\/(avatar|cover)\/\d+\/[A-Za-z0-9_.-]+\.(gif|png|jpg|jpeg|webp|avif)$/i;

export function isOwnPicture(address: string): boolean {
  try {
    const url = new URL(address);
    return pictureHosts().includes(url.hostname.toLowerCase()) && OWN_PICTURE_PATH.test(url.pathname) && !url.search && !url.hash;
  } catch {
    return false;
  }
}

export function urlImageKey(address: string, maxSize?: number): string {
  let url = upgradeToSecureUrl(address.trim());
  if (url.startsWith('/')) url = `${getApiUrl()}${url}`;
  const hash = url.indexOf('#');
  if (hash >= 0) url = url.slice(0, hash);
  return maxSize ? `${url}@d ${maxSize}` : url;
}

export function isGif(head: Uint8Array, address: string): boolean {
  const text = String.fromCharCode(...head.subarray(0, 6));
  return text === 'GIF87a' || text === 'GIF89a' || /\.gif$/i.test(address.split(/[?#]/)[0]!);
}

async function shrink(blob: Blob, maxSize: number): Promise<Blob> {
  if (typeof createImageBitmap !== 'function') return blob;
  const bitmap = await createImageBitmap(blob);
  try {
    const scale = Math.min(1, maxSize / Math.max(bitmap.width, bitmap.height));
    if (scale >= 1) return blob;
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    canvas.getContext('2d')?.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    const encode = (type: string) => new Promise<Blob | null>((resolve) => canvas.toBlob((b) => resolve(b && b.type === type ? b : null), type, 0.85));
    const out = (await encode('image/webp')) ?? (await encode('image/jpeg'));
    if (!out) return blob;
    try {
      (await createImageBitmap(out)).close?.();
      return out;
    } catch {
      return blob;
    }
  } finally {
    bitmap.close?.();
  }
}

export class UrlImageCache {
  private readonly c: Common;
  private readonly db: () => Promise<IDBDatabase | null>;
  private readonly memory = new Map<string, { blobUrl: string; timestamp: number }>();
  private readonly sizes = new Map<string, number>();
  private readonly made = new Set<string>();
  private readonly failed = new Map<string, number>();
  private readonly loads = new Map<string, Promise<string>>();
  private readonly downloads = new Map<string, Promise<Blob>>();
  private readonly probes = new Map<string, Promise<boolean>>();
  private readonly proxyKnown = new Map<string, { available: boolean; until: number }>();
  private readQueue: { key: string; resolve: (r: UrlRecord | null) => void }[] = [];
  private generation = 0;

  constructor(options: ImageCacheOptions = {}) {
    this.c = common(options);
    this.db = lazyDatabase(this.c, 'TuvimoUrlImageCache', 'urlImages', 'key');
    void this.db();
  }

  get(address: string, maxSize?: number): string | null {
    return this.memory.get(urlImageKey(address, maxSize))?.blobUrl ?? null;
  }

  private remember(key: string, blob: Blob): string {
    const url = this.c.makeUrl(blob);
    this.made.add(url);
    this.memory.delete(key);
    if (this.memory.size >= URL_IMAGE_LIMIT) this.memory.delete(this.memory.keys().next().value as string);
    this.memory.set(key, { blobUrl: url, timestamp: this.c.now() });
    this.sizes.set(key, blob.size);
    return url;
  }

  /** Reads asked for in one moment share one transaction. */
  private readRecord(key: string): Promise<UrlRecord | null> {
    return new Promise((resolve) => {
      this.readQueue.push({ key, resolve });
      if (this.readQueue.length === 1) queueMicrotask(() => void this.flushReads());
    });
  }

  private async flushReads(): Promise<void> {
    const batch = this.readQueue;
    this.readQueue = [];
    const db = await this.db();
    if (!db) {
      for (const r of batch) r.resolve(null);
      return;
    }
    try {
      const store = db.transaction('urlImages', 'readonly').objectStore('urlImages');
      await Promise.all(batch.map(async (r) => r.resolve(((await idbRequest(store.get(r.key))) as UrlRecord | undefined) ?? null)));
    } catch {
      for (const r of batch) r.resolve(null);
    }
  }

  async restoreCached(address: string, maxSize?: number): Promise<string | null> {
    const key = urlImageKey(address, maxSize);
    const live = this.memory.get(key);
    if (live) return live.blobUrl;
    const record = await this.readRecord(key);
    return record ? this.remember(key, record.blob) : null;
  }

  getOrFetch(address: string, maxSize?: number): Promise<string> {
    const key = urlImageKey(address, maxSize);
    const live = this.memory.get(key);
    if (live) return Promise.resolve(live.blobUrl);
    const running = this.loads.get(key);
    if (running) return running;
    const task = this.load(address, key, maxSize).finally(() => this.loads.delete(key));
    this.loads.set(key, task);
    return task;
  }

  private async load(given: string, key: string, maxSize?: number): Promise<string> {
    const address = key.replace(/@d \d+$/, '');
    if (!address) return given;
    if (!isHttp(address)) return address;
    const generation = this.generation;
    const record = await this.readRecord(key);
    if (generation !== this.generation) return address;
    if (record) return this.remember(key, record.blob);
    const failedAt = this.failed.get(key);
    if (!this.c.online() || (failedAt !== undefined && this.c.now() - failedAt < FAILURE_PAUSE_MS)) return address;
    try {
      let blob = await this.download(address);
      const head = await blobHead(blob);
      const gif = isGif(head, address);
      if (gif && blob.type !== 'image/gif') blob = new Blob([blob], { type: 'image/gif' });
      if (maxSize && !gif && blob.type !== 'image/webp') blob = await shrink(blob, maxSize).catch(() => blob);
      if (generation !== this.generation) return address;
      const url = this.remember(key, blob);
      await this.store(key, blob);
      return url;
    } catch {
      this.failed.set(key, this.c.now());
      return address;
    }
  }

  /** One download per address, 12 s at most; own-host avatars through the profile proxy. */
  download(address: string): Promise<Blob> {
    const running = this.downloads.get(address);
    if (running) return running;
    const task = (async () => {
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), 12_000);
      try {
        const token = getToken();
        if (token && isOwnPicture(address)) {
          const base = getApiUrl();
          if (!(await this.supportsProfileProxy(base, token))) throw new Error('Image unavailable');
          const proxied = await this.c.doFetch(`${base}/api/media/profile-image?url=${encodeURIComponent(address)}`, {
            headers: { Authorization: `Bearer ${token}` },
            cache: 'no-store',
            signal: controller.signal,
          });
          if (proxied.ok) return await proxied.blob();
        }
        const reply = await this.c.doFetch(address, { cache: 'force-cache', signal: controller.signal });
        if (!reply.ok) throw new Error('Image unavailable');
        return await reply.blob();
      } finally {
        clearTimeout(timer);
      }
    })().finally(() => this.downloads.delete(address));
    this.downloads.set(address, task);
    return task;
  }

  supportsProfileProxy(base: string, token: string): Promise<boolean> {
    const known = this.proxyKnown.get(base);
    if (known && known.until > this.c.now()) return Promise.resolve(known.available);
    const running = this.probes.get(base);
    if (running) return running;
    const task = (async () => {
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), 3000);
      try {
        const reply = await this.c.doFetch(`${base}/api/media/profile-image?url=`, { headers: { Authorization: `Bearer ${token}` }, cache: 'no-store', signal: controller.signal });
        const body = (await reply.json().catch(() => ({}))) as { error?: unknown; message?: unknown };
        if (reply.status === 400 && body.error === 'invalid_profile_image') {
          this.proxyKnown.set(base, { available: true, until: this.c.now() + 300_000 });
          return true;
        }
        if (reply.status === 404 && body.error === 'Not Found' && typeof body.message === 'string' && body.message.toLowerCase().includes('not found')) {
          this.proxyKnown.set(base, { available: false, until: this.c.now() + 60_000 });
        }
        return false;
      } catch {
        return false;
      } finally {
        clearTimeout(timer);
      }
    })().finally(() => this.probes.delete(base));
    this.probes.set(base, task);
    return task;
  }

  private async store(key: string, blob: Blob): Promise<void> {
    if (blob.size > IMAGE_BYTES_LIMIT) return;
    const db = await this.db();
    if (!db) return;
    try {
      const all = (await idbRequest(db.transaction('urlImages', 'readonly').objectStore('urlImages').getAll())) as UrlRecord[];
      const others = all.filter((r) => r.key !== key);
      let count = others.length + 1;
      let bytes = others.reduce((sum, r) => sum + (r.blob?.size ?? 0), 0) + blob.size;
      const tx = db.transaction('urlImages', 'readwrite');
      const store = tx.objectStore('urlImages');
      if (count > URL_IMAGE_LIMIT || bytes > IMAGE_BYTES_LIMIT) {
        others.sort((a, b) => a.cachedAt - b.cachedAt);
        for (const r of others) {
          if (count <= URL_IMAGE_KEEP && bytes <= URL_IMAGE_BYTES_KEEP) break;
          store.delete(r.key);
          count -= 1;
          bytes -= r.blob?.size ?? 0;
        }
      }
      store.put({ key, blob, cachedAt: this.c.now() } satisfies UrlRecord);
      await idbDone(tx);
    } catch {
      // Memory alone.
    }
  }

  async delete(key: string): Promise<void> {
    this.memory.delete(key);
    const db = await this.db();
    if (!db) return;
    const tx = db.transaction('urlImages', 'readwrite');
    tx.objectStore('urlImages').delete(key);
    await idbDone(tx);
  }

  async clear(): Promise<void> {
    this.generation += 1;
    this.loads.clear();
    this.downloads.clear();
    for (const url of this.made) this.c.revokeUrl(url);
    this.made.clear();
    this.memory.clear();
    this.sizes.clear();
    const db = await this.db();
    if (!db) return;
    const tx = db.transaction('urlImages', 'readwrite');
    tx.objectStore('urlImages').clear();
    await idbDone(tx);
  }

  async getStats(): Promise<{ totalSize: number; entryCount: number }> {
    const db = await this.db();
    const stored = new Map<string, number>();
    if (db) {
      try {
        for (const r of (await idbRequest(db.transaction('urlImages', 'readonly').objectStore('urlImages').getAll())) as UrlRecord[]) stored.set(r.key, r.blob?.size ?? 0);
      } catch {
        // Memory alone.
      }
    }
    for (const [key, size] of this.sizes) if (!stored.has(key)) stored.set(key, size);
    return { totalSize: [...stored.values()].reduce((a, b) => a + b, 0), entryCount: stored.size };
  }
}

async function blobHead(blob: Blob): Promise<Uint8Array> {
  const head = blob.slice(0, 6);
  if (typeof head.arrayBuffer === 'function') return new Uint8Array(await head.arrayBuffer());
  return new Uint8Array(await new Response(head).arrayBuffer());
}

// ---------------------------------------------------------------------------------------------
// The page's instances and the preload queue

let attachments: AttachmentImageCache | null = null;
let byAddress: UrlImageCache | null = null;
export const attachmentImageCache = () => (attachments ??= new AttachmentImageCache());
export const urlImageCache = () => (byAddress ??= new UrlImageCache());

export function setImageCachesForTests(a: AttachmentImageCache | null, u: UrlImageCache | null): void {
  attachments = a;
  byAddress = u;
}

export function stripCropParams(address: string): string {
  try {
    const url = new URL(address);
    for (const key of ['ax', 'ay', 'az', '_ax', '_ay', '_az']) url.searchParams.delete(key);
    url.hash = '';
    return url.toString();
  } catch {
    return address.replace(/#.*$/, '').replace(/([?&])_?a[xyz]=[^&]*/g, '$1').replace(/[?&]+$/, '').replace(/\?&/, '?');
  }
}

interface PreloadEntry {
  url: string;
  maxSize?: number;
  decode: boolean;
}

const MAX_PARALLEL = 4;
const queue: PreloadEntry[] = [];
const queued = new Set<string>();
let active = 0;
const decoded = new Map<string, HTMLImageElement>();

const queueKey = (url: string, maxSize?: number) => `${url}:${maxSize ?? 'full'}`;

function pump(): void {
  while (active < MAX_PARALLEL && queue.length > 0) {
    const entry = queue.shift()!;
    active += 1;
    void urlImageCache()
      .getOrFetch(entry.url, entry.maxSize)
      .then((local) => (entry.decode ? decodeImage(local) : undefined))
      .catch(() => undefined)
      .finally(() => {
        active -= 1;
        queued.delete(queueKey(entry.url, entry.maxSize));
        pump();
      });
  }
}

function enqueue(entry: PreloadEntry, front: boolean): void {
  const key = queueKey(entry.url, entry.maxSize);
  if (queued.has(key)) return;
  queued.add(key);
  if (front) queue.unshift(entry);
  else queue.push(entry);
  pump();
}

export function preloadAvatars(addresses: unknown[]): void {
  for (const address of addresses) {
    if (typeof address !== 'string' || !address.trim()) continue;
    const url = stripCropParams(address.trim());
    if (urlImageCache().get(url, 128)) continue;
    enqueue({ url, maxSize: 128, decode: false }, false);
  }
}

export function preloadImages(addresses: unknown[]): void {
  for (const address of addresses) {
    if (typeof address !== 'string' || !address.trim()) continue;
    const url = urlImageKey(address);
    if (decoded.has(url)) continue;
    const local = urlImageCache().get(url, 720);
    if (local) void decodeImage(local);
    else enqueue({ url, maxSize: 720, decode: true }, true);
  }
}

export function decodeImage(address: string): Promise<void> {
  if (decoded.has(address)) return Promise.resolve();
  return new Promise((resolve) => {
    const image = new Image();
    const timer = setTimeout(resolve, 12_000);
    image.onload = () => {
      clearTimeout(timer);
      decoded.set(address, image);
      while (decoded.size > 200) decoded.delete(decoded.keys().next().value as string);
      resolve();
    };
    image.onerror = () => {
      clearTimeout(timer);
      resolve();
    };
    image.src = address;
  });
}

const EMOJI_CODE = /<a?:[A-Za-z0-9_~-]+:(\d+)>/g;
const EXPRESSION_IMAGE = /https?:\/\/[^\s"'<>()]+\/api\/expressions\/(?:emoji|sticker)\/\d+\/image(?:\?[^\s"'<>()]*)?/g;
const AVATAR_KEYS = new Set(['avatar_url', 'owner_avatar_url', 'avatarUrl', 'userAvatar', 'authorAvatar']);
const BANNER_KEYS = new Set(['banner_url', 'bannerUrl', 'image_url']);

/** Expression pictures in a text: emoji codes and expression image addresses. */
export function expressionImages(text: string, base = getApiUrl()): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(EMOJI_CODE)) out.push(`${base}/api/expressions/emoji/${m[1]}/image`);
  for (const m of text.matchAll(EXPRESSION_IMAGE)) out.push(m[0]);
  return out;
}

/** Walks a server answer (6 levels, arrays from their end) for pictures worth loading ahead. */
export function preloadFromPayload(value: unknown): void {
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return;
  const emoji: string[] = [];
  const avatars: string[] = [];
  const banners: string[] = [];
  const walk = (node: unknown, depth: number) => {
    if (depth > 6 || !node || typeof node !== 'object') return;
    if (Array.isArray(node)) {
      for (let i = node.length - 1; i >= 0; i -= 1) walk(node[i], depth + 1);
      return;
    }
    for (const [key, v] of Object.entries(node as Record<string, unknown>)) {
      if (typeof v === 'string') {
        if (key === 'content' && emoji.length < 12) emoji.push(...expressionImages(v).slice(0, 12 - emoji.length));
        else if (AVATAR_KEYS.has(key)) avatars.push(v);
        else if (BANNER_KEYS.has(key)) banners.push(stripCropParams(v));
      } else walk(v, depth + 1);
    }
  };
  walk(value, 0);
  preloadAvatars(avatars);
  for (const url of banners) enqueue({ url, decode: false }, false);
  if (queue.length < 100) for (const url of emoji) enqueue({ url, decode: false }, true);
}

interface WarmMessage {
  content?: unknown;
  is_deleted?: unknown;
  files?: unknown;
}

/** Brings the newest messages' emoji and image attachments back from the caches (no download). */
export async function warmImageCaches(messages: WarmMessage[]): Promise<void> {
  const emoji: string[] = [];
  const fileIds: number[] = [];
  for (let i = messages.length - 1; i >= 0 && (emoji.length < 20 || fileIds.length < 12); i -= 1) {
    const m = messages[i]!;
    if (m.is_deleted) continue;
    if (typeof m.content === 'string') for (const url of expressionImages(m.content)) if (emoji.length < 20 && !emoji.includes(url)) emoji.push(url);
    if (Array.isArray(m.files)) {
      for (const f of m.files as { id?: unknown; mime_type?: unknown }[]) {
        if (fileIds.length < 12 && typeof f?.id === 'number' && typeof f.mime_type === 'string' && f.mime_type.startsWith('image/')) fileIds.push(f.id);
      }
    }
  }
  await Promise.all([...emoji.map((url) => urlImageCache().restoreCached(url)), ...fileIds.map((id) => attachmentImageCache().restoreCached(id))]);
}

export function resetPreloadForTests(): void {
  queue.length = 0;
  queued.clear();
  active = 0;
  decoded.clear();
}
