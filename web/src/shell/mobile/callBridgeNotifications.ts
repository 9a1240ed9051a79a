// Pushes the notification preferences to the Android call bridge, which rings calls natively.
import { SETTINGS_CHANGED_EVENT, loadSettings } from '../core/settings';

let ownStatusIsDnd: () => boolean = () => false;

/** Presence tells the push whether the own status is "do not disturb". */
export function setDndProvider(provider: () => boolean): void {
  ownStatusIsDnd = provider;
}

export function pushNotificationPreferences(): void {
  const setter = (window.TuvimoCalls as { setNotificationSettings?: (json: string) => unknown } | undefined)?.setNotificationSettings;
  if (typeof setter !== 'function') return;
  try {
    const s = loadSettings();
    const payload = {
      ...s.notifications,
      dnd: ownStatusIsDnd() === true,
      guilds: s.guildNotificationOverrides ?? {},
      channels: s.channelNotificationOverrides ?? {},
    };
    setter.call(window.TuvimoCalls, JSON.stringify(payload));
  } catch {
    // The bridge is optional; a failing push changes nothing.
  }
}

let started = false;

export function startNotificationPreferencePush(): void {
  if (started || typeof window === 'undefined') return;
  started = true;
  pushNotificationPreferences();
  for (const name of [SETTINGS_CHANGED_EVENT, 'tuvimo:presence-change', 'focus']) window.addEventListener(name, pushNotificationPreferences);
}
