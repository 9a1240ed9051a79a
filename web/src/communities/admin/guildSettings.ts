// The guild settings dialog's rules apart from its tabs: the link field, the general tab's save
// body, the audit log's wording and live filter, and the moderation clock.
import { backgroundBody, type BackgroundChoice, type NotificationLevel } from './channelSettings';

type Json = Record<string, unknown>;

/** A bot login while typing: lower case, only a-z, 0-9 and "_" kept, at most 32. */
export const botLoginInput = (text: string) => text.toLowerCase().replace(/[^a-z0-9_]/g, '').slice(0, 32);

/** The guild bots' lookup field: as a login, and "@" may stay. */
export const botLookupInput = (text: string) => text.toLowerCase().replace(/[^a-z0-9_@]/g, '');

export interface GeneralCopy {
  name: string;
  slug: string;
  searchable: boolean;
  avatarUrl: string;
  bannerUrl: string;
  description: string;
  background: BackgroundChoice;
  level: NotificationLevel;
  levelTouched: boolean;
  welcomeChannelId: number | null;
  /** The fresh detail read succeeded. */
  detailRead: boolean;
}

export type GeneralProblem = 'guilds.enterGuildName' | 'errors.minLength' | 'app.linkTooShort';

export function generalProblem(copy: GeneralCopy): GeneralProblem | null {
  const name = copy.name.trim();
  if (!name) return 'guilds.enterGuildName';
  if (name.length < 2) return 'errors.minLength';
  const slug = copy.slug.trim();
  if (slug && slug.length < 3) return 'app.linkTooShort';
  return null;
}

export function generalSaveBody(copy: GeneralCopy): Json {
  const orNull = (v: string) => v.trim() || null;
  const body: Json = {
    name: copy.name.trim(),
    slug: orNull(copy.slug),
    searchable: copy.searchable,
    avatar_url: orNull(copy.avatarUrl),
    banner_url: orNull(copy.bannerUrl),
    description: orNull(copy.description),
  };
  if (copy.detailRead || copy.levelTouched) body.notification_settings = { level: copy.level };
  if (copy.detailRead) body.welcome_channel_id = copy.welcomeChannelId;
  body.default_chat_background = backgroundBody(copy.background);
  return body;
}

const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/gif', 'image/webp'];
export const AVATAR_LIMIT = 5 * 1024 * 1024;

/** An avatar or banner file before any upload: the type (none passes) and the size. */
export function imageProblem(file: { type: string; size: number }): 'types' | 'size' | null {
  if (file.type && !AVATAR_TYPES.includes(file.type)) return 'types';
  if (file.size > AVATAR_LIMIT) return 'size';
  return null;
}

/** How long ago a member joined: "just now" under a minute, then minutes to weeks up to 30 days, else the date. */
export function joinedAgoText(joinedAt: unknown, now: number, locale: string, t: (key: 'app.justNow' | 'app.joinedAgoMin' | 'app.joinedAgoHour' | 'app.joinedAgoDay' | 'app.joinedAgoWeek') => string): string | null {
  const at = typeof joinedAt === 'string' ? Date.parse(joinedAt) : NaN;
  if (!Number.isFinite(at)) return null;
  const age = Math.max(0, now - at);
  const n = (size: number) => String(Math.floor(age / size));
  if (age < 60_000) return t('app.justNow');
  if (age < 3_600_000) return t('app.joinedAgoMin').replace('{n}', n(60_000));
  if (age < 86_400_000) return t('app.joinedAgoHour').replace('{n}', n(3_600_000));
  if (age < 7 * 86_400_000) return t('app.joinedAgoDay').replace('{n}', n(86_400_000));
  if (age <= 30 * 86_400_000) return t('app.joinedAgoWeek').replace('{n}', n(7 * 86_400_000));
  return new Date(at).toLocaleDateString(locale);
}

/** An absolute time with numeric year and two-digit month, day, hour, minute and second. */
export const absoluteTimeText = (at: number, locale: string) =>
  new Date(at).toLocaleString(locale, { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit' });

/** The text an audit entry is searched in: its fields and detail values, lower-cased. */
export function auditSearchText(entry: Json): string {
  const details = entry.details && typeof entry.details === 'object' ? Object.values(entry.details as Json) : [];
  const values = [entry.action_type, entry.actor_display_name || entry.actor_username, entry.actor_username, entry.actor_user_id, entry.target_type, entry.target_id, ...details];
  return values
    .filter((v) => typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean')
    .map(String)
    .join(' \u0000 ')
    .toLowerCase();
}

/** Whether a live entry belongs atop the open audit tab. */
export function auditEntryMatches(entry: Json, query: string, actionType: string): boolean {
  if (actionType && entry.action_type !== actionType) return false;
  const text = auditSearchText(entry);
  return query.trim().toLowerCase().split(/\s+/).filter(Boolean).every((word) => text.includes(word));
}

/** A timeout's time left: "1 д 02:03:04", "2:03:04", "0:59"; nothing once it ran out. */
export function timeLeftText(expiresAt: unknown, now: number): string | null {
  const at = typeof expiresAt === 'string' ? Date.parse(expiresAt) : NaN;
  if (!Number.isFinite(at) || at <= now) return null;
  let s = Math.ceil((at - now) / 1000);
  const days = Math.floor(s / 86400);
  s -= days * 86400;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  if (days > 0) return `${days} д ${two(h)}:${two(m)}:${two(sec)}`;
  if (h > 0) return `${h}:${two(m)}:${two(sec)}`;
  return `${m}:${two(sec)}`;
}

export const TIMEOUT_DURATIONS: { key: 'guilds.timeoutDuration1m' | 'guilds.timeoutDuration5m' | 'guilds.timeoutDuration10m' | 'guilds.timeoutDuration1h' | 'guilds.timeoutDuration1d' | 'guilds.timeoutDuration1w'; ms: number }[] = [
  { key: 'guilds.timeoutDuration1m', ms: 60_000 },
  { key: 'guilds.timeoutDuration5m', ms: 300_000 },
  { key: 'guilds.timeoutDuration10m', ms: 600_000 },
  { key: 'guilds.timeoutDuration1h', ms: 3_600_000 },
  { key: 'guilds.timeoutDuration1d', ms: 86_400_000 },
  { key: 'guilds.timeoutDuration1w', ms: 604_800_000 },
];
