// The new device's half of moving the protection to it: a transfer request to approve on the old
// device, its verification code on a line of its own, and the check that the approval came. The
// settings card and the protected chat of a device not yet approved both offer it.
import { useState } from 'react';
import { createDmTransferInvitation, initializeDmEncryptionDevice } from '../dmEncryptionIdentity';
import { dictionaryText } from '../../shell/api/deps';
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
      })}>{dictionaryText('protected.handoff.create')}</button>
      {invitation && (
        <>
          <div className="dm-handoff__fingerprint-row">
            <span className="dm-handoff__fingerprint-label">{dictionaryText('protected.handoff.fingerprint')}</span>
            <output className="dm-handoff__fingerprint" data-testid="dm-handoff-fingerprint">{invitation.fingerprint}</output>
          </div>
          <label className="dm-handoff__request">
            {dictionaryText('protected.handoff.request')}
            <textarea readOnly rows={3} value={invitation.code} data-testid="dm-handoff-invitation" />
          </label>
          <p>{dictionaryText('protected.handoff.takeRequest')}</p>
          <button type="button" onClick={() => {
            navigator.clipboard.writeText(invitation.code).then(
              () => note(dictionaryText('protected.handoff.copied')),
              () => failed(new Error('dm_handoff_copy_failed')));
          }}>{dictionaryText('protected.handoff.copy')}</button>
        </>
      )}
      <button type="button" disabled={busy} onClick={() => run(async (signal) => {
        if ((await initializeDmEncryptionDevice(signal)) === 'ready') {
          setInvitation(null);
          onActive();
        } else {
          note(dictionaryText('protected.handoff.awaiting'));
        }
      })}>{dictionaryText('protected.handoff.checkActivation')}</button>
    </div>
  );
}
