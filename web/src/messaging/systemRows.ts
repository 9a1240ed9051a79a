// What the special rows of the message list say: a system notification's icon, tint and text, and
// the greeting and emoji of a guild's member-join message, chosen from the message id so every
// viewer and every reload shows the same one.

import { formatDate, formatTranslation, type Dictionary } from '../shell/i18n';

type Json = Record<string, unknown>;

export type NotificationTint = 'purple' | 'green' | 'blue' | 'emerald' | 'grey';

export interface NotificationLook {
  /** An emoji, or the name of an icon ("settings", "notifications"). */
  icon: string;
  tint: NotificationTint;
  text: string;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

export type SystemTexts = Dictionary['messages']['system'];

/** A notification's look; the text is drawn from its type and metadata in the interface language. */
export function notificationLook(record: object, userFallback: string, texts: SystemTexts): NotificationLook {
  const notification = record as { type?: unknown; content?: unknown; metadata?: unknown };
  const meta = (notification.metadata && typeof notification.metadata === 'object' ? notification.metadata : {}) as Json;
  const name = str(meta.display_name) || str(meta.username) || userFallback;
  const guild = str(meta.guild_name);
  const content = str(notification.content);
  switch (notification.type) {
    case 'guild_invite': {
      const code = str(meta.invite_code);
      return { icon: '🎉', tint: 'purple', text: code ? formatTranslation(texts.guildInviteCode, { guild, code }) : formatTranslation(texts.guildInvite, { guild }) };
    }
    case 'user_online':
      return { icon: '🟢', tint: 'green', text: formatTranslation(texts.userOnline, { name }) };
    case 'guild_update':
      return { icon: 'settings', tint: 'blue', text: content || formatTranslation(texts.guildUpdate, { guild }) };
    case 'user_joined_guild':
      return { icon: '👋', tint: 'emerald', text: formatTranslation(texts.userJoined, { name, guild }) };
    case 'user_left_guild':
      return { icon: '👋', tint: 'grey', text: formatTranslation(texts.userLeft, { name, guild }) };
    default:
      return { icon: 'notifications', tint: 'grey', text: content || texts.fallback };
  }
}

export const DAY_MS = 24 * 60 * 60 * 1000;

/** Under a day old: the time of day (the message time format); older: day and short month. */
export function notificationTime(createdAt: unknown, now: number, language: string, timeOfDay: (iso: string) => string): string {
  const at = typeof createdAt === 'string' ? Date.parse(createdAt) : NaN;
  if (!Number.isFinite(at)) return '';
  if (now - at < DAY_MS) return timeOfDay(createdAt as string);
  return formatDate(at, language, { day: 'numeric', month: 'short' });
}

// ---------------------------------------------------------------------------------------------
// Join messages

export const JOIN_EMOJI = ['👋', '🎉', '✨', '🥳', '🌟', '🚀', '💫', '🎈', '🌈', '🙌', '💙', '🪄'] as const;

/** The id mixed into an unsigned 32-bit value (the same on every client). */
export function joinHash(id: number): number {
  let s = id >>> 0;
  s = Math.imul(s ^ (s >>> 16), 73244475) >>> 0;
  s = Math.imul(s ^ (s >>> 16), 73244475) >>> 0;
  return (s ^ (s >>> 16)) >>> 0;
}

export interface JoinGreeting {
  before: string;
  after: string;
  emoji: string;
}

/** The greeting of a join message, from the interface language's phrases (each holds "{name}" once). */
export function joinGreeting(messageId: number, phrases: readonly string[]): JoinGreeting {
  const s = joinHash(messageId);
  const [before, after = ''] = phrases[s % phrases.length].split('{name}');
  return { before, after, emoji: JOIN_EMOJI[(s >>> 8) % JOIN_EMOJI.length] };
}

export function joinReactionLabel(messages: Pick<Dictionary['messages'], 'joinReactionAdd' | 'joinReactionRemove'>, pressed: boolean, emoji: string): string {
  return formatTranslation(pressed ? messages.joinReactionRemove : messages.joinReactionAdd, { emoji });
}
