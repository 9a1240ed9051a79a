// The built-in emoji of the picker by category, and their search words: the keyword tables of the
// interface language merged with English, loaded at the first search.
import categories from './emojiCategories.json';

export type EmojiCategoryId = 'smileys' | 'people' | 'animals' | 'food' | 'activities' | 'travel' | 'objects' | 'symbols';

export interface EmojiCategory {
  id: EmojiCategoryId;
  icon: string;
  /** The category's emoji in order, each once. */
  emoji: string[];
}

const CATEGORIES: EmojiCategory[] = (categories as Array<{ id: EmojiCategoryId; icon: string; emoji: string[] }>).map((c) => ({ ...c, emoji: [...new Set(c.emoji)] }));

export const getEmojiCategories = (): readonly EmojiCategory[] => CATEGORIES;

/** As stored, repeats included (the data's own counts). */
export const rawCategoryEmoji = (id: EmojiCategoryId): readonly string[] => (categories as Array<{ id: string; emoji: string[] }>).find((c) => c.id === id)?.emoji ?? [];

export type KeywordTable = Record<string, string[]>;

const LOADERS: Record<string, () => Promise<{ default: KeywordTable }>> = {
  de: () => import('virtual:tuvimo-emoji-keywords/de'),
  en: () => import('virtual:tuvimo-emoji-keywords/en'),
  es: () => import('virtual:tuvimo-emoji-keywords/es'),
  fr: () => import('virtual:tuvimo-emoji-keywords/fr'),
  ja: () => import('virtual:tuvimo-emoji-keywords/ja'),
  ru: () => import('virtual:tuvimo-emoji-keywords/ru'),
  uk: () => import('virtual:tuvimo-emoji-keywords/uk'),
  zh: () => import('virtual:tuvimo-emoji-keywords/zh'),
};

const loaded = new Map<string, Promise<KeywordTable>>();
let loadedLanguages: string[] = [];

function loadTable(lang: string): Promise<KeywordTable> {
  let table = loaded.get(lang);
  if (!table) {
    const load = LOADERS[lang];
    table = load ? load().then((m) => m.default) : Promise.resolve({});
    loaded.set(lang, table);
    loadedLanguages = [...loadedLanguages, lang];
  }
  return table;
}

/** Languages whose table has been asked for (the first search asks). */
export const keywordTablesLoaded = (): readonly string[] => loadedLanguages;

/** For every emoji of the English table: the language's words, then the English ones. */
export function mergeKeywordTables(english: KeywordTable, local: KeywordTable | null): KeywordTable {
  if (!local) return english;
  const out: KeywordTable = {};
  for (const [emoji, words] of Object.entries(english)) out[emoji] = [...(local[emoji] ?? []), ...words];
  return out;
}

const merged = new Map<string, Promise<KeywordTable>>();

export function keywordsFor(lang: string): Promise<KeywordTable> {
  const base = lang in LOADERS ? lang : 'en';
  let table = merged.get(base);
  if (!table) {
    table = base === 'en' ? loadTable('en') : Promise.all([loadTable('en'), loadTable(base)]).then(([en, local]) => mergeKeywordTables(en, local));
    merged.set(base, table);
  }
  return table;
}

/** NFKD, no combining marks or U+FE0F, lower case in the locale, ё as е, trimmed. */
export function normaliseSearch(text: string, locale?: string): string {
  let lower: string;
  try {
    lower = text.normalize('NFKD').replace(/[\u0300-\u036f\ufe0f]/g, '').toLocaleLowerCase(locale);
  } catch {
    lower = text.normalize('NFKD').replace(/[\u0300-\u036f\ufe0f]/g, '').toLowerCase();
  }
  return lower.replace(/ё/g, 'е').trim();
}

/** Every blank-separated word of the (normalised) query occurs in the (normalised) text. */
export function matchesQuery(normalisedQuery: string, normalisedText: string): boolean {
  const words = normalisedQuery.split(/\s+/).filter(Boolean);
  return words.length > 0 && words.every((w) => normalisedText.includes(w));
}
