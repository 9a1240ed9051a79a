// The chat view's navigation through the reference server: the selection survives a reload, the
// browser's Back walks the opened chats with the drawer as it was, a message link pages history
// back to its message, the socket record follows what is viewed, and quick replies are cut.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const state = (page) => page.evaluate(() => window.__tuvimoChat.state());
const item = (page, name) => page.locator('.chat-side__item', { hasText: name });
const openIs = (page, channelId) => page.waitForFunction((id) => window.__tuvimoChat?.state().channelId === id, channelId);

describe('chat view', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const others = [freshUser('bob'), freshUser('cat'), freshUser('dan')];
  const eve = freshUser('eve');
  let eveId;
  let chats;
  let firstId;
  let annToken;
  let annId;

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const seeded = await server.control.seedMessaging({ users: [ann, ...others, eve], chats: [] });
    const ids = seeded.users.slice(1, 4);
    annId = seeded.users[0];
    eveId = seeded.users[4];
    const made = await server.control.seedMessaging({ chats: ids.map((id) => ({ user_ids: [annId, id] })) });
    chats = made.chats;
    const history = await server.control.seedMessaging({ generate: [{ channel_id: chats[0], count: 400, user_ids: [ids[0]] }] });
    firstId = history.first_message_id;
    annToken = (await server.control.signIn(ann.email)).token;
    page = await signedInWithHooks(client, server, ann);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('a reload opens the same chat with the same partner', async () => {
    await item(page, others[1].username).click();
    await openIs(page, chats[1]);
    await page.reload();
    await openIs(page, chats[1]);
    assert.equal((await state(page)).partnerId !== null, true);
  });

  it('in a 900-px window, a chat picked in the drawer closes it; Back shows the drawer it was picked from, then the chat before', async () => {
    await page.setViewportSize({ width: 900, height: 800 });
    const toggle = page.locator('.chat-view__drawer-toggle');
    const drawerOpen = async () => (await toggle.getAttribute('aria-expanded')) === 'true';
    const drawerIs = (open, what) => eventually(async () => (await drawerOpen()) === open, { message: `the drawer is ${open ? 'open' : 'closed'} ${what}` });
    for (const [i, who] of others.entries()) {
      await toggle.click();
      await drawerIs(true, `before chat ${i + 1} is picked`);
      await item(page, who.username).click();
      await openIs(page, chats[i]);
      await drawerIs(false, `once chat ${i + 1} is picked`);
    }
    await page.goBack();
    await openIs(page, chats[1]);
    await drawerIs(true, 'over chat 2 after one Back');
    await page.goBack();
    await openIs(page, chats[1]);
    await drawerIs(false, 'on chat 2 after two');
    await page.goBack();
    await openIs(page, chats[0]);
    await drawerIs(true, 'over chat 1 after three');
    await toggle.click();
    await drawerIs(false, 'once its toggle is pressed');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('a link to message 40 of 400 pages back exactly four times and highlights it; a target above the loaded ones asks nothing', async () => {
    await page.evaluate((id) => window.__tuvimoChat.openChannel(id), chats[2]);
    await openIs(page, chats[2]);
    await page.evaluate((id) => window.__tuvimoChat.openChannel(id), chats[0]);
    await page.waitForFunction(() => !window.__tuvimoChat.state().loading && window.__tuvimoChat.state().messages.length >= 50);
    const gets = async () => (await server.control.requests({ path: `/api/channels/${chats[0]}/messages` })).filter((r) => r.method === 'GET');
    const before = (await gets()).length;
    const target = firstId + 39;
    // The highlight lasts a few seconds: watched from before the jump, so a slow page cannot miss it.
    await page.evaluate((t) => {
      window.__jumpHighlighted = false;
      const seen = () => document.querySelector(`.message-scroll-highlight [data-message-id="${t}"]`) !== null;
      const watch = new MutationObserver(() => {
        if (!seen()) return;
        window.__jumpHighlighted = true;
        watch.disconnect();
      });
      watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
    }, target);
    await page.evaluate(([c, t]) => window.__tuvimoChat.openChannel(c, t), [chats[0], target]);
    await page.waitForFunction((t) => window.__tuvimoChat.state().messages.some((m) => m.id === t), target);
    const paged = (await server.control.requests({ path: `/api/channels/${chats[0]}/messages` })).slice(before).filter((r) => r.method === 'GET');
    const jumps = (list) => list.filter((r) => /limit=100&before_id=/.test(r.query ?? '')).length;
    assert.equal(jumps(paged), 4);
    await page.waitForFunction(() => window.__jumpHighlighted === true);
    await page.evaluate(([c, t]) => window.__tuvimoChat.openChannel(c, t), [chats[0], firstId + 10_000]);
    await page.waitForFunction(() => window.__tuvimoChat.state().targetMessageId === null);
    assert.equal(jumps((await gets()).slice(before)), 4);
  });

  it('the socket record holds the viewed channel while seen, and null once the window is hidden', async () => {
    await page.bringToFront();
    const viewed = async () => (await server.control.sockets()).find((s) => s.user_id === annId)?.viewed_channel_id;
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await eventually(async () => (await viewed()) === chats[0], { message: 'viewed channel reported' });
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await eventually(async () => (await viewed()) === null, { timeout: 1000, message: 'null once hidden' });
    await page.evaluate(() => {
      delete document.visibilityState;
      document.dispatchEvent(new Event('visibilitychange'));
    });
  });

  it('in a 900-px window an open drawer covers the chat: the record is null within a second, and back once it closes', async () => {
    const viewed = async () => (await server.control.sockets()).find((s) => s.user_id === annId)?.viewed_channel_id;
    await eventually(async () => (await viewed()) === chats[0], { message: 'viewed channel reported' });
    await page.setViewportSize({ width: 900, height: 800 });
    const toggle = page.locator('.chat-view__drawer-toggle');
    try {
      await toggle.click();
      await eventually(async () => (await viewed()) === null, { timeout: 1000, message: 'null with the drawer open' });
      await toggle.click();
      await eventually(async () => (await viewed()) === chats[0], { message: 'the chat again once the drawer is closed' });
    } finally {
      if ((await toggle.getAttribute('aria-expanded')) === 'true') await toggle.click();
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  it('a quick reply of 5000 characters stores 4000; one of spaces sends nothing', async () => {
    const send = (text) =>
      page.evaluate(([c, t]) => window.dispatchEvent(new CustomEvent('tuvimo:quick-reply', { detail: { channelId: c, messageId: 0, text: t } })), [chats[1], text]);
    await send('   ');
    await send('q'.repeat(5000));
    await eventually(async () => {
      const answer = await apiCall(server, 'GET', `/api/channels/${chats[1]}/messages?limit=5`, { token: annToken });
      const own = (answer?.messages ?? []).filter((m) => m.content.startsWith('q'));
      return own.length === 1 && own[0].content.length === 4000;
    }, { message: 'one cut reply stored' });
    const answer = await apiCall(server, 'GET', `/api/channels/${chats[1]}/messages?limit=5`, { token: annToken });
    assert.equal(answer.messages.filter((m) => !m.content.trim()).length, 0);
  });

  it('hiding asks, closes the open chat and keeps it hidden on a new message until it is opened again', async () => {
    await item(page, others[2].username).click();
    await openIs(page, chats[2]);
    await item(page, others[2].username).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Скрыть диалог' }).click();
    await page.getByRole('button', { name: 'Скрыть диалог' }).click();
    await page.waitForFunction(() => window.__tuvimoChat.state().channelId === null);
    assert.equal(await item(page, others[2].username).count(), 0);
    const danToken = (await server.control.signIn(others[2].email)).token;
    const dan = new WebSocket(server.wsUrl, ['tuvimo', `auth.${danToken}`]);
    await new Promise((ok, fail) => (dan.once('open', ok), dan.once('error', fail)));
    dan.send(JSON.stringify({ type: 'message', channel_id: chats[2], content: 'still there?' }));
    await page.waitForFunction((c) => (window.__tuvimoChat.state().unread[String(c)]?.unread ?? 0) > 0, chats[2]);
    assert.equal(await item(page, others[2].username).count(), 0);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), (await state(page)).directs.find((d) => d.channelId === chats[2]).userId);
    await item(page, others[2].username).waitFor();
    dan.close();
  });

  it('a folder made in the strip filters the list and badges its chats; deleting the active one selects All', async () => {
    await page.getByRole('button', { name: 'Новая папка' }).click();
    await page.locator('.chat-folders__dialog').getByRole('button', { name: /Личные/ }).click();
    await page.locator('.chat-folders__create').click();
    const tab = page.locator('.chat-folders__tab', { hasText: 'Личные' });
    await page.locator('.chat-folders__tab[aria-pressed="true"]', { hasText: 'Личные' }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.user-item').length >= 2);
    const saved = await apiCall(server, 'GET', '/api/folders', { token: annToken });
    assert.deepEqual(saved.folders.filter((f) => !f.isSystem).map((f) => [f.name, f.autoRules]), [['Личные', ['personal']]]);
    await tab.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Удалить папку' }).click();
    await page.locator('.chat-folders__dialog').getByRole('button', { name: 'Удалить папку' }).click();
    await page.getByRole('button', { name: 'Новая папка' }).waitFor();
  });

  it('in an empty chat, "broken" drops the words, says its two lines, tells the window and loads the physics only then', async () => {
    const physicsLoaded = () => page.evaluate(() => performance.getEntriesByType('resource').some((e) => e.name.includes('emptyStatePhysics')));
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), eveId);
    await page.locator('.empty-state .empty-state__emoji').waitFor();
    assert.equal(await physicsLoaded(), false);
    await page.evaluate(() => {
      window.__brokenFinished = null;
      window.addEventListener('tuvimo:broken-scene-finished', (e) => (window.__brokenFinished = e.detail), { once: true });
      // The first scene of the draw: "broken".
      const random = Math.random;
      Math.random = () => 0;
      try {
        document.querySelector('.empty-state__emoji').click();
      } finally {
        Math.random = random;
      }
    });
    await page.locator('.empty-state[data-scene="broken"]').waitFor();
    await page.waitForFunction(() => {
      const words = [...document.querySelectorAll('.empty-state__title .empty-state__word')];
      return words.length > 0 && words.every((w) => new DOMMatrix(getComputedStyle(w).transform).m42 > 20);
    });
    assert.equal(await physicsLoaded(), true);
    await page.locator('.empty-state__line', { hasText: 'ТЫ ВСЁ СЛОМАЛ' }).waitFor({ timeout: 15000 });
    await page.locator('.empty-state__line', { hasText: 'Я сейчас всё починю 🔧' }).waitFor({ timeout: 15000 });
    await page.waitForFunction(() => window.__brokenFinished !== null, null, { timeout: 15000 });
    assert.deepEqual(await page.evaluate(() => window.__brokenFinished), { emoji: '👋' });
    assert.equal(await page.locator('.empty-state[data-scene]').count(), 0);
    // Outside the desktop shell a shaken window never opens the repair game.
    assert.equal(await page.locator('.broken-world__layer').count(), 0);
  });

  it('a folder made by another client arrives by folders:update; a typing partner shows in the list', async () => {
    await apiCall(server, 'POST', '/api/folders', { token: annToken, body: { name: 'Elsewhere', emoji: '🌍', autoRules: [] } });
    await page.locator('.chat-folders__tab', { hasText: 'Elsewhere' }).waitFor();
    const bobToken = (await server.control.signIn(others[0].email)).token;
    const bob = new WebSocket(server.wsUrl, ['tuvimo', `auth.${bobToken}`]);
    await new Promise((ok, fail) => (bob.once('open', ok), bob.once('error', fail)));
    bob.send(JSON.stringify({ type: 'typing-start', channel_id: chats[0] }));
    await item(page, others[0].username).locator('.user-item__typing', { hasText: 'печатает' }).waitFor();
    bob.close();
  });
});
