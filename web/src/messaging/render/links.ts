// What a link in a message is: an animated GIF, an inline image, an expression image, a pack
// link, an encrypted file, an in-app link or an ordinary one. Only http and https addresses ever
// become links; javascript:, data:, file: and every other scheme stay text.
import { getApiUrl } from '../../shell/api/addresses';
import { buildEnv as env, buildSettingList as list } from '../../shell/api/config';
import { parseShareLink } from '../../shell/links';

/** Web domains of the GIF sites (Tenor, GIPHY, Gfycat, RedGIFs). */
export const GIF_SITE_DOMAINS: readonly string[] = list(env.VITE_TUVIMO_GIF_SITE_DOMAINS, [
  'tenor.com',
  'giphy.com',
  'gfycat.com',
  'redgifs.com',
]);
export const IMGUR_DOMAINS: readonly string[] = list(env.VITE_TUVIMO_IMGUR_DOMAINS, ['imgur.com']);
export const GIPHY_MEDIA_HOST = env.VITE_TUVIMO_GIPHY_MEDIA_HOST || 'media.giphy.com';
/** Hosts of the GIF search service. */
export const GIF_SEARCH_HOSTS: readonly string[] = list(env.VITE_TUVIMO_GIF_SEARCH_HOSTS, ['gifs.tuvimo.app']);

export function parseHttpUrl(address: string): URL | null {
  if (typeof address !== 'string') return null;
  try {
    const url = new URL(address.trim());
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

export const isHttpAddress = (address: string): boolean => parseHttpUrl(address) !== null;

/** An http(s) address without a user name or password: safe to load as media. */
export function safeMediaAddress(address: string | null | undefined): string | null {
  const url = address ? parseHttpUrl(address) : null;
  return url && !url.username && !url.password ? url.href : null;
}

const bareHost = (url: URL) => url.hostname.toLowerCase().replace(/^www\./, '');
const inDomains = (host: string, domains: readonly string[]) => domains.includes(host);
const underDomains = (host: string, domains: readonly string[]) => domains.some((d) => host.endsWith(`.${d}`));

export function isGifSearchDownload(url: URL): boolean {
  return GIF_SEARCH_HOSTS.includes(url.hostname.toLowerCase()) && /^\/api\/file\/download\/\d+\/?$/.test(url.pathname);
}

/** A download of the GIF search service, always fetched through the signed-in server. */
export function gifSearchProxyAddress(url: URL, format?: string): string {
  const id = /\/(\d+)\/?$/.exec(url.pathname)?.[1] ?? '';
  const chosen = format ?? (url.searchParams.get('format') === 'mp4' ? 'mp4' : 'webp');
  return `${getApiUrl().replace(/\/+$/, '')}/api/gifs/file/${id}?format=${encodeURIComponent(chosen)}`;
}

export function isGifPage(address: string): boolean {
  const url = parseHttpUrl(address);
  return !!url && inDomains(bareHost(url), GIF_SITE_DOMAINS) && url.pathname !== '/';
}

/** The GIF image behind an address, or null. */
export function gifImageAddress(address: string): string | null {
  const url = parseHttpUrl(address);
  if (!url) return null;
  const host = bareHost(url);
  if (host === 'giphy.com') {
    const m = /^\/(?:gifs|media)\/([^/]+)\/?$/.exec(url.pathname);
    if (m) {
      const id = m[1].split('-').pop() ?? '';
      if (/^[A-Za-z0-9]+$/.test(id)) return `https://${GIPHY_MEDIA_HOST}/media/${id}/giphy.gif`;
    }
  }
  if (isGifPage(address)) return null;
  const path = url.pathname.toLowerCase();
  if (path.endsWith('.gif')) return url.href;
  if (isGifSearchDownload(url)) return gifSearchProxyAddress(url);
  if (underDomains(host, GIF_SITE_DOMAINS) && path.endsWith('.webp')) return url.href;
  return null;
}

export function gifVideoAddress(address: string): string | null {
  const url = parseHttpUrl(address);
  if (!url || isGifPage(address)) return null;
  const host = bareHost(url);
  if (!inDomains(host, GIF_SITE_DOMAINS) && !underDomains(host, GIF_SITE_DOMAINS)) return null;
  return /\.(mp4|webm)$/i.test(url.pathname) ? url.href : null;
}

export const isGifAddress = (address: string) => isGifPage(address) || !!gifImageAddress(address) || !!gifVideoAddress(address);

/** The first GIF link of a text (the composer previews it before sending). */
export function firstGifLink(text: string): string | null {
  for (const m of (text ?? '').matchAll(/https?:\/\/[^\s<>]+/gi)) {
    const address = m[0].replace(/[),.!?;]+$/, '');
    if (isGifAddress(address)) return address;
  }
  return null;
}

const IMAGE_PATH = /\.(gif|jpe?g|png|webp|bmp|ico|svg)$/i;

export function isImageAddress(address: string): boolean {
  const url = parseHttpUrl(address);
  if (!url) return false;
  if (isGifSearchDownload(url)) return true;
  const host = bareHost(url);
  const blocked = [...GIF_SITE_DOMAINS, ...IMGUR_DOMAINS];
  if (inDomains(host, blocked) || underDomains(host, blocked)) return false;
  return IMAGE_PATH.test(url.pathname);
}

export function isEncryptedFileAddress(address: string): boolean {
  return /^https?:\/\/[^/\s?#]+\/api\/encrypted-files\/[0-9a-f-]{36}$/.test(address);
}

const PACK_LINK = /(?:^|\/\/|#\/)pack\/(?:[^/\s?#]+\/)?[A-Za-z0-9_-]{16,64}(?=$|[/\s?#])/i;

/** An expression-pack link: "pack/" (at the start, after "//" or "#/"), optionally one segment, then the share id. */
export function isPackLink(address: string): boolean {
  return PACK_LINK.test(address);
}

export type ExpressionKind = 'sticker' | 'emoji';

export function expressionAddress(address: string): { kind: ExpressionKind; id: string } | null {
  const url = parseHttpUrl(address);
  if (!url) return null;
  const m = /^\/api\/expressions\/(emoji|sticker)\/(\d+)\/image$/.exec(url.pathname);
  if (!m) return null;
  if (m[1] === 'emoji' && url.search) return null;
  return { kind: m[1] as ExpressionKind, id: m[2] };
}

/** An invite or a page of the system: opened inside the client, never previewed. */
export function isInAppLink(address: string): boolean {
  if (/#\/invite\/[^\s/]+/.test(address)) return true;
  if (/#\/(?!invite\/|pack\/)[A-Za-z0-9_]{3,50}(?:[#/?]|$)/.test(address)) return true;
  return parseShareLink(address) !== null;
}

export type LinkKind = 'encrypted-file' | 'pack' | 'expression' | 'gif' | 'image' | 'in-app' | 'external' | 'text';

// Each link of a newly drawn message would parse its address several times over; the kinds of
// the addresses seen last are kept (the answer depends on the address alone).
const KIND_CACHE_LIMIT = 1000;
const kinds = new Map<string, LinkKind>();

/** How a link node is drawn (remote resources allowed; without an http address it is text). */
export function classifyLink(address: string, options: { packLinks?: boolean } = {}): LinkKind {
  const key = `${options.packLinks ? 'p' : '-'}${address}`;
  let kind = kinds.get(key);
  if (kind === undefined) {
    kind = classifyAddress(address, !!options.packLinks);
    if (kinds.size >= KIND_CACHE_LIMIT) kinds.delete(kinds.keys().next().value!);
    kinds.set(key, kind);
  }
  return kind;
}

function classifyAddress(address: string, packLinks: boolean): LinkKind {
  if (packLinks && isPackLink(address)) return 'pack';
  if (!isHttpAddress(address)) return /^#\//.test(address) && isInAppLink(address) ? 'in-app' : 'text';
  if (isEncryptedFileAddress(address)) return 'encrypted-file';
  if (expressionAddress(address)) return 'expression';
  if (isGifAddress(address)) return 'gif';
  if (isImageAddress(address)) return 'image';
  return isInAppLink(address) ? 'in-app' : 'external';
}
