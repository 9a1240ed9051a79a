// The inbox entries as the bell's list shows them: reading the server's records, their titles,
// icons and ages, which entries and header buttons show, and what a click opens.
import type { TextKey } from '../../shell/api/deps';
import { formatTranslation } from '../../shell/i18n/useTranslation';
import { lookupUserName, markupToPlainText } from '../../messaging/markup';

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

// The server writes these bodies in English; the name is read from them only when no name of the
// user is known here.
const SERVER_BODY_ENDS: Record<string, string> = {
  friend_request: ' wants to add you as a friend',
  friend_accepted: ' accepted your friend request',
};

/** The user a friend entry is about, by the names known here, else from the server's text. */
function friendName(n: Pick<InboxNotification, 'type' | 'body' | 'source_id'>, names: (id: string) => string | null): string | null {
  const known = n.source_id !== null ? names(String(n.source_id)) : null;
  if (known) return known;
  const end = SERVER_BODY_ENDS[n.type];
  return end && n.body.endsWith(end) && n.body.length > end.length ? n.body.slice(0, -end.length) : null;
}

/**
 * The entry's second line in the interface language: a friend entry from its kind and user, any
 * other body as plain text with its mentions read as names.
 */
export function bodyOf(n: Pick<InboxNotification, 'type' | 'body' | 'source_id'>, t: Text, names: (id: string) => string | null = lookupUserName): string {
  if (n.type === 'friend_request' || n.type === 'friend_accepted') {
    const name = friendName(n, names);
    return name ? formatTranslation(t(n.type === 'friend_request' ? 'app.notificationFriendRequestBody' : 'app.notificationFriendAcceptedBody'), { name }) : '';
  }
  return n.body ? markupToPlainText(n.body, { userName: names }).replace(/\s*\n\s*/g, ' ') : '';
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
export function ageOf(createdAt: string, now: number, t: Text, locale: string): string {
  const at = Date.parse(createdAt);
  if (Number.isNaN(at)) return '';
  const ms = Math.max(0, now - at);
  if (ms < MINUTE) return t('app.notificationJustNow');
  if (ms < 60 * MINUTE) return formatTranslation(t('app.notificationMinAgo'), { n: Math.floor(ms / MINUTE) });
  if (ms < 24 * 60 * MINUTE) return formatTranslation(t('app.notificationHourAgo'), { n: Math.floor(ms / (60 * MINUTE)) });
  if (ms < 7 * 24 * 60 * MINUTE) return formatTranslation(t('app.notificationDayAgo'), { n: Math.floor(ms / (24 * 60 * MINUTE)) });
  return new Date(at).toLocaleDateString(locale, { day: 'numeric', month: 'short' });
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
