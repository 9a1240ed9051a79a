// The rules of publics that hold no state: the form checks of the create and edit
// dialogs, the counted words, the composer's file limits, the comment thread's day
// sections and groups, the subscription entries and which chat opens after leaving a public.
import { checkUploadSize } from '../../messaging/composer/uploads';
import type { LastMessagePreview } from '../../messaging/seams';
import { formatTranslation, getCurrentLanguage, pluralForm, translate } from '../../shell/i18n';
import { isRecord } from '../../shell/core/isRecord';
import { slugFromName } from '../slugs';

export const MAX_TITLE = 255;
export const MAX_DESCRIPTION = 2000;
export const MIN_SLUG = 3;
export const POST_PAGE = 25;
export const MAX_POST_FILES = 10;
export const MAX_POST_FILE_BYTES = 104_857_600;
export const SUBSCRIBER_PAGE = 50;
export const AUDIT_PAGE = 30;
export const GROUP_GAP_SECONDS = 300;

export type FormError = 'app.titleRequired' | 'app.titleTooLong' | 'app.descriptionTooLong' | 'app.linkTooShort';

/**
 * The checks of the create and edit dialogs; answers the first error or the link name to send
 * (empty: left out). Creating falls back to the name derived from the title; editing does not.
 */
export function checkPublicForm(fields: { title: string; slug: string; description: string }, mode: 'create' | 'edit'): { error: FormError } | { slug: string } {
  const title = fields.title.trim();
  if (!title) return { error: 'app.titleRequired' };
  if (title.length > MAX_TITLE) return { error: 'app.titleTooLong' };
  if (fields.description.trim().length > MAX_DESCRIPTION) return { error: 'app.descriptionTooLong' };
  const slug = fields.slug.trim() || (mode === 'create' ? slugFromName(title) : '');
  if (slug && slug.length < MIN_SLUG) return { error: 'app.linkTooShort' };
  return { slug };
}

const COUNTED = {
  subscriber: { One: 'app.subscriberOne', Few: 'app.subscriberFew', Many: 'app.subscriberMany' },
  comments: { One: 'app.commentsOne', Few: 'app.commentsFew', Many: 'app.commentsMany' },
} as const;

export const subscriberKey = (n: number, language = getCurrentLanguage()) => COUNTED.subscriber[pluralForm(n, language)];
export const commentsKey = (n: number, language = getCurrentLanguage()) => COUNTED.comments[pluralForm(n, language)];
/** "21 подписчик", "22 подписчика", "12 подписчиков": the count with its word in the interface language. */
export const subscriberCount = (n: number, text: (key: ReturnType<typeof subscriberKey>) => string) => `${n} ${text(subscriberKey(n))}`;

/** Files added to a post: refused ones with their text, those beyond ten dropped with the limit text. */
export function addPostFiles<F extends { size: number }>(held: readonly F[], added: readonly F[]): { files: F[]; error: string | null } {
  const files = [...held];
  let error: string | null = null;
  for (const file of added) {
    const check = checkUploadSize(file, MAX_POST_FILE_BYTES);
    if (!check.valid) {
      error = check.error || translate().app.publicFileRefused;
      continue;
    }
    if (files.length >= MAX_POST_FILES) {
      error = formatTranslation(translate().app.publicTooManyFiles, { n: MAX_POST_FILES });
      continue;
    }
    files.push(file);
  }
  return { files, error };
}

/** A subscriber-list failure: forbidden ones read "access denied", others their own text. */
export const isAccessDenied = (message: string) => /403|Forbidden|доступ|access/i.test(message);

// ---------------------------------------------------------------------------------------------
// Comments

export interface CommentLike {
  id: number;
  author_id: number;
  created_at: string;
}

export interface CommentGroup<C> {
  authorId: number;
  own: boolean;
  comments: C[];
}

export interface DaySection<C> {
  /** Local calendar day, "yyyy-mm-dd". */
  day: string;
  label: string;
  groups: CommentGroup<C>[];
}

const dayKey = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

/** "Сегодня", "Вчера" (in every language), else day and month, and the year when it is not this one. */
export function dayLabel(at: Date, now: Date, locale: string): string {
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (dayKey(at) === dayKey(now)) return 'Сегодня';
  if (dayKey(at) === dayKey(yesterday)) return 'Вчера';
  return at.toLocaleDateString(locale, { day: 'numeric', month: 'long', ...(at.getFullYear() === now.getFullYear() ? {} : { year: 'numeric' }) });
}

/**
 * The thread in day sections; in each, consecutive comments of one author less than 300 s apart
 * form one group (the viewer's own comments too: they are drawn one by one but joined the same way).
 */
export function commentSections<C extends CommentLike>(comments: readonly C[], ownId: number | null, now: Date, locale: string): DaySection<C>[] {
  const sections: DaySection<C>[] = [];
  let lastAt = 0;
  for (const c of comments) {
    const at = new Date(c.created_at);
    const day = dayKey(at);
    let section = sections[sections.length - 1];
    if (!section || section.day !== day) {
      section = { day, label: dayLabel(at, now, locale), groups: [] };
      sections.push(section);
    }
    const group = section.groups[section.groups.length - 1];
    if (group && group.authorId === c.author_id && (at.getTime() - lastAt) / 1000 < GROUP_GAP_SECONDS) group.comments.push(c);
    else section.groups.push({ authorId: c.author_id, own: c.author_id === ownId, comments: [c] });
    lastAt = at.getTime();
  }
  return sections;
}

// ---------------------------------------------------------------------------------------------
// Subscriptions

export interface Subscription {
  id: number;
  title: string;
  owner_id: number;
  owner_display_name: string | null;
  owner_username: string | null;
  avatar_url: string | null;
  notifications_enabled: boolean;
  last_message: LastMessagePreview | null;
}

const textOrNull = (v: unknown) => (typeof v === 'string' ? v : null);

/** One entry of the subscription list reduced to its fields; null when it has no id. */
export function toSubscription(value: unknown): Subscription | null {
  if (!isRecord(value) || typeof value.id !== 'number') return null;
  const last = isRecord(value.last_message) && typeof value.last_message.created_at === 'string' ? value.last_message : null;
  return {
    id: value.id,
    title: typeof value.title === 'string' ? value.title : '',
    owner_id: typeof value.owner_id === 'number' ? value.owner_id : 0,
    owner_display_name: textOrNull(value.owner_display_name),
    owner_username: textOrNull(value.owner_username),
    avatar_url: textOrNull(value.avatar_url),
    notifications_enabled: value.notifications_enabled !== false,
    last_message: last
      ? { content: typeof last.content === 'string' ? last.content : '', created_at: last.created_at as string, user_id: typeof last.user_id === 'number' ? last.user_id : 0, file_ids: last.file_ids, message_subtype: last.message_subtype }
      : null,
  };
}

const timeOf = (at: string | undefined | null) => {
  const t = at ? Date.parse(at) : NaN;
  return Number.isNaN(t) ? 0 : t;
};

/** After leaving the open public: the subscription with the newest post (none counts as oldest), else null. */
export function nextPublic(subscriptions: readonly Subscription[], left: number): number | null {
  let best: Subscription | null = null;
  for (const s of subscriptions) {
    if (s.id === left) continue;
    if (!best || timeOf(s.last_message?.created_at) > timeOf(best.last_message?.created_at)) best = s;
  }
  return best?.id ?? null;
}

/** The direct chat with the newest last message, else null. */
export function newestDirect(directs: readonly { userId: number; channelId: number }[], previews: Record<string, { created_at: string } | null | undefined>): number | null {
  let best: { userId: number; at: number } | null = null;
  for (const d of directs) {
    const at = timeOf(previews[String(d.channelId)]?.created_at);
    if (!best || at > best.at) best = { userId: d.userId, at };
  }
  return best?.userId ?? null;
}

/** A page of posts merged into the shown ones: by id, the newer copy wins, in id order. */
export function mergePosts<P extends { id: number }>(shown: readonly P[], page: readonly P[]): P[] {
  const byId = new Map<number, P>();
  for (const p of shown) byId.set(p.id, p);
  for (const p of page) byId.set(p.id, p);
  return [...byId.values()].sort((a, b) => a.id - b.id);
}
