// Managing installed hosts from the host setup panel against the reference server's simulated
// hosts API: the host map with links and saved places, update and admin-panel tasks, opening a
// host from the list, and uninstalling or unlinking a host.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { WEB_DIST, startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { PASSWORD, hostsControl, openHostPanel, signIn, waitForText } from './provisioning-helpers.mjs';
import { eventually } from './sign-in-steps.mjs';

const ROOT = 'root-pw-1';

describe('managing installed hosts in a browser', () => {
  let server;
  let client;
  let hosts;
  let email;
  let counter = 0;

  before(async () => {
    assert.ok(existsSync(join(WEB_DIST, 'index.html')), 'build the web client first (cd web && npm run build)');
    server = await startReferenceServer({ quiet: true });
    client = await startClient();
    await client.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    hosts = hostsControl(server);
  });

  after(async () => {
    await client?.close();
    await server?.stop();
  });

  beforeEach(async () => {
    await server.control.reset();
    counter += 1;
    email = `admin${counter}@example.test`;
    await server.control.createUser({ email, password: PASSWORD, username: `admin${counter}` });
    await hosts.set({
      servers: [
        { host: '203.0.113.1', password: ROOT },
        { host: '203.0.113.2', password: ROOT },
        { host: '203.0.113.3', password: ROOT, reachable: false },
      ],
    });
  });

  const row = (page, name) => page.locator('.host-job', { hasText: name });

  it('draws finished hosts, links two of them and keeps a dragged place', async () => {
    const a = await hosts.createJob(email, { sshHost: '203.0.113.1', publicHostname: 'a.example.test', hostDisplayName: 'Alpha' });
    const b = await hosts.createJob(email, { sshHost: '203.0.113.2', publicHostname: 'b.example.test', hostDisplayName: 'Beta' });
    await hosts.createJob(email, { sshHost: '203.0.113.9', hostDisplayName: 'Broken', status: 'failed', error: 'ssh_failed' });
    const { page } = await signIn(client, server, email);
    await openHostPanel(page);

    await page.locator('[data-host-box]').nth(1).waitFor();
    assert.equal(await page.locator('[data-host-box]').count(), 2, 'only finished hosts are drawn');
    assert.equal(await page.locator('.host-map svg').getAttribute('data-height'), '110');
    await waitForText(page, '.host-jobs', 'Broken');

    // Connect: select Alpha, then Beta; each needs its SSH password.
    const box = (id) => page.locator(`[data-host-box="${id}"]`);
    await box(a.id).getByRole('button', { name: 'Connect' }).click();
    await box(b.id).getByRole('button', { name: 'Connect' }).click();
    const fields = page.locator('.host-connect-form input[type=password]');
    await fields.nth(0).fill(ROOT);
    await fields.nth(1).fill('wrong');
    await page.getByRole('button', { name: 'Connect hosts' }).click();
    await waitForText(page, '.host-map', 'Could not complete the connection. Check SSH access to both hosts and retry.');
    await fields.nth(1).fill(ROOT);
    await page.getByRole('button', { name: 'Connect hosts' }).click();
    await waitForText(page, '.host-map', 'Hosts connected');
    await page.locator('.host-map .host-drawing__link').waitFor({ state: 'attached' });
    assert.deepEqual((await hosts.links()).map((l) => [l.source_job_id, l.target_job_id]), [[a.id, b.id]]);

    // Drag Alpha by its title strip: the place is saved as the job's network position.
    const drag = async (id, dx, dy) => {
      const handle = await box(id).locator('.host-drawing__handle').boundingBox();
      await page.mouse.move(handle.x + 20, handle.y + 10);
      await page.mouse.down();
      await page.mouse.move(handle.x + 20 + dx / 2, handle.y + 10 + dy / 2, { steps: 3 });
      await page.mouse.move(handle.x + 20 + dx, handle.y + 10 + dy, { steps: 3 });
      await page.mouse.up();
    };
    await drag(a.id, 150, 30);
    const saved = await eventually(async () => (await hosts.jobs()).find((j) => j.id === a.id).layout.network, { message: 'the saved place' });
    assert.ok(saved.x > 15 && saved.y > 15, JSON.stringify(saved));
    assert.equal(await box(a.id).getAttribute('transform'), `translate(${saved.x} ${saved.y})`);

    // A refused save keeps the new place on the page and says so.
    await server.control.breakRoute({ path: `/api/hosts/provision-jobs/${b.id}/layout`, method: 'PUT', status: 500 });
    const before = await box(b.id).getAttribute('transform');
    await drag(b.id, -120, 40);
    await waitForText(page, '.host-map', 'Could not save layout');
    assert.notEqual(await box(b.id).getAttribute('transform'), before);
    assert.equal((await hosts.jobs()).find((j) => j.id === b.id).layout.network, undefined);
    await page.close();
  });

  it('updates a host, installs its admin panel and opens it from the list', async () => {
    const job = await hosts.createJob(email, { sshHost: '203.0.113.1', publicHostname: 'a.example.test', hostDisplayName: 'Alpha' }, true);
    const { page } = await signIn(client, server, email);
    await openHostPanel(page);

    // A job picked from the list is shown, not opened.
    await row(page, 'Alpha').locator('.host-job__main').click();
    await waitForText(page, '.host-run', 'Host installed');
    const selectedBefore = await page.evaluate(() => localStorage.getItem('tuvimo.selectedHost'));

    // Update: the job runs again, its log open.
    await row(page, 'Alpha').getByRole('button', { name: 'Update' }).click();
    const update = page.locator('.host-update');
    await update.locator('input[type=password]').fill('nope');
    await update.getByRole('button', { name: 'Update' }).click();
    await waitForText(page, '.host-update', 'SSH connection failed: check the password and port 22.');
    await update.locator('input[type=password]').fill(ROOT);
    await update.getByRole('button', { name: 'Update' }).click();
    await waitForText(page, '.host-run .host-pill', 'Queued');
    await waitForText(page, '.host-log', 'Backing up the application and database');
    await hosts.advance({ until_done: true });
    await waitForText(page, '.host-run .host-pill', 'Ready');

    // Admin panel: installed through the job, then the one-time password.
    await row(page, 'Alpha').getByRole('button', { name: '🛡 Admin panel' }).click();
    const dialog = page.getByRole('dialog', { name: /Admin panel — Alpha/ });
    await dialog.locator('input[type=password]').fill(ROOT);
    await dialog.getByRole('button', { name: 'Install panel' }).click();
    await waitForText(page, '.host-dialog', 'Installing the panel… up to a minute.');
    // The dialog says so before its request has reached the server: the clock moves the job once
    // the server has it.
    await eventually(async () => (await hosts.advance({ until_done: true })).moved > 0, { message: 'the panel job reached the server' });
    // The dialog itself promises "up to a minute".
    await waitForText(page, '.host-dialog', 'save it — shown once', 60000);
    const url = await dialog.locator('dd.host-mono').first().textContent();
    assert.match(url, /^https:\/\/a\.example\.test\/admin\/[0-9a-f]+$/);
    await dialog.getByRole('button', { name: 'Copy access' }).click();
    await waitForText(page, '.host-dialog', 'Access copied to clipboard.');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    // Copied in the interface language, as the dialog shows it.
    assert.match(copied, new RegExp(`^Panel: ${url.replace(/[./]/g, '\\$&')}\\nLogin: owner\\nPassword: \\S+$`));
    await dialog.getByRole('button', { name: 'Close' }).click();
    await row(page, 'Alpha').getByRole('button', { name: '🛡 Panel' }).click();
    await waitForText(page, '.host-dialog', 'The password is shown only once when the owner is created.');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => localStorage.getItem('tuvimo.selectedHost')), selectedBefore);

    // Open server: into the host's welcome guild.
    const [running] = await hosts.running();
    await row(page, 'Alpha').getByRole('button', { name: 'Open server' }).click();
    await page.waitForFunction(
      (base) => JSON.parse(localStorage.getItem('tuvimo.selectedHost') || '{}').api_base_url === base,
      running.api_base_url,
    );
    assert.equal(job.id, running.job_id);
    await page.close();
  });

  it('unlinks an unreachable host and uninstalls a reachable one', async () => {
    await hosts.createJob(email, { sshHost: '203.0.113.3', publicHostname: 'gone.example.test', hostDisplayName: 'Gone' });
    await hosts.createJob(email, { sshHost: '203.0.113.2', publicHostname: 'b.example.test', hostDisplayName: 'Beta' });
    const { page } = await signIn(client, server, email);
    await page.evaluate(() =>
      localStorage.setItem(
        'tuvimo.recentHosts',
        JSON.stringify([{ hostname: 'gone.example.test', api_base_url: 'https://gone.example.test' }, { hostname: 'kept.example.test' }]),
      ),
    );
    await openHostPanel(page);

    // The delete button arms first, then opens the dialog.
    const remove = (name) => row(page, name).getByRole('button', { name: 'Delete host' });
    await remove('Gone').click();
    await waitForText(page, '.host-job', 'Press again to delete');
    await remove('Gone').click();
    const dialog = page.getByRole('dialog', { name: /Uninstall host — Gone/ });
    await waitForText(page, '.host-dialog', 'No connection to 203.0.113.3:22. You can only unlink the host — the data on the server stays.');
    assert.match(await dialog.getByRole('button', { name: 'Unlink only' }).getAttribute('class'), /host-button--primary/);
    await dialog.getByRole('button', { name: 'Unlink only' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.waitForFunction(() => !document.querySelector('.host-jobs')?.textContent.includes('Gone'));
    const recent = await page.evaluate(() => JSON.parse(localStorage.getItem('tuvimo.recentHosts')));
    assert.deepEqual(recent, [{ hostname: 'kept.example.test' }]);

    await remove('Beta').click();
    await remove('Beta').click();
    const second = page.getByRole('dialog', { name: /Uninstall host — Beta/ });
    await second.locator('input[type=password]').fill('wrong');
    await second.getByRole('button', { name: 'Remove from server' }).click();
    await waitForText(page, '.host-dialog', 'Wrong root password.');
    await second.locator('input[type=password]').fill(ROOT);
    await second.getByRole('button', { name: 'Remove from server' }).click();
    await second.waitFor({ state: 'detached' });
    await waitForText(page, '.host-jobs', 'No hosts yet');
    assert.deepEqual(await hosts.jobs(), []);
    await page.close();
  });
});
