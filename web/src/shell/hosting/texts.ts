// Texts of the hosting screens: the `hostAdd` dictionary section (with built-in English
// fall-backs) and literal Russian and English pairs chosen by the interface language.

import { useMemo } from 'react';
import { useTranslation } from '../i18n';
import type { HostAddTexts } from './provisioning';

export interface HostTexts {
  t: HostAddTexts;
  ru: boolean;
  language: string;
  /** A literal pair: Russian when the interface language is "ru". */
  pair: (ru: string, en: string) => string;
  /** A dictionary text with its English fall-back and "{name}" placeholders filled. */
  key: (name: string, fallback: string, values?: Record<string, string | number>) => string;
}

export function fill(template: string, values: Record<string, string | number> = {}): string {
  return template.replace(/\{(\w+)\}/g, (whole, name: string) => (name in values ? String(values[name]) : whole));
}

export function useHostTexts(): HostTexts {
  const { t, language } = useTranslation();
  return useMemo(() => {
    const section = ((t as Record<string, unknown>).hostAdd ?? {}) as HostAddTexts;
    const ru = language === 'ru';
    return {
      t: section,
      ru,
      language,
      pair: (ruText, enText) => (ru ? ruText : enText),
      key: (name, fallback, values) => {
        const value = section[name];
        return fill(typeof value === 'string' && value ? value : fallback, values);
      },
    };
  }, [t, language]);
}
