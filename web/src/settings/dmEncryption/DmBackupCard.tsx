// The backup of protected history: create an encrypted file with its one-time code (and, on
// request, the recovery of sending), or open one to restore history or recover sending here.
import { useState } from 'react';
import { activateDmRecovery, type DmRecoveryCertificate } from '../../messaging/dmEncryptionIdentity';
import { openStoredDownload, saveDownloadedBlob, type StoredDownload } from '../../messaging/media/downloads';
import { createDmBackup, recoverDmSendingFromBackup, restoreDmBackupHistory, type CreatedBackup } from '../../messaging/protected/backup';
import { FilePickerButton } from '../../shell/kit/FilePickerButton';
import { dictionaryText, type TextKey } from '../../shell/api/deps';
import { getCurrentLanguage } from '../../shell/i18n';
import { SettingsCard } from '../frame/controls';
import './dmEncryption.css';
import type { SettingsPartProps } from '../tabs';
import { useAccountOperation } from './accountOperation';

const TEXTS: Record<string, () => string> = {
  dm_backup_empty: () => dictionaryText('protected.backup.empty'),
  dm_backup_history_locked: () => dictionaryText('protected.backup.historyLocked'),
  dm_backup_too_large: () => dictionaryText('protected.backup.tooLarge'),
  dm_backup_save_failed: () => dictionaryText('protected.backup.saveFailed'),
  dm_backup_reveal_failed: () => dictionaryText('protected.backup.revealFailed'),
  invalid_dm_backup_code: () => dictionaryText('protected.backup.badCode'),
  invalid_dm_backup: () => dictionaryText('protected.backup.damaged'),
  dm_backup_open_failed: () => dictionaryText('protected.backup.openFailed'),
  dm_backup_history_only: () => dictionaryText('protected.backup.historyOnly'),
  dm_device_not_authorized: () => dictionaryText('protected.backup.enableOnActive'),
  dm_handoff_already_active: () => dictionaryText('protected.handoff.alreadyActive'),
  invalid_dm_recovery_certificate: () => dictionaryText('protected.backup.certificateChanged'),
  dm_recovery_certificate_inactive: () => dictionaryText('protected.backup.inactive'),
  dm_recovery_generation_conflict: () => dictionaryText('protected.backup.conflict'),
  dm_backup_session_changed: () => dictionaryText('protected.backup.sessionChanged'),
};

/** A text with its count, the number written in the interface language. */
const withCount = (key: TextKey, count: number) =>
  dictionaryText(key).replace('{count}', new Intl.NumberFormat(getCurrentLanguage()).format(count));

/** The panel's text for a failure; any code it does not know is the general one. */
export function backupErrorText(error: unknown): string {
  const code = error instanceof Error ? error.message : '';
  return (TEXTS[code] ?? (() => dictionaryText('protected.backup.failed')))();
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
      ? { text: dictionaryText('protected.backup.handedToBrowser') }
      : { text: dictionaryText('protected.backup.saved') };
  });
  const reveal = () => run(async () => {
    if (!saved || !(await openStoredDownload(saved))) throw new Error('dm_backup_reveal_failed');
    return null;
  });
  const activate = () => run(async (signal) => {
    await activateDmRecovery(certificate!, signal);
    setCertificate(null);
    return { text: dictionaryText('protected.backup.activated') };
  });
  const restore = () => run(async (signal) => {
    const count = await restoreDmBackupHistory(file!, code, signal);
    return count === 0
      ? { text: dictionaryText('protected.backup.noHistory') }
      : { text: withCount('protected.backup.restored', count) };
  });
  const recover = () => run(async (signal) => {
    await recoverDmSendingFromBackup(file!, code, signal);
    return { text: dictionaryText('protected.backup.recovered') };
  });
  const canOpen = !busy && !!file && code.trim() !== '';

  return (
    <SettingsCard id="account-dm-backup" title={dictionaryText('protected.backup.title')}
      description={dictionaryText('protected.backup.description')}
      highlighted={highlightTargetId === 'account-dm-backup'}>
      <label className="dm-backup__option">
        <input type="checkbox" checked={withRecovery} disabled={busy} onChange={(e) => setWithRecovery(e.target.checked)} />
        {dictionaryText('protected.backup.withRecovery')}
      </label>
      <div className="dm-backup__actions">
        <button type="button" className="settings-button-secondary" disabled={busy} onClick={create}>{dictionaryText('protected.backup.create')}</button>
        <button type="button" className="settings-button-secondary" disabled={busy} aria-pressed={opening} onClick={() => setOpening((o) => !o)}>
          {dictionaryText('protected.backup.open')}
        </button>
      </div>
      {made && (
        <div className="dm-backup__made">
          {codeShown && (
            <>
              <output className="dm-backup__code" data-testid="dm-backup-code">{made.code}</output>
              <p>{dictionaryText('protected.backup.keepCode')}</p>
            </>
          )}
          {made.paused > 0 && (
            <p>{withCount('protected.backup.pausedSkipped', made.paused)}</p>
          )}
          <div className="dm-backup__actions">
            {codeShown && (
              <button type="button" className="settings-button-secondary" onClick={() => {
                navigator.clipboard.writeText(made.code).then(
                  () => setNote({ text: dictionaryText('protected.backup.codeCopied') }),
                  () => setNote({ text: backupErrorText(new Error('')) }));
              }}>{dictionaryText('protected.backup.copyCode')}</button>
            )}
            <button type="button" className="settings-button-secondary" disabled={busy} onClick={download}>
              {saved ? dictionaryText('protected.backup.downloadAgain') : dictionaryText('protected.backup.download')}
            </button>
            {saved?.kind === 'folder' && saved.target && (
              <button type="button" className="settings-button-secondary" disabled={busy} onClick={reveal}>{dictionaryText('protected.backup.openFolder')}</button>
            )}
            {codeShown && <button type="button" className="settings-button-secondary" onClick={() => setCodeShown(false)}>{dictionaryText('protected.backup.hideCode')}</button>}
          </div>
          {saved?.kind === 'folder' && saved.target && <p className="dm-backup__path">{saved.target}</p>}
          {certificate && (
            <>
              <p>{dictionaryText('protected.backup.activateHint')}</p>
              <button type="button" className="settings-button-secondary" disabled={busy || !saved} onClick={activate}>
                {dictionaryText('protected.backup.activate')}
              </button>
            </>
          )}
        </div>
      )}
      {opening && (
        <div className="dm-backup__open">
          <div className="dm-backup__file">
            <span>{dictionaryText('protected.backup.file')}</span>
            <FilePickerButton className="settings-button-secondary" accept=".tuvimo-dm-backup" inputTestId="dm-backup-file" onFiles={(files) => setFile(files[0])} />
            {file && <span className="dm-backup__file-name">{file.name}</span>}
          </div>
          <label>
            {dictionaryText('protected.backup.code')}
            <input type="password" maxLength={60} autoComplete="off" spellCheck={false} value={code} data-testid="dm-backup-code-field"
              onChange={(e) => setCode(e.target.value)} />
          </label>
          <div className="dm-backup__actions">
            <button type="button" className="settings-button-secondary" disabled={!canOpen} onClick={restore}>{dictionaryText('protected.backup.restoreHistory')}</button>
            <button type="button" className="settings-button-secondary" disabled={!canOpen} onClick={recover}>
              {dictionaryText('protected.backup.recoverSending')}
            </button>
          </div>
        </div>
      )}
      {busy && <p role="status">{dictionaryText('protected.backup.processing')}</p>}
      {note && <p role="status" className="dm-backup__note" data-code={note.code}>{note.text}</p>}
    </SettingsCard>
  );
}
