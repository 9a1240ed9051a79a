// The "Activity" tab of the media section: what is published, the detected names that can be
// switched off, and the user's own names for running applications (desktop shell only).
import { useEffect, useState } from 'react';
import { fetchCurrentActivities, type CustomActivities } from '../../communities/activity/activityClient';
import { invokeCommand } from '../../shell/bridge/invoke';
import { isAndroidShell, isDesktopShell, isInsideShell } from '../../shell/bridge/platform';
import type { ActivitySettings } from '../../shell/core/settings';
import { useTranslation } from '../../shell/i18n';
import { SettingsCard, SettingsToggle } from '../frame/controls';
import type { SettingsPartProps } from '../tabs';
import './activity.css';

export const POLL_MS = 5000;

interface RunningApp {
  exe_name: string;
  display_name: string;
  icon?: string;
}

interface SmtcHealth {
  disabled: boolean;
  last_error: string | null;
}

function stringMap(value: Record<string, unknown> | undefined): CustomActivities {
  const out: CustomActivities = {};
  for (const [key, name] of Object.entries(value ?? {})) if (typeof name === 'string') out[key] = name;
  return out;
}

/** The key and name stored for a chosen application. */
export function customEntry(exeName: string, typed: string, apps: RunningApp[]): [string, string] {
  const key = exeName.trim().toLowerCase();
  const app = apps.find((a) => a.exe_name === exeName);
  const name = typed.trim() || app?.display_name || key.replace(/\.exe$/, '');
  return [key, name];
}

export function ActivityTab(props: SettingsPartProps) {
  const { pending, onChange } = props;
  const { t } = useTranslation();
  const texts = t.settings;
  const activity: ActivitySettings = pending.activity;
  const custom = stringMap(activity.customActivities);
  const customKey = JSON.stringify(custom);
  const [detected, setDetected] = useState<string[]>([]);
  const [apps, setApps] = useState<RunningApp[]>([]);
  const [health, setHealth] = useState<SmtcHealth | null>(null);
  const [chosen, setChosen] = useState('');
  const [typed, setTyped] = useState('');
  const inShell = isDesktopShell() || isAndroidShell();
  const desktop = isDesktopShell();

  useEffect(() => {
    if (!inShell || !isInsideShell()) return undefined;
    let active = true;
    const map = JSON.parse(customKey) as CustomActivities;
    const poll = () => {
      void fetchCurrentActivities(Object.keys(map).length ? map : null).then((list) => {
        if (active) setDetected((list ?? []).map((a) => a.activity_name));
      });
      if (!desktop) return;
      invokeCommand<RunningApp[]>('get_running_apps_command').then(
        (list) => active && setApps(Array.isArray(list) ? list : []),
        () => active && setApps([]),
      );
      invokeCommand<SmtcHealth>('get_smtc_health_command').then(
        (value) => active && setHealth(value),
        () => active && setHealth(null),
      );
    };
    poll();
    const timer = setInterval(poll, POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, [customKey, inShell, desktop]);

  const update = (part: Partial<ActivitySettings>) =>
    onChange({ ...pending, activity: { ...activity, customActivities: activity.customActivities ?? {}, ...part } });
  const disabled = new Set(activity.disabledActivityNames ?? []);

  const highlighted = props.highlightTargetId === 'media-activity';
  return (
    <>
      <SettingsCard id="media-activity" title={texts.mediaTabActivity} description={texts.mediaActivityCardDescription} highlighted={highlighted}>
        {!inShell ? (
          <p className="settings-hint">{texts.activityOnlyDesktop}</p>
        ) : (
          <>
            <SettingsToggle label={texts.activityShowInStatus} checked={activity.enabled !== false} onChange={(on) => update({ enabled: on })} highlighted={highlighted} />
            <SettingsToggle
              label={texts.activityShowTrackDetails}
              checked={activity.shareTrackDetails !== false}
              disabled={activity.enabled === false}
              onChange={(on) => update({ shareTrackDetails: on })}
              highlighted={highlighted}
            />
            {health?.disabled ? (
              <p role="alert" className="settings-activity__notice">{`${texts.mediaSmtcDisabledMessage} ${health.last_error ?? texts.mediaSmtcUnknownError}.`}</p>
            ) : null}
          </>
        )}
      </SettingsCard>
      {inShell ? (
        <SettingsCard id="media-activity-detected" title={texts.mediaAppListTitle} description={texts.mediaAppListDescription}>
          {detected.length === 0 ? (
            <p className="settings-hint">{texts.mediaAppListEmpty}</p>
          ) : (
            detected.map((name) => (
              <SettingsToggle
                key={name}
                label={name}
                checked={!disabled.has(name)}
                onChange={(on) => {
                  const names = (activity.disabledActivityNames ?? []).filter((n) => n !== name);
                  update({ disabledActivityNames: on ? names : [...names, name] });
                }}
              />
            ))
          )}
          {desktop ? (
            <form
              className="settings-input-row settings-activity__rule"
              onSubmit={(e) => {
                e.preventDefault();
                if (!chosen.trim()) return;
                const [key, name] = customEntry(chosen, typed, apps);
                update({ customActivities: { ...custom, [key]: name } });
                setChosen('');
                setTyped('');
              }}
            >
              <select
                className="settings-select"
                aria-label={texts.mediaApplicationLabel}
                value={chosen}
                onChange={(e) => {
                  const exe = e.target.value;
                  setChosen(exe);
                  const key = exe.trim().toLowerCase();
                  setTyped(exe ? (custom[key] ?? apps.find((a) => a.exe_name === exe)?.display_name ?? '') : '');
                }}
              >
                <option value="">{texts.mediaSelectApplication}</option>
                {apps.map((app) => (
                  <option key={app.exe_name} value={app.exe_name}>
                    {app.display_name}
                  </option>
                ))}
              </select>
              <input className="settings-input" title={texts.activityDisplayName} value={typed} placeholder={texts.activityDisplayName} onChange={(e) => setTyped(e.target.value)} />
              <button type="submit" className="settings-button-primary" disabled={!chosen.trim()}>
                {t.common.save}
              </button>
            </form>
          ) : null}
          {Object.entries(custom).map(([key, name]) => (
            <div key={key} className="settings-activity-custom">
              <div>
                <div className="settings-control__label">{name}</div>
                <div className="settings-control__description">{key}</div>
              </div>
              <button
                type="button"
                className="settings-button-secondary"
                onClick={() => {
                  const next = { ...custom };
                  delete next[key];
                  update({ customActivities: next });
                }}
              >
                {t.common.delete}
              </button>
            </div>
          ))}
        </SettingsCard>
      ) : null}
    </>
  );
}
