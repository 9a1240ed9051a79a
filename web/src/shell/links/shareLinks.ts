// Share links and deep links: parsing into ShareLink, turning them into hash routes, the pending
// shared channel across sign-in, and building share addresses.
import { PRODUCT_DOMAINS, SHELL_PAGE_HOSTS, WEB_APP_ORIGIN } from '../api/config';
import { sessionGet, sessionRemove, sessionSet } from '../core/storage';

export interface ShareLink {
  type: 'code' | 'slug';
  code?: string;
  slug?: string;
  host: string;
  channelId?: number;
  messageId?: number;
  guildId?: number;
  apiBase?: string;
}

export const PENDING_SHARED_CHANNEL_KEY = 'tuvimo.pendingSharedChannel';
export const SHARED_CHANNEL_EVENT = 'tuvimo:shared-channel';
/** The bare product word that names the home server as a host. */
export const PRODUCT_HOST_ALIAS = 'tuvimo';

const MAIN_DOMAIN = PRODUCT_DOMAINS[0] ?? 'tuvimo.app';
const SECOND_DOMAIN = PRODUCT_DOMAINS[1] ?? MAIN_DOMAIN;
/** Share links are written on the main web domain. */
export const CANONICAL_SHARE_DOMAIN = MAIN_DOMAIN;
export const PRODUCT_WEB_DOMAINS: readonly string[] = [MAIN_DOMAIN, SECOND_DOMAIN].flatMap((d) => [d, `www.${d}`, `app.${d}`]);

/**
 * Whether an address is one of the client's own pages: a bare "#/…" route, the page's own origin,
 * or a page of our web hosts. Only these open as in-app pages; the same path on any other host
 * is an ordinary outside link.
 */
export function isOwnPageAddress(address: string): boolean {
  if (address.startsWith('#')) return true;
  const url = parseUrl(address);
  if (!url) return false;
  if (typeof window !== 'undefined' && url.origin === window.location.origin) return true;
  if (url.protocol !== 'https:' || url.username || url.password || url.port) return false;
  const hostname = url.hostname.toLowerCase();
  return PRODUCT_WEB_DOMAINS.includes(hostname) || SHELL_PAGE_HOSTS.includes(hostname) || hostname === parseUrl(WEB_APP_ORIGIN)?.hostname;
}

const SLUG = /^[a-z0-9_]{3,50}$/i;
const INVITE_CODE = /^[a-z0-9_-]{1,128}$/i;
const HOST = /^(?=.{1,253}$)[a-z0-9](?:[a-z0-9_.:-]*[a-z0-9])?$/i;
const ID = /^[1-9][0-9]*$/;

export function parseId(piece: string | undefined): number | null {
  if (piece === undefined || !ID.test(piece)) return null;
  const n = Number(piece);
  return Number.isSafeInteger(n) ? n : null;
}

const isPositiveSafeInteger = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

function hasExtras(url: URL): boolean {
  return url.username !== '' || url.password !== '' || url.port !== '' || url.search !== '';
}

export function parseShareLink(text: string): ShareLink | null {
  if (typeof text !== 'string') return null;
  const url = parseUrl(text.trim());
  if (!url || url.protocol !== 'https:' || hasExtras(url)) return null;
  const hostname = url.hostname.toLowerCase();
  const baseHost = PRODUCT_WEB_DOMAINS.includes(hostname) ? CANONICAL_SHARE_DOMAIN : hostname;

  const fragment = url.hash.startsWith('#') ? url.hash.slice(1) : '';
  if (fragment.startsWith('/')) return null;
  const fragmentPieces = fragment ? fragment.split('/') : [];
  const host = (fragmentPieces[0] || baseHost).toLowerCase();
  if (!HOST.test(host)) return null;

  let pieces = url.pathname.split('/').filter(Boolean);
  try {
    pieces = pieces.map((p) => decodeURIComponent(p));
  } catch {
    return null;
  }
  const further = fragmentPieces.slice(1);
  if (further.length > 0) {
    if (pieces.length !== (pieces[0] === 'invite' ? 2 : 1)) return null;
    if (further[further.length - 1] === '') further.pop();
    pieces = [...pieces, ...further];
  }

  if (pieces[0] === 'invite') {
    if (pieces.length < 2 || pieces.length > 3 || !INVITE_CODE.test(pieces[1])) return null;
    const link: ShareLink = { type: 'code', code: pieces[1], host };
    if (pieces.length === 3) {
      const channelId = parseId(pieces[2]);
      if (channelId === null) return null;
      link.channelId = channelId;
    }
    return link;
  }

  if (!pieces[0]?.startsWith('@') || pieces.length > 3) return null;
  const slug = pieces[0].slice(1);
  if (!SLUG.test(slug)) return null;
  const link: ShareLink = { type: 'slug', slug: slug.toLowerCase(), host };
  if (pieces.length >= 2) {
    const channelId = parseId(pieces[1]);
    if (channelId === null) return null;
    link.channelId = channelId;
  }
  if (pieces.length === 3) {
    const messageId = parseId(pieces[2]);
    if (messageId === null) return null;
    link.messageId = messageId;
  }
  return link;
}

export function parseDeepLink(text: string): ShareLink | null {
  if (typeof text !== 'string') return null;
  const url = parseUrl(text.trim());
  if (!url || url.protocol !== 'tuvimo:' || hasExtras(url)) return null;
  // "tuvimo://open/…" has the host "open"; a URL parser keeps non-special schemes' host as is.
  if (url.hostname.toLowerCase() !== 'open') return null;
  return parseShareLink(`https://${CANONICAL_SHARE_DOMAIN}${url.pathname}${url.hash}`);
}

export function shareLinkKey(link: ShareLink): string {
  return `${link.type === 'code' ? link.code : link.slug}#${link.host}`;
}

export function shareLinkHashPath(link: ShareLink): string {
  const key = encodeURIComponent(shareLinkKey(link));
  return link.type === 'code' ? `/invite/${key}` : `/${key}`;
}

export function rememberPendingSharedChannel(link: ShareLink): void {
  if (link.channelId !== undefined) sessionSet(PENDING_SHARED_CHANNEL_KEY, JSON.stringify(link));
  else sessionRemove(PENDING_SHARED_CHANNEL_KEY);
}

export function readPendingSharedChannel(): ShareLink | null {
  const raw = sessionGet(PENDING_SHARED_CHANNEL_KEY);
  if (!raw) return null;
  try {
    const parsed = JSON.parse(raw) as ShareLink;
    return parsed && (parsed.type === 'code' || parsed.type === 'slug') && typeof parsed.host === 'string' ? parsed : null;
  } catch {
    return null;
  }
}

export function openShareLink(link: ShareLink): void {
  rememberPendingSharedChannel(link);
  const nonce = `${Date.now()}-${Math.random().toString(36).slice(2)}`;
  window.location.hash = `${shareLinkHashPath(link)}?share=${nonce}`;
}

/**
 * A share link in the page's own address (a browser that opened one) becomes the matching hash
 * route; answers whether the address was one.
 */
export function routeShareLinkInAddress(): boolean {
  const link = parseShareLink(window.location.href);
  if (!link) return false;
  rememberPendingSharedChannel(link);
  window.history.replaceState(window.history.state, '', `/#${shareLinkHashPath(link)}`);
  return true;
}

export function findChannelShareLinks(text: string): { text: string; link: ShareLink }[] {
  const found: { text: string; link: ShareLink }[] = [];
  const seen = new Set<string>();
  for (const match of String(text ?? '').matchAll(/https:\/\/[^\s<>"']+/g)) {
    const candidate = match[0].replace(/[),;!.]+$/, '');
    if (seen.has(candidate)) continue;
    const link = parseShareLink(candidate);
    if (link?.type === 'slug' && link.channelId !== undefined) {
      seen.add(candidate);
      found.push({ text: candidate, link });
    }
  }
  return found;
}

export function parseInviteCodeTarget(text: string): { code: string; key?: string; channelId?: number; link?: ShareLink } {
  const match = /^([a-z0-9_-]{1,128})#([^/]+)\/(.+)$/i.exec(text);
  const channelId = match ? parseId(match[3]) : null;
  if (!match || !HOST.test(match[2]) || channelId === null) return { code: text };
  const link: ShareLink = { type: 'code', code: match[1], host: match[2].toLowerCase(), channelId };
  return { code: text, key: shareLinkKey(link), channelId, link };
}

export function attachSharedChannelGuild(key: string, guildId: number, apiBase: string): void {
  try {
    const pending = readPendingSharedChannel();
    if (!pending || pending.type !== 'code' || shareLinkKey(pending) !== key || !isPositiveSafeInteger(pending.channelId)) return;
    sessionSet(PENDING_SHARED_CHANNEL_KEY, JSON.stringify({ ...pending, guildId, apiBase: apiBase.replace(/\/+$/, '') }));
    window.dispatchEvent(new Event(SHARED_CHANNEL_EVENT));
  } catch {
    // The pending channel stays as it was.
  }
}

export interface ShareHostRecord {
  hostname?: string | null;
  login?: string | null;
  api_base_url?: string | null;
}

const isIpLike = (host: string) => /^[0-9.]+$/.test(host);
const isMainOrSecond = (host: string) => host === MAIN_DOMAIN || host === SECOND_DOMAIN;

function ownOrigin(record: ShareHostRecord): string | null {
  const url = parseUrl(record.api_base_url ?? '');
  if (!url || url.protocol !== 'https:' || url.username || url.password || url.port || url.search || url.hash) return null;
  if (url.pathname !== '/') return null;
  const host = url.hostname.toLowerCase();
  if (!host.includes('.') || isIpLike(host) || host !== (record.hostname ?? '').toLowerCase()) return null;
  if (host.endsWith(`.${MAIN_DOMAIN}`)) return null;
  return url.origin;
}

function webOriginBase(webOrigin: string | undefined): string | null {
  const url = parseUrl(webOrigin ?? '');
  if (!url || url.protocol !== 'https:' || url.username || url.password || url.port) return null;
  const host = url.hostname.toLowerCase();
  if (!host.includes('.') || isIpLike(host) || host.endsWith('.localhost')) return null;
  if ([MAIN_DOMAIN, `app.${MAIN_DOMAIN}`, SECOND_DOMAIN, `app.${SECOND_DOMAIN}`].includes(host)) return null;
  return url.origin;
}

export function buildShareUrl(
  kind: 'slug' | 'code',
  target: string,
  defaultHost?: string | null,
  currentHost?: ShareHostRecord | null,
  webOrigin?: string,
  channelId?: number | null,
  messageId?: number | null,
): string {
  const parts = String(target).split('#');
  if (parts.length > 2 || (parts.length === 2 && parts[1] === '')) throw new Error('Invalid share target');
  const name = parts[0];
  const host = (parts[1] ?? (defaultHost || CANONICAL_SHARE_DOMAIN)).toLowerCase();
  if (!(kind === 'slug' ? SLUG : INVITE_CODE).test(name) || !HOST.test(host)) throw new Error('Invalid share target');
  const hasChannel = channelId !== undefined && channelId !== null;
  const hasMessage = messageId !== undefined && messageId !== null;
  if (hasChannel && !isPositiveSafeInteger(channelId)) throw new Error('Invalid channel');
  if (hasMessage && (kind === 'code' || !hasChannel || !isPositiveSafeInteger(messageId))) throw new Error('Invalid message');

  const current =
    !!currentHost && [currentHost.hostname, currentHost.login].some((v) => typeof v === 'string' && v.toLowerCase() === host);
  const home = host === PRODUCT_HOST_ALIAS || isMainOrSecond(host) || (current && isMainOrSecond((currentHost?.hostname ?? '').toLowerCase()));

  let base = `https://${CANONICAL_SHARE_DOMAIN}`;
  let direct = home;
  if (!home && current && currentHost) {
    const origin = ownOrigin(currentHost);
    if (origin) {
      base = origin;
      direct = true;
    }
  }
  if (!home && !direct) base = webOriginBase(webOrigin) ?? base;

  const path = kind === 'slug' ? `/@${name}` : `/invite/${name}`;
  const tail = hasChannel ? `/${channelId}${hasMessage ? `/${messageId}` : ''}/` : '';
  return direct ? `${base}${path}${tail}` : `${base}${path}#${host}${tail}`;
}
