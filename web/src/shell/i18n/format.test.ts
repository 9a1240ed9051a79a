import { describe, expect, it } from 'vitest';
import de from '../../locales/de.json';
import en from '../../locales/en.json';
import ja from '../../locales/ja.json';
import ru from '../../locales/ru.json';
import type { DictionaryKey } from './dictionaries';
import { countText, formatBytes, formatDate, formatDateTime, formatDuration, formatNumber, formatRelativeTime, formatTime, type CountedKeys } from './format';

const DICTIONARIES: Record<string, unknown> = { ru, en, de, ja };
const textIn = (language: string) => (key: DictionaryKey) => key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], DICTIONARIES[language]) as string;
const MEMBERS: CountedKeys = { One: 'app.membersCountOne', Few: 'app.membersCountFew', Many: 'app.membersCountMany' };

// Local wall-clock times, so the table reads the same in every time zone.
const EVENING = new Date(2026, 11, 24, 19, 23);
const NOW = EVENING.getTime();

describe('formatting in the interface language', () => {
  it.each([
    ['ru', ['1 участник', '2 участника', '5 участников', '21 участник', '1 000 участников'], '24.12.2026, 19:23', '19:23', '12 345,5', '1,5 кБ', '0 Б'],
    ['en', ['1 member', '2 members', '5 members', '21 members', '1,000 members'], '12/24/26, 7:23 PM', '07:23 PM', '12,345.5', '1.5 kB', '0 byte'],
    ['de', ['1 Mitglied', '2 Mitglieder', '5 Mitglieder', '21 Mitglieder', '1.000 Mitglieder'], '24.12.26, 19:23', '19:23', '12.345,5', '1,5 kB', '0 Byte'],
    ['ja', ['1 人のメンバー', '2 人のメンバー', '5 人のメンバー', '21 人のメンバー', '1,000 人のメンバー'], '2026/12/24 19:23', '19:23', '12,345.5', '1.5 KB', '0 byte'],
  ])('%s', (language, counts, dateTime, time, number, size, empty) => {
    expect([1, 2, 5, 21, 1000].map((n) => countText(n, language, MEMBERS, textIn(language))).map((s) => s.replace(/\u00a0|\u202f/g, ' '))).toEqual(counts);
    expect(formatDateTime(EVENING, language).replace(/\u202f/g, ' ')).toBe(dateTime);
    expect(formatTime(EVENING, language).replace(/\u202f/g, ' ')).toBe(time);
    expect(formatNumber(12345.5, language).replace(/\u00a0|\u202f/g, ' ')).toBe(number);
    expect(formatBytes(1536, language).replace(/\u00a0/g, ' ')).toBe(size);
    expect(formatBytes(0, language).replace(/\u00a0/g, ' ')).toBe(empty);
  });

  it('keeps the user’s clock over the language’s own', () => {
    expect(formatDateTime(EVENING, 'de', { hour12: true }).replace(/\u202f/g, ' ')).toBe('24.12.26, 07:23 PM');
    expect(formatTime(EVENING, 'en', { hour12: false })).toBe('19:23');
  });

  it('picks the largest size unit that fits, at most two decimals', () => {
    expect([1023, 1024, 5 * 1024 ** 2 + 1, 3.456 * 1024 ** 3, 7 * 1024 ** 4, -1, Number.NaN].map((n) => formatBytes(n, 'en').replace(/\u00a0/g, ' '))).toEqual([
      '1,023 byte',
      '1 kB',
      '5 MB',
      '3.46 GB',
      '7,168 GB',
      '0 byte',
      '0 byte',
    ]);
  });

  it.each([
    [-30_000, 'en', '30 seconds ago'],
    [-5 * 60_000, 'en', '5 minutes ago'],
    [-86_400_000, 'en', 'yesterday'],
    [-14 * 86_400_000, 'en', '2 weeks ago'],
    [-2 * 3_600_000, 'ru', '2 часа назад'],
    [-86_400_000, 'de', 'gestern'],
    [-5 * 60_000, 'ja', '5 分前'],
  ])('%i ms from now in %s is "%s"', (delta, language, want) => {
    expect(formatRelativeTime(NOW + delta, NOW, language)).toBe(want);
  });

  it('counts whole units towards zero when asked', () => {
    expect(formatRelativeTime(NOW - 59 * 60_000 - 59_000, NOW, 'en', { floor: true })).toBe('59 minutes ago');
    expect(formatRelativeTime(NOW - 59 * 60_000 - 59_000, NOW, 'en')).toBe('60 minutes ago');
  });

  it.each([
    [90_061_000, 'en', '1 day 1 hr'],
    [90_061_000, 'de', '1 Tg. 1 Std.'],
    [90_061_000, 'ru', '1 дн. 1 ч'],
    [3_660_000, 'ja', '1 時間 1 分'],
    [3_600_000, 'en', '1 hr'],
    [3_660_000, 'en', '1 hr 1 min'],
  ])('%i ms in %s lasts "%s"', (ms, language, want) => {
    expect(formatDuration(ms, language)).toBe(want);
  });

  it('reads an unreadable time as no text', () => {
    expect([formatDate('not a time', 'en'), formatDateTime(Number.NaN, 'de'), formatDuration(0, 'en'), formatDuration(-5, 'en'), formatDuration(Number.NaN, 'en'), formatDuration('5', 'en')]).toEqual(['', '', null, null, null, null]);
  });
});
