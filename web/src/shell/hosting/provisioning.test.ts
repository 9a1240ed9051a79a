import { describe, expect, it } from 'vitest';
import de from '../../locales/de.json';
import en from '../../locales/en.json';
import ja from '../../locales/ja.json';
import ru from '../../locales/ru.json';
import {
  checkBody,
  editableInfrastructure,
  formFromJob,
  hostTaskErrorText,
  installBody,
  isDomain,
  isValidSshHost,
  mailIncomplete,
  newHostForm,
  provisionErrorText,
  stepText,
  toHostLogin,
  webUiAllowed,
  type ProvisionJob,
} from './provisioning';

describe('host login preview', () => {
  it.each([
    ['Мой Хост', 'moy-host'],
    ['Щука и Ёж', 'schuka-i-ezh'],
    ['Їжак Ґава', 'yizhak-gava'],
    ['Tuvimo  Host__1', 'tuvimo-host__1'],
    ['--a--b--', 'a-b'],
    ['!!!', ''],
    ['x'.repeat(80), 'x'.repeat(64)],
  ])('%s → %s', (name, login) => {
    expect(toHostLogin(name)).toBe(login);
  });
});

describe('address rules', () => {
  it.each([
    ['203.0.113.10', true, false],
    [' Chat.Example.COM ', true, true],
    ['a-b.example.io', true, true],
    ['localhost', true, false],
    ['-bad.example.com', false, false],
    ['host_1.example.com', false, false],
    ['example.c0m', true, false],
    ['1.2.3', true, false],
    ['', false, false],
  ])('%j: ssh host %s, domain %s', (value, ssh, domain) => {
    expect(isValidSshHost(value)).toBe(ssh);
    expect(isDomain(value)).toBe(domain);
  });

  it('allows the web app only on a child of the main host with a domain', () => {
    expect(webUiAllowed(1, 'chat.example.com')).toBe(true);
    expect(webUiAllowed(1, '198.51.100.4')).toBe(false);
    expect(webUiAllowed(2, 'chat.example.com')).toBe(false);
  });
});

describe('request bodies', () => {
  it('normalises the address and leaves empty optional fields out', () => {
    const form = { ...newHostForm(), sshHost: ' 203.0.113.10 ', sshPort: '70000', sshUser: '   ', sshPassword: 'pw' };
    const body = installBody(form, 'en', false);
    expect(body).toMatchObject({ sshHost: '203.0.113.10', sshPort: 22, sshUser: 'root', sshPassword: 'pw', isPublic: true });
    expect(body).not.toHaveProperty('sshHostFingerprint');
    expect(body).not.toHaveProperty('displayName');
    expect(body).not.toHaveProperty('publicHostname');
    expect(checkBody({ ...form, sshPort: '0' }, null)).toEqual({
      sshHost: '203.0.113.10', sshPort: 22, sshUser: 'root', sshPassword: 'pw', sshHostFingerprint: '',
    });
    expect(checkBody(form, -3)).toMatchObject({ jobId: -3 });
  });

  it('sends storage only with files, media only with voice or video, the web app only when allowed', () => {
    const form = newHostForm();
    form.sshHost = 'h.example.com';
    form.publicHostname = ' Chat.Example.com ';
    form.roles = { messages: true, files: false, voice: false, video: false, webUi: true };
    form.infrastructure.storage = { endpoint: 'e', publicUrl: 'p', bucket: 'b', region: 'r', accessKey: 'a', secretKey: 's' };
    form.infrastructure.media = { sshHost: 'm', sshPort: 22, sshPassword: 'x', publicHostname: 'm' };
    const body = installBody(form, 'ru', false);
    const infra = body.infrastructure as Record<string, unknown>;
    expect(infra.storage).toBeUndefined();
    expect(infra.media).toBeUndefined();
    expect(infra.language).toBe('ru');
    expect(body.publicHostname).toBe('chat.example.com');
    expect((body.roles as Record<string, boolean>).webUi).toBe(false);
    form.roles = { ...form.roles, files: true, video: true };
    const allowed = installBody(form, 'en', true);
    expect(Object.keys(allowed.infrastructure as object)).toEqual(expect.arrayContaining(['storage', 'media']));
    expect((allowed.roles as Record<string, boolean>).webUi).toBe(true);
  });

  it('needs every SMTP field but nothing for the managed mail', () => {
    const smtp = { provider: 'smtp' as const, host: 'smtp', port: 465, secure: true, user: 'u', password: 'p', from: '' };
    expect(mailIncomplete(smtp)).toBe(true);
    expect(mailIncomplete({ ...smtp, from: 'a@b.c' })).toBe(false);
    expect(mailIncomplete({ ...smtp, provider: '', from: 'a@b.c', password: '' })).toBe(true);
    expect(mailIncomplete({ ...smtp, provider: 'tuvimo' })).toBe(false);
  });

  it('never carries a stored secret into the edit form', () => {
    const job: ProvisionJob = {
      id: 4,
      status: 'succeeded',
      sshHost: 'h',
      sshPort: 2222,
      sshUser: 'admin',
      roles: { files: true, voice: false, video: false },
      layout: { main: { x: 1, y: 2 }, network: { x: 9, y: 9 } },
      infrastructure: {
        mail: { provider: '', host: 'smtp', port: 25, secure: false, user: 'u', password: 'mail-secret', from: 'f' },
        storage: { endpoint: 'e', publicUrl: 'p', bucket: 'b', region: 'r', accessKey: 'AK', secretKey: 'SK' },
        additionalStorage: [{ endpoint: 'e2', publicUrl: 'p2', bucket: 'b2', region: 'r2', accessKey: 'AK2', secretKey: 'SK2' }],
        media: { sshHost: 'm', sshPort: 22, sshPassword: 'media-secret', publicHostname: 'm' },
        additionalMedia: [{ sshHost: 'm2', sshPort: 22, sshPassword: 'media2-secret', publicHostname: 'm2' }],
      },
    };
    const form = formFromJob(job);
    const text = JSON.stringify(form);
    for (const secret of ['mail-secret', 'AK', 'SK', 'media-secret', 'media2-secret']) expect(text).not.toContain(`"${secret}`);
    expect(form.infrastructure.mail.provider).toBe('smtp');
    expect(form.infrastructure.relayPercent).toBe(5);
    expect(form.layout).toEqual({ main: { x: 1, y: 2 } });
    expect(form.sshPort).toBe('2222');
    expect(editableInfrastructure(undefined).mail.provider).toBe('smtp');
  });
});

describe('texts', () => {
  const t = { stepDocker: 'Docker!', codeCancelled: 'Установка отменена.', connectError: 'Что-то пошло не так.' };

  it('names steps, with fall-backs and an ellipsis for unknown ones', () => {
    expect(stepText({ id: 1, status: 'running', step: 'docker' }, t)).toBe('Docker!');
    expect(stepText({ id: 1, status: 'running', step: 'media' }, t)).toBe('Starting storage (MinIO) and voice (LiveKit)');
    expect(stepText({ id: 1, status: 'pending', step: 'warp' }, t)).toBe('…');
    expect(stepText({ id: 1, status: 'succeeded', step: 'verify' }, {})).toBe('Done');
    expect(stepText({ id: 1, status: 'cancelled' }, {})).toBe('Cancelled');
  });

  it('finds the first known code in a message, in the language of the section it is given', () => {
    expect(provisionErrorText('Error: SSH_HOST_KEY_CHANGED while connecting', en.hostAdd)).toBe(
      'The server SSH key changed. Verify the address and server with your provider.',
    );
    // "configuration_failed_restored" comes before "configuration_failed".
    expect(provisionErrorText('configuration_failed_restored', ru.hostAdd)).toBe('Не удалось применить изменения. Предыдущая конфигурация восстановлена.');
    expect(provisionErrorText('configuration_failed_restored', de.hostAdd)).toBe(de.hostAdd.codeConfigurationFailedRestored);
    expect(provisionErrorText('cancelled_by_user', t)).toBe('Установка отменена.');
    expect(provisionErrorText('provision_disabled', ja.hostAdd)).toBe(ja.hostAdd.provisioningDisabled);
    expect(provisionErrorText('ssh_trust_configuration_invalid', t)).toBe('ssh_trust_configuration_invalid');
    expect(provisionErrorText('Something odd', t)).toBe('Something odd');
    expect(provisionErrorText('  ', t)).toBe('Что-то пошло не так.');
    expect(provisionErrorText(undefined, en.hostAdd)).toBe('Something went wrong. Try again.');
    // A section without the code's text shows the code rather than nothing.
    expect(provisionErrorText('smtp_connection_failed', {})).toBe('smtp_connection_failed');
  });

  it('matches host task codes exactly', () => {
    expect(hostTaskErrorText('ssh_failed', en.hostAdd)).toBe('SSH connection failed: check the password and port 22.');
    expect(hostTaskErrorText('tls_required', ru.hostAdd)).toBe('Нет HTTPS. Сначала получите сертификат для домена — иначе браузер не откроет приложение.');
    expect(hostTaskErrorText('error: ssh_failed', en.hostAdd)).toBe('error: ssh_failed');
    expect(hostTaskErrorText('toString', en.hostAdd)).toBe('toString');
  });

  // Every code the platform server sends, through the two mappings.
  const PROVISION_CODES = [
    'ssh_host_key_untrusted', 'ssh_host_key_changed', 'ssh_host_key_conflict', 'invalid_infrastructure', 'mail_configuration_required',
    'managed_mail_unavailable', 'managed_mail_requires_https', 'smtp_connection_failed', 's3_connection_failed', 'dependency_verification_failed',
    'media_host_must_be_separate', 'media_host_already_in_use', 'host_already_installed_use_edit', 'configuration_failed_restored',
    'configuration_failed', 'invalid_ssh_host', 'ssh_password_required', 'already_running', 'server_restarted', 'cancelled_by_user', 'provision_disabled',
  ];
  const TASK_CODES = [
    'ssh_password_required', 'host_not_installed', 'already_running', 'ssh_failed', 'provision_disabled', 'panel_install_failed',
    'panel_sources_missing', 'panel_sources_unreadable', 'host_depth_exceeded', 'web_ui_depth_exceeded', 'web_ui_domain_required',
    'tls_required', 'web_ui_install_failed', 'web_client_build_missing',
  ];
  const CYRILLIC = /\p{Script=Cyrillic}/u;

  it.each([
    ['provisioning', PROVISION_CODES, provisionErrorText],
    ['host task', TASK_CODES, hostTaskErrorText],
  ] as const)('gives each %s error its German text: no Cyrillic, no English, no bare code', (_kind, codes, textOf) => {
    for (const code of codes) {
      const german = textOf(code, de.hostAdd);
      expect(german, code).not.toBe(code);
      expect(german, code).not.toMatch(CYRILLIC);
      expect(german, code).not.toBe(textOf(code, en.hostAdd));
      expect(textOf(code, ru.hostAdd), code).toMatch(CYRILLIC);
    }
  });
});
