// The interface languages: two built in, six loaded on first use.

export const BUILT_IN_LANGUAGES = ['ru', 'en'] as const;
export const REMOTE_LANGUAGES = ['uk', 'de', 'fr', 'es', 'zh', 'ja'] as const;
export const ALL_LANGUAGES = [...BUILT_IN_LANGUAGES, ...REMOTE_LANGUAGES] as const;
export const DEFAULT_LANGUAGE = 'ru';

export type BuiltInLanguage = (typeof BUILT_IN_LANGUAGES)[number];
export type RemoteLanguage = (typeof REMOTE_LANGUAGES)[number];
export type Language = (typeof ALL_LANGUAGES)[number];

export const LANGUAGE_LABELS: Readonly<Record<Language, string>> = {
  ru: 'Русский',
  en: 'English',
  uk: 'Українська',
  de: 'Deutsch',
  fr: 'Français',
  es: 'Español',
  zh: '中文',
  ja: '日本語',
};

const LOCALES: Readonly<Record<Language, string>> = {
  ru: 'ru-RU',
  en: 'en-US',
  uk: 'uk-UA',
  de: 'de-DE',
  fr: 'fr-FR',
  es: 'es-ES',
  zh: 'zh-CN',
  ja: 'ja-JP',
};

export function isKnownLanguage(code: unknown): code is Language {
  return typeof code === 'string' && (ALL_LANGUAGES as readonly string[]).includes(code);
}

export function isRemoteLanguage(code: unknown): code is RemoteLanguage {
  return typeof code === 'string' && (REMOTE_LANGUAGES as readonly string[]).includes(code);
}

export function getLocaleForLanguage(code: string): string {
  return isKnownLanguage(code) ? LOCALES[code] : 'en-US';
}

export type PluralForm = 'One' | 'Few' | 'Many';

const pluralRules = new Map<string, Intl.PluralRules>();

/**
 * Counted nouns: which of the One, Few and Many forms a number takes in a language, by its
 * locale's plural rules ("one" and "few" name their forms, every other category takes Many).
 * A language outside the list shows the Russian texts, so it counts as Russian.
 */
export function pluralForm(n: number, language: string): PluralForm {
  const locale = isKnownLanguage(language) ? LOCALES[language] : LOCALES.ru;
  let rules = pluralRules.get(locale);
  if (!rules) pluralRules.set(locale, (rules = new Intl.PluralRules(locale)));
  const category = rules.select(Math.trunc(n));
  return category === 'one' ? 'One' : category === 'few' ? 'Few' : 'Many';
}
