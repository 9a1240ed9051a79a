// Expression packs end to end: Ann makes an emoji pack in the picker's manager, uploads an image,
// sends it and reacts with it, and Bob sees both live. A pack of a second server added by its link
// draws its images from that server and, with that server stopped, stays listed as unavailable. A
// link to a host that is not loopback is only ever asked over https.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';
import { png } from './png-fixture.mjs';

const message = (page, pred) => page.locator('.chat-message').filter(pred);

describe('expression packs', () => {
  let server;
  let other;
  let clients = [];
  let a;
  let b;
  let ids;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    [server, other, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true }), startClient(), startClient()]);
    const { users } = await server.control.seedMessaging({ users: [ann, bob] });
    ids = users;
    await server.control.seedMessaging({ chats: [{ user_ids: users }] });
    [a, b] = await Promise.all([signedInWithHooks(clients[0], server, ann), signedInWithHooks(clients[1], server, bob)]);
    await Promise.all([a.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]), b.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[0])]);
    await Promise.all([a.locator('.chat-composer__input').waitFor(), b.locator('.chat-composer__input').waitFor()]);
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop(), other?.stop()]);
  });

  it('a pack made in the manager gives an emoji that Bob sees in a message and as a reaction', async () => {
    await a.locator('.message-composer__picker').getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
    const picker = a.locator('.expression-popover--composer');
    await picker.locator('.expression-picker__manage').click();
    await picker.locator('.expression-packs__create input').fill('Cats');
    await picker.locator('.expression-packs__create button[type="submit"]').click();
    const pack = picker.locator('.expression-packs__pack', { hasText: 'Cats' });
    const chooser = a.waitForEvent('filechooser');
    await pack.locator('.expression-packs__add').click();
    await (await chooser).setFiles({ name: 'red cat!.png', mimeType: 'image/png', buffer: png(24, 24) });
    await pack.locator('.expression-packs__item').waitFor();
    assert.equal(await pack.locator('.expression-packs__item-name').textContent(), 'red cat_');

    // Into the composer and sent.
    await pack.locator('.expression-packs__image').click();
    await a.locator('.chat-composer__input img').waitFor().catch(async (e) => {
      // Say what the composer held: no image, or one that never drew (a 0 × 0 box is not visible).
      const held = await a.evaluate(() => {
        const input = document.querySelector('.chat-composer__input');
        const img = input?.querySelector('img');
        return { html: input?.innerHTML.slice(0, 400) ?? null, img: img ? { src: img.src, complete: img.complete, width: img.naturalWidth } : null, pickerOpen: !!document.querySelector('.expression-popover--composer') };
      });
      throw new Error(`${e.message.split('\n')[0]}; the composer held ${JSON.stringify(held)}`);
    });
    await a.locator('.chat-composer__input').press('Enter');
    const seen = message(b, { has: b.locator('img.expression-image--emoji') });
    await seen.waitFor();
    const address = await seen.locator('img.expression-image--emoji').getAttribute('src');
    assert.match(address, new RegExp(`^http://127\\.0\\.0\\.1:${server.port}/api/expressions/emoji/\\d+/image$`));
    await eventually(() => seen.locator('img.expression-image--emoji').evaluate((img) => img.complete && img.naturalWidth === 24), { message: 'the image drawn on B' });

    // Bob's 👍 gives the message its reaction bar; Ann adds the custom emoji through its "+".
    const target = await a.evaluate(() => window.__tuvimoChat.state().messages.at(-1).id);
    const bobToken = (await server.control.signIn(bob.email)).token;
    await apiCall(server, 'POST', `/api/messages/${target}/reactions`, { token: bobToken, body: { emoji: '👍' } });
    const mine = message(a, { has: a.locator('img.expression-image--emoji') });
    await mine.locator('.message-reaction-chip[data-emoji="👍"]').waitFor();
    await mine.locator('.message-reaction-add').click();
    const panel = a.locator('.emoji-picker-panel');
    const annToken = (await server.control.signIn(ann.email)).token;
    const packId = (await apiCall(server, 'GET', '/api/expression-packs', { token: annToken })).packs[0].id;
    const key = `http://127.0.0.1:${server.port}:${packId}`;
    await panel.locator(`[data-tab="${key}"]`).click();
    await panel.locator(`[data-value="${address}"]`).click();
    const chip = message(b, { has: b.locator('img.expression-image--emoji') }).locator(`.message-reaction-chip[data-emoji="${address}"]`);
    await chip.filter({ hasText: '1' }).waitFor();
    assert.equal(await chip.locator('img').getAttribute('src'), address);
  });

  it("a link to another server's pack adds it by reference; with that server gone it stays, unavailable", async () => {
    const owner = freshUser('far');
    await other.control.createUser(owner);
    const { token } = await other.control.signIn(owner.email);
    const created = (await apiCall(other, 'POST', '/api/expression-packs', { token, body: { title: 'Far dogs', kind: 'emoji' } })).pack;
    await apiCall(other, 'POST', `/api/expression-packs/${created.id}/items`, { token, body: { name: 'dog', data: png(16, 16, [40, 40, 220, 255]).toString('base64') } });
    const share = (await apiCall(other, 'POST', `/api/expression-packs/${created.id}/share`, { token, body: { rotate: false } })).share.token;

    await a.evaluate((link) => window.dispatchEvent(new CustomEvent('tuvimo:open-pack-link', { detail: { link } })), { host: `127.0.0.1:${other.port}`, token: share });
    const dialog = a.locator('.pack-dialog');
    await dialog.locator('.pack-share-card__title', { hasText: 'Far dogs' }).waitFor();
    await dialog.locator('.pack-dialog__add').click();
    await dialog.locator('.pack-dialog__done').waitFor();
    await a.keyboard.press('Escape');

    await a.locator('.message-composer__picker').getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
    const picker = a.locator('.expression-popover--composer');
    const tab = picker.locator(`[data-tab="http://127.0.0.1:${other.port}:${created.id}"]`);
    await tab.click();
    const image = picker.locator('.expression-picker__item [data-src]').first();
    assert.match(await image.getAttribute('data-src'), new RegExp(`^http://127\\.0\\.0\\.1:${other.port}/api/expressions/emoji/\\d+/image$`));
    await eventually(async () => (await other.control.requests({ path: '/api/expressions/*' })).some((r) => r.method === 'GET' && r.status === 200), { message: 'the image read from the other server' });

    await other.stop();
    other = null;
    await a.reload();
    await a.locator('.chat-composer__input').waitFor();
    await a.locator('.message-composer__picker').getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
    await picker.locator('.expression-picker__manage').click();
    const far = picker.locator('.expression-packs__pack', { hasText: 'Far dogs' });
    await far.locator('.expression-packs__count', { hasText: /недоступен|unavailable/ }).waitFor();
    await a.keyboard.press('Escape');
  });

  it('a sticker set imported through the server: a refused item is listed, the rest land in one pack', async () => {
    await apiCall(server, 'POST', '/__test/expression-packs/telegram-sets', { body: { name: 'Cats', title: 'Cats', count: 5, failures: { 1: { status: 422, message: 'Animation is longer than 3 s' } } } });
    await a.locator('.message-composer__picker').getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
    const picker = a.locator('.expression-popover--composer');
    // The manager keeps to the picker's kind: stickers here.
    await picker.locator('.expression-picker__kinds button').nth(1).click();
    await picker.locator('.expression-picker__manage').click();
    await picker.locator('.expression-packs__import').click();
    const dialog = a.locator('.telegram-import');
    await dialog.locator('.pack-dialog__link').first().fill('https://t.me/addstickers/Cats');
    await dialog.locator('button[type="submit"]').click();
    await dialog.locator('.telegram-import__item').nth(4).waitFor();
    await dialog.locator('.telegram-import__run').click();
    await dialog.locator('.telegram-import__summary', { hasText: '4/5' }).waitFor();
    assert.match(await dialog.locator('.pack-dialog__error').textContent(), /\(1\):\n2: Animation is longer than 3 s/);
    const annToken = (await server.control.signIn(ann.email)).token;
    const imported = (await apiCall(server, 'GET', '/api/expression-packs', { token: annToken })).packs.filter((p) => p.title === 'Cats' && p.kind === 'sticker');
    assert.deepEqual(imported.map((p) => p.items.length), [4]);
    await a.keyboard.press('Escape');
    await a.keyboard.press('Escape');
  });

  it('a link to a host that is not loopback is asked over https only', async () => {
    const asked = [];
    const onRequest = (req) => req.url().includes('packs.example') && asked.push(req.url());
    a.on('request', onRequest);
    await a.evaluate(() => window.dispatchEvent(new CustomEvent('tuvimo:open-pack-link', { detail: { link: { host: 'packs.example', token: 'abcdefghij0123456789' } } })));
    await a.locator('.pack-dialog__error').waitFor();
    a.off('request', onRequest);
    assert.ok(asked.length > 0, 'the share was asked');
    assert.deepEqual(asked.filter((u) => !u.startsWith('https://')), []);
  });
});
