// Joining and creating servers from the rail's dialog with two reference servers: A, the user's
// home, and B, each the other's catalogue entry. Codes name their host after "#"; a code of B
// joins through A and switches to B, a code naming an unknown host joins nowhere, the search of
// other hosts lists B's guilds, and the create tab makes a guild on the other host.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, guildOn, hostLabel, selectedBase, signedInWithHooks, signInWithPassword, waitSignedIn } from './sign-in-steps.mjs';

const dialog = (page) => page.locator('[role="dialog"]');
const openDialog = async (page) => {
  await page.locator('.guild-rail__add').click();
  await dialog(page).locator('[data-testid="join-input"]').waitFor();
};
const joinsOn = async (server) =>
  (await server.control.requests({ path: '/api/*' }))
    .concat(await server.control.requests({ path: '/federation/v1/join' }))
    .filter((r) => r.method === 'POST' && /\/invites\/join$|\/join-guild$|\/federation\/v1\/join$|\/guilds\/\d+\/join$/.test(r.path));
const selectedGuild = (page, name) => page.locator(`.guild-rail__guild.is-selected[aria-label="${name}"]`);

describe('joining and creating servers', () => {
  let a;
  let b;
  let client;
  let page;
  let user;

  before(async () => {
    [a, b, client] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true }), startClient()]);
    await a.control.setCatalog([{ hostname: hostLabel(b), login: hostLabel(b), display_name: 'Хост Б', api_base_url: b.baseUrl }]);
    await b.control.setCatalog([{ hostname: hostLabel(a), login: hostLabel(a), display_name: 'Хост А', api_base_url: a.baseUrl }]);
    user = await createAccount(a, freshUser('joiner'));
    page = await signedInWithHooks(client, a, user);
  });

  after(async () => {
    await Promise.all([client?.close(), a?.stop(), b?.stop()]);
  });

  it('a code naming the current host joins with the bare code there; a code naming an unknown host joins nowhere', async () => {
    const { guild, token } = await guildOn(a, { name: 'Комната А' });
    const { code } = await apiCall(a, 'POST', `/api/guilds/${guild.id}/invites`, { token, body: {} });
    await a.control.clearRequests();
    await openDialog(page);
    await dialog(page).locator('[data-testid="join-input"]').fill(`${code}#${hostLabel(a)}`);
    await dialog(page).locator('[data-testid="join-submit"]').click();
    await selectedGuild(page, 'Комната А').waitFor();
    assert.deepEqual((await joinsOn(a)).map((r) => [r.path, r.status]), [['/api/invites/join', 200]]);

    await Promise.all([a.control.clearRequests(), b.control.clearRequests()]);
    await openDialog(page);
    await dialog(page).locator('[data-testid="join-input"]').fill(`${code}#wrong.example`);
    await dialog(page).locator('[data-testid="join-submit"]').click();
    await dialog(page).locator('[role="alert"]', { hasText: /Invite host mismatch|Invalid or expired invite/ }).waitFor();
    assert.deepEqual([...(await joinsOn(a)), ...(await joinsOn(b))], []);
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
  });

  it('the search of other hosts lists their guilds with a slug, and one character asks nobody', async () => {
    const { token } = await guildOn(b, { name: 'Garden', slug: 'garden_far' });
    await apiCall(b, 'POST', '/api/guilds', { token, body: { name: 'Gamma without address' } });
    await b.control.clearRequests();
    await openDialog(page);
    const search = dialog(page).locator('[data-testid="remote-search"]');
    await search.fill('g');
    await page.waitForTimeout(900);
    assert.equal((await b.control.requests({ path: '/federation/v1/guilds/discover' })).length, 0);
    await search.fill('ga');
    const item = dialog(page).locator('.invites-remote-item');
    await item.first().waitFor();
    assert.deepEqual(await item.evaluateAll((els) => els.map((e) => e.dataset.slug)), ['garden_far']);
    assert.match(await item.first().textContent(), new RegExp(hostLabel(b).replace(/\./g, '\\.')));
    await page.keyboard.press('Escape');
  });

  it("a code of the other host with a channel joins through the home host, switches there and opens that channel", async () => {
    const { guild, token } = await guildOn(b, { name: 'Дальний зал' });
    const made = await apiCall(b, 'POST', '/api/channels', { token, body: { name: 'объявления', guild_id: guild.id, type: 'text' } });
    const channel = made.channel ?? made;
    const { code } = await apiCall(b, 'POST', `/api/guilds/${guild.id}/invites`, { token, body: {} });
    await Promise.all([a.control.clearRequests(), b.control.clearRequests()]);
    await openDialog(page);
    await dialog(page).locator('[data-testid="join-input"]').fill(`${code}#${hostLabel(b)}/${channel.id}`);
    await dialog(page).locator('[data-testid="join-submit"]').click();
    await eventually(async () => (await selectedBase(page)) === b.baseUrl, { message: 'the switch to B' });
    await selectedGuild(page, 'Дальний зал').waitFor();
    await eventually(async () => (await page.evaluate(() => window.__tuvimoChat?.state().channelId)) === channel.id, { message: 'the linked channel open' });
    assert.deepEqual((await joinsOn(a)).map((r) => r.path), ['/api/federation/join-guild']);
    assert.deepEqual((await joinsOn(b)).map((r) => [r.path, r.status]), [['/federation/v1/join', 200]]);
  });

  it('the create tab makes the guild on the chosen other host and switches there', async () => {
    await openDialog(page);
    await dialog(page).locator('[role="tab"]', { hasText: 'Создать сервер' }).click();
    await dialog(page).locator('[data-testid="create-name"]').fill('Новая Мастерская');
    await dialog(page).locator('[data-testid="create-slug"]').fill('AB');
    await dialog(page).locator('[data-testid="create-submit"]').click();
    await dialog(page).locator('[role="alert"]', { hasText: 'Ссылка должна быть минимум 3 символа' }).waitFor();
    await dialog(page).locator('[data-testid="create-slug"]').fill('');
    await dialog(page).locator('[data-testid="create-host"]').selectOption(a.baseUrl);
    await dialog(page).locator('[data-testid="create-submit"]').click();
    await eventually(async () => (await selectedBase(page)) === a.baseUrl, { message: 'the switch to A' });
    await selectedGuild(page, 'Новая Мастерская').waitFor();
    const { token } = await a.control.signIn(user.email);
    const mine = await apiCall(a, 'GET', '/api/guilds', { token });
    assert.ok(mine.guilds.some((g) => g.name === 'Новая Мастерская' && g.slug === null), 'made on A, without an address');
  });

  it('cards in a chat: one preview per code, a deleted linked message, a voice card that follows its roster, a linked message reached from its card, and a join the server calls done', async () => {
    const { guild: hall, token: ownerToken, owner } = await guildOn(a, { name: 'Зал карточек', slug: 'cards_hall' });
    const { guild: other, token: otherToken } = await guildOn(a, { name: 'Соседний зал' });
    const { code: hallCode } = await apiCall(a, 'POST', `/api/guilds/${hall.id}/invites`, { token: ownerToken, body: {} });
    const { code } = await apiCall(a, 'POST', `/api/guilds/${other.id}/invites`, { token: otherToken, body: {} });
    const viewer = await createAccount(a, freshUser('viewer'));
    const { token: viewerToken } = await a.control.signIn(viewer.email);
    await apiCall(a, 'POST', '/api/invites/join', { token: viewerToken, body: { code: hallCode } });
    const channels = (await apiCall(a, 'GET', `/api/guilds/${hall.id}/channels`, { token: ownerToken })).channels;
    const general = channels.find((c) => c.type === 'text');
    const voice = channels.find((c) => c.type === 'voice');
    const host = hostLabel(a);
    const gone = await a.control.seedMessaging({ messages: [{ channel_id: general.id, user_id: owner.user.id, content: 'удалённое', is_deleted: true }] });
    const made = await apiCall(a, 'POST', '/api/channels', { token: ownerToken, body: { name: 'архив', guild_id: hall.id, type: 'text' } });
    const archive = made.channel ?? made;
    const old = await a.control.seedMessaging({ generate: [{ channel_id: archive.id, count: 150, user_ids: [owner.user.id], content_prefix: 'архивное ' }] });
    await a.control.seedMessaging({
      messages: [
        { channel_id: general.id, user_id: owner.user.id, content: `заходите #/invite/${code}` },
        { channel_id: general.id, user_id: owner.user.id, content: `ещё раз #/invite/${code}` },
        { channel_id: general.id, user_id: owner.user.id, content: `смотри https://tuvimo.app/@cards_hall#${host}/${general.id}/${gone.first_message_id}/` },
        { channel_id: general.id, user_id: owner.user.id, content: `голос https://tuvimo.app/@cards_hall#${host}/${voice.id}/` },
        { channel_id: general.id, user_id: owner.user.id, content: `старое https://tuvimo.app/@cards_hall#${host}/${archive.id}/${old.first_message_id}/` },
      ],
    });
    await a.control.clearRequests();
    const viewerPage = await signedInWithHooks(client, a, viewer);
    await viewerPage.evaluate((id) => window.__tuvimoChat.openChannel(id), general.id);
    const inviteCards = viewerPage.locator('.invites-card[data-card="code"][data-preview="guild"]');
    await eventually(async () => (await inviteCards.count()) === 2, { message: 'two invite cards' });
    assert.deepEqual(await inviteCards.locator('.invites-card__title').allTextContents(), ['Соседний зал', 'Соседний зал']);
    assert.equal((await a.control.requests({ path: `/api/invites/${code}/preview` })).length, 1, 'one preview request for both cards');

    const gonecard = viewerPage.locator('.invites-card[data-card="channel"][data-channel-type="text"]', { hasNotText: 'архив' });
    await gonecard.locator('.invites-card__unavailable', { hasText: 'Сообщение недоступно' }).waitFor();
    assert.equal(await gonecard.locator('.invites-card__retry').count(), 0);

    const voiceCard = viewerPage.locator('.invites-card[data-card="channel"][data-channel-type="voice"]');
    await voiceCard.locator('.invites-card__people[data-count="0"]').waitFor();
    const roster = (n) => Array.from({ length: n }, (_, i) => ({ id: 9000 + i, username: `p${i}`, display_name: `Участник ${i}` }));
    const tell = (participants) =>
      a.control.sendToUser({ userId: viewer.user.id, message: { type: 'voice-participant-count', data: { guild_id: hall.id, channel_id: voice.id, participants } } });
    await tell(roster(7));
    await voiceCard.locator('.invites-card__people[data-count="7"]').waitFor();
    assert.equal(await voiceCard.locator('.invites-card__people .invites-avatar').count(), 5);
    assert.equal(await voiceCard.locator('.invites-card__more').textContent(), '+');
    await tell(roster(2));
    await voiceCard.locator('.invites-card__people[data-count="2"]').waitFor();
    assert.equal(await voiceCard.locator('.invites-card__more').count(), 0);

    // A link to a message pages above the newest: the card opens its channel and the list lands on it.
    const linkCard = viewerPage.locator('.invites-card[data-card="channel"]', { hasText: 'архив' });
    await linkCard.locator('.invites-card__message', { hasText: 'архивное 1' }).waitFor();
    await linkCard.locator('.invites-card__action', { hasText: 'Перейти к сообщению' }).click();
    // Opening the channel, loading the page around the message and landing on it take several
    // requests and renders, which a page starved on two cores stretches past 15 s.
    await viewerPage.locator(`.message-scroll-highlight [data-message-id="${old.first_message_id}"]`).waitFor({ timeout: 30_000 }).catch(async (e) => {
      const shown = await viewerPage
        .evaluate((id) => {
          const list = document.querySelector('.message-list');
          const ids = [...document.querySelectorAll('.message-list [data-message-id]')].map((n) => Number(n.dataset.messageId));
          const s = window.__tuvimoChat.state();
          const own = s.messages.filter((m) => m.channel_id === s.channelId).map((m) => m.id);
          return {
            store: { target: s.targetMessageId, loading: s.loading, hasMore: s.hasMore, messages: own.length ? [Math.min(...own), Math.max(...own), own.length] : null },
            channel: window.__tuvimoChat.state().channelId,
            target: !!document.querySelector(`.message-list [data-message-id="${id}"]`),
            mounted: ids.length ? [Math.min(...ids), Math.max(...ids)] : null,
            scroll: list ? [Math.round(list.scrollTop), list.scrollHeight, list.clientHeight] : null,
          };
        }, old.first_message_id)
        .catch(() => null);
      throw new Error(`${e.message.split('\n')[0]}; the list shows ${JSON.stringify(shown)}`);
    });
    assert.equal(await viewerPage.evaluate(() => window.__tuvimoChat.state().channelId), archive.id);
    await viewerPage.evaluate((id) => window.__tuvimoChat.openChannel(id), general.id);

    // The viewer joined elsewhere meanwhile; the server says so in Russian, and the card opens the guild.
    await apiCall(a, 'POST', '/api/invites/join', { token: viewerToken, body: { code } });
    await a.control.breakRoute({ path: '/api/invites/join', method: 'POST', status: 409, body: { error: 'Вы уже на сервере' }, times: 1 });
    await inviteCards.first().locator('.invites-card__action').click();
    await selectedGuild(viewerPage, 'Соседний зал').waitFor();
    await a.control.clearBreaks();
  });

  it('a card pressed once the session has ended leads through sign-in to exactly one join', async () => {
    const { guild: room, token: ownerToken, owner } = await guildOn(a, { name: 'Приёмная' });
    const { guild: later, token: laterToken } = await guildOn(a, { name: 'Поздний зал' });
    const { code: roomCode } = await apiCall(a, 'POST', `/api/guilds/${room.id}/invites`, { token: ownerToken, body: {} });
    const { code } = await apiCall(a, 'POST', `/api/guilds/${later.id}/invites`, { token: laterToken, body: {} });
    const guest = await createAccount(a, freshUser('late'));
    const { token: guestToken } = await a.control.signIn(guest.email);
    await apiCall(a, 'POST', '/api/invites/join', { token: guestToken, body: { code: roomCode } });
    const general = (await apiCall(a, 'GET', `/api/guilds/${room.id}/channels`, { token: ownerToken })).channels.find((c) => c.type === 'text');
    await a.control.seedMessaging({ messages: [{ channel_id: general.id, user_id: owner.user.id, content: `к нам #/invite/${code}` }] });

    const guestPage = await signedInWithHooks(client, a, guest);
    await guestPage.evaluate((id) => window.__tuvimoChat.openChannel(id), general.id);
    const card = guestPage.locator('.invites-card[data-card="code"][data-preview="guild"]');
    await card.locator('.invites-card__title', { hasText: 'Поздний зал' }).waitFor();
    // The server no longer knows the page's session: the press is the first to hear of it.
    await a.control.clearRequests();
    await a.control.breakRoute({ path: '/api/invites/join', method: 'POST', status: 401, body: { error: 'Invalid token' }, times: 1 });
    await card.locator('.invites-card__action').click();
    await guestPage.locator('#email').waitFor();
    assert.equal(await guestPage.evaluate(() => sessionStorage.getItem('tuvimo.pendingInviteCode')), code);

    await signInWithPassword(guestPage, guest);
    await waitSignedIn(guestPage);
    await selectedGuild(guestPage, 'Поздний зал').waitFor().catch(async (e) => {
      const rail = await guestPage.locator('.guild-rail__guild').evaluateAll((els) => els.map((el) => `${el.getAttribute('aria-label')}${el.classList.contains('is-selected') ? ' (selected)' : ''}`));
      const asked = (await a.control.requests({ path: '/api/*' })).map((r) => `${r.method} ${r.path} ${r.status}`);
      throw new Error(`${e.message}\nthe rail: ${rail.join(', ')}; the route: ${guestPage.url()}\nrequests since the press: ${asked.join(', ')}`);
    });
    assert.deepEqual((await joinsOn(a)).map((r) => [r.path, r.status]), [['/api/invites/join', 401], ['/api/invites/join', 200]]);
    assert.equal(await guestPage.evaluate(() => sessionStorage.getItem('tuvimo.pendingInviteCode')), null);
    const members = (await apiCall(a, 'GET', `/api/guilds/${later.id}/members`, { token: laterToken })).members;
    assert.equal(members.filter((m) => (m.user_id ?? m.id) === guest.user.id).length, 1, 'a member once');
  });
});
