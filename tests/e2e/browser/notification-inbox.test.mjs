// The notification inbox end to end, one reader's browser against the reference server: a
// mention raises the bell at once and then to the server's count, its entry opens the channel
// at the message and closes the popover; a friend request is marked read and the popover stays;
// the delete-all refusal sends nothing; only the newest 50 show; a failed delete shows its
// fallback and the retry face. Then a public's notification dialog with its two choices.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

describe('notification inbox', () => {
  let server;
  let client;
  let page;
  let ids;
  let tokens;
  let guild;
  let side;
  let publicId;
  const users = [freshUser('nann'), freshUser('nbob'), freshUser('ncat')];
  const requests = [];

  const bell = () => page.getByTestId('notification-bell');
  const badge = () => page.locator('.signed-in-home__bell .notification-badge');
  const popover = () => page.getByTestId('notification-popover');
  const entries = () => popover().locator('[data-notification-id]');
  const serverCount = async () => (await apiCall(server, 'GET', '/api/notifications/unread-count', { token: tokens[1] })).count;
  const seed = (body) => fetch(`${server.baseUrl}/__test/notifications/seed`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ user_id: ids[1], ...body }) }).then((r) => r.json());
  const sent = (method, pattern) => requests.filter((r) => r.method === method && pattern.test(r.path));
  async function openPopover() {
    if (await popover().count()) await bell().click();
    await popover().waitFor({ state: 'detached' });
    await bell().click();
    await popover().locator('.inbox__list, .inbox__face').first().waitFor();
    await popover().locator('[role="status"]').waitFor({ state: 'detached' });
  }

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    ids = (await server.control.seedMessaging({ users: users.map((u, i) => ({ ...u, display_name: ['Ann', 'Bob', 'Cat'][i] })) })).users;
    tokens = await Promise.all(users.map(async (u) => (await server.control.signIn(u.email)).token));
    ({ guild } = await apiCall(server, 'POST', '/api/guilds', { token: tokens[0], body: { name: 'Inbox club', slug: 'inbox_club' } }));
    await apiCall(server, 'POST', `/api/guilds/${guild.id}/join`, { token: tokens[1], body: {} });
    side = await apiCall(server, 'POST', '/api/channels', { token: tokens[0], body: { name: 'side', guild_id: guild.id, type: 'text' } });
    ({ public: { id: publicId } } = await apiCall(server, 'POST', '/api/publics', { token: tokens[0], body: { title: 'Inbox news', slug: 'inbox_news' } }));
    await apiCall(server, 'POST', `/api/publics/${publicId}/subscribe`, { token: tokens[1], body: {} });
    await seed({ count: 2 });
    page = await signedInWithHooks(client, server, users[1]);
    page.on('request', (r) => requests.push({ method: r.method(), path: new URL(r.url()).pathname }));
    await badge().filter({ hasText: /^2$/ }).waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('a mention raises the bell by one at once, then to the server count; its entry opens the channel at the message', async () => {
    // Count reads wait at a gate: only the live +1 can move the badge until it opens.
    let open;
    const gate = new Promise((resolve) => (open = resolve));
    const held = async (route) => {
      await gate;
      await route.continue();
    };
    await page.route('**/api/notifications/unread-count', held);
    const ann = new WebSocket(server.wsUrl, ['tuvimo', `auth.${tokens[0]}`]);
    await new Promise((ok, fail) => (ann.once('open', ok), ann.once('error', fail)));
    ann.send(JSON.stringify({ type: 'message', channel_id: side.id, content: `look here @${users[1].username}` }));
    await badge().filter({ hasText: /^3$/ }).waitFor();
    // One more entry the page hears nothing of: the exact count shows once the reads go through.
    await seed({ count: 1 });
    open();
    await badge().filter({ hasText: /^4$/ }).waitFor();
    await page.unroute('**/api/notifications/unread-count', held);
    assert.equal(await serverCount(), 4);
    ann.close();

    const mention = (await apiCall(server, 'GET', '/api/notifications', { token: tokens[1] })).notifications.find((n) => n.type === 'mention');
    assert.notEqual(await page.evaluate(() => window.__tuvimoChat.state().channelId), side.id);
    await openPopover();
    await entries().filter({ hasText: 'Вас упомянули' }).locator('.inbox__open').click();
    await popover().waitFor({ state: 'detached' });
    await eventually(async () => (await page.evaluate(() => window.__tuvimoChat.state().channelId)) === side.id, { message: 'the channel opens' });
    await page.locator(`.message-list [data-message-id="${mention.source_id}"]`).waitFor();
    await eventually(async () => sent('POST', new RegExp(`^/api/notifications/${mention.id}/read$`)).length === 1, { message: 'the mention is marked read' });
  });

  it('a friend request entry is marked read and the popover stays open', async () => {
    await apiCall(server, 'POST', '/api/friends/request', { token: tokens[2], body: { user_id: ids[1] } });
    await openPopover();
    const row = entries().filter({ hasText: 'Новая заявка в друзья' });
    await row.and(page.locator('.is-unread')).waitFor();
    await row.locator('.inbox__open').click();
    await row.and(page.locator(':not(.is-unread)')).waitFor();
    assert.equal(await popover().count(), 1);
    const friendEntry = (await apiCall(server, 'GET', '/api/notifications', { token: tokens[1] })).notifications.find((n) => n.type === 'friend_request');
    assert.equal(friendEntry.is_read, true);
  });

  it('refusing the delete-all confirmation sends nothing; with 60 entries only the newest 50 show', async () => {
    await openPopover();
    await popover().getByRole('button', { name: 'Очистить всё' }).click();
    const confirm = page.locator('[role="alertdialog"], [role="dialog"]').filter({ hasText: 'Удалить все уведомления?' });
    await confirm.getByRole('button', { name: 'Отмена' }).click();
    await confirm.waitFor({ state: 'detached' });
    assert.equal(sent('DELETE', /^\/api\/notifications$/).length, 0);
    assert.ok((await entries().count()) > 0);

    const { ids: seeded } = await seed({ count: 60, title: 'Bulk' });
    await openPopover();
    assert.equal(await entries().count(), 50);
    assert.equal(Number(await entries().first().getAttribute('data-notification-id')), seeded.at(-1));
  });

  it('a failed delete shows "Ошибка при удалении" and the retry face; retry brings the list back', async () => {
    const first = Number(await entries().first().getAttribute('data-notification-id'));
    const fail = (route) => (route.request().method() === 'DELETE' ? route.fulfill({ status: 500, contentType: 'application/json', body: '{}' }) : route.continue());
    await page.route(`**/api/notifications/${first}`, fail);
    await entries().first().locator('.inbox__action--delete').click();
    await popover().getByText('Ошибка при удалении').waitFor();
    assert.equal(await entries().count(), 0);
    await page.unroute(`**/api/notifications/${first}`, fail);
    await popover().getByRole('button', { name: 'Повторить' }).click();
    await eventually(async () => (await entries().count()) === 50, { message: 'the list is back' });
    assert.ok((await apiCall(server, 'GET', '/api/notifications?limit=100', { token: tokens[1] })).notifications.some((n) => n.id === first), 'nothing was deleted');
  });

  it('the public dialog offers two choices; "none" saved reopens as "none"', async () => {
    if (await popover().count()) await bell().click();
    await page.locator('.guild-rail__dm').click();
    const openDialog = async () => {
      await page.locator('.user-item', { hasText: 'Inbox news' }).click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Уведомления' }).click();
      const dialog = page.getByTestId('public-notifications');
      await dialog.locator('input[name="public-notifications"]').first().waitFor();
      return dialog;
    };
    let dialog = await openDialog();
    const choices = dialog.locator('input[name="public-notifications"]');
    assert.deepEqual(await choices.evaluateAll((list) => list.map((c) => [c.value, c.checked])), [
      ['all', true],
      ['none', false],
    ]);
    await dialog.locator('input[value="none"]').check();
    await page.getByTestId('public-notifications-save').click();
    await dialog.waitFor({ state: 'detached' });
    const subscription = (await apiCall(server, 'GET', '/api/publics/subscriptions', { token: tokens[1] })).publics.find((p) => p.id === publicId);
    assert.equal(subscription.notifications_enabled, false);
    dialog = await openDialog();
    assert.equal(await dialog.locator('input[value="none"]').isChecked(), true);
  });
});
