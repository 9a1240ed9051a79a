export * from './languages';
export * from './useTranslation';
export * from './bootTexts';
export type { Translations, Dictionary, DictionaryKey } from './dictionaries';
