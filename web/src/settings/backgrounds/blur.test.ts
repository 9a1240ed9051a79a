// The blur path: what the worker refuses before decoding, and the page side's limits (two
// workers, a shared job per request, four results cached, a refused third request not cached).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { blurBackgroundImage, cachedBlur, setBlurWorkerFactoryForTests, type BlurWorker } from './blur';
import { acceptableBlurSource, blurCanvasSize, blurTargetSize, canvasBlurRadius } from './imageChecks';

function chunk(type: string, length = 0): number[] {
  return [0, 0, (length >> 8) & 255, length & 255, ...[...type].map((c) => c.charCodeAt(0)), ...new Array(length).fill(0), 0, 0, 0, 0];
}
const PNG_SIG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
function ihdr(width: number, height: number): number[] {
  const be = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
  return [0, 0, 0, 13, ...[...'IHDR'].map((c) => c.charCodeAt(0)), ...be(width), ...be(height), 8, 6, 0, 0, 0, 0, 0, 0, 0];
}
const png = (...parts: number[][]) => new Uint8Array([...PNG_SIG, ...parts.flat()]);
function webp(chunkType: string, flags = 0): Uint8Array {
  const bytes = new Uint8Array(40);
  bytes.set([...'RIFF'].map((c) => c.charCodeAt(0)), 0);
  bytes.set([...'WEBP'].map((c) => c.charCodeAt(0)), 8);
  bytes.set([...chunkType].map((c) => c.charCodeAt(0)), 12);
  bytes[20] = flags;
  return bytes;
}
const jpeg = (extra = 0) => {
  const bytes = new Uint8Array(32 + extra);
  bytes.set([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 11, 8, 0x01, 0x00, 0x01, 0x00]);
  return bytes;
};

describe('what the worker blurs', () => {
  it.each<[string, Uint8Array, boolean]>([
    ['a still PNG', png(ihdr(800, 600), chunk('IDAT', 4), chunk('IEND')), true],
    ['an animated PNG (acTL before IDAT)', png(ihdr(800, 600), chunk('acTL', 8), chunk('IDAT', 4)), false],
    ['a PNG whose chunk runs past the end', png(ihdr(800, 600), [0, 0, 0x10, 0, 0x74, 0x45, 0x58, 0x74]), false],
    ['a PNG of more than 100 Mpx', png(ihdr(20000, 6000), chunk('IDAT', 4)), false],
    ['a still WebP (VP8)', webp('VP8 '), true],
    ['a lossless WebP (VP8L)', webp('VP8L'), true],
    ['an extended still WebP', webp('VP8X', 0x10), true],
    ['an animated WebP', webp('VP8X', 0x02), false],
    ['a JPEG', jpeg(), true],
    ['a JPEG of 17 MiB', jpeg(17 * 1024 * 1024), false],
    ['a GIF', new Uint8Array([...'GIF89a'].map((c) => c.charCodeAt(0))), false],
  ])('%s', (_, bytes, accepted) => {
    expect(acceptableBlurSource(bytes)).toBe(accepted);
  });

  it('scales to 960 at most, never up, and matches the target blur', () => {
    expect(blurCanvasSize(4000, 3000)).toEqual({ width: 960, height: 720 });
    expect(blurCanvasSize(300, 200)).toEqual({ width: 300, height: 200 });
    expect(blurTargetSize(1000, 700, 8)).toEqual({ width: 1152, height: 768 });
    expect(blurTargetSize(10, 10, 0)).toEqual({ width: 128, height: 128 });
    expect(canvasBlurRadius(8, { width: 1920, height: 1152 }, { width: 960, height: 720 })).toBe(4);
    expect(canvasBlurRadius(1000, { width: 960, height: 720 }, { width: 960, height: 720 })).toBe(64);
  });
});

class FakeWorker implements BlurWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  request: unknown = null;
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown) {
    this.request = message;
  }
  terminate() {
    this.terminated = true;
  }
  answer(dataUrl: string | null) {
    this.onmessage?.({ data: { dataUrl } } as MessageEvent);
  }
}

const SIZE = { width: 1280, height: 768 };

describe('blurBackgroundImage', () => {
  beforeEach(() => {
    FakeWorker.made = [];
    vi.stubGlobal('OffscreenCanvas', function OffscreenCanvas() {});
    vi.stubGlobal('Worker', function Worker() {});
    setBlurWorkerFactoryForTests(() => new FakeWorker());
  });
  afterEach(() => {
    setBlurWorkerFactoryForTests(null);
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('answers null at once for what it cannot blur', async () => {
    expect(await blurBackgroundImage('', 8, SIZE)).toBeNull();
    expect(await blurBackgroundImage('blob:a', 0, SIZE)).toBeNull();
    expect(await blurBackgroundImage('https://cdn.test/a.png', 8, SIZE)).toBeNull();
    expect(FakeWorker.made).toHaveLength(0);
  });

  it('shares a job per request, runs two workers at most, and a refused third is not cached', async () => {
    const a1 = blurBackgroundImage('blob:a', 8, SIZE);
    const a2 = blurBackgroundImage('blob:a', 8, SIZE);
    const b = blurBackgroundImage('blob:b', 8, SIZE);
    expect(FakeWorker.made).toHaveLength(2);
    expect(FakeWorker.made[0]!.request).toEqual({ source: 'blob:a', blur: 8, width: 1280, height: 768 });
    expect(await blurBackgroundImage('blob:c', 8, SIZE)).toBeNull();
    expect(cachedBlur('blob:c', 8, SIZE)).toBeUndefined();
    FakeWorker.made[0]!.answer('data:image/webp;base64,AAAA');
    FakeWorker.made[1]!.answer(null);
    expect(await a1).toBe('data:image/webp;base64,AAAA');
    expect(await a2).toBe('data:image/webp;base64,AAAA');
    expect(await b).toBeNull();
    expect(FakeWorker.made.every((w) => w.terminated)).toBe(true);
    // A failure is cached too; a free worker now takes "c".
    expect(cachedBlur('blob:b', 8, SIZE)).toBeNull();
    const c = blurBackgroundImage('blob:c', 8, SIZE);
    expect(FakeWorker.made).toHaveLength(3);
    FakeWorker.made[2]!.answer('data:image/webp;base64,CCCC');
    expect(await c).toBe('data:image/webp;base64,CCCC');
  });

  it('gives up after 10 s and keeps four results', async () => {
    vi.useFakeTimers();
    const slow = blurBackgroundImage('blob:slow', 8, SIZE);
    vi.advanceTimersByTime(10_000);
    expect(await slow).toBeNull();
    for (const name of ['w', 'x', 'y', 'z']) {
      const job = blurBackgroundImage(`blob:${name}`, 8, SIZE);
      FakeWorker.made.at(-1)!.answer(`data:image/webp;base64,${name}`);
      await job;
    }
    expect(cachedBlur('blob:slow', 8, SIZE)).toBeUndefined();
    expect(cachedBlur('blob:w', 8, SIZE)).toBe('data:image/webp;base64,w');
  });
});
