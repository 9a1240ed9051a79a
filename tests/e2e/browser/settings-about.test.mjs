// The about section's problem report against the reference server: the exact bodies sent (no
// `diagnostics` when refused, `file_ids` only for ready screenshots, an empty contact as null, 9
// against 10 characters, never the session token), screenshots chosen with a refused text file
// and one removed (its upload deleted), and what the catalogue and the report list may answer.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { createAccount, eventually, freshUser, openSettingsDialog, signedInInEnglish } from './sign-in-steps.mjs';

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const png = (name) => ({ name, mimeType: 'image/png', buffer: PNG });

describe('problem report', () => {
  let server;
  let client;
  let page;
  let token;
  const sent = [];
  const uploads = [];
  const deletes = [];
  const ann = freshUser('about');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    await createAccount(server, ann);
    ({ token } = await server.control.signIn(ann.email));
    page = await signedInInEnglish(client, server, ann);
    page.on('request', (request) => {
      const path = new URL(request.url()).pathname;
      if (request.method() === 'POST' && path === '/api/bugs') sent.push({ raw: request.postData() || '', body: JSON.parse(request.postData() || 'null') });
      if (request.method() === 'DELETE' && /^\/api\/files\/\d+$/.test(path)) deletes.push(Number(path.split('/').pop()));
    });
    page.on('response', async (response) => {
      // Uploads run side by side, so their answers may come back in either order: each is kept with its name.
      if (response.request().method() === 'POST' && new URL(response.url()).pathname === '/api/files/upload' && response.ok()) {
        const { file } = await response.json();
        uploads.push({ id: file.id, name: file.file_name });
      }
    });
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  /** The upload of a file by the stem of its name (compression turns a picture into a JPEG), once its answer has come. */
  async function uploaded(stem) {
    const found = () => uploads.find((u) => u.name.replace(/\.[^.]*$/, '') === stem);
    await eventually(async () => found(), { message: `${stem} uploaded: ${JSON.stringify(uploads)}` });
    return found().id;
  }

  async function openForm() {
    await openSettingsDialog(page);
    await page.locator('.settings-nav__item[data-section="about"]').click();
    await page.getByRole('button', { name: 'Report a problem' }).click();
    const form = page.locator('.problem-report-form');
    await form.waitFor();
    return form;
  }

  it('sends exactly the record: 9 characters refused, screenshots ready only, no diagnostics when unticked, no token', async () => {
    const form = await openForm();
    const description = form.locator('textarea');
    await description.fill('  123456789  ');
    await form.getByRole('button', { name: 'Send report' }).click();
    await form.locator('[role="alert"]', { hasText: 'Please describe the problem in more detail (at least 10 characters)' }).waitFor();
    assert.equal(sent.length, 0);

    // Two pictures and a text file at once: the text file is refused, the pictures go up.
    await form.locator('[data-testid="report-shots"] input[type=file]').setInputFiles([png('one.png'), { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hi') }, png('image.png')]);
    await form.locator('.report-form__shots-refusal', { hasText: 'Only an image can be attached.' }).waitFor();
    await eventually(async () => (await form.locator('.report-form__shot.is-ready').count()) === 2);
    assert.deepEqual(await form.locator('.report-form__shot-name').allTextContents(), ['one.png', 'Screenshot 2']);
    assert.equal(await form.getByTestId('report-shot-count').textContent(), '2/5');

    await description.fill(' 1234567890 ');
    await form.getByRole('checkbox', { name: /Attach client diagnostics/ }).uncheck();
    await form.getByRole('button', { name: 'Send report' }).click();
    await form.locator('[role="status"]', { hasText: 'Report sent' }).waitFor();
    assert.equal(sent.length, 1);
    const { body, raw } = sent[0];
    // In the form's order: the first picture, then the second (sent as it was named).
    const shots = [await uploaded('one'), await uploaded('image')];
    assert.deepEqual(Object.keys(body).sort(), ['app_version', 'category', 'contact', 'description', 'file_ids', 'platform', 'severity']);
    assert.deepEqual({ ...body, app_version: undefined }, {
      category: 'connection',
      severity: 'normal',
      description: '1234567890',
      contact: null,
      app_version: undefined,
      platform: 'Web',
      file_ids: shots,
    });
    assert.ok(!raw.includes(token));
    // Sent: the description and the screenshots are emptied; the checkbox stays as it was.
    assert.equal(await description.inputValue(), '');
    assert.equal(await form.locator('.report-form__shot').count(), 0);
    assert.equal(await form.getByRole('checkbox', { name: /Attach client diagnostics/ }).isChecked(), false);
    const stored = (await server.control.bugReports()).find((b) => b.description === '1234567890');
    assert.deepEqual(stored.file_ids, shots);
  });

  it('a removed screenshot is deleted and not sent; with diagnostics the body carries them and still no token', async () => {
    const form = await openForm();
    await form.locator('[data-testid="report-shots"] input[type=file]').setInputFiles([png('gone.png')]);
    await form.locator('.report-form__shot.is-ready').waitFor();
    const removed = await uploaded('gone');
    await form.locator('.report-form__shot').getByRole('button', { name: '×' }).click();
    await eventually(async () => deletes.includes(removed));
    await form.locator('textarea').fill('The call dropped twice');
    await form.locator('input[maxlength="200"]').fill('  ann@example.test ');
    await form.getByRole('button', { name: 'Send report' }).click();
    await eventually(async () => sent.length === 2);
    const { body, raw } = sent[1];
    assert.equal('file_ids' in body, false);
    assert.equal(body.contact, 'ann@example.test');
    assert.equal(typeof body.diagnostics, 'object');
    assert.ok(Array.isArray(body.diagnostics.events), JSON.stringify(body.diagnostics).slice(0, 200));
    assert.ok(!raw.includes(token));
    await form.locator('[role="status"]', { hasText: 'Report sent' }).waitFor();
  });

  it('an empty catalogue keeps the built-in choices; of nine reports eight show, an unknown status as it is', async () => {
    const items = Array.from({ length: 9 }, (_, i) => ({ id: 100 + i, description: `Report ${i + 1}`, status: i === 0 ? 'triaged' : 'in_progress' }));
    await server.control.breakRoute({ path: '/api/bugs/catalog', method: 'GET', status: 200, body: { categories: [], severities: [] }, times: 1 });
    await server.control.breakRoute({ path: '/api/bugs/mine', method: 'GET', status: 200, body: { items }, times: 1 });
    const form = await openForm();
    await form.locator('.problem-report-mine li').first().waitFor();
    assert.equal(await form.locator('.problem-report-mine li').count(), 8);
    assert.deepEqual(await form.locator('.problem-report-mine li').first().locator('span').allTextContents(), ['#100 · Report 1', 'triaged']);
    assert.equal(await form.locator('.problem-report-mine li').nth(1).locator('.problem-report-status').textContent(), 'In progress');
    const selects = form.locator('select');
    assert.equal(await selects.nth(0).locator('option').count(), 8);
    assert.deepEqual(await selects.nth(1).locator('option').evaluateAll((o) => o.map((x) => x.value)), ['low', 'normal', 'high', 'critical']);
  });
});
