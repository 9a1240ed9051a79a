// What both searches share: the kinds of result, the answer read defensively, the recent queries
// of the signed-in account, the context narrowing, and the small display rules.
import { apiRequest } from '../../shell/api/api';
import { upgradeToSecureUrl } from '../../shell/api/addresses';
import { getApiUrl } from '../../shell/api/addresses';
import { getCurrentLanguage, getTranslations } from '../../shell/i18n';
import { getFileUrl } from '../../messaging/media/fileAddress';
import { scopedCacheKey } from '../../messaging/markup';
import { isRecord } from '../../shell/core/isRecord';

export const SEARCH_KINDS = ['hosts', 'users', 'publics', 'guilds', 'channels', 'messages', 'photos', 'music'] as const;
export type SearchKind = (typeof SEARCH_KINDS)[number];
export const CONTEXT_TYPES = 'messages,photos,music,voice';
export const SEARCH_LIMIT = 50;
export const GLOBAL_PAUSE_MS = 250;
export const CONTEXT_PAUSE_MS = 300;

export interface ResultHost {
  hostname: string;
  display_name?: string | null;
  login?: string | null;
  api_base_url?: string | null;
  verified?: boolean;
}

export interface SearchHost extends ResultHost {
  country?: string | null;
}
export interface SearchUser {
  id: number | string;
  username?: string;
  display_name?: string | null;
  avatar_url?: string | null;
  host?: ResultHost;
  hostname?: string;
}
export interface SearchPublic {
  id: number | string;
  title?: string;
  avatar_url?: string | null;
  subscriber_count?: number;
  slug?: string | null;
  host?: ResultHost;
}
export interface SearchGuild {
  id: number | string;
  name?: string;
  slug?: string | null;
  avatar_url?: string | null;
  host?: ResultHost;
}
export interface SearchChannel {
  id: number;
  name?: string;
  guild_id: number;
  guild_name?: string | null;
}
export interface SearchMessage {
  id: number;
  content?: string;
  channel_id?: number | null;
  guild_id?: number | null;
  public_id?: number | null;
  user_id?: number | null;
  username?: string | null;
  display_name?: string | null;
  created_at?: string | null;
}

/** What a message result shows: its text as plain text, its author, its chat and its day. */
export interface MessageLine {
  text: string;
  author: string;
  chat: string;
  day: string;
}

export interface MessageLineSources {
  userName(id: number): string | null;
  chatName(m: SearchMessage): string | null;
  plainText(content: string): string;
  language: string;
}

export function messageLine(m: SearchMessage, sources: MessageLineSources): MessageLine {
  const own = [m.display_name, m.username].find((v): v is string => typeof v === 'string' && v.trim() !== '');
  const author = own ?? (typeof m.user_id === 'number' ? sources.userName(m.user_id) : null) ?? '';
  const at = typeof m.created_at === 'string' ? Date.parse(m.created_at) : NaN;
  let day = '';
  if (Number.isFinite(at)) {
    try {
      day = new Intl.DateTimeFormat(sources.language, { day: 'numeric', month: 'short', year: 'numeric' }).format(at);
    } catch {
      day = new Date(at).toISOString().slice(0, 10);
    }
  }
  return { text: sources.plainText(m.content ?? '').replace(/\s*\n\s*/g, ' '), author, chat: sources.chatName(m) ?? '', day };
}
export interface SearchFile {
  id: number;
  s3_url?: string | null;
  file_name?: string;
  type?: string;
  message_id?: number | null;
  channel_id?: number | null;
  guild_id?: number | null;
  public_message_id?: number | null;
  public_id?: number | null;
}

export interface SearchResults {
  hosts?: SearchHost[];
  users: SearchUser[];
  publics: SearchPublic[];
  guilds: SearchGuild[];
  channels: SearchChannel[];
  messages: SearchMessage[];
  files: SearchFile[];
  federation?: { unavailable_hosts?: string[] };
}

export const EMPTY_RESULTS: SearchResults = { users: [], publics: [], guilds: [], channels: [], messages: [], files: [] };

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v.filter(isRecord) as unknown as T[]) : []);

/** An answer as the views read it: a missing or broken list is empty. */
export function readResults(answer: unknown): SearchResults {
  const a = isRecord(answer) ? answer : {};
  const out: SearchResults = {
    users: list(a.users),
    publics: list(a.publics),
    guilds: list(a.guilds),
    channels: list(a.channels),
    messages: list(a.messages),
    files: list(a.files),
  };
  if (Array.isArray(a.hosts)) out.hosts = list(a.hosts);
  const unavailable = isRecord(a.federation) && Array.isArray(a.federation.unavailable_hosts) ? a.federation.unavailable_hosts.filter((h): h is string => typeof h === 'string') : null;
  if (unavailable) out.federation = { unavailable_hosts: unavailable };
  return out;
}

export function resultCount(r: SearchResults): number {
  return (r.hosts?.length ?? 0) + r.users.length + r.publics.length + r.guilds.length + r.channels.length + r.messages.length + r.files.length;
}

export interface SearchParams {
  q: string;
  federation?: boolean;
  types?: string;
  limit?: number;
  guild_id?: number | null;
  public_id?: number | null;
  channel_id?: number | null;
}

/** GET /api/search: every key only when it says something. */
export function searchPath(p: SearchParams): string {
  const query = new URLSearchParams({ q: p.q });
  if (p.federation) query.set('federation', '1');
  if (p.types) query.set('types', p.types);
  if (p.limit) query.set('limit', String(p.limit));
  for (const key of ['guild_id', 'public_id', 'channel_id'] as const) {
    const v = p[key];
    if (v !== undefined && v !== null) query.set(key, String(v));
  }
  return `/api/search?${query}`;
}

export const searchApi = {
  search: (p: SearchParams, signal?: AbortSignal): Promise<unknown> => apiRequest<unknown>(searchPath(p), { signal }),
};

// ---------------------------------------------------------------------------------------------
// Recent queries: per server and account, never under a key another account reads.

export const RECENT_LIMIT = 5;
export const recentKey = () => scopedCacheKey('global-search:recent');

export function readRecent(): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(recentKey()) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((e): e is string => typeof e === 'string').slice(0, RECENT_LIMIT) : [];
  } catch {
    return [];
  }
}

/** The query in front; an entry equal to it but for letter case goes. */
export function withRecent(recent: readonly string[], query: string): string[] {
  const folded = query.toLowerCase();
  return [query, ...recent.filter((e) => e.toLowerCase() !== folded)].slice(0, RECENT_LIMIT);
}

export function storeRecent(recent: readonly string[]): void {
  try {
    localStorage.setItem(recentKey(), JSON.stringify(recent));
  } catch {
    // a full or closed storage keeps nothing
  }
}

export const recentHeading = (language = getCurrentLanguage()) => getTranslations(language).app.recentSearches;

// ---------------------------------------------------------------------------------------------
// Display rules

export const clip = (text: string | undefined, max: number) => {
  const t = text ?? '';
  return t.length > max ? `${t.slice(0, max)}...` : t;
};

/** Voice: the type says so, or the recorder's names ("voice-…", "audio-<digits>-…"). */
export const isVoiceFile = (f: SearchFile) => f.type === 'voice' || /^(voice-|audio-\d+-)/i.test(f.file_name ?? '');
export const isPhotoFile = (f: SearchFile) => f.type === 'photo';

/** A file's address: by its id, else its storage address made absolute, else as it came. */
export function fileAddressOf(f: SearchFile): string {
  const byId = getFileUrl({ id: f.id, s3_url: null });
  if (byId) return byId;
  const raw = f.s3_url ?? '';
  if (!raw) return '';
  try {
    return upgradeToSecureUrl(new URL(raw, getApiUrl()).toString());
  } catch {
    return raw;
  }
}

export type FileLink = { messageId: number; channelId: number; guildId?: number } | { publicId: number; publicMessageId: number };

/** Where a file belongs; the global search wants a guild with a channel message, the context search not. */
export function fileLink(f: SearchFile, needGuild: boolean): FileLink | null {
  if (f.message_id && f.channel_id && (!needGuild || f.guild_id)) {
    return f.guild_id ? { messageId: f.message_id, channelId: f.channel_id, guildId: f.guild_id } : { messageId: f.message_id, channelId: f.channel_id };
  }
  if (f.public_message_id && f.public_id) return { publicId: f.public_id, publicMessageId: f.public_message_id };
  return null;
}

export type MessageTarget = { channelId: number; guildId?: number; messageId: number } | { publicId: number; messageId: number };

/** Where a message opens: its channel (a direct chat has no guild), else its public. */
export function messageTarget(m: SearchMessage): MessageTarget | null {
  if (m.channel_id) return m.guild_id ? { channelId: m.channel_id, guildId: m.guild_id, messageId: m.id } : { channelId: m.channel_id, messageId: m.id };
  if (m.public_id) return { publicId: m.public_id, messageId: m.id };
  return null;
}

export interface SearchContext {
  guildId?: number | null;
  publicId?: number | null;
  channelId?: number | null;
}

export const hasContext = (c: SearchContext) => !!(c.guildId || c.publicId || c.channelId);

/** Keeps what belongs to the conversation, whatever the server sent. */
export function narrowToContext<T extends { guild_id?: number | null; channel_id?: number | null; public_id?: number | null }>(items: readonly T[], c: SearchContext): T[] {
  return items.filter((e) => {
    if (c.publicId) return e.public_id === c.publicId;
    if (c.guildId && c.channelId) return e.guild_id === c.guildId && e.channel_id === c.channelId;
    if (c.guildId) return e.guild_id === c.guildId;
    if (c.channelId) return e.channel_id === c.channelId;
    return false;
  });
}

export const isRemote = (e: { host?: ResultHost }) => isRecord(e.host) && typeof e.host.hostname === 'string' && !!e.host.hostname;
