// The device's desktop preference record: spell checking, the idle timeout and crash reports.
// Read afresh on every call, field by field; a save announces itself with a window event.
import { localGetJson, localSet } from './storage';

export const DESKTOP_PREFS_KEY = 'tuvimo_desktop_prefs';
export const DESKTOP_PREFS_CHANGED_EVENT = 'tuvimoDesktopPrefsChanged';

export const IDLE_TIMEOUT_CHOICES = [0, 5, 10, 15, 30, 60] as const;
export const CYRILLIC_SPELL_LANGUAGES = ['ru-RU', 'uk-UA'] as const;
export const LATIN_SPELL_LANGUAGES = ['en-US', 'en-GB', 'de-DE', 'es-ES', 'fr-FR'] as const;

export type CyrillicSpellLanguage = (typeof CYRILLIC_SPELL_LANGUAGES)[number];
export type LatinSpellLanguage = (typeof LATIN_SPELL_LANGUAGES)[number];

export interface DesktopPrefs {
  spellcheck: boolean;
  idleTimeoutMinutes: number;
  crashReports: boolean;
  spellCyrillic: CyrillicSpellLanguage | 'auto';
  spellLatin: LatinSpellLanguage | 'auto';
}

export const DEFAULT_DESKTOP_PREFS: DesktopPrefs = {
  spellcheck: true,
  idleTimeoutMinutes: 10,
  crashReports: true,
  spellCyrillic: 'auto',
  spellLatin: 'auto',
};

function choice<T extends string>(list: readonly T[], value: unknown): T | 'auto' {
  return typeof value === 'string' && (list as readonly string[]).includes(value) ? (value as T) : 'auto';
}

/** The stored record with each field checked; a missing or broken record is all defaults. */
export function loadDesktopPrefs(): DesktopPrefs {
  const stored = localGetJson(DESKTOP_PREFS_KEY);
  const raw = stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const idle = typeof raw.idleTimeoutMinutes === 'string' && raw.idleTimeoutMinutes.trim() !== ''
    ? Number(raw.idleTimeoutMinutes)
    : raw.idleTimeoutMinutes;
  return {
    spellcheck: typeof raw.spellcheck === 'boolean' ? raw.spellcheck : DEFAULT_DESKTOP_PREFS.spellcheck,
    idleTimeoutMinutes: (IDLE_TIMEOUT_CHOICES as readonly unknown[]).includes(idle)
      ? (idle as number)
      : DEFAULT_DESKTOP_PREFS.idleTimeoutMinutes,
    crashReports: typeof raw.crashReports === 'boolean' ? raw.crashReports : DEFAULT_DESKTOP_PREFS.crashReports,
    spellCyrillic: choice(CYRILLIC_SPELL_LANGUAGES, raw.spellCyrillic),
    spellLatin: choice(LATIN_SPELL_LANGUAGES, raw.spellLatin),
  };
}

/** Stores the record (a failed write is logged) and announces it either way. */
export function saveDesktopPrefs(prefs: DesktopPrefs): void {
  if (!localSet(DESKTOP_PREFS_KEY, JSON.stringify(prefs))) {
    console.warn('[Desktop] Не удалось сохранить настройки рабочего стола');
  }
  if (typeof window !== 'undefined') {
    window.dispatchEvent(new CustomEvent(DESKTOP_PREFS_CHANGED_EVENT, { detail: prefs }));
  }
}
