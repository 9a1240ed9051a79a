// The invite preview cache: what a code or slug leads to, kept 60 s for at most 300 keys, with
// loads in flight shared between the cards that ask. A generation number drops answers of loads
// that began before the cache was emptied (sign-out, another server).
import { registerClientServices } from '../../shell/api/services';
import { getInvitePreview, getPreview } from '../../shell/invite/communityApi';
import { scopedCacheKey } from '../../messaging/markup';

export const INVITE_PREVIEW_TTL_MS = 60_000;
export const INVITE_PREVIEW_LIMIT = 300;

interface Entry {
  data: unknown;
  expires: number;
}

const entries = new Map<string, Entry>();
const inFlight = new Map<string, Promise<unknown>>();
let generation = 0;

export const invitePreviewGeneration = () => generation;

/** The stored answer (null included) while fresh; undefined when there is none. */
export function getCachedInvitePreview<T>(key: string): T | null | undefined {
  const entry = entries.get(key);
  if (!entry) return undefined;
  if (entry.expires <= Date.now()) {
    entries.delete(key);
    return undefined;
  }
  return entry.data as T | null;
}

export function cacheInvitePreview(key: string, data: unknown, atGeneration = generation): void {
  if (!key || atGeneration !== generation) return;
  entries.delete(key);
  entries.set(key, { data, expires: Date.now() + INVITE_PREVIEW_TTL_MS });
  while (entries.size > INVITE_PREVIEW_LIMIT) entries.delete(entries.keys().next().value as string);
}

export function loadInvitePreview<T>(key: string, loader: () => Promise<T | null>, options: { cacheMissing?: boolean } = {}): Promise<T | null> {
  const cacheMissing = options.cacheMissing ?? true;
  const cached = getCachedInvitePreview<T>(key);
  if (cached !== undefined && (cached !== null || cacheMissing)) return Promise.resolve(cached);
  const running = inFlight.get(key);
  if (running) return running as Promise<T | null>;
  const started = generation;
  const load = (async () => {
    let result: T | null = null;
    try {
      result = await loader();
    } catch {
      result = null;
    }
    if (result !== null || cacheMissing) cacheInvitePreview(key, result, started);
    return result;
  })().finally(() => {
    if (inFlight.get(key) === load) inFlight.delete(key);
  });
  inFlight.set(key, load);
  return load;
}

export function clearInvitePreviewCache(): void {
  generation += 1;
  entries.clear();
  inFlight.clear();
}

/** The key of a code or slug, bound to the server and the account. */
export const invitePreviewKey = (kind: 'code' | 'slug', text: string) => scopedCacheKey(`${kind}:${text}`);

/** A code's preview through the cache. */
export const cachedInvitePreview = (code: string, options?: { cacheMissing?: boolean }) =>
  loadInvitePreview(invitePreviewKey('code', code), () => getInvitePreview(code), options);

/** A slug's preview through the cache. */
export const cachedSlugPreview = (slug: string, options?: { cacheMissing?: boolean }) =>
  loadInvitePreview(invitePreviewKey('slug', slug), () => getPreview(slug), options);

registerClientServices({ clearInvitePreviewCache });
