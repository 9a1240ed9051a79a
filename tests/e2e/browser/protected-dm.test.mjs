// Protected direct conversations between two browsers (one profile per device) through the
// reference server: the handshake, messages both ways, equal verification codes, history after
// reloading both, the protected draft kept in memory only, a server that stores no text, and the
// handoff to a new device: the session is replaced under strict trust until both confirm the code.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const chat = (page) => page.locator('[data-testid="protected-chat"]');
const status = (page) => page.locator('[data-testid="protected-status"]');

async function settingsCard(page, id) {
  await page.evaluate(() => window.dispatchEvent(new Event('tuvimoOpenSettings')));
  await page.locator('.settings-nav__item[data-section="account-security"]').click();
  return page.locator(`#${id}`);
}
async function handoffCard(page, role) {
  const card = await settingsCard(page, 'account-dm-handoff');
  await card.getByRole('button', { name: role }).click();
  return card;
}
async function openBackup(page, path, code, action) {
  const card = await settingsCard(page, 'account-dm-backup');
  if (!(await card.locator('[data-testid="dm-backup-file"]').isVisible())) await card.getByRole('button', { name: 'Открыть копию' }).click();
  await card.locator('[data-testid="dm-backup-file"]').setInputFiles(path);
  await card.locator('[data-testid="dm-backup-code-field"]').fill(code);
  await card.getByRole('button', { name: action }).click();
  return card;
}
const failedOpen = '.dm-backup__note[data-code="dm_backup_open_failed"]';
const closeSettings = async (page) => {
  await page.locator('[data-tuvimo-settings-dialog="open"] .settings-close').click();
  await page.locator('.settings-dialog').waitFor({ state: 'detached' });
};
const messages = (page) => page.locator('[data-testid="protected-messages"] .chat-message__text');

async function openProtected(page, partner) {
  await page.locator('.chat-side__item', { hasText: partner.username }).first().click();
  await page.locator('[data-testid="protected-toggle"]').click({ timeout: 30_000 });
  await chat(page).waitFor();
}
const ready = (page) => page.locator('[data-testid="protected-chat"][data-ready="true"]').waitFor({ timeout: 60_000 });

async function send(page, text) {
  await ready(page);
  await page.locator('.protected-chat__input').fill(text);
  await page.locator('.protected-chat__input').press('Enter');
}
const shows = (page, text) => messages(page).filter({ hasText: text }).first().waitFor({ timeout: 60_000 });

async function code(page) {
  if (!(await page.locator('[data-testid="protected-code"]').isVisible())) await page.locator('.protected-chat__verify-button').click();
  return page.locator('[data-testid="protected-code"]').textContent();
}

// Every text the page keeps in localStorage and IndexedDB, byte fields read as UTF-8.
const storedText = (page) =>
  page.evaluate(async () => {
    const parts = [JSON.stringify({ ...localStorage })];
    const text = (value) =>
      JSON.stringify(value, (_k, v) =>
        v instanceof ArrayBuffer || ArrayBuffer.isView(v) ? new TextDecoder().decode(v instanceof ArrayBuffer ? v : v.buffer) : v);
    for (const { name } of await indexedDB.databases()) {
      const db = await new Promise((ok, fail) => {
        const r = indexedDB.open(name);
        r.onsuccess = () => ok(r.result);
        r.onerror = () => fail(r.error);
      });
      for (const store of db.objectStoreNames) {
        const all = await new Promise((ok) => {
          const r = db.transaction(store).objectStore(store).getAll();
          r.onsuccess = () => ok(r.result);
          r.onerror = () => ok([]);
        });
        parts.push(text(all));
      }
      db.close();
    }
    return parts.join('\n');
  });

// Both sides wait for the codes after a device change; nothing is sent until both confirm.
async function confirmCodes(own, peer, tryWrong = false) {
  for (const page of [own, peer]) {
    await page.locator('[data-testid="protected-code"]').waitFor({ timeout: 60_000 });
    await status(page).filter({ hasText: 'Подтвердите устройства для отправки.' }).waitFor({ timeout: 60_000 });
  }
  const [ownCode, peerCode] = [await code(own), await code(peer)];
  assert.equal(ownCode, peerCode);
  const field = (page) => page.getByLabel('Код собеседника');
  if (tryWrong) {
    await field(peer).fill('0000 0000 0000 0000 0000 0000 0000 0000');
    await peer.getByRole('button', { name: 'Подтвердить' }).click();
    await peer.getByText('Коды не совпадают.').waitFor();
  }
  for (const page of [own, peer]) {
    await field(page).fill(ownCode);
    await page.getByRole('button', { name: 'Подтвердить' }).click();
  }
}

describe('protected direct conversations', () => {
  let server;
  let clientA;
  let clientB;
  let clientA2;
  let clientA3;
  let a;
  let b;
  let dir;
  const ann = freshUser('pann');
  const bob = freshUser('pbob');
  const marker = `marker-${process.pid}-${Date.now()}`;
  const long = `${marker}-long-`.padEnd(4000, 'ж');
  const MiB8 = 8 * 1024 * 1024;
  const big = randomBytes(MiB8);

  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'tuvimo-protected-'));
    [server, clientA, clientB] = await Promise.all([
      startReferenceServer({ quiet: true, db: join(dir, 'server.db') }), startClient(), startClient(),
    ]);
    const seeded = await server.control.seedMessaging({ users: [ann, bob] });
    await server.control.seedMessaging({ chats: [{ user_ids: seeded.users }] });
    [a, b] = await Promise.all([signedInWithHooks(clientA, server, ann), signedInWithHooks(clientB, server, bob)]);
  });

  after(async () => {
    await Promise.all([clientA?.close(), clientB?.close(), clientA2?.close(), clientA3?.close(), server?.stop()]);
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it('connects both devices; messages go both ways, 4,000 characters too, and the codes are equal', async () => {
    await Promise.all([openProtected(a, bob), openProtected(b, ann)]);
    await Promise.all([ready(a), ready(b)]);
    await send(a, `${marker} привет`);
    await shows(b, `${marker} привет`);
    await send(b, long);
    await shows(a, `${marker}-long-`);
    assert.equal((await messages(a).last().textContent()).length, 4000);
    const [codeA, codeB] = [await code(a), await code(b)];
    assert.match(codeA, /^[0-9a-f]{4}( [0-9a-f]{4}){7}$/);
    assert.equal(codeA, codeB);
  });

  it('after reloading both, the history shows and sending goes on', async () => {
    await Promise.all([a.reload(), b.reload()]);
    await Promise.all([openProtected(a, bob), openProtected(b, ann)]);
    await shows(a, `${marker}-long-`);
    await shows(b, `${marker} привет`);
    await send(a, `${marker} после перезагрузки`);
    await shows(b, `${marker} после перезагрузки`);
    await send(b, `${marker} ответ`);
    await shows(a, `${marker} ответ`);
    assert.equal(await messages(a).count(), 4);
    // A received message can be reported with its disclosure; an own one only copied.
    await messages(a).filter({ hasText: `${marker} ответ` }).click({ button: 'right' });
    await a.locator('.protected-chat__menu').getByText('Пожаловаться на сообщение').click();
    const dialog = a.locator('.report-dialog');
    await dialog.waitFor();
    await dialog.locator('.report-dialog__close').click();
    await messages(a).filter({ hasText: `${marker} после перезагрузки` }).click({ button: 'right' });
    assert.deepEqual(await a.locator('.protected-chat__menu button').allTextContents(), ['Копировать текст']);
    await a.keyboard.press('Escape');
  });

  it('sends an 8 MiB file that arrives bit-identical; refuses two files or one byte more, and a cut answer', async () => {
    const input = a.locator('[data-testid="protected-file-input"]');
    const chosen = a.locator('[data-testid="protected-file"]');
    const refusal = 'Выберите один непустой файл до 8 МиБ.';
    await input.setInputFiles([{ name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('a') },
      { name: 'b.txt', mimeType: 'text/plain', buffer: Buffer.from('b') }]);
    await chosen.getByText(refusal).waitFor();
    await input.setInputFiles({ name: 'over.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(MiB8 + 1) });
    await chosen.getByText(refusal).waitFor();
    await input.setInputFiles({ name: 'big.bin', mimeType: 'application/octet-stream', buffer: big });
    await chosen.getByText('big.bin').waitFor();
    await ready(a);
    await a.locator('.protected-chat__composer button[type="submit"]').click();
    await chosen.waitFor({ state: 'detached' });

    const button = b.locator('[data-testid="protected-download"]', { hasText: 'big.bin' });
    await button.waitFor({ timeout: 60_000 });
    const [download] = await Promise.all([b.waitForEvent('download', { timeout: 60_000 }), button.click()]);
    assert.equal(download.suggestedFilename(), 'big.bin');
    assert.ok((await readFile(await download.path())).equals(big));

    // An answer one byte short of its length is refused before decryption.
    const route = '**/frames/*/attachment';
    await b.route(route, async (r) => {
      const answer = await r.fetch();
      await r.fulfill({ status: 200, headers: { 'content-type': 'application/octet-stream' }, body: (await answer.body()).subarray(1) });
    });
    await button.click();
    await b.locator('.protected-chat__problem[data-code="invalid_dm_attachment_response"]').waitFor();
    await b.unroute(route);
  });

  it('keeps the protected draft in memory only, apart from the ordinary chat', async () => {
    const draft = `${marker} черновик`;
    await a.locator('.protected-chat__input').fill(draft);
    await a.locator('[data-testid="protected-toggle"]').click();
    await chat(a).waitFor({ state: 'detached' });
    assert.equal((await a.locator('.chat-open').textContent()).includes(draft), false);
    assert.equal((await storedText(a)).includes(draft), false);
    await a.locator('[data-testid="protected-toggle"]').click();
    assert.equal(await a.locator('.protected-chat__input').inputValue(), draft);
  });

  it('the server\'s database file and its log hold no message text and no slice of the file', async () => {
    const files = await Promise.all(['server.db', 'server.db-wal'].map((f) => readFile(join(dir, f)).catch(() => Buffer.alloc(0))));
    const all = Buffer.concat(files);
    assert.ok(all.length > 0);
    assert.equal(all.includes(Buffer.from(marker)), false);
    assert.equal(all.includes(Buffer.from('ж'.repeat(50))), false);
    for (const at of [0, 4096, big.length - 64]) assert.equal(all.includes(big.subarray(at, at + 64)), false);
  });

  let a2;
  it('hands the identity to a new device; the session is replaced and waits for both codes', async () => {
    clientA2 = await startClient();
    a2 = await signedInWithHooks(clientA2, server, ann);
    const fresh = await handoffCard(a2, 'Я на новом устройстве');
    await fresh.getByRole('button', { name: 'Создать запрос переноса' }).click();
    const invitation = await fresh.locator('[data-testid="dm-handoff-invitation"]').inputValue();
    const fingerprint = await fresh.locator('[data-testid="dm-handoff-fingerprint"]').textContent();
    const old = await handoffCard(a, 'Я на старом устройстве');
    await old.locator('[data-testid="dm-handoff-request"]').fill(`  ${invitation}\n`);
    await old.getByRole('button', { name: 'Проверить запрос' }).click();
    assert.equal(await old.locator('[data-testid="dm-handoff-fingerprint"]').textContent(), fingerprint);
    await old.getByRole('button', { name: 'Подтвердить перенос' }).click();
    await old.getByText('Перенос подтверждён. Откройте чат на новом устройстве.').waitFor();
    await fresh.getByRole('button', { name: 'Проверить активацию' }).click();
    await fresh.getByText('Устройство активно. Откройте личный чат.').waitFor();
    await Promise.all([closeSettings(a2), closeSettings(a)]);

    await openProtected(a2, bob);
    await confirmCodes(a2, b, true);
    await send(a2, `${marker} с нового устройства`);
    await shows(b, `${marker} с нового устройства`);
    await send(b, `${marker} новому`);
    await shows(a2, `${marker} новому`);
    // The old device can no longer send.
    await status(a).filter({ hasText: 'Ключи устройств изменились. Отправка приостановлена.' }).waitFor({ timeout: 30_000 });
    assert.equal(await a.locator('.protected-chat__composer button[type="submit"]').isDisabled(), true);
  });

  it('backs up the history with recovery; another device restores it, downloads its file and recovers sending', async () => {
    const small = Buffer.from(`${marker} вложение`);
    await a2.locator('[data-testid="protected-file-input"]').setInputFiles({ name: 'small.txt', mimeType: 'text/plain', buffer: small });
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
