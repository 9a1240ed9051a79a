// Steps shared by the protected conversation browser files: opening the encrypted chat,
// sending and waiting for texts, the verification codes and the account cards.
import assert from 'node:assert/strict';
import { openChatChannel } from './sign-in-steps.mjs';

export const chat = (page) => page.locator('[data-testid="protected-chat"]');
export const status = (page) => page.locator('[data-testid="protected-status"]');

export async function settingsCard(page, id) {
  await page.evaluate(() => window.dispatchEvent(new Event('tuvimoOpenSettings')));
  await page.locator('.settings-nav__item[data-section="account-security"]').click();
  return page.locator(`#${id}`);
}
export async function handoffCard(page, role) {
  const card = await settingsCard(page, 'account-dm-handoff');
  await card.getByRole('button', { name: role }).click();
  return card;
}
export async function openBackup(page, path, code, action) {
  const card = await settingsCard(page, 'account-dm-backup');
  if (!(await card.locator('.dm-backup__open').isVisible())) await card.getByRole('button', { name: 'Открыть копию' }).click();
  await card.locator('[data-testid="dm-backup-file"]').setInputFiles(path);
  await card.locator('[data-testid="dm-backup-code-field"]').fill(code);
  await card.getByRole('button', { name: action }).click();
  return card;
}
/** Moves the protected identity from the device of `old` to the one of `fresh` through both handoff cards. */
export async function handOff(old, fresh) {
  const created = await handoffCard(fresh, 'Я на новом устройстве');
  await created.getByRole('button', { name: 'Создать запрос переноса' }).click();
  const invitation = await created.locator('[data-testid="dm-handoff-invitation"]').inputValue();
  const fingerprint = await created.locator('[data-testid="dm-handoff-fingerprint"]').textContent();
  const approving = await handoffCard(old, 'Я на старом устройстве');
  // Pasted with blanks around it, as a copied text often is.
  await approving.locator('[data-testid="dm-handoff-request"]').fill(`  ${invitation}\n`);
  await approving.getByRole('button', { name: 'Проверить запрос' }).click();
  assert.equal(await approving.locator('[data-testid="dm-handoff-fingerprint"]').textContent(), fingerprint);
  await approving.getByRole('button', { name: 'Подтвердить перенос' }).click();
  await approving.getByText('Перенос подтверждён. Откройте чат на новом устройстве.').waitFor();
  await created.getByRole('button', { name: 'Проверить активацию' }).click();
  await created.getByText('Устройство активно. Откройте личный чат.').waitFor();
  await Promise.all([closeSettings(fresh), closeSettings(old)]);
}
export const failedOpen = '.dm-backup__note[data-code="dm_backup_open_failed"]';
export const closeSettings = async (page) => {
  await page.locator('[data-tuvimo-settings-dialog="open"] .settings-close').click();
  await page.locator('.settings-dialog').waitFor({ state: 'detached' });
};
export const messages = (page) => page.locator('[data-testid="protected-messages"] .chat-message__text');

export async function openProtected(page, partner) {
  await page.locator('.chat-side__item', { hasText: partner.username }).first().click();
  await page.locator('[data-testid="protected-toggle"]').click({ timeout: 30_000 });
  await chat(page).waitFor();
}
/** Opens the encrypted chat of a conversation by its channel (groups have no partner to click). */
export async function openProtectedChannel(page, channelId) {
  await openChatChannel(page, channelId);
  await page.locator('[data-testid="protected-toggle"]').click({ timeout: 30_000 });
  await chat(page).waitFor();
}
// A handshake among several loaded browsers can take over a minute.
export const ready = (page) => page.locator('[data-testid="protected-chat"][data-ready="true"]').waitFor({ timeout: 90_000 });

export async function send(page, text) {
  await ready(page);
  await page.locator('.protected-chat__input').fill(text);
  await page.locator('.protected-chat__input').press('Enter');
}
export const shows = (page, text) => messages(page).filter({ hasText: text }).first().waitFor({ timeout: 90_000 });

export async function code(page) {
  if (!(await page.locator('[data-testid="protected-code"]').isVisible())) await page.locator('.protected-chat__verify-button').click();
  return page.locator('[data-testid="protected-code"]').textContent();
}

// Every text the page keeps in localStorage and IndexedDB, byte fields read as UTF-8.
export const storedText = (page) =>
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
export async function confirmCodes(own, peer, tryWrong = false) {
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
