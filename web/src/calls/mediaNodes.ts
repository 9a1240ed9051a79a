// Round-trip times to the server's media nodes, sent with token requests and reported during a
// session so the server can place the session on the closest node. One cache for the page, shared
// by both call managers; one measurement per key at a time.
import { getApiUrl, upgradeToSecureUrl } from '../shell/api/addresses';
import { getToken } from '../shell/api/requestCore';
import { decodeJwtPayload } from '../shell/api/jwt';
import { callApi, type MediaNodeList } from './callApi';

export type PingMap = Record<string, number | null>;

export interface PingCacheEntry {
  at: number;
  multi: boolean;
  nodes: MediaNodeList['nodes'];
  pings: PingMap | null;
}

const PROBE_TIMEOUT_MS = 2_000;
const FRESH_MULTI_MS = 50_000;
const FRESH_SINGLE_MS = 5 * 60_000;
const CACHE_LIMIT = 8;

const cache = new Map<string, PingCacheEntry>();
const running = new Map<string, Promise<PingCacheEntry>>();

export function pingCacheKey(): string {
  const token = getToken();
  let user = 'anonymous';
  if (token) {
    const claims = decodeJwtPayload(token) as Record<string, unknown> | null;
    const id = claims?.userId ?? claims?.user_id;
    if (typeof id === 'number' || typeof id === 'string') user = String(id);
  }
  return `${getApiUrl()}:${user}`;
}

/** One GET of the probe address; the elapsed milliseconds, or null on any failure or abort. */
export async function probeMediaNode(address: string): Promise<number | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  const started = performance.now();
  try {
    await fetch(upgradeToSecureUrl(address), { mode: 'no-cors', cache: 'no-store', credentials: 'omit', signal: controller.signal });
    return performance.now() - started;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** A warm-up probe, then three; the smallest of those that answered. */
export async function measureMediaNode(node: { ping_url: string }): Promise<number | null> {
  if ((await probeMediaNode(node.ping_url)) === null) return null;
  let best: number | null = null;
  for (let i = 0; i < 3; i++) {
    const ms = await probeMediaNode(node.ping_url);
    if (ms !== null && (best === null || ms < best)) best = ms;
  }
  return best === null ? null : Math.round(best);
}

function readNodeList(answer: unknown): { multi: boolean; nodes: MediaNodeList['nodes'] } {
  const a = (answer ?? {}) as Partial<MediaNodeList>;
  const nodes = Array.isArray(a.nodes) ? a.nodes.filter((n) => n && typeof n.id === 'string' && typeof n.ping_url === 'string') : [];
  return { multi: a.multi === true && nodes.length > 0, nodes };
}

export async function collectMediaNodePings(): Promise<PingCacheEntry> {
  let list: { multi: boolean; nodes: MediaNodeList['nodes'] };
  try {
    list = readNodeList(await callApi.getMediaNodes());
  } catch {
    return { at: Date.now(), multi: false, nodes: [], pings: null };
  }
  if (!list.multi) return { at: Date.now(), multi: false, nodes: list.nodes, pings: null };
  const times = await Promise.all(list.nodes.map((n) => measureMediaNode(n)));
  const pings: PingMap = {};
  list.nodes.forEach((n, i) => (pings[n.id] = times[i] ?? null));
  return { at: Date.now(), multi: true, nodes: list.nodes, pings };
}

const isFresh = (e: PingCacheEntry) => Date.now() - e.at < (e.multi ? FRESH_MULTI_MS : FRESH_SINGLE_MS);

function store(key: string, entry: PingCacheEntry): void {
  cache.delete(key);
  cache.set(key, entry);
  while (cache.size > CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
}

export async function getMediaNodePings(): Promise<PingMap | null> {
  const key = pingCacheKey();
  const hit = cache.get(key);
  if (hit && isFresh(hit)) return hit.pings;
  let job = running.get(key);
  if (!job) {
    job = collectMediaNodePings()
      .then((entry) => {
        store(key, entry);
        return entry;
      })
      .finally(() => running.delete(key));
    running.set(key, job);
  }
  return (await job).pings;
}

export function isMultiNodeSetup(): boolean {
  return cache.get(pingCacheKey())?.multi === true;
}

/** The pings, unless they take longer than the wait; the measurement goes on for the next caller. */
export function getMediaNodePingsWithin(waitMs = 1_200): Promise<PingMap | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), waitMs);
    getMediaNodePings().then(
      (pings) => {
        clearTimeout(timer);
        resolve(pings ?? null);
      },
      () => {
        clearTimeout(timer);
        resolve(null);
      },
    );
  });
}

export function resetMediaNodePingsForTests(): void {
  cache.clear();
  running.clear();
}
