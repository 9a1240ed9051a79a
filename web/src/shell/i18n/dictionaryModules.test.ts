// The six further dictionaries as they ship: each module's own tree covers every English leaf, and
// what the loader caches from it is accepted by the start-up validation of the next start.
import { beforeEach, describe, expect, it } from 'vitest';
import en from '../../locales/en.json';
import ru from '../../locales/ru.json';
import { REMOTE_LANGUAGES } from './languages';
import {
  I18N_CACHE_PREFIX,
  configureDictionarySources,
  getCachedTranslation,
  getTranslations,
  isValidCacheEntry,
  loadRemoteTranslations,
} from './useTranslation';

type Module = Record<string, unknown>;
const modules: Partial<Record<string, () => Promise<Module>>> = import.meta.glob<Module>('../../locales/{uk,de,fr,es,zh,ja}.ts');

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Paths of English leaves the tree does not answer itself (so the merge would take English's). */
function takenFromFallback(tree: unknown, fallback: unknown, prefix = ''): string[] {
  if (Array.isArray(fallback)) return Array.isArray(tree) && tree.length > 0 ? [] : [prefix];
  if (isRecord(fallback)) {
    if (!isRecord(tree)) return [prefix];
    return Object.entries(fallback).flatMap(([key, value]) => takenFromFallback(tree[key], value, prefix ? `${prefix}.${key}` : key));
  }
  return typeof tree === 'string' && tree !== '' ? [] : [prefix];
}

beforeEach(() => localStorage.clear());

for (const code of REMOTE_LANGUAGES) {
  const load = modules[`../../locales/${code}.ts`];
  describe.skipIf(!load)(`the ${code} dictionary module${load ? '' : ' (not landed yet: skipped)'}`, () => {
    const sources = () => ({ ru, en, loadRemote: async () => (await load!())[code] });

    it('exports only its tree, under its code, answering every English leaf itself', async () => {
      const mod = await load!();
      expect(Object.keys(mod)).toEqual([code]);
      expect(takenFromFallback(mod[code], en)).toEqual([]);
      configureDictionarySources(sources());
      const merged = await loadRemoteTranslations(code);
      // The merge keeps the module's own list of search entries, not English's.
      expect(merged.settings.settingsSearchEntries).toBe((mod[code] as typeof en).settings.settingsSearchEntries);
      expect(getTranslations(code).settings.languageBuiltIn).toBe((mod[code] as typeof en).settings.languageBuiltIn);
    });

    it('its cached record passes the start-up validation and serves the next start', async () => {
      configureDictionarySources(sources());
      const merged = await loadRemoteTranslations(code);
      const raw = localStorage.getItem(I18N_CACHE_PREFIX + code);
      expect(raw).not.toBeNull();
      expect(isValidCacheEntry(raw!, en)).toEqual(merged);
      configureDictionarySources({ ru, en, loadRemote: () => Promise.reject(new Error('no module at this start')) });
      expect(getCachedTranslation(code)).toEqual(merged);
      expect(localStorage.getItem(I18N_CACHE_PREFIX + code)).toBe(raw);
    });
  });
}
