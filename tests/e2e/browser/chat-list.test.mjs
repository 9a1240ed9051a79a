// The direct-message list through the reference server: rows previewed and ordered by their last
// messages (a call's length; live mentions beside the unread count), folder tabs counting their chats,
// a chat a folder's rule holds that cannot be taken out, the partner's typing mark for 8 s, and
// hiding a chat that lowers the badge.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, messageRow, signedInWithHooks } from './sign-in-steps.mjs';

const row = (page, channelId) => page.locator(`.chat-side__item[data-channel-id="${channelId}"]`);
const countOf = (page, channelId) => row(page, channelId).locator('.chat-side__count').textContent({ timeout: 500 }).catch(() => null);
const ago = (minutes) => new Date(Date.now() - minutes * 60_000).toISOString();

describe('chat list', () => {
  let server;
  let client;
  let page;
  const [ann, bob, cat, dan] = ['ann', 'bob', 'cat', 'dan'].map((n) => freshUser(n));
  let ids;
  let chats;
  let group;
  let bobSocket;
  let catSocket;

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob, cat, dan] })).users;
    chats = (await server.control.seedMessaging({ chats: [1, 2, 3].map((i) => ({ user_ids: [ids[0], ids[i]] })) })).chats;
    const bobToken = (await server.control.signIn(bob.email)).token;
    group = (await apiCall(server, 'POST', '/api/conversations', { token: bobToken, body: { title: 'Трое', member_ids: [ids[0], ids[2]] } })).channel_id;
    // Cat's chat: 147 messages, older than every other chat's.
    await server.control.seedMessaging({ generate: [{ channel_id: chats[1], count: 147, user_ids: [ids[2]], start_at: ago(200), step_ms: 1000 }] });
    await server.control.seedMessaging({
      messages: [
        ...[1, 2, 3, 4].map((k) => ({ channel_id: group, user_id: ids[1], content: `group ${k}`, created_at: ago(40) })),
        ...[1, 2, 3].map((k) => ({ channel_id: chats[2], user_id: ids[3], content: `dan ${k}`, created_at: ago(20) })),
        { channel_id: chats[0], user_id: ids[1], content: 'ring?', created_at: ago(11) },
        { channel_id: chats[0], user_id: ids[1], content: '75', message_subtype: 'call_ended', created_at: ago(10) },
      ],
    });
    [bobSocket, catSocket] = await Promise.all([bobToken, (await server.control.signIn(cat.email)).token].map(async (token) => {
      const ws = new WebSocket(server.wsUrl, ['tuvimo', `auth.${token}`]);
      await new Promise((ok, fail) => (ws.once('open', ok), ws.once('error', fail)));
      return ws;
    }));
    page = await signedInWithHooks(client, server, ann);
  });

  after(async () => {
    bobSocket?.close();
    catSocket?.close();
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('rows come newest first with their previews: a 75 s call reads "Звонок 1:15", 150 unread with 3 mentions "3/150"', async () => {
    await eventually(async () => (await countOf(page, chats[1])) === '99+', { message: "Cat's 147 unread" });
    const order = () => page.locator('.chat-side__item').evaluateAll((rows) => rows.map((r) => Number(r.dataset.channelId)));
    assert.deepEqual(await order(), [chats[0], chats[2], group, chats[1]]);
    assert.equal(await row(page, chats[0]).locator('.user-item__preview').textContent(), 'Звонок 1:15');
    assert.equal(await row(page, chats[2]).locator('.user-item__preview').textContent(), 'dan 3');
    assert.deepEqual(await Promise.all([countOf(page, chats[0]), countOf(page, chats[2]), countOf(page, group)]), ['2', '3', '4']);
    // Mentions are counted as they arrive: three more from Cat, each naming Ann.
    for (const k of [1, 2, 3]) catSocket.send(JSON.stringify({ type: 'message', channel_id: chats[1], content: `<@${ids[0]}> look ${k}` }));
    await eventually(async () => (await countOf(page, chats[1])) === '3/150', { message: 'the mention and unread badge' });
    assert.deepEqual(await order(), [chats[1], chats[0], chats[2], group], 'the chat just written to comes first');
    assert.equal(await page.evaluate(() => window.__tuvimoChat.badge()), 2 + 150 + 3 + 4);
    // Opening Cat's chat reads it all.
    await row(page, chats[1]).click();
    await eventually(async () => (await countOf(page, chats[1])) === null, { message: "Cat's badge cleared" });
  });

  it('a "personal" folder counts the unread of its direct chats only; a chat its rule holds cannot be taken out', async () => {
    await page.getByRole('button', { name: 'Новая папка' }).click();
    await page.locator('.chat-folders__dialog').getByRole('button', { name: /Личные/ }).click();
    await page.locator('.chat-folders__create').click();
    const tab = (name) => page.locator('.chat-folders__tab', { hasText: name });
    await page.locator('.chat-folders__tab[aria-pressed="true"]', { hasText: 'Личные' }).waitFor();
    await eventually(async () => (await tab('Личные').locator('.chat-folders__count').textContent()) === '5', { message: 'the folder counts 2 + 3' });
    assert.equal(await tab('Все').locator('.chat-folders__count').textContent(), '9');
    assert.equal(await row(page, group).count(), 0, 'the group is not in the folder');

    await row(page, chats[0]).click({ button: 'right' });
    const entry = page.locator('.chat-folders__menu [role="menuitemcheckbox"]', { hasText: 'Личные' });
    assert.equal(await entry.getAttribute('aria-checked'), 'true');
    assert.equal(await entry.isDisabled(), true);
    // A click anywhere closes the menu.
    await tab('Все').click();
    await entry.waitFor({ state: 'detached' });
  });

  it('R replies to the message whose menu was opened and Escape cancels; inside the composer R is a letter', async () => {
    // Cat's chat is open since the first case.
    const last = await page.evaluate(() => window.__tuvimoChat.state().messages.at(-1));
    await messageRow(page, last.id).locator('.message-bubble').click({ button: 'right' });
    await page.locator('.tuvimo-context-menu__panel').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.tuvimo-context-menu__panel').waitFor({ state: 'detached' });
    const context = page.locator('.chat-composer__context');
    assert.equal(await context.count(), 0);
    await page.keyboard.press('r');
    // The reply bar names the answered author and reads the message as text, mentions as names.
    await context.locator('.reply-preview', { hasText: last.content.replace(/<@\d+>\s*/g, '') }).waitFor();
    assert.match((await context.textContent()) ?? '', /отвечает на:/);
    assert.doesNotMatch((await context.textContent()) ?? '', /<@\d+>/);
    await page.keyboard.press('Escape');
    await context.waitFor({ state: 'detached' });
    const input = page.locator('.chat-composer__input');
    await input.click();
    await page.keyboard.press('r');
    await page.keyboard.press('Escape');
    assert.equal(await context.count(), 0, 'no reply from a key typed in the field');
    assert.equal((await input.textContent()).trim(), 'r');
    await input.fill('');
  });

  it('a partner typing marks the row "печатает" for 8 s after the last start', async () => {
    await page.evaluate(() => {
      window.__typingMark = { shownAt: null, goneAt: null };
      const watch = new MutationObserver(() => {
        const shown = !!document.querySelector('.user-item__typing');
        const mark = window.__typingMark;
        if (shown && mark.shownAt === null) mark.shownAt = performance.now();
        if (!shown && mark.shownAt !== null && mark.goneAt === null) mark.goneAt = performance.now();
      });
      watch.observe(document.querySelector('.user-list'), { subtree: true, childList: true, characterData: true });
    });
    bobSocket.send(JSON.stringify({ type: 'typing-start', channel_id: chats[0] }));
    await row(page, chats[0]).locator('.user-item__typing', { hasText: 'печатает' }).waitFor();
    await page.waitForFunction(() => window.__typingMark.goneAt !== null, null, { timeout: 15000 });
    const { shownAt, goneAt } = await page.evaluate(() => window.__typingMark);
    const held = goneAt - shownAt;
    assert.ok(held >= 7800 && held < 11000, `the mark stayed ${Math.round(held)} ms`);
    assert.equal(await row(page, chats[0]).locator('.user-item__preview').textContent(), 'Звонок 1:15');
  });

  it('hiding a chat says how to get it back and takes its unread off the badge', async () => {
    const before = await page.evaluate(() => window.__tuvimoChat.badge());
    await row(page, chats[2]).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Скрыть диалог' }).click();
    await page.getByRole('button', { name: 'Скрыть диалог' }).click();
    await page.getByText('Диалог скрыт. Вернуть его можно из профиля пользователя.').waitFor();
    await row(page, chats[2]).waitFor({ state: 'detached' });
    await page.waitForFunction((expected) => window.__tuvimoChat.badge() === expected, before - 3);
  });
});
