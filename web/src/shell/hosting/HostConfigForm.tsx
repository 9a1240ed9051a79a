// The host configuration form: a four-step wizard for a new host (SSH, host, services, review),
// all sections at once when an installed host is edited.

import { useId, useRef } from 'react';
import type { TopologyBlock } from './mapLayout';
import { HostInfrastructureForm } from './HostInfrastructureForm';
import { HostTopologyEditor } from './HostTopologyEditor';
import { ToggleSwitch } from './deps';
import {
  isValidSshHost,
  jobDepth,
  mailIncomplete,
  mediaRoleOn,
  toHostLogin,
  webUiAllowed,
  type HostForm,
  type HostRoles,
  type ProvisionJob,
} from './provisioning';
import type { HostTexts } from './texts';

export interface ConfigController {
  texts: HostTexts;
  form: HostForm;
  update: (patch: Partial<HostForm>) => void;
  editField: (field: 'sshHost' | 'sshPort' | 'sshUser' | 'sshPassword', value: string) => void;
  editedJob: ProvisionJob | null;
  step: number;
  setStep: (step: number) => void;
  remember: boolean;
  setRemember: (on: boolean) => void;
  deviceMessage: string;
  checking: boolean;
  checkResult: { ok: boolean; text: string } | null;
  check: () => void;
  busy: boolean;
  submit: () => void;
  startNewInstall: () => void;
  showError: (message: string) => void;
  layoutMessage: { ok: boolean; text: string } | null;
  saveLayout: () => void;
  redeploying: boolean;
  redeployWebUi: () => void;
  connectBlock: (block: TopologyBlock) => void;
}

const ROLE_KEYS: (keyof Omit<HostRoles, 'webUi'>)[] = ['messages', 'files', 'voice', 'video'];
const ROLE_FALLBACKS: Record<string, [string, string]> = {
  messages: ['Messages', 'Chats, servers and channels'],
  files: ['Files', 'Storage for attachments and media'],
  voice: ['Voice', 'Voice channels and calls'],
  video: ['Video', 'Cameras and screen sharing'],
};
const capitalised = (name: string) => name.charAt(0).toUpperCase() + name.slice(1);

export function HostConfigForm({ c }: { c: ConfigController }) {
  const { texts, form, editedJob } = c;
  const { key, text } = texts;
  const formRef = useRef<HTMLFormElement>(null);
  const ids = useId();
  const editing = editedJob !== null;
  const step = editing ? -1 : c.step;
  const shows = (index: number) => editing || step === index;
  const validHost = isValidSshHost(form.sshHost);
  const depth = editing ? jobDepth(editedJob) : 1;
  const publicAddress = form.publicHostname.trim().toLowerCase();
  const webUiOk = webUiAllowed(depth, publicAddress);
  const login = form.displayName.trim() ? toHostLogin(form.displayName) : '';
  const stepNames = ['SSH', text('stepHost'), text('rolesTitle'), text('stepReview')];
  const lastStep = stepNames.length - 1;
  const submitDisabled = c.busy || !validHost || !form.sshPassword || mailIncomplete(form.infrastructure.mail);

  const next = () => {
    if (formRef.current && !formRef.current.reportValidity()) return;
    if (c.step === 0 && (!validHost || !form.sshPassword)) {
      c.showError(key('codeInvalidSshHost', 'Invalid server address.'));
      return;
    }
    c.setStep(Math.min(lastStep, c.step + 1));
  };

  const webUiHint = webUiOk
    ? text('webUiHint', { address: publicAddress })
    : depth === 1
      ? text('webUiNeedsDomain')
      : text('webUiTooDeep');

  const rolesOn = ROLE_KEYS.filter((role) => form.roles[role]).map((role) => key(`role${capitalised(role)}`, ROLE_FALLBACKS[role]![0]));

  return (
    <form
      ref={formRef}
      className="host-card host-config"
      onSubmit={(event) => {
        event.preventDefault();
        if (editing || c.step === lastStep) c.submit();
      }}
    >
      <div className="host-config__heading">
        <div className="host-caption">Tuvimo · {text('yourHost')}</div>
        <h3>{editing ? text('configStepTitle') : text('installHostTitle')}</h3>
        {editedJob?.managementHost && (
          <div className="host-caption">{text('managingServerOf', { host: editedJob.managementHost })}</div>
        )}
      </div>

      {!editing && (
        <ol className="host-steps" aria-label={text('installSteps')}>
          {stepNames.map((name, index) => (
            <li key={name} className={index === step ? 'is-current' : index < step ? 'is-done' : ''} aria-current={index === step ? 'step' : undefined}>
              <span>{index + 1}</span> {name}
            </li>
          ))}
        </ol>
      )}

      {shows(0) && (
        <fieldset className="host-section">
          <div className="host-grid">
            <label className="host-field">
              <span>{key('sshHostLabel', 'Server address')}</span>
              <input
                className="host-input"
                required
                value={form.sshHost}
                readOnly={editing}
                placeholder={key('sshHostPlaceholder', '203.0.113.10')}
                onChange={(event) => c.editField('sshHost', event.target.value)}
              />
            </label>
            <label className="host-field">
              <span>{key('sshPortLabel', 'SSH port')}</span>
              <input
                className="host-input"
                type="number"
                min={1}
                max={65535}
                required
                value={form.sshPort}
                readOnly={editing}
                onChange={(event) => c.editField('sshPort', event.target.value)}
              />
            </label>
            <label className="host-field">
              <span>{key('sshUserLabel', 'User')}</span>
              <input className="host-input" value={form.sshUser} readOnly={editing} onChange={(event) => c.editField('sshUser', event.target.value)} />
            </label>
            <label className="host-field">
              <span>{key('sshPasswordLabel', 'SSH password')}</span>
              <input
                className="host-input"
                type="password"
                required
                autoComplete="new-password"
                value={form.sshPassword}
                placeholder={key('sshPasswordPlaceholder', 'Root user password')}
                onChange={(event) => c.editField('sshPassword', event.target.value)}
              />
            </label>
          </div>
          <label className="host-check">
            <input type="checkbox" checked={c.remember} onChange={(event) => c.setRemember(event.target.checked)} />
            {text('rememberPassword')}
          </label>
          {c.deviceMessage && <div className="host-note host-note--danger">{c.deviceMessage}</div>}
          <div className="host-actions">
            <button type="button" className="host-button" disabled={c.checking || !validHost || !form.sshPassword} onClick={c.check}>
              {c.checking ? key('checkingConnection', 'Checking connection…') : key('checkConnection', 'Check connection')}
            </button>
            {c.checkResult && (
              <span className={`host-check-result ${c.checkResult.ok ? 'is-ok' : 'is-failed'}`} role="status">
                {c.checkResult.text}
              </span>
            )}
          </div>
          <p className="host-note">{text('hostKeyAutoNote')}</p>
        </fieldset>
      )}

      {shows(1) && (
        <fieldset className="host-section">
          <label className="host-field">
            <span>{key('hostNameLabel', 'Host name')}</span>
            <input
              className="host-input"
              maxLength={120}
              value={form.displayName}
              placeholder={key('hostNamePlaceholder', 'My host')}
              onChange={(event) => c.update({ displayName: event.target.value })}
            />
            <small className="host-note">{key('hostNameHint', 'This is the name shown in the catalogue and to people.')}</small>
            {form.displayName.trim() !== '' && (
              <small className="host-note" data-login-preview>
                {key('hostLoginPreview', 'Host login: {login}', { login: login ? `@#${login}` : '—' })}
              </small>
            )}
          </label>
          <label className="host-field">
            <span>{key('publicAddressLabel', 'Public address')}</span>
            <input
              className="host-input"
              value={form.publicHostname}
              disabled={editing}
              placeholder={key('publicAddressPlaceholder', 'chat.example.com')}
              onChange={(event) => c.update({ publicHostname: event.target.value })}
            />
            <small className="host-note">{key('publicAddressHint', 'The domain or IP at which the host will be reachable.')}</small>
          </label>
          <div className="host-toggle-row">
            <span id={`${ids}-catalog`}>{key('showInCatalogLabel', 'Show in the host catalogue')}</span>
            <ToggleSwitch checked={form.isPublic} onChange={(isPublic) => c.update({ isPublic })} ariaLabel={key('showInCatalogLabel', 'Show in the host catalogue')} />
          </div>
          <h4>{key('rolesTitle', 'Services')}</h4>
          <p className="host-note">{key('rolesHint', 'Choose what will run on this host.')}</p>
          <div className="host-roles">
            {ROLE_KEYS.map((role) => (
              <button
                key={role}
                type="button"
                className={`host-role${form.roles[role] ? ' is-on' : ''}`}
                aria-pressed={form.roles[role]}
                onClick={() => {
                  if (role === 'messages') return;
                  c.update({ roles: { ...form.roles, [role]: !form.roles[role] } });
                }}
              >
                <strong>
                  {key(`role${capitalised(role)}`, ROLE_FALLBACKS[role]![0])}
                  {role === 'messages' ? ` · ${text('roleCoreMark')}` : ''}
                </strong>
                <small>{key(`role${capitalised(role)}Desc`, ROLE_FALLBACKS[role]![1])}</small>
              </button>
            ))}
          </div>
          <div className={`host-toggle-row${webUiOk ? '' : ' is-dimmed'}`}>
            <span>{text('installWebUi')}</span>
            <ToggleSwitch
              checked={webUiOk && form.roles.webUi}
              disabled={!webUiOk}
              onChange={(webUi) => c.update({ roles: { ...form.roles, webUi } })}
              ariaLabel={text('installWebUi')}
            />
          </div>
          <p className="host-note">{webUiHint}</p>
        </fieldset>
      )}

      {shows(2) && (
        <fieldset className="host-section">
          <h4>{text('relayTitle')}</h4>
          <p className="host-note">{text('relayDesc')}</p>
          <div className="host-relay">
            <input
              type="range"
              min={5}
              max={30}
              step={1}
              value={form.infrastructure.relayPercent}
              aria-label={text('relayTitle')}
              onChange={(event) => c.update({ infrastructure: { ...form.infrastructure, relayPercent: Number(event.target.value) } })}
            />
            <span>{form.infrastructure.relayPercent}%</span>
          </div>
          <label className="host-field">
            <span>{text('relayMbps')}</span>
            <input
              className="host-input"
              type="number"
              min={1}
              max={100000}
              required
              value={Number.isFinite(form.infrastructure.relayMbps) ? form.infrastructure.relayMbps : ''}
              onChange={(event) =>
                c.update({ infrastructure: { ...form.infrastructure, relayMbps: event.target.value === '' ? Number.NaN : Number(event.target.value) } })
              }
            />
          </label>
          {editing && (
            <>
              <HostTopologyEditor
                layout={form.layout}
                onChange={(layout) => c.update({ layout })}
                storage={!!form.infrastructure.storage}
                media={!!form.infrastructure.media}
                onConnect={c.connectBlock}
                name={form.displayName || form.sshHost}
              />
              <div className="host-actions">
                <button type="button" className="host-button" onClick={c.saveLayout}>
                  {text('saveLayout')}
                </button>
                {c.layoutMessage && (
                  <span className={`host-check-result ${c.layoutMessage.ok ? 'is-ok' : 'is-failed'}`}>{c.layoutMessage.text}</span>
                )}
              </div>
              {editedJob?.roles?.webUi === true && (
                <div className="host-card host-card--inner">
                  <p className="host-note">{text('webUiInstalledNote')}</p>
                  <button type="button" className="host-button" disabled={c.busy || c.redeploying || !form.sshPassword} onClick={c.redeployWebUi}>
                    {text('redeployWebUi')}
                  </button>
                </div>
              )}
            </>
          )}
          <HostInfrastructureForm
            value={form.infrastructure}
            onChange={(infrastructure) => c.update({ infrastructure })}
            files={form.roles.files}
            media={mediaRoleOn(form.roles)}
          />
        </fieldset>
      )}

      {!editing && step === 3 && (
        <section className="host-section host-review">
          <dl>
            <dt>{text('reviewServer')}</dt>
            <dd>
              {form.sshHost.trim()}:{form.sshPort} · {form.sshUser}
            </dd>
            <dt>{text('reviewNameAddress')}</dt>
            <dd>
              {form.displayName.trim() || form.sshHost.trim()} · {form.publicHostname.trim() || form.sshHost.trim()}
            </dd>
            <dt>{text('rolesTitle')}</dt>
            <dd data-review-services>{rolesOn.join(', ')}</dd>
          </dl>
          <p className="host-note host-note--warning">{text('backupWarning')}</p>
        </section>
      )}

      <div className="host-config__footer">
        <p className="host-note">{text('applyingNote')}</p>
        <div className="host-actions">
          <button
            type="button"
            className="host-button"
            onClick={() => {
              if (editing || c.step === 0) c.startNewInstall();
              else c.setStep(c.step - 1);
            }}
          >
            ← {key('back', 'Back')}
          </button>
          {!editing && c.step < lastStep ? (
            // Distinct keys: the press of Next must not land on the submit button that replaces it.
            <button key="next" type="button" className="host-button host-button--primary" onClick={next}>
              {text('next')} →
            </button>
          ) : (
            <button key="submit" type="submit" className="host-button host-button--primary" disabled={submitDisabled}>
              {c.busy ? text('starting') : editing ? text('applySettings') : key('startInstall', 'Install host')}
            </button>
          )}
        </div>
      </div>
    </form>
  );
}
