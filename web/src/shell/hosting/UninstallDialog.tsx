// Removing a host: uninstall it from its server with the root password (never remembered), or
// only unlink its record when the server cannot be reached.

import { useEffect, useState } from 'react';
import { api } from '../api/api';
import { HostDialog, forgetHost } from './deps';
import { jobName, jobPublicAddress, messageOf, provisionErrorText, type ProvisionJob } from './provisioning';
import type { HostTexts } from './texts';

type Reachability = null | 'checking' | 'ok' | 'blocked';

export interface UninstallDialogProps {
  job: ProvisionJob;
  texts: HostTexts;
  onClose: () => void;
  /** The record is gone (uninstalled or unlinked). */
  onRemoved: (job: ProvisionJob) => void;
  /** While the record is being removed. */
  onBusy: (busy: boolean) => void;
}

export function UninstallDialog({ job, texts, onClose, onRemoved, onBusy }: UninstallDialogProps) {
  const { key, t } = texts;
  const [password, setPassword] = useState('');
  const [message, setMessage] = useState('');
  const [reach, setReach] = useState<Reachability>(null);
  const [busy, setBusy] = useState<null | 'unlink' | 'uninstall'>(null);
  const host = jobPublicAddress(job);
  const unreachableHint = key('uninstallSshUnreachableHint', 'No connection to {host}:{port}. You can only unlink the host — the data on the server stays.', {
    host: job.sshHost ?? '',
    port: job.sshPort ?? 22,
  });

  const check = () => {
    setReach('checking');
    api.checkProvisionReachability(job.id).then(
      (answer) => setReach((answer as { reachable?: unknown } | null)?.reachable === true ? 'ok' : 'blocked'),
      () => setReach(null),
    );
  };

  useEffect(() => {
    setPassword('');
    setMessage('');
    check();
  }, [job.id]);

  const cleanUp = () => {
    forgetHost(host);
    onRemoved(job);
  };

  const run = async (kind: 'unlink' | 'uninstall') => {
    if (kind === 'uninstall' && !password) {
      setMessage(key('codePasswordRequired', 'SSH password is required.'));
      return;
    }
    setBusy(kind);
    onBusy(true);
    setMessage('');
    try {
      if (kind === 'unlink') await api.deleteProvisionJob(job.id);
      else await api.uninstallProvisionJob(job.id, password);
      cleanUp();
    } catch (error) {
      const text = messageOf(error);
      if (kind === 'uninstall' && text.includes('ssh_auth_failed')) setMessage(key('uninstallSshAuth', 'Wrong root password.'));
      else if (kind === 'uninstall' && text.includes('ssh_unreachable')) {
        setReach('blocked');
        setMessage(key('uninstallSshUnreachable', 'The server cannot be reached over SSH.'));
      } else setMessage(provisionErrorText(text, t));
    } finally {
      setBusy(null);
      onBusy(false);
    }
  };

  const title = `⚠️ ${key('uninstallTitle', 'Uninstall host')} — ${jobName(job)}`;
  return (
    <HostDialog label={title} onClose={onClose} locked={busy === 'uninstall'}>
      <div className="host-dialog">
        <h3>{title}</h3>
        <p>{key('uninstallDesc', 'All data of the host {host} will be removed from the server permanently.', { host })}</p>
        <label className="host-field">
          <span>{key('uninstallPasswordLabel', 'Root password for {host}', { host })}</span>
          <input
            className="host-input"
            type="password"
            autoComplete="off"
            autoFocus
            value={password}
            placeholder={key('uninstallPasswordPlaceholder', 'Root password')}
            onChange={(event) => setPassword(event.target.value)}
          />
        </label>
        <p className="host-note">{key('uninstallHint', 'The password is used only for the removal and is not saved anywhere.')}</p>
        {reach === 'checking' && <p className="host-note">{key('checkingConnection', 'Checking connection…')}</p>}
        {reach === 'blocked' && (
          <div className="host-note host-note--warning">
            {unreachableHint}{' '}
            <button type="button" className="host-link-button" onClick={check}>
              {key('checkConnection', 'Check connection')}
            </button>
          </div>
        )}
        {message && <div className="host-note host-note--danger" role="alert">{message}</div>}
        <div className="host-actions">
          <button type="button" className="host-button" onClick={onClose} disabled={busy !== null}>
            {key('uninstallCancel', 'Cancel')}
          </button>
          <button
            type="button"
            className={`host-button${reach === 'blocked' ? ' host-button--primary' : ''}`}
            disabled={busy !== null}
            onClick={() => void run('unlink')}
          >
            {busy === 'unlink' ? key('deleteBusy', 'Deleting…') : key('unlinkOnly', 'Unlink only')}
          </button>
          <button type="button" className="host-button host-button--danger" disabled={busy !== null || !password} onClick={() => void run('uninstall')}>
            {busy === 'uninstall' ? key('uninstallBusy', 'Removing the host…') : key('uninstallAction', 'Remove from server')}
          </button>
        </div>
      </div>
    </HostDialog>
  );
}
