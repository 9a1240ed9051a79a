// The account section's cards of protected direct messages: what is encrypted and whether this
// host offers it, and moving the protection to a new device (approved on the old one).
import { useState } from 'react';
import { useDictionaryText } from '../../shell/api/deps';
import { useDmEncryptionAvailability } from '../../messaging/dmEncryptionAvailability';
import {
  approveDmTransferInvitation, createDmTransferInvitation, DM_INVITATION_MAX, initializeDmEncryptionDevice,
  inspectDmTransferInvitation,
} from '../../messaging/dmEncryptionIdentity';
import { translate, useTranslation } from '../../shell/i18n';
import { SettingsCard } from '../frame/controls';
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
    case 'dm_handoff_already_active': return translate().settings.dmHandoff.alreadyActive;
    case 'dm_handoff_wrong_account': return translate().settings.dmHandoff.wrongAccount;
    case 'dm_identity_revision_conflict': return translate().settings.dmHandoff.keysChanged;
    case 'dm_device_not_authorized': return translate().settings.dmHandoff.approveOnActive;
    default: return translate().settings.dmHandoff.failed;
  }
}

type Role = 'new' | 'old' | null;

export function DmHandoffCard({ highlightTargetId }: Highlight) {
  const { t } = useTranslation();
  const d = t.settings.dmHandoff;
  const [role, setRole] = useState<Role>(null);
  const [note, setNote] = useState<string | null>(null);
  const [invitation, setInvitation] = useState<{ code: string; fingerprint: string } | null>(null);
  const [request, setRequest] = useState('');
  const [fingerprint, setFingerprint] = useState<string | null>(null);
  const { busy, run: start } = useAccountOperation();

  const run = (operation: (signal: AbortSignal) => Promise<void>) => {
    setNote(null);
    start(operation, () => undefined, (error) => setNote(handoffErrorText(error)));
  };

  return (
    <SettingsCard id="account-dm-handoff" title={d.title}
      description={d.description}
      highlighted={highlightTargetId === 'account-dm-handoff'}>
      <div className="dm-handoff__roles" role="group">
        <button type="button" aria-pressed={role === 'new'} onClick={() => setRole('new')}>
          {d.onNewDevice}
        </button>
        <button type="button" aria-pressed={role === 'old'} onClick={() => setRole('old')}>
          {d.onOldDevice}
        </button>
      </div>
      {role === 'new' && (
        <div className="dm-handoff__new">
          <button type="button" disabled={busy} onClick={() => run(async (signal) => {
            setInvitation(await createDmTransferInvitation(signal));
          })}>{d.createRequest}</button>
          {invitation && (
            <>
              <output className="dm-handoff__fingerprint" data-testid="dm-handoff-fingerprint">{invitation.fingerprint}</output>
              <label>
                {d.request}
                <textarea readOnly rows={3} value={invitation.code} data-testid="dm-handoff-invitation" />
              </label>
              <p>{d.requestHint}</p>
              <button type="button" onClick={() => {
                navigator.clipboard.writeText(invitation.code).then(
                  () => setNote(d.requestCopied),
                  () => setNote(handoffErrorText(new Error('dm_handoff_copy_failed'))));
              }}>{d.copyRequest}</button>
            </>
          )}
          <button type="button" disabled={busy} onClick={() => run(async (signal) => {
            if ((await initializeDmEncryptionDevice(signal)) === 'ready') {
              setInvitation(null);
              setNote(d.deviceActive);
            } else {
              setNote(d.awaitingApproval);
            }
          })}>{d.checkActivation}</button>
        </div>
      )}
      {role === 'old' && (
        <div className="dm-handoff__old">
          <label>
            {d.requestFromNew}
            <textarea rows={3} maxLength={DM_INVITATION_MAX} value={request} data-testid="dm-handoff-request"
              onChange={(e) => {
                setRequest(e.target.value);
                setFingerprint(null);
              }} />
          </label>
          <button type="button" disabled={busy || !request.trim()} onClick={() => run(async (signal) => {
            setFingerprint(await inspectDmTransferInvitation(request, signal));
          })}>{d.verifyRequest}</button>
          {fingerprint && (
            <>
              <output className="dm-handoff__fingerprint" data-testid="dm-handoff-fingerprint">{fingerprint}</output>
              <p>{d.compareHint}</p>
              <button type="button" disabled={busy} onClick={() => run(async (signal) => {
                await approveDmTransferInvitation(request, signal);
                setNote(d.approved);
              })}>{d.approve}</button>
            </>
          )}
        </div>
      )}
      {note && <p role="status" className="dm-handoff__note">{note}</p>}
    </SettingsCard>
  );
}
