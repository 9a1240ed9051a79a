// The chat view as the app mounts it, in Russian, against the reference server: signed in, a chat
// opened from the side list. A record of an odd shape is drawn without blanking the chat; a send
// nothing confirms turns "Не удалось отправить" after 30 s by itself; a text over 4,000 characters
// and a send the server refuses keep their text in the composer with the reason; an error line
// stays with its chat; a guild channel hides the command a bot answers, names roles, rings a
// mention of the viewer and opens an author's profile on a click; a reply quote reads mentions
// as names; the scroll-to-latest button takes a scrolled-up chat back to its end; the inbox shows a
// friend request in Russian with its accept button; a direct chat's row shows the partner's avatar
// and live status.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, openChatChannel, signedInWithHooks } from './sign-in-steps.mjs';

const row = (page, channelId) => page.locator(`.chat-side__item[data-channel-id="${channelId}"]`);
const bubble = (page, text) => page.locator('.message-list [data-message-id]', { has: page.locator('.chat-message__text', { hasText: text }) }).first();
const input = (page) => page.locator('.chat-composer__input');
const errorLine = (page) => page.locator('.chat-open__error');
const composerText = async (page) => ((await input(page).textContent()) ?? '').replace(/\u00a0/g, ' ');

describe('the chat view as a user meets it', () => {
  let server;
  let client;
  let page;
  let ann;
  let bob;
  let dm;
  let other;
  let guild;
  let general;
  let role;
  const annWho = freshUser('ann');
  const bobWho = freshUser('bob');
  const catWho = freshUser('cat');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const seeded = await server.control.seedMessaging({ users: [annWho, bobWho, catWho] });
    [ann, bob] = seeded.users;
    const { chats } = await server.control.seedMessaging({ chats: [{ user_ids: [ann, bob] }, { user_ids: [ann, seeded.users[2]] }] });
    [dm, other] = chats;
    // A long conversation (for the scroll button) whose last message names Bob, and Bob's answer.
    await server.control.seedMessaging({ generate: [{ channel_id: dm, count: 60, user_ids: [ann, bob], start_at: new Date(Date.now() - 3_600_000).toISOString(), step_ms: 1000, content_prefix: 'line ' }] });
    const quoted = await server.control.seedMessaging({ messages: [{ channel_id: dm, user_id: ann, content: `<@${bob}> согласен?` }] });
    await server.control.seedMessaging({ messages: [{ channel_id: dm, user_id: bob, content: 'да', reply_to_id: quoted.last_message_id }] });
    await server.control.seedMessaging({ messages: [{ channel_id: other, user_id: seeded.users[2], content: 'привет от cat' }] });

    // A guild of Ann's with a role and a bot command; Bob is a member.
    const owner = await createAccount(server, freshUser('own'));
    const { token } = await server.control.signIn(owner.email);
    ({ guild } = await apiCall(server, 'POST', '/api/guilds', { token, body: { name: 'Wiring' } }));
    const { code } = await apiCall(server, 'POST', `/api/guilds/${guild.id}/invites`, { token, body: {} });
    for (const who of [annWho, bobWho]) await apiCall(server, 'POST', '/api/invites/join', { token: (await server.control.signIn(who.email)).token, body: { code } });
    role = (await apiCall(server, 'POST', `/api/guilds/${guild.id}/roles`, { token, body: { name: 'Mods' } })).role;
    const bot = await apiCall(server, 'POST', '/api/bots', { token, body: { username: 'echobot', display_name: 'Echo' } });
    await apiCall(server, 'POST', `/api/guilds/${guild.id}/bots`, { token, body: { bot_id: bot.bot.id } });
    await apiCall(server, 'PUT', '/api/bot/commands', { token: bot.token, body: { guild_id: guild.id, commands: [{ name: 'echo', description: 'Says it back' }] } });
    general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token })).channels.find((c) => c.name === 'general');
    await server.control.seedMessaging({
      messages: [
        { channel_id: general.id, user_id: bob, content: '/echo спрятано' },
        { channel_id: general.id, user_id: bob, content: `зовём <@&${role.id}>` },
        { channel_id: general.id, user_id: bob, content: `<@${ann}> посмотри` },
      ],
    });

    page = await signedInWithHooks(client, server, annWho);
    // The client opens on the guild joined last: the direct chats are one click away.
    await page.locator('.guild-rail__dm').click();
    await row(page, dm).click();
    await page.waitForFunction((id) => window.__tuvimoChat.state().channelId === id && !window.__tuvimoChat.state().loading, dm);
    await bubble(page, 'line 60').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('a reply quote reads a mention as the name', async () => {
    const quote = bubble(page, /^да$/).locator('.message-reply-text');
    assert.equal(await quote.textContent(), `@${bobWho.username} согласен?`);
  });

  it("a direct chat's row shows the partner's avatar with their status, which follows them live", async () => {
    const dot = row(page, dm).locator('.status-avatar .status-avatar__dot');
    // Bob has no session: whatever the server reads (offline, or invisible when unknown), not online.
    await eventually(async () => ['offline', 'invisible'].includes(await dot.getAttribute('data-status', { timeout: 1000 }).catch(() => null)), { message: 'an offline partner drawn with his status' });
    await server.control.sendToUser({ email: annWho.email, message: { type: 'status-updated', data: { user_id: bob, status: 'online' } } });
    await eventually(async () => (await dot.getAttribute('data-status')) === 'online', { message: "Bob's status online in his row" });
    assert.equal(await row(page, dm).locator('.status-avatar__initials').textContent(), bobWho.username.slice(0, 2).toUpperCase());
  });

  it('a record with absent lists and a poll without options is drawn; the chat stays', async () => {
    const odd = { id: 900001, channel_id: dm, user_id: bob, username: bobWho.username, content: 'странная запись', created_at: new Date().toISOString(), components: null, reactions: null, file_ids: null };
    const poll = { ...odd, id: 900002, content: '', poll: { question: 'Обед?' } };
    await server.control.sendToUser({ email: annWho.email, message: { type: 'message:create', data: odd } });
    await server.control.sendToUser({ email: annWho.email, message: { type: 'message:create', data: poll } });
    await bubble(page, 'странная запись').waitFor();
    await page.locator('.message-list', { hasText: 'Обед?' }).waitFor();
    assert.equal(await page.locator('.message-item-failed, .chat-message-list-area__failed').count(), 0);
    assert.equal(await input(page).count(), 1, 'the composer is still there');
  });

  it('the scroll-to-latest button shows when scrolled up and takes the chat back to its end', async () => {
    const list = page.locator('.message-list');
    const button = page.getByRole('button', { name: 'К последним сообщениям' });
    // At the end (content that grew after the last message, such as a poll card, may have left it above): none.
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await button.waitFor({ state: 'detached' });
    await list.evaluate((el) => (el.scrollTop = 0));
    await button.waitFor();
    await button.click();
    await eventually(() => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight <= 2), { message: 'the list at its end' });
    await button.waitFor({ state: 'detached' });
  });

  it('a text over 4,000 characters is refused before sending and stays in the composer', async () => {
    await input(page).click();
    await input(page).fill('ж'.repeat(4001));
    await input(page).press('Enter');
    await errorLine(page).filter({ hasText: 'Сообщение длиннее 4 000 символов' }).or(errorLine(page).filter({ hasText: 'Сообщение длиннее 4000 символов' })).waitFor();
    assert.equal((await composerText(page)).length, 4001);
    assert.equal(await page.locator('.message-list [data-pending="true"], .message-list [data-message-id^="-"]').count(), 0, 'no copy shown');
    await input(page).fill('');
  });

  it('a send the server refuses comes back into the composer with the reason', async () => {
    await server.control.setMessagingSettings({ refused_sends: [dm] });
    try {
      await input(page).click();
      await page.keyboard.type('не пропустят');
      await input(page).press('Enter');
      await errorLine(page).filter({ hasText: 'Не удалось отправить:' }).waitFor();
      await eventually(async () => (await composerText(page)).includes('не пропустят'), { message: 'the refused text back in the composer' });
      await eventually(async () => (await page.locator('.message-list .chat-message__text', { hasText: 'не пропустят' }).count()) === 0, { message: 'the copy gone' });
    } finally {
      await server.control.setMessagingSettings({ refused_sends: [] });
    }
    await input(page).fill('');
  });

  it('an error line stays with its chat', async () => {
    await errorLine(page).waitFor();
    await row(page, other).click();
    await bubble(page, 'привет от cat').waitFor();
    assert.equal(await errorLine(page).count(), 0, 'no error line in the other chat');
    await row(page, dm).click();
    await bubble(page, 'line 60').waitFor();
  });

  it('a send nothing confirms shows "Не удалось отправить" after 30 s by itself', async () => {
    // The frame is swallowed on its way out, as by a connection that dies silently.
    await page.evaluate(() => {
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        if (typeof data === 'string' && data.includes('потеряется')) return undefined;
        return send.call(this, data);
      };
    });
    await input(page).click();
    await page.keyboard.type('потеряется');
    await input(page).press('Enter');
    const copy = page.locator('.message-list [data-message-id]', { has: page.locator('.chat-message__text', { hasText: 'потеряется' }) }).first();
    await copy.waitFor();
    assert.equal(await copy.locator('.chat-message__unsent').count(), 0, 'not yet');
    await copy.locator('.chat-message__unsent', { hasText: 'Не удалось отправить' }).waitFor({ timeout: 60_000 });
    // In view, not below the list's edge: the list followed the row that grew.
    await eventually(async () => {
      const [notice, list] = await Promise.all([copy.locator('.chat-message__unsent').boundingBox(), page.locator('.message-list').boundingBox()]);
      return notice && list && notice.y + notice.height <= list.y + list.height + 1;
    }, { message: 'the notice inside the visible list' });
  });

  it('a guild channel: the command a bot answers is hidden, roles have names, a mention of the viewer rings, an author opens', async () => {
    await openChatChannel(page, general.id);
    await bubble(page, 'посмотри').waitFor();
    assert.equal(await page.locator('.message-list').getAttribute('data-list-id'), `guild:${general.id}`);
    await eventually(async () => (await page.locator('.message-list .chat-message__text', { hasText: '/echo' }).count()) === 0, { message: 'the bot command hidden' });
    await eventually(async () => (await bubble(page, 'зовём').locator('.chat-markdown-role').textContent())?.includes('Mods'), { message: 'the role named' });
    assert.equal(await bubble(page, 'посмотри').locator('.message-bubble--mentioned').count(), 1, 'the mention ring');
    const profileAsked = page.waitForRequest((r) => r.url().endsWith(`/api/profile/${bob}`));
    await bubble(page, 'посмотри').locator('.status-avatar').click();
    await profileAsked;
    await page.locator('[data-testid="profile-window"]').waitFor();
  });

  it('the inbox shows a friend request in the interface language, with a button that accepts it', async () => {
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="profile-window"]').waitFor({ state: 'detached' });
    await apiCall(server, 'POST', '/api/friends/request', { token: (await server.control.signIn(catWho.email)).token, body: { user_id: ann } });
    const bell = page.getByTestId('notification-bell');
    const popover = page.getByTestId('notification-popover');
    await eventually(async () => {
      if (await popover.count()) await bell.click();
      await popover.waitFor({ state: 'detached' });
      await bell.click();
      // Each opening fetches the inbox anew: the entries are read once it has loaded.
      await popover.locator('.inbox__list, .inbox__face:not([role="status"])').first().waitFor();
      return (await popover.locator('.inbox__body', { hasText: `${catWho.username} хочет добавить вас в друзья` }).count()) === 1;
    }, { message: async () => `the friend request entry in Russian (the popover held: ${JSON.stringify(await popover.textContent().catch(() => null))})` });
    assert.equal(await popover.locator('.inbox__body', { hasText: 'wants to add you' }).count(), 0, 'no server English');
    const entry = popover.locator('.inbox__entry', { hasText: 'хочет добавить вас в друзья' });
    await entry.getByRole('button', { name: 'Принять запрос' }).click();
    await entry.getByText('Уже друзья').waitFor();
    await eventually(async () => {
      const { friends } = await apiCall(server, 'GET', '/api/friends', { token: (await server.control.signIn(annWho.email)).token });
      return (friends ?? []).some((f) => f.username === catWho.username || f.user?.username === catWho.username);
    }, { message: 'the request accepted' });
  });
});
