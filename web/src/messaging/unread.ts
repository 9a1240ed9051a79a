// Unread and mention counts of chats and guilds, the badge total, and the typing indicator's text.
// Pure functions over the chat view's maps, so the view and its tests compute them alike.

import { formatNumber, formatTranslation, type Dictionary } from '../shell/i18n';

export interface ChannelUnread {
  unread: number;
  mentions: number;
}

export type ChannelUnreadMap = Record<string, ChannelUnread>;

const count = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) && v > 0 ? v : 0);

/**
 * The channel map after a refresh: the server's counts, mentions never above the count and
 * never raised by a refresh, and nothing for the open channel. A channel in `countedLive` got
 * live messages while the refresh was on its way, which the server's answer may predate: it keeps
 * the larger of the two counts.
 */
export function refreshedChannelUnread(
  previous: ChannelUnreadMap,
  counts: Record<string, unknown>,
  openChannelId: number | null,
  countedLive: ReadonlySet<string> = new Set(),
): ChannelUnreadMap {
  const next: ChannelUnreadMap = {};
  for (const id of new Set([...Object.keys(counts), ...countedLive])) {
    const shown = previous[id];
    const raced = countedLive.has(id) && !!shown;
    const n = Math.max(count(counts[id]), raced ? shown.unread : 0);
    if (n === 0 || (openChannelId !== null && String(openChannelId) === id)) continue;
    next[id] = { unread: n, mentions: Math.min(shown?.mentions ?? 0, n) };
  }
  return next;
}

/** A guild map from the server with the open channel's guild at 0. */
export function guildMap(server: Record<string, unknown> | undefined, openGuildId: number | null): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [id, v] of Object.entries(server ?? {})) out[id] = count(v);
  if (openGuildId !== null) out[String(openGuildId)] = 0;
  return out;
}

export interface BadgeInput {
  channels: ChannelUnreadMap;
  /** The guild of each known channel; null for direct and group chats. */
  guildOfChannel: (channelId: string) => number | null | undefined;
  /** Channel ids of direct chats (from the direct-message list) and of group conversations. */
  directChannelIds: ReadonlySet<string>;
  groupChannelIds: ReadonlySet<string>;
  hiddenChannelIds: ReadonlySet<string>;
  guildCounts: Record<string, number>;
  guildMentions: Record<string, number>;
}

export interface GuildTotals {
  unread: Record<string, number>;
  mentions: Record<string, number>;
}

/** Per-guild sums of known channels; guilds without channel counts take the server's figure. */
export function guildTotals(input: BadgeInput): GuildTotals {
  const unread: Record<string, number> = {};
  const mentions: Record<string, number> = {};
  for (const [id, entry] of Object.entries(input.channels)) {
    const guild = input.guildOfChannel(id);
    if (guild === null || guild === undefined) continue;
    const key = String(guild);
    unread[key] = (unread[key] ?? 0) + entry.unread;
    mentions[key] = (mentions[key] ?? 0) + entry.mentions;
  }
  for (const [guild, n] of Object.entries(input.guildCounts)) {
    if (unread[guild] === undefined) {
      unread[guild] = n;
      mentions[guild] ??= 0;
    }
  }
  for (const [guild, n] of Object.entries(input.guildMentions)) mentions[guild] = Math.max(mentions[guild] ?? 0, n);
  return { unread, mentions };
}

/** What the application badge shows: visible direct chats, all group chats, all guilds. */
export function badgeTotal(input: BadgeInput): number {
  let direct = 0;
  for (const [id, entry] of Object.entries(input.channels)) {
    if (input.groupChannelIds.has(id) || (input.directChannelIds.has(id) && !input.hiddenChannelIds.has(id))) direct += entry.unread;
  }
  const guilds = Object.values(guildTotals(input).unread).reduce((a, b) => a + b, 0);
  return direct + guilds;
}

export interface TypingUser {
  user_id: number;
  username?: string | null;
  display_name?: string | null;
}

export type TypingTexts = Pick<Dictionary['messages'], 'typingSomeone' | 'typingOne' | 'typingMany'>;

/** "Anna печатает", "Anna и ещё 2 печатают", in the interface language. */
export function typingText(users: readonly TypingUser[], texts: TypingTexts, language: string): string {
  const first = users[0];
  const name = first && (first.display_name || first.username);
  if (!name) return texts.typingSomeone;
  if (users.length === 1) return formatTranslation(texts.typingOne, { name });
  return formatTranslation(texts.typingMany, { name, count: formatNumber(users.length - 1, language) });
}

/** A channel or public id from a frame: a safe positive integer, also written as digits. */
export function frameId(value: unknown): number | null {
  const n = typeof value === 'string' && /^\d{1,16}$/.test(value) ? Number(value) : value;
  return typeof n === 'number' && Number.isSafeInteger(n) && n > 0 ? n : null;
}
