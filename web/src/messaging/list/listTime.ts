// The list's day labels and message times in the interface language, each remembered once made
// (the date formatting is slow).
import { formatDate as formatDay } from '../../shell/i18n';
import { localDayKey } from './rows';

const dayLabels = new Map<string, string>();

export interface DayWords {
  today: string;
  yesterday: string;
}

/** The day label, remembered per day, language, words and today (the date formatting is slow). */
export function dayLabel(time: number, language: string, words: DayWords, now = Date.now()): string {
  const key = `${localDayKey(time)}|${language}|${words.today}|${words.yesterday}|${localDayKey(now)}`;
  let label = dayLabels.get(key);
  if (label === undefined) {
    if (dayLabels.size > 512) dayLabels.clear();
    dayLabels.set(key, (label = formatDayLabel(time, language, words, now)));
  }
  return label;
}

function formatDayLabel(time: number, language: string, labels: DayWords, now: number): string {
  const today = localDayKey(now);
  const yesterday = new Date(now);
  yesterday.setDate(yesterday.getDate() - 1);
  const day = localDayKey(time);
  if (day === today) return labels.today;
  if (day === localDayKey(yesterday.getTime())) return labels.yesterday;
  const sameYear = new Date(time).getFullYear() === new Date(now).getFullYear();
  return formatDay(time, language, sameYear ? { day: 'numeric', month: 'long' } : { day: 'numeric', month: 'long', year: 'numeric' });
}

/** Formatters per language and clock, each with the minutes it formatted (formatting is slow). */
const formatters = new Map<string, { format: Intl.DateTimeFormat; minutes: Map<number, string> }>();
const MINUTES_KEPT = 2048;
// Since 1973 every zone's offset is whole minutes, so one minute of time shows one hour and minute.
const WHOLE_MINUTE_OFFSETS_FROM = Date.UTC(1973, 0, 1);

export function formatMessageTime(iso: string | null, language: string, format: string): string {
  const t = iso ? Date.parse(iso) : NaN;
  if (!Number.isFinite(t)) return '';
  const twelve = format === '12';
  const key = `${language}|${twelve}`;
  let f = formatters.get(key);
  if (!f) {
    let format: Intl.DateTimeFormat;
    try {
      format = new Intl.DateTimeFormat(language, { hour: twelve ? 'numeric' : '2-digit', minute: '2-digit', hour12: twelve });
    } catch {
      format = new Intl.DateTimeFormat('en', { hour: twelve ? 'numeric' : '2-digit', minute: '2-digit', hour12: twelve });
    }
    formatters.set(key, (f = { format, minutes: new Map() }));
  }
  if (t < WHOLE_MINUTE_OFFSETS_FROM) return f.format.format(t);
  const minute = Math.floor(t / 60_000);
  let text = f.minutes.get(minute);
  if (text === undefined) {
    text = f.format.format(t);
    if (f.minutes.size >= MINUTES_KEPT) f.minutes.clear();
    f.minutes.set(minute, text);
  }
  return text;
}
