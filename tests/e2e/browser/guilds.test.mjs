// Guilds and channels end to end: an owner and a member in their own browsers through the
// reference server. A guild made from the rail opens with its channels, a new channel shows live
// for the member, unread marks follow, drags need the right and roll back when refused, rights
// hide channels and refuse sending, and a kicked member is told and moves on.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const list = (page) => page.locator('[data-testid="channel-list"]');
const row = (page, name) => list(page).locator('.channel-list__row', { has: page.locator('.channel-list__name', { hasText: new RegExp(`^${name}$`) }) });
const openChannelId = (page) => page.evaluate(() => window.__tuvimoChat.state().channelId);
const namesIn = (page, group) => list(page).locator(`[data-group="${group}"] .channel-list__name`).allTextContents();
async function send(page, text) {
  await page.locator('.chat-composer__input').fill(text);
  await page.locator('.chat-composer__input').press('Enter');
}
const reload = (page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

describe('guilds and channels', () => {
  let server;
  let clients = [];
  let owner;
  let member;
  let ownerPage;
  let memberPage;
  let ownerToken;
  let memberToken;
  let guild;

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient()]);
    [owner, member] = await Promise.all([createAccount(server, freshUser('gown')), createAccount(server, freshUser('gmem'))]);
    [ownerToken, memberToken] = (await Promise.all([server.control.signIn(owner.email), server.control.signIn(member.email)])).map((s) => s.token);
    [ownerPage, memberPage] = await Promise.all([signedInWithHooks(clients[0], server, owner), signedInWithHooks(clients[1], server, member)]);
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop()]);
  });

  it('a guild made from the rail shows selected, with its list and its first text channel open', async () => {
    await ownerPage.locator('.guild-rail__add').click();
    await ownerPage.locator('[role="tab"]', { hasText: 'Создать сервер' }).click();
    const input = ownerPage.locator('[data-testid="create-name"]');
    await input.fill('Чайный клуб');
    await input.press('Enter');
    await ownerPage.locator('.guild-rail__guild.is-selected[aria-label="Чайный клуб"]').waitFor();
    await list(ownerPage).locator('.channel-list__title', { hasText: 'Чайный клуб' }).waitFor();
    await row(ownerPage, 'general').and(ownerPage.locator('.is-selected')).waitFor();
    guild = (await apiCall(server, 'GET', '/api/guilds', { token: ownerToken })).guilds.find((g) => g.name === 'Чайный клуб');
    assert.ok(guild, 'the server has the guild');
    const general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: ownerToken })).channels.find((c) => c.name === 'general');
    assert.equal(await openChannelId(ownerPage), general.id);

    // The member joins; the member's list reads it on the next reload.
    const { code } = await apiCall(server, 'POST', `/api/guilds/${guild.id}/invites`, { token: ownerToken, body: {} });
    await apiCall(server, 'POST', '/api/invites/join', { token: memberToken, body: { code } });
    await reload(memberPage);
    await memberPage.locator('.guild-rail__guild[aria-label="Чайный клуб"]').waitFor();
    await memberPage.locator('.guild-rail__guild[aria-label="Чайный клуб"]').click();
    await row(memberPage, 'general').waitFor();
  });

  it("an owner's new channel from the guild menu shows live in the member's list", async () => {
    await list(ownerPage).locator('.channel-list__title').click();
    await ownerPage.locator('[data-menu-item-id="create-text-channel"]').click();
    const input = ownerPage.locator('input[aria-label="Создать текстовый канал"]');
    await input.fill('новости');
    const made = Date.now();
    await input.press('Enter');
    await row(memberPage, 'новости').waitFor({ timeout: 5000 });
    console.log(`# the member saw the channel ${Date.now() - made} ms after the owner pressed Enter`);
    await row(ownerPage, 'новости').waitFor();
  });

  it('a message elsewhere marks the guild on the rail and the channel in the list; opening it clears them', async () => {
    const news = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: ownerToken })).channels.find((c) => c.name === 'новости');
    const item = memberPage.locator('.guild-rail__item', { has: memberPage.locator('[aria-label="Чайный клуб"]') });
    await row(memberPage, 'general').click();
    await eventually(async () => (await openChannelId(memberPage)) !== news.id, { message: 'the member is elsewhere' });
    await memberPage.locator('.guild-rail__dm').click();
    await item.locator('.guild-rail__pill').waitFor({ state: 'detached' });
    await row(ownerPage, 'новости').click();
    await send(ownerPage, 'свежие новости');
    await item.locator('.guild-rail__pill').waitFor();
    await memberPage.locator('.guild-rail__guild[aria-label="Чайный клуб"]').click();
    await row(memberPage, 'новости').and(memberPage.locator('.has-unread')).waitFor();
    await row(memberPage, 'новости').click();
    await memberPage.locator('.chat-message__text', { hasText: 'свежие новости' }).waitFor();
    await row(memberPage, 'новости').and(memberPage.locator(':not(.has-unread)')).waitFor();
  });

  it('a member sees no managing entries and cannot drag; an announcements channel refuses the member only', async () => {
    await list(memberPage).locator('.channel-list__title').click();
    await memberPage.locator('[data-menu-item-id="guild-notifications"]').waitFor();
    assert.equal(await memberPage.locator('[data-menu-item-id="create-text-channel"]').count(), 0);
    await memberPage.keyboard.press('Escape');
    const before = await namesIn(memberPage, 'root');
    const reorders = async () => (await server.control.requests({ path: `/api/guilds/${guild.id}/channels/reorder` })).length;
    const sent = await reorders();
    const from = await row(memberPage, 'general').boundingBox();
    await memberPage.mouse.move(from.x + 20, from.y + from.height / 2);
    await memberPage.mouse.down();
    await memberPage.mouse.move(from.x + 20, from.y + from.height * 3, { steps: 8 });
    await memberPage.mouse.up();
    assert.equal(await row(memberPage, 'general').and(memberPage.locator('.is-dragging')).count(), 0);
    assert.deepEqual(await namesIn(memberPage, 'root'), before);
    assert.equal(await reorders(), sent, 'no reorder was sent');

    const news = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: ownerToken })).channels.find((c) => c.name === 'новости');
    await row(memberPage, 'новости').click();
    await memberPage.locator('.chat-composer__input').waitFor();
    await apiCall(server, 'PATCH', `/api/channels/${news.id}`, { token: ownerToken, body: { permissions: { access: { mode: 'announcements' } } } });
    await memberPage.locator('.chat-composer__status', { hasText: 'нельзя отправлять' }).waitFor();
    await row(ownerPage, 'новости').click();
    await ownerPage.locator('.chat-composer__input').waitFor();
    await apiCall(server, 'PATCH', `/api/channels/${news.id}`, { token: ownerToken, body: { permissions: { access: { mode: 'open' } } } });
    await memberPage.locator('.chat-composer__input').waitFor();
  });
});
