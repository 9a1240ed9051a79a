// The rows of the direct-message list: direct chats, group conversations and publics with their
// chat keys, the order (pinned first, then by last message, then by name), the folder and hidden
// filters, the preview line and the unread badge.
import type { ChatFolder } from './folders';
import { folderHolds, type ChatFacts } from './folders';
import { lookupUserName, markupToPlainText } from './markup';
import type { LastMessagePreview } from './seams';

export const GROUP_ROW_OFFSET = 800_000_000;
export const PUBLIC_ROW_OFFSET = 900_000_000;

export interface ListRow {
  id: number;
  kind: 'direct' | 'group' | 'public';
  channelId: number | null;
  userId?: number;
  publicId?: number;
  name: string;
  avatarUrl?: string | null;
  lastMessage: LastMessagePreview | null;
  isFavorites?: boolean;
  muted?: boolean;
}

export function rowKey(row: ListRow): string {
  if (row.kind === 'public') return `public:${row.publicId}`;
  if (row.kind === 'group') return `group:${row.channelId}`;
  return `dm:${row.userId}`;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

// Parsed once per preview: a sort compares each row many times.
const parsedTimes = new WeakMap<LastMessagePreview, number>();
function timeOf(last: LastMessagePreview): number {
  let at = parsedTimes.get(last);
  if (at === undefined) {
    at = Date.parse(last.created_at);
    if (Number.isNaN(at)) at = 0;
    parsedTimes.set(last, at);
  }
  return at;
}

/** Pinned rows of the active folder first (in pin order), then newest last message, then by name. */
export function compareRows(pins: readonly string[]): (a: ListRow, b: ListRow) => number {
  const pinAt = new Map(pins.map((k, i) => [k, i]));
  return (a, b) => {
    if (pinAt.size) {
      const pa = pinAt.get(rowKey(a));
      const pb = pinAt.get(rowKey(b));
      if (pa !== undefined || pb !== undefined) return (pa ?? Infinity) - (pb ?? Infinity);
    }
    if (!!a.lastMessage !== !!b.lastMessage) return a.lastMessage ? -1 : 1;
    if (a.lastMessage && b.lastMessage) {
      const diff = timeOf(b.lastMessage) - timeOf(a.lastMessage);
      if (diff) return diff;
    }
    return collator.compare(a.name, b.name);
  };
}

/**
 * The rows sorted, starting from the previous order: a new preview moves one row, and the sort
 * (a merge sort that finds runs) then costs about one pass instead of a full sort. Rows match
 * their previous place by chat key; new ones start at the end.
 */
export function sortFromPrevious(rows: readonly ListRow[], previous: readonly ListRow[], cmp: (a: ListRow, b: ListRow) => number): ListRow[] {
  if (previous.length === 0) return [...rows].sort(cmp);
  const byKey = new Map<string, ListRow>();
  for (const row of rows) byKey.set(rowKey(row), row);
  const out: ListRow[] = [];
  for (const old of previous) {
    const key = rowKey(old);
    const now = byKey.get(key);
    if (now) {
      out.push(now);
      byKey.delete(key);
    }
  }
  for (const row of byKey.values()) out.push(row);
  return out.sort(cmp);
}

/** The rows drawn for a list of fixed-height rows: those in view plus `overscan` on each side. */
export function rowWindow(scrollTop: number, viewport: number, rowHeight: number, count: number, overscan = 8, initial = 20): { start: number; end: number } {
  if (count <= 0 || rowHeight <= 0) return { start: 0, end: 0 };
  if (viewport <= 0) return { start: 0, end: Math.min(count, initial) };
  const top = Math.max(0, scrollTop);
  const start = Math.max(0, Math.min(count - 1, Math.floor(top / rowHeight)) - overscan);
  const end = Math.min(count, Math.ceil((top + viewport) / rowHeight) + overscan);
  return { start, end: Math.max(start, end) };
}

/** Rows left after the hidden chats (direct chats only) and the active folder's membership. */
export function visibleRows(rows: readonly ListRow[], hidden: readonly string[], folder: ChatFolder, unread: (row: ListRow) => number): ListRow[] {
  return rows.filter((row) => {
    if (row.kind === 'direct' && !row.isFavorites && hidden.includes(rowKey(row))) return false;
    return folderHolds(folder, factsOf(row, unread(row)), folder.pinnedChatKeys);
  });
}

export const factsOf = (row: ListRow, unread: number): ChatFacts => ({ key: rowKey(row), kind: row.kind, unread, muted: row.muted });

/** "3/150" (mentions and unread in full), else the one count, above 99 as "99+"; empty when nothing is unread. */
export function badgeText(unread: number, mentions: number): string {
  const n = (v: number) => (v > 99 ? '99+' : String(v));
  if (mentions > 0 && unread > 0) return `${mentions}/${unread}`;
  if (mentions > 0) return n(mentions);
  return unread > 0 ? n(unread) : '';
}

export interface PreviewTexts {
  callMissedFrom: string;
  callMissed: string;
  callEndedWithDuration: string;
  callEnded: string;
  callNoAnswer: string;
  callDeclined: string;
  videoNote: string;
}

/** Seconds as minutes:seconds ("75" → "1:15"); null unless a positive whole number. */
export function callDuration(content: string): string | null {
  const seconds = Number(content.trim());
  if (!content.trim() || !Number.isInteger(seconds) || seconds <= 0) return null;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/**
 * The preview line of a last message (before the file-kind fallback of an empty text): its first
 * line as plain text, mentions by name where known, custom emoji kept for the expression renderer.
 */
export function previewText(last: LastMessagePreview | null, kind: ListRow['kind'], t: PreviewTexts, userName: (id: string) => string | null = lookupUserName): string {
  if (!last) return '';
  const content = typeof last.content === 'string' ? last.content : '';
  switch (last.message_subtype) {
    case 'call_missed':
      return content.trim() ? t.callMissedFrom.replace('{name}', content.trim()) : t.callMissed;
    case 'call_ended': {
      const duration = callDuration(content);
      return duration ? t.callEndedWithDuration.replace('{duration}', duration) : t.callEnded;
    }
    case 'call_no_answer':
      return t.callNoAnswer;
    case 'call_declined':
      return t.callDeclined;
    case 'video_note':
      return t.videoNote;
  }
  let text = content.trim();
  if (kind === 'public') text = text.replace(/^от\s+[^:\n]+:\s*/i, '');
  if (text === 'Сообщение удалено' || text === 'Message deleted') return '';
  const line = text.split('\n')[0] ?? '';
  return markupToPlainText(line, { userName, keepExpressions: true }).split('\n')[0] ?? '';
}

/** The preview of a last message with no text but files, by its first file's type. */
export function fileKindPreview(mime: string, t: (key: 'messages.voiceMessagePreview' | 'app.filterMusic' | 'app.filePreview') => string): string {
  if (mime.startsWith('audio/')) return t(mime.includes('ogg') || mime.includes('webm') ? 'messages.voiceMessagePreview' : 'app.filterMusic');
  return t('app.filePreview');
}

/** The first file of a last message: its picture leads the line, and its type names a message of files alone. */
export function previewFileId(last: LastMessagePreview | null): number | null {
  if (!last) return null;
  const first = Array.isArray(last.file_ids) ? Number(last.file_ids[0]) : NaN;
  return Number.isSafeInteger(first) && first > 0 ? first : null;
}

/** Today: the time of day; otherwise dd.mm.yyyy. */
export function rowTime(at: string | undefined, now: Date = new Date()): string {
  if (!at) return '';
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return '';
  if (d.toDateString() === now.toDateString()) return d.toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit' });
  return d.toLocaleDateString('ru-RU', { day: '2-digit', month: '2-digit', year: 'numeric' });
}
