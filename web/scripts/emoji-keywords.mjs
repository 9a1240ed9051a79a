// Build step: one small keyword table per language, made from the Unicode CLDR emoji annotations
// (cldr-annotations-full, and cldr-annotations-derived-full for keycaps and other sequences), kept
// to the emoji of the picker's categories. Each list is the CLDR short name, then its keywords.
// The tables are virtual modules, so the page loads one only when it first searches.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

export const KEYWORD_LANGUAGES = ['de', 'en', 'es', 'fr', 'ja', 'ru', 'uk', 'zh'];
const PREFIX = 'virtual:tuvimo-emoji-keywords/';
const require = createRequire(import.meta.url);
const categories = JSON.parse(readFileSync(fileURLToPath(new URL('../src/messaging/expressions/emojiCategories.json', import.meta.url)), 'utf8'));

const annotations = (pkg, folder, root, lang) => {
  try {
    return JSON.parse(readFileSync(require.resolve(`${pkg}/${folder}/${lang}/annotations.json`), 'utf8'))[root].annotations;
  } catch {
    return {};
  }
};

/** emoji → [short name, keywords…] for one language. */
export function keywordTable(lang) {
  const full = annotations('cldr-annotations-full', 'annotations', 'annotations', lang);
  const derived = annotations('cldr-annotations-derived-full', 'annotationsDerived', 'annotationsDerived', lang);
  const table = {};
  for (const emoji of new Set(categories.flatMap((c) => c.emoji))) {
    const key = emoji.replace(/\uFE0F/g, '');
    const entry = full[key] ?? derived[key];
    if (!entry) continue;
    const name = entry.tts?.[0];
    const words = (entry.default ?? []).filter((w) => w !== name);
    table[emoji] = name ? [name, ...words] : words;
  }
  return table;
}

export function emojiKeywordTables() {
  return {
    name: 'tuvimo-emoji-keywords',
    resolveId(id) {
      // The resolved id names the chunk: emoji-keywords-ru-[hash].js, apart from the dictionaries.
      return id.startsWith(PREFIX) ? `\0emoji-keywords-${id.slice(PREFIX.length)}` : null;
    },
    load(id) {
      if (!id.startsWith('\0emoji-keywords-')) return null;
      const lang = id.slice('\0emoji-keywords-'.length);
      if (!KEYWORD_LANGUAGES.includes(lang)) throw new Error(`No emoji keyword table for "${lang}"`);
      return `export default ${JSON.stringify(keywordTable(lang))};`;
    },
  };
}
