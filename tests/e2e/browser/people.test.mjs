// The member list, profile windows and reports against the reference server: a 10,000-member
// list draws a few rows and moves focus by keys; 1,000 live statuses make about one list render a
// second; profile answers for an older user never show; a refused profile offers no actions; the
// own window's status and custom status; another user's window with its share link, roles and
// recent items, and the full page on a narrow screen; calls offered under privacy_call "friends"
// only after the request is accepted; a private-message report after an account switch.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const MEMBERS = 10000;

describe('people', () => {
  let server;
  let client;
  let page;
  let ids;
  let guildId;
  let presenceAnswers = 0;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  const cat = freshUser('cat');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob, cat].map((u, i) => ({ ...u, display_name: ['Ann', 'Bob', 'Cat'][i] })) })).users;
    const { token } = await server.control.signIn(ann.email);
    const created = await apiCall(server, 'POST', '/api/guilds', { token, body: { name: 'Big', slug: 'big_people' } });
    guildId = created.guild?.id ?? created.id;
    // Bob's row comes without a banner: the list reads it from his profile.
    const bobToken = (await server.control.signIn(bob.email)).token;
    await apiCall(server, 'PUT', '/api/profile', { token: bobToken, body: { banner_url: '/banner-of-bob.png' } });
    await apiCall(server, 'POST', `/api/guilds/${guildId}/join`, { token: bobToken });
    page = await signedInWithHooks(client, server, ann, '.user-panel[data-status="online"]');
    // The guild's member list is made 10,000 long here; everything else is the server's.
    const fake = Array.from({ length: MEMBERS }, (_, i) => ({ user_id: 100000 + i, username: `m${i}`, display_name: `Member ${i}`, nickname: null, roles: [] }));
    await page.route(new RegExp(`/api/guilds/${guildId}/members$`), (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ members: [{ user_id: ids[0], username: ann.username, display_name: 'Ann', roles: [] }, { user_id: ids[1], username: bob.username, display_name: 'Bob', roles: [] }, ...fake] }) }),
    );
    // The list reads presence in chunks of 1,000: ten answers for this guild.
    page.on('response', (r) => {
      if (r.url().endsWith('/api/users/online-status')) presenceAnswers += 1;
    });
    // The rail opens the first guild at sign-in, before the route above: read the list again.
    await page.reload();
    await page.locator('.user-panel[data-status="online"]').waitFor();
    await page.locator('.guild-rail__guild').first().click();
    await page.locator('.member-row').nth(1).waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('a 10,000-member guild draws fewer than 40 rows, and ArrowDown, Home and End move the focus', async () => {
    assert.ok((await page.locator('.member-row').count()) < 40);
    await page.waitForFunction((id) => document.querySelector(`.member-row[data-member-id="${id}"]`)?.style.backgroundImage.includes('banner-of-bob'), ids[1]);
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-member-id'));
    await page.locator('.member-row').first().focus();
    const first = await focused();
    await page.keyboard.press('ArrowDown');
    assert.notEqual(await focused(), first);
    await page.keyboard.press('End');
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-member-id') === String(100000 + 9999));
    assert.ok((await page.locator('.member-row').count()) < 40);
    await page.keyboard.press('Home');
    await page.waitForFunction((id) => document.activeElement?.getAttribute('data-member-id') === id, first);
  });

  it('1,000 live statuses over 10 s cause at most 11 list renders and end right', async () => {
    // The chunked presence reads render too: they end first.
    await eventually(() => presenceAnswers >= MEMBERS / 1000, { timeout: 60000, message: 'the presence reads' });
    const renders = () => page.evaluate(() => Number(document.querySelector('.member-list')?.getAttribute('data-render-count')));
    const before = await renders();
    const started = Date.now();
    for (let i = 0; i < 1000; i++) {
      const at = started + i * 10;
      if (Date.now() < at) await new Promise((r) => setTimeout(r, at - Date.now()));
      await server.control.sendToUser({ userId: ids[0], message: { type: 'status-updated', data: { user_id: 100000 + (i % 50), status: i % 2 ? 'online' : 'dnd' } } });
    }
    // The last status of member 0 was set at i = 950 ('dnd'); member 1 at i = 999 ('online').
    await page.waitForFunction(() => {
      const s = window.__tuvimoPresence.state().statuses;
      return s['100049'] === 'online' && s['100000'] === 'dnd';
    });
    const made = (await renders()) - before;
    assert.ok(made <= 11 + Math.ceil((Date.now() - started - 10000) / 1000), `renders: ${made}`);
    await page.locator('.member-list__heading', { hasText: 'В сети — 51' }).waitFor();
  });

  it("an older profile answer never shows, and a refused profile offers no actions", async () => {
    await server.control.breakRoute({ path: `/api/profile/${ids[1]}`, method: 'GET', delayMs: 1500, times: 1 });
    const bobAnswered = page.waitForResponse((r) => r.url().endsWith(`/api/profile/${ids[1]}`));
    const bobAsked = page.waitForRequest((r) => r.url().endsWith(`/api/profile/${ids[1]}`));
    await page.evaluate((b) => window.__tuvimoPeople.openUserProfile({ userId: b }), ids[1]);
    await bobAsked;
    await page.evaluate((c) => window.__tuvimoPeople.openUserProfile({ userId: c }), ids[2]);
    const window_ = page.locator('[data-testid="profile-window"]');
    await window_.locator('h2', { hasText: 'Cat' }).waitFor();
    // Past the delayed answer: still Cat's.
    await bobAnswered;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await window_.getAttribute('data-user-id'), String(ids[2]));
    assert.equal(await window_.locator('h2', { hasText: 'Bob' }).count(), 0);
    await page.getByRole('button', { name: 'Закрыть' }).first().click();

    await page.evaluate(() => window.__tuvimoPeople.openUserProfile({ userId: 999999, initialData: { username: 'ghost' } }));
    await page.locator('.profile-error').waitFor();
    assert.equal(await page.locator('[data-testid="profile-window"] [data-action]').count(), 0);
    await page.getByRole('button', { name: 'Закрыть' }).first().click();
  });

  it('the own window: "Невидимый" shows the last-seen card; a custom status failing to save keeps the window open', async () => {
    await page.evaluate((id) => window.__tuvimoPeople.openUserProfile({ userId: id }), ids[0]);
    const win = page.locator('[data-testid="profile-window"]');
    await win.locator('[data-testid="profile-custom-status"]').waitFor();
    await win.locator('.profile-hero__avatar').click();
    await page.getByRole('menuitemradio', { name: 'Невидимый' }).click();
    await win.locator('[data-testid="profile-last-seen"]', { hasText: 'был(-а) только что' }).waitFor();

    await server.control.breakRoute({ path: '/api/status', method: 'PUT', status: 500, body: { error: 'Сервер устал' }, times: 1 });
    await win.locator('.profile-custom__show').click();
    await win.getByLabel('Текст').fill('На обеде');
    await win.getByRole('button', { name: 'Закрыть' }).click();
    await win.locator('[data-testid="profile-custom-status"] .profile-error', { hasText: 'Сервер устал' }).waitFor();
    assert.equal(await win.count(), 1);
    // The next close saves for real and closes.
    await win.getByRole('button', { name: 'Закрыть' }).click();
    await win.waitFor({ state: 'detached' });
    const status = await apiCall(server, 'GET', '/api/profile', { token: (await server.control.signIn(ann.email)).token });
    assert.equal(status.status.custom_text, 'На обеде');
  });

  it("another user's window: the share link, a role given and a refused removal undone, recent items opening the chat; a narrow screen gets the full page", async () => {
    const annToken = (await server.control.signIn(ann.email)).token;
    const { role } = await apiCall(server, 'POST', `/api/guilds/${guildId}/roles`, { token: annToken, body: { name: 'Crew', color: '#22aa88', priority: 3 } });
    const chat = (await apiCall(server, 'POST', '/api/direct-messages', { token: annToken, body: { user_id: ids[1] } })).channel_id;
    await server.control.seedMessaging({
      messages: [
        { channel_id: chat, user_id: ids[1], content: 'Привет из прошлого', created_at: '2026-01-02T10:00:00Z' },
        { channel_id: chat, user_id: ids[0], content: '', message_subtype: 'call_missed', created_at: '2026-01-02T10:05:00Z' },
      ],
    });
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.evaluate(([b, g]) => window.__tuvimoPeople.openUserProfile({ userId: b, guildId: g }), [ids[1], guildId]);
    const win = page.locator('[data-testid="profile-window"]');
    assert.equal(await win.getAttribute('data-full-page'), null);

    await win.locator('.profile-identity__copy').click();
    await win.locator('.profile-identity__copied', { hasText: 'Ссылка скопирована' }).waitFor();
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), new RegExp(bob.username));

    await win.getByRole('button', { name: 'Изменить роли' }).click();
    await page.getByRole('menuitem', { name: 'Crew' }).click();
    await win.locator(`.profile-role[data-role-id="${role.id}"]`).waitFor();
    await eventually(async () => (await apiCall(server, 'GET', `/api/guilds/${guildId}/members/${ids[1]}`, { token: annToken })).member?.roles?.some((r) => r.id === role.id), { message: 'the role on the server' });
    await server.control.breakRoute({ path: `/api/guilds/${guildId}/roles/remove`, method: 'POST', status: 403, body: { error: 'Нельзя' }, times: 1 });
    await win.getByRole('button', { name: 'Удалить: Crew' }).click();
    await win.locator('.profile-error', { hasText: 'Нельзя' }).waitFor();
    await win.locator(`.profile-role[data-role-id="${role.id}"]`).waitFor();

    await win.locator('.profile-recent__row.is-call', { hasText: 'Пропущенный звонок' }).waitFor();
    await win.locator('.profile-recent__row', { hasText: 'Привет из прошлого' }).click();
    await win.waitFor({ state: 'detached' });
    await page.locator('.chat-message', { hasText: 'Привет из прошлого' }).first().waitFor();

    await page.setViewportSize({ width: 600, height: 800 });
    try {
      await page.evaluate((a) => window.__tuvimoPeople.openUserProfile({ userId: a }), ids[0]);
      await page.locator('[data-testid="profile-window"][data-full-page="true"]').waitFor();
      // No backdrop to press on a full page: only the close button closes it.
      await page.getByRole('button', { name: 'Закрыть' }).first().click();
      await win.waitFor({ state: 'detached' });
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  it('with privacy_call "friends" the call is offered only once the request is accepted, in the window and the user menu', async () => {
    const bobToken = (await server.control.signIn(bob.email)).token;
    await apiCall(server, 'PUT', '/api/profile', { token: bobToken, body: { privacy_call: 'friends' } });
    await apiCall(server, 'POST', '/api/friends/request', { token: bobToken, body: { user_id: ids[0] } });
    await page.evaluate((b) => window.__tuvimoPeople.openUserProfile({ userId: b }), ids[1]);
    const win = page.locator('[data-testid="profile-window"]');
    const accept = win.getByRole('button', { name: 'Принять запрос' });
    await accept.waitFor();
    assert.equal(await win.locator('[data-action="call"]').count(), 0);
    await accept.click();
    await win.locator('[data-action="call"]').waitFor();
    await win.getByRole('button', { name: 'Закрыть' }).click();
    await win.waitFor({ state: 'detached' });
    await page.evaluate((b) => window.__tuvimoPeople.openUserMenu({ user: { id: b, username: 'bob' }, x: 300, y: 200 }), ids[1]);
    await page.getByRole('menuitem', { name: 'Позвонить' }).waitFor();
    await page.keyboard.press('Escape');
  });

  it('a private-message report after an account switch is refused with the session text and sends nothing', async () => {
    await page.evaluate(() => window.__tuvimoPeople.openReport({ type: 'message', id: 5, privateMessage: { frame: 'sealed' } }));
    const form = page.locator('[data-testid="report-form"]');
    await form.locator('textarea').fill('He keeps sending scam links');
    // Bob's sign-in taking this page's session stands for the account switch.
    const other = (await server.control.signIn(bob.email)).token;
    await page.evaluate((token) => window.__tuvimoPeople.setSessionToken(token), other);
    await server.control.clearRequests();
    await form.getByRole('button', { name: 'Отправить жалобу' }).click();
    await form.locator('.report-form__error', { hasText: 'Сессия изменилась. Откройте жалобу из чата заново.' }).waitFor();
    assert.equal((await server.control.requests({ path: '/api/reports' })).filter((r) => r.method === 'POST').length, 0);
  });
});
