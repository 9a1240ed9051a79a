// The pack manager end to end: thumbnails kept in the page's cache store (a small still one as the
// server sent it, a bigger one reduced to 160 px WebP, a 5 MiB one refused), a pack made, renamed,
// shared (copy, new link, revoke) and deleted, and images dropped on an almost full pack.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';
import { noisyPng, png } from './png-fixture.mjs';

const LIMITS = 'До 100 картинок в наборе, каждая до 8 МБ. Анимация — до 3 с и 30 кадров/с.';
// Made before any request: compressing 5 MiB of noise holds the event loop for seconds on a busy
// machine, and a kept-alive connection the server closed meanwhile would carry the next request.
const HUGE = noisyPng(1200, 1100);

describe('expression pack manager', () => {
  let server;
  let client;
  let page;
  let token;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  const packsOnServer = async () => (await apiCall(server, 'GET', '/api/expression-packs', { token })).packs;
  const manager = () => page.locator('.expression-popover--composer .expression-packs');
  const openManager = async () => {
    // A case that failed half-way leaves nothing open for the next.
    for (let i = 0; i < 4 && (await page.locator('.expression-popover--composer, .pack-dialog, .confirm-dialog').count()) > 0; i++) await page.keyboard.press('Escape');
    await page.locator('.message-composer__picker').getByRole('button', { name: 'Эмодзи', exact: true }).first().click();
    await page.locator('.expression-popover--composer .expression-picker__manage').click();
    await manager().waitFor();
  };
  const closeManager = async () => {
    // Escape reaches the panel only once a confirmation asked from it has gone.
    await eventually(async () => {
      await page.keyboard.press('Escape');
      return (await page.locator('.expression-popover--composer').count()) === 0;
    }, { interval: 300, message: 'the panel closed' });
  };
  const expand = async (section) => {
    const toggle = section.locator('.expression-packs__toggle');
    if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
  };
  const addItems = async (packId, count, image) => {
    const data = image.toString('base64');
    for (let i = 0; i < count; i += 10)
      await Promise.all(Array.from({ length: Math.min(10, count - i) }, (_, k) => apiCall(server, 'POST', `/api/expression-packs/${packId}/items`, { token, body: { name: `i${i + k}`, data } })));
  };

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const { users } = await server.control.seedMessaging({ users: [ann, bob] });
    await server.control.seedMessaging({ chats: [{ user_ids: users }] });
    page = await signedInWithHooks(client, server, ann);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), users[1]);
    await page.locator('.chat-composer__input').waitFor();
    token = (await server.control.signIn(ann.email)).token;
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('keeps a small still thumbnail as sent, reduces a bigger one to 160 px WebP and refuses one of 5 MiB', async () => {
    const pack = (await apiCall(server, 'POST', '/api/expression-packs', { token, body: { title: 'Thumbs', kind: 'emoji' } })).pack;
    const small = png(24, 24);
    const sent = [];
    for (const [name, image] of [['small', small], ['big', png(400, 300, [20, 160, 60, 255])], ['huge', HUGE]])
      sent.push((await apiCall(server, 'POST', `/api/expression-packs/${pack.id}/items`, { token, body: { name, data: image.toString('base64') } })).item.id);
    const address = (id) => `http://127.0.0.1:${server.port}/api/expressions/emoji/${id}/image`;

    await openManager();
    const section = manager().locator('.expression-packs__pack', { hasText: 'Thumbs' });
    await expand(section);
    const frame = (id) => section.locator(`.expression-packs__image .expression-image-frame[data-src="${address(id)}"]`);
    await frame(sent[0]).locator('img[src^="blob:"]').waitFor();
    await frame(sent[1]).locator('img[src^="blob:"]').waitFor();
    await frame(sent[2]).locator('.expression-image-frame__missing').waitFor();

    const stored = async () =>
      page.evaluate(async () => {
        const cache = await caches.open('tuvimo-expression-thumbnails-v1');
        const out = {};
        for (const request of await cache.keys()) {
          const reply = await cache.match(request);
          const blob = await reply.blob();
          const bitmap = await createImageBitmap(blob);
          out[request.url] = { type: blob.type, size: blob.size, width: bitmap.width, height: bitmap.height, until: Number(reply.headers.get('X-Tuvimo-Cached-Until')) };
        }
        return out;
      });
    let entries = {};
    await eventually(async () => {
      entries = await stored();
      return entries[`${address(sent[0])}?preview=1`] && entries[`${address(sent[1])}?preview=1`];
    }, { message: 'both thumbnails stored' });
    const still = entries[`${address(sent[0])}?preview=1`];
    assert.deepEqual({ type: still.type, size: still.size, width: still.width }, { type: 'image/png', size: small.length, width: 24 });
    const reduced = entries[`${address(sent[1])}?preview=1`];
    assert.deepEqual({ type: reduced.type, width: reduced.width, height: reduced.height }, { type: 'image/webp', width: 160, height: 120 });
    assert.ok(reduced.until > Date.now() + 6 * 24 * 3600 * 1000, 'kept for a week');
    assert.equal(entries[`${address(sent[2])}?preview=1`], undefined, 'the 5 MiB reply is not kept');
    await closeManager();
  });

  it('creates, renames, shares (copy, new link, revoke) and deletes a pack', async () => {
    await openManager();
    await manager().locator('.expression-packs__create input').fill('Dogs');
    await manager().locator('.expression-packs__create button[type="submit"]').click();
    await manager().locator('.expression-packs__pack', { hasText: 'Dogs' }).waitFor();
    // Found by its key from here: while renamed, its title is an input's value, not text.
    const key = await manager().locator('.expression-packs__pack', { hasText: 'Dogs' }).getAttribute('data-pack-key');
    const section = manager().locator(`.expression-packs__pack[data-pack-key="${key}"]`);

    await section.locator('.expression-packs__rename-button').click();
    await section.locator('input.expression-packs__rename').fill('Good dogs');
    await section.locator('input.expression-packs__rename').press('Enter');
    await section.locator('.expression-packs__title', { hasText: 'Good dogs' }).waitFor();
    await eventually(async () => (await packsOnServer()).some((p) => p.title === 'Good dogs'), { message: 'the new title saved' });

    await section.locator('.expression-packs__share').click();
    const dialog = page.locator('.pack-dialog', { has: page.locator('.pack-dialog__rotate') });
    const field = dialog.locator('input.pack-dialog__link');
    const tokenOf = async () => {
      let found = null;
      await eventually(async () => (found = /#\/pack\/[^/]+\/([A-Za-z0-9_-]{16,64})$/.exec(await field.inputValue())?.[1] ?? null), { message: 'a link shown' });
      return found;
    };
    const resolves = async (t) => (await fetch(`http://127.0.0.1:${server.port}/api/pack-shares/${t}`)).ok;
    const first = await tokenOf();
    assert.ok(await resolves(first));
    await dialog.getByRole('button', { name: 'Копировать ссылку' }).click();
    await dialog.getByRole('button', { name: 'Ссылка скопирована' }).waitFor();

    await dialog.locator('.pack-dialog__rotate').click();
    await eventually(async () => (await tokenOf()) !== first, { message: 'a new link' });
    const rotated = await tokenOf();
    assert.equal(await resolves(first), false, 'the old link no longer opens the pack');

    await dialog.locator('.pack-dialog__revoke').click();
    await page.locator('.confirm-dialog', { hasText: 'Отозвать ссылку?' }).getByRole('button').last().click();
    await eventually(async () => (await tokenOf()) !== rotated, { message: 'a link after revoking' });
    assert.equal(await resolves(rotated), false, 'the revoked link no longer opens the pack');
    assert.ok(await resolves(await tokenOf()), 'the shown link is the live one');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    if ((await manager().count()) === 0) await openManager();
    await section.locator('.expression-packs__delete').click().catch(async (error) => {
      // Seen three times in full runs, never alone: a confirmation stayed over the manager. Its
      // dialog is drawn outside its root, so the overlays say what is on the page, and the click's
      // log what took the click.
      const overlays = await page.evaluate(() => ({
        roots: document.querySelectorAll('.app-confirm-root').length,
        dialogs: [...document.querySelectorAll('.confirm-dialog-overlay')].map((o) => ({ text: o.textContent, backdrop: o.querySelector('.app-dialog-backdrop')?.style.opacity })),
        visibility: document.visibilityState,
      }));
      throw new Error(`${error.message}; confirmations in the page: ${JSON.stringify(overlays)}`);
    });
    await page.locator('.confirm-dialog').getByRole('button').last().click();
    await section.waitFor({ state: 'detached' });
    await eventually(async () => !(await packsOnServer()).some((p) => p.title === 'Good dogs'), { message: 'the pack deleted' });
    await closeManager();
  });

  it('of five images dropped on a pack holding 98, uploads two and refuses the rest with the limits text', async () => {
    const pack = (await apiCall(server, 'POST', '/api/expression-packs', { token, body: { title: 'Nearly full', kind: 'emoji' } })).pack;
    await addItems(pack.id, 98, png(8, 8));
    await openManager();
    const section = manager().locator('.expression-packs__pack', { hasText: 'Nearly full' });
    await section.locator('.expression-packs__count', { hasText: '98' }).waitFor();
    const bytes = [...png(12, 12, [0, 0, 200, 255])];
    await section.evaluate((el, { packId, bytes }) => {
      const files = Array.from({ length: 5 }, (_, i) => new File([new Uint8Array(bytes)], `drop${i + 1}.png`, { type: 'image/png' }));
      el.dispatchEvent(new CustomEvent('tuvimo:expression-pack-drop', { bubbles: true, detail: { packId, files } }));
    }, { packId: pack.id, bytes });
    await section.locator('.expression-packs__count', { hasText: '100' }).waitFor();
    const messages = manager().locator('.expression-packs__messages');
    await messages.waitFor();
    const lines = (await messages.innerText()).split('\n').filter(Boolean);
    assert.deepEqual(lines, ['drop3.png', 'drop4.png', 'drop5.png'].map((n) => `${n}: ${LIMITS}`));
    const held = (await packsOnServer()).find((p) => p.id === pack.id);
    assert.deepEqual(held.items.slice(-2).map((i) => i.name), ['drop1', 'drop2']);
    await closeManager();
  });
});
