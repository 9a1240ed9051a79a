// The last-seen wording of profiles and friend rows.
import { dictionaryText, type TextKey } from '../../shell/api/deps';
import { getCurrentLanguage } from '../../shell/i18n/useTranslation';

type Lookup = (key: TextKey) => string;

const withN = (text: string, n: number) => text.replace('{n}', String(n));

/** "онлайн" for the present statuses, else how long ago `lastSeen` was, as far as privacy lets. */
export function formatLastSeen(
  lastSeen: string | number | Date | null | undefined,
  status: unknown,
  visibility: unknown = 'everyone',
  options: { now?: number; t?: Lookup; locale?: string } = {},
): string {
  const t = options.t ?? dictionaryText;
  if (status === 'online') return t('lastSeen.online');
  if (status === 'idle') return t('lastSeen.away');
  if (status === 'dnd') return t('lastSeen.dnd');
  const at = lastSeen === null || lastSeen === undefined || lastSeen === '' ? NaN : new Date(lastSeen).getTime();
  if (visibility === 'nobody' || !Number.isFinite(at)) return t('lastSeen.recently');
  const now = options.now ?? Date.now();
  const s = Math.max(0, Math.floor((now - at) / 1000));
  if (s <= 1) return t('lastSeen.justNow');
  if (s < 10) return withN(t('lastSeen.secondsAgo'), s);
  if (s < 60) return withN(t('lastSeen.secondsAgo'), Math.floor(s / 10) * 10);
  const m = Math.floor(s / 60);
  if (m < 60) return withN(t('lastSeen.minutesAgo'), m);
  const h = Math.floor(m / 60);
  if (h < 24) return withN(t('lastSeen.hoursAgo'), h);
  const d = Math.floor(h / 24);
  if (d < 2) return t('lastSeen.yesterday');
  if (d < 7) return withN(t('lastSeen.daysAgo'), d);
  const date = new Date(at);
  const sameYear = date.getFullYear() === new Date(now).getFullYear();
  return date.toLocaleDateString(options.locale ?? getCurrentLanguage(), { day: 'numeric', month: 'long', ...(sameYear ? {} : { year: 'numeric' }) });
}
