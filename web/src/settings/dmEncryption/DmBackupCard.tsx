// The backup of protected history: create an encrypted file with its one-time code (and, on
// request, the recovery of sending), or open one to restore history or recover sending here.
import { useState } from 'react';
import { activateDmRecovery, type DmRecoveryCertificate } from '../../messaging/dmEncryptionIdentity';
import { openStoredDownload, saveDownloadedBlob, type StoredDownload } from '../../messaging/media/downloads';
import { createDmBackup, recoverDmSendingFromBackup, restoreDmBackupHistory, type CreatedBackup } from '../../messaging/protected/backup';
import { say } from '../../messaging/protected/surfaceTexts';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';
import { SettingsCard } from '../frame/controls';
import './dmEncryption.css';
import type { SettingsPartProps } from '../tabs';
import { useAccountOperation } from './accountOperation';

const TEXTS: Record<string, () => string> = {
  dm_backup_empty: () => say('На этом устройстве пока нет истории для копирования.', 'There is no history to copy on this device yet.'),
  dm_backup_history_locked: () => say('Подтвердите устройства в защищённом чате перед копированием истории.', 'Verify the devices in the protected chat before copying its history.'),
  dm_backup_too_large: () => say('Копия превышает лимит в 32 МиБ.', 'The backup exceeds the 32 MiB limit.'),
  dm_backup_save_failed: () => say('Не удалось скачать файл копии. Попробуйте ещё раз.', 'The backup file could not be downloaded. Try again.'),
  dm_backup_reveal_failed: () => say('Не удалось открыть папку. Путь к файлу указан выше.', 'Could not open the folder. The file path is shown above.'),
  invalid_dm_backup_code: () => say('Введите код из 43 символов, показанный при создании копии.', 'Enter the 43-character code shown when the backup was created.'),
  invalid_dm_backup: () => say('Файл копии повреждён или имеет неизвестный формат.', 'The backup is damaged or has an unknown format.'),
  dm_backup_open_failed: () => say('Проверьте код и убедитесь, что вошли в тот же аккаунт на том же хосте.', 'Check the code and sign in to the same account on the same host.'),
  dm_backup_history_only: () => say('В этой копии сохранена только история.', 'This backup contains history only.'),
  dm_device_not_authorized: () => say('Включите восстановление на активном устройстве.', 'Enable recovery on the active device.'),
  dm_handoff_already_active: () => say('Это устройство уже активно.', 'This device is already active.'),
  invalid_dm_recovery_certificate: () => say('Ключи устройства изменились. Для отправки нужна действующая копия.', 'Device keys have changed. Use the current recovery backup.'),
  dm_recovery_certificate_inactive: () => say('Эта копия не активирована для отправки или заменена другой.', 'This backup is inactive or has been replaced.'),
  dm_recovery_generation_conflict: () => say('Уже активирована другая копия. Создайте новую.', 'Another backup has been activated. Create a new one.'),
  dm_backup_session_changed: () => say('Сессия изменилась. Откройте настройки заново.', 'The session changed. Open settings again.'),
};

/** The panel's text for a failure; any code it does not know is the general one. */
export function backupErrorText(error: unknown): string {
  const code = error instanceof Error ? error.message : '';
  return (TEXTS[code] ?? (() => say('Операция с копией не удалась.', 'The backup operation failed.')))();
}

type Note = { text: string; code?: string };

export function DmBackupCard({ highlightTargetId }: Pick<SettingsPartProps, 'highlightTargetId'>) {
  const [note, setNote] = useState<Note | null>(null);
  const [withRecovery, setWithRecovery] = useState(false);
  const [made, setMade] = useState<CreatedBackup | null>(null);
  const [codeShown, setCodeShown] = useState(true);
  const [saved, setSaved] = useState<StoredDownload | null>(null);
  const [certificate, setCertificate] = useState<DmRecoveryCertificate | null>(null);
  const [opening, setOpening] = useState(false);
  const [file, setFile] = useState<File | null>(null);
  const [code, setCode] = useState('');
  const { busy, run: start } = useAccountOperation(
    () => setNote({ text: TEXTS.dm_backup_session_changed(), code: 'dm_backup_session_changed' }));

  const run = (operation: (signal: AbortSignal) => Promise<Note | null>) => {
    setNote(null);
    start(operation, setNote,
      (error) => setNote({ text: backupErrorText(error), code: error instanceof Error ? error.message : undefined }));
  };

  const create = () => run(async (signal) => {
    const backup = await createDmBackup({ recovery: withRecovery }, signal);
    setMade(backup);
    setCodeShown(true);
    setSaved(null);
    setCertificate(backup.certificate ?? null);
    return null;
  });
  const download = () => run(async () => {
    const stored = await saveDownloadedBlob(made!.file, made!.file.name, made!.file.type);
    if (!stored) throw new Error('dm_backup_save_failed');
    setSaved(stored);
    return stored.kind === 'browser'
      ? { text: say('Файл передан браузеру. Проверьте список загрузок.', 'The file was handed to your browser. Check its downloads.') }
      : { text: say('Копия сохранена.', 'Backup saved.') };
  });
  const reveal = () => run(async () => {
    if (!saved || !(await openStoredDownload(saved))) throw new Error('dm_backup_reveal_failed');
    return null;
  });
  const activate = () => run(async (signal) => {
    await activateDmRecovery(certificate!, signal);
    setCertificate(null);
    return { text: say('Копия активирована для восстановления отправки.', 'The backup is active for sending recovery.') };
  });
  const restore = () => run(async (signal) => {
    const count = await restoreDmBackupHistory(file!, code, signal);
    return count === 0
      ? { text: say('В этой копии нет сохранённой истории.', 'This backup has no saved history.') }
      : { text: say(`Восстановлено диалогов: ${count}. Откройте «Восстановленную историю» в нужном чате.`,
        `Chats restored: ${count}. Open “Recovered history” in the chat.`) };
  });
  const recover = () => run(async (signal) => {
    await recoverDmSendingFromBackup(file!, code, signal);
    return { text: say('Устройство восстановлено. Откройте личный чат и сверьте новый код с собеседником.',
      'Device recovered. Open the direct chat and compare the new code with your contact.') };
  });
  const canOpen = !busy && !!file && code.trim() !== '';

  return (
    <SettingsCard id="account-dm-backup" title={say('Копия защищённой истории ЛС', 'Protected DM history backup')}
      description={say('Сохраните историю с этого устройства и ключи вложений для восстановления на другом устройстве.',
        'Save the history on this device and its attachment keys for recovery on another device.')}
      highlighted={highlightTargetId === 'account-dm-backup'}>
      <label className="dm-backup__option">
        <input type="checkbox" checked={withRecovery} disabled={busy} onChange={(e) => setWithRecovery(e.target.checked)} />
        {say('Добавить восстановление отправки при потере устройства', 'Include recovery for sending after device loss')}
      </label>
      <div className="dm-backup__actions">
        <button type="button" className="settings-button-secondary" disabled={busy} onClick={create}>{say('Создать копию', 'Create backup')}</button>
        <button type="button" className="settings-button-secondary" disabled={busy} aria-pressed={opening} onClick={() => setOpening((o) => !o)}>
          {say('Открыть копию', 'Open backup')}
        </button>
      </div>
      {made && (
        <div className="dm-backup__made">
          {codeShown && (
            <>
              <output className="dm-backup__code" data-testid="dm-backup-code">{made.code}</output>
              <p>{say('Сохраните код восстановления отдельно от файла.', 'Save the recovery code separately from the backup file.')}</p>
            </>
          )}
          {made.paused > 0 && (
            <p>{say('Пропущена локальная история диалогов на паузе (', 'Local history skipped for paused chats (')}{made.paused}).</p>
          )}
          <div className="dm-backup__actions">
            {codeShown && (
              <button type="button" className="settings-button-secondary" onClick={() => {
                navigator.clipboard.writeText(made.code).then(
                  () => setNote({ text: say('Код скопирован.', 'Code copied.') }),
                  () => setNote({ text: backupErrorText(new Error('')) }));
              }}>{say('Скопировать код', 'Copy code')}</button>
            )}
            <button type="button" className="settings-button-secondary" disabled={busy} onClick={download}>
              {saved ? say('Скачать ещё раз', 'Download again') : say('Скачать копию', 'Download backup')}
            </button>
            {saved?.kind === 'folder' && saved.target && (
              <button type="button" className="settings-button-secondary" disabled={busy} onClick={reveal}>{say('Открыть папку', 'Open folder')}</button>
            )}
            {codeShown && <button type="button" className="settings-button-secondary" onClick={() => setCodeShown(false)}>{say('Скрыть код', 'Hide code')}</button>}
          </div>
          {saved?.kind === 'folder' && saved.target && <p className="dm-backup__path">{saved.target}</p>}
          {certificate && (
            <>
              <p>{say('После сохранения файла и кода активируйте эту копию. Она заменит предыдущую копию для восстановления отправки.',
                'After saving the file and code, activate this backup. It replaces the previous backup for sending recovery.')}</p>
              <button type="button" className="settings-button-secondary" disabled={busy || !saved} onClick={activate}>
                {say('Активировать восстановление', 'Activate recovery')}
              </button>
            </>
          )}
        </div>
      )}
      {opening && (
        <div className="dm-backup__open">
          <div className="dm-backup__file">
            <span>{say('Файл копии', 'Backup file')}</span>
            <FilePickerButton className="settings-button-secondary" accept=".tuvimo-dm-backup" inputTestId="dm-backup-file" onFiles={(files) => setFile(files[0])} />
            {file && <span className="dm-backup__file-name">{file.name}</span>}
          </div>
          <label>
            {say('Код восстановления', 'Recovery code')}
            <input type="password" maxLength={60} autoComplete="off" spellCheck={false} value={code} data-testid="dm-backup-code-field"
              onChange={(e) => setCode(e.target.value)} />
          </label>
          <div className="dm-backup__actions">
            <button type="button" className="settings-button-secondary" disabled={!canOpen} onClick={restore}>{say('Восстановить историю', 'Restore history')}</button>
            <button type="button" className="settings-button-secondary" disabled={!canOpen} onClick={recover}>
              {say('Восстановить отправку на этом устройстве', 'Recover sending on this device')}
            </button>
          </div>
        </div>
      )}
      {busy && <p role="status">{say('Обрабатываем копию…', 'Processing backup…')}</p>}
      {note && <p role="status" className="dm-backup__note" data-code={note.code}>{note.text}</p>}
    </SettingsCard>
  );
}
