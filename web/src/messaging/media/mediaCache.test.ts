import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSelectedHost } from '../../shell/api/hosts';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../../shell/api/sessionStore';
import { getFileUrl, isVoiceRecording, mediaCacheKey, nativeCacheFileName, shellDownloadName } from './fileAddress';
import { MEDIA_CACHE_DB, MediaCacheClient, type MediaRecord } from './mediaCache';
import { getImageSize, imageSizeKey, rememberImageSize, flushImageSizes, resetMediaSizesForTests, videoKey } from './mediaSizes';

const MiB = 1024 * 1024;

function token(userId: number): string {
  const part = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
  return `${part({ alg: 'HS256' })}.${part({ userId })}.sig`;
}

function signIn(server: string, userId: number) {
  setSelectedHost({ hostname: new URL(server).host, api_base_url: server });
  writeSessionSecret(AUTH_TOKEN_SECRET, token(userId));
}

/** The shell's own rule for a cache name: drive prefix off, the last "/" or "\" component, NUL and separators to "_". */
function shellSanitize(name: string): string {
  let rest = /^[A-Za-z]:/.test(name) ? name.slice(2) : name;
  const parts = rest.split(/[/\\]/).filter((p) => p !== '' && p !== '.');
  rest = parts.length ? parts[parts.length - 1]! : '';
  if (!rest || rest === '..') return 'unnamed';
  return rest.replace(/[\0/\\]/g, '_');
}

/** A blob whose size is claimed without holding the bytes. */
function sized(bytes: number): Blob {
  const blob = new Blob(['x']);
  Object.defineProperty(blob, 'size', { value: bytes });
  return blob;
}

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetMediaSizesForTests();
  vi.restoreAllMocks();
});

describe('cache keys and native names', () => {
  it('separates servers, accounts and files, and keeps the digest in front of hostile names', async () => {
    const names = new Set<string>();
    const keys = new Set<string>();
    for (const server of ['http://127.0.0.1:7001', 'http://127.0.0.1:7002']) {
      for (const user of [5, 6]) {
        signIn(server, user);
        for (const id of [0, 42]) {
          const key = mediaCacheKey(id, 'song.mp3');
          keys.add(key);
          const native = await nativeCacheFileName(key, 'song.mp3');
          expect(native).toMatch(/^[0-9a-f]{32}-song\.mp3$/);
          names.add(native);
          expect(videoKey(id, 'clip.mp4')).toBe(JSON.stringify([server, String(user), id > 0 ? `video:${id}` : `video:${id}:clip.mp4`]));
        }
      }
    }
    expect(keys.size).toBe(8);
    expect(names.size).toBe(8);

    signIn('http://127.0.0.1:7001', 5);
    const victim = await nativeCacheFileName(mediaCacheKey(7, 'f.mp3'), 'f.mp3');
    for (const hostile of ['x/song.mp3', 'a\\b.mp3', 'nul\0.mp3', '..', '../..', `x/${victim}`, `C:${victim}`]) {
      const native = await nativeCacheFileName(mediaCacheKey(9, hostile), hostile);
      const stored = shellSanitize(native);
      expect(stored).toBe(native);
      expect(stored.slice(0, 33)).toBe(native.slice(0, 33));
      expect(stored).not.toBe(victim);
    }
  });

  it('saves downloads in the media folder under names that never take a cache entry\'s place', async () => {
    signIn('http://127.0.0.1:7001', 5);
    const victim = await nativeCacheFileName(mediaCacheKey(7, 'f.mp3'), 'f.mp3');
    for (const [name, saved] of [
      ['song.mp3', 'song.mp3'],
      ['Отчёт 2026.pdf', 'Отчёт 2026.pdf'],
      [`x/${victim}`, `x_${victim}`],
      [`a\\${victim}`, `a_${victim}`],
      [victim, `_${victim}`],
      [victim.toUpperCase(), `_${victim.toUpperCase()}`],
      ['nul\0.mp3', 'nul_.mp3'],
    ]) {
      expect(shellDownloadName(name)).toBe(saved);
      expect(shellSanitize(shellDownloadName(name))).not.toBe(victim);
    }
  });

  it('chooses a file address by its kind', () => {
    signIn('http://127.0.0.1:7001', 5);
    expect(getFileUrl({ id: 3, s3_url: 'blob:http://x/1' })).toBe('blob:http://x/1');
    expect(getFileUrl({ id: 3, s3_url: 'http://s3/x' })).toBe('http://127.0.0.1:7001/api/files/3/proxy');
    expect(getFileUrl({ s3_url: '' })).toBe('');
    expect(getFileUrl({ s3_url: 'http://s3/x' })).toBe('http://s3/x');
    expect(isVoiceRecording({ file_name: 'AUDIO-123-x.webm', mime_type: 'audio/webm' })).toBe(true);
    expect(isVoiceRecording({ file_name: 'audio-abc.webm', mime_type: 'audio/webm' })).toBe(false);
    const client = new MediaCacheClient({ native: null, indexedDb: null });
    expect(['ru', 'en', 'de', 'ja'].map((language) => client.formatSize(1536, language).replace(/\u00a0/g, ' '))).toEqual(['1,5 кБ', '1.5 kB', '1,5 kB', '1.5 KB']);
  });

  it('keeps 1000 image sizes in memory and stores the last 500', () => {
    signIn('http://127.0.0.1:7001', 5);
    for (let i = 1; i <= 1001; i += 1) rememberImageSize(i, { width: i, height: 10 });
    rememberImageSize(2000, { width: Infinity, height: 10 });
    expect(getImageSize(1)).toBeNull();
    expect(getImageSize(2)).toEqual({ width: 2, height: 10 });
    flushImageSizes();
    const stored = JSON.parse(localStorage.getItem('tuvimo.imageSizes.v1')!) as [string, unknown][];
    expect(stored).toHaveLength(500);
    expect(stored[499]![0]).toBe(imageSizeKey(1001));
  });
});

describe('browser mode', () => {
  let factory: IDBFactory;
  let urls: number;
  const make = (fetchImpl?: typeof fetch, now = () => 1000) =>
    new MediaCacheClient({ native: null, indexedDb: factory, fetch: fetchImpl, now, createObjectUrl: () => `blob:test/${++urls}`, revokeObjectUrl: () => {} });

  beforeEach(() => {
    factory = new IDBFactory();
    urls = 0;
    signIn('http://127.0.0.1:7001', 5);
  });

  async function seed(records: MediaRecord[]) {
    const client = make();
    await client.has(0, 'warm-up'); // opens and creates the store
    const db = await new Promise<IDBDatabase>((resolve) => {
      const open = factory.open(MEDIA_CACHE_DB, 2);
      open.onsuccess = () => resolve(open.result);
    });
    const tx = db.transaction('media', 'readwrite');
    for (const r of records) tx.objectStore('media').put(r);
    await new Promise((resolve) => (tx.oncomplete = resolve));
    db.close();
  }

  it('refuses a file over 100 MiB and makes room oldest first', async () => {
    const client = make();
    expect(await client.set(1, sized(101 * MiB), 'audio/mpeg', 'big.mp3')).toBe(false);
    const records: MediaRecord[] = Array.from({ length: 16 }, (_, i) => ({
      cacheKey: `k${i}`, id: i, blob: new Blob(['x']), mimeType: 'audio/mpeg', fileName: `f${i}`, fileSize: 30 * MiB, cachedAt: i,
    }));
    await seed(records); // 480 MiB
    const second = make();
    expect(await second.set(99, sized(30 * MiB), 'audio/mpeg', 'new.mp3')).toBe(true);
    const stats = await second.getStats();
    const left = stats.files.map((f) => f.fileName);
    // 130 MiB to free in 30 MiB records: the five oldest go.
    expect(left).not.toContain('f4');
    expect(left).toContain('f5');
    expect(left).toContain('new.mp3');
    const freed = 480 * MiB - (stats.totalSize - 30 * MiB);
    expect(freed).toBeGreaterThanOrEqual(130 * MiB);
    expect(freed).toBeLessThan(160 * MiB);
  });

  it('shares one fetch per file and stores nothing of a fetch a clear overtook', async () => {
    let release!: (r: Response) => void;
    const fetchImpl = vi.fn(() => new Promise<Response>((resolve) => (release = resolve)));
    const client = make(fetchImpl as unknown as typeof fetch);
    const a = client.fetchAndCache(4, 'http://127.0.0.1:7001/api/files/4/proxy', 'audio/mpeg', 's.mp3');
    const b = client.fetchAndCache(4, 'http://127.0.0.1:7001/api/files/4/proxy', 'audio/mpeg', 's.mp3');
    await vi.waitFor(() => expect(fetchImpl).toHaveBeenCalledTimes(1));
    await client.clear();
    release(new Response(new Blob(['abc'], { type: 'audio/mpeg' })));
    expect(await a).toBe('http://127.0.0.1:7001/api/files/4/proxy');
    expect(await b).toBe(await a);
    expect(await client.has(4, 's.mp3')).toBe(false);

    const ok = make((async () => new Response(new Blob(['abc'], { type: 'audio/mpeg' }))) as unknown as typeof fetch);
    expect(await ok.fetchAndCache(4, 'http://127.0.0.1:7001/api/files/4/proxy', 'audio/mpeg', 's.mp3')).toMatch(/^blob:test\//);
    expect(await ok.has(4, 's.mp3')).toBe(true);
    const failing = make((async () => new Response('no', { status: 500 })) as unknown as typeof fetch);
    expect(await failing.fetchAndCache(5, 'http://h/5', 'audio/mpeg', 't.mp3')).toBe('http://h/5');
  });

  it('answers as an empty cache when the database cannot open', async () => {
    const broken = { open: () => { throw new Error('denied'); } } as unknown as IDBFactory;
    const client = new MediaCacheClient({ native: null, indexedDb: broken });
    expect(await client.has(1, 'a.mp3')).toBe(false);
    expect(await client.get(1, 'a.mp3')).toBeNull();
    expect(await client.set(1, new Blob(['x']), 'audio/mpeg', 'a.mp3')).toBe(false);
    expect(await client.getStats()).toEqual({ totalSize: 0, fileCount: 0, files: [] });
  });
});

describe('native mode', () => {
  it('passes native names and bytes, never stores voice recordings or oversized files', async () => {
    signIn('http://127.0.0.1:7001', 5);
    const calls: { command: string; args: Record<string, unknown> }[] = [];
    const stored = new Map<string, Blob>();
    const client = new MediaCacheClient({
      native: {
        invoke: async (command, args = {}) => {
          calls.push({ command, args });
          if (command === 'media_cache_set') stored.set(String(args.fileName), new Blob([args.data as Uint8Array<ArrayBuffer>]));
          if (command === 'media_cache_has') return stored.has(String(args.fileName));
          if (command === 'media_cache_fetch_and_save') stored.set(String(args.fileName), new Blob(['net']));
          return null;
        },
        read: async (_command, args) => {
          const blob = stored.get(String(args.fileName));
          return blob ? { bytes: blob, mimeType: 'audio/mpeg' } : null;
        },
      },
      createObjectUrl: (blob) => `blob:native/${blob.size}`,
      revokeObjectUrl: () => {},
    });
    expect(await client.isNativeMode()).toBe(true);
    expect(await client.set(1, new Blob(['abc']), 'audio/webm', 'voice-1700000000.webm')).toBe(false);
    expect(await client.fetchAndCache(1, 'http://h/1', 'audio/webm', 'voice-1700000000.webm')).toBe('http://h/1');
    expect(await client.set(2, sized(101 * MiB), 'audio/mpeg', 'big.mp3')).toBe(false);
    expect(calls.filter((c) => c.command === 'media_cache_set')).toHaveLength(0);

    expect(await client.set(3, new Blob(['abcd']), 'audio/mpeg', 'x/song.mp3')).toBe(true);
    const set = calls.find((c) => c.command === 'media_cache_set')!;
    expect(set.args.data).toBeInstanceOf(Uint8Array);
    expect(set.args.fileName).toMatch(/^[0-9a-f]{32}-x_song\.mp3$/);
    expect(await client.has(3, 'x/song.mp3')).toBe(true);
    expect(await client.get(3, 'x/song.mp3')).toBe('blob:native/4');
    expect(await client.fetchAndCache(6, 'http://h/6', 'audio/mpeg', 'n.mp3')).toBe('blob:native/3');
  });
});
