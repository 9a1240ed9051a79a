// What hangs on messages, end to end in Chromium with two accounts: webhook posts under the
// webhook's name (and the same text from a member under the member's), system notification rows,
// and a guild's join greeting that both accounts see alike, whose emoji is a reaction button.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, freshUser, messageRow, openChatChannel, signedInWithHooks, testControl } from './sign-in-steps.mjs';

const block = (embeds) => '```embed\n' + JSON.stringify(embeds) + '\n```';

describe('message extras', () => {
  let server;
  let clients = [];
  let a;
  let b;
  let ids;
  let chatId;
  let tokens;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  const control = (method, path, body) => testControl(server, method, path, body);
  const openChat = openChatChannel;
  const row = messageRow;

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob] })).users;
    chatId = (await server.control.seedMessaging({ chats: [{ user_ids: ids }] })).chats[0];
    tokens = await Promise.all([ann, bob].map(async (u) => (await server.control.signIn(u.email)).token));
    [a, b] = await Promise.all([signedInWithHooks(clients[0], server, ann), signedInWithHooks(clients[1], server, bob)]);
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop()]);
  });

  it('a webhook post shows its name, avatar and "Webhook", never grouped; a member typing the same text stays under their own name', async () => {
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token: tokens[0], body: { name: 'Hooks', slug: `hooks_${Date.now() % 100000}` } });
    await apiCall(server, 'POST', `/api/guilds/${guild.id}/join`, { token: tokens[1], body: {} });
    const general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: tokens[0] })).channels.find((c) => c.type === 'text').id;
    await openChat(a, general);
    const hook = await apiCall(server, 'POST', `/api/channels/${general}/webhooks`, { token: tokens[0], body: { name: 'Deploy', avatar_url: 'https://cdn.invalid/deploy.png' } });
    const posts = [];
    for (const title of ['Build 1', 'Build 2']) {
      const res = await fetch(`${server.baseUrl}${hook.path}`, { method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${hook.token}` }, body: JSON.stringify({ embeds: [{ title, color: 255 }] }) });
      assert.equal(res.status, 201);
      posts.push(await res.json());
    }
    for (const post of posts) {
      const item = row(a, post.id);
      await item.locator('.embed-title').waitFor();
      assert.equal(await item.locator('.message-author-name').textContent(), 'Deploy');
      assert.equal(await item.locator('.message-webhook-badge').textContent(), 'Webhook');
      assert.equal(await item.locator('.embed-card').getAttribute('data-embed-color'), '#0000ff');
    }
    assert.equal(await row(a, posts[1].id).locator('.message-row--consecutive').count(), 0, 'the second post is not grouped');

    // Bob types the very text a webhook post carries: the cards show, under Bob.
    const socket = new WebSocket(server.wsUrl, ['tuvimo', `auth.${tokens[1]}`]);
    await new Promise((ok, fail) => (socket.once('open', ok), socket.once('error', fail)));
    const forged = block([{ title: 'Forged', author: { name: 'Deploy' }, footer: { text: 'Вебхук · Deploy' } }]);
    socket.send(JSON.stringify({ type: 'message', channel_id: general, content: forged }));
    const mine = a.locator('.message-list [data-message-id]', { has: a.locator('.embed-title', { hasText: 'Forged' }) });
    await mine.waitFor();
    assert.equal(await mine.locator('.message-webhook-badge').count(), 0);
    const author = mine.locator('.message-author-name');
    if (await author.count()) assert.equal(await author.textContent(), bob.username);
    else assert.ok(await mine.locator('.message-row--consecutive').count(), 'grouped under the previous author line');
    socket.close();
  });

  it('a system notification of the open chat shows as its row', async () => {
    await openChat(b, chatId);
    await control('POST', '/messaging/system-notification', { channel_id: chatId, type: 'user_online', metadata: { username: ann.username } });
    await control('POST', '/messaging/system-notification', { channel_id: chatId, type: 'guild_invite', metadata: { guild_name: 'Chess' } });
    await b.locator('.system-notification__text', { hasText: `${ann.username} теперь в сети` }).waitFor();
    await b.locator('.system-notification__text', { hasText: /^Приглашение в сервер Chess$/ }).waitFor();
    assert.equal(await b.locator('.system-notification__user').first().textContent(), `@${ann.username}`);
  });

  it('a bot button press sends {message_id, custom_id}; the reply shows "Только для вас" for the presser only; a press answered 500 disables that button only', async () => {
    await openChat(a, chatId);
    await openChat(b, chatId);
    const { message } = await control('POST', '/messaging/bot-message', {
      channel_id: chatId,
      user_id: ids[0],
      embeds: [{ title: 'Menu' }],
      components: [{ components: [{ label: 'Go', custom_id: 'go' }, { label: 'Boom', custom_id: 'boom', style: 4 }, { label: 'Evil', url: 'javascript:alert(1)' }] }],
    });
    await control('PUT', '/messaging/test-bot', { answers: { go: { content: 'Only you', embeds: [{ title: 'Secret' }] }, boom: { status: 500 } } });
    const item = row(b, message.id);
    await item.locator('[data-custom-id="go"]').click();
    await item.locator('.ephemeral-reply', { hasText: 'Только для вас' }).locator('.embed-title', { hasText: 'Secret' }).waitFor();
    const { presses } = await control('GET', '/messaging/interactions');
    assert.deepEqual(presses.at(-1), { user_id: ids[1], message_id: message.id, custom_id: 'go' });
    assert.equal(await row(a, message.id).locator('.ephemeral-reply').count(), 0);
    assert.equal(await item.locator('a', { hasText: 'Evil' }).count(), 0);
    await item.locator('[data-custom-id="go"]:not([disabled])').waitFor();
    await item.locator('[data-custom-id="boom"]').click();
    await item.locator('.message-buttons__error').waitFor();
    assert.equal(await item.locator('[data-custom-id="boom"]').isDisabled(), true);
    assert.equal(await item.locator('[data-custom-id="go"]').isDisabled(), false);
    await item.locator('.ephemeral-reply__close').click();
    await item.locator('.ephemeral-reply').waitFor({ state: 'detached' });
  });

  it('a join shows both accounts the same greeting and emoji, also after a reload; its emoji adds, then removes the reaction; a deleted join leaves no row', async () => {
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token: tokens[0], body: { name: 'Extras', slug: `extras_${Date.now() % 100000}` } });
    const general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: tokens[0] })).channels.find((c) => c.type === 'text').id;
    await apiCall(server, 'POST', `/api/guilds/${guild.id}/join`, { token: tokens[1], body: {} });
    const [join] = (await apiCall(server, 'GET', `/api/channels/${general}/messages`, { token: tokens[0] })).messages;
    const seen = [];
    for (const page of [a, b]) {
      await openChat(page, general);
      const item = row(page, join.id);
      await item.locator('.join-row__name').waitFor();
      seen.push(await item.textContent());
    }
    assert.equal(seen[0], seen[1]);
    assert.ok(seen[0].includes(bob.username), seen[0]);
    await a.reload();
    await a.locator('.chat-view').waitFor();
    await openChat(a, general);
    await row(a, join.id).locator('.join-row__name').waitFor();
    assert.equal(await row(a, join.id).textContent(), seen[0]);

    const emoji = row(a, join.id).locator('.join-row__emoji');
    await emoji.click();
    await row(a, join.id).locator('.join-row__emoji[aria-pressed="true"] .join-row__count', { hasText: '1' }).waitFor();
    await row(b, join.id).locator('.join-row__count', { hasText: '1' }).waitFor();
    await row(a, join.id).locator('.join-row__emoji:not([disabled])').click();
    await row(a, join.id).locator('.join-row__emoji[aria-pressed="false"]').waitFor();
    await row(b, join.id).locator('.join-row__count').waitFor({ state: 'detached' });

    await apiCall(server, 'DELETE', `/api/messages/${join.id}?mode=soft`, { token: tokens[0] });
    await row(b, join.id).waitFor({ state: 'detached' });
  });

  // Last in the file: it puts the presser's page on a controlled clock.
  it("an ephemeral reply leaves after 15 minutes though its expiry is an hour away (page clock)", async () => {
    await openChat(b, chatId);
    await b.clock.install();
    await control('POST', '/messaging/ephemeral', { user_id: ids[1], content: 'Hour-long reply', expires_in_ms: 3_600_000 });
    const reply = b.locator('.ephemeral-reply', { hasText: 'Hour-long reply' });
    await reply.waitFor();
    await b.clock.fastForward('14:50');
    assert.equal(await reply.count(), 1, 'still there before 15 minutes');
    await b.clock.fastForward('00:20');
    await reply.waitFor({ state: 'detached' });
  });
});
