// The client of expression packs: image addresses, the user's pack list with its cache, packs of
// other servers read by reference, uploads into a pack, pack links and shares, and the details of
// one expression.
import { ApiError, apiRequest, currentSession, errorText } from '../../shell/api/requestCore';
import { decodeTokenClaims } from '../../shell/api/jwt';
import type { ExpressionKind } from './recentExpressions';

export const PACK_ITEMS = 100;
export const PACK_IMAGE_BYTES = 8 * 1024 * 1024;
export const REMOTE_METADATA_BYTES = 1024 * 1024;
export const REMOTE_METADATA_MS = 8000;
const CACHE_MS = 30_000;
const SHORT_CACHE_MS = 15_000;
const SHORT_CACHE_SIZE = 100;
const INFO_CACHE_SIZE = 128;
const REMOTE_TITLE = 80;
const REMOTE_OWNER = 200;

export const PACKS_CHANGED_EVENT = 'tuvimo:expression-packs-changed';
export const EXPRESSION_INFO_EVENT = 'tuvimo:expression-info';
export const OPEN_PACK_LINK_EVENT = 'tuvimo:open-pack-link';
export const PENDING_PACK_LINK_KEY = 'tuvimo.pendingPackLink';

export interface PackItem {
  id: number;
  name: string;
}
export interface ExpressionPack {
  id: number;
  owner_id: number;
  title: string;
  kind: ExpressionKind;
  items: PackItem[];
  owner_name?: string;
  owner_avatar?: string | null;
  source_base?: string;
  subscription_id?: number;
  unavailable?: boolean;
}
export interface PackShare {
  token: string;
  packId: number;
  kind: ExpressionKind;
  title: string;
  authorId: number;
  authorName: string;
  authorAvatar?: string | null;
  createdAt?: string;
  itemCount: number;
  items: PackItem[];
}
export interface PackLink {
  host: string;
  token: string;
}
export interface ExpressionInfo {
  name: string;
  kind: ExpressionKind;
  packTitle: string;
  ownerName: string;
  ownerId: number;
  packId: number;
}

// ---------------------------------------------------------------------------------------------
// Addresses and sources

const ADDRESS = /^(https?:\/\/[^/?#\s@]+)\/api\/expressions\/(emoji|sticker)\/(\d{1,9})\/image$/i;

/** {host (the origin), kind, id} of an expression image address, or null. */
export function parseExpressionAddress(address: string): { host: string; kind: ExpressionKind; id: number } | null {
  const m = ADDRESS.exec(address.trim());
  if (!m || Number(m[3]) < 1) return null;
  let origin: string;
  try {
    origin = new URL(m[1]!).origin;
  } catch {
    return null;
  }
  return { host: origin, kind: m[2]!.toLowerCase() as ExpressionKind, id: Number(m[3]) };
}

/** The origin of a source: http or https, host and port, nothing else. */
export function expressionSource(source: string): string {
  let url: URL;
  try {
    url = new URL(source);
  } catch {
    throw new Error('Invalid expression source');
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password || url.pathname !== '/' || url.search || url.hash || /[?#]/.test(source)) {
    throw new Error('Invalid expression source');
  }
  return url.origin;
}

const currentOrigin = () => new URL(currentSession().apiBase).origin;
/** Where a pack lives: its source, else the current server. */
export const packBase = (pack: Pick<ExpressionPack, 'source_base'>) => (pack.source_base ? pack.source_base : currentOrigin());
export const packKey = (pack: Pick<ExpressionPack, 'source_base' | 'id'>) => `${packBase(pack)}:${pack.id}`;
export const expressionAddress = (base: string, kind: ExpressionKind, id: number) => `${base.replace(/\/+$/, '')}/api/expressions/${kind}/${id}/image`;
export const itemAddress = (pack: ExpressionPack, item: PackItem) => expressionAddress(packBase(pack), pack.kind, item.id);

// ---------------------------------------------------------------------------------------------
// Reads from other servers

/** A JSON read from another server: no credentials, no redirects, 8 s, at most 1 MiB. */
export async function fetchRemoteJson(url: string, signal?: AbortSignal): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new DOMException('Timed out', 'TimeoutError')), REMOTE_METADATA_MS);
  const onAbort = () => controller.abort(signal?.reason);
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    const res = await fetch(url, { credentials: 'omit', redirect: 'error', headers: { Accept: 'application/json' }, signal: controller.signal, referrerPolicy: 'no-referrer' });
    if (!res.ok) throw new ApiError(`HTTP ${res.status}`, res.status);
    const declared = Number(res.headers.get('Content-Length'));
    if (Number.isFinite(declared) && declared > REMOTE_METADATA_BYTES) throw new Error('Expression metadata too large');
    if (!res.body) throw new Error('Missing expression metadata');
    const reader = res.body.getReader();
    const chunks: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > REMOTE_METADATA_BYTES) {
        void reader.cancel();
        throw new Error('Expression metadata too large');
      }
      chunks.push(value);
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const c of chunks) (bytes.set(c, at), (at += c.length));
    return JSON.parse(new TextDecoder().decode(bytes));
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', onAbort);
  }
}

const wholeId = (v: unknown) => typeof v === 'number' && Number.isSafeInteger(v) && v >= 1;

/** A pack as another server describes it, checked and cut to our limits; null when malformed. */
export function readRemotePack(raw: unknown, id: number): ExpressionPack | null {
  const p = (raw as { pack?: unknown } | null)?.pack as Record<string, unknown> | undefined;
  if (!p || typeof p !== 'object' || p.id !== id || (p.kind !== 'emoji' && p.kind !== 'sticker') || typeof p.title !== 'string') return null;
  if (typeof p.owner_id !== 'number' || !Number.isSafeInteger(p.owner_id) || !Array.isArray(p.items) || p.items.length > PACK_ITEMS) return null;
  const items: PackItem[] = [];
  for (const it of p.items as Record<string, unknown>[]) {
    if (!it || !wholeId(it.id) || typeof it.name !== 'string') return null;
    items.push({ id: it.id as number, name: it.name });
  }
  return {
    id,
    owner_id: p.owner_id,
    title: p.title.slice(0, REMOTE_TITLE),
    kind: p.kind,
    items,
    owner_name: typeof p.owner_name === 'string' ? p.owner_name.slice(0, REMOTE_OWNER) : undefined,
    owner_avatar: typeof p.owner_avatar === 'string' ? p.owner_avatar : null,
  };
}

/** Lately read packs of other servers, kept as a stand-in while their server is away. */
const previews = new Map<string, ExpressionPack>();

export async function previewRemotePack(source: string, id: number, signal?: AbortSignal): Promise<ExpressionPack> {
  const base = expressionSource(source);
  if (!wholeId(id)) throw new Error('invalid_pack');
  const pack = readRemotePack(await fetchRemoteJson(`${base}/api/expression-packs/${id}/preview`, signal), id);
  if (!pack) throw new Error('invalid_pack_preview');
  const key = `${base}:${id}`;
  previews.delete(key);
  previews.set(key, pack);
  while (previews.size > SHORT_CACHE_SIZE) previews.delete(previews.keys().next().value!);
  return pack;
}

// ---------------------------------------------------------------------------------------------
// The pack list

interface Subscription {
  id: number;
  pack_id: number;
  source_base: string;
  kind: ExpressionKind;
  title: string;
  pack?: ExpressionPack;
}

const ownerOf = () => {
  const s = currentSession();
  return `${s.apiBase}#${decodeTokenClaims(s.token)?.userId ?? ''}`;
};
const userIdOf = () => Number(decodeTokenClaims(currentSession().token)?.userId);

let cache: { owner: string; at: number; packs: ExpressionPack[] } | null = null;
let version = 0;
let loading: { owner: string; version: number; promise: Promise<ExpressionPack[]> } | null = null;

export function cachedExpressionPacks(): ExpressionPack[] | null {
  return cache && cache.owner === ownerOf() ? cache.packs : null;
}

export function invalidateExpressionPacks(): void {
  version += 1;
  cache = null;
}

/** Changes the cached list in place (an optimistic rename or removal). */
export function updateCachedPacks(change: (packs: ExpressionPack[]) => ExpressionPack[]): void {
  if (cache && cache.owner === ownerOf()) cache = { ...cache, packs: change(cache.packs) };
}

/** Runs `work` over the items, at most `limit` at a time, in order. */
async function inBatches<T, R>(items: T[], limit: number, work: (item: T) => Promise<R>): Promise<R[]> {
  const out: R[] = new Array(items.length);
  let next = 0;
  await Promise.all(
    Array.from({ length: Math.min(limit, items.length) }, async () => {
      while (next < items.length) {
        const i = next++;
        out[i] = await work(items[i]!);
      }
    }),
  );
  return out;
}

async function resolveSubscription(sub: Subscription, deadline: AbortSignal): Promise<ExpressionPack> {
  const base = sub.source_base ? sub.source_base : currentOrigin();
  const tag = { source_base: sub.source_base || undefined, subscription_id: sub.id };
  if (sub.pack) return { ...sub.pack, ...tag };
  try {
    return { ...(await previewRemotePack(base, sub.pack_id, deadline)), ...tag };
  } catch {
    const known = previews.get(`${base}:${sub.pack_id}`);
    if (known) return { ...known, ...tag };
    return { id: sub.pack_id, owner_id: 0, title: sub.title, kind: sub.kind, items: [], unavailable: true, ...tag };
  }
}

async function fetchPackList(): Promise<ExpressionPack[]> {
  const me = userIdOf();
  const [own, subs] = await Promise.all([
    apiRequest<{ packs?: ExpressionPack[] }>('/api/expression-packs'),
    apiRequest<{ subscriptions?: Subscription[] }>('/api/expression-pack-subscriptions').catch((e: unknown) => {
      if ((e as ApiError).status === 404) return { subscriptions: [] };
      throw e;
    }),
  ]);
  const mine = (own.packs ?? []).filter((p) => p.owner_id === me);
  const deadline = new AbortController();
  const timer = setTimeout(() => deadline.abort(), REMOTE_METADATA_MS);
  try {
    const subscribed = await inBatches(subs.subscriptions ?? [], 4, (s) => resolveSubscription(s, deadline.signal));
    return [...mine, ...subscribed];
  } finally {
    clearTimeout(timer);
  }
}

export async function loadExpressionPacks(force = false): Promise<ExpressionPack[]> {
  const owner = ownerOf();
  if (!force && cache && cache.owner === owner && Date.now() - cache.at < CACHE_MS) return cache.packs;
  if (loading && loading.owner === owner && loading.version === version) return loading.promise;
  const started = version;
  const promise = fetchPackList().then((packs) => {
    if (ownerOf() !== owner) throw new Error('Host session changed');
    if (version !== started) return loadExpressionPacks(true);
    cache = { owner, at: Date.now(), packs };
    return packs;
  });
  loading = { owner, version: started, promise };
  promise.finally(() => loading?.promise === promise && (loading = null)).catch(() => {});
  return promise;
}

export function packsChanged(): void {
  invalidateExpressionPacks();
  window.dispatchEvent(new Event(PACKS_CHANGED_EVENT));
}

export async function subscribeToPack(pack: Pick<ExpressionPack, 'id' | 'kind' | 'title'>, source: string): Promise<void> {
  const base = expressionSource(source);
  await apiRequest('/api/expression-pack-subscriptions', {
    method: 'POST',
    body: JSON.stringify({ pack_id: pack.id, source_base: base === currentOrigin() ? '' : base, kind: pack.kind, title: pack.title }),
  });
  packsChanged();
}

export async function unsubscribeExpressionPack(subscriptionId: number): Promise<void> {
  await apiRequest(`/api/expression-pack-subscriptions/${subscriptionId}`, { method: 'DELETE' });
  packsChanged();
}

// ---------------------------------------------------------------------------------------------
// Uploads

const TYPES = ['image/png', 'image/apng', 'image/vnd.mozilla.apng', 'image/jpeg', 'image/webp', 'image/gif', 'image/avif', 'image/svg+xml', 'application/x-tgsticker', 'application/gzip', 'application/x-gzip', 'video/webm'];
const EXTENSIONS = ['png', 'apng', 'jpg', 'jpeg', 'webp', 'gif', 'avif', 'svg', 'tgs', 'webm'];
export const PACK_FILE_ACCEPT = [...TYPES, ...EXTENSIONS.map((e) => `.${e}`)].join(',');

export function isAcceptedPackFile(file: { name: string; type: string }): boolean {
  if (TYPES.includes(file.type)) return true;
  const dot = file.name.lastIndexOf('.');
  return dot >= 0 && EXTENSIONS.includes(file.name.slice(dot + 1).toLowerCase());
}

/** The item name from a file name: no last extension, only letters, digits, "_", blanks and "-", 40 at most. */
export function packItemName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  return stem.replace(/[^\p{L}\p{N}_ -]/gu, '_').slice(0, 40) || 'image';
}

const FILE_PROBLEM = /png|apng|jpeg|jpg|webp|gif|avif|svg|tgs|webm|vector|gzip|json|conversion|изображени|image|размер|large|MB|frame|кадр/i;
/** Whether a refusal is about the file itself (the run goes on) rather than the pack or server. */
export const isFileProblem = (message: string) => FILE_PROBLEM.test(message);

let uploadMessage = '';
/** The message the last upload left for the manager, once. */
export function takePackUploadMessage(): string {
  const text = uploadMessage;
  uploadMessage = '';
  return text;
}

function base64Of(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error ?? new Error('Could not read the file'));
    reader.readAsDataURL(file);
  });
}

export interface UploadResult {
  uploaded: number;
  rejected: string[];
  error: string | null;
}

export async function uploadPackItems(packId: number, files: File[], progress?: (done: number, total: number) => void): Promise<UploadResult> {
  const result: UploadResult = { uploaded: 0, rejected: [], error: null };
  try {
    for (let i = 0; i < files.length; i++) {
      const file = files[i]!;
      try {
        await apiRequest(`/api/expression-packs/${packId}/items`, { method: 'POST', body: JSON.stringify({ name: packItemName(file.name), data: await base64Of(file) }) });
        result.uploaded += 1;
      } catch (e) {
        const message = e instanceof Error ? e.message : errorText(e);
        if (message) {
          result.rejected.push(`${file.name}: ${message}`);
          if (!isFileProblem(message)) {
            result.error = message;
            break;
          }
        }
      }
      progress?.(i + 1, files.length);
    }
  } finally {
    invalidateExpressionPacks();
  }
  uploadMessage = result.error ?? (result.uploaded === 0 ? result.rejected.join('\n') : '');
  return result;
}

let chooser: HTMLInputElement | null = null;
/** One hidden file chooser, reused; an empty list when the window regains focus without a choice. */
export function pickPackFiles(): Promise<File[]> {
  return new Promise((resolve) => {
    if (!chooser) {
      chooser = document.createElement('input');
      chooser.type = 'file';
      chooser.multiple = true;
      chooser.accept = PACK_FILE_ACCEPT;
      chooser.style.display = 'none';
      document.body.appendChild(chooser);
    }
    const input = chooser;
    let settled = false;
    const finish = (files: File[]) => {
      if (settled) return;
      settled = true;
      input.onchange = null;
      window.removeEventListener('focus', onFocus);
      input.value = '';
      resolve(files);
    };
    const onFocus = () => setTimeout(() => finish([]), 400);
    input.onchange = () => finish([...(input.files ?? [])]);
    window.addEventListener('focus', onFocus);
    input.click();
  });
}

// ---------------------------------------------------------------------------------------------
// Pack links and shares

const TOKEN = /^[A-Za-z0-9_-]{16,64}$/;
const currentHost = () => new URL(currentSession().apiBase).host.toLowerCase();

export function parsePackLink(text: string): PackLink | null {
  let s = text.trim();
  if (s.startsWith('<')) s = s.slice(1);
  if (s.endsWith('>')) s = s.slice(0, -1);
  const withHost = /(?:^|\/\/|#\/)pack\/([^/\s]+)\/([^/\s?#]+)\/?$/.exec(s);
  if (withHost) return TOKEN.test(withHost[2]!) ? { host: withHost[1]!.toLowerCase(), token: withHost[2]! } : null;
  const bare = /(?:^|\/\/|#\/)pack\/([^/\s?#]+)\/?$/.exec(s);
  if (bare) return TOKEN.test(bare[1]!) ? { host: currentHost(), token: bare[1]! } : null;
  return TOKEN.test(s) ? { host: currentHost(), token: s } : null;
}

export function findPackLinks(text: string): PackLink[] {
  if (!text.includes('pack/')) return [];
  const out: PackLink[] = [];
  const seen = new Set<string>();
  for (const m of text.matchAll(/(?:https?:\/\/|tuvimo:\/\/|\/\/|#\/)[^\s<>"'`«»]+/g)) {
    if (!m[0].includes('pack/')) continue;
    const link = parsePackLink(m[0]);
    if (!link || seen.has(`${link.host}/${link.token}`)) continue;
    seen.add(`${link.host}/${link.token}`);
    out.push(link);
  }
  return out;
}

/** The public origin of the web client: the page's own in a browser; inside a shell, none here. */
function publicOrigin(): string {
  const origin = typeof location !== 'undefined' ? location.origin : '';
  return /^https?:/.test(origin) ? origin : '';
}

export function packLinkFor(token: string, host = currentHost()): string {
  const origin = publicOrigin();
  return `${origin ? `${origin}/` : ''}#/pack/${host}/${token}`;
}

/** Loopback hosts (localhost, 127.0.0.0/8, [::1]), with or without a port. */
export function isLoopbackHost(host: string): boolean {
  const name = host.toLowerCase().replace(/:\d{1,5}$/, '');
  return name === 'localhost' || name === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(name);
}

/** Where a share of a host is asked: the current server for its own host; http only for loopback. */
export function shareBases(host: string): string[] {
  const api = new URL(currentSession().apiBase);
  if (api.host.toLowerCase() === host.toLowerCase()) return [api.origin];
  return isLoopbackHost(host) ? [`http://${host}`, `https://${host}`] : [`https://${host}`];
}

const shares = new Map<string, { at: number; value: Promise<{ share: PackShare; base: string } | null> }>();

export function cachedPackShare(link: PackLink): { share: PackShare; base: string } | null | undefined {
  const hit = shares.get(`${link.host}/${link.token}`);
  if (!hit || Date.now() - hit.at >= SHORT_CACHE_MS) return undefined;
  let value: { share: PackShare; base: string } | null | undefined;
  void hit.value.then((v) => (value = v));
  return value;
}

function readShare(raw: unknown): PackShare | null {
  const s = (raw as { share?: Record<string, unknown> } | null)?.share;
  if (!s || typeof s !== 'object' || !wholeId(s.packId) || (s.kind !== 'emoji' && s.kind !== 'sticker') || typeof s.title !== 'string' || !Array.isArray(s.items)) return null;
  const items = (s.items as Record<string, unknown>[]).filter((i) => i && wholeId(i.id) && typeof i.name === 'string').slice(0, PACK_ITEMS).map((i) => ({ id: i.id as number, name: i.name as string }));
  return {
    token: String(s.token ?? ''),
    packId: s.packId as number,
    kind: s.kind,
    title: s.title.slice(0, REMOTE_TITLE),
    authorId: Number(s.authorId) || 0,
    authorName: typeof s.authorName === 'string' ? s.authorName.slice(0, REMOTE_OWNER) : '',
    authorAvatar: typeof s.authorAvatar === 'string' ? s.authorAvatar : null,
    createdAt: typeof s.createdAt === 'string' ? s.createdAt : undefined,
    itemCount: Number(s.itemCount) || items.length,
    items,
  };
}

export function resolvePackShare(link: PackLink): Promise<{ share: PackShare; base: string } | null> {
  const key = `${link.host}/${link.token}`;
  const hit = shares.get(key);
  if (hit && Date.now() - hit.at < SHORT_CACHE_MS) return hit.value;
  const value = (async () => {
    for (const base of shareBases(link.host)) {
      try {
        const share = readShare(await fetchRemoteJson(`${base}/api/pack-shares/${encodeURIComponent(link.token)}`));
        if (share) return { share, base };
      } catch {
        // the next base
      }
    }
    return null;
  })();
  shares.set(key, { at: Date.now(), value });
  while (shares.size > SHORT_CACHE_SIZE) shares.delete(shares.keys().next().value!);
  return value;
}

// ---------------------------------------------------------------------------------------------
// One expression's details

const infos = new Map<string, { at: number; item: ExpressionInfo }>();
export type InfoLookup = { state: 'ok'; item: ExpressionInfo } | { state: 'missing' } | { state: 'unreachable' };

export function cachedExpressionInfo(address: string): ExpressionInfo | null {
  const hit = infos.get(address);
  return hit && Date.now() - hit.at < SHORT_CACHE_MS ? hit.item : null;
}

export async function lookupExpressionInfo(address: string): Promise<InfoLookup> {
  const parsed = parseExpressionAddress(address);
  if (!parsed) return { state: 'missing' };
  const cached = cachedExpressionInfo(address);
  if (cached) return { state: 'ok', item: cached };
  try {
    const raw = (await fetchRemoteJson(`${parsed.host}/api/expressions/${parsed.kind}/${parsed.id}/info`)) as { item?: Record<string, unknown> } | null;
    const it = raw?.item;
    if (!it || typeof it.name !== 'string') return { state: 'missing' };
    const item: ExpressionInfo = {
      name: it.name.slice(0, 40),
      kind: parsed.kind,
      packTitle: typeof it.packTitle === 'string' ? it.packTitle.slice(0, REMOTE_TITLE) : '',
      ownerName: typeof it.ownerName === 'string' ? it.ownerName.slice(0, REMOTE_OWNER) : '',
      ownerId: Number(it.ownerId) || 0,
      packId: Number(it.packId) || 0,
    };
    infos.set(address, { at: Date.now(), item });
    while (infos.size > INFO_CACHE_SIZE) infos.delete(infos.keys().next().value!);
    return { state: 'ok', item };
  } catch (e) {
    return (e as ApiError).status === 404 ? { state: 'missing' } : { state: 'unreachable' };
  }
}

// ---------------------------------------------------------------------------------------------
// The manager's requests

const json = (method: string, body?: unknown): RequestInit => ({ method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
export const createExpressionPack = (title: string, kind: ExpressionKind) => apiRequest<{ pack: ExpressionPack }>('/api/expression-packs', json('POST', { title, kind }));
export const renameExpressionPack = (id: number, title: string) => apiRequest(`/api/expression-packs/${id}`, json('PATCH', { title }));
export const deleteExpressionPack = (id: number) => apiRequest(`/api/expression-packs/${id}`, json('DELETE'));
export const renameExpressionItem = (id: number, itemId: number, name: string) => apiRequest<{ item: PackItem }>(`/api/expression-packs/${id}/items/${itemId}`, json('PATCH', { name }));
export const deleteExpressionItem = (id: number, itemId: number) => apiRequest(`/api/expression-packs/${id}/items/${itemId}`, json('DELETE'));
export const createPackShare = (id: number, rotate: boolean) => apiRequest<{ share: { token: string } }>(`/api/expression-packs/${id}/share`, json('POST', { rotate }));
export const revokePackShare = (id: number) => apiRequest(`/api/expression-packs/${id}/share`, json('DELETE'));
/** Whether the pack is the signed-in user's own (not subscribed). */
export const isOwnPack = (pack: ExpressionPack) => !pack.subscription_id && pack.owner_id === userIdOf();

/** A click on an expression image or a pack chip in a message: its details, or the pack link dialog. */
export function openExpressionTarget(address: string): void {
  const link = address.includes('pack/') ? parsePackLink(address) : null;
  if (link) window.dispatchEvent(new CustomEvent(OPEN_PACK_LINK_EVENT, { detail: { link } }));
  else if (parseExpressionAddress(address)) window.dispatchEvent(new CustomEvent(EXPRESSION_INFO_EVENT, { detail: { url: address } }));
}
