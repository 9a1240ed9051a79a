// What a conversation shared, per category: the items one message contributes, the pages the
// server answers (kept two minutes, at most 30), loads shared while in flight, and the pins tab.
import { translate, type Dictionary } from '../../shell/i18n';
import { scopedCacheKey } from '../markup';
import type { FileRecord, MessageRecord } from '../records';
import { isVoiceFileName } from '../media/fileAddress';
import { comparePins, type Pin } from '../extras/api';

export type SharedKind = 'channel' | 'public';
export type SharedCategory = 'photos' | 'videos' | 'files' | 'audio' | 'links' | 'voice' | 'messages';
export type SharedTab = SharedCategory | 'pins' | 'members';

export const SHARED_TABS: readonly SharedTab[] = ['photos', 'videos', 'files', 'audio', 'links', 'voice', 'pins', 'messages'];
export const PAGE_TTL_MS = 120_000;
export const PAGE_CACHE_LIMIT = 30;
export const QUERY_MAX = 200;
export const QUERY_DELAY_MS = 250;
export const WARM_IMAGES = 9;
export const WARM_PARALLEL = 3;
export const WARM_POSTERS = 3;

/** A tab's name in the interface language. */
export const tabLabel = (tab: SharedTab, t: Dictionary = translate()) => t.messages.shared.tabs[tab];

/** The tabs in their order: members first when given, messages only when allowed. */
export function sharedTabs(withMembers: boolean, showMessages: boolean): SharedTab[] {
  return [...(withMembers ? (['members'] as const) : []), ...SHARED_TABS.filter((t) => t !== 'messages' || showMessages)];
}

export interface SharedItem {
  id: number;
  key: string;
  label: string;
  created_at: string | null;
  file?: FileRecord;
}

const LINK = /https?:\/\/[^\s<>]+/g;
const EXPRESSION_IMAGE = /^https?:\/\/[^\s/?#]+\/api\/expressions\/(?:emoji|sticker)\/\d+\/image(?:[?#]|$)/i;

const mime = (f: FileRecord) => (typeof f.mime_type === 'string' ? f.mime_type : '');
const isAudio = (f: FileRecord) => mime(f).startsWith('audio/');
const isVoiceFile = (f: FileRecord) => isAudio(f) && isVoiceFileName(f.file_name);
const fileItem = (m: MessageRecord, f: FileRecord): SharedItem => ({ id: m.id, key: `file-${f.id}`, label: f.file_name, created_at: m.created_at, file: f });

/** The items one message adds to a category. */
export function sharedContentItems(message: MessageRecord, category: SharedCategory): SharedItem[] {
  const files = Array.isArray(message.files) ? message.files : [];
  const content = typeof message.content === 'string' ? message.content : '';
  const base = { id: message.id, created_at: message.created_at };
  switch (category) {
    case 'messages': {
      const author = message.display_name || message.username;
      return [{ ...base, key: 'message', label: `${author ? `${author}: ` : ''}${content || '📎'}` }];
    }
    case 'links':
      return [...content.matchAll(LINK)]
        .map((m) => m[0])
        .filter((address) => !EXPRESSION_IMAGE.test(address))
        .map((address, index) => ({ ...base, key: `link-${index}`, label: address }));
    case 'voice': {
      if (message.message_subtype === 'video_note') {
        const video = files.find((f) => mime(f).startsWith('video/'));
        return [{ ...base, key: `video-note-${files[0]?.id ?? 'none'}`, label: content || '🎥', ...(video ? { file: video } : {}) }];
      }
      return files.filter(isVoiceFile).map((f) => fileItem(message, f));
    }
    case 'photos':
      return files.filter((f) => mime(f).startsWith('image/')).map((f) => fileItem(message, f));
    case 'videos':
      if (message.message_subtype === 'video_note') return [];
      return files.filter((f) => mime(f).startsWith('video/')).map((f) => fileItem(message, f));
    case 'audio':
      return files.filter((f) => isAudio(f) && !isVoiceFile(f)).map((f) => fileItem(message, f));
    case 'files':
      return files.filter((f) => !/^(image|video|audio)\//.test(mime(f))).map((f) => fileItem(message, f));
  }
}

/** The search text the server is asked for: trimmed, at most 200 characters. */
export function sharedQuery(text: string | null | undefined): string {
  return [...(text ?? '').trim()].slice(0, QUERY_MAX).join('');
}

export interface SharedPage {
  messages: MessageRecord[];
  cursor: string | null;
  more: boolean;
  savedAt: number;
}

export const emptyPage = (now = Date.now()): SharedPage => ({ messages: [], cursor: null, more: false, savedAt: now });

export const conversationKey = (kind: SharedKind, id: number | string) => scopedCacheKey(`shared:${kind}:${id}`);
export const sharedEntryKey = (kind: SharedKind, id: number | string, tab: SharedTab, query: string) => JSON.stringify([conversationKey(kind, id), tab, query]);

/** Recent pages by entry key: the newest write last, the oldest dropped past 30, stale after 2 minutes. */
export class SharedPageCache {
  private readonly entries = new Map<string, SharedPage>();
  constructor(private readonly now: () => number = Date.now) {}

  get(key: string): SharedPage | null {
    const page = this.entries.get(key);
    if (!page) return null;
    if (this.now() - page.savedAt > PAGE_TTL_MS) return null;
    return page;
  }

  set(key: string, page: SharedPage): void {
    this.entries.delete(key);
    this.entries.set(key, page);
    while (this.entries.size > PAGE_CACHE_LIMIT) this.entries.delete(this.entries.keys().next().value as string);
  }

  get size(): number {
    return this.entries.size;
  }

  clear(): void {
    this.entries.clear();
  }
}

export const sharedPageCache = new SharedPageCache();

export interface SharedReply {
  messages?: unknown;
  next_cursor?: unknown;
}

export type SharedFetch = (kind: SharedKind, id: number, category: SharedCategory, cursor: string | null, query: string) => Promise<SharedReply>;

const inFlight = new Map<string, Promise<{ messages: MessageRecord[]; cursor: string | null }>>();

/** One page from the server; a load of the same entry and cursor already running is shared. */
export function loadSharedPage(
  fetchPage: SharedFetch,
  read: (value: unknown) => MessageRecord[],
  kind: SharedKind,
  id: number,
  category: SharedCategory,
  cursor: string | null,
  query: string,
): Promise<{ messages: MessageRecord[]; cursor: string | null }> {
  const key = JSON.stringify([sharedEntryKey(kind, id, category, query), cursor ?? 'first']);
  const running = inFlight.get(key);
  if (running) return running;
  const task = fetchPage(kind, id, category, cursor, query)
    .then((reply) => {
      const next = typeof reply?.next_cursor === 'string' && reply.next_cursor ? reply.next_cursor : null;
      return { messages: read(reply?.messages), cursor: next };
    })
    .finally(() => inFlight.delete(key));
  inFlight.set(key, task);
  return task;
}

/** Appends a later page, each message once. */
export function appendPage(shown: MessageRecord[], later: MessageRecord[]): MessageRecord[] {
  const known = new Set(shown.map((m) => m.id));
  return [...shown, ...later.filter((m) => !known.has(m.id) && (known.add(m.id), true))];
}

/** The items a page shows in a category. */
export function pageItems(messages: MessageRecord[], category: SharedCategory): SharedItem[] {
  return messages.flatMap((m) => sharedContentItems(m, category));
}

/** The first image files of a page worth loading ahead: not spoilers, each once. */
export function imagesToWarm(messages: MessageRecord[], limit = WARM_IMAGES): FileRecord[] {
  const out: FileRecord[] = [];
  for (const f of messages.flatMap((m) => (Array.isArray(m.files) ? m.files : []))) {
    if (out.length >= limit) break;
    if (mime(f).startsWith('image/') && !f.is_spoiler && !out.some((o) => o.id === f.id)) out.push(f);
  }
  return out;
}

/** The first videos of a page whose poster frames are prepared ahead. */
export function postersToWarm(messages: MessageRecord[], limit = WARM_POSTERS): FileRecord[] {
  return pageItems(messages, 'videos')
    .map((i) => i.file!)
    .filter((f, i, all) => !f.is_spoiler && all.findIndex((o) => o.id === f.id) === i)
    .slice(0, limit);
}

/** Runs `load` over the files, at most `parallel` at once, stopping when `stop` says so. */
export async function warmEach<T>(items: T[], load: (item: T) => Promise<unknown>, stop: () => boolean, parallel = WARM_PARALLEL): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < items.length && !stop()) {
      const item = items[next++]!;
      try {
        await load(item);
      } catch {
        // A picture that does not load is simply not warmed.
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallel, items.length) }, worker));
}

/** A pin's row text: personal pins say so first. */
export function pinLabel(pin: Pin, t: Dictionary = translate()): string {
  const text = pin.content || t.messages.pin.attachment;
  return pin.scope === 'personal' ? `${t.messages.onlyForYou} · ${text}` : text;
}

/** Pins matching the search (case-insensitive containment), newest first. */
export function filterPins(pins: Pin[], query: string): Pin[] {
  const needle = query.toLocaleLowerCase();
  return pins.filter((p) => !needle || (p.content ?? '').toLocaleLowerCase().includes(needle)).sort(comparePins);
}

/** A reply status that means the server does not have the route. */
export const isUnsupportedStatus = (status: unknown) => status === 404 || status === 405 || status === 501;

export function sharedErrorText(status: unknown, t: Dictionary = translate()): string {
  return isUnsupportedStatus(status) ? t.messages.shared.unsupported : t.messages.shared.loadFailed;
}
