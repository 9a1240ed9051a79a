import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setSelectedHost } from '../../shell/api/hosts';
import { AUTH_TOKEN_SECRET, writeSessionSecret } from '../../shell/api/sessionStore';
import { downloadFile, downloadHeaders, isRiskyFileName } from './downloads';
import { AttachmentImageCache, FAILURE_PAUSE_MS, IMAGE_TTL_MS, UrlImageCache, stripCropParams, urlImageKey } from './imageCaches';
import { albumSpans, attachmentSize, cellRatio, fileIcon, galleryCounter, resolutionBadge, ringPointToTime, videoBoxWidth, videoNoteDurationFromName } from './mediaLayout';
import { WaveformCache, barsFromSamples, placeholderWaveform, resampleBars } from './waveform';
import { createLocalUrl, readAddress, revokeLocalUrl } from './localBlobs';
import ru from '../../locales/ru.json';
import en from '../../locales/en.json';
import de from '../../locales/de.json';

const SERVER = 'http://127.0.0.1:7001';

function signIn(userId = 5) {
  setSelectedHost({ hostname: '127.0.0.1:7001', api_base_url: SERVER });
  const part = (value: unknown) => btoa(JSON.stringify(value)).replace(/=+$/, '');
  writeSessionSecret(AUTH_TOKEN_SECRET, `${part({ alg: 'HS256' })}.${part({ userId })}.sig`);
}

beforeEach(() => signIn());
afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.restoreAllMocks();
});

describe('waveforms', () => {
  it('takes slice peaks, scales into 0.35..1 and resamples to the shown bars', () => {
    const short = barsFromSamples([0.5, -1, 0.25]);
    expect(short.slice(0, 3)).toEqual([0.35 + 0.65 * 0.5, 1, 0.35 + 0.65 * 0.25]);
    expect(short.slice(3).every((b) => b === 0.35)).toBe(true);
    expect(barsFromSamples(new Float32Array(4000)).every((b) => b === 0.35)).toBe(true);
    const ramp = Array.from({ length: 90 }, (_, i) => i / 89);
    const shown48 = resampleBars(ramp, 48);
    expect(shown48).toHaveLength(48);
    expect(shown48[0]).toBe(ramp[1]);
    expect(resampleBars(ramp, 56)).toHaveLength(56);
    expect(placeholderWaveform(7, 48)).toHaveLength(48);
    expect(placeholderWaveform(7).every((b) => b >= 0.35 && b <= 1)).toBe(true);
  });

  it('keeps 350 of 500 stored records when it makes room, and reads entries of 7 days as gone after', async () => {
    let now = 1_000_000;
    const cache = new WaveformCache(new IDBFactory(), () => now);
    for (let i = 0; i < 500; i += 1) {
      now += 1;
      await cache.set(i, [0.5], 1);
    }
    expect(await cache.count()).toBe(500);
    now += 1;
    await cache.set(9999, [0.5], 1);
    expect(await cache.count()).toBe(351);
    now += IMAGE_TTL_MS + 1;
    expect(await cache.get(9999)).toBeNull();
  });
});

describe('layout', () => {
  it.each([
    [1, [6]],
    [5, [3, 3, 2, 2, 2]],
    [7, [2, 2, 2, 2, 2, 2, 6]],
    [8, [2, 2, 2, 2, 2, 2, 3, 3]],
  ])('an album of %i has the spans %j', (count, spans) => expect(albumSpans(count)).toEqual(spans));

  it('sizes cells, videos, video messages, the ring and the counters', () => {
    expect(cellRatio(2, 7)).toBe(1);
    expect(cellRatio(6, 7)).toBe(3);
    expect(cellRatio(3, 4)).toBe(1);
    expect(videoBoxWidth({ width: 1920, height: 1080 })).toBe(360);
    expect(videoBoxWidth({ width: 1080, height: 1920 })).toBe(270);
    expect(videoNoteDurationFromName('video-note-dur15.webm')).toBe(15);
    expect(videoNoteDurationFromName('dur15_x.mp4')).toBe(15);
    expect(videoNoteDurationFromName('xdur15.webm')).toBeNull();
    expect(ringPointToTime(90, 4, 90, 90, 30)).toBeCloseTo(0);
    expect(ringPointToTime(176, 90, 90, 90, 30)).toBeCloseTo(7.5);
    expect(ringPointToTime(90, 176, 90, 90, 30)).toBeCloseTo(15);
    expect(resolutionBadge(1440)).toBe('1080p');
    expect(resolutionBadge(500)).toBe('500p');
    expect(fileIcon('REPORT.PDF')).toBe('📄');
    expect(fileIcon('noext')).toBe('📁');
    expect(galleryCounter(3, 9, ru.media.galleryCounter, 'ru')).toBe('В чате: 3 из 9');
    expect(galleryCounter(3, 9, en.media.galleryCounter, 'en')).toBe('In chat: 3 of 9');
    // Sizes in the language's units and decimals: the viewers and file cards show them.
    expect([1536, 5 * 1024 ** 3].map((n) => attachmentSize(n, 'de').replace(/\u00a0/g, ' '))).toEqual(['1,5 kB', '5 GB']);
    expect(attachmentSize(1536, 'en').replace(/\u00a0/g, ' ')).toBe('1.5 kB');
    expect(galleryCounter(3, 1200, de.media.galleryCounter, 'de')).toBe('Im Chat: 3 von 1.200');
  });
});

describe('downloads', () => {
  it('confirms risky names only and sends the token only to the own file proxy', () => {
    expect(isRiskyFileName('SETUP.EXE')).toBe(true);
    expect(isRiskyFileName('setup.exe.txt')).toBe(false);
    expect(isRiskyFileName('apk')).toBe(true);
    expect(downloadHeaders(`${SERVER}/api/files/4/proxy`).Authorization).toMatch(/^Bearer /);
    expect(downloadHeaders('http://127.0.0.1:9999/api/files/4/proxy')).toEqual({});
    expect(downloadHeaders(`${SERVER}/api/files/4`)).toEqual({});
  });

  it('streams to the Android bridge and answers none when it refuses the third chunk', async () => {
    const chunks: string[] = [];
    const bridge = {
      beginDownload: vi.fn(() => 'd1'),
      appendDownload: vi.fn((_id: string, chunk: string) => chunks.push(chunk) < 3),
      finishDownload: vi.fn(() => 'content://x'),
      abortDownload: vi.fn(),
    };
    (window as unknown as { TuvimoBridge?: unknown }).TuvimoBridge = bridge;
    vi.stubGlobal('fetch', vi.fn(async () => new Response(new Uint8Array(262_144 * 3 + 5))));
    try {
      expect(await downloadFile({ url: `${SERVER}/api/files/4/proxy`, fileName: 'a.bin' })).toBeNull();
      expect(bridge.abortDownload).toHaveBeenCalledWith('d1');
      expect(bridge.finishDownload).not.toHaveBeenCalled();
    } finally {
      delete (window as unknown as { TuvimoBridge?: unknown }).TuvimoBridge;
      vi.unstubAllGlobals();
    }
  });
});

describe('image caches', () => {
  const picture = () => new Response(new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0])], { type: 'image/png' }));

  it('fetches an attachment again after 7 days and 1 ms, and keeps 150 in memory', async () => {
    let now = 10_000_000;
    let made = 0;
    const fetchImpl = vi.fn(async () => picture());
    const cache = new AttachmentImageCache({ indexedDb: new IDBFactory(), fetch: fetchImpl as unknown as typeof fetch, now: () => now, createObjectUrl: () => `blob:t/${++made}`, revokeObjectUrl: () => {} });
    expect(await cache.getOrFetch(1, `${SERVER}/api/files/1/proxy`)).toBe('blob:t/1');
    expect(await cache.getOrFetch(1, `${SERVER}/api/files/1/proxy`)).toBe('blob:t/1');
    expect(fetchImpl).toHaveBeenCalledTimes(1);
    now += IMAGE_TTL_MS + 1;
    await cache.getOrFetch(1, `${SERVER}/api/files/1/proxy`);
    expect(fetchImpl).toHaveBeenCalledTimes(2);
    for (let id = 2; id <= 151; id += 1) cache.set(id, `blob:m/${id}`, 1);
    expect(cache.get(1)).toBeNull();
    expect(cache.get(151)).toBe('blob:m/151');
  });

  it('hands every reader of a stored picture one live address, whichever read asks first (a reopened page)', async () => {
    const indexedDb = new IDBFactory();
    const address = `${SERVER}/api/files/8/proxy`;
    const first = new AttachmentImageCache({ indexedDb, fetch: (async () => picture()) as unknown as typeof fetch });
    await first.getOrFetch(8, address);
    // The reopened page: the list's cell and the snapshot warm-up read the same record at once,
    // in both orders; a cell's address must never be revoked under it.
    for (const order of ['cell first', 'warm-up first'] as const) {
      let made = 0;
      const revoked = new Set<string>();
      const fetchImpl = vi.fn(async () => picture());
      const cache = new AttachmentImageCache({ indexedDb, fetch: fetchImpl as unknown as typeof fetch, createObjectUrl: () => `blob:r/${++made}`, revokeObjectUrl: (u) => revoked.add(u) });
      const [cell, warm, second] =
        order === 'cell first'
          ? await Promise.all([cache.getOrFetch(8, address), cache.restoreCached(8), cache.getOrFetch(8, address)])
          : await Promise.all([cache.restoreCached(8), cache.getOrFetch(8, address), cache.getOrFetch(8, address)]).then(([w, c, s]) => [c, w, s]);
      expect({ order, cell, warm, second, made, revoked: [...revoked], memory: cache.get(8) }).toEqual({ order, cell: 'blob:r/1', warm: 'blob:r/1', second: 'blob:r/1', made: 1, revoked: [], memory: 'blob:r/1' });
      expect(fetchImpl).not.toHaveBeenCalled();
    }
  });

  it('a clear during a load lets the next load run and keep its own entry', async () => {
    const replies: ((r: Response) => void)[] = [];
    let made = 0;
    // The first two requests wait to be answered; any further one is answered at once.
    const fetchImpl = vi.fn(() => (replies.length < 2 ? new Promise<Response>((resolve) => replies.push(resolve)) : Promise.resolve(picture())));
    const cache = new AttachmentImageCache({ indexedDb: new IDBFactory(), fetch: fetchImpl as unknown as typeof fetch, createObjectUrl: () => `blob:c/${++made}`, revokeObjectUrl: () => {} });
    const address = `${SERVER}/api/files/3/proxy`;
    const stale = cache.getOrFetch(3, address);
    await vi.waitFor(() => expect(replies).toHaveLength(1));
    await cache.clear();
    const next = cache.getOrFetch(3, address);
    await vi.waitFor(() => expect(replies).toHaveLength(2));
    replies[0]!(picture());
    expect(await stale).toBe(address);
    // The cleared load's end must not drop the running one: a third ask shares it.
    const third = cache.getOrFetch(3, address);
    replies[1]!(picture());
    expect(await next).toBe('blob:c/1');
    expect(await third).toBe('blob:c/1');
    expect(fetchImpl).toHaveBeenCalledTimes(2);
  });

  it('pauses a failed address for 30 s and shares one request among many asks', async () => {
    let now = 5_000;
    let fail = true;
    const fetchImpl = vi.fn(async () => (fail ? new Response('no', { status: 500 }) : picture()));
    const cache = new UrlImageCache({ indexedDb: new IDBFactory(), fetch: fetchImpl as unknown as typeof fetch, now: () => now, createObjectUrl: () => 'blob:u/1', revokeObjectUrl: () => {}, isOnline: () => true });
    const address = 'http://127.0.0.1:7001/a.png';
    expect(await cache.getOrFetch(address)).toBe(address);
    expect(await cache.getOrFetch(address)).toBe(address);
    expect(fetchImpl).toHaveBeenCalledTimes(1);
    fail = false;
    now += FAILURE_PAUSE_MS;
    const asks = await Promise.all(Array.from({ length: 20 }, () => cache.getOrFetch(address)));
    expect(new Set(asks)).toEqual(new Set(['blob:u/1']));
    expect(fetchImpl).toHaveBeenCalledTimes(2);
  });

  it('keys addresses with their limit, without fragments and crop parameters', () => {
    expect(urlImageKey('/avatars/1.png#x', 128)).toBe(`${SERVER}/avatars/1.png@d 128`);
    expect(stripCropParams('https://h/a.png?ax=1&ay=2&v=3#f')).toBe('https://h/a.png?v=3');
  });
});

describe('local addresses', () => {
  it('reads back the blob of an address made here without fetching it, and refuses others', async () => {
    if (typeof URL.createObjectURL !== 'function') {
      URL.createObjectURL = vi.fn(() => `blob:test/${Math.random()}`);
      URL.revokeObjectURL = vi.fn();
    }
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    try {
      const blob = new Blob(['tags'], { type: 'audio/mpeg' });
      const url = createLocalUrl(blob);
      expect(await readAddress(url)).toBe(blob);
      revokeLocalUrl(url);
      await expect(readAddress(url)).rejects.toThrow('Unknown local address');
      await expect(readAddress('blob:http://elsewhere/1')).rejects.toThrow('Unknown local address');
      expect(fetchSpy).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
