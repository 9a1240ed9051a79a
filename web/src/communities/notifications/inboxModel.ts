// The inbox entries as the bell's list shows them: reading the server's records, their titles,
// icons and ages, which entries and header buttons show, and what a click opens.
import type { TextKey } from '../../shell/api/deps';
import { formatDate, formatNumber } from '../../shell/i18n/format';
import { formatTranslation } from '../../shell/i18n/useTranslation';

export const INBOX_PAGE = 50;

export interface InboxNotification {
  id: number;
  type: string;
  title: string;
  body: string;
  is_read: boolean;
  created_at: string;
  source_id: number | null;
  channel_id: number | null;
  guild_id: number | null;
}

export type InboxFilter = 'all' | 'unread';

type Json = Record<string, unknown>;
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0;
const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The list of an answer: entries without an id are dropped, missing fields read as empty. */
export function readNotifications(answer: unknown): InboxNotification[] {
  const rows = answer && typeof answer === 'object' && Array.isArray((answer as Json).notifications) ? ((answer as Json).notifications as unknown[]) : [];
  const out: InboxNotification[] = [];
  for (const row of rows) {
    if (!row || typeof row !== 'object') continue;
    const r = row as Json;
    if (!isId(r.id)) continue;
    out.push({
      id: r.id,
      type: text(r.type),
      title: text(r.title),
      body: text(r.body),
      is_read: r.is_read === true || r.is_read === 1,
      created_at: text(r.created_at),
      source_id: isId(r.source_id) ? r.source_id : null,
      channel_id: isId(r.channel_id) ? r.channel_id : null,
      guild_id: isId(r.guild_id) ? r.guild_id : null,
    });
  }
  return out;
}

/** The channel a title names: the word after its final white space and "#". */
export function channelOfTitle(title: string): string | null {
  const m = /\s#(\S+)$/.exec(title);
  return m ? m[1]! : null;
}

type Text = (key: TextKey) => string;

export function titleOf(n: Pick<InboxNotification, 'type' | 'title'>, t: Text): string {
  const channel = channelOfTitle(n.title);
  const withChannel = (key: TextKey, plain: TextKey) => (channel === null ? t(plain) : formatTranslation(t(key), { channel }));
  switch (n.type) {
    case 'public_message':
      return withChannel('app.notificationNewMessageIn', 'app.notificationNewMessage');
    case 'mention':
      return t('messages.youWereMentioned');
    case 'reply':
      return withChannel('app.notificationReplyIn', 'app.notificationReply');
    case 'friend_request':
      return t('app.notificationFriendRequest');
    case 'friend_accepted':
      return t('app.notificationFriendAccepted');
    case 'system':
      return t('app.notificationSystem');
    default:
      return n.title;
  }
}

// The server writes a friend entry's body as an English sentence that starts with the person's
// name; the name is read from it only when the name cache does not know the person.
const SERVER_FRIEND_SENTENCES: Partial<Record<string, RegExp>> = {
  friend_request: /^(.+) wants to add you as a friend$/,
  friend_accepted: /^(.+) accepted your friend request$/,
};
const FRIEND_BODIES: Partial<Record<string, TextKey>> = {
  friend_request: 'app.notificationFriendRequestBody',
  friend_accepted: 'app.notificationFriendAcceptedBody',
};

/**
 * The line under the title in the interface language, drawn from the entry's kind and the person
 * it names (`source_id`); the server's own sentence stays for kinds this client does not draw and
 * for an entry whose person it cannot name. Posts, mentions and replies carry the message itself.
 */
export function bodyOf(n: Pick<InboxNotification, 'type' | 'body' | 'source_id'>, t: Text, nameOf: (userId: number) => string | null): string {
  const key = FRIEND_BODIES[n.type];
  if (!key) return n.body;
  const name = (n.source_id !== null ? nameOf(n.source_id) : null) ?? SERVER_FRIEND_SENTENCES[n.type]!.exec(n.body)?.[1] ?? null;
  return name ? formatTranslation(t(key), { name }) : n.body;
}

export function iconOf(type: string): { name: string; color: string } {
  switch (type) {
    case 'public_message':
      return { name: 'hashtag', color: 'var(--accent-blue, #3b82f6)' };
    case 'mention':
      return { name: 'notifications', color: 'var(--accent-yellow, #eab308)' };
    case 'reply':
      return { name: 'messages', color: 'var(--accent-green, #22c55e)' };
    case 'friend_request':
    case 'friend_accepted':
      return { name: 'friends', color: 'var(--accent-purple, #a855f7)' };
    default:
      return { name: 'notifications', color: 'var(--text-muted)' };
  }
}

const MINUTE = 60_000;

/** How long ago, rounded down; a week or more shows the day and the short month. */
export function ageOf(createdAt: string, now: number, t: Text, language: string): string {
  const at = Date.parse(createdAt);
  if (Number.isNaN(at)) return '';
  const ms = Math.max(0, now - at);
  const ago = (key: TextKey, unit: number) => formatTranslation(t(key), { n: formatNumber(Math.floor(ms / unit), language) });
  if (ms < MINUTE) return t('app.notificationJustNow');
  if (ms < 60 * MINUTE) return ago('app.notificationMinAgo', MINUTE);
  if (ms < 24 * 60 * MINUTE) return ago('app.notificationHourAgo', 60 * MINUTE);
  if (ms < 7 * 24 * 60 * MINUTE) return ago('app.notificationDayAgo', 24 * 60 * MINUTE);
  return formatDate(at, language, { day: 'numeric', month: 'short' });
}

export function shownEntries(list: InboxNotification[], filter: InboxFilter): InboxNotification[] {
  return filter === 'unread' ? list.filter((n) => !n.is_read) : list;
}

/** "Mark all read" follows the server's count, not the rows; "clear all" needs a row. */
export function headerButtons(unreadCount: number, list: InboxNotification[]): { markAll: boolean; clearAll: boolean } {
  return { markAll: unreadCount > 0, clearAll: list.length > 0 };
}

export type InboxTarget = { kind: 'public'; publicId: number } | { kind: 'message'; channelId: number; messageId: number; guildId: number | null } | null;

/** What a click opens: a public's post, a mention's or reply's message; anything else nothing. */
export function targetOf(n: InboxNotification): InboxTarget {
  if (n.type === 'public_message') return n.source_id !== null ? { kind: 'public', publicId: n.source_id } : null;
  if (n.type === 'mention' || n.type === 'reply') {
    return n.channel_id !== null && n.source_id !== null ? { kind: 'message', channelId: n.channel_id, messageId: n.source_id, guildId: n.guild_id } : null;
  }
  return null;
}
