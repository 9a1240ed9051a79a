// The appearance section's last card: system notifications on or off, only while the window is not
// in front, their sound; inside the Android host also the host's own switches and its diagnosis.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { AppSettings } from '../../shell/core/settings';
import type { Dictionary, Translations } from '../../shell/i18n';
import { SettingsCard, SettingsToggle } from '../frame/controls';
import {
  ANDROID_SETTINGS_BUTTONS,
  ANDROID_SWITCHES,
  isOn,
  notificationStatusLines,
  readNotificationStatus,
  type AndroidNotificationStatus,
  type CardNotificationSettings,
} from './androidNotificationStatus';

interface CallsBridge {
  getNotificationStatus?: () => unknown;
  openNotificationSettings?: (target: string) => unknown;
}

function callsBridge(): CallsBridge | null {
  if (typeof window === 'undefined') return null;
  return (window.TuvimoCalls as CallsBridge | undefined) ?? null;
}

export interface NotificationsCardProps {
  t: Translations;
  settings: AppSettings;
  onSettingsChange: (next: AppSettings) => void;
  /** The main switch: the dialog's own callback, which also asks for permission when turned on. */
  onEnabledChange: (enabled: boolean) => void;
  highlighted: boolean;
}

function AndroidBlock({ t, bridge, notifications, onChange }: { t: Dictionary; bridge: CallsBridge; notifications: CardNotificationSettings; onChange: (patch: Partial<CardNotificationSettings>) => void }) {
  const text = t.settings.androidNotifications;
  const [status, setStatus] = useState<AndroidNotificationStatus | null>(null);
  const read = useCallback(() => {
    let text: unknown;
    try {
      text = bridge.getNotificationStatus?.();
    } catch {
      return;
    }
    const answer = readNotificationStatus(text);
    if (answer.kind === 'none') setStatus(null);
    else if (answer.kind === 'status') setStatus(answer.status);
  }, [bridge]);

  useEffect(() => {
    read();
    window.addEventListener('focus', read);
    return () => window.removeEventListener('focus', read);
  }, [read]);
  useEffect(read, [read, notifications.callSound, notifications.vibration]);

  const lines = notificationStatusLines(status, notifications, t);
  return (
    <div className="appearance-android-notifications" data-android-notifications="">
      {ANDROID_SWITCHES.map((row) => (
        <SettingsToggle key={row.field} label={text[row.label]} description={text[row.description]} checked={isOn(notifications[row.field])} onChange={(on) => onChange({ [row.field]: on })} />
      ))}
      {lines.length > 0 && (
        <div className="appearance-android-status" role="status">
          {lines.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      )}
      <div className="appearance-android-buttons">
        {ANDROID_SETTINGS_BUTTONS.map((button) => (
          <button
            key={button.target}
            type="button"
            className="settings-button-secondary"
            onClick={() => {
              try {
                bridge.openNotificationSettings?.(button.target);
              } catch (error) {
                console.warn('[Notification] opening the Android settings failed:', error);
              }
            }}
          >
            {text[button.label]}
          </button>
        ))}
      </div>
    </div>
  );
}

export function NotificationsCard({ t, settings, onSettingsChange, onEnabledChange, highlighted }: NotificationsCardProps) {
  const notifications = settings.notifications as CardNotificationSettings;
  const latest = useRef(settings);
  latest.current = settings;
  const patch = (change: Partial<CardNotificationSettings>) =>
    onSettingsChange({ ...latest.current, notifications: { ...latest.current.notifications, ...change } });
  const bridge = callsBridge();
  const enabled = notifications.enabled;
  return (
    <SettingsCard id="appearance-notifications" title={t.settings.notifications} description={t.settings.appearanceNotificationsDescription} highlighted={highlighted}>
      <SettingsToggle label={t.settings.enableNotifications} description={t.settings.appearanceEnableNotificationsDescription} checked={enabled} onChange={onEnabledChange} />
      <SettingsToggle
        label={t.settings.onlyWhenMinimized}
        description={t.settings.appearanceOnlyWhenMinimizedDescription}
        checked={notifications.onlyWhenMinimized}
        disabled={!enabled}
        onChange={(on) => patch({ onlyWhenMinimized: on })}
      />
      <SettingsToggle
        label={t.settings.appearanceNotificationSoundLabel}
        description={t.settings.appearanceNotificationSoundDescription}
        checked={notifications.sound}
        disabled={!enabled}
        onChange={(on) => patch({ sound: on })}
      />
      {bridge && <AndroidBlock t={t as Dictionary} bridge={bridge} notifications={notifications} onChange={patch} />}
    </SettingsCard>
  );
}
