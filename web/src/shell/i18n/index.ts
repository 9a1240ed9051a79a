export * from './languages';
export * from './useTranslation';
export * from './bootTexts';
export type { Translations } from './dictionaries';
