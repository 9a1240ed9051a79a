// The host setup panel: installing a host of one's own on a Linux server (through the platform
// server, which does the SSH work), following the job, and managing the hosts installed so far.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { api } from '../api/api';
import { useTranslation } from '../i18n';
import { formatDateTime } from '../i18n/format';
import { AdminPanelDialog } from './AdminPanelDialog';
import { enterHostGuild, joinRemoteGuild, type HostRecord } from './deps';
import { HostConfigForm, type ConfigController } from './HostConfigForm';
import { HostNetworkMap } from './HostNetworkMap';
import { HostUpdateForm } from './HostUpdateForm';
import { JOB_POLL_INTERVAL_MS, WEB_UI_POLL_INTERVAL_MS, afterPoll, waitForJobEnd } from './jobState';
import { ManagementControls, type ManagementSource } from './ManagementControls';
import type { TopologyBlock } from './mapLayout';
import {
  adminPanelUrl,
  checkBody,
  defaultInfrastructure,
  defaultMedia,
  defaultStorage,
  formFromJob,
  hostTaskErrorText,
  installBody,
  isActive,
  isInstalled,
  isKeyCheckMessage,
  isValidSshHost,
  jobDepth,
  jobName,
  jobPublicAddress,
  messageOf,
  newHostForm,
  provisionErrorText,
  sshPortNumber,
  statusText,
  statusTone,
  stepText,
  webUiAllowed,
  type HostForm,
  type ProvisionJob,
} from './provisioning';
import { readSavedPassword, rememberPassword, deletePassword } from './sshCredentials';
import { useHostTexts, type HostTexts } from './texts';
import { UninstallDialog } from './UninstallDialog';
import './hosting.css';

export interface HostSetupPanelProps {
  onRequestClose: () => void;
  onHeightChange?: (height: number) => void;
}

const DELETE_ARM_MS = 4000;

type Json = Record<string, unknown>;

function jobOf(answer: unknown): ProvisionJob | null {
  const job = answer && typeof answer === 'object' ? (answer as Json).job : null;
  return job && typeof job === 'object' ? (job as ProvisionJob) : null;
}

function formatTime(value: string | undefined, language: string): string {
  if (!value) return '';
  return formatDateTime(value, language);
}

function StatusPill({ status, texts }: { status: string; texts: HostTexts }) {
  return <span className={`host-pill host-pill--${statusTone(status)}`}>{statusText(status, texts.t)}</span>;
}

export function HostSetupPanel({ onRequestClose, onHeightChange }: HostSetupPanelProps) {
  const texts = useHostTexts();
  const { key, t, language } = texts;
  const { t: dictionary } = useTranslation();

  const [jobs, setJobs] = useState<ProvisionJob[]>([]);
  const [sources, setSources] = useState<ManagementSource[]>([]);
  const [unavailable, setUnavailable] = useState<string[]>([]);
  const [view, setView] = useState<'config' | 'run'>('config');
  const [step, setStep] = useState(0);
  const [form, setForm] = useState<HostForm>(newHostForm);
  const [editedJob, setEditedJob] = useState<ProvisionJob | null>(null);
  const [remember, setRememberState] = useState(false);
  const [deviceMessage, setDeviceMessage] = useState('');
  const [checking, setChecking] = useState(false);
  const [checkResult, setCheckResult] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [current, setCurrent] = useState<ProvisionJob | null>(null);
  const [logOpen, setLogOpen] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [updating, setUpdating] = useState<ProvisionJob | null>(null);
  const [panelFor, setPanelFor] = useState<ProvisionJob | null>(null);
  const [uninstalling, setUninstalling] = useState<ProvisionJob | null>(null);
  const [armed, setArmed] = useState<number | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const [layoutMessage, setLayoutMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const [redeploying, setRedeploying] = useState(false);

  const rememberedJob = useRef<number | null>(null);
  const typedPassword = useRef(false);
  const mounted = useRef(true);
  const rootRef = useRef<HTMLDivElement>(null);
  const currentRef = useRef<ProvisionJob | null>(null);
  currentRef.current = current;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // ---- The job list ------------------------------------------------------------------------

  const loadJobs = useCallback(async () => {
    try {
      const answer = await api.listProvisionJobs();
      if (!mounted.current) return;
      setJobs(Array.isArray(answer?.jobs) ? (answer.jobs as ProvisionJob[]) : []);
      setSources(Array.isArray(answer?.managementSources) ? (answer.managementSources as ManagementSource[]) : []);
      setUnavailable(Array.isArray(answer?.unavailableSources) ? answer.unavailableSources : []);
    } catch {
      // The list stays as it was.
    }
  }, []);

  useEffect(() => {
    void loadJobs();
  }, [loadJobs]);

  // ---- Height report -----------------------------------------------------------------------

  useLayoutEffect(() => {
    const element = rootRef.current;
    if (!element || !onHeightChange || typeof ResizeObserver === 'undefined') return;
    let last = -1;
    const report = () => {
      const height = Math.ceil(element.getBoundingClientRect().height) + 16;
      if (height !== last) {
        last = height;
        onHeightChange(height);
      }
    };
    const observer = new ResizeObserver(report);
    observer.observe(element);
    report();
    return () => observer.disconnect();
  }, [onHeightChange]);

  // ---- Opening a finished host ---------------------------------------------------------------

  const openHost = useCallback(async (job: ProvisionJob) => {
    try {
      const answer = await joinRemoteGuild(job.publicHostname || job.sshHost || '', 'welcome');
      const host: HostRecord = { ...(answer.host as HostRecord) };
      if (!host.display_name) delete host.display_name;
      const guildId = (answer as { guild?: { id?: number | string } }).guild?.id;
      if (!answer.token || guildId === undefined) throw new Error('no token');
      enterHostGuild(host, answer.token, guildId);
    } catch (caught) {
      if (mounted.current) setError(messageOf(caught));
    }
  }, []);

  // ---- Polling the current job ---------------------------------------------------------------

  const currentId = current?.id ?? null;
  const currentActive = isActive(current);
  useEffect(() => {
    if (currentId === null || !currentActive) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      timer = setTimeout(async () => {
        try {
          const job = jobOf(await api.getProvisionJob(currentId));
          if (stopped) return;
          if (!job) {
            schedule();
            return;
          }
          setCurrent((shown) => (shown && shown.id === currentId ? job : shown));
          const outcome = afterPoll(job, rememberedJob.current);
          rememberedJob.current = outcome.remembered;
          if (outcome.openHost) void openHost(job);
          if (outcome.refreshList) void loadJobs();
          if (outcome.keepPolling) schedule();
        } catch {
          if (!stopped) schedule();
        }
      }, JOB_POLL_INTERVAL_MS);
    };
    schedule();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [currentId, currentActive, loadJobs, openHost]);

  // ---- The form's SSH address and the remembered password ------------------------------------

  const addressKey = JSON.stringify([form.sshHost.trim().toLowerCase(), form.sshPort, form.sshUser.trim(), editedJob?.id ?? null]);
  const formRef = useRef(form);
  formRef.current = form;
  useEffect(() => {
    let stillHere = true;
    typedPassword.current = false;
    setForm((f) => (f.sshPassword ? { ...f, sshPassword: '' } : f));
    setRememberState(false);
    setDeviceMessage('');
    const address = { sshHost: formRef.current.sshHost, sshPort: sshPortNumber(formRef.current.sshPort), sshUser: formRef.current.sshUser };
    if (!isValidSshHost(String(address.sshHost))) return;
    void readSavedPassword(address).then((saved) => {
      if (!stillHere || !saved || typedPassword.current) return;
      setForm((f) => (f.sshPassword ? f : { ...f, sshPassword: saved }));
      setRememberState(true);
    });
    return () => {
      stillHere = false;
    };
  }, [addressKey]);

  const formAddress = () => ({ sshHost: form.sshHost, sshPort: sshPortNumber(form.sshPort), sshUser: form.sshUser });

  const setRemember = (on: boolean) => {
    setRememberState(on);
    if (!on) {
      setDeviceMessage('');
      deletePassword(formAddress()).catch(() => {
        if (mounted.current) setDeviceMessage(dictionary.hostAdd.removePasswordFailed);
      });
    }
  };

  const storeRemembered = (address: { sshHost: string; sshPort: number; sshUser: string }, password: string, on: boolean) => {
    rememberPassword(address, password, on).catch(() => {
      if (mounted.current) setDeviceMessage(dictionary.hostAdd.devicePasswordSaveFailed);
    });
  };

  const editField = (field: 'sshHost' | 'sshPort' | 'sshUser' | 'sshPassword', value: string) => {
    setForm((f) => {
      const next = { ...f, [field]: value };
      if (field === 'sshHost' || field === 'sshPort') next.sshHostFingerprint = '';
      return next;
    });
    if (field === 'sshPassword') typedPassword.current = true;
    if (field === 'sshHost' || field === 'sshPassword') setError('');
    setCheckResult(null);
  };

  const update = (patch: Partial<HostForm>) => setForm((f) => ({ ...f, ...patch }));

  // ---- Check, submit, reset ----------------------------------------------------------------

  const check = async () => {
    if (!isValidSshHost(form.sshHost)) {
      setCheckResult({ ok: false, text: key('codeInvalidSshHost', 'Invalid server address.') });
      return;
    }
    if (!form.sshPassword) {
      setCheckResult({ ok: false, text: key('codePasswordRequired', 'SSH password is required.') });
      return;
    }
    setChecking(true);
    setCheckResult(null);
    const address = formAddress();
    const password = form.sshPassword;
    const rememberOn = remember;
    try {
      const answer = ((await api.checkHostSsh(checkBody(form, editedJob?.id ?? null))) ?? {}) as Json;
      if (!mounted.current) return;
      const message = typeof answer.message === 'string' ? answer.message : '';
      if (answer.ok === true) {
        if (typeof answer.sshHostFingerprint === 'string' && answer.sshHostFingerprint) {
          const fingerprint = answer.sshHostFingerprint;
          setForm((f) => ({ ...f, sshHostFingerprint: fingerprint }));
        }
        storeRemembered(address, password, rememberOn);
        setCheckResult({ ok: true, text: key('rootOk', 'Root access confirmed ✓') });
      } else if (message === 'unreachable') {
        setCheckResult({ ok: false, text: key('sshUnreachable', 'The server cannot be reached over SSH. Check the address and port.') });
      } else if (isKeyCheckMessage(message)) {
        setCheckResult({ ok: false, text: provisionErrorText(message, t) });
      } else {
        setCheckResult({ ok: false, text: key('sshAuthFailed', 'Sign-in failed: wrong user or password.') });
      }
    } catch (caught) {
      if (mounted.current) setCheckResult({ ok: false, text: provisionErrorText(messageOf(caught), t) });
    } finally {
      if (mounted.current) setChecking(false);
    }
  };

  const startNewInstall = () => {
    setEditedJob(null);
    setStep(0);
    setForm(newHostForm());
    setCheckResult(null);
    setCurrent(null);
    setError('');
    setView('config');
    setLayoutMessage(null);
  };

  const submit = async () => {
    if (!isValidSshHost(form.sshHost)) {
      setError(key('codeInvalidSshHost', 'Invalid server address.'));
      return;
    }
    if (!form.sshPassword) {
      setError(key('codePasswordRequired', 'SSH password is required.'));
      return;
    }
    setBusy(true);
    setError('');
    const depth = editedJob ? jobDepth(editedJob) : 1;
    const body = installBody(form, language, webUiAllowed(depth, form.publicHostname));
    const address = formAddress();
    try {
      const answer = editedJob ? await api.reconfigureHost(editedJob.id, body) : await api.provisionHost(body);
      if (!mounted.current) return;
      storeRemembered(address, form.sshPassword, remember);
      const job = jobOf(answer);
      if (!editedJob && job) rememberedJob.current = job.id;
      if (job) setCurrent(job);
      setView('run');
      setLogOpen(false);
      setForm((f) => ({ ...f, sshPassword: '', infrastructure: defaultInfrastructure() }));
      void loadJobs();
    } catch (caught) {
      if (mounted.current) setError(provisionErrorText(messageOf(caught), t));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const edit = (job: ProvisionJob) => {
    setEditedJob(job);
    setForm(formFromJob(job));
    setStep(0);
    setCheckResult(null);
    setCurrent(null);
    setView('config');
    setError('');
    setLayoutMessage(null);
  };

  const saveLayout = async () => {
    if (!editedJob) return;
    try {
      await api.saveHostLayout(editedJob.id, form.layout);
      setLayoutMessage({ ok: true, text: dictionary.hostAdd.layoutSaved });
    } catch {
      setLayoutMessage({ ok: false, text: dictionary.hosts.couldNotSaveLayout });
    }
  };

  const connectBlock = (block: TopologyBlock) => {
    if (block === 'main') return;
    setForm((f) => {
      const infrastructure = { ...f.infrastructure };
      const roles = { ...f.roles };
      if (block === 'storage') {
        if (infrastructure.storage) delete infrastructure.storage;
        else {
          roles.files = true;
          infrastructure.storage = defaultStorage();
        }
      } else if (infrastructure.media) delete infrastructure.media;
      else {
        roles.voice = true;
        roles.video = true;
        infrastructure.media = defaultMedia();
      }
      return { ...f, roles, infrastructure };
    });
  };

  const redeployWebUi = async () => {
    if (!editedJob || !form.sshPassword) return;
    const id = editedJob.id;
    setRedeploying(true);
    setError('');
    try {
      await api.startHostWebUi(id, form.sshPassword);
      const end = await waitForJobEnd({
        read: async () => jobOf(await api.getProvisionJob(id)) ?? { id, status: 'running' },
        onJob: (job) => {
          if (mounted.current) setCurrent(job);
        },
        intervalMs: WEB_UI_POLL_INTERVAL_MS,
        cancelled: () => !mounted.current,
      });
      if (!mounted.current) return;
      if (!end || end.status !== 'succeeded') throw new Error(end?.error || 'web_ui_install_failed');
    } catch (caught) {
      if (mounted.current) setError(hostTaskErrorText(messageOf(caught), t));
    } finally {
      void loadJobs();
      if (mounted.current) setRedeploying(false);
    }
  };

  // ---- Job rows ------------------------------------------------------------------------------

  useEffect(() => {
    if (armed === null) return;
    const timer = setTimeout(() => setArmed(null), DELETE_ARM_MS);
    return () => clearTimeout(timer);
  }, [armed]);

  const pressDelete = (job: ProvisionJob) => {
    if (armed === job.id) {
      setArmed(null);
      setUninstalling(job);
    } else setArmed(job.id);
  };

  const removed = (job: ProvisionJob) => {
    setUninstalling(null);
    if (currentRef.current?.id === job.id) {
      setCurrent(null);
      setView('config');
    }
    void loadJobs();
  };

  const controller: ConfigController = {
    texts,
    form,
    update,
    editField,
    editedJob,
    step,
    setStep: (next) => {
      setError('');
      setStep(next);
    },
    remember,
    setRemember,
    deviceMessage,
    checking,
    checkResult,
    check: () => void check(),
    busy,
    submit: () => void submit(),
    startNewInstall,
    showError: setError,
    layoutMessage,
    saveLayout: () => void saveLayout(),
    redeploying,
    redeployWebUi: () => void redeployWebUi(),
    connectBlock,
  };

  return (
    <div className="host-setup" ref={rootRef}>
      <ManagementControls sources={sources} unavailable={unavailable} onChanged={() => void loadJobs()} onError={setError} />
      {updating && (
        <HostUpdateForm
          job={updating}
          onClose={() => setUpdating(null)}
          onStarted={(job) => {
            setUpdating(null);
            setCurrent(job);
            setView('run');
            setLogOpen(true);
            void loadJobs();
          }}
        />
      )}

      {error && (
        <div className="host-error" role="alert">
          {error}
        </div>
      )}

      {jobs.length > 0 && <HostNetworkMap jobs={jobs} onAdd={startNewInstall} onEdit={edit} />}

      {view === 'config' || !current ? (
        <HostConfigForm c={controller} />
      ) : (
        <section className="host-card host-run" aria-live="polite">
          <div className="host-run__head">
            <div>
              <h3>{jobName(current)}</h3>
              <div className="host-caption">
                {jobPublicAddress(current)}
                {current.sshPort && current.sshPort !== 22 ? `:${current.sshPort}` : ''} · <StatusPill status={String(current.status)} texts={texts} />
              </div>
            </div>
          </div>
          {isActive(current) && (
            <div className="host-run__step">
              <span className="host-spinner" aria-hidden="true" />
              <span data-step>{stepText(current, t)}</span>
              <button
                type="button"
                className="host-button"
                disabled={cancelling}
                onClick={async () => {
                  setCancelling(true);
                  try {
                    const job = jobOf(await api.cancelProvisionJob(current.id));
                    if (job && mounted.current) setCurrent(job);
                  } catch {
                    // The next poll shows what happened.
                  } finally {
                    if (mounted.current) setCancelling(false);
                  }
                }}
              >
                {cancelling ? key('cancelRequested', 'Cancelling…') : key('cancelInstall', 'Cancel installation')}
              </button>
            </div>
          )}
          {current.status === 'succeeded' && (
            <>
              <div className="host-success">
                ✅ {key('installedOk', 'Host installed')}
                <div className="host-note">{key('installedOkHint', 'The host is ready. Open it to create your first server.')}</div>
              </div>
              <div className="host-actions">
                <button type="button" className="host-button" onClick={startNewInstall}>
                  + {key('title', 'Add a host')}
                </button>
                <button type="button" className="host-button" onClick={onRequestClose}>
                  {key('close', 'Close')}
                </button>
              </div>
            </>
          )}
          {(current.status === 'failed' || current.status === 'cancelled') && (
            <>
              <div className="host-error" data-job-error>
                {current.status === 'failed'
                  ? `❌ ${current.error ? provisionErrorText(current.error, t) : key('stepFailed', 'Error')}`
                  : key('codeCancelled', 'Installation cancelled.')}
              </div>
              <div className="host-actions">
                <button type="button" className="host-button host-button--primary" onClick={startNewInstall}>
                  {key('retry', 'Retry')}
                </button>
              </div>
            </>
          )}
          <button type="button" className="host-link-button" aria-expanded={logOpen} onClick={() => setLogOpen((open) => !open)}>
            {logOpen ? key('hideLog', 'Hide log') : key('viewLog', 'Show log')}
          </button>
          {logOpen && <pre className="host-log">{current.progressLog || '…'}</pre>}
        </section>
      )}

      {panelFor && (
        <AdminPanelDialog
          job={panelFor}
          onClose={() => setPanelFor(null)}
          onJob={(job) => {
            if (mounted.current) setCurrent(job);
          }}
          onRefresh={() => void loadJobs()}
        />
      )}
      {uninstalling && (
        <UninstallDialog
          job={uninstalling}
          texts={texts}
          onClose={() => setUninstalling(null)}
          onRemoved={removed}
          onBusy={(on) => setDeleting(on ? uninstalling.id : null)}
        />
      )}

      <section className="host-card host-jobs">
        <h3>
          {key('jobsTitle', 'My hosts')} · {jobs.length}
        </h3>
        {jobs.length === 0 ? (
          <p className="host-note">{key('jobsEmpty', 'No hosts yet')}</p>
        ) : (
          <ul className="host-jobs__list">
            {jobs.map((job) => {
              const active = isActive(job);
              const manageable = job.status === 'succeeded' || (isInstalled(job) && !active);
              return (
                <li key={job.id} className="host-job" data-job-id={job.id}>
                  <button
                    type="button"
                    className="host-job__main"
                    onClick={() => {
                      setCurrent(job);
                      setView('run');
                    }}
                  >
                    <strong>{jobName(job)}</strong>
                    <small>
                      {jobPublicAddress(job)} · {formatTime(job.createdAt, language)}
                    </small>
                  </button>
                  <StatusPill status={String(job.status)} texts={texts} />
                  <div className="host-job__actions">
                    {job.status === 'succeeded' && (
                      <button type="button" className="host-button" onClick={() => void openHost(job)}>
                        {dictionary.hostAdd.openServer}
                      </button>
                    )}
                    {manageable && (
                      <>
                        <button type="button" className="host-button" onClick={() => setUpdating(job)}>
                          {dictionary.hostAdd.updateAction}
                        </button>
                        <button type="button" className="host-button" onClick={() => setPanelFor(job)}>
                          {adminPanelUrl(job) ? dictionary.hostAdd.adminPanelShort : dictionary.hostAdd.adminPanel}
                        </button>
                        <button type="button" className="host-button" onClick={() => edit(job)}>
                          {dictionary.common.edit}
                        </button>
                      </>
                    )}
                    {!active && (
                      <button
                        type="button"
                        className={`host-button${armed === job.id ? ' host-button--danger' : ''}`}
                        aria-label={key('deleteHost', 'Delete host')}
                        title={key('deleteHost', 'Delete host')}
                        disabled={deleting === job.id}
                        onClick={() => pressDelete(job)}
                      >
                        {deleting === job.id ? key('deleteBusy', 'Deleting…') : armed === job.id ? key('deleteHostConfirm', 'Press again to delete') : '🗑'}
                      </button>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </div>
  );
}
