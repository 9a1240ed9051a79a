// The Android host's notification status (the call bridge's `getNotificationStatus`) and the
// lines the notifications card prints from it. These texts exist in Russian only.
import type { NotificationSettings } from '../../shell/core/settings';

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

const SKIP_REASONS: Record<string, string> = {
  'skip:no-call-id': 'в push-сообщении не было идентификатора звонка',
  'skip:blank-call-id': 'пустой идентификатор звонка',
  'skip:dismissed-earlier': 'этот звонок уже отклоняли за последние 10 минут',
  'skip:expired': 'звонок устарел, пока push доставлялся',
  'skip:already-in-call': 'идёт другой звонок',
  'skip:calls-disabled-in-app': 'входящие звонки выключены в настройках приложения',
  'skip:app-do-not-disturb': 'в приложении включён режим «не беспокоить»',
  'skip:already-ringing': 'этот звонок уже звонил',
  'skip:call-channel-disabled-in-android': 'канал «Входящие звонки» выключен в настройках Android',
  'skip:android-refused': 'Android отказал в показе уведомления',
};

function lastCallLine(code: string): string {
  if (code === 'shown') return 'Последний входящий звонок: уведомление показано, экран включился.';
  if (code === 'shown-without-full-screen-permission') {
    return 'Последний входящий звонок: уведомление показано, но полноэкранный звонок Android не разрешил — включите его кнопкой «Экран входящего звонка» ниже.';
  }
  if (code === 'shown-app-visible') {
    return 'Последний входящий звонок: приложение было открыто, поэтому звонок звенел без всплывающего уведомления — окно звонка уже было на экране.';
  }
  if (code.startsWith('posted-but-notifications-disabled-in-android')) {
    return 'Последний входящий звонок: Android не показал уведомление — уведомления приложения запрещены.';
  }
  if (code.startsWith('posted-but-post-notifications-denied')) {
    return 'Последний входящий звонок: Android не показал уведомление — разрешение на уведомления не выдано.';
  }
  if (code.startsWith('skip:android-refused')) {
    const reason = code.split(':')[2];
    return `Последний входящий звонок без уведомления: Android отказал в показе (${reason ? reason : 'причина неизвестна'}).`;
  }
  return `Последний входящий звонок без уведомления: ${SKIP_REASONS[code] ?? code}`;
}

/** The status lines under the Android switches, in their order. */
export function notificationStatusLines(status: AndroidNotificationStatus | null, settings: Partial<CardNotificationSettings>): string[] {
  if (!status) return [];
  const lines: string[] = [];
  if (status.allowed === false) lines.push('Android запретил уведомления Tuvimo.');
  else if (status.fullScreen === false) lines.push('Полноэкранные звонки на заблокированном экране не разрешены.');
  else if (status.callSound === false && isOn(settings.callSound)) lines.push('Звук канала звонков отключён в Android.');
  if (status.lastCall) lines.push(lastCallLine(status.lastCall));
  if (status.callsEnabled === false) lines.push('Входящие звонки выключены переключателем выше.');
  if (status.serverCheckReady === false) lines.push('Адрес API или токен не переданы в Android-часть: звонок показывается без сверки с сервером.');
  return lines;
}

export const ANDROID_SWITCHES: readonly { field: AndroidNotificationFields; label: string; description: string }[] = [
  { field: 'callsEnabled', label: 'Входящие звонки', description: 'Показывать входящие звонки, в том числе когда приложение закрыто.' },
  { field: 'callSound', label: 'Мелодия звонка Tuvimo', description: 'Звук входящего звонка независимо от звука сообщений.' },
  { field: 'vibration', label: 'Вибрация', description: 'Вибрация Android-уведомлений.' },
  { field: 'showPreview', label: 'Текст в уведомлениях', description: 'Показывать содержимое сообщений на экране блокировки.' },
  { field: 'pictureInPicture', label: 'Звонок поверх приложений', description: 'Картинка в картинке при сворачивании активного звонка.' },
];

export const ANDROID_SETTINGS_BUTTONS: readonly { target: 'calls' | 'messages' | 'fullscreen'; label: string }[] = [
  { target: 'calls', label: 'Звонки в Android' },
  { target: 'messages', label: 'Сообщения в Android' },
  { target: 'fullscreen', label: 'Экран входящего звонка' },
];
