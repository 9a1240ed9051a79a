// The texts of the protected chat surface, Russian and English, and the status line's table.
import { getCurrentLanguage } from '../../shell/i18n';
import type { ProtectedView } from './pair';

export const say = (ru: string, en: string) => (getCurrentLanguage() === 'ru' ? ru : en);

export const surfaceText = {
  open: () => say('Открыть зашифрованный чат', 'Open encrypted chat'),
  close: () => say('Открыть обычный чат', 'Open ordinary chat'),
  title: () => say('Зашифрованный чат', 'Encrypted chat'),
  groupTitle: () => say('Зашифрованная группа', 'Encrypted group'),
  compareGroup: () => say('Сверьте код с участниками группы по доверенному каналу.', 'Compare this code with group members over a trusted channel.'),
  undecryptable: () => say('Не удалось расшифровать сообщение.', 'A message could not be decrypted.'),
  unknownMember: () => say('Участник группы', 'Group member'),
  placeholder: () => say('Защищённое сообщение', 'Protected message'),
  send: () => say('Отправить', 'Send'),
  verify: () => say('Проверить устройства', 'Verify devices'),
  verified: () => say('Устройства проверены', 'Devices verified'),
  compare: () => say('Сверьте код с собеседником по доверенному каналу.', 'Compare this code with your contact over a trusted channel.'),
  strict: () => say('Требовать подтверждения устройств', 'Require device verification'),
  peerCode: () => say('Код собеседника', 'Verification code'),
  confirm: () => say('Подтвердить', 'Confirm'),
  mismatch: () => say('Коды не совпадают.', 'The codes do not match.'),
  verifyFailed: () => say('Не удалось проверить устройства.', 'Could not verify the devices.'),
  verifyToSend: () => say('Подтвердите устройства для отправки.', 'Verify the devices to send messages.'),
  savedHere: () => say('Сообщение сохранено на устройстве.', 'Message saved on this device.'),
  copy: () => say('Копировать текст', 'Copy text'),
  attach: () => say('Прикрепить файл', 'Attach file'),
  removeFile: () => say('Убрать файл', 'Remove file'),
  fileRefused: () => say('Выберите один непустой файл до 8 МиБ.', 'Choose one non-empty file up to 8 MiB.'),
  decrypting: () => say('Расшифровываем файл…', 'Decrypting file…'),
  downloadFailed: () => say('Не удалось скачать файл.', 'Could not download the file.'),
  recovered: () => say('Восстановленная история', 'Recovered history'),
  backToChat: () => say('Вернуться в чат', 'Back to chat'),
  recoveredFailed: () => say('Не удалось открыть восстановленную историю.', 'Could not open recovered history.'),
  showMore: () => say('Показать ещё', 'Show more'),
  handoffFailed: () => say('Не удалось выполнить перенос. Попробуйте ещё раз.', 'Could not complete the transfer. Try again.'),
  handoffHere: () => say('Создайте запрос переноса здесь и подтвердите его на старом устройстве (Настройки → Перенос защиты ЛС).',
    'Create a transfer request here and approve it on your old device (Settings → Transfer DM protection).'),
};

const STATUS: Array<[string[], () => string]> = [
  [['dm_federated_host_unavailable'], () => say('Не удалось связаться с хостом группы. Отправка приостановлена.', 'Could not reach the group host. Sending is paused.')],
  [['dm_group_membership_changed'], () => say('Состав группы изменился. Подключаем текущие устройства.', 'Group membership changed. Connecting the current devices.')],
  [['dm_group_local_session_missing'], () => say('На этом устройстве нет ключей сеанса группы.', 'This device is missing the group session keys.')],
  [['dm_device_binding_changed', 'dm_device_not_authorized', 'dm_encryption_session_changed'], () => say('Ключи устройств изменились. Отправка приостановлена.', 'Device keys changed. Sending is paused.')],
  [['invalid_dm_checkpoint', 'dm_local_storage_key_missing', 'invalid_dm_session'], () => say('Не удалось прочитать защищённый сеанс на этом устройстве. Отправка приостановлена.', 'The protected session on this device cannot be read. Sending is paused.')],
  [['dm_device_approval_required'], () => say('Это устройство ещё не подтверждено для защищённых чатов. Перенесите защиту со старого устройства.', 'This device is not yet approved for protected chats. Transfer the protection from your old device.')],
  [['dm_group_device_unavailable'], () => say('Ожидаем устройства участников. Попросите их открыть чат в обновлённом клиенте.', 'Waiting for members to open this chat in the updated client.')],
  [['dm_peer_device_unavailable'], () => say('Ожидаем устройство собеседника. Попросите его открыть чат в обновлённом клиенте.', 'Waiting for your contact to open this chat in the updated client.')],
];

/** The status line for a view, or null when none shows (the verification panel speaks instead). */
export function statusLine(view: ProtectedView, sendError: string | null): string | null {
  if (view.mode === 'checking') return say('Проверяем защиту чата…', 'Checking chat protection…');
  if (view.mode === 'legacy') return say('Шифрование недоступно в этом чате.', 'Encryption is unavailable in this chat.');
  const code = view.error ?? sendError;
  const row = code ? STATUS.find(([codes]) => codes.includes(code)) : undefined;
  if (row) return row[1]();
  if (view.trust.strict && !view.trust.verified && view.trust.code) return null;
  if (view.pending) return say('Сообщение в очереди. Отправим, когда связь восстановится.', 'Queued. It will be sent when the connection returns.');
  if (code) return say('Не удалось продолжить защищённый сеанс.', 'Could not continue the protected session.');
  if (!view.ready) return say('Ожидаем подтверждения защищённого чата…', 'Waiting for the protected chat to connect…');
  return null;
}

const CUSTOM_EMOJI = /<:[A-Za-z0-9_-]{1,100}:[0-9]{1,9}>/g;

/**
 * Cuts the draft to the limit without leaving a lone high surrogate at the end or half of a custom
 * emoji: a picked emoji that does not fit is left out whole.
 */
export function cutToLimit(text: string, limit = 4000): string {
  if (text.length <= limit) return text;
  let cut = text.slice(0, limit);
  const last = cut.charCodeAt(cut.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
  for (const token of text.matchAll(CUSTOM_EMOJI)) {
    const start = token.index!;
    if (start >= cut.length) break;
    if (start + token[0].length > cut.length) return cut.slice(0, start).trimEnd();
  }
  return cut;
}
