import type { Plugin } from 'vite';
export const KEYWORD_LANGUAGES: string[];
export function keywordTable(lang: string): Record<string, string[]>;
export function emojiKeywordTables(): Plugin;
