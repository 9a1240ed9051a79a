// The message layouts beyond the plain bubble as the chat view draws them against the reference
// server: an author's custom status in the author line; a round video note carries its time over the video; a post forwarded from a public is a
// card with its views, known once the reader has read its public; in a guild channel a bot's command call is a chip that puts the call into the
// composer, and a reply quote of a command says who used it. Screens at 1200 × 800 in the dark and
// the light theme, in Russian and in English.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import WebSocket from 'ws';
import { startClient } from '../lib/browser.mjs';
import { recordWebm, upload } from '../lib/media-fixtures.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, openChatChannel, signedInInEnglish, signedInWithHooks } from './sign-in-steps.mjs';

const SHOTS = join(process.env.TUVIMO_BUILD_DIR ?? tmpdir(), 'message-layouts');
const message = (page, id) => page.locator(`.message-list [data-message-id="${id}"]`).first();
const input = (page) => page.locator('.chat-composer__input');

describe('message layouts as a user meets them', () => {
  let server;
  let client;
  let page;
  let dm;
  let general;
  let note;
  let post;
  let call;
  let answer;
  let news;
  let opening;
  let bobSocket;
  const annWho = freshUser('ann');
  const bobWho = freshUser('bob');

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient({ viewport: { width: 1200, height: 800 } })]);
    const seeded = await server.control.seedMessaging({ users: [annWho, bobWho] });
    const [ann, bob] = seeded.users;
    [dm] = (await server.control.seedMessaging({ chats: [{ user_ids: [ann, bob] }] })).chats;

    const owner = await createAccount(server, freshUser('own'));
    const { token } = await server.control.signIn(owner.email);
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token, body: { name: 'Layouts' } });
    const { code } = await apiCall(server, 'POST', `/api/guilds/${guild.id}/invites`, { token, body: {} });
    for (const who of [annWho, bobWho]) await apiCall(server, 'POST', '/api/invites/join', { token: (await server.control.signIn(who.email)).token, body: { code } });
    const bot = await apiCall(server, 'POST', '/api/bots', { token, body: { username: 'echobot', display_name: 'Echo' } });
    await apiCall(server, 'POST', `/api/guilds/${guild.id}/bots`, { token, body: { bot_id: bot.bot.id } });
    await apiCall(server, 'PUT', '/api/bot/commands', { token: bot.token, body: { guild_id: guild.id, commands: [{ name: 'echo', description: 'Says it back' }] } });
    general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token })).channels.find((c) => c.name === 'general');

    page = await signedInWithHooks(client, server, annWho);
    const bobToken = (await server.control.signIn(bobWho.email)).token;
    const video = await upload(server, bobToken, 'note.webm', 'video/webm', await recordWebm(page, { kind: 'video', ms: 1200 }));
    const at = (minutes) => new Date(Date.now() - (30 - minutes) * 60_000).toISOString();
    // Bob is connected, so that others see his custom status.
    bobSocket = new WebSocket(server.wsUrl, ['tuvimo', `auth.${bobToken}`]);
    await new Promise((ok, fail) => (bobSocket.once('open', ok), bobSocket.once('error', fail)));
    await apiCall(server, 'PUT', '/api/status', { token: bobToken, body: { custom_text: 'в отпуске' } });
    opening = (await server.control.seedMessaging({ messages: [{ channel_id: dm, user_id: bob, content: 'смотри, что вышло', created_at: at(1) }] })).last_message_id;
    note = (await server.control.seedMessaging({ messages: [{ channel_id: dm, user_id: bob, content: '', message_subtype: 'video_note', file_ids: [video.id], created_at: at(2) }] })).last_message_id;
    // A post of a real public, read once by its owner before it was forwarded.
    ({ public: news } = await apiCall(server, 'POST', '/api/publics', { token: bobToken, body: { title: 'Новости Tuvimo' } }));
    const { message: newsPost } = await apiCall(server, 'POST', `/api/publics/${news.id}/messages`, { token: bobToken, body: { content: 'Вышла новая версия: быстрее и тише.' } });
    await apiCall(server, 'GET', `/api/publics/${news.id}/messages`, { token: bobToken });
    const forwarded = { source_type: 'public', source_id: newsPost.id, from_source_name: 'Новости Tuvimo', from_author_name: bobWho.username, content: 'Вышла новая версия: быстрее и тише.', forwarded_at: at(0) };
    post = (await server.control.seedMessaging({ messages: [{ channel_id: dm, user_id: bob, content: '', forwarded, created_at: at(3) }] })).last_message_id;
    const hidden = (await server.control.seedMessaging({ messages: [{ channel_id: general.id, user_id: bob, content: '/echo привет всем', created_at: at(4) }] })).last_message_id;
    call = (await server.control.seedMessaging({ messages: [{ channel_id: general.id, user_id: owner.user.id, is_bot: true, content: '/echo ещё раз', created_at: at(5) }] })).last_message_id;
    answer = (await server.control.seedMessaging({ messages: [{ channel_id: general.id, user_id: owner.user.id, is_bot: true, content: 'привет всем', reply_to_id: hidden, created_at: at(6) }] })).last_message_id;
  });

  after(async () => {
    bobSocket?.close();
    await Promise.all([client?.close(), server?.stop()]);
  });

  const show = async (channelId, settings) => {
    // The language is chosen before signing in, as a user would.
    if (settings?.language === 'en' && (await page.evaluate(() => document.documentElement.lang)) !== 'en') page = await signedInInEnglish(client, server, annWho);
    if (settings) {
      await page.evaluate((patch) => {
        const stored = JSON.parse(localStorage.getItem('tuvimo_settings') || '{}');
        localStorage.setItem('tuvimo_settings', JSON.stringify({ ...stored, ...patch }));
      }, settings);
      await page.reload();
      await page.locator('.chat-view').waitFor();
    }
    await openChatChannel(page, channelId);
    await page.evaluate(() => document.fonts.ready);
  };

  it('a round video note shows its time over the video, not in a bubble', async () => {
    await show(dm);
    const row = message(page, note);
    await row.locator('.message-video-note-box video, .message-video-note-box .video-note').first().waitFor();
    assert.equal(await row.locator('.message-bubble').count(), 0);
    assert.match((await row.locator('.message-video-note-box .message-time-overlay .message-time').textContent()) ?? '', /\d/);
  });

  it("the author line carries the author's custom status", async () => {
    const status = message(page, opening).locator('.message-author .message-author-status');
    await status.waitFor();
    assert.equal(await status.textContent(), 'в отпуске');
  });

  it('a post forwarded from a public is a card with the public, the text and its views', async () => {
    const card = message(page, post).locator('.message-forwarded-post');
    await card.waitFor();
    assert.match((await card.locator('.forwarded-label--compact').textContent()) ?? '', /Новости Tuvimo/);
    assert.equal(await card.locator('.chat-message__text').textContent(), 'Вышла новая версия: быстрее и тише.');
    // Unread here the post's views are unknown; once the reader has opened its public, the card
    // in the chat shows them: the owner's view and the reader's own.
    assert.equal((await card.locator('.message-forwarded-post__views').textContent())?.trim(), '0');
    await page.evaluate((id) => window.__tuvimoPublics.open(id), news.id);
    await page.locator('.public-view .public-post').filter({ hasText: 'Вышла новая версия' }).first().waitFor();
    await openChatChannel(page, dm);
    await eventually(async () => ((await message(page, post).locator('.message-forwarded-post__views').textContent()) ?? '').trim() === '2', {
      message: 'the views of the forwarded post after its public was read',
    });
  });

  it("in a guild channel a bot's command call is a chip that fills the composer, and a quote of a command names its user", async () => {
    await show(general.id);
    const chip = message(page, call).locator('button.message-command-chip');
    await chip.waitFor();
    assert.equal(await chip.textContent(), 'Использует команду /echo');
    const quote = message(page, answer).locator('.message-reply');
    assert.equal(await quote.textContent(), `@${bobWho.username}использует команду /echo`);
    assert.equal(await quote.getAttribute('title'), `${bobWho.username} использовал /echo привет всем`);
    await chip.click();
    await eventually(async () => ((await input(page).textContent()) ?? '').includes('/echo ещё раз'), { message: 'the call in the composer' });
    await input(page).fill('');
  });

  for (const language of ['ru', 'en'])
    for (const theme of ['dark', 'light'])
      it(`screens in ${language}, ${theme}`, async () => {
        await show(dm, { theme, language });
        await message(page, post).locator('.message-forwarded-post').waitFor();
        // The views read before a reload stay known; the English screens come from a new sign-in
        // in a fresh browser profile, which has never read the public.
        if (language === 'ru') assert.equal((await message(page, post).locator('.message-forwarded-post__views').textContent())?.trim(), '2');
        await message(page, post).scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(SHOTS, `direct-${theme}-${language}.png`) });
        await show(general.id);
        await message(page, call).locator('.message-command-chip').waitFor();
        const expected = language === 'ru' ? 'Использует команду' : 'Uses command';
        assert.equal(await message(page, call).locator('.message-command-label').textContent(), expected);
        await page.screenshot({ path: join(SHOTS, `guild-${theme}-${language}.png`) });
      });
});
