// The spell-checking page: the switch, and the dictionaries the shell's checker uses.
import { useEffect, useRef, useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { hasDesktopShellFeatures } from '../../shell/bridge/platform';
import {
  CYRILLIC_SPELL_LANGUAGES,
  LATIN_SPELL_LANGUAGES,
  loadDesktopPrefs,
  saveDesktopPrefs,
  type DesktopPrefs,
} from '../../shell/core/desktopPrefs';
import { ALL_SPELL_LANGUAGES, SPELL_LANGUAGE_NAMES, fetchAvailableSpellLanguages } from '../../shell/desktop/spellcheck';
import { SettingsCard, SettingsDropdown, SettingsSectionGrid, SettingsToggle } from '../frame/controls';

export interface SpellcheckSettingsSectionProps {
  highlightTargetId: string | null;
}

export function SpellcheckSettingsSection({ highlightTargetId }: SpellcheckSettingsSectionProps) {
  const text = useDictionaryText();
  const [prefs, setPrefs] = useState<DesktopPrefs>(loadDesktopPrefs);
  const [available, setAvailable] = useState<string[] | null>(null);
  const request = useRef(0);
  const inShell = hasDesktopShellFeatures();

  useEffect(() => {
    const mine = ++request.current;
    void fetchAvailableSpellLanguages(ALL_SPELL_LANGUAGES).then((tags) => {
      if (mine === request.current) setAvailable(tags);
    });
    return () => {
      request.current += 1;
    };
  }, [prefs.spellcheck]);

  const update = (change: Partial<DesktopPrefs>) => {
    const next = { ...prefs, ...change };
    setPrefs(next);
    saveDesktopPrefs(next);
  };
  const options = (tags: readonly string[]) => [
    { value: 'auto', label: text('desktop.spellAuto') },
    ...tags.map((tag) => ({
      value: tag,
      label: (SPELL_LANGUAGE_NAMES[tag] ?? tag) + (available && !available.includes(tag) ? ' ⚠' : ''),
    })),
  ];
  const missing = (choice: string) => choice !== 'auto' && available !== null && !available.includes(choice);
  const locked = !inShell || !prefs.spellcheck;

  return (
    <SettingsSectionGrid>
      <SettingsCard
        id="spellcheck-main"
        title={text('desktop.spellSectionTitle')}
        description={text('desktop.spellDictionariesDesc')}
        highlighted={highlightTargetId === 'spellcheck-main'}
      >
        <SettingsToggle
          label={text('desktop.spellcheck')}
          description={text('desktop.spellcheckDesc')}
          checked={prefs.spellcheck}
          onChange={(on) => update({ spellcheck: on })}
        />
      </SettingsCard>
      <SettingsCard
        id="spellcheck-dictionaries"
        title={text('desktop.spellDictionariesTitle')}
        description={inShell ? undefined : text('desktop.spellBrowserHint')}
        highlighted={highlightTargetId === 'spellcheck-dictionaries'}
        muted={locked}
      >
        <SettingsDropdown
          label={text('desktop.spellCyrillic')}
          value={prefs.spellCyrillic}
          options={options(CYRILLIC_SPELL_LANGUAGES)}
          disabled={locked}
          onChange={(value) => update({ spellCyrillic: value as DesktopPrefs['spellCyrillic'] })}
        />
        <SettingsDropdown
          label={text('desktop.spellLatin')}
          value={prefs.spellLatin}
          options={options(LATIN_SPELL_LANGUAGES)}
          disabled={locked}
          onChange={(value) => update({ spellLatin: value as DesktopPrefs['spellLatin'] })}
        />
        {inShell && (missing(prefs.spellCyrillic) || missing(prefs.spellLatin)) && (
          <p role="status" className="settings-spell-missing">
            {text('desktop.spellMissing')}
          </p>
        )}
      </SettingsCard>
    </SettingsSectionGrid>
  );
}
