// Still thumbnails of expression images: at most 160 px WebP made in the page (or the server's own
// still preview), kept in memory and in the browser cache store between starts.

export const THUMBNAIL_STORE = 'tuvimo-expression-thumbnails-v1';
export const THUMBNAIL_SIDE = 160;
export const THUMBNAIL_QUALITY = 0.8;
export const THUMBNAIL_FETCHES = 6;
export const THUMBNAIL_TIMEOUT_MS = 12_000;
export const THUMBNAIL_MAX_BYTES = 4 * 1024 * 1024;
export const STORED_MAX_BYTES = 96 * 1024;
export const STORED_FOR_MS = 7 * 24 * 3600 * 1000;
export const STORE_LIMIT = 1200;
export const STORE_KEEP = 1152;
export const PRUNE_EVERY = 48;
export const MEMORY_ENTRIES = 600;
export const MEMORY_BYTES = 12 * 1024 * 1024;

const CACHED_UNTIL = 'X-Tuvimo-Cached-Until';
const ANIMATED = 'X-Tuvimo-Animated';
const EXPRESSION_PATH = /^\/api\/expressions\/(emoji|sticker)\/\d{1,9}\/image$/i;
const GIF_PATH = /^\/api\/gifs\/file\/\d+$/;

export interface Thumbnail {
  /** An address the page can show (an object URL). */
  url: string;
  /** Whether the source moves: true, false, or null when the server did not say. */
  animated: boolean | null;
}

/** The address asked for a still: expression and GIF images gain "preview=1" when their only query key is "format". */
export function thumbnailAddress(address: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return address;
  }
  if (!EXPRESSION_PATH.test(url.pathname) && !GIF_PATH.test(url.pathname)) return address;
  const keys = [...new Set(url.searchParams.keys())];
  if (keys.some((k) => k !== 'format')) return address;
  url.searchParams.set('preview', '1');
  return url.toString();
}

/** Whether a thumbnail of this address may go to the cache store: http(s), a preview or no query. */
export function storableAddress(address: string): boolean {
  try {
    const url = new URL(address);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
    return !url.search || url.searchParams.get('preview') === '1';
  } catch {
    return false;
  }
}

/** The moving version an image plays: an expression address without a query gains "preview=animated". */
export function animatedAddress(address: string): string {
  try {
    const url = new URL(address);
    if (EXPRESSION_PATH.test(url.pathname) && !url.search && !url.hash) {
      url.searchParams.set('preview', 'animated');
      return url.toString();
    }
  } catch {
    // not an address we know: played as it is
  }
  return address;
}

/** Reduces an image to at most `side` px on its longer side, as WebP of the given quality. */
export async function reduceToWebp(blob: Blob, side = THUMBNAIL_SIDE, quality = THUMBNAIL_QUALITY): Promise<Blob> {
  const bitmap = await createImageBitmap(blob);
  try {
    const scale = Math.min(1, side / Math.max(bitmap.width, bitmap.height, 1));
    const w = Math.max(1, Math.round(bitmap.width * scale));
    const h = Math.max(1, Math.round(bitmap.height * scale));
    if (typeof OffscreenCanvas !== 'undefined') {
      const canvas = new OffscreenCanvas(w, h);
      const ctx = canvas.getContext('2d');
      if (!ctx) throw new Error('No canvas');
      ctx.drawImage(bitmap, 0, 0, w, h);
      return await canvas.convertToBlob({ type: 'image/webp', quality });
    }
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('No canvas');
    ctx.drawImage(bitmap, 0, 0, w, h);
    return await new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('No thumbnail'))), 'image/webp', quality));
  } finally {
    bitmap.close();
  }
}

export interface ThumbnailOptions {
  fetch?: typeof fetch;
  /** The cache store; null keeps thumbnails in memory only. */
  caches?: CacheStorage | null;
  reduce?: (blob: Blob) => Promise<Blob>;
  now?: () => number;
  makeUrl?: (blob: Blob) => string;
  dropUrl?: (url: string) => void;
}

interface Held extends Thumbnail {
  size: number;
}

/** Runs at most `limit` tasks at a time, the rest waiting in order. */
export class Limiter {
  private active = 0;
  private readonly waiting: (() => void)[] = [];
  constructor(private readonly limit: number) {}
  async run<T>(task: () => Promise<T>): Promise<T> {
    if (this.active >= this.limit) await new Promise<void>((resolve) => this.waiting.push(resolve));
    this.active += 1;
    try {
      return await task();
    } finally {
      this.active -= 1;
      this.waiting.shift()?.();
    }
  }
}

export class ThumbnailStore {
  private readonly doFetch: typeof fetch;
  private readonly reduce: (blob: Blob) => Promise<Blob>;
  private readonly now: () => number;
  private readonly makeUrl: (blob: Blob) => string;
  private readonly dropUrl: (url: string) => void;
  private readonly memory = new Map<string, Held>();
  private memoryBytes = 0;
  private readonly loads = new Map<string, Promise<Thumbnail>>();
  private readonly limiter = new Limiter(THUMBNAIL_FETCHES);
  private store: Promise<Cache | null> | null = null;
  private readonly cacheStorage: CacheStorage | null;
  private storesSinceCheck = 0;
  private checked = false;

  constructor(options: ThumbnailOptions = {}) {
    this.doFetch = options.fetch ?? ((input, init) => fetch(input, init));
    this.cacheStorage = options.caches !== undefined ? options.caches : typeof caches !== 'undefined' ? caches : null;
    this.reduce = options.reduce ?? ((blob) => reduceToWebp(blob));
    this.now = options.now ?? Date.now;
    this.makeUrl = options.makeUrl ?? ((blob) => URL.createObjectURL(blob));
    this.dropUrl = options.dropUrl ?? ((url) => URL.revokeObjectURL(url));
  }

  /** A thumbnail already in memory, or null. */
  peek(address: string): Thumbnail | null {
    const held = this.memory.get(thumbnailAddress(address));
    return held ? { url: held.url, animated: held.animated } : null;
  }

  get(address: string): Promise<Thumbnail> {
    const key = thumbnailAddress(address);
    const held = this.memory.get(key);
    if (held) {
      this.memory.delete(key);
      this.memory.set(key, held);
      return Promise.resolve({ url: held.url, animated: held.animated });
    }
    const running = this.loads.get(key);
    if (running) return running;
    const task = this.load(key).finally(() => this.loads.delete(key));
    this.loads.set(key, task);
    return task;
  }

  /** The cache store, once checked to work on this page's origin (a shell's own scheme may lack it). */
  private cache(): Promise<Cache | null> {
    this.store ??= (async () => {
      if (!this.cacheStorage) return null;
      try {
        const cache = await this.cacheStorage.open(THUMBNAIL_STORE);
        const probe = new URL('/__thumbnail-probe', location.href.startsWith('http') ? location.href : 'https://probe.invalid/').toString();
        await cache.put(probe, new Response('1'));
        const back = await cache.match(probe);
        await cache.delete(probe);
        return back ? cache : null;
      } catch {
        return null;
      }
    })();
    return this.store;
  }

  private async load(key: string): Promise<Thumbnail> {
    const storable = storableAddress(key);
    const cache = storable ? await this.cache() : null;
    if (cache) {
      try {
        const stored = await cache.match(key);
        if (stored && Number(stored.headers.get(CACHED_UNTIL)) > this.now()) {
          const blob = await stored.blob();
          return this.hold(key, blob, animatedFlag(stored.headers.get(ANIMATED)));
        }
      } catch {
        // a broken entry is fetched again
      }
    }
    const { blob, animated, keep } = await this.limiter.run(() => this.fetchThumbnail(key));
    const thumbnail = this.hold(key, blob, animated);
    if (cache && keep && blob.size <= STORED_MAX_BYTES) void this.put(cache, key, blob, animated);
    return thumbnail;
  }

  private async fetchThumbnail(key: string): Promise<{ blob: Blob; animated: boolean | null; keep: boolean }> {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), THUMBNAIL_TIMEOUT_MS);
    try {
      const reply = await this.doFetch(key, { credentials: 'omit', referrerPolicy: 'no-referrer', cache: 'default', signal: controller.signal });
      if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
      const declared = Number(reply.headers.get('Content-Length'));
      if (declared > THUMBNAIL_MAX_BYTES) throw new Error('Thumbnail too large');
      const body = await reply.blob();
      if (body.size > THUMBNAIL_MAX_BYTES) throw new Error('Thumbnail too large');
      const type = (body.type || reply.headers.get('Content-Type') || '').toLowerCase();
      if (!type.startsWith('image/')) throw new Error('Not an image');
      const control = (reply.headers.get('Cache-Control') ?? '').toLowerCase();
      const keep = !/\b(no-store|private)\b/.test(control);
      const animated = animatedFlag(reply.headers.get(ANIMATED));
      const blob = reply.headers.get('X-Tuvimo-Static-Preview') === '1' ? body : await this.reduce(body);
      return { blob, animated, keep };
    } finally {
      clearTimeout(timer);
    }
  }

  private hold(key: string, blob: Blob, animated: boolean | null): Thumbnail {
    const url = this.makeUrl(blob);
    this.memory.set(key, { url, animated, size: blob.size });
    this.memoryBytes += blob.size;
    while (this.memory.size > MEMORY_ENTRIES || (this.memoryBytes > MEMORY_BYTES && this.memory.size > 1)) {
      const [oldKey, old] = this.memory.entries().next().value as [string, Held];
      this.memory.delete(oldKey);
      this.memoryBytes -= old.size;
      this.dropUrl(old.url);
    }
    return { url, animated };
  }

  private async put(cache: Cache, key: string, blob: Blob, animated: boolean | null): Promise<void> {
    try {
      const headers: Record<string, string> = { 'Content-Type': blob.type || 'image/webp', [CACHED_UNTIL]: String(this.now() + STORED_FOR_MS) };
      if (animated !== null) headers[ANIMATED] = animated ? '1' : '0';
      await cache.put(key, new Response(blob, { headers }));
      this.storesSinceCheck += 1;
      if (!this.checked || this.storesSinceCheck >= PRUNE_EVERY) {
        this.checked = true;
        this.storesSinceCheck = 0;
        const keys = await cache.keys();
        // Entries come back oldest first.
        if (keys.length > STORE_LIMIT) for (const old of keys.slice(0, keys.length - STORE_KEEP)) await cache.delete(old);
      }
    } catch {
      // a full or closed store only costs a later fetch
    }
  }

  /** For tests and the storage settings: what memory holds. */
  stats(): { entries: number; bytes: number } {
    return { entries: this.memory.size, bytes: this.memoryBytes };
  }
}

function animatedFlag(value: string | null): boolean | null {
  return value === '1' ? true : value === '0' ? false : null;
}

let shared: ThumbnailStore | null = null;
export const expressionThumbnails = () => (shared ??= new ThumbnailStore());
export function setExpressionThumbnailsForTests(store: ThumbnailStore | null): void {
  shared = store;
}
