// Where avatar pictures come from. The messaging layer registers its image cache (persistent,
// shared with media); until then a small in-memory cache of this page stands in.
import { getApiUrl } from '../api/addresses';
import { PRODUCT_HOST_NAMES } from '../api/config';

export const AVATAR_SIZE_PX = 128;

export interface AvatarImageSource {
  /** A local object address of the cached or freshly fetched picture; null when it cannot be had. */
  getOrFetch(address: string, size?: number): Promise<string | null>;
  /** What is already in memory, synchronously. */
  get?(address: string, size?: number): string | null | undefined;
  /** Trims; an "http:" address of a product media host becomes "https:"; null for an empty one. */
  normalize?(address: string): string | null;
}

export function normalizeMediaAddress(address: string | null | undefined): string | null {
  const trimmed = (address ?? '').trim();
  if (!trimmed) return null;
  if (/^http:\/\//i.test(trimmed)) {
    try {
      const url = new URL(trimmed);
      if (PRODUCT_HOST_NAMES.includes(url.hostname.toLowerCase())) return `https:${trimmed.slice(5)}`;
    } catch {
      return trimmed;
    }
  }
  return trimmed;
}

/** A relative address is the API base's. */
export function resolveMediaAddress(address: string): string {
  if (/^(https?:|blob:|data:)/i.test(address)) return address;
  const base = getApiUrl();
  return `${base}${address.startsWith('/') ? '' : '/'}${address}`;
}

const memory = new Map<string, Promise<string | null>>();
const settled = new Map<string, string | null>();

const pageCache: AvatarImageSource = {
  getOrFetch(address) {
    let pending = memory.get(address);
    if (!pending) {
      pending = fetch(address, { credentials: 'omit' })
        .then((response) => (response.ok ? response.blob() : null))
        .then((blob) => (blob && blob.type.startsWith('image/') ? URL.createObjectURL(blob) : null))
        .catch(() => null)
        .then((local) => {
          settled.set(address, local);
          return local;
        });
      memory.set(address, pending);
    }
    return pending;
  },
  get: (address) => settled.get(address),
};

// Back online, pictures that could not be had are asked for again.
if (typeof window !== 'undefined') {
  window.addEventListener('online', () => {
    for (const [address, local] of settled) {
      if (local === null) {
        settled.delete(address);
        memory.delete(address);
      }
    }
  });
}

let source: AvatarImageSource = pageCache;

export function registerAvatarImageSource(next: AvatarImageSource | null): void {
  source = next ?? pageCache;
}

export function avatarImageSource(): AvatarImageSource {
  return source;
}
