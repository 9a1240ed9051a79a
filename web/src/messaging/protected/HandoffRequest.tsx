// The new device's half of moving the protection to it: a transfer request to approve on the old
// device, its verification code on a line of its own, and the check that the approval came. The
// settings card and the protected chat of a device not yet approved both offer it.
import { useState } from 'react';
import { createDmTransferInvitation, initializeDmEncryptionDevice } from '../dmEncryptionIdentity';
import { say } from './surfaceTexts';
import './handoffRequest.css';

type Props = {
  busy: boolean;
  /** Runs one operation of the account's protection (one at a time). */
  run: (operation: (signal: AbortSignal) => Promise<void>) => void;
  note: (text: string) => void;
  failed: (error: unknown) => void;
  onActive: () => void;
};

export function DmHandoffRequest({ busy, run, note, failed, onActive }: Props) {
  const [invitation, setInvitation] = useState<{ code: string; fingerprint: string } | null>(null);
  return (
    <div className="dm-handoff__new" data-testid="dm-handoff-new">
      <button type="button" disabled={busy} onClick={() => run(async (signal) => {
        setInvitation(await createDmTransferInvitation(signal));
      })}>{say('Создать запрос переноса', 'Create transfer request')}</button>
      {invitation && (
        <>
          <div className="dm-handoff__fingerprint-row">
            <span className="dm-handoff__fingerprint-label">{say('Контрольный код', 'Verification code')}</span>
            <output className="dm-handoff__fingerprint" data-testid="dm-handoff-fingerprint">{invitation.fingerprint}</output>
          </div>
          <label className="dm-handoff__request">
            {say('Запрос переноса', 'Transfer request')}
            <textarea readOnly rows={3} value={invitation.code} data-testid="dm-handoff-invitation" />
          </label>
          <p>{say('Перенесите запрос на старое устройство. При подтверждении сравните контрольный код.',
            'Take this request to the old device. Compare the verification code before approval.')}</p>
          <button type="button" onClick={() => {
            navigator.clipboard.writeText(invitation.code).then(
              () => note(say('Запрос скопирован.', 'Request copied.')),
              () => failed(new Error('dm_handoff_copy_failed')));
          }}>{say('Скопировать запрос', 'Copy request')}</button>
        </>
      )}
      <button type="button" disabled={busy} onClick={() => run(async (signal) => {
        if ((await initializeDmEncryptionDevice(signal)) === 'ready') {
          setInvitation(null);
          onActive();
        } else {
          note(say('Запрос ещё не подтверждён.', 'The request is awaiting approval.'));
        }
      })}>{say('Проверить активацию', 'Check activation')}</button>
    </div>
  );
}
