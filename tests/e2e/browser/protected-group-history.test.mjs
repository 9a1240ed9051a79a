// A protected group's failures, files and history between browsers (one profile per device)
// through the reference server: a validly signed frame whose MLS payload is broken stands as a
// notice and the group goes on; a file reaches the other member bit for bit; the history backup,
// restored on another device, shows the messages without the notice and opens the file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes, randomUUID } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { closeSettings, openBackup, openProtectedChannel as openProtected, send, settingsCard, shows } from './protected-steps.mjs';
import { apiCall, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const notices = (page) => page.locator('[data-testid="protected-messages"] .protected-chat__undecryptable');

async function download(page, scope, name) {
  const [got] = await Promise.all([page.waitForEvent('download'), scope.locator('[data-testid="protected-download"]', { hasText: name }).click()]);
  return readFile(await got.path());
}

describe('protected group failures, files and history', () => {
  let server;
  let clientA;
  let clientB;
  let a;
  let b;
  let group;
  let dir;
  const ann = freshUser('ghann');
  const bob = freshUser('ghbob');
  const marker = `ghist-${process.pid}-${Date.now()}`;
  const file = randomBytes(300_000);

  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'tuvimo-protected-group-'));
    [server, clientA, clientB] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient()]);
    const seeded = await server.control.seedMessaging({ users: [ann, bob] });
    [ann.id, bob.id] = seeded.users;
    const { token } = await server.control.signIn(ann.email);
    group = (await apiCall(server, 'POST', '/api/conversations', { token, body: { title: 'Группа с историей', member_ids: [bob.id] } })).channel_id;
    [a, b] = await Promise.all([signedInWithHooks(clientA, server, ann), signedInWithHooks(clientB, server, bob)]);
    await Promise.all([openProtected(a, group), openProtected(b, group)]);
    await send(a, `${marker} начало`);
    await shows(b, `${marker} начало`);
  });

  after(async () => {
    await Promise.all([clientA?.close(), clientB?.close(), server?.stop()]);
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it('a signed frame with a broken MLS payload stands as a notice with its sender; the group goes on', async () => {
    // Bob's own device signs a message frame whose payload is no MLS message: the relay cannot tell.
    const { token } = await server.control.signIn(bob.email);
    const page = await apiCall(server, 'GET', `/api/dm-encryption/groups/${group}/frames?after=0`, { token });
    const own = page.participants.find((p) => p.user_id === bob.id);
    const fields = {
      frame_id: randomUUID(), group_id: page.group_id, kind: 'message', sender_device_id: own.identity.devices[0].id,
      mls_signing_key: null, report_tag: randomBytes(32).toString('base64url'), payload: randomBytes(200).toString('base64url'),
    };
    const bytes = JSON.stringify(['tuvimo-dm-group-frame-v1', own.scope, group, bob.id, fields.group_id, fields.frame_id, fields.kind,
      fields.sender_device_id, fields.mls_signing_key, fields.report_tag, fields.payload]);
    const signature = await b.evaluate(async ({ bytes, deviceId }) => {
      const db = await new Promise((ok, fail) => {
        const r = indexedDB.open('tuvimo-dm-keys');
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      const records = await new Promise((ok, fail) => {
        const r = db.transaction('identities').objectStore('identities').getAll();
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      db.close();
      const record = records.find((x) => x.deviceId === deviceId);
      const raw = new Uint8Array(await crypto.subtle.sign({ name: 'ECDSA', hash: 'SHA-256' }, record.device.privateKey, new TextEncoder().encode(bytes)));
      return btoa(String.fromCharCode(...raw)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    }, { bytes, deviceId: fields.sender_device_id });
    await apiCall(server, 'POST', `/api/dm-encryption/groups/${group}/frames`, { token, body: { ...fields, signature } });

    await notices(a).first().waitFor({ timeout: 90_000 });
    assert.equal(await notices(a).first().textContent(), 'Не удалось расшифровать сообщение.');
    const row = a.locator('[data-testid="protected-messages"] .chat-message', { has: a.locator('.protected-chat__undecryptable') });
    await row.locator('.message-author-name', { hasText: bob.username }).waitFor();
    // The session was restored from its checkpoint: later messages of the same sender still open.
    await send(b, `${marker} после сбоя`);
    await shows(a, `${marker} после сбоя`);
    await send(a, `${marker} ответ`);
    await shows(b, `${marker} ответ`);
  });

  it('a file reaches the other member bit for bit; the backup restored elsewhere shows the history and opens the file', async () => {
    await a.locator('.protected-chat__composer .message-composer__file-input').setInputFiles({ name: 'group.bin', mimeType: 'application/octet-stream', buffer: file });
    await send(a, `${marker} файл`);
    await shows(b, `${marker} файл`);
    assert.ok((await download(b, b.locator('[data-testid="protected-messages"]'), 'group.bin')).equals(file));

    const card = await settingsCard(a, 'account-dm-backup');
    await card.getByRole('button', { name: 'Создать копию' }).click();
    const backupCode = await card.locator('[data-testid="dm-backup-code"]').textContent();
    const [saved] = await Promise.all([a.waitForEvent('download'), card.getByRole('button', { name: 'Скачать копию' }).click()]);
    const path = join(dir, 'group.tuvimo-dm-backup');
    await saved.saveAs(path);
    await closeSettings(a);

    // Bob's browser, cleared, becomes another device of Ann's: the backup is all it gets.
    const a2 = await signedInWithHooks(clientB, server, ann);
    await (await openBackup(a2, path, backupCode, 'Восстановить историю')).getByText('Восстановлено диалогов: 1.').waitFor();
    await closeSettings(a2);
    await openProtected(a2, group);
    await a2.locator('[data-testid="protected-recovered"]').click({ timeout: 90_000 });
    const history = a2.locator('[data-testid="protected-recovered-history"]');
    for (const text of ['начало', 'после сбоя', 'ответ', 'файл']) await history.getByText(`${marker} ${text}`).waitFor();
    // The notice stays with the device's history; no backup takes it.
    assert.equal(await history.locator('.protected-chat__undecryptable').count(), 0);
    assert.ok((await download(a2, history, 'group.bin')).equals(file));
  });
});
