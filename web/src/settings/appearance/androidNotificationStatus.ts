// The Android host's notification status (the call bridge's `getNotificationStatus`) and the
// lines the notifications card prints from it, in the interface language.
import type { NotificationSettings } from '../../shell/core/settings';
import { formatTranslation, type Dictionary } from '../../shell/i18n';

export interface AndroidNotificationStatus {
  allowed?: boolean;
  fullScreen?: boolean;
  callSound?: boolean;
  callsEnabled?: boolean;
  serverCheckReady?: boolean;
  lastCall?: string;
}

/** Android-only switches kept beside the shared ones in `notifications`; absent means on. */
export type AndroidNotificationFields = 'callsEnabled' | 'callSound' | 'vibration' | 'showPreview' | 'pictureInPicture';
export type CardNotificationSettings = NotificationSettings & Partial<Record<AndroidNotificationFields, boolean>>;

export const isOn = (value: unknown): boolean => value !== false;

export type StatusRead = { kind: 'none' } | { kind: 'status'; status: AndroidNotificationStatus } | { kind: 'unreadable' };

/** An empty text or "null" is no status; a text that does not parse leaves the previous one. */
export function readNotificationStatus(text: unknown): StatusRead {
  if (typeof text !== 'string' || text.trim() === '' || text.trim() === 'null') return { kind: 'none' };
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed === null) return { kind: 'none' };
    if (typeof parsed !== 'object' || Array.isArray(parsed)) return { kind: 'unreadable' };
    const record = parsed as Record<string, unknown>;
    const status: AndroidNotificationStatus = {};
    for (const key of ['allowed', 'fullScreen', 'callSound', 'callsEnabled', 'serverCheckReady'] as const) {
      if (typeof record[key] === 'boolean') status[key] = record[key] as boolean;
    }
    if (typeof record.lastCall === 'string' && record.lastCall) status.lastCall = record.lastCall;
    return { kind: 'status', status };
  } catch {
    return { kind: 'unreadable' };
  }
}

type AndroidTexts = Dictionary['settings']['androidNotifications'];
type AndroidTextKey = keyof AndroidTexts;

const SKIP_REASONS: Record<string, AndroidTextKey> = {
  'skip:no-call-id': 'skipNoCallId',
  'skip:blank-call-id': 'skipBlankCallId',
  'skip:dismissed-earlier': 'skipDismissedEarlier',
  'skip:expired': 'skipExpired',
  'skip:already-in-call': 'skipAlreadyInCall',
  'skip:calls-disabled-in-app': 'skipCallsDisabledInApp',
  'skip:app-do-not-disturb': 'skipAppDoNotDisturb',
  'skip:already-ringing': 'skipAlreadyRinging',
  'skip:call-channel-disabled-in-android': 'skipCallChannelDisabled',
  'skip:android-refused': 'skipAndroidRefused',
};

function lastCallLine(code: string, text: AndroidTexts): string {
  if (code === 'shown') return text.lastCallShown;
  if (code === 'shown-without-full-screen-permission') return text.lastCallShownNoFullScreen;
  if (code === 'shown-app-visible') return text.lastCallShownAppVisible;
  if (code.startsWith('posted-but-notifications-disabled-in-android')) return text.lastCallNotificationsDisabled;
  if (code.startsWith('posted-but-post-notifications-denied')) return text.lastCallPermissionDenied;
  if (code.startsWith('skip:android-refused')) {
    const reason = code.split(':')[2];
    return formatTranslation(text.lastCallRefused, { reason: reason || text.lastCallReasonUnknown });
  }
  // A code this client does not know is shown as the host gave it.
  const known = SKIP_REASONS[code];
  return formatTranslation(text.lastCallSkipped, { reason: known ? text[known] : code });
}

/** The status lines under the Android switches, in their order. */
export function notificationStatusLines(status: AndroidNotificationStatus | null, settings: Partial<CardNotificationSettings>, t: Dictionary): string[] {
  if (!status) return [];
  const text = t.settings.androidNotifications;
  const lines: string[] = [];
  if (status.allowed === false) lines.push(text.statusNotAllowed);
  else if (status.fullScreen === false) lines.push(text.statusNoFullScreen);
  else if (status.callSound === false && isOn(settings.callSound)) lines.push(text.statusCallSoundOff);
  if (status.lastCall) lines.push(lastCallLine(status.lastCall, text));
  if (status.callsEnabled === false) lines.push(text.statusCallsOff);
  if (status.serverCheckReady === false) lines.push(text.statusNoServerCheck);
  return lines;
}

export const ANDROID_SWITCHES: readonly { field: AndroidNotificationFields; label: AndroidTextKey; description: AndroidTextKey }[] = [
  { field: 'callsEnabled', label: 'callsEnabledLabel', description: 'callsEnabledDescription' },
  { field: 'callSound', label: 'callSoundLabel', description: 'callSoundDescription' },
  { field: 'vibration', label: 'vibrationLabel', description: 'vibrationDescription' },
  { field: 'showPreview', label: 'showPreviewLabel', description: 'showPreviewDescription' },
  { field: 'pictureInPicture', label: 'pictureInPictureLabel', description: 'pictureInPictureDescription' },
];

export const ANDROID_SETTINGS_BUTTONS: readonly { target: 'calls' | 'messages' | 'fullscreen'; label: AndroidTextKey }[] = [
  { target: 'calls', label: 'openCalls' },
  { target: 'messages', label: 'openMessages' },
  { target: 'fullscreen', label: 'openFullscreen' },
];
