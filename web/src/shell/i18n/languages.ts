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

/** Counted nouns: which of the One, Few and Many forms a number takes. */
export function pluralForm(n: number): 'One' | 'Few' | 'Many' {
  const abs = Math.abs(Math.trunc(n));
  const mod10 = abs % 10;
  const mod100 = abs % 100;
  if (mod10 === 1 && mod100 !== 11) return 'One';
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 10 || mod100 > 19)) return 'Few';
  return 'Many';
}
