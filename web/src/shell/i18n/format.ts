// Numbers, counts, sizes, dates and durations as the interface language writes them. Every
// screen formats through these, so a German window never shows "12/24/26" or an English "KB".
import type { DictionaryKey } from './dictionaries';
import { getLocaleForLanguage, pluralForm, type PluralForm } from './languages';
import { formatTranslation } from './useTranslation';

type Moment = number | string | Date;

const toDate = (at: Moment): Date | null => {
  const date = at instanceof Date ? at : new Date(typeof at === 'string' ? Date.parse(at) : at);
  return Number.isNaN(date.getTime()) ? null : date;
};

export function formatNumber(n: number, language: string, options?: Intl.NumberFormatOptions): string {
  return new Intl.NumberFormat(getLocaleForLanguage(language), options).format(n);
}

/** The three dictionary keys of a counted noun ("{n} участник", "{n} участника", "{n} участников"). */
export type CountedKeys = Readonly<Record<PluralForm, DictionaryKey>>;

/** "2 участника": the form the language's plural rules ask for, with the number written its way. */
export function countText(n: number, language: string, keys: CountedKeys, text: (key: DictionaryKey) => string): string {
  return formatTranslation(text(keys[pluralForm(n, language)]), { n: formatNumber(n, language) });
}

const SIZE_UNITS = ['byte', 'kilobyte', 'megabyte', 'gigabyte'] as const;

/** A file size in the largest unit that fits (steps of 1024), at most two decimals. */
export function formatBytes(bytes: number, language: string): string {
  const value = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  const k = value < 1 ? 0 : Math.min(SIZE_UNITS.length - 1, Math.floor(Math.log(value) / Math.log(1024)));
  return formatNumber(value / 1024 ** k, language, { style: 'unit', unit: SIZE_UNITS[k], unitDisplay: 'short', maximumFractionDigits: 2 });
}

export interface DateOptions {
  /** The user's clock setting; absent: the language's own. */
  hour12?: boolean;
}

/** A calendar date ("24.12.2026", "12/24/2026", "2026/12/24"); '' for a time that cannot be read. */
export function formatDate(at: Moment, language: string, options: Intl.DateTimeFormatOptions = { dateStyle: 'short' }): string {
  const date = toDate(at);
  return date ? new Intl.DateTimeFormat(getLocaleForLanguage(language), options).format(date) : '';
}

/** A date with its time of day, the clock as the user set it. */
export function formatDateTime(at: Moment, language: string, { hour12 }: DateOptions = {}): string {
  return formatDate(at, language, { dateStyle: 'short', timeStyle: 'short', ...(hour12 === undefined ? {} : { hour12 }) });
}

/** The time of day alone, hours and minutes. */
export function formatTime(at: Moment, language: string, { hour12 }: DateOptions = {}): string {
  return formatDate(at, language, { hour: '2-digit', minute: '2-digit', ...(hour12 === undefined ? {} : { hour12 }) });
}

const DURATION_UNITS: [Intl.NumberFormatOptions['unit'], number][] = [
  ['day', 86_400_000],
  ['hour', 3_600_000],
  ['minute', 60_000],
  ['second', 1000],
];

/** A length of time in at most two units, largest first, stopping at a zero unit after a non-zero one. */
export function formatDuration(ms: unknown, language: string): string | null {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms <= 0) return null;
  const parts: string[] = [];
  let rest = ms;
  for (const [unit, size] of DURATION_UNITS) {
    const n = Math.floor(rest / size);
    rest -= n * size;
    if (n === 0) {
      if (parts.length) break;
      continue;
    }
    parts.push(formatNumber(n, language, { style: 'unit', unit, unitDisplay: 'short' }));
    if (parts.length === 2) break;
  }
  return parts.length ? parts.join(' ') : null;
}

const RELATIVE: [Intl.RelativeTimeFormatUnit, number, number][] = [
  ['second', 1000, 60_000],
  ['minute', 60_000, 3_600_000],
  ['hour', 3_600_000, 86_400_000],
  ['day', 86_400_000, 7 * 86_400_000],
  ['week', 7 * 86_400_000, Infinity],
];

export interface RelativeOptions {
  /** Whole units counted towards zero ("59 minutes" stays "59 minutes ago", not "1 hour ago"). */
  floor?: boolean;
  style?: Intl.RelativeTimeFormatStyle;
  /** "yesterday" instead of "1 day ago". */
  numeric?: 'auto' | 'always';
}

/** A past or future time relative to now in the language's words ("5 minutes ago", "vor 5 Min."). */
export function formatRelativeTime(at: number, now: number, language: string, { floor = false, style = 'long', numeric = 'auto' }: RelativeOptions = {}): string {
  const delta = at - now;
  const [unit, size] = RELATIVE.find(([, , below]) => Math.abs(delta) < below)!;
  const count = floor ? Math.trunc(delta / size) : Math.round(delta / size);
  return new Intl.RelativeTimeFormat(getLocaleForLanguage(language), { numeric, style }).format(count, unit);
}
