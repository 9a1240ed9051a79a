// Polls, pins, edit history, forwarding and loose ephemeral replies end to end in Chromium with
// two accounts (a third only on the server): a poll made from the composer and voted on by the
// other side, the pin bar and its menu, the edit-history dialog and the forward dialog.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, messageRow, openChatChannel, signedInWithHooks, testControl } from './sign-in-steps.mjs';

describe('message tools', () => {
  let server;
  let clients = [];
  let a;
  let b;
  let ids;
  let chatId;
  let catChat;
  let groupId;
  let tokens;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  const cat = freshUser('cat');

  const control = (method, path, body) => testControl(server, method, path, body);
  const openChat = openChatChannel;
  // Seeded messages arrive without live frames: the chat is opened afresh to read them.
  const reopen = async (page, channelId) => {
    await openChat(page, channelId === groupId ? chatId : groupId);
    await openChat(page, channelId);
  };
  const row = messageRow;
  const seed = async (channelId, userId, texts) => {
    const first = (await server.control.seedMessaging({ messages: texts.map((content) => ({ channel_id: channelId, user_id: userId, content })) })).first_message_id;
    return texts.map((_, i) => first + i);
  };
  // Opens the message menu and, when given, one of its submenu items.
  const menu = async (page, id) => {
    await row(page, id).locator('.message-bubble').click({ button: 'right' });
    await page.locator('.tuvimo-context-menu__panel').waitFor();
  };
  const pinSubmenu = async (page, id) => {
    await menu(page, id);
    await page.locator('[data-menu-item-id="pin-message"]').click();
  };
  const repollPins = (page) => page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob, cat] })).users;
    [chatId, catChat] = (await server.control.seedMessaging({ chats: [{ user_ids: [ids[0], ids[1]] }, { user_ids: [ids[0], ids[2]] }] })).chats;
    tokens = await Promise.all([ann, bob, cat].map(async (u) => (await server.control.signIn(u.email)).token));
    groupId = (await apiCall(server, 'POST', '/api/conversations', { token: tokens[0], body: { title: 'Trio group', member_ids: [ids[1], ids[2]] } })).channel_id;
    [a, b] = await Promise.all([signedInWithHooks(clients[0], server, ann), signedInWithHooks(clients[1], server, bob)]);
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop()]);
  });

  it('a multiple-choice poll from the attachment menu: votes in index order, 33%, retract, close', async () => {
    await Promise.all([openChat(a, groupId), openChat(b, groupId)]);
    await a.locator('.message-composer__attach-button').click();
    await a.locator('.tuvimo-context-menu [role="menuitem"]', { hasText: 'Создать опрос' }).click();
    const dialog = a.locator('[role="dialog"]', { has: a.locator('.poll-dialog') });
    await dialog.locator('textarea').fill('Where?');
    const options = dialog.locator('.poll-dialog__options input');
    await options.nth(0).fill('Yes');
    await options.nth(1).fill(' yes ');
    await dialog.getByText('Варианты ответа должны различаться').waitFor();
    assert.equal(await dialog.locator('.poll-dialog__create').isDisabled(), true);
    await options.nth(1).fill('Park');
    await dialog.locator('.poll-dialog__add').click();
    await options.nth(2).fill('Cafe');
    await dialog.locator('.poll-dialog__switch input').check();
    await dialog.locator('.poll-dialog__create').click();
    await dialog.waitFor({ state: 'detached' });

    const card = b.locator('.poll-card').last();
    await card.getByText('Where?').waitFor();
    const pollId = Number(await card.getAttribute('data-poll-id'));
    await card.getByText('Участников: 0').waitFor();
    const boxes = card.locator('input[type="checkbox"]');
    await boxes.nth(2).check();
    await boxes.nth(0).check();
    const vote = b.waitForRequest((r) => r.url().endsWith(`/api/messages/${pollId}/poll/vote`));
    await card.locator('.poll-card__vote').click();
    assert.deepEqual(JSON.parse((await vote).postData()), { option_ids: [0, 2] });
    await apiCall(server, 'PUT', `/api/messages/${pollId}/poll/vote`, { token: tokens[0], body: { option_ids: [1] } });
    await apiCall(server, 'PUT', `/api/messages/${pollId}/poll/vote`, { token: tokens[2], body: { option_ids: [1] } });
    await card.getByText('Участников: 3').waitFor();
    assert.equal(await card.locator('.poll-card__percent').first().textContent(), '33%');
    assert.equal(await card.locator('.poll-card__vote').textContent(), 'Изменить голос');
    assert.equal(await card.locator('.poll-card__vote').isDisabled(), true);
    await boxes.nth(1).check();
    assert.equal(await card.locator('.poll-card__vote').isDisabled(), false);
    await boxes.nth(1).uncheck();
    const retract = b.waitForRequest((r) => r.url().endsWith(`/poll/vote`));
    await card.locator('.poll-card__retract').click();
    assert.deepEqual(JSON.parse((await retract).postData()), { option_ids: [] });
    assert.equal(await card.locator('.poll-card__close').count(), 0, 'only the author may close');

    const mine = a.locator(`.poll-card[data-poll-id="${pollId}"]`);
    await mine.locator('.poll-card__close').click();
    await mine.locator('.poll-card__confirm-close').click();
    await card.locator('.poll-card__closed', { hasText: 'Завершён' }).waitFor();
    assert.equal(await card.locator('.poll-card__buttons').count(), 0);
    assert.ok((await card.locator('.poll-card__percent').count()) === 3, 'results stay');
    assert.equal(await card.locator('input:not([disabled])').count(), 0);
  });

  it('pins in a direct chat: the bar cycles and opens each pin, hides until the set changes, and follows the other side', async () => {
    const [m1, m2, m3, m4] = await seed(chatId, ids[0], ['first pin', 'second pin', 'third pin', 'late pin']);
    await Promise.all([reopen(a, chatId), reopen(b, chatId)]);
    await row(a, m3).waitFor();
    for (const id of [m1, m2]) await apiCall(server, 'PUT', `/api/channels/${chatId}/pins/${id}`, { token: tokens[1], body: { pinned: true } });
    await pinSubmenu(a, m3);
    await a.locator('[data-menu-submenu] [role="menuitem"]', { hasText: 'Закрепить для всех' }).click();
    const bar = a.locator('.pin-bar');
    await bar.locator('.pin-bar__label', { hasText: '1/3' }).waitFor();
    const opened = [];
    for (const n of ['1/3', '2/3', '3/3', '1/3']) {
      assert.ok((await bar.locator('.pin-bar__label').textContent()).endsWith(n));
      const id = Number(await bar.locator('.pin-bar__open').getAttribute('data-message-id'));
      await bar.locator('.pin-bar__open').click();
      await a.waitForFunction((target) => window.__tuvimoChat.state().targetMessageId === target || document.querySelector(`.message-list [data-message-id="${target}"]`), id);
      opened.push(id);
    }
    assert.deepEqual(opened, [m3, m2, m1, m3]);
    assert.equal(await row(a, m1).locator('.message-pin').count(), 1);

    await bar.locator('.pin-bar__close').click();
    await bar.waitFor({ state: 'detached' });
    // A pin made on the other side arrives with the next read of the pins.
    await apiCall(server, 'PUT', `/api/channels/${chatId}/pins/${m4}`, { token: tokens[1], body: { pinned: true } });
    await repollPins(a);
    await bar.locator('.pin-bar__content', { hasText: 'late pin' }).waitFor();
    await bar.locator('.pin-bar__close').click();
    await bar.waitFor({ state: 'detached' });
    await apiCall(server, 'PUT', `/api/channels/${chatId}/pins/${m1}`, { token: tokens[1], body: { pinned: false } });
    await repollPins(a);
    await row(a, m1).locator('.message-pin').waitFor({ state: 'detached' });
    assert.equal(await bar.count(), 0, 'unpinning a hidden pin keeps the bar hidden');

    // Without personal pins on the server, pinning for me is refused and shared pins stay.
    await control('POST', '/messaging/pins-settings', { personal_pins: false });
    try {
      await repollPins(a);
      await pinSubmenu(a, m2);
      const forMe = a.locator('[data-menu-submenu] [role="menuitem"]', { hasText: 'Закрепить для себя' });
      await forMe.locator('.tuvimo-context-menu__description', { hasText: 'Требуется обновление сервера' }).waitFor();
      assert.equal(await forMe.getAttribute('aria-disabled'), 'true');
      await a.keyboard.press('Escape');
      await pinSubmenu(b, m2);
      await b.locator('[data-menu-submenu] [role="menuitem"]', { hasText: 'Открепить для всех' }).click();
      await b.locator('.pin-bar .pin-bar__label', { hasText: '1/2' }).waitFor();
    } finally {
      await control('POST', '/messaging/pins-settings', { personal_pins: true });
    }
  });

  it('a guild member who is not its owner cannot pin for everyone', async () => {
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token: tokens[0], body: { name: 'Pins', slug: `pins_${Date.now() % 100000}` } });
    await apiCall(server, 'POST', `/api/guilds/${guild.id}/join`, { token: tokens[1], body: {} });
    const general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: tokens[0] })).channels.find((c) => c.type === 'text').id;
    const [m] = await seed(general, ids[0], ['guild message']);
    await b.reload();
    await b.locator('.chat-view').waitFor();
    // The channel is opened once the reloaded page knows its guild (a slow machine reads the guilds later).
    await b.locator('.guild-rail__guild[aria-label="Pins"]').waitFor();
    // On a two-core machine the reloaded page can still be restoring its last chat when the channel
    // is asked for, and that restore wins: the channel is asked for again until it stays open.
    await eventually(async () => {
      await b.evaluate((id) => window.__tuvimoChat.state().channelId === id || window.__tuvimoChat.openChannel(id), general);
      return b.evaluate((id) => window.__tuvimoChat.state().channelId === id && !window.__tuvimoChat.state().loading, general);
    }, { timeout: 60000, interval: 2000, message: 'the guild channel open' });
    await b.waitForFunction((id) => window.__tuvimoChat.state().guildId === id, guild.id);
    await row(b, m).waitFor();
    await pinSubmenu(b, m);
    const forAll = b.locator('[data-menu-submenu] [role="menuitem"]', { hasText: 'Закрепить для всех' });
    await forAll.locator('.tuvimo-context-menu__description', { hasText: 'Нужны права управления сообщениями' }).waitFor();
    assert.equal(await forAll.getAttribute('aria-disabled'), 'true');
    await b.keyboard.press('Escape');
  });

  it('three edits list #3, #2, #1 with old texts and old files; a deleted file and a failed profile', async () => {
    const { files } = await server.control.seedMessaging({
      files: ['old-a.txt', 'old-b.txt'].map((file_name) => ({ uploader_id: ids[0], file_name, mime_type: 'text/plain', file_size: 4, s3_url: `/uploads/${file_name}` })),
    });
    const m = (await server.control.seedMessaging({ messages: [{ channel_id: chatId, user_id: ids[0], content: 'v1', file_ids: files }] })).first_message_id;
    await apiCall(server, 'PATCH', `/api/messages/${m}`, { token: tokens[0], body: { content: 'v2', file_ids: [] } });
    await apiCall(server, 'PATCH', `/api/messages/${m}`, { token: tokens[0], body: { content: 'v3\nsecond line' } });
    await apiCall(server, 'PATCH', `/api/messages/${m}`, { token: tokens[0], body: { content: 'v4' } });
    await a.route(`**/api/files/${files[1]}`, (route) => route.fulfill({ status: 404, contentType: 'application/json', body: '{"error":"File not found"}' }));
    await a.route(`**/api/profile/${ids[0]}`, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"down"}' }));
    try {
      await reopen(a, chatId);
      await row(a, m).locator('button.message-edited').click();
      const dialog = a.locator('.edit-history');
      await dialog.locator('.edit-history__entry').nth(2).waitFor();
      const metas = await dialog.locator('.edit-history__meta').allTextContents();
      assert.deepEqual(metas.map((t) => t.split(' • ')[0]), ['#3', '#2', '#1']);
      assert.ok(metas.every((t) => t.endsWith(` • user ${ids[0]}`)), metas.join('|'));
      assert.deepEqual(await dialog.locator('.edit-history__content').allTextContents(), ['v3\nsecond line', 'v2', 'v1']);
      const oldest = dialog.locator('.edit-history__entry').nth(2);
      await oldest.getByText('old-a.txt').waitFor();
      assert.equal(await oldest.getByText('old-b.txt').count(), 0);
      await dialog.locator('button[aria-label="Закрыть"]').click();
      await dialog.waitFor({ state: 'detached' });
    } finally {
      await a.unrouteAll();
    }
  });

  it('forwards to a group and a direct chat in the order picked; the source is never offered; the group filter', async () => {
    const [m] = await seed(chatId, ids[1], ['forward me\nplease']);
    await reopen(a, chatId);
    await menu(a, m);
    await a.locator('[data-menu-item-id="forward"]').click();
    const dialog = a.locator('.forward-dialog');
    await dialog.locator('.forward-dialog__preview-text', { hasText: 'forward me · please' }).waitFor();
    await dialog.locator(`[data-target-key="channel-${groupId}"]`).waitFor();
    assert.equal(await dialog.locator(`[data-target-key="channel-${chatId}"]`).count(), 0);
    await dialog.locator('[data-filter="group"]').click();
    assert.equal(await dialog.locator('.forward-dialog__section').textContent(), 'Группы');
    assert.deepEqual(await dialog.locator('.forward-target').evaluateAll((els) => els.map((e) => e.getAttribute('data-target-key'))), [`channel-${groupId}`]);
    await dialog.locator(`[data-target-key="channel-${groupId}"]`).click();
    await dialog.locator('[data-filter="all"]').click();
    await dialog.locator(`[data-target-key="channel-${catChat}"]`).click();
    await dialog.locator('.forward-dialog__send', { hasText: '2' }).click();
    await dialog.waitFor({ state: 'detached' });
    const last = async (channelId) => (await apiCall(server, 'GET', `/api/channels/${channelId}/last-message`, { token: tokens[2] })).last_message;
    const copies = await eventually(async () => {
      const both = await Promise.all([last(groupId), last(catChat)]);
      return both.every((c) => c?.forwarded) && both;
    }, { message: 'both forwarded copies' });
    assert.ok(copies[0].id < copies[1].id, 'the group first, as picked');
    assert.equal(copies[0].forwarded.from_author_id, ids[1]);
    await openChat(a, groupId);
    await row(a, copies[0].id).locator('.forwarded-label .forwarded-name', { hasText: bob.username }).waitFor();
  });

  it('an ephemeral reply without a message shows at the end of the list for its user only', async () => {
    await Promise.all([openChat(a, chatId), openChat(b, chatId)]);
    await control('POST', '/messaging/ephemeral', { user_id: ids[1], content: 'Loose reply', embeds: [{ title: 'Loose card' }] });
    const reply = b.locator('.message-list-ephemeral .ephemeral-reply', { hasText: 'Только для вас' });
    await reply.locator('.embed-title', { hasText: 'Loose card' }).waitFor();
    assert.equal(await a.locator('.message-list-ephemeral').count(), 0);
    await reply.locator('.ephemeral-reply__close').click();
    await reply.waitFor({ state: 'detached' });
  });
});
