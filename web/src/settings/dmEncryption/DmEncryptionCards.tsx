// The account section's cards of protected direct messages: what is encrypted and whether this
// host offers it, and moving the protection to a new device (approved on the old one).
import { useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { useDmEncryptionAvailability } from '../../messaging/dmEncryptionAvailability';
import {
  approveDmTransferInvitation, DM_INVITATION_MAX, inspectDmTransferInvitation,
} from '../../messaging/dmEncryptionIdentity';
import { DmHandoffRequest } from '../../messaging/protected/HandoffRequest';
import { say } from '../../messaging/protected/surfaceTexts';
import { SettingsCard } from '../frame/controls';
import './dmEncryption.css';
import type { SettingsPartProps } from '../tabs';
import { useAccountOperation } from './accountOperation';

type Highlight = Pick<SettingsPartProps, 'highlightTargetId'>;

export function DmEncryptionCard({ highlightTargetId }: Highlight) {
  const text = useDictionaryText();
  const availability = useDmEncryptionAvailability();
  const state = {
    available: text('settings.dmEncryptionAvailable'),
    unavailable: text('settings.dmEncryptionUnavailable'),
    checking: text('settings.dmEncryptionChecking'),
  }[availability];
  return (
    <SettingsCard id="account-dm-encryption" title={text('settings.dmEncryptionTitle')}
      highlighted={highlightTargetId === 'account-dm-encryption'}>
      <p>{text('settings.dmEncryptionCoverage')}</p>
      <p>{text('settings.dmEncryptionVerification')}</p>
      <p>{text('settings.dmEncryptionReports')}</p>
      <p>{text('settings.dmEncryptionPreviousHistory')}</p>
      <p className="dm-encryption-state" data-state={availability}>
        <span className="dm-encryption-state__dot" aria-hidden="true"
          style={{ background: availability === 'available' ? 'var(--accent-color, #5865f2)' : 'var(--text-secondary, #888)' }} />
        {state}
      </p>
    </SettingsCard>
  );
}

/** The settings texts of the handoff codes. */
export function handoffErrorText(error: unknown): string {
  const code = error instanceof Error ? error.message : '';
  switch (code) {
    case 'dm_handoff_already_active': return say('Это устройство уже активно.', 'This device is already active.');
    case 'dm_handoff_wrong_account': return say('Запрос относится к другому аккаунту или хосту.', 'The request belongs to another account or host.');
    case 'dm_identity_revision_conflict': return say('Ключи уже изменились. Создайте новый запрос.', 'The keys have changed. Create a new request.');
    case 'dm_device_not_authorized': return say('Подтвердите перенос на активном устройстве.', 'Approve the transfer on the active device.');
    default: return say('Не удалось проверить или передать запрос.', 'Could not validate or transfer the request.');
  }
}

type Role = 'new' | 'old' | null;

export function DmHandoffCard({ highlightTargetId }: Highlight) {
  const [role, setRole] = useState<Role>(null);
  const [note, setNote] = useState<string | null>(null);
  const [request, setRequest] = useState('');
  const [fingerprint, setFingerprint] = useState<string | null>(null);
  const { busy, run: start } = useAccountOperation();

  const run = (operation: (signal: AbortSignal) => Promise<void>) => {
    setNote(null);
    start(operation, () => undefined, (error) => setNote(handoffErrorText(error)));
  };

  return (
    <SettingsCard id="account-dm-handoff" title={say('Перенос защиты ЛС', 'Transfer DM protection')}
      description={say('Подтвердите новое устройство на старом. Для истории сохраните зашифрованную копию отдельно.',
        'Approve the new device on the old one. Save an encrypted backup to transfer the history.')}
      highlighted={highlightTargetId === 'account-dm-handoff'}>
      <div className="dm-handoff__roles" role="group">
        <button type="button" className="settings-button-secondary" aria-pressed={role === 'new'} onClick={() => setRole('new')}>
          {say('Я на новом устройстве', 'I’m on the new device')}
        </button>
        <button type="button" className="settings-button-secondary" aria-pressed={role === 'old'} onClick={() => setRole('old')}>
          {say('Я на старом устройстве', 'I’m on the old device')}
        </button>
      </div>
      {role === 'new' && (
        <DmHandoffRequest busy={busy} run={run} note={setNote} failed={(error) => setNote(handoffErrorText(error))}
          onActive={() => setNote(say('Устройство активно. Откройте личный чат.', 'Device active. Open a direct chat.'))} />
      )}
      {role === 'old' && (
        <div className="dm-handoff__old">
          <label>
            {say('Запрос с нового устройства', 'Request from the new device')}
            <textarea rows={3} maxLength={DM_INVITATION_MAX} value={request} data-testid="dm-handoff-request"
              onChange={(e) => {
                setRequest(e.target.value);
                setFingerprint(null);
              }} />
          </label>
          <button type="button" className="settings-button-secondary" disabled={busy || !request.trim()} onClick={() => run(async (signal) => {
            setFingerprint(await inspectDmTransferInvitation(request, signal));
          })}>{say('Проверить запрос', 'Verify request')}</button>
          {fingerprint && (
            <>
              <div className="dm-handoff__fingerprint-row">
                <span className="dm-handoff__fingerprint-label">{say('Контрольный код', 'Verification code')}</span>
                <output className="dm-handoff__fingerprint" data-testid="dm-handoff-fingerprint">{fingerprint}</output>
              </div>
              <p>{say('Сравните код с новым устройством. После переноса отправка со старого устройства остановится.',
                'Compare the code with the new device. Sending from the old device stops after transfer.')}</p>
              <button type="button" className="settings-button-secondary" disabled={busy} onClick={() => run(async (signal) => {
                await approveDmTransferInvitation(request, signal);
                setNote(say('Перенос подтверждён. Откройте чат на новом устройстве.', 'Transfer approved. Open a chat on the new device.'));
              })}>{say('Подтвердить перенос', 'Approve transfer')}</button>
            </>
          )}
        </div>
      )}
      {note && <p role="status" className="dm-handoff__note">{note}</p>}
    </SettingsCard>
  );
}
