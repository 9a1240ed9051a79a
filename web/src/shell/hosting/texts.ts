// Texts of the hosting screens: the `hostAdd` dictionary section of the interface language.

import { useMemo } from 'react';
import { useTranslation, type Dictionary } from '../i18n';
import type { HostAddTexts } from './provisioning';

export type HostTextKey = keyof Dictionary['hostAdd'] & string;

export interface HostTexts {
  t: HostAddTexts;
  language: string;
  /** A dictionary text with "{name}" placeholders filled. */
  text: (name: HostTextKey, values?: Record<string, string | number>) => string;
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
    return {
      t: section,
      language,
      text: (name, values) => fill(section[name] ?? '', values),
      key: (name, fallback, values) => {
        const value = section[name];
        return fill(typeof value === 'string' && value ? value : fallback, values);
      },
    };
  }, [t, language]);
}
