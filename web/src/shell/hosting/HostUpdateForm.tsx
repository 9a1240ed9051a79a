// Updating an installed host's software (backed up first, briefly unavailable).

import { useEffect, useRef, useState } from 'react';
import { api } from '../api/api';
import { formatTranslation, useTranslation } from '../i18n';
import { hostTaskErrorText, jobPublicAddress, messageOf, type ProvisionJob } from './provisioning';
import { SshPasswordField } from './SshPasswordField';

export interface HostUpdateFormProps {
  job: ProvisionJob;
  onStarted: (job: ProvisionJob) => void;
  onClose: () => void;
}

export function HostUpdateForm({ job, onStarted, onClose }: HostUpdateFormProps) {
  const { t } = useTranslation();
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const ref = useRef<HTMLFormElement>(null);
  useEffect(() => {
    ref.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, [job.id]);

  return (
    <form
      ref={ref}
      className="host-card host-update"
      onSubmit={async (event) => {
        event.preventDefault();
        setBusy(true);
        setError('');
        try {
          // Keys are checked by the platform server on its own; no fingerprint is sent.
          const answer = (await api.updateHost(job.id, password)) as { job?: ProvisionJob } | null;
          onStarted(answer?.job ?? { ...job, status: 'pending' });
        } catch (caught) {
          setError(hostTaskErrorText(messageOf(caught), t.hostAdd));
        } finally {
          setBusy(false);
        }
      }}
    >
      <h3>{formatTranslation(t.hostAdd.updateHostTitle, { address: jobPublicAddress(job) })}</h3>
      <p className="host-note">{t.hostAdd.updateHostNote}</p>
      <SshPasswordField address={job} value={password} onChange={setPassword} disabled={busy} />
      <p className="host-note">{t.hostAdd.hostKeyNote}</p>
      {error && <div className="host-note host-note--danger" role="alert">{error}</div>}
      <div className="host-actions">
        <button type="submit" className="host-button host-button--primary" disabled={busy || !password}>
          {t.hostAdd.updateAction}
        </button>
        <button type="button" className="host-button" onClick={onClose}>
          {t.common.cancel}
        </button>
      </div>
    </form>
  );
}
