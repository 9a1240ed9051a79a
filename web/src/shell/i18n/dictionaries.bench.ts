// Start-up with the six further dictionaries cached: the validation each record passes (parse and
// shape walk against English) beside a plain JSON.parse of the same six records, in one run (goal:
// within 2x). And the first download of German: the module's tree parsed, laid over English and
// written to the cache, beside parsing and storing the same record plainly.
// Run: npx vitest bench src/shell/i18n
import { bench, describe } from 'vitest';
import en from '../../locales/en.json';
import ru from '../../locales/ru.json';
import germanText from '../../locales/de.json?raw';
import { REMOTE_LANGUAGES } from './languages';
import { I18N_CACHE_PREFIX, configureDictionarySources, isValidCacheEntry, loadRemoteTranslations, mergeTranslations } from './useTranslation';

const modules = import.meta.glob<Record<string, unknown>>('../../locales/{uk,de,fr,es,zh,ja}.ts');
const records: string[] = [];
for (const code of REMOTE_LANGUAGES) {
  const load = modules[`../../locales/${code}.ts`];
  if (!load) continue;
  const tree = (await load())[code];
  records.push(JSON.stringify({ format: 2, t: mergeTranslations(tree, en) }));
}
const kilobytes = Math.round(records.reduce((n, r) => n + r.length, 0) / 1024);

describe(`start-up: ${records.length} cached dictionaries (${kilobytes} K characters)`, () => {
  bench('validation (parse and shape walk)', () => {
    for (const raw of records) if (!isValidCacheEntry(raw, en)) throw new Error('a record failed the validation');
  });
  bench('plain JSON.parse', () => {
    for (const raw of records) JSON.parse(raw);
  });
});

describe('first download of German', () => {
  bench('module tree parsed, merged over English, cache written', async () => {
    localStorage.clear();
    configureDictionarySources({ ru, en, loadRemote: async () => JSON.parse(germanText) });
    await loadRemoteTranslations('de');
  });
  bench('plain parse and store of the same record', () => {
    localStorage.clear();
    localStorage.setItem(I18N_CACHE_PREFIX + 'de', JSON.stringify({ format: 2, t: JSON.parse(germanText) }));
  });
});
