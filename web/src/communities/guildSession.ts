// The guild side's session: the host's session keys, the direct-message mode, and the guards every
// read carries. A guard holds the host, the account and a load number from its start, and an
// answer is dropped when any of them changed by the time it arrives.
import { getApiUrl } from '../shell/api/addresses';
import { dictionaryText } from '../shell/api/deps';
import type { DictionaryKey } from '../shell/i18n/dictionaries';
import { isRecord } from '../shell/core/isRecord';
import { sessionGet } from '../shell/core/storage';
import { getChat } from '../messaging/openChat';

export type Json = Record<string, unknown>;

export const QUICK_RETRIES = 2;
export const QUICK_RETRY_MS = 1500;

export const base = () => getApiUrl();
/** A session key of the host on view. */
export const key = (name: string) => `${name}:${base()}`;
export const dmMode = () => sessionGet(key('tuvimo_is_dm_mode')) === 'true';

interface Stamp {
  host: string;
  token: string | null;
  n: number;
}
const counters = { guilds: 0, channels: 0, members: 0, access: 0 };
export type ReadKind = keyof typeof counters;

/** A guard for a read of this kind: it holds until the host, the account or a newer read of the kind comes. */
export function stamp(kind: ReadKind): () => boolean {
  const n = ++counters[kind];
  const s: Stamp = { host: base(), token: getChat().token, n };
  return () => counters[kind] === s.n && base() === s.host && getChat().token === s.token;
}

/** The reads of this kind in flight are dropped when they answer. */
export function supersede(kind: ReadKind): void {
  counters[kind]++;
}

export const errorMessage = (e: unknown, fallback: DictionaryKey) => (e instanceof Error && e.message ? e.message : dictionaryText(fallback));
export const statusOf = (e: unknown) => (isRecord(e) && typeof e.status === 'number' ? e.status : undefined);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Two quick retries, except for time-outs, host switches, or once the guard no longer holds. */
export async function withRetries<T>(read: () => Promise<T>, guard: () => boolean): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await read();
    } catch (e) {
      const text = e instanceof Error ? e.message.toLowerCase() : '';
      if (attempt >= QUICK_RETRIES || text.includes('timed out') || text.includes('host session changed') || !guard()) throw e;
      await sleep(QUICK_RETRY_MS);
      if (!guard()) throw e;
    }
  }
}

export const idList = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is number => Number.isSafeInteger(x) && x > 0) : []);
