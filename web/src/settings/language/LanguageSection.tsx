// The language section: the eight interface languages (two built in, six downloaded on demand)
// and the time format. Choosing a further language always shows its loading state for at least
// 1.5 s, so the switch never flickers; the account's locale follows the choice.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../shell/api/api';
import { saveSettings, type AppSettings } from '../../shell/core/settings';
import {
  ALL_LANGUAGES,
  LANGUAGE_CHANGE_EVENT,
  LANGUAGE_LABELS,
  getCachedTranslation,
  getLocaleForLanguage,
  isRemoteLanguage,
  loadRemoteTranslations,
  notifyLanguageChange,
  restoreCachedDictionaries,
  type Language,
  type Translations,
} from '../../shell/i18n';
import { SettingsCard, SettingsSectionGrid } from '../frame/controls';
import type { SettingsPartProps } from '../tabs';
import './language.css';

export const LANGUAGE_MIN_WAIT_MS = 1500;
const SAMPLE = new Date(2024, 0, 1, 21, 30);

/** 21:30 on 1 January 2024 as the time format shows it in a language's locale. */
export function timeSample(language: string, format: '24' | '12'): string {
  const options: Intl.DateTimeFormatOptions =
    format === '24' ? { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' } : { hour: 'numeric', minute: '2-digit', hour12: true };
  return new Intl.DateTimeFormat(getLocaleForLanguage(language), options).format(SAMPLE);
}

/** Waits for the load (its failure ignored) and for the rest of the minimum wait. */
export async function loadWithMinimumWait(language: string, minimumMs = LANGUAGE_MIN_WAIT_MS): Promise<void> {
  await Promise.all([loadRemoteTranslations(language).catch(() => undefined), new Promise((resolve) => setTimeout(resolve, minimumMs))]);
}

/** Stores the language, announces it and tells the account (a failed update is ignored). */
export function chooseLanguage(current: AppSettings, language: string, onChange: (next: AppSettings) => void): AppSettings {
  const next = { ...current, language };
  onChange(next);
  saveSettings(next);
  notifyLanguageChange();
  api.updateProfile({ locale: language }).catch(() => {});
  return next;
}

type RowState = 'built-in' | 'downloaded' | 'absent';

function rowState(language: string): RowState {
  if (!isRemoteLanguage(language)) return 'built-in';
  return getCachedTranslation(language) ? 'downloaded' : 'absent';
}

export interface LanguageListProps {
  value: string;
  onChange: (language: string) => void;
  t: Translations;
  loading: ReadonlySet<string>;
  onDownload: (language: string) => void;
  glass: boolean;
}

export function LanguageList({ value, onChange, t, loading, onDownload, glass }: LanguageListProps) {
  const s = t.settings as Record<string, string>;
  const loadingText = (t.common as Record<string, string>).loading;
  return (
    <div role="listbox" aria-label={s.language} className={`language-list${glass ? ' is-glass' : ''}`}>
      {ALL_LANGUAGES.map((code) => {
        const label = LANGUAGE_LABELS[code as Language];
        const state = rowState(code);
        const busy = loading.has(code);
        const selectable = state !== 'absent' && !busy;
        const selected = code === value;
        let right;
        if (busy) right = <span className="language-row__state">{loadingText}</span>;
        else if (state === 'built-in') right = <span className="language-row__state">{s.languageBuiltIn}</span>;
        else if (state === 'downloaded') right = <span className="language-row__state">{s.languageDownloaded}</span>;
        else
          right = (
            <button
              type="button"
              className="settings-button-secondary language-row__download"
              title={`${s.downloadLanguage} \u2014 ${label}`}
              aria-label={`${s.downloadLanguage} ${label}`}
              onClick={(e) => {
                e.stopPropagation();
                onDownload(code);
              }}
            >
              {s.downloadLanguage}
            </button>
          );
        return (
          <div
            key={code}
            role="option"
            aria-selected={selected}
            tabIndex={selectable ? 0 : -1}
            data-language={code}
            data-state={busy ? 'loading' : state}
            className={`language-row${selected ? ' is-selected' : ''}${selectable ? ' is-selectable' : ''}`}
            onClick={() => selectable && onChange(code)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && selectable) {
                e.preventDefault();
                onChange(code);
              }
            }}
          >
            <span className="language-row__label" title={label}>
              {label}
            </span>
            {right}
          </div>
        );
      })}
    </div>
  );
}

export function LanguageSettingsSection({ t, pending, onChange, highlightTargetId }: SettingsPartProps) {
  const [loading, setLoading] = useState<ReadonlySet<string>>(new Set());
  const [, setRevision] = useState(0);
  const latest = useRef(pending);
  latest.current = pending;
  const change = useRef(onChange);
  change.current = onChange;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    const onLanguage = () => setRevision((n) => n + 1);
    window.addEventListener(LANGUAGE_CHANGE_EVENT, onLanguage);
    // A Russian window has not read the cached languages yet: the rows need them.
    restoreCachedDictionaries().then(() => mounted.current && onLanguage(), () => {});
    return () => {
      mounted.current = false;
      window.removeEventListener(LANGUAGE_CHANGE_EVENT, onLanguage);
    };
  }, []);

  const mark = (language: string, on: boolean) =>
    setLoading((old) => {
      const next = new Set(old);
      if (on) next.add(language);
      else next.delete(language);
      return next;
    });

  const load = async (language: string, thenChoose: boolean) => {
    mark(language, true);
    try {
      await loadWithMinimumWait(language);
    } finally {
      if (mounted.current) mark(language, false);
    }
    if (thenChoose) latest.current = chooseLanguage(latest.current, language, change.current);
  };

  const select = (language: string) => {
    if (isRemoteLanguage(language)) void load(language, true);
    else latest.current = chooseLanguage(latest.current, language, change.current);
  };

  const s = t.settings as Record<string, string>;
  const format = pending.timeFormat === '12' ? '12' : '24';
  return (
    <SettingsSectionGrid>
      <SettingsCard id="language-interface" title={s.languageInterfaceTitle} description={s.languageInterfaceDescription} highlighted={highlightTargetId === 'language-interface'}>
        <LanguageList value={pending.language} onChange={select} t={t} loading={loading} onDownload={(code) => void load(code, false)} glass={!pending.disableWindowTransparency} />
      </SettingsCard>
      <SettingsCard id="language-format" title={s.languageFormatTitle} description={s.languageFormatDescription} highlighted={highlightTargetId === 'language-format'}>
        <div className="language-format">
          <div className="settings-control__label" id="language-time-format-label">
            {s.languageTimeFormatLabel}
          </div>
          <div role="radiogroup" aria-labelledby="language-time-format-label" className="language-format__options">
            {(['24', '12'] as const).map((option) => (
              <label key={option} className={`language-format__option${format === option ? ' is-selected' : ''}`} data-time-format={option}>
                <input
                  type="radio"
                  name="tuvimo-time-format"
                  value={option}
                  checked={format === option}
                  onChange={() => {
                    const next = { ...latest.current, timeFormat: option };
                    latest.current = next;
                    onChange(next);
                    saveSettings(next);
                  }}
                />
                <span className="language-format__name">{option === '24' ? s.languageTimeFormat24 : s.languageTimeFormat12}</span>
                <span className="language-format__sample" data-time-sample="">
                  {timeSample(pending.language, option)}
                </span>
              </label>
            ))}
          </div>
          <p className="settings-hint">{s.languageTimeFormatDescription}</p>
        </div>
      </SettingsCard>
    </SettingsSectionGrid>
  );
}
