// The main screen as a user meets it: two accounts, a guild with a long channel and a direct chat,
// through the reference server. The member list takes a column of its own (an overlay over the
// messages where the window is narrow) and never covers the header or the composer; it shows only
// beside a guild's channel; the page itself never scrolls, a wheel over the chat scrolls only the
// message list; the chat list keeps its width whatever its previews hold, and they stay true.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { png, upload } from '../lib/media-fixtures.mjs';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, openChatChannel, signedInWithHooks } from './sign-in-steps.mjs';

/**
 * The points of an element (its corners, 3 px in, and its centre) where another element is on
 * top: [] when the user can reach all of them.
 */
const coveredPoints = (page, selector) =>
  page.evaluate((sel) => {
    const el = document.querySelector(sel);
    if (!el) return [`${sel} is missing`];
    const r = el.getBoundingClientRect();
    const points = [
      [r.left + 3, r.top + 3],
      [r.right - 3, r.top + 3],
      [r.left + 3, r.bottom - 3],
      [r.right - 3, r.bottom - 3],
      [r.left + r.width / 2, r.top + r.height / 2],
    ];
    return points
      .map(([x, y]) => ({ x: Math.round(x), y: Math.round(y), top: document.elementFromPoint(x, y) }))
      .filter((p) => !el.contains(p.top))
      .map((p) => `(${p.x}, ${p.y}) shows ${p.top?.className || p.top?.tagName || 'nothing'}`);
  }, selector);

const rect = (page, selector) =>
  page.evaluate((sel) => {
    const r = document.querySelector(sel)?.getBoundingClientRect();
    return r ? { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width } : null;
  }, selector);

// What the user works with in a guild channel: none of it may be covered.
const CONTROLS = ['.message-composer__row', '.member-panel__toggle', '.signed-in-home__bell-button'];

describe('main screen layout', () => {
  let server;
  let client;
  let page;
  let ann;
  let bob;
  let bobToken;
  let general;
  let news;
  let dm;
  let bobSocket;
  let club;
  let other;

  before(async () => {
    const started = await Promise.allSettled([startReferenceServer({ quiet: true }), startClient({ viewport: { width: 1200, height: 800 } })]);
    [server, client] = started.map((s) => (s.status === 'fulfilled' ? s.value : null));
    const failed = started.find((s) => s.status === 'rejected');
    if (failed) throw failed.reason;
    [ann, bob] = await Promise.all([createAccount(server, freshUser('mann')), createAccount(server, freshUser('mbob'))]);
    const [annToken, bobs] = await Promise.all([server.control.signIn(ann.email).then((s) => s.token), server.control.signIn(bob.email)]);
    bobToken = bobs.token;
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token: annToken, body: { name: 'Клуб' } });
    club = guild.id;
    const { code } = await apiCall(server, 'POST', `/api/guilds/${guild.id}/invites`, { token: annToken, body: {} });
    await apiCall(server, 'POST', '/api/invites/join', { token: bobToken, body: { code } });
    general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: annToken })).channels.find((c) => c.name === 'general').id;
    const made = await apiCall(server, 'POST', '/api/channels', { token: annToken, body: { name: 'новости', guild_id: guild.id, type: 'text' } });
    news = (made.channel ?? made).id;
    const seeded = await server.control.seedMessaging({
      chats: [{ user_ids: [ann.user.id, bob.user.id] }],
      generate: [{ channel_id: general, count: 80, user_ids: [ann.user.id, bob.user.id], content_prefix: 'Строка разговора, достаточно длинная, чтобы переноситься ' }],
    });
    dm = seeded.chats[0];
    // A guild of Bob's that Ann is in, until he removes her.
    const theirs = (await apiCall(server, 'POST', '/api/guilds', { token: bobToken, body: { name: 'Чужой' } })).guild;
    const invite = await apiCall(server, 'POST', `/api/guilds/${theirs.id}/invites`, { token: bobToken, body: {} });
    await apiCall(server, 'POST', '/api/invites/join', { token: annToken, body: { code: invite.code } });
    other = { guild: theirs.id, channel: (await apiCall(server, 'GET', `/api/guilds/${theirs.id}/channels`, { token: bobToken })).channels.find((c) => c.name === 'general').id };
    await server.control.seedMessaging({ messages: [{ channel_id: dm, user_id: bob.user.id, content: 'привет' }] });
    bobSocket = new WebSocket(server.wsUrl, ['tuvimo', `auth.${bobToken}`]);
    await new Promise((ok, fail) => (bobSocket.once('open', ok), bobSocket.once('error', fail)));
    page = await signedInWithHooks(client, server, ann);
    await openChatChannel(page, general);
    await page.locator('.member-panel').waitFor();
  });

  after(async () => {
    bobSocket?.close();
    await Promise.all([client?.close(), server?.stop()]);
  });

  for (const [width, height] of [
    [1200, 800],
    [1600, 1000],
  ]) {
    it(`at ${width}×${height} the member list has its own column and covers neither the composer nor the header`, async () => {
      await page.setViewportSize({ width, height });
      await openChatChannel(page, general);
      await page.locator('.member-panel').waitFor();
      for (const control of CONTROLS) assert.deepEqual(await coveredPoints(page, control), [], control);
      // The chat narrows: the messages end where the member list begins.
      const [messages, members] = await Promise.all([rect(page, '.message-list-frame'), rect(page, '.member-panel')]);
      assert.ok(messages.right <= members.left + 1, `messages end at ${messages.right}, the member list begins at ${members.left}`);
      assert.ok(members.right <= width + 1, 'the member list stays inside the window');
    });
  }

  it('below the width for both, the member list is an overlay over the messages that the user opens and closes', async () => {
    await page.setViewportSize({ width: 1050, height: 760 });
    await openChatChannel(page, general);
    const toggle = page.locator('.member-panel__toggle');
    if ((await toggle.getAttribute('aria-pressed')) !== 'true') await toggle.click();
    await page.locator('.member-panel').waitFor();
    const [list, members, composer] = await Promise.all([rect(page, '.message-list-frame'), rect(page, '.member-panel'), rect(page, '.message-composer__row')]);
    assert.ok(members.left < list.right - 100, 'the member list lies over the messages');
    assert.ok(members.bottom <= composer.top + 1, `the member list ends at ${members.bottom}, above the composer at ${composer.top}`);
    for (const control of CONTROLS) assert.deepEqual(await coveredPoints(page, control), [], control);
    await toggle.click();
    await page.locator('.member-panel').waitFor({ state: 'detached' });
    await toggle.click();
    await page.locator('.member-panel').waitFor();
  });

  it('in the drawer layout nothing covers the composer; the lists and the user panel come with the drawer', async () => {
    await page.setViewportSize({ width: 800, height: 600 });
    await openChatChannel(page, general);
    assert.deepEqual(await coveredPoints(page, '.message-composer__row'), [], 'the composer');
    const toggle = page.locator('.chat-view__drawer-toggle');
    assert.deepEqual(await coveredPoints(page, '.chat-view__drawer-toggle'), [], 'the drawer toggle');
    await toggle.click();
    await page.locator('.chat-side.is-open').waitFor();
    await page.locator('.user-panel').waitFor();
    assert.deepEqual(await coveredPoints(page, '.user-panel__settings'), [], 'the settings button with the drawer open');
    await toggle.click();
    await page.locator('.chat-side.is-open').waitFor({ state: 'detached' });
  });

  // What the user chooses in the drawer is what they want to see: the drawer closes over it.
  for (const [what, choose, chosen] of [
    ['a channel', (p) => p.locator(`.channel-list__row[data-channel-id="${news}"]`).click(), () => news],
    [
      'a conversation',
      async (p) => {
        await p.locator('.guild-rail__dm').click();
        await p.locator(`.chat-side__item[data-channel-id="${dm}"]`).click();
      },
      () => dm,
    ],
  ]) {
    it(`in the drawer layout, ${what} chosen in the drawer closes it and leaves the chat free`, async () => {
      await page.setViewportSize({ width: 800, height: 600 });
      await openChatChannel(page, general);
      await page.locator('.chat-view__drawer-toggle').click();
      await page.locator('.chat-side.is-open').waitFor();
      await choose(page);
      await page.locator('.chat-side.is-open').waitFor({ state: 'detached' });
      await page.waitForFunction((id) => window.__tuvimoChat.state().channelId === id && !window.__tuvimoChat.state().loading, chosen());
      for (const control of ['.message-composer__row', '.chat-view__drawer-toggle', '.signed-in-home__bell-button']) {
        assert.deepEqual(await coveredPoints(page, control), [], control);
      }
    });
  }

  // The room the chat keeps, as the leading messengers keep it: the list reaches down to the
  // composer, its messages stand off its sides, and the composer stands off the window's bottom.
  const GUTTER = 12;
  for (const [width, height] of [
    [1200, 800],
    [900, 700],
    [800, 600],
  ]) {
    it(`at ${width}×${height} the message list fills the chat, its bubbles keep off its sides, and the composer keeps room under it`, async () => {
      await page.setViewportSize({ width, height });
      await openChatChannel(page, general);
      await page.locator('.message-list .message-bubble').first().waitFor();
      const room = await page.evaluate(() => {
        const list = document.querySelector('.message-list');
        const l = list.getBoundingClientRect();
        const inner = { left: l.left + list.clientLeft, right: l.left + list.clientLeft + list.clientWidth };
        const inView = (r) => r.bottom > l.top && r.top < l.bottom;
        const boxes = [...list.querySelectorAll('.message-bubble, .message-row > [class*="avatar"]')].map((el) => el.getBoundingClientRect()).filter(inView);
        const composer = document.querySelector('.message-composer__row').getBoundingClientRect();
        return {
          left: Math.min(...boxes.map((r) => r.left)) - inner.left,
          right: inner.right - Math.max(...boxes.map((r) => r.right)),
          listToComposer: composer.top - l.bottom,
          underComposer: innerHeight - composer.bottom,
        };
      });
      assert.ok(room.left >= GUTTER, `the messages begin ${room.left} px from the list's left edge`);
      assert.ok(room.right >= GUTTER, `the messages end ${room.right} px from the list's right edge`);
      // The list ends above the composer (never under it), with no more between them than the typing line.
      assert.ok(room.listToComposer >= 0 && room.listToComposer <= 40, `the list ends ${room.listToComposer} px above the composer`);
      assert.ok(room.underComposer >= GUTTER, `the composer ends ${room.underComposer} px above the window's bottom edge`);
    });
  }

  it('the member list shows only beside a guild channel: not after a kick, not in a direct chat', async () => {
    await page.setViewportSize({ width: 1200, height: 800 });
    await openChatChannel(page, other.channel);
    await page.locator('.member-panel').waitFor();
    await apiCall(server, 'POST', `/api/guilds/${other.guild}/members/kick`, { token: bobToken, body: { user_id: ann.user.id } });
    await page.locator('.guild-rail__guild[aria-label="Чужой"]').waitFor({ state: 'detached' });
    // The screen moves on to the guild left to the user, with that guild's member list.
    await page.waitForFunction((id) => window.__tuvimoChat.state().guildId === id && window.__tuvimoChat.state().channelId !== null, club);
    await page.locator(`.member-panel[data-guild-id="${club}"] .member-row[data-member-id="${bob.user.id}"]`).waitFor();
    assert.equal(await page.locator(`.member-panel[data-guild-id="${other.guild}"]`).count(), 0, 'no member list of a guild the user was removed from');

    await openChatChannel(page, general);
    await page.locator('.member-panel').waitFor();
    await page.locator('.guild-rail__dm').click();
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), bob.user.id);
    await page.waitForFunction((id) => window.__tuvimoChat.state().channelId === id, dm);
    await page.locator('.chat-open__title', { hasText: bob.username }).waitFor();
    assert.equal(await page.locator('.member-panel, .member-panel__toggle').count(), 0, 'no member list in a direct chat');
  });

  it('the page never scrolls: a wheel over the chat scrolls only its message list', async () => {
    await page.setViewportSize({ width: 1200, height: 800 });
    await openChatChannel(page, general);
    const list = page.locator('.message-list');
    await page.waitForFunction(() => {
      const l = document.querySelector('.message-list');
      return l && l.scrollHeight > l.clientHeight + 200;
    });
    const scrolled = () =>
      page.evaluate(() => {
        const own = document.querySelector('.message-list');
        const out = { page: document.scrollingElement.scrollHeight - document.scrollingElement.clientHeight, list: own.scrollTop, others: [] };
        for (let el = own.parentElement; el; el = el.parentElement) {
          if (el.scrollTop > 0 || (el !== document.documentElement && el.scrollHeight > el.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(el).overflowY))) {
            out.others.push(`${el.className || el.tagName} ${el.scrollTop}/${el.scrollHeight - el.clientHeight}`);
          }
        }
        return out;
      });
    const before = await scrolled();
    assert.equal(before.page, 0, 'the page has nothing to scroll');
    assert.deepEqual(before.others, [], 'no scroll area around the message list');
    const box = await list.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -600);
    const after = await eventually(async () => {
      const now = await scrolled();
      return now.list < before.list - 100 ? now : null;
    }, { message: 'the message list scrolled up' });
    assert.deepEqual(after.others, [], 'nothing around the message list scrolled');
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    assert.equal(await page.locator('.onboarding-hint').count(), 0, 'no onboarding card beside an open chat');
  });

  it('the chat list keeps its width with a long preview, and previews stay true after a reaction, for a voice message and for a photo', async () => {
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.locator('.guild-rail__dm').click();
    await page.locator('.guild-rail__dm.is-active').waitFor();
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), bob.user.id);
    await page.waitForFunction((id) => window.__tuvimoChat.state().channelId === id, dm);
    const preview = page.locator(`.chat-side__item[data-channel-id="${dm}"] .user-item__preview`);
    await preview.filter({ hasText: 'привет' }).waitFor();
    const width = async () => (await rect(page, '.chat-side')).width;
    const narrow = await width();

    const long = 'Очень длинное сообщение, которое никак не помещается в одну строку списка чатов '.repeat(4).trim();
    bobSocket.send(JSON.stringify({ type: 'message', channel_id: dm, content: long }));
    await preview.filter({ hasText: 'Очень длинное сообщение' }).waitFor();
    assert.equal(await width(), narrow, 'the column keeps its width');
    const cut = await preview.evaluate((el) => ({ overflow: getComputedStyle(el).textOverflow, wider: el.scrollWidth > el.clientWidth }));
    assert.deepEqual(cut, { overflow: 'ellipsis', wider: true }, 'the preview is cut with an ellipsis');

    // A reaction to the older message reaches the client as its update; the preview stays.
    const { messages } = await apiCall(server, 'GET', `/api/channels/${dm}/messages?limit=10`, { token: bobToken });
    const older = messages.find((m) => m.content === 'привет');
    await apiCall(server, 'POST', `/api/messages/${older.id}/reactions`, { token: bobToken, body: { emoji: '👍' } });
    await page.waitForFunction((id) => window.__tuvimoChat.state().messages.find((m) => m.id === id)?.reactions?.length > 0, older.id);
    assert.match(await preview.textContent(), /^Очень длинное сообщение/);

    // A voice message: a file of its own and no text.
    const { files } = await server.control.seedMessaging({ files: [{ uploader_id: bob.user.id, file_name: 'voice-1.webm', mime_type: 'audio/webm' }] });
    bobSocket.send(JSON.stringify({ type: 'message', channel_id: dm, content: '', file_ids: files }));
    await preview.filter({ hasText: 'Аудиосообщение' }).waitFor();

    // A photo alone: a small picture of it leads the line, then the label of a file.
    const photo = await upload(server, bobToken, 'walk.png', 'image/png', png(32, 32));
    bobSocket.send(JSON.stringify({ type: 'message', channel_id: dm, content: '', file_ids: [photo.id] }));
    const thumb = preview.filter({ hasText: 'Файл' }).locator('img.user-item__thumb');
    await thumb.waitFor();
    assert.match((await thumb.getAttribute('src')) ?? '', new RegExp(`/api/files/${photo.id}\\b`));
    await eventually(() => thumb.evaluate((img) => img.complete && img.naturalWidth === 32), { message: 'the picture of the photo loaded' });
  });
});
