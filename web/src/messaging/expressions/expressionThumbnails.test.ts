import { describe, expect, it, vi } from 'vitest';
import {
  MEMORY_BYTES,
  MEMORY_ENTRIES,
  STORE_KEEP,
  STORE_LIMIT,
  STORED_FOR_MS,
  ThumbnailStore,
  animatedAddress,
  storableAddress,
  thumbnailAddress,
} from './expressionThumbnails';

const E = 'https://far.example/api/expressions/sticker/12/image';

/** A cache store in memory that keeps insertion order, as the browser's does. */
function fakeCaches(options: { broken?: boolean } = {}) {
  const entries = new Map<string, { body: ArrayBuffer; headers: Headers }>();
  const cache = {
    async put(key: string, response: Response) {
      if (options.broken) throw new DOMException('no store here', 'SecurityError');
      const body = await response.arrayBuffer();
      entries.delete(key);
      entries.set(key, { body, headers: new Headers(response.headers) });
    },
    async match(key: string) {
      const hit = entries.get(typeof key === 'string' ? key : String(key));
      return hit ? new Response(hit.body.slice(0), { headers: hit.headers }) : undefined;
    },
    async delete(key: string | Request) {
      return entries.delete(typeof key === 'string' ? key : key.url);
    },
    async keys() {
      return [...entries.keys()].map((url) => ({ url }) as Request);
    },
  };
  return { entries, storage: { open: async () => cache } as unknown as CacheStorage };
}

type Reply = { status?: number; body?: Uint8Array<ArrayBuffer>; type?: string; headers?: Record<string, string | undefined> };
function fakeFetch(reply: (url: string) => Reply) {
  const asked: string[] = [];
  const fn = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    asked.push(url);
    expect(init?.credentials).toBe('omit');
    const r = reply(url);
    const body = r.body ?? new Uint8Array(10);
    return new Response(body, { status: r.status ?? 200, headers: Object.fromEntries(Object.entries({ 'Content-Type': r.type ?? 'image/png', ...r.headers }).filter((e): e is [string, string] => e[1] !== undefined)) });
  });
  return { fn: fn as unknown as typeof fetch, asked };
}

function store(reply: (url: string) => Reply, extra: { caches?: CacheStorage | null; now?: () => number; reduce?: (b: Blob) => Promise<Blob> } = {}) {
  const f = fakeFetch(reply);
  const reduce = vi.fn(extra.reduce ?? (async () => new Blob([new Uint8Array(50)], { type: 'image/webp' })));
  let n = 0;
  const dropped: string[] = [];
  const s = new ThumbnailStore({ fetch: f.fn, caches: extra.caches ?? null, reduce, now: extra.now, makeUrl: () => `blob:${++n}`, dropUrl: (u) => dropped.push(u) });
  return { s, asked: f.asked, reduce, dropped };
}

describe('thumbnail addresses', () => {
  it.each([
    [E, `${E}?preview=1`, true],
    [`${E}?format=webp`, `${E}?format=webp&preview=1`, true],
    [`${E}?size=2`, `${E}?size=2`, false],
    ['https://far.example/api/gifs/file/77', 'https://far.example/api/gifs/file/77?preview=1', true],
    ['https://far.example/pictures/cat.png', 'https://far.example/pictures/cat.png', true],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA', false],
  ])('%s is asked as %s (storable: %s)', (address, asked, storable) => {
    expect(thumbnailAddress(address)).toBe(asked);
    expect(storableAddress(thumbnailAddress(address))).toBe(storable);
  });

  it('plays an expression without a query as its animated preview, anything else as it is', () => {
    expect(animatedAddress(E)).toBe(`${E}?preview=animated`);
    expect(animatedAddress(`${E}?format=webp`)).toBe(`${E}?format=webp`);
    expect(animatedAddress('https://far.example/a.gif')).toBe('https://far.example/a.gif');
  });
});

describe('thumbnail store', () => {
  it('refuses a reply over 4 MiB, a failing one and one that is not an image', async () => {
    const big = new Uint8Array(5 * 1024 * 1024);
    const { s } = store((url) => (url.includes('/1/') ? { body: big } : url.includes('/2/') ? { status: 404 } : { type: 'text/html' }));
    for (const id of [1, 2, 3]) await expect(s.get(`https://far.example/api/expressions/emoji/${id}/image`)).rejects.toThrow();
    expect(s.stats().entries).toBe(0);
  });

  it('keeps a static preview as it is, reduces any other, and reads the animated flag', async () => {
    const { s, reduce } = store((url) => (url.includes('/1/') ? { headers: { 'X-Tuvimo-Static-Preview': '1', 'X-Tuvimo-Animated': '0' } } : { headers: { 'X-Tuvimo-Animated': '1' } }));
    expect(await s.get('https://far.example/api/expressions/emoji/1/image')).toEqual({ url: 'blob:1', animated: false });
    expect(reduce).not.toHaveBeenCalled();
    expect(await s.get('https://far.example/api/expressions/emoji/2/image')).toEqual({ url: 'blob:2', animated: true });
    expect(reduce).toHaveBeenCalledTimes(1);
  });

  it('stores for seven days and answers from the store after a restart, fetching again once expired', async () => {
    const caches = fakeCaches();
    let now = 1_000_000;
    const first = store(() => ({ headers: { 'X-Tuvimo-Animated': '1' } }), { caches: caches.storage, now: () => now });
    await first.s.get(E);
    await vi.waitFor(() => expect(caches.entries.has(`${E}?preview=1`)).toBe(true));
    expect(caches.entries.get(`${E}?preview=1`)!.headers.get('X-Tuvimo-Cached-Until')).toBe(String(now + STORED_FOR_MS));

    const second = store(() => ({}), { caches: caches.storage, now: () => now });
    expect((await second.s.get(E)).animated).toBe(true);
    expect(second.asked).toEqual([]);

    now += STORED_FOR_MS + 1;
    const third = store(() => ({}), { caches: caches.storage, now: () => now });
    await third.s.get(E);
    expect(third.asked).toEqual([`${E}?preview=1`]);
  });

  it.each([
    ['no-store', { headers: { 'Cache-Control': 'no-store' } }],
    ['private', { headers: { 'Cache-Control': 'private, max-age=60' } }],
    ['over 96 KiB', { headers: { 'X-Tuvimo-Static-Preview': '1' }, body: new Uint8Array(97 * 1024) }],
  ])('does not store a reply marked %s, yet shows it', async (_label, reply: Reply) => {
    const caches = fakeCaches();
    const { s } = store(() => reply, { caches: caches.storage });
    await s.get(E);
    await s.get('https://far.example/api/expressions/emoji/5/image');
    expect([...caches.entries.keys()].filter((k) => !k.includes('probe'))).toEqual([]);
    expect(s.stats().entries).toBe(2);
  });

  it('keeps to memory when the page cannot use the cache store', async () => {
    const { s, asked } = store(() => ({}), { caches: fakeCaches({ broken: true }).storage });
    await s.get(E);
    await s.get(E);
    expect(asked).toHaveLength(1);
  });

  it('trims the store to 1152 entries at its first write when it holds more than 1200', async () => {
    const caches = fakeCaches();
    for (let i = 0; i < STORE_LIMIT + 5; i++) caches.entries.set(`https://far.example/old/${i}`, { body: new ArrayBuffer(1), headers: new Headers() });
    const { s } = store(() => ({}), { caches: caches.storage });
    await s.get(E);
    await vi.waitFor(() => expect(caches.entries.size).toBe(STORE_KEEP));
    expect(caches.entries.has(`${E}?preview=1`)).toBe(true);
    expect(caches.entries.has('https://far.example/old/0')).toBe(false);
  });

  it('holds at most 600 thumbnails or 12 MiB in memory, the least recently used leaving first', async () => {
    const { s, dropped } = store(() => ({}));
    const at = (i: number) => `https://far.example/api/expressions/emoji/${i}/image`;
    for (let i = 1; i <= MEMORY_ENTRIES; i++) await s.get(at(i));
    await s.get(at(1));
    await s.get(at(MEMORY_ENTRIES + 1));
    expect(s.stats().entries).toBe(MEMORY_ENTRIES);
    expect(s.peek(at(1))).not.toBeNull();
    expect(s.peek(at(2))).toBeNull();
    expect(dropped).toEqual(['blob:2']);

    const heavy = store(() => ({}), { reduce: async () => new Blob([new Uint8Array(3 * 1024 * 1024)]) });
    for (let i = 1; i <= 5; i++) await heavy.s.get(at(i));
    expect(heavy.s.stats().bytes).toBeLessThanOrEqual(MEMORY_BYTES);
    expect(heavy.s.stats().entries).toBe(4);
  });

  it('asks at most six thumbnails at a time and one per address', async () => {
    let running = 0;
    let most = 0;
    const gates: (() => void)[] = [];
    let calls = 0;
    const fetchFn = (async () => {
      calls += 1;
      running += 1;
      most = Math.max(most, running);
      await new Promise<void>((resolve) => gates.push(resolve));
      running -= 1;
      return new Response(new Uint8Array(4), { headers: { 'Content-Type': 'image/png' } });
    }) as unknown as typeof fetch;
    const s = new ThumbnailStore({ fetch: fetchFn, caches: null, reduce: async (b) => b, makeUrl: () => 'blob:x', dropUrl: () => undefined });
    const all = Promise.all([...Array.from({ length: 10 }, (_, i) => s.get(`https://far.example/api/expressions/emoji/${i + 1}/image`)), s.get('https://far.example/api/expressions/emoji/1/image')]);
    await vi.waitFor(() => expect(gates.length).toBe(6));
    await vi.waitFor(() => {
      while (gates.length) gates.shift()!();
      expect(running).toBe(0);
      expect(calls).toBe(10);
    });
    await all;
    expect(most).toBe(6);
  });
});
