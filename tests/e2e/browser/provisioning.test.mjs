// Provisioning a self-hosted server from the host setup panel against the reference server's
// simulated hosts API: the wizard, the SSH check texts, the sealed remembered password, the job on
// the test clock up to the opened welcome guild, and the refusal to send a password to a home
// host on plain http.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { WEB_DIST, startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { PASSWORD, hostsControl, openHostPanel, readRawStore, signIn, waitForText } from './provisioning-helpers.mjs';
import { eventually } from './sign-in-steps.mjs';

const ROOT_PASSWORD = 'r00t-Secret-pw';
const SECURE_HOME_REQUIRED = 'Remote management needs HTTPS on the home host'; // in the page's language, English

describe('host provisioning in a browser', () => {
  let server;
  let client;
  let hosts;
  let email;
  let userId;
  let counter = 0;

  before(async () => {
    assert.ok(existsSync(join(WEB_DIST, 'index.html')), 'build the web client first (cd web && npm run build)');
    server = await startReferenceServer({ quiet: true });
    client = await startClient();
    hosts = hostsControl(server);
  });

  after(async () => {
    await client?.close();
    await server?.stop();
  });

  beforeEach(async () => {
    await server.control.reset();
    counter += 1;
    email = `owner${counter}@example.test`;
    userId = (await server.control.createUser({ email, password: PASSWORD, username: `owner${counter}` })).id;
  });

  async function fillSsh(page, host, password) {
    const step = page.locator('.host-config');
    await step.getByLabel('Server address').fill(host);
    await step.getByLabel('SSH password', { exact: true }).fill(password);
  }

  it('runs an install from the wizard to a finished job that opens its welcome guild', async () => {
    await hosts.set({ servers: [{ host: '203.0.113.10', password: ROOT_PASSWORD }] });
    const { page, errors } = await signIn(client, server, email);
    // The signed-in client takes the pending guild at once: note what the host switch writes.
    await page.addInitScript(() => {
      const setItem = Storage.prototype.setItem;
      window.__pendingSlugs = [];
      Storage.prototype.setItem = function (name, value) {
        if (name === 'tuvimo.pendingSlug') window.__pendingSlugs.push(JSON.parse(value));
        return setItem.call(this, name, value);
      };
    });
    await openHostPanel(page);

    // Step SSH: check the connection with the password remembered.
    await fillSsh(page, '203.0.113.10', ROOT_PASSWORD);
    await page.getByLabel('Remember password on this device').check();
    await page.getByRole('button', { name: 'Check connection' }).click();
    await waitForText(page, '.host-check-result', 'Root access confirmed ✓');

    // The remembered password is sealed: IndexedDB holds no plain text of it. It is stored once the
    // check has answered, so the store is read until it holds the device key and the password.
    const records = await eventually(async () => {
      const held = await readRawStore(page, 'TuvimoSshCredentials', 'credentials');
      return held.length >= 2 && held;
    }, { message: 'the sealed password and its device key' });
    const key = JSON.stringify([server.baseUrl, userId, '203.0.113.10', 22, 'root']);
    assert.deepEqual(records.map((r) => r.key).sort(), ['device-key', key].sort());
    const deviceKey = records.find((r) => r.key === 'device-key').value;
    assert.deepEqual([deviceKey.cryptoKey, deviceKey.extractable, [...deviceKey.usages].sort()], [true, false, ['decrypt', 'encrypt']]);
    const sealed = records.find((r) => r.key === key).value;
    assert.equal(sealed.iv.bytes, 12);
    assert.equal(sealed.data.bytes, ROOT_PASSWORD.length + 16, 'ciphertext and a 128-bit tag');
    const everything = JSON.stringify(records);
    assert.ok(!everything.includes(ROOT_PASSWORD), 'no plain password in the raw records');
    const local = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    assert.ok(!local.includes(ROOT_PASSWORD), 'no plain password in web storage');

    // A fresh page fills the remembered password in for the same server.
    await page.reload();
    await openHostPanel(page);
    await page.locator('.host-config').getByLabel('Server address').fill('203.0.113.10');
    await page.waitForFunction((pw) => document.querySelector('.host-config input[type=password]')?.value === pw, ROOT_PASSWORD);
    assert.equal(await page.getByLabel('Remember password on this device').isChecked(), true);

    // Step Host, then Services (defaults: managed mail, storage and media on the main server).
    await page.getByRole('button', { name: 'Next →' }).click();
    await page.getByLabel('Host name').fill('Мой Хост');
    await waitForText(page, '[data-login-preview]', '@#moy-host');
    await page.getByLabel('Public address').fill('chat.example.test');
    await page.getByRole('button', { name: /^Video/ }).click();
    await page.getByRole('button', { name: 'Next →' }).click();
    await waitForText(page, '.host-infrastructure', 'MinIO will be installed on the main server.');
    await page.getByRole('button', { name: 'Next →' }).click();
    await waitForText(page, '[data-review-services]', 'Messages, Files, Voice');
    assert.equal(await page.locator('[data-review-services]').textContent(), 'Messages, Files, Voice');

    await page.getByRole('button', { name: 'Install host' }).click();
    await waitForText(page, '.host-run .host-pill', 'Queued');
    const [job] = await hosts.jobs();
    assert.deepEqual([job.sshHost, job.publicHostname, job.hostDisplayName, job.roles.video], ['203.0.113.10', 'chat.example.test', 'Мой Хост', false]);

    // The job moves on the test clock; the panel polls it every 2 s.
    await hosts.advance({ ticks: 2 });
    await waitForText(page, '.host-run [data-step]', 'Installing Docker');
    await page.getByRole('button', { name: 'Show log' }).click();
    await waitForText(page, '.host-log', '[docker] Installing Docker');
    await hosts.advance({ until_done: true });

    // Finished: the panel opens the new host's welcome guild on its own.
    const [running] = await hosts.running();
    await page.waitForFunction(
      (base) => JSON.parse(localStorage.getItem('tuvimo.selectedHost') || '{}').api_base_url === base,
      running.api_base_url,
      { timeout: 15000 },
    );
    const state = await page.evaluate(() => ({
      host: JSON.parse(localStorage.getItem('tuvimo.selectedHost')),
      pending: window.__pendingSlugs,
      hash: location.hash,
    }));
    assert.equal(state.host.hostname, 'chat.example.test');
    assert.deepEqual(state.pending, [{ type: 'guild', id: running.welcome_guild_id, host: running.api_base_url }]);
    assert.equal(state.hash, '#/');
    await page.locator('.host-setup').waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the text of each SSH check outcome', async () => {
    await hosts.set({
      servers: [
        { host: '203.0.113.20', password: ROOT_PASSWORD },
        { host: '203.0.113.21', reachable: false },
        { host: '203.0.113.22', check_message: 'ssh_host_key_untrusted' },
        { host: '203.0.113.23', check_message: 'ssh_host_key_changed' },
        { host: '203.0.113.24', check_message: 'ssh_host_key_conflict' },
        { host: '203.0.113.25', check_message: 'ssh_trust_configuration_invalid' },
        { host: '203.0.113.26', check_message: 'not_root' },
      ],
    });
    const { page } = await signIn(client, server, email);
    await openHostPanel(page);
    const cases = [
      ['203.0.113.20', 'wrong password', 'Sign-in failed: wrong user or password.'],
      ['203.0.113.21', ROOT_PASSWORD, 'The server cannot be reached over SSH. Check the address and port.'],
      ['203.0.113.22', ROOT_PASSWORD, 'The provisioning server requires the previous key verification. Update the Tuvimo server and retry.'],
      ['203.0.113.23', ROOT_PASSWORD, 'The server SSH key changed. Verify the address and server with your provider.'],
      ['203.0.113.24', ROOT_PASSWORD, 'The SSH key conflicts with the trusted key.'],
      ['203.0.113.25', ROOT_PASSWORD, 'ssh_trust_configuration_invalid'],
      ['203.0.113.26', ROOT_PASSWORD, 'Sign-in failed: wrong user or password.'],
      ['203.0.113.20', ROOT_PASSWORD, 'Root access confirmed ✓'],
    ];
    for (const [host, password, text] of cases) {
      await fillSsh(page, host, password);
      await page.getByRole('button', { name: 'Check connection' }).click();
      await waitForText(page, '.host-check-result', text);
      assert.equal(await page.locator('.host-check-result').textContent(), text, host);
    }
    // A key that changed after the first check of the same machine.
    await hosts.set({ servers: [{ host: '203.0.113.20', password: ROOT_PASSWORD, fingerprint: 'SHA256:replaced' }] });
    await fillSsh(page, '203.0.113.20', ROOT_PASSWORD);
    await page.getByRole('button', { name: 'Check connection' }).click();
    await waitForText(page, '.host-check-result', 'The server SSH key changed. Verify the address and server with your provider.');

    // A refused request shows the text of its code.
    await hosts.set({ enabled: false });
    await page.getByRole('button', { name: 'Check connection' }).click();
    await waitForText(page, '.host-check-result', 'Adding hosts is not enabled on this server.');
    await page.close();
  });

  it('shows the error of a failed job and retries with a new install', async () => {
    await hosts.set({ servers: [{ host: '203.0.113.30', fail_at: { step: 'schema', error: 's3_connection_failed' } }] });
    const { page } = await signIn(client, server, email);
    await openHostPanel(page);
    await fillSsh(page, '203.0.113.30', ROOT_PASSWORD);
    for (let i = 0; i < 3; i++) await page.getByRole('button', { name: 'Next →' }).click();
    await page.getByRole('button', { name: 'Install host' }).click();
    await waitForText(page, '.host-run .host-pill', 'Queued');
    await hosts.advance({ until_done: true });
    await waitForText(page, '[data-job-error]', '❌ S3 bucket is unavailable. Check the endpoint and credentials.');
    await waitForText(page, '.host-jobs', 'Failed');
    await page.getByRole('button', { name: 'Retry' }).click();
    assert.equal(await page.locator('.host-config').getByLabel('Server address').inputValue(), '');
    await page.close();
  });

  it('refuses to send a password to a home host on plain http at a non-local address', async () => {
    // A home host on plain http at a non-local address, played by the server behind a route.
    const insecure = 'http://203.0.113.77:3001';
    const seen = [];
    await client.context.route(`${insecure}/**`, async (route) => {
      const url = new URL(route.request().url());
      seen.push(url.pathname);
      const response = await route.fetch({ url: `${server.baseUrl}${url.pathname}${url.search}` });
      await route.fulfill({ response });
    });
    const { page } = await signIn(client, server, email, { base: insecure });
    await openHostPanel(page);
    await server.control.clearRequests();

    await fillSsh(page, '203.0.113.40', ROOT_PASSWORD);
    await page.getByRole('button', { name: 'Check connection' }).click();
    await waitForText(page, '.host-check-result', SECURE_HOME_REQUIRED);
    for (let i = 0; i < 3; i++) await page.getByRole('button', { name: 'Next →' }).click();
    await page.getByRole('button', { name: 'Install host' }).click();
    await waitForText(page, '.host-error', SECURE_HOME_REQUIRED);

    // Other requests did go out to that home host (the hook sees them); none with a password.
    assert.ok(seen.includes('/api/hosts/provision-jobs'), `requests seen: ${seen.join(', ')}`);
    assert.ok(!seen.some((p) => p.startsWith('/api/hosts/provision/check') || p === '/api/hosts/provision'), seen.join(', '));
    const sent = (await server.control.requests({ path: '/api/hosts/provision*' })).map((r) => r.path);
    assert.deepEqual(sent.filter((p) => p.startsWith('/api/hosts/provision/check') || p === '/api/hosts/provision'), []);
    await client.context.unroute(`${insecure}/**`);
    await page.close();
  });
});
