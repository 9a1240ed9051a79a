// The protected identity moving between devices, two browsers (one profile per device) through
// the reference server: a new device meets the handoff in its chat, and the handoff replaces the
// session under strict trust until both confirm the code, the peer's history kept meanwhile; the history backup with recovery restores the history, its file and
// sending on another device.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import {
  closeSettings, confirmCodes, failedOpen, handoffCard, messages, openBackup, openProtected, ready, send, settingsCard, shows, status,
} from './protected-steps.mjs';
import { freshUser, signedInWithHooks } from './sign-in-steps.mjs';

describe('protected identity across devices', () => {
  let server;
  let clientA;
  let clientB;
  let clientA2;
  let clientA3;
  let a;
  let b;
  let dir;
  const ann = freshUser('pdann');
  const bob = freshUser('pdbob');
  const marker = `marker-${process.pid}-${Date.now()}`;

  // A pair session both sides have used once.
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'tuvimo-protected-'));
    [server, clientA, clientB] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient()]);
    const seeded = await server.control.seedMessaging({ users: [ann, bob] });
    await server.control.seedMessaging({ chats: [{ user_ids: seeded.users }] });
    [a, b] = await Promise.all([signedInWithHooks(clientA, server, ann), signedInWithHooks(clientB, server, bob)]);
    await Promise.all([openProtected(a, bob), openProtected(b, ann)]);
    await Promise.all([ready(a), ready(b)]);
    await send(a, `${marker} привет`);
    await shows(b, `${marker} привет`);
  });

  after(async () => {
    await Promise.all([clientA?.close(), clientB?.close(), clientA2?.close(), clientA3?.close(), server?.stop()]);
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  let a2;
  it('a new device meets the transfer in the chat; the session is replaced, the peer keeps its history, both confirm', async () => {
    clientA2 = await startClient();
    a2 = await signedInWithHooks(clientA2, server, ann);
    // Not approved yet: the chat says so and offers the transfer right there; sending waits.
    await openProtected(a2, bob);
    const offer = a2.locator('[data-testid="protected-handoff"]');
    await offer.waitFor({ timeout: 60_000 });
    await status(a2).filter({ hasText: 'Это устройство ещё не подтверждено для защищённых чатов.' }).waitFor();
    assert.equal(await a2.locator('.protected-chat__composer .message-composer__send').isDisabled(), true);
    await offer.getByRole('button', { name: 'Создать запрос переноса' }).click();
    const invitation = await offer.locator('[data-testid="dm-handoff-invitation"]').inputValue();
    const fingerprint = offer.locator('[data-testid="dm-handoff-fingerprint"]');
    // The code stands on a line of its own, above the request's label, not run into it.
    const [code, label] = [await fingerprint.boundingBox(), await offer.locator('.dm-handoff__request').boundingBox()];
    assert.ok(code.y + code.height <= label.y, `the code (${JSON.stringify(code)}) ends above the label (${JSON.stringify(label)})`);
    const approving = await handoffCard(a, 'Я на старом устройстве');
    await approving.locator('[data-testid="dm-handoff-request"]').fill(invitation);
    await approving.getByRole('button', { name: 'Проверить запрос' }).click();
    assert.equal(await approving.locator('[data-testid="dm-handoff-fingerprint"]').textContent(), await fingerprint.textContent());
    await approving.getByRole('button', { name: 'Подтвердить перенос' }).click();
    await approving.getByText('Перенос подтверждён. Откройте чат на новом устройстве.').waitFor();
    await closeSettings(a);
    // The chat's own refresh may find the approval first and put the offer away before the press.
    const gone = offer.waitFor({ state: 'detached', timeout: 60_000 });
    const pressed = offer.getByRole('button', { name: 'Проверить активацию' }).click({ timeout: 60_000 });
    pressed.catch(() => {});
    await Promise.race([gone, pressed]);
    await gone;

    // The peer changed nothing: its history stays while it waits for the new code.
    await status(b).filter({ hasText: 'Подтвердите устройства для отправки.' }).waitFor({ timeout: 60_000 });
    assert.deepEqual(await messages(b).allTextContents(), [`${marker} привет`]);
    await confirmCodes(a2, b, true);
    assert.equal(await messages(b).first().textContent(), `${marker} привет`);
    await send(a2, `${marker} с нового устройства`);
    await shows(b, `${marker} с нового устройства`);
    await send(b, `${marker} новому`);
    await shows(a2, `${marker} новому`);
    // The old device can no longer send. It is looked at again (a page in the background reads
    // its chat only every 30 s; a visible one every 3 s and at once when shown).
    // As the peer's status above, the old device's read waits for the host under load. What it
    // reads first decides its words: once the new session stands, the keys changed; while the host
    // still asks for the session to be replaced, its identity has gone to the new device through a
    // valid transfer, so it is a device the account no longer approves, offered the transfer back.
    await a.bringToFront();
    const paused = /^(Ключи устройств изменились\. Отправка приостановлена\.|Это устройство ещё не подтверждено для защищённых чатов\.)/;
    await status(a).filter({ hasText: paused }).waitFor({ timeout: 60_000 }).catch(async (error) => {
      const seen = await a.evaluate(() => ({ visibility: document.visibilityState, status: [...document.querySelectorAll('[data-testid="protected-status"]')].map((e) => e.textContent) }));
      throw new Error(`the old device did not read its sending paused: it showed ${JSON.stringify(seen)}; ${error.message.split('\n')[0]}`);
    });
    assert.equal(await a.locator('.protected-chat__composer .message-composer__send').isDisabled(), true);
    if (!(await status(a).textContent()).startsWith('Ключи')) await a.locator('[data-testid="protected-handoff"]').waitFor();
  });

  it('backs up the history with recovery; another device restores it, downloads its file and recovers sending', async () => {
    const small = Buffer.from(`${marker} вложение`);
    await a2.locator('.protected-chat__composer .message-composer__file-input').setInputFiles({ name: 'small.txt', mimeType: 'text/plain', buffer: small });
    await send(a2, `${marker} файл`);
    await shows(b, `${marker} файл`);

    const card = await settingsCard(a2, 'account-dm-backup');
    await card.getByLabel('Добавить восстановление отправки при потере устройства').check();
    await card.getByRole('button', { name: 'Создать копию' }).click();
    const backupCode = await card.locator('[data-testid="dm-backup-code"]').textContent();
    assert.match(backupCode, /^[A-Za-z0-9_-]{43}$/);
    const [saved] = await Promise.all([a2.waitForEvent('download'), card.getByRole('button', { name: 'Скачать копию' }).click()]);
    assert.equal(saved.suggestedFilename(), 'tuvimo-dm-history.tuvimo-dm-backup');
    const file = join(dir, 'history.tuvimo-dm-backup');
    await saved.saveAs(file);
    await card.getByRole('button', { name: 'Активировать восстановление' }).click();
    await card.getByText('Копия активирована для восстановления отправки.').waitFor();
    await closeSettings(a2);

    // Another account, or another well-formed code, cannot open it.
    const other = `${backupCode[0] === 'A' ? 'B' : 'A'}${backupCode.slice(1)}`;
    await (await openBackup(b, file, backupCode, 'Восстановить историю')).locator(failedOpen).waitFor();
    await closeSettings(b);
    clientA3 = await startClient();
    const a3 = await signedInWithHooks(clientA3, server, ann);
    await (await openBackup(a3, file, other, 'Восстановить историю')).locator(failedOpen).waitFor();
    await (await openBackup(a3, file, ` ${backupCode} `, 'Восстановить историю')).getByText('Восстановлено диалогов: 1.').waitFor();
    await closeSettings(a3);

    await openProtected(a3, bob);
    await a3.locator('[data-testid="protected-recovered"]').click({ timeout: 60_000 });
    const history = a3.locator('[data-testid="protected-recovered-history"]');
    await history.getByText(`${marker} файл`).waitFor();
    await history.getByText(`${marker} новому`).waitFor();
    const [got] = await Promise.all([a3.waitForEvent('download'), history.locator('[data-testid="protected-download"]', { hasText: 'small.txt' }).click()]);
    assert.ok((await readFile(await got.path())).equals(small));
    await a3.locator('[data-testid="protected-recovered"]').click();

    // With the old device gone, this one takes over sending from the same file.
    await (await openBackup(a3, file, backupCode, 'Восстановить отправку на этом устройстве'))
      .getByText('Устройство восстановлено. Откройте личный чат и сверьте новый код с собеседником.').waitFor();
    await closeSettings(a3);
    await confirmCodes(a3, b);
    await send(a3, `${marker} после восстановления`);
    await shows(b, `${marker} после восстановления`);
  });
});
