export * from './languages';
export * from './useTranslation';
export * from './bootTexts';
export * from './format';
export type { Translations, Dictionary, DictionaryKey } from './dictionaries';
