// Settings search: the index built from the active dictionary (its entries, one generated entry
// per card, one per section), the normaliser, and the ranked matcher.
import { getCurrentLanguage } from '../../shell/i18n';
import { getSettingsSections } from '../frame/catalogue';
import { EXTRA_SEARCH_KEYWORDS, SETTINGS_CARD_KEYS } from './searchCards';
import type { SettingsSearchEntry } from './searchEntry';
import { isRecord } from '../../shell/core/isRecord';

export type { SettingsSearchEntry } from './searchEntry';

export interface SettingsSelection {
  sectionId: string;
  mediaTab?: string;
  targetId: string | null;
}

const NOT_LETTER_OR_DIGIT = /[^\p{L}\p{N}]+/gu;
const COMBINING_MARK = /\p{M}/gu;

const ASCII = /^[\x00-\x7f]*$/;
const NOT_ASCII_LETTER_OR_DIGIT = /[^a-z0-9]+/g;
// Lower-case Latin and Cyrillic letters, digits and spaces: only й and ё decompose among them.
const PLAIN_LETTERS = /^[a-z0-9 \u0430-\u044f\u0451]*$/;

export function normalizeSearchText(text: string): string {
  const lower = String(text ?? '').toLocaleLowerCase();
  // Plain ASCII needs no decomposition: the same result without the Unicode passes.
  if (ASCII.test(lower)) return lower.replace(NOT_ASCII_LETTER_OR_DIGIT, ' ').trim();
  if (PLAIN_LETTERS.test(lower)) return lower.replace(/й/g, 'и').replace(/ё/g, 'е').replace(/ +/g, ' ').trim();
  return lower
    .normalize('NFKD')
    .replace(COMBINING_MARK, '')
    .replace(/ё/g, 'е')
    .replace(NOT_LETTER_OR_DIGIT, ' ')
    .trim();
}

interface Normalized {
  title: string;
  text: string;
  // What the texts were made from: an entry changed in place is normalised again.
  from: readonly [string, string | undefined, string, readonly string[], number];
}

const normalizedCache = new WeakMap<SettingsSearchEntry, Normalized>();

function sameSource({ from }: Normalized, entry: SettingsSearchEntry): boolean {
  const keywords = entry.keywords ?? [];
  return from[0] === entry.title && from[1] === entry.description && from[2] === entry.breadcrumb && from[3] === keywords && from[4] === keywords.length;
}

function normalizedOf(entry: SettingsSearchEntry): Normalized {
  const cached = normalizedCache.get(entry);
  if (cached && sameSource(cached, entry)) return cached;
  const keywords = entry.keywords ?? [];
  const source = [entry.title, entry.description ?? '', entry.breadcrumb, ...keywords].join(' ');
  const fresh: Normalized = {
    title: normalizeSearchText(entry.title),
    text: normalizeSearchText(source),
    from: [entry.title, entry.description, entry.breadcrumb, keywords, keywords.length],
  };
  normalizedCache.set(entry, fresh);
  return fresh;
}

const listCache = new WeakMap<readonly SettingsSearchEntry[], { entries: SettingsSearchEntry[]; normalized: Normalized[] }>();

/** The normalised texts of a whole index, kept beside it: one look-up a keystroke instead of one an entry. */
function normalizedList(entries: readonly SettingsSearchEntry[]): Normalized[] {
  let kept = listCache.get(entries);
  if (!kept || kept.entries.length !== entries.length) {
    kept = { entries: [], normalized: [] };
    listCache.set(entries, kept);
  }
  for (let n = 0; n < entries.length; n++) {
    const entry = entries[n]!;
    const was = kept.normalized[n];
    if (kept.entries[n] !== entry || !was || !sameSource(was, entry)) {
      kept.entries[n] = entry;
      kept.normalized[n] = normalizedOf(entry);
    }
  }
  return kept.normalized;
}

/** The matching entries, best first; equal scores keep index order. */
export function searchSettings(entries: readonly SettingsSearchEntry[], query: string): SettingsSearchEntry[] {
  const q = normalizeSearchText(query);
  if (!q) return [...entries];
  const tokens = q.split(' ');
  const hits: Array<{ entry: SettingsSearchEntry; score: number; n: number }> = [];
  let sorted = true;
  const normalized = normalizedList(entries);
  for (let n = 0; n < entries.length; n++) {
    const entry = entries[n]!;
    const score = scoreOf(normalized[n] ?? normalizedOf(entry), q, tokens);
    if (score === null) continue;
    if (hits.length > 0 && hits[hits.length - 1]!.score < score) sorted = false;
    hits.push({ entry, score, n });
  }
  // Most keystrokes find scores already in order; sorting is needed only when they are not.
  if (!sorted) hits.sort((a, b) => b.score - a.score || a.n - b.n);
  return hits.map((h) => h.entry);
}

function scoreOf({ title, text }: Normalized, q: string, tokens: readonly string[]): number | null {
  for (const token of tokens) if (!text.includes(token)) return null;
  if (title === q) return 100;
  if (title.startsWith(q)) return 60;
  let inTitle = 0;
  for (const token of tokens) if (title.includes(token)) inTitle++;
  return 10 * inTitle;
}

/** The score `searchSettings` gives an entry (for display and tests); null when it does not match. */
export function searchScore(entry: SettingsSearchEntry, query: string): number | null {
  const q = normalizeSearchText(query);
  if (!q) return 0;
  return scoreOf(normalizedOf(entry), q, q.split(' '));
}

function resolve(dictionary: unknown, path: string): unknown {
  let node = dictionary;
  for (const part of path.split('.')) node = isRecord(node) ? node[part] : undefined;
  return node;
}

function isEntry(value: unknown): value is SettingsSearchEntry {
  return isRecord(value) && typeof value.id === 'string' && typeof value.sectionId === 'string' && typeof value.title === 'string';
}

function repairEntry(value: SettingsSearchEntry): SettingsSearchEntry {
  return {
    ...value,
    keywords: Array.isArray(value.keywords) ? value.keywords.filter((k): k is string => typeof k === 'string') : [],
    breadcrumb: typeof value.breadcrumb === 'string' ? value.breadcrumb : '',
    description: typeof value.description === 'string' ? value.description : undefined,
  };
}

const SECTION_OF_PREFIX: Record<string, string> = { account: 'account-security', language: 'language-localization' };

const indexCache = new WeakMap<object, Map<string, SettingsSearchEntry[]>>();

/** The index for a dictionary: its entries, then one per card, then one per section. */
export function buildSettingsSearchIndex(dictionary: object, language: string = getCurrentLanguage()): SettingsSearchEntry[] {
  let byLanguage = indexCache.get(dictionary);
  if (!byLanguage) indexCache.set(dictionary, (byLanguage = new Map()));
  const cached = byLanguage.get(language);
  if (cached) return cached;
  const listed = resolve(dictionary, 'settings.settingsSearchEntries');
  const entries: SettingsSearchEntry[] = Array.isArray(listed) ? listed.filter(isEntry).map(repairEntry) : [];
  const groups = getSettingsSections(language);
  const items = new Map(groups.flatMap((g) => g.items.map((item) => [item.id, item] as const)));

  for (const record of SETTINGS_CARD_KEYS) {
    const prefix = record.id.slice(0, record.id.indexOf('-'));
    const sectionId = SECTION_OF_PREFIX[prefix] ?? prefix;
    const section = items.get(sectionId);
    if (!section) continue;
    const resolved = record.keys.map((key) => resolve(dictionary, key)).filter((v): v is string => typeof v === 'string');
    const found = entries.find((e) => e.cardId === record.id);
    const titleText = resolve(dictionary, record.titleKey);
    const title = typeof titleText === 'string' && titleText ? titleText : found?.title || section.label;
    const entry: SettingsSearchEntry = {
      id: `index-${record.id}`,
      sectionId,
      cardId: record.id,
      title,
      keywords: [...resolved, ...(found?.keywords ?? []), ...(EXTRA_SEARCH_KEYWORDS[record.id] ?? [])],
      breadcrumb: `${section.label} → ${title}`,
    };
    if (sectionId === 'media') entry.mediaTab = record.id.slice(record.id.indexOf('-') + 1).split('-')[0];
    entries.push(entry);
  }

  for (const group of groups) {
    for (const item of group.items) {
      entries.push({
        id: `section-${item.id}`,
        sectionId: item.id,
        title: item.label,
        description: item.description,
        keywords: [item.id],
        breadcrumb: `${group.label} → ${item.label}`,
      });
    }
  }
  byLanguage.set(language, entries);
  return entries;
}

/** What choosing an entry opens. */
export function selectionOf(entry: SettingsSearchEntry): SettingsSelection {
  return { sectionId: entry.sectionId, mediaTab: entry.mediaTab, targetId: entry.cardId ?? entry.id };
}

export const SEARCH_RESULT_LIMIT = 30;
