// The "Activity" tab of the media section: what is published, the detected names that can be
// switched off, and the user's own names for running applications (desktop shell only).
import { useEffect, useState } from 'react';
import { fetchCurrentActivities, type CustomActivities } from '../../communities/activity/activityClient';
import { invokeCommand } from '../../shell/bridge/invoke';
import { isAndroidShell, isDesktopShell, isInsideShell } from '../../shell/bridge/platform';
import type { ActivitySettings } from '../../shell/core/settings';
import { useTranslation } from '../../shell/i18n';
import type { SettingsTabProps } from '../tabs';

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

export function ActivityTab({ pending, onChange }: SettingsTabProps) {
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

  return (
    <div className="settings-activity">
      <section data-card="media-activity">
        <h3>{texts.mediaTabActivity}</h3>
        <p>{texts.mediaActivityCardDescription}</p>
        {!inShell ? (
          <p>{texts.activityOnlyDesktop}</p>
        ) : (
          <>
            <label>
              <input type="checkbox" checked={activity.enabled} onChange={(e) => update({ enabled: e.target.checked })} />
              {texts.activityShowInStatus}
            </label>
            <label>
              <input
                type="checkbox"
                checked={activity.shareTrackDetails}
                disabled={!activity.enabled}
                onChange={(e) => update({ shareTrackDetails: e.target.checked })}
              />
              {texts.activityShowTrackDetails}
            </label>
            {health?.disabled ? (
              <p role="alert">{`${texts.mediaSmtcDisabledMessage} ${health.last_error ?? texts.mediaSmtcUnknownError}.`}</p>
            ) : null}
          </>
        )}
      </section>
      {inShell ? (
        <section data-card="media-activity-detected">
          <h3>{texts.mediaAppListTitle}</h3>
          <p>{texts.mediaAppListDescription}</p>
          {detected.length === 0 ? (
            <p>{texts.mediaAppListEmpty}</p>
          ) : (
            detected.map((name) => (
              <label key={name}>
                <input
                  type="checkbox"
                  checked={!disabled.has(name)}
                  onChange={(e) => {
                    const names = (activity.disabledActivityNames ?? []).filter((n) => n !== name);
                    update({ disabledActivityNames: e.target.checked ? names : [...names, name] });
                  }}
                />
                {name}
              </label>
            ))
          )}
          {desktop ? (
            <form
              onSubmit={(e) => {
                e.preventDefault();
                if (!chosen) return;
                const [key, name] = customEntry(chosen, typed, apps);
                update({ customActivities: { ...custom, [key]: name } });
                setChosen('');
                setTyped('');
              }}
            >
              <label>
                {texts.mediaApplicationLabel}
                <select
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
              </label>
              <label>
                {texts.activityDisplayName}
                <input value={typed} placeholder={texts.activityDisplayName} onChange={(e) => setTyped(e.target.value)} />
              </label>
              <button type="submit" disabled={!chosen}>
                {t.common.save}
              </button>
            </form>
          ) : null}
          {Object.entries(custom).map(([key, name]) => (
            <div key={key} className="settings-activity-custom">
              <div>{name}</div>
              <div>{key}</div>
              <button
                type="button"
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
        </section>
      ) : null}
    </div>
  );
}
