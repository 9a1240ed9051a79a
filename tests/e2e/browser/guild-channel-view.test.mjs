// A guild's channels as the owner meets them beside the messages: what a channel says about itself
// stands above its members; a public-link channel opens its public inside the guild, stays the
// guild's channel through a channel load and a return from another guild, and the public fills the
// main area there as it does anywhere else.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const list = (page) => page.locator('[data-testid="channel-list"]');
const row = (page, name) => list(page).locator('.channel-list__row', { has: page.locator('.channel-list__name', { hasText: new RegExp(`^${name}$`) }) });

describe('guild channels beside the messages', () => {
  let server;
  let client;
  let page;
  let token;
  let guild;
  let other;
  let publicId;

  const as = (method, path, body) => apiCall(server, method, path, { token, body });

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const person = freshUser('gview');
    await createAccount(server, person);
    token = (await server.control.signIn(person.email)).token;
    guild = (await as('POST', '/api/guilds', { name: 'Читальня', slug: 'reading_room_e2e' })).guild;
    other = (await as('POST', '/api/guilds', { name: 'Мастерская', slug: 'workshop_view_e2e' })).guild;
    publicId = (await as('POST', '/api/publics', { title: 'Town Crier' })).public.id;
    for (let i = 1; i <= 8; i += 1) await as('POST', `/api/publics/${publicId}/messages`, { content: `News ${i}\nsecond line\nthird line` });
    await as('POST', '/api/channels', { name: 'announcements', guild_id: guild.id, type: 'public_link', linked_public_id: publicId });
    page = await signedInWithHooks(client, server, person);
    await page.locator(`.guild-rail__guild[aria-label="${guild.name}"]`).click();
    await row(page, 'general').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('a topic saved under "Редактировать канал" stands above the members, and the description takes its place once there is one', async () => {
    await row(page, 'general').click({ button: 'right' });
    await page.locator('[data-menu-item-id="edit-channel"]').click();
    const dialog = page.getByTestId('edit-channel');
    // The dialog reads the channel afresh first; the webhooks block comes with it.
    await dialog.locator('[data-testid="webhooks"]').waitFor();
    await dialog.getByLabel('Тема').fill('Планы на неделю');
    await page.getByRole('button', { name: 'Сохранить', exact: true }).click();
    await page.locator('.member-panel [data-testid="channel-about"]', { hasText: 'Планы на неделю' }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const general = (await as('GET', `/api/guilds/${guild.id}/channels`)).channels.find((c) => c.name === 'general');
    await as('PATCH', `/api/channels/${general.id}`, { description: 'Правила и новости' });
    await page.locator('.member-panel [data-testid="channel-about"]', { hasText: 'Правила и новости' }).waitFor();
  });

  it('the create-channel dialog names the host in bold and ends its sentence', async () => {
    await list(page).locator('.channel-list__title').click();
    await page.locator('[data-menu-item-id="create-text-channel"]').click();
    const note = page.getByTestId('name-prompt-note');
    assert.equal(await note.textContent(), `Канал появится в выбранном сервере на хосте ${await note.locator('b').textContent()}.`);
    assert.ok((await note.locator('b').textContent()).length > 0, 'the host is named');
    await page.keyboard.press('Escape');
    await note.waitFor({ state: 'detached' });
  });

  it('a public-link channel stays open through a channel load and comes back after another guild', async () => {
    await row(page, 'announcements').click();
    await page.locator('.public-view [data-testid="public-title"]', { hasText: 'Town Crier' }).waitFor();
    await row(page, 'announcements').and(page.locator('.is-selected')).waitFor();
    // A new channel makes every member read the guild's channels again.
    await as('POST', '/api/channels', { name: 'later', guild_id: guild.id, type: 'text' });
    await row(page, 'later').waitFor();
    await page.locator('.public-view').waitFor();
    assert.equal(await page.locator('.chat-open[data-channel-id]').count(), 0, 'no text channel took the public\'s place');

    await page.locator(`.guild-rail__guild[aria-label="${other.name}"]`).click();
    await row(page, 'general').waitFor();
    await page.locator('.public-view').waitFor({ state: 'detached' });
    await page.locator(`.guild-rail__guild[aria-label="${guild.name}"]`).click();
    await page.locator('.public-view [data-testid="public-title"]', { hasText: 'Town Crier' }).waitFor();
    await row(page, 'announcements').and(page.locator('.is-selected')).waitFor();
  });

  it('inside the guild the public fills the main area: the feed scrolls on its own and the page never does', async () => {
    await page.locator('.public-post', { hasText: 'News 8' }).waitFor();
    const shape = await page.evaluate(() => {
      const view = document.querySelector('.public-view').getBoundingClientRect();
      const feed = document.querySelector('.public-view__feed');
      const page = document.scrollingElement;
      return {
        windowHeight: window.innerHeight,
        viewTop: view.top,
        viewBottom: view.bottom,
        feedScrolls: feed.scrollHeight > feed.clientHeight,
        pageScrolls: page.scrollHeight > page.clientHeight,
      };
    });
    assert.ok(shape.viewTop < 80 && Math.abs(shape.viewBottom - shape.windowHeight) <= 1, JSON.stringify(shape));
    assert.deepEqual([shape.feedScrolls, shape.pageScrolls], [true, false], JSON.stringify(shape));
  });
});
