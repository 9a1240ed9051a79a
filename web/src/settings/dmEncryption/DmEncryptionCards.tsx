// The account section's cards of protected direct messages: what is encrypted and whether this
// host offers it, and moving the protection to a new device (approved on the old one).
import { useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { useDmEncryptionAvailability } from '../../messaging/dmEncryptionAvailability';
import {
  approveDmTransferInvitation, DM_INVITATION_MAX, inspectDmTransferInvitation,
} from '../../messaging/dmEncryptionIdentity';
import { DmHandoffRequest } from '../../messaging/protected/HandoffRequest';
import { dictionaryText } from '../../shell/api/deps';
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
    case 'dm_handoff_already_active': return dictionaryText('protected.handoff.alreadyActive');
    case 'dm_handoff_wrong_account': return dictionaryText('protected.handoff.wrongAccount');
    case 'dm_identity_revision_conflict': return dictionaryText('protected.handoff.keysChanged');
    case 'dm_device_not_authorized': return dictionaryText('protected.handoff.approveOnActive');
    default: return dictionaryText('protected.handoff.failed');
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
    <SettingsCard id="account-dm-handoff" title={dictionaryText('protected.handoff.cardTitle')}
      description={dictionaryText('protected.handoff.cardDescription')}
      highlighted={highlightTargetId === 'account-dm-handoff'}>
      <div className="dm-handoff__roles" role="group">
        <button type="button" className="settings-button-secondary" aria-pressed={role === 'new'} onClick={() => setRole('new')}>
          {dictionaryText('protected.handoff.onNew')}
        </button>
        <button type="button" className="settings-button-secondary" aria-pressed={role === 'old'} onClick={() => setRole('old')}>
          {dictionaryText('protected.handoff.onOld')}
        </button>
      </div>
      {role === 'new' && (
        <DmHandoffRequest busy={busy} run={run} note={setNote} failed={(error) => setNote(handoffErrorText(error))}
          onActive={() => setNote(dictionaryText('protected.handoff.active'))} />
      )}
      {role === 'old' && (
        <div className="dm-handoff__old">
          <label>
            {dictionaryText('protected.handoff.fromNew')}
            <textarea rows={3} maxLength={DM_INVITATION_MAX} value={request} data-testid="dm-handoff-request"
              onChange={(e) => {
                setRequest(e.target.value);
                setFingerprint(null);
              }} />
          </label>
          <button type="button" className="settings-button-secondary" disabled={busy || !request.trim()} onClick={() => run(async (signal) => {
            setFingerprint(await inspectDmTransferInvitation(request, signal));
          })}>{dictionaryText('protected.handoff.inspect')}</button>
          {fingerprint && (
            <>
              <div className="dm-handoff__fingerprint-row">
                <span className="dm-handoff__fingerprint-label">{dictionaryText('protected.handoff.fingerprint')}</span>
                <output className="dm-handoff__fingerprint" data-testid="dm-handoff-fingerprint">{fingerprint}</output>
              </div>
              <p>{dictionaryText('protected.handoff.compareNew')}</p>
              <button type="button" className="settings-button-secondary" disabled={busy} onClick={() => run(async (signal) => {
                await approveDmTransferInvitation(request, signal);
                setNote(dictionaryText('protected.handoff.approved'));
              })}>{dictionaryText('protected.handoff.approve')}</button>
            </>
          )}
        </div>
      )}
      {note && <p role="status" className="dm-handoff__note">{note}</p>}
    </SettingsCard>
  );
}
