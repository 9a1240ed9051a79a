// Where the dictionaries come from: the built-in Russian and English ones are part of the bundle;
// each further language is its own module, fetched only when asked for.
import interimEn from './interim/en.json';
import interimRu from './interim/ru.json';
import type { RemoteLanguage } from './languages';

// Dictionary trees are addressed by path (t.common.cancel); their leaves are texts and one list.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Translations = { readonly [namespace: string]: any };

type JsonModule = { default?: unknown } & Record<string, unknown>;

const builtIn = import.meta.glob<JsonModule>('../../locales/{ru,en}.json', { eager: true });
const remote = import.meta.glob<JsonModule>('../../locales/{uk,de,fr,es,zh,ja}.{ts,json}');

function pick(path: string, interim: Translations): Translations {
  const found = builtIn[path];
  const value = found?.default ?? found;
  // The interim texts stand in only while the full dictionaries are not part of the tree.
  return value && typeof value === 'object' ? (value as Translations) : interim;
}

export interface DictionarySources {
  ru: Translations;
  en: Translations;
  /** Loads a further language's module export, or rejects when it cannot be loaded. */
  loadRemote(code: RemoteLanguage): Promise<unknown>;
}

export const defaultSources: DictionarySources = {
  ru: pick('../../locales/ru.json', interimRu),
  en: pick('../../locales/en.json', interimEn),
  async loadRemote(code) {
    const loader = remote[`../../locales/${code}.ts`] ?? remote[`../../locales/${code}.json`];
    if (!loader) throw new Error(`No dictionary module for ${code}`);
    const mod = await loader();
    return mod[code] ?? mod.default;
  },
};
