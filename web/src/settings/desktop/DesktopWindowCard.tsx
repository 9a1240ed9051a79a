// The desktop section's status-and-reports card: the idle timeout, and crash reports inside the
// desktop shell. Every change saves the whole preference record at once.
import { useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { isAndroidShell, isInsideShell } from '../../shell/bridge/platform';
import { IDLE_TIMEOUT_CHOICES, loadDesktopPrefs, saveDesktopPrefs, type DesktopPrefs } from '../../shell/core/desktopPrefs';
import { SettingsCard, SettingsDropdown, SettingsToggle } from '../frame/controls';
import type { SettingsPartProps } from '../tabs';

export function DesktopWindowCard({ highlightTargetId }: Pick<SettingsPartProps, 'highlightTargetId'>) {
  const text = useDictionaryText();
  const [prefs, setPrefs] = useState<DesktopPrefs>(loadDesktopPrefs);
  const update = (change: Partial<DesktopPrefs>) => {
    const next = { ...prefs, ...change };
    setPrefs(next);
    saveDesktopPrefs(next);
  };
  const options = IDLE_TIMEOUT_CHOICES.map((minutes) => ({
    value: String(minutes),
    label: minutes === 0 ? text('desktop.idleNever') : text('desktop.minutes').replace('{n}', String(minutes)),
  }));
  return (
    <SettingsCard
      id="desktop-window"
      title={text('desktop.statusTitle')}
      description={text('desktop.statusDescription')}
      highlighted={highlightTargetId === 'desktop-window'}
    >
      <SettingsDropdown
        label={text('desktop.idleAfter')}
        description={text('desktop.idleAfterDesc')}
        value={String(prefs.idleTimeoutMinutes)}
        options={options}
        onChange={(value) => update({ idleTimeoutMinutes: Number(value) })}
      />
      {isInsideShell() && !isAndroidShell() && (
        <SettingsToggle
          label={text('desktop.crashReports')}
          description={text('desktop.crashReportsDesc')}
          checked={prefs.crashReports}
          onChange={(on) => update({ crashReports: on })}
        />
      )}
    </SettingsCard>
  );
}
