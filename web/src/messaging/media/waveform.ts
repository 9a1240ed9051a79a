// Waveforms of voice messages: 90 bars from the decoded sound, computed one recording at a time
// in idle moments and kept for 7 days in memory and in "TuvimoWaveformCache".
import { scopedCacheKey } from '../markup';
import { defaultIndexedDb, idbDone, idbRequest, openDatabase } from './idb';
import { readAddress } from './localBlobs';
import { blobBytes } from './mediaCache';

export const WAVEFORM_BARS = 90;
export const WAVEFORM_TTL_MS = 604_800_000;
export const WAVEFORM_LIMIT = 500;
export const WAVEFORM_KEEP = 350;
const DB_NAME = 'TuvimoWaveformCache';
const STORE = 'waveform';

export interface Waveform {
  barHeights: number[];
  duration: number;
}

interface WaveformRecord {
  fileId: string;
  barHeights: number[];
  duration: number;
  numBarsSource: number;
  cachedAt: number;
}

/** A smooth stand-in shape, the same for a file every time. */
export function placeholderWaveform(fileId: number, bars = WAVEFORM_BARS): number[] {
  const out: number[] = [];
  for (let i = 0; i < bars; i += 1) {
    const a = (fileId * 0.1 + i * 0.3) % (2 * Math.PI);
    out.push(0.35 + 0.65 * (Math.sin(a) * 0.5 + 0.5));
  }
  return out;
}

/** 90 bars of the peak absolute sample of each slice, scaled into 0.35..1. */
export function barsFromSamples(samples: ArrayLike<number>, bars = WAVEFORM_BARS): number[] {
  const raw = new Array<number>(bars).fill(0);
  const n = samples.length;
  const slice = Math.max(1, Math.floor(n / bars));
  for (let b = 0; b < bars; b += 1) {
    const start = b * slice;
    const end = b === bars - 1 ? n : Math.min(n, start + slice);
    let peak = 0;
    for (let i = start; i < end; i += 1) {
      const v = Math.abs(samples[i]!);
      if (v > peak) peak = v;
    }
    raw[b] = peak;
  }
  const m = Math.max(0.001, ...raw);
  return raw.map((v) => 0.35 + (0.65 * v) / m);
}

/** The shown bars: bar j is the largest computed bar between ⌊j·90/n⌋ and ⌈(j+1)·90/n⌉ − 1. */
export function resampleBars(bars: number[], shown: number): number[] {
  const total = bars.length;
  const out: number[] = [];
  for (let j = 0; j < shown; j += 1) {
    const from = Math.floor((j * total) / shown);
    const to = Math.max(from, Math.ceil(((j + 1) * total) / shown) - 1);
    let peak = 0;
    for (let i = from; i <= to && i < total; i += 1) peak = Math.max(peak, bars[i]!);
    out.push(peak);
  }
  return out;
}

export class WaveformCache {
  private readonly memory = new Map<string, { barHeights: number[]; duration: number; cachedAt: number }>();
  private db: Promise<IDBDatabase | null> | null = null;
  private generation = 0;

  constructor(private readonly factory: IDBFactory | null = defaultIndexedDb(), private readonly now: () => number = Date.now) {}

  private database(): Promise<IDBDatabase | null> {
    if (!this.factory) return Promise.resolve(null);
    if (!this.db) {
      this.db = openDatabase(this.factory, {
        name: DB_NAME,
        version: 1,
        blockedText: 'Waveform cache upgrade is blocked',
        upgrade: (db) => {
          if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE, { keyPath: 'fileId' }).createIndex('cachedAt', 'cachedAt', { unique: false });
        },
        onVersionChange: () => {
          this.db = null;
        },
      }).catch(() => {
        this.db = null;
        return null;
      });
    }
    return this.db;
  }

  /** The fresh memory entry only. */
  peek(fileId: number): Waveform | null {
    const entry = this.memory.get(scopedCacheKey(String(fileId)));
    if (!entry || this.now() - entry.cachedAt > WAVEFORM_TTL_MS) return null;
    return { barHeights: entry.barHeights, duration: entry.duration };
  }

  private remember(key: string, entry: { barHeights: number[]; duration: number; cachedAt: number }): void {
    this.memory.delete(key);
    if (this.memory.size >= WAVEFORM_LIMIT) this.memory.delete(this.memory.keys().next().value as string);
    this.memory.set(key, entry);
  }

  async get(fileId: number): Promise<Waveform | null> {
    const fresh = this.peek(fileId);
    if (fresh) return fresh;
    const key = scopedCacheKey(String(fileId));
    const db = await this.database();
    if (!db) return null;
    try {
      const record = (await idbRequest(db.transaction(STORE, 'readonly').objectStore(STORE).get(key))) as WaveformRecord | undefined;
      if (!record || this.now() - record.cachedAt > WAVEFORM_TTL_MS) return null;
      this.remember(key, { barHeights: record.barHeights, duration: record.duration, cachedAt: record.cachedAt });
      return { barHeights: record.barHeights, duration: record.duration };
    } catch {
      return null;
    }
  }

  async set(fileId: number, barHeights: number[], duration: number, numBarsSource = WAVEFORM_BARS): Promise<void> {
    const key = scopedCacheKey(String(fileId));
    const cachedAt = this.now();
    this.remember(key, { barHeights, duration, cachedAt });
    const generation = this.generation;
    const db = await this.database();
    if (!db) return;
    try {
      const store = db.transaction(STORE, 'readonly').objectStore(STORE);
      const count = await idbRequest(store.count());
      if (count >= WAVEFORM_LIMIT) {
        const oldest = (await idbRequest(db.transaction(STORE, 'readonly').objectStore(STORE).index('cachedAt').getAllKeys(null, count - WAVEFORM_KEEP))) as string[];
        const tx = db.transaction(STORE, 'readwrite');
        for (const k of oldest) tx.objectStore(STORE).delete(k);
        await idbDone(tx);
      }
      if (generation !== this.generation) return;
      const tx = db.transaction(STORE, 'readwrite');
      const record: WaveformRecord = { fileId: key, barHeights, duration, numBarsSource, cachedAt };
      tx.objectStore(STORE).put(record);
      await idbDone(tx);
    } catch {
      // The memory entry still serves this page.
    }
  }

  async count(): Promise<number> {
    const db = await this.database();
    if (!db) return 0;
    return idbRequest(db.transaction(STORE, 'readonly').objectStore(STORE).count());
  }

  async clear(): Promise<void> {
    this.generation += 1;
    this.memory.clear();
    const db = await this.database();
    if (!db) return;
    const tx = db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).clear();
    await idbDone(tx);
  }

  async getStats(): Promise<{ totalSize: number; entryCount: number }> {
    const db = await this.database();
    if (!db) return { totalSize: 0, entryCount: 0 };
    const all = (await idbRequest(db.transaction(STORE, 'readonly').objectStore(STORE).getAll())) as WaveformRecord[];
    return { totalSize: all.reduce((sum, r) => sum + 8 + 8 * r.barHeights.length + 8 + 4 + 8, 0), entryCount: all.length };
  }
}

let shared: WaveformCache | null = null;
export const waveformCache = () => (shared ??= new WaveformCache());

const running = new Map<number, Promise<Waveform>>();
let chain: Promise<unknown> = Promise.resolve();

function idle(): Promise<void> {
  return new Promise((resolve) => {
    const w = window as Window & { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number };
    if (typeof w.requestIdleCallback === 'function') w.requestIdleCallback(() => resolve(), { timeout: 250 });
    else setTimeout(resolve, 32);
  });
}

async function decode(fileId: number, url: string, cache: WaveformCache): Promise<Waveform> {
  await idle();
  const w = window as unknown as { AudioContext?: typeof AudioContext; webkitAudioContext?: typeof AudioContext };
  const Context = w.AudioContext ?? w.webkitAudioContext;
  if (!Context) return { barHeights: placeholderWaveform(fileId), duration: 0 };
  const context = new Context();
  try {
    const blob = await readAddress(url, { mode: 'cors', cache: 'force-cache' });
    const audio = await context.decodeAudioData((await blobBytes(blob)).buffer as ArrayBuffer);
    const barHeights = barsFromSamples(audio.getChannelData(0));
    const duration = Number.isFinite(audio.duration) ? audio.duration : 0;
    if (!url.startsWith('blob:')) void cache.set(fileId, barHeights, duration);
    return { barHeights, duration };
  } finally {
    void context.close().catch(() => undefined);
  }
}

/** A voice message's waveform: memory, then the database, else decoded (one at a time). */
export async function computeWaveform(fileId: number, url: string, cache: WaveformCache = waveformCache()): Promise<Waveform> {
  const fresh = cache.peek(fileId);
  if (fresh) return fresh;
  if (!url.startsWith('blob:')) {
    const stored = await cache.get(fileId);
    if (stored) return stored;
  }
  const shared = running.get(fileId);
  if (shared) return shared;
  const task = chain
    .catch(() => undefined)
    .then(() => decode(fileId, url, cache))
    .catch(() => ({ barHeights: placeholderWaveform(fileId), duration: 0 }))
    .finally(() => running.delete(fileId));
  chain = task;
  running.set(fileId, task);
  return task;
}
