// The host's admin panel: installing it over SSH (through the platform server), then its secret
// link, the login and the owner's one-time password.

import { useEffect, useRef, useState } from 'react';
import { api } from '../api/api';
import { HostDialog, openExternalUrl } from './deps';
import { PANEL_POLL_INTERVAL_MS, panelProgressLine, waitForJobEnd } from './jobState';
import { adminPanelUrl, hostTaskErrorText, jobName, messageOf, type ProvisionJob } from './provisioning';
import { SshPasswordField } from './SshPasswordField';

interface PanelInfo {
  url: string;
  login: string;
  password: string;
}

export interface AdminPanelDialogProps {
  job: ProvisionJob;
  ru: boolean;
  onClose: () => void;
  /** Each read of the job while the panel installs. */
  onJob: (job: ProvisionJob) => void;
  onRefresh: () => void;
}

/** The "copy access" text: only the lines that have values. */
export function accessText(info: PanelInfo): string {
  return [info.url && `Панель: ${info.url}`, info.login && `Логин: ${info.login}`, info.password && `Пароль: ${info.password}`]
    .filter(Boolean)
    .join('\n');
}

export function AdminPanelDialog({ job, ru, onClose, onJob, onRefresh }: AdminPanelDialogProps) {
  const pair = (r: string, e: string) => (ru ? r : e);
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
      if (mounted.current) setError(hostTaskErrorText(messageOf(caught), ru));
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
      setNotice(pair('Не удалось скопировать — выделите текст вручную.', 'Copy failed — select the text manually.'));
    }
  };

  const title = `🛡 ${pair('Админ-панель', 'Admin panel')} — ${jobName(job)}`;
  return (
    <HostDialog label={title} onClose={onClose} locked={installing}>
      <div className="host-dialog">
        <h3>{title}</h3>
        <p className="host-note">
          {pair(
            'Сервер сам подключится по SSH, включит админ-API и запустит панель на хосте. Новые порты наружу не открываются: панель доступна по секретной ссылке.',
            'The server connects over SSH, enables the admin API and starts the panel on the host. No extra ports are exposed — the panel opens through a secret link.',
          )}
        </p>
        {view === 'install' ? (
          <form
            onSubmit={(event) => {
              event.preventDefault();
              void install();
            }}
          >
            <h4>{pair('Пароль SSH от сервера', 'Server SSH password')}</h4>
            <SshPasswordField address={job} value={password} onChange={setPassword} disabled={installing} autoFocus />
            <p className="host-note">
              {pair(
                'Пароль можно сохранить на этом устройстве для следующего подключения к хосту.',
                'You can remember the password on this device for future host connections.',
              )}
            </p>
            {installing && (
              <div className="host-note" role="status">
                {pair('Ставлю панель… Это занимает до минуты.', 'Installing the panel… up to a minute.')}
                {progress?.status === 'running' && <div className="host-mono">{panelProgressLine(progress)}</div>}
              </div>
            )}
            {error && <div className="host-note host-note--danger" role="alert">{error}</div>}
            <div className="host-actions">
              <button type="button" className="host-button" onClick={onClose} disabled={installing}>
                {pair('Отмена', 'Cancel')}
              </button>
              <button type="submit" className="host-button host-button--primary" disabled={installing || !password}>
                {installing ? pair('Устанавливаю…', 'Installing…') : pair('Установить панель', 'Install panel')}
              </button>
            </div>
          </form>
        ) : (
          <div className="host-panel-info">
            <dl>
              <dt>{pair('Ссылка', 'URL')}</dt>
              <dd className="host-mono">{info.url}</dd>
              <dt>{pair('Логин', 'Login')}</dt>
              <dd>{info.login || pair('как у владельца панели хоста', 'existing panel owner')}</dd>
              {info.password && (
                <>
                  <dt>{pair('Пароль', 'Password')}</dt>
                  <dd>
                    <span className="host-mono">{info.password}</span> {pair('сохраните — показывается один раз', 'save it — shown once')}
                  </dd>
                </>
              )}
            </dl>
            {!info.password && (
              <p className="host-note">
                {pair(
                  'Пароль показывается только один раз при создании владельца. При обновлении панели он сохраняется.',
                  'The password is shown only once when the owner is created. Updating the panel keeps the existing password.',
                )}
              </p>
            )}
            {notice && <div className="host-note host-note--success" role="status">{notice}</div>}
            <div className="host-actions host-actions--wrap">
              <button type="button" className="host-button host-button--primary" onClick={() => void openExternalUrl(info.url)}>
                {pair('Открыть панель', 'Open panel')}
              </button>
              <button
                type="button"
                className="host-button"
                onClick={() =>
                  void copy(info.url, pair('Ссылка скопирована целиком — вставляйте её в адресную строку без правок.', 'The full link is copied — paste it as is.'))
                }
              >
                {pair('Скопировать ссылку', 'Copy link')}
              </button>
              <button type="button" className="host-button" onClick={() => void copy(accessText(info), pair('Доступ скопирован в буфер обмена.', 'Access copied to clipboard.'))}>
                {pair('Скопировать доступ', 'Copy access')}
              </button>
              <button
                type="button"
                className="host-button"
                onClick={() => {
                  setView('install');
                  setError('');
                }}
              >
                {pair('Установить заново', 'Install again')}
              </button>
              <button type="button" className="host-button" onClick={onClose}>
                {pair('Закрыть', 'Close')}
              </button>
            </div>
          </div>
        )}
      </div>
    </HostDialog>
  );
}
