// The host's admin panel: installing it over SSH (through the platform server), then its secret
// link, the login and the owner's one-time password.

import { useEffect, useRef, useState } from 'react';
import { api } from '../api/api';
import { HostDialog, openExternalUrl } from './deps';
import { PANEL_POLL_INTERVAL_MS, panelProgressLine, waitForJobEnd } from './jobState';
import { adminPanelUrl, hostTaskErrorText, jobName, messageOf, type ProvisionJob } from './provisioning';
import { SshPasswordField } from './SshPasswordField';
import { useHostTexts, type HostTexts } from './texts';

interface PanelInfo {
  url: string;
  login: string;
  password: string;
}

export interface AdminPanelDialogProps {
  job: ProvisionJob;
  onClose: () => void;
  /** Each read of the job while the panel installs. */
  onJob: (job: ProvisionJob) => void;
  onRefresh: () => void;
}

/** The "copy access" text: only the lines that have values. */
export function accessText(info: PanelInfo, text: HostTexts['text']): string {
  return [
    info.url && text('accessPanelLine', { value: info.url }),
    info.login && text('accessLoginLine', { value: info.login }),
    info.password && text('accessPasswordLine', { value: info.password }),
  ]
    .filter(Boolean)
    .join('\n');
}

export function AdminPanelDialog({ job, onClose, onJob, onRefresh }: AdminPanelDialogProps) {
  const texts = useHostTexts();
  const { text } = texts;
  const existing = adminPanelUrl(job);
  const [view, setView] = useState<'install' | 'info'>(existing ? 'info' : 'install');
  const [info, setInfo] = useState<PanelInfo>({ url: existing, login: job.infrastructure?.adminPanel?.login ?? '', password: '' });
  const [password, setPassword] = useState('');
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<ProvisionJob | null>(null);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(''), 3000);
    return () => clearTimeout(timer);
  }, [notice]);

  const install = async () => {
    if (!password) return;
    setInstalling(true);
    setError('');
    try {
      await api.startHostAdminPanel(job.id, password);
      const end = await waitForJobEnd({
        read: async () => ((await api.getProvisionJob(job.id)) as { job: ProvisionJob }).job,
        onJob: (read) => {
          onJob(read);
          if (mounted.current) setProgress(read);
        },
        intervalMs: PANEL_POLL_INTERVAL_MS,
        cancelled: () => !mounted.current,
      });
      if (!end) {
        if (mounted.current) throw new Error('panel_install_failed');
        return;
      }
      // A reinstall that failed still has the earlier panel's address: the job's end decides too.
      const failed = end.status === 'failed' || end.status === 'cancelled';
      if (failed || !adminPanelUrl(end)) throw new Error(end.error || 'panel_install_failed');
      const credentials = (await api.getHostAdminPanel(job.id)) as {
        panel?: { url?: string; login?: string | null };
        password?: string;
      } | null;
      if (!mounted.current) return;
      setInfo({
        url: credentials?.panel?.url || adminPanelUrl(end),
        login: credentials?.panel?.login ?? '',
        password: credentials?.password ?? '',
      });
      setView('info');
      setPassword('');
    } catch (caught) {
      if (mounted.current) setError(hostTaskErrorText(messageOf(caught), texts.t));
    } finally {
      onRefresh();
      if (mounted.current) {
        setInstalling(false);
        setProgress(null);
      }
    }
  };

  const copy = async (textToCopy: string, done: string) => {
    try {
      await navigator.clipboard.writeText(textToCopy);
      setNotice(done);
    } catch {
      setNotice(text('copyFailed'));
    }
  };

  const title = `🛡 ${text('adminPanelTitle')} — ${jobName(job)}`;
  return (
    <HostDialog label={title} onClose={onClose} locked={installing}>
      <div className="host-dialog">
        <h3>{title}</h3>
        <p className="host-note">
          {text('panelIntro')}
        </p>
        {view === 'install' ? (
          <form
            onSubmit={(event) => {
              event.preventDefault();
              void install();
            }}
          >
            <h4>{text('panelSshPassword')}</h4>
            <SshPasswordField address={job} value={password} onChange={setPassword} disabled={installing} autoFocus />
            <p className="host-note">
              {text('panelRememberNote')}
            </p>
            {installing && (
              <div className="host-note" role="status">
                {text('panelInstalling')}
                {progress?.status === 'running' && <div className="host-mono">{panelProgressLine(progress)}</div>}
              </div>
            )}
            {error && <div className="host-note host-note--danger" role="alert">{error}</div>}
            <div className="host-actions">
              <button type="button" className="host-button" onClick={onClose} disabled={installing}>
                {text('uninstallCancel')}
              </button>
              <button type="submit" className="host-button host-button--primary" disabled={installing || !password}>
                {installing ? text('panelInstallBusy') : text('installPanel')}
              </button>
            </div>
          </form>
        ) : (
          <div className="host-panel-info">
            <dl>
              <dt>{text('panelUrl')}</dt>
              <dd className="host-mono">{info.url}</dd>
              <dt>{text('panelLogin')}</dt>
              <dd>{info.login || text('panelLoginOwner')}</dd>
              {info.password && (
                <>
                  <dt>{text('panelPassword')}</dt>
                  <dd>
                    <span className="host-mono">{info.password}</span> {text('panelPasswordOnce')}
                  </dd>
                </>
              )}
            </dl>
            {!info.password && (
              <p className="host-note">
                {text('panelPasswordNote')}
              </p>
            )}
            {notice && <div className="host-note host-note--success" role="status">{notice}</div>}
            <div className="host-actions host-actions--wrap">
              <button type="button" className="host-button host-button--primary" onClick={() => void openExternalUrl(info.url)}>
                {text('openPanel')}
              </button>
              <button
                type="button"
                className="host-button"
                onClick={() => void copy(info.url, text('linkCopied'))}
              >
                {text('copyLink')}
              </button>
              <button type="button" className="host-button" onClick={() => void copy(accessText(info, text), text('accessCopied'))}>
                {text('copyAccess')}
              </button>
              <button
                type="button"
                className="host-button"
                onClick={() => {
                  setView('install');
                  setError('');
                }}
              >
                {text('installAgain')}
              </button>
              <button type="button" className="host-button" onClick={onClose}>
                {text('close')}
              </button>
            </div>
          </div>
        )}
      </div>
    </HostDialog>
  );
}
