// Sticker sets imported through the server (its stub sets, no outside service): 250 items make
// three packs, a refusal with 403 ends the run, a 429 is waited for only when it asks 15 s or less,
// and "Retry remaining" after a stop makes no second pack and skips what was imported.
import { after, before, beforeEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

describe('sticker set import', () => {
  let server;
  let client;
  let page;
  let token;
  let userId;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  const ownPacks = async () => (await apiCall(server, 'GET', '/api/expression-packs', { token })).packs.filter((p) => p.owner_id === userId);
  const itemPosts = async () => (await server.control.requests({ path: '/api/expression-packs/*' })).filter((r) => r.method === 'POST' && r.path.endsWith('/telegram-items'));
  const dialog = () => page.locator('.telegram-import');

  /** Opens the import dialog from the sticker manager and previews the named set. */
  const preview = async (name, count) => {
    for (let i = 0; i < 4 && (await page.locator('.expression-popover--composer').count()) > 0; i++) await page.keyboard.press('Escape');
    await page.locator('.message-composer__picker').getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
    const picker = page.locator('.expression-popover--composer');
    await picker.locator('.expression-picker__kinds button').nth(1).click();
    await picker.locator('.expression-picker__manage').click();
    await picker.locator('.expression-packs__import').click();
    await dialog().locator('.pack-dialog__link').first().fill(`https://t.me/addstickers/${name}`);
    await dialog().locator('button[type="submit"]').click();
    await dialog().getByText(`· ${count}`).waitFor();
  };
  const run = () => dialog().locator('.telegram-import__run').click();
  const finished = () => dialog().locator('.telegram-import__run:not([disabled])').filter({ hasNotText: 'Импортируем' }).waitFor();

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const { users } = await server.control.seedMessaging({ users: [ann, bob] });
    userId = users[0];
    await server.control.seedMessaging({ chats: [{ user_ids: users }] });
    page = await signedInWithHooks(client, server, ann);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), users[1]);
    await page.locator('.chat-composer__input').waitFor();
    token = (await server.control.signIn(ann.email)).token;
  });

  beforeEach(async () => {
    await server.control.clearBreaks();
    for (const pack of await ownPacks()) await apiCall(server, 'DELETE', `/api/expression-packs/${pack.id}`, { token });
    await server.control.clearRequests();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('makes three packs of 100, 100 and 50 items from a set of 250', async () => {
    await apiCall(server, 'POST', '/__test/expression-packs/telegram-sets', { body: { name: 'Cats', title: 'Cats', count: 250 } });
    await preview('Cats', 250);
    await dialog().getByText('Будет создано наборов: 3').waitFor();
    await run();
    await dialog().locator('.telegram-import__summary', { hasText: '250/250' }).waitFor({ timeout: 150_000 });
    const packs = (await ownPacks()).map((p) => [p.title, p.items.length]);
    assert.deepEqual(packs, [['Cats (1/3)', 100], ['Cats (2/3)', 100], ['Cats (3/3)', 50]]);
  });

  it('ends the run at a 403, with the saved count', async () => {
    await apiCall(server, 'POST', '/__test/expression-packs/telegram-sets', { body: { name: 'Locked', title: 'Locked', count: 5, failures: { 2: { status: 403, message: 'Not allowed here' } } } });
    await preview('Locked', 5);
    await run();
    await dialog().locator('.pack-dialog__error', { hasText: 'Not allowed here' }).waitFor();
    assert.match(await dialog().locator('.pack-dialog__error').innerText(), /Сохранено: 2\/5/);
    assert.equal((await itemPosts()).length, 3, 'nothing asked after the refusal');
    assert.deepEqual((await ownPacks()).map((p) => p.items.length), [2]);
  });

  it('ends at a 429 asking for 30 s, and asks again no sooner than 3 s when it asks for 3', async () => {
    await apiCall(server, 'POST', '/__test/expression-packs/telegram-sets', { body: { name: 'Busy', title: 'Busy', count: 2 } });
    await preview('Busy', 2);
    await server.control.breakRoute({ method: 'POST', path: '/api/expression-packs/*', status: 429, headers: { 'Retry-After': '30' }, body: { error: 'Slow down' }, times: 1 });
    await run();
    await dialog().locator('.pack-dialog__error', { hasText: 'Slow down' }).waitFor();
    assert.equal((await itemPosts()).length, 1, 'not asked again');

    // The same plan again: the first item is asked once more after the 3 s the server asks for.
    await server.control.clearRequests();
    await server.control.breakRoute({ method: 'POST', path: '/api/expression-packs/*', status: 429, headers: { 'Retry-After': '3' }, body: { error: 'Slow down' }, times: 1 });
    await run();
    await dialog().locator('.telegram-import__summary', { hasText: '2/2' }).waitFor();
    const [refused, again] = await itemPosts();
    assert.equal(refused.status, 429);
    assert.equal(again.status, 200);
    const waited = Date.parse(again.at) - Date.parse(refused.ended_at ?? refused.at);
    assert.ok(waited >= 2900, `asked again after ${waited} ms`);
    assert.deepEqual((await ownPacks()).map((p) => p.items.length), [2]);
  });

  it('after a stop, "Повторить оставшиеся" fills the same pack and skips what was imported', async () => {
    await apiCall(server, 'POST', '/__test/expression-packs/telegram-sets', { body: { name: 'Slow', title: 'Slow', count: 12 } });
    await preview('Slow', 12);
    // Each item takes a while, so the stop lands in the middle of the run.
    await server.control.breakRoute({ method: 'POST', path: '/api/expression-packs/*', delayMs: 400 });
    await run();
    await eventually(async () => (await itemPosts()).filter((r) => r.status === 200).length >= 3, { message: 'three items imported' });
    await dialog().getByRole('button', { name: 'Остановить' }).click();
    await dialog().locator('.telegram-import__summary', { hasText: 'Импорт остановлен' }).waitFor();
    const stoppedAt = (await ownPacks())[0].items.length;
    assert.ok(stoppedAt < 12, `stopped after ${stoppedAt}`);

    await server.control.clearBreaks();
    await dialog().getByRole('button', { name: 'Повторить оставшиеся' }).click();
    await dialog().locator('.telegram-import__summary', { hasText: `${12}/12` }).waitFor();
    const packs = await ownPacks();
    assert.equal(packs.length, 1, 'no second pack');
    assert.equal(new Set(packs[0].items.map((i) => i.name)).size, 12, 'each item once');
    assert.equal((await itemPosts()).length, 12);
  });
});
