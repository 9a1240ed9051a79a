// The settings search bench page (built only by bench/settings-search.bench.mjs): `searchSettings`
// over the dialog's index with its normalised texts already cached, and beside it, as the
// reference, a plain filter over the same texts lower-cased once. `window.__bench.keystrokes(word)`
// types `word` one character at a time and answers, for each keystroke, the time of each of the
// two searches (the mean of `REPEAT` runs, since the page clock is coarse).
import { getTranslations } from '../../src/shell/i18n';
import { buildSettingsSearchIndex, searchSettings, SEARCH_RESULT_LIMIT, type SettingsSearchEntry } from '../../src/settings/search/search';

const REPEAT = 200;

function indexFor(language: 'en' | 'ru') {
  const index = buildSettingsSearchIndex(getTranslations(language), language);
  const plain = index.map((e) => ({ entry: e, text: [e.title, e.description ?? '', e.breadcrumb, ...e.keywords].join(' ').toLowerCase() }));
  // Warm: every entry's normalised text is cached before timing.
  searchSettings(index, 'warm');
  return { index, plain };
}

const indexes = { en: indexFor('en'), ru: indexFor('ru') };
let sink = 0;

function time(run: () => number): number {
  const start = performance.now();
  for (let i = 0; i < REPEAT; i++) sink += run();
  return (performance.now() - start) / REPEAT;
}

function keystrokes(language: 'en' | 'ru', word: string) {
  const { index, plain } = indexes[language];
  const search: number[] = [];
  const filter: number[] = [];
  for (let n = 1; n <= word.length; n++) {
    const typed = word.slice(0, n);
    search.push(time(() => searchSettings(index, typed).slice(0, SEARCH_RESULT_LIMIT).length));
    filter.push(
      time(() => {
        const q = typed.toLowerCase();
        const hits: SettingsSearchEntry[] = [];
        for (const p of plain) if (p.text.includes(q)) hits.push(p.entry);
        return hits.slice(0, SEARCH_RESULT_LIMIT).length;
      }),
    );
  }
  return { search, filter };
}

(window as unknown as { __bench: unknown }).__bench = {
  ready: true,
  sizes: { en: indexes.en.index.length, ru: indexes.ru.index.length },
  keystrokes,
  sink: () => sink,
};
