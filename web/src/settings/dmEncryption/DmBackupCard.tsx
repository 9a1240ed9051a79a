// The backup of protected history: create an encrypted file with its one-time code (and, on
// request, the recovery of sending), or open one to restore history or recover sending here.
import { useState } from 'react';
import { activateDmRecovery, type DmRecoveryCertificate } from '../../messaging/dmEncryptionIdentity';
import { openStoredDownload, saveDownloadedBlob, type StoredDownload } from '../../messaging/media/downloads';
import { createDmBackup, recoverDmSendingFromBackup, restoreDmBackupHistory, type CreatedBackup } from '../../messaging/protected/backup';
import { formatNumber, formatTranslation, translate, useTranslation } from '../../shell/i18n';
import { SettingsCard } from '../frame/controls';
import type { SettingsPartProps } from '../tabs';
import { useAccountOperation } from './accountOperation';

const TEXTS: Record<string, () => string> = {
  dm_backup_empty: () => translate().settings.dmBackup.empty,
  dm_backup_history_locked: () => translate().settings.dmBackup.historyLocked,
  dm_backup_too_large: () => translate().settings.dmBackup.tooLarge,
  dm_backup_save_failed: () => translate().settings.dmBackup.saveFailed,
  dm_backup_reveal_failed: () => translate().settings.dmBackup.revealFailed,
  invalid_dm_backup_code: () => translate().settings.dmBackup.invalidCode,
  invalid_dm_backup: () => translate().settings.dmBackup.invalidFile,
  dm_backup_open_failed: () => translate().settings.dmBackup.openFailed,
  dm_backup_history_only: () => translate().settings.dmBackup.historyOnly,
  dm_device_not_authorized: () => translate().settings.dmBackup.enableOnActive,
  dm_handoff_already_active: () => translate().settings.dmBackup.alreadyActive,
  invalid_dm_recovery_certificate: () => translate().settings.dmBackup.keysChanged,
  dm_recovery_certificate_inactive: () => translate().settings.dmBackup.inactive,
  dm_recovery_generation_conflict: () => translate().settings.dmBackup.otherActivated,
  dm_backup_session_changed: () => translate().settings.dmBackup.sessionChanged,
};

/** The panel's text for a failure; any code it does not know is the general one. */
export function backupErrorText(error: unknown): string {
  const code = error instanceof Error ? error.message : '';
  return (TEXTS[code] ?? (() => translate().settings.dmBackup.failed))();
}

type Note = { text: string; code?: string };

export function DmBackupCard({ highlightTargetId }: Pick<SettingsPartProps, 'highlightTargetId'>) {
  const { t, language } = useTranslation();
  const d = t.settings.dmBackup;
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
      ? { text: d.handedToBrowser }
      : { text: d.saved };
  });
  const reveal = () => run(async () => {
    if (!saved || !(await openStoredDownload(saved))) throw new Error('dm_backup_reveal_failed');
    return null;
  });
  const activate = () => run(async (signal) => {
    await activateDmRecovery(certificate!, signal);
    setCertificate(null);
    return { text: d.activated };
  });
  const restore = () => run(async (signal) => {
    const count = await restoreDmBackupHistory(file!, code, signal);
    return count === 0
      ? { text: d.noHistory }
      : { text: formatTranslation(d.restored, { count: formatNumber(count, language) }) };
  });
  const recover = () => run(async (signal) => {
    await recoverDmSendingFromBackup(file!, code, signal);
    return { text: d.recovered };
  });
  const canOpen = !busy && !!file && code.trim() !== '';

  return (
    <SettingsCard id="account-dm-backup" title={d.title}
      description={d.description}
      highlighted={highlightTargetId === 'account-dm-backup'}>
      <label className="dm-backup__option">
        <input type="checkbox" checked={withRecovery} disabled={busy} onChange={(e) => setWithRecovery(e.target.checked)} />
        {d.includeRecovery}
      </label>
      <div className="dm-backup__actions">
        <button type="button" disabled={busy} onClick={create}>{d.create}</button>
        <button type="button" disabled={busy} aria-pressed={opening} onClick={() => setOpening((o) => !o)}>
          {d.open}
        </button>
      </div>
      {made && (
        <div className="dm-backup__made">
          {codeShown && (
            <>
              <output className="dm-backup__code" data-testid="dm-backup-code">{made.code}</output>
              <p>{d.saveCodeHint}</p>
            </>
          )}
          {made.paused > 0 && (
            <p>{formatTranslation(d.pausedSkipped, { n: formatNumber(made.paused, language) })}</p>
          )}
          <div className="dm-backup__actions">
            {codeShown && (
              <button type="button" onClick={() => {
                navigator.clipboard.writeText(made.code).then(
                  () => setNote({ text: d.codeCopied }),
                  () => setNote({ text: backupErrorText(new Error('')) }));
              }}>{d.copyCode}</button>
            )}
            <button type="button" disabled={busy} onClick={download}>
              {saved ? d.downloadAgain : d.download}
            </button>
            {saved?.kind === 'folder' && saved.target && (
              <button type="button" disabled={busy} onClick={reveal}>{d.openFolder}</button>
            )}
            {codeShown && <button type="button" onClick={() => setCodeShown(false)}>{d.hideCode}</button>}
          </div>
          {saved?.kind === 'folder' && saved.target && <p className="dm-backup__path">{saved.target}</p>}
          {certificate && (
            <>
              <p>{d.activateHint}</p>
              <button type="button" disabled={busy || !saved} onClick={activate}>
                {d.activate}
              </button>
            </>
          )}
        </div>
      )}
      {opening && (
        <div className="dm-backup__open">
          <label>
            {d.file}
            <input type="file" accept=".tuvimo-dm-backup" data-testid="dm-backup-file"
              onChange={(e) => setFile(e.target.files?.[0] ?? null)} />
          </label>
          <label>
            {d.code}
            <input type="password" maxLength={60} autoComplete="off" spellCheck={false} value={code} data-testid="dm-backup-code-field"
              onChange={(e) => setCode(e.target.value)} />
          </label>
          <div className="dm-backup__actions">
            <button type="button" disabled={!canOpen} onClick={restore}>{d.restoreHistory}</button>
            <button type="button" disabled={!canOpen} onClick={recover}>
              {d.recoverSending}
            </button>
          </div>
        </div>
      )}
      {busy && <p role="status">{d.processing}</p>}
      {note && <p role="status" className="dm-backup__note" data-code={note.code}>{note.text}</p>}
    </SettingsCard>
  );
}
