// Where the dictionaries come from: each is a module of its own, fetched when a language needs
// it (Russian alone for Russian, English for English and under every further language), so a
// window loads one dictionary, not all of them.
import type en from '../../locales/en.json';
import type { BuiltInLanguage, RemoteLanguage } from './languages';

// Dictionary trees are addressed by path (t.common.cancel); their leaves are texts and one list.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Translations = { readonly [namespace: string]: any };

/** The exact shape of the built-in dictionaries, for code that wants its keys checked. */
export type Dictionary = typeof en;

type TextPaths<T, Prefix extends string> = {
  [K in keyof T & string]: T[K] extends string
    ? `${Prefix}${K}`
    : T[K] extends readonly unknown[]
      ? never
      : TextPaths<T[K], `${Prefix}${K}.`>;
}[keyof T & string];

/** The dotted path of every text of the dictionaries ("errors.offline"). */
export type DictionaryKey = TextPaths<Dictionary, ''>;

type DictionaryModule = Record<string, unknown>;

// Only the further languages' modules: each imports its own tree, so a language is one lazy chunk
// (globbing the .json files too would emit every tree a second time as a chunk nobody asks for).
const remote = import.meta.glob<DictionaryModule>('../../locales/{uk,de,fr,es,zh,ja}.ts');
const builtIn = import.meta.glob<Translations>('../../locales/{ru,en}.json', { import: 'default' });

export interface DictionarySources {
  /** A built-in dictionary already at hand (tests); otherwise `loadBuiltIn` fetches it. */
  ru?: Translations;
  en?: Translations;
  loadBuiltIn?(code: BuiltInLanguage): Promise<Translations>;
  /** Loads a further language's module export, or rejects when it cannot be loaded. */
  loadRemote(code: RemoteLanguage): Promise<unknown>;
}

export const defaultSources: DictionarySources = {
  async loadBuiltIn(code) {
    const loader = builtIn[`../../locales/${code}.json`];
    if (!loader) throw new Error(`No dictionary module for ${code}`);
    return loader();
  },
  async loadRemote(code) {
    const loader = remote[`../../locales/${code}.ts`];
    if (!loader) throw new Error(`No dictionary module for ${code}`);
    const mod = await loader();
    return mod[code];
  },
};
