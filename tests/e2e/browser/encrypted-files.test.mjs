// Encrypted files of ordinary messages, in Chromium against the reference server: the list
// fetches and decrypts them with this device's key, shows the picture inline and in the chat's
// image viewer, offers the other file under its own name with its plain content, and names a
// file sealed for another device unavailable.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { encryptedFileFor, keepDeviceKeyInPage } from '../lib/encrypted-file.mjs';
import { png, upload } from '../lib/media-fixtures.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, messageRow, selectedBase, signedInWithHooks } from './sign-in-steps.mjs';

const SEALED = 'application/vnd.tuvimo.encrypted-file';
const NOTES = 'Plain words inside the sealed notes.';

describe('encrypted files of ordinary messages', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  const messages = {};

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const { users } = await server.control.seedMessaging({ users: [ann, bob] });
    const { chats } = await server.control.seedMessaging({ chats: [{ user_ids: users }] });
    page = await signedInWithHooks(client, server, ann);
    const base = (await selectedBase(page)).replace(/\/+$/, '');
    const device = await keepDeviceKeyInPage(page, `${base}#${users[0]}`, 'ann-laptop');
    const elsewhere = { ...device, fingerprint: 'ann-phone' };
    const { token } = await server.control.signIn(bob.email);
    const plain = (await upload(server, token, 'plain.png', 'image/png', png(120, 90, [30, 90, 200]))).id;
    const picture = (await upload(server, token, 'sealed-1.bin', SEALED, await encryptedFileFor(device, png(160, 120, [200, 40, 90]), { name: 'beach.png', type: 'image/png' }))).id;
    const notes = (await upload(server, token, 'sealed-2.bin', SEALED, await encryptedFileFor(device, Buffer.from(NOTES), { name: 'notes.txt', type: 'text/plain' }))).id;
    const foreign = (await upload(server, token, 'sealed-3.bin', SEALED, await encryptedFileFor(elsewhere, Buffer.from('x'), { name: 'phone.txt', type: 'text/plain' }))).id;
    const at = (n) => new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString();
    const seeded = await server.control.seedMessaging({
      messages: [
        { channel_id: chats[0], user_id: users[1], content: 'a plain picture', file_ids: [plain], created_at: at(1) },
        { channel_id: chats[0], user_id: users[1], content: 'sealed ones', file_ids: [picture, notes], created_at: at(2) },
        { channel_id: chats[0], user_id: users[1], content: 'for my phone', file_ids: [foreign], created_at: at(3) },
      ],
    });
    [messages.plain, messages.sealed, messages.foreign] = [0, 1, 2].map((n) => seeded.first_message_id + n);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), users[1]);
    await page.locator('.chat-composer__input').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('shows the decrypted picture in the message and in the chat image viewer', async () => {
    const picture = messageRow(page, messages.sealed).locator('.message-encrypted-files .message-image img');
    await eventually(() => picture.evaluate((img) => img.complete && img.naturalWidth === 160, null, { timeout: 1000 }).catch(() => false), {
      timeout: 30000,
      message: 'the decrypted picture drawn at its own size',
    });
    assert.equal(await picture.getAttribute('alt'), 'beach.png');
    await picture.click();
    const counter = page.locator('.image-viewer__counter');
    await counter.waitFor();
    assert.equal(await counter.textContent(), 'В чате: 2 из 2');
    await page.keyboard.press('Escape');
    await counter.waitFor({ state: 'detached' });
  });

  it('downloads the decrypted file under its own name with its plain content', async () => {
    const card = messageRow(page, messages.sealed).locator('.message-encrypted-files .message-file-card');
    await card.waitFor();
    assert.equal(await card.locator('.message-file-card__name').textContent(), 'notes.txt');
    const [download] = await Promise.all([page.waitForEvent('download'), card.locator('.message-file-card__button').click()]);
    assert.equal(download.suggestedFilename(), 'notes.txt');
    const chunks = [];
    for await (const chunk of await download.createReadStream()) chunks.push(chunk);
    assert.equal(Buffer.concat(chunks).toString(), NOTES);
  });

  it('names a file sealed for another device unavailable', async () => {
    const row = messageRow(page, messages.foreign);
    await row.locator('.message-encrypted-files__failed').waitFor();
    assert.equal(await row.locator('.message-encrypted-files__failed').textContent(), '🔒 Файл недоступен');
    await page.screenshot({ path: '/tmp/encrypted-files.png' });
  });
});
