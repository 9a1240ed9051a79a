// The appearance section of the settings dialog: the theme with its live preview, the chat
// background switch and darkening, transparency, compact mode and density, and notifications.
import { useCallback, useRef } from 'react';
import { getPlatformName } from '../../shell/bridge/platform';
import { CHAT_BACKGROUND_DIM_MAX, CHAT_BACKGROUND_DIM_MIN, saveSettings, type AppSettings, type UiDensity } from '../../shell/core/settings';
import { applyTheme } from '../../shell/core/theme';
import { requestNotificationPermission } from '../desktop/notificationDelivery';
import { SettingsCard, SettingsSectionGrid, SettingsSelect, SettingsToggle } from '../frame/controls';
import type { SettingsPartProps } from '../tabs';
import { NotificationsCard } from './NotificationsCard';
import { ThemePicker } from './ThemePicker';
import { pickTheme, type ThemePatch } from './themeEdit';
import './appearance.css';

const DENSITIES: readonly { value: UiDensity; key: string }[] = [
  { value: 'spacious', key: 'appearanceDensitySpacious' },
  { value: 'cozy', key: 'appearanceDensityCozy' },
  { value: 'compact', key: 'appearanceDensityCompact' },
];

const onWebPlatform = () => {
  const platform = getPlatformName();
  return platform === 'Web' || platform === 'MobileWeb';
};

export function AppearanceSection({ pending, onChange, t, highlightTargetId }: SettingsPartProps) {
  // Commits can follow each other before the dialog renders again: each merges into the last.
  const latest = useRef(pending);
  latest.current = pending;

  const onSettingsChange = useCallback(
    (next: AppSettings) => {
      latest.current = next;
      onChange(next);
    },
    [onChange],
  );
  const onPersistSettings = useCallback(
    (next: AppSettings) => {
      onSettingsChange(next);
      saveSettings(next);
    },
    [onSettingsChange],
  );
  const onAppearanceChange = useCallback(
    (patch: ThemePatch) => {
      const merged = { ...latest.current, ...patch } as AppSettings;
      onPersistSettings(merged);
      applyTheme(pickTheme(merged), { animate: true });
    },
    [onPersistSettings],
  );
  const onNotificationsEnabled = useCallback(
    (enabled: boolean) => {
      onPersistSettings({ ...latest.current, notifications: { ...latest.current.notifications, enabled } });
      if (enabled) void requestNotificationPermission();
    },
    [onPersistSettings],
  );

  const s = t.settings;
  const web = onWebPlatform();
  const backgroundOn = pending.chatBackgroundEnabled !== false;
  const dim = typeof pending.chatBackgroundDim === 'number' ? pending.chatBackgroundDim : CHAT_BACKGROUND_DIM_MAX;
  const highlighted = (id: string) => highlightTargetId === id;

  return (
    <SettingsSectionGrid>
      <SettingsCard id="appearance-theme" title={s.appearanceThemeTitle} description={s.appearanceThemeDescription} highlighted={highlighted('appearance-theme')}>
        <ThemePicker t={t} theme={pickTheme(pending)} onAppearanceChange={onAppearanceChange} />
      </SettingsCard>

      <SettingsCard
        id="appearance-background"
        title={s.appearanceChatBackgroundTitle}
        description={s.appearanceChatBackgroundDescription}
        highlighted={highlighted('appearance-background')}
      >
        <SettingsToggle
          label={s.chatBackgroundEnabled}
          description={s.chatBackgroundEnabledHint}
          checked={backgroundOn}
          onChange={(on) => onPersistSettings({ ...latest.current, chatBackgroundEnabled: on })}
        />
        <div className={`settings-control appearance-darkening${backgroundOn ? '' : ' is-disabled'}`}>
          <div className="appearance-field__row">
            <label className="settings-control__label" htmlFor="appearance-darkening">
              {s.appearanceDarkeningIntensityLabel}
            </label>
            <span className="appearance-field__value">{dim}%</span>
          </div>
          <p className="settings-control__description">{s.appearanceDarkeningIntensityDescription}</p>
          <input
            id="appearance-darkening"
            type="range"
            min={CHAT_BACKGROUND_DIM_MIN}
            max={CHAT_BACKGROUND_DIM_MAX}
            step={5}
            value={dim}
            disabled={!backgroundOn}
            onChange={(e) => onPersistSettings({ ...latest.current, chatBackgroundDim: Number(e.target.value) })}
          />
        </div>
      </SettingsCard>

      <SettingsCard
        id="appearance-interface"
        title={s.appearanceInterfaceTitle}
        description={s.appearanceInterfaceDescription}
        highlighted={highlighted('appearance-interface')}
      >
        <div id="appearance-transparency">
          <SettingsToggle
            label={s.appearanceTransparencyLabel}
            description={web ? `${s.appearanceTransparencyDescription} ${s.activityOnlyDesktop}.` : s.appearanceTransparencyDescription}
            checked={!web && pending.disableWindowTransparency === false}
            disabled={web}
            highlighted={highlighted('appearance-transparency')}
            onChange={(on) => onPersistSettings({ ...latest.current, disableWindowTransparency: !on })}
          />
        </div>
        <SettingsToggle
          label={s.appearanceCompactModeLabel}
          description={s.appearanceCompactModeDescription}
          checked={pending.compactMode === true}
          onChange={(on) => onPersistSettings({ ...latest.current, compactMode: on })}
        />
        <SettingsSelect
          label={s.appearanceDensityLabel}
          description={s.appearanceDensityDescription}
          value={pending.uiDensity ?? 'cozy'}
          onChange={(value) => onPersistSettings({ ...latest.current, uiDensity: value as UiDensity })}
        >
          {DENSITIES.map((d) => (
            <option key={d.value} value={d.value}>
              {s[d.key]}
            </option>
          ))}
        </SettingsSelect>
      </SettingsCard>

      <NotificationsCard
        t={t}
        settings={pending}
        onSettingsChange={onSettingsChange}
        onEnabledChange={onNotificationsEnabled}
        highlighted={highlighted('appearance-notifications')}
      />
    </SettingsSectionGrid>
  );
}
