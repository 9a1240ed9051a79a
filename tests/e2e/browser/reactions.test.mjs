// Reactions between two accounts in their own browsers: a reaction shows on the other side live,
// and an eleventh distinct emoji on one message is refused in the page, with nothing sent.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const message = (page, text) => page.locator('.chat-message', { has: page.locator('.chat-message__text', { hasText: new RegExp(`^${text}$`) }) });
const chip = (page, text, emoji) => message(page, text).locator(`.message-reaction-chip[data-emoji="${emoji}"]`);

describe('reactions', () => {
  let server;
  let clients = [];
  let a;
  let b;
  let ids;
  let chatId;
  let annToken;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient()]);
    ({ users: ids, chats: [chatId] } = await server.control.seedMessaging({ users: [ann, bob] }).then(async (seeded) => ({
      users: seeded.users,
      chats: (await server.control.seedMessaging({ chats: [{ user_ids: seeded.users }] })).chats,
    })));
    await server.control.seedMessaging({ messages: [{ channel_id: chatId, user_id: ids[1], content: 'react here' }, { channel_id: chatId, user_id: ids[1], content: 'full house' }] });
    annToken = (await server.control.signIn(ann.email)).token;
    [a, b] = await Promise.all([signedInWithHooks(clients[0], server, ann), signedInWithHooks(clients[1], server, bob)]);
    await Promise.all([a.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]), b.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[0])]);
    await Promise.all([message(a, 'full house').waitFor(), message(b, 'full house').waitFor()]);
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop()]);
  });

  it("A's 👍 appears on B live, highlighted on A; A's click on the chip takes it back", async () => {
    // The first reaction comes from the message menu's reaction row.
    await message(a, 'react here').locator('.chat-message__text').click({ button: 'right' });
    await a.locator('.tuvimo-context-menu .tuvimo-reaction-bar__button', { hasText: '👍' }).first().click();
    await chip(b, 'react here', '👍').filter({ hasText: '1' }).waitFor();
    assert.equal(await chip(b, 'react here', '👍').getAttribute('aria-pressed'), 'false');
    await eventually(async () => (await chip(a, 'react here', '👍').getAttribute('aria-pressed')) === 'true', { message: 'own chip highlighted' });
    // Recorded once the request answers, which the socket's event (the highlight) can precede.
    await eventually(async () => (await a.evaluate(() => JSON.parse(localStorage.getItem('tuvimo_last_reactions') ?? '[]')[0])) === '👍', { message: 'recorded as a quick reaction' });
    await chip(a, 'react here', '👍').click();
    await chip(b, 'react here', '👍').waitFor({ state: 'detached' });
  });

  it('an eleventh distinct emoji shows "Максимум 10 разных реакций на сообщение" and sends nothing', async () => {
    const target = await a.evaluate(() => window.__tuvimoChat.state().messages.find((m) => m.content === 'full house').id);
    for (let i = 0; i < 10; i++) await apiCall(server, 'POST', `/api/messages/${target}/reactions`, { token: annToken, body: { emoji: String.fromCodePoint(0x1f330 + i) } });
    await eventually(async () => (await message(a, 'full house').locator('.message-reaction-chip[data-emoji]').count()) === 10, { message: 'ten chips on A' });
    await server.control.clearRequests();
    await message(a, 'full house').locator('.message-reaction-add').click();
    await a.locator('.emoji-picker-panel .expression-picker__search').fill('fire');
    await a.locator('.emoji-picker-panel [data-value="🔥"]').click();
    await a.locator('.reaction-limit-notice', { hasText: 'Максимум 10 разных реакций на сообщение' }).waitFor();
    // One of the ten still toggles (and that request is the only one).
    await chip(a, 'full house', String.fromCodePoint(0x1f330)).click();
    await eventually(async () => (await chip(b, 'full house', String.fromCodePoint(0x1f330)).count()) === 0, { message: 'the toggle reached B' });
    const sent = (await server.control.requests({ path: `/api/messages/${target}/reactions` })).map((r) => r.method).filter((m) => m !== 'OPTIONS');
    assert.deepEqual(sent, ['DELETE']);
  });
});
