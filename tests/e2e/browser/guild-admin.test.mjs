// Guild administration end to end: an owner and a member in their own browsers, a second admin
// through the API. Role and channel saves keep what the dialogs do not show, a webhook's secret
// shows once and posts live, a timeout refuses the member's sends while the menu ticks, a refused
// ban keeps the member, another admin's kick reaches the open audit tab only when it matches, the
// bots tab and the account's bots page.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const MANAGE_GUILD = 1n;
const KICK_MEMBERS = 32n;
const MANAGE_BOTS = 4194304n;
const MANAGE_MESSAGES = 256n;

const list = (page) => page.locator('[data-testid="channel-list"]');
const row = (page, name) => list(page).locator('.channel-list__row', { has: page.locator('.channel-list__name', { hasText: new RegExp(`^${name}$`) }) });
const dialog = (page) => page.locator('.guild-settings');

async function openGuildSettings(page, tab) {
  await list(page).locator('.channel-list__title').click();
  await page.locator('[data-menu-item-id="server-settings"]').click();
  await dialog(page).locator(`[data-tab="${tab}"]`).click();
}
async function closeGuildSettings(page) {
  await page.keyboard.press('Escape');
  await dialog(page).waitFor({ state: 'detached' });
}

describe('guild administration', () => {
  let server;
  let clients = [];
  let owner;
  let member;
  let ownerPage;
  let memberPage;
  let tokens;
  let guild;
  let ids;
  let names;

  const as = (who, method, path, body) => apiCall(server, method, path, { token: tokens[who], body });
  const channelNamed = async (name) => (await as('owner', 'GET', `/api/guilds/${guild.id}/channels`)).channels.find((c) => c.name === name);

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient()]);
    const people = [freshUser('aown'), freshUser('amem'), freshUser('aadm'), freshUser('ax1'), freshUser('ax2')];
    const accounts = await Promise.all(people.map((p) => createAccount(server, p)));
    [owner, member] = accounts;
    const sessions = await Promise.all(people.map((p) => server.control.signIn(p.email)));
    const keys = ['owner', 'member', 'admin', 'extra1', 'extra2'];
    tokens = Object.fromEntries(keys.map((k, i) => [k, sessions[i].token]));
    ids = Object.fromEntries(keys.map((k, i) => [k, accounts[i].user.id]));
    names = Object.fromEntries(keys.map((k, i) => [k, people[i].username]));
    const made = await as('owner', 'POST', '/api/guilds', { name: 'Админка', slug: 'admin_e2e' });
    guild = made.guild ?? made;
    const { code } = await as('owner', 'POST', `/api/guilds/${guild.id}/invites`, {});
    for (const who of ['member', 'admin', 'extra1', 'extra2']) await as(who, 'POST', '/api/invites/join', { code });
    // The admin may kick; the member may open the settings but not manage bots.
    const roles = {};
    for (const [name, bits] of [['Мод', KICK_MEMBERS], ['Помощник', MANAGE_GUILD]]) {
      await as('owner', 'POST', `/api/guilds/${guild.id}/roles`, { name, permissions: bits.toString(), priority: 5 });
    }
    for (const r of (await as('owner', 'GET', `/api/guilds/${guild.id}/roles`)).roles) roles[r.name] = r.id;
    await as('owner', 'POST', `/api/guilds/${guild.id}/roles/assign`, { user_id: ids.admin, role_id: roles['Мод'] });
    await as('owner', 'POST', `/api/guilds/${guild.id}/roles/assign`, { user_id: ids.member, role_id: roles['Помощник'] });
    [ownerPage, memberPage] = await Promise.all([signedInWithHooks(clients[0], server, owner), signedInWithHooks(clients[1], server, member)]);
    await Promise.all([ownerPage, memberPage].map((p) => row(p, 'general').waitFor()));
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop()]);
  });

  it('a renamed role keeps MANAGE_BOTS, and a "mentions" channel renamed stays "mentions"', async () => {
    const { role } = await as('owner', 'POST', `/api/guilds/${guild.id}/roles`, { name: 'Боты', permissions: (MANAGE_BOTS | MANAGE_MESSAGES).toString() });
    assert.ok(role, 'role made');
    await openGuildSettings(ownerPage, 'roles');
    await dialog(ownerPage).locator(`[data-role-id="${role.id}"] button`, { hasText: 'Редактировать' }).click();
    await dialog(ownerPage).getByLabel('Название роли').fill('Автоматы');
    await dialog(ownerPage).getByRole('button', { name: 'Сохранить', exact: true }).click();
    await dialog(ownerPage).locator(`[data-role-id="${role.id}"]`, { hasText: 'Автоматы' }).waitFor();
    const saved = (await as('owner', 'GET', `/api/guilds/${guild.id}/roles`)).roles.find((r) => r.id === role.id);
    assert.equal(BigInt(saved.permissions), MANAGE_BOTS | MANAGE_MESSAGES);
    const guildSaves = (await server.control.requests({ path: `/api/guilds/${guild.id}` })).filter((r) => r.method === 'PATCH');
    assert.equal(guildSaves.length, 0, 'an open dialog saves nothing by itself');
    await closeGuildSettings(ownerPage);

    const made = await as('owner', 'POST', '/api/channels', { name: 'tidings', guild_id: guild.id, type: 'text' });
    const channel = made.channel ?? made;
    await as('owner', 'PATCH', `/api/channels/${channel.id}`, { notification_settings: { level: 'mentions' } });
    await row(ownerPage, 'tidings').click({ button: 'right' });
    await ownerPage.locator('[data-menu-item-id="edit-channel"]').click();
    // The dialog reads the channel afresh first; the webhooks block comes with it.
    await ownerPage.locator('[data-testid="webhooks"]').waitFor();
    assert.equal(await ownerPage.getByLabel('Уведомления канала').inputValue(), 'mentions', 'the dialog shows the stored level');
    await ownerPage.getByLabel('Название канала').fill('vesti');
    const patched = ownerPage.waitForRequest((r) => r.method() === 'PATCH' && r.url().endsWith(`/api/channels/${channel.id}`));
    await ownerPage.getByRole('button', { name: 'Сохранить', exact: true }).click();
    assert.equal((await patched).postDataJSON().notification_settings, undefined, 'an untouched level is not sent');
    await row(ownerPage, 'vesti').waitFor();
    const stored = await as('owner', 'GET', `/api/channels/${channel.id}`);
    assert.equal((stored.channel ?? stored).settings.notification_settings.level, 'mentions');
  });

  it("a webhook's request text shows once; a POST with its token reaches the member live", async () => {
    await row(ownerPage, 'general').click({ button: 'right' });
    await ownerPage.locator('[data-menu-item-id="edit-channel"]').click();
    const hooks = ownerPage.locator('[data-testid="webhooks"]');
    await hooks.locator('summary').click();
    await hooks.getByLabel('Имя вебхука').fill('CI');
    await hooks.getByRole('button', { name: 'Создать' }).click();
    const text = await hooks.locator('.guild-admin-secret').textContent();
    const [, url] = text.match(/^POST (\S+)/);
    const [, token] = text.match(/Bearer (\S+)/);
    await ownerPage.keyboard.press('Escape');

    await row(memberPage, 'general').click();
    const answer = await fetch(url, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: JSON.stringify({ content: 'сборка зелёная' }) });
    assert.equal(answer.status, 201);
    await memberPage.locator('.chat-message__text', { hasText: 'сборка зелёная' }).waitFor();

    await row(ownerPage, 'general').click({ button: 'right' });
    await ownerPage.locator('[data-menu-item-id="edit-channel"]').click();
    await hooks.locator('summary').click();
    await hooks.locator('[data-webhook-id]').first().waitFor();
    assert.equal(await hooks.locator('[data-testid="webhook-secret"]').count(), 0);
    assert.ok(!(await hooks.textContent()).includes(token));
    await ownerPage.keyboard.press('Escape');
  });

  it("a one-minute timeout refuses the member's send while the menu's time left ticks; a refused ban asks first and keeps the member", async () => {
    await row(memberPage, 'general').click();
    await memberPage.locator('.chat-composer__input').waitFor();
    const menuFor = (userId, name) => ownerPage.evaluate(([id, gid, n]) => window.__tuvimoPeople.openUserMenu({ user: { id, username: n }, x: 300, y: 200, guildId: gid }), [userId, guild.id, name]);
    await menuFor(ids.member, member.username);
    await ownerPage.locator('[data-menu-id="timeout"]').click();
    await ownerPage.locator('[data-testid="timeout-page"] button', { hasText: '1 минута' }).click();
    await eventually(async () => (await as('owner', 'GET', `/api/guilds/${guild.id}/members/${ids.member}`)).member.timeout_expires_at, { message: 'the timeout is stored' });

    await memberPage.locator('.chat-composer__status').waitFor();

    const entry = ownerPage.locator('[data-menu-id="timeout"]');
    const first = await entry.textContent();
    assert.match(first, /· \d:\d\d$/);
    await eventually(async () => (await entry.textContent()) !== first, { message: 'the time left ticks' });
    await ownerPage.keyboard.press('Escape');
    await ownerPage.locator('[data-testid="moderation-block"]').waitFor({ state: 'detached' });
    await as('owner', 'POST', `/api/guilds/${guild.id}/members/timeout/lift`, { user_id: ids.member });
    await memberPage.locator('.chat-composer__input').waitFor();

    await ownerPage.route(/\/members\/ban$/, (route) => route.fulfill({ status: 403, contentType: 'application/json', body: JSON.stringify({ error: 'Нет права банить' }) }));
    await menuFor(ids.member, member.username);
    await ownerPage.locator('[data-menu-id="ban"]').click();
    const confirm = ownerPage.locator('.confirm-dialog');
    await confirm.locator('.confirm-dialog__message', { hasText: 'забанить этого участника' }).waitFor();
    await confirm.getByRole('button', { name: 'Забанить' }).click();
    await ownerPage.locator('.guild-admin-notice', { hasText: 'Забанить' }).waitFor();
    await ownerPage.unroute(/\/members\/ban$/);
    assert.ok((await as('owner', 'GET', `/api/guilds/${guild.id}/members`)).members.some((m) => m.user_id === ids.member));
  });

  it("another admin's kick shows atop the open audit tab only when it matches the search", async () => {
    await openGuildSettings(ownerPage, 'audit');
    const tab = dialog(ownerPage).locator('[data-testid="audit-tab"]');
    const searched = ownerPage.waitForResponse((r) => r.url().includes('/audit-log') && r.url().includes('q='));
    await tab.getByLabel('Поиск по журналу').fill(names.extra1);
    await searched;
    await as('admin', 'POST', `/api/guilds/${guild.id}/members/kick`, { user_id: ids.extra2 });
    await as('admin', 'POST', `/api/guilds/${guild.id}/members/kick`, { user_id: ids.extra1 });
    // The two entries come over one socket in this order: once the second shows, the first would have.
    await tab.locator('[data-audit-type="member_kick"]', { hasText: names.extra1 }).waitFor();
    const shown = await tab.locator('[data-audit-type="member_kick"]').allTextContents();
    assert.equal(shown.length, 1, shown.join(' | '));
    assert.ok(shown[0].includes(names.extra1), shown[0]);
    await closeGuildSettings(ownerPage);
  });

  it('the bots tab: "@My_Bot" finds my_bot, a saved bit reaches the server, and without MANAGE_BOTS all is shown but disabled', async () => {
    const { bot } = await as('admin', 'POST', '/api/bots', { username: 'my_bot', display_name: 'Мой бот' });
    await openGuildSettings(ownerPage, 'bots');
    const tab = dialog(ownerPage).locator('[data-testid="bots-tab"]');
    const lookup = tab.getByLabel('Добавить бота');
    await lookup.fill('@My_Bot');
    assert.equal(await lookup.inputValue(), '@my_bot');
    const asked = ownerPage.waitForRequest((r) => r.url().includes('/bots/lookup'));
    await tab.getByRole('button', { name: 'Найти' }).click();
    assert.equal(new URL((await asked).url()).searchParams.get('username'), 'my_bot');
    await tab.locator('[data-testid="bot-found"]').getByRole('button', { name: 'Добавить' }).click();
    await tab.locator(`[data-bot-id="${bot.id}"]`).waitFor();
    await tab.locator(`[data-bot-id="${bot.id}"] [aria-expanded]`).click();
    const panel = tab.locator('[data-testid="bot-permissions"]');
    const box = panel.locator(`input[data-bit="${MANAGE_MESSAGES}"]`);
    const was = await box.isChecked();
    await box.click();
    await panel.getByRole('button', { name: 'Сохранить права' }).click();
    await eventually(async () => ((BigInt((await as('owner', 'GET', `/api/guilds/${guild.id}/bots/${bot.id}/permissions`)).permissions) & MANAGE_MESSAGES) !== 0n) !== was, { message: 'the bit is saved' });
    await closeGuildSettings(ownerPage);

    await openGuildSettings(memberPage, 'bots');
    const view = dialog(memberPage).locator('[data-testid="bots-tab"]');
    await view.getByText('Режим просмотра', { exact: false }).waitFor();
    await view.locator(`[data-bot-id="${bot.id}"]`).waitFor();
    assert.ok(await view.getByLabel('Добавить бота').isDisabled());
    assert.ok(await view.locator(`[data-bot-id="${bot.id}"]`).getByRole('button', { name: 'Удалить' }).isDisabled());
    await closeGuildSettings(memberPage);
  });

  it('a bot made with a login only sends {username}; its token shows once, and a revoked one is struck through', async () => {
    await ownerPage.locator('.user-panel').getByRole('button', { name: 'Настройки' }).click();
    await ownerPage.locator('[data-section="bots"]').first().click();
    const page = ownerPage.locator('[data-testid="bot-accounts"]');
    await page.getByRole('button', { name: 'Создать бота' }).click();
    await page.locator('[data-testid="bot-create"] input').first().fill('Helper-Bot 1');
    assert.equal(await page.locator('[data-testid="bot-create"] input').first().inputValue(), 'helperbot1');
    const created = ownerPage.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/bots'));
    await page.getByRole('button', { name: 'Создать', exact: true }).click();
    assert.deepEqual((await created).postDataJSON(), { username: 'helperbot1' });
    const issued = page.locator('[data-testid="bot-token-issued"]');
    const token = (await issued.locator('code').textContent()).trim();
    assert.ok(token.length > 16);
    await issued.getByRole('button', { name: 'Скопировать и закрыть' }).click();
    await issued.waitFor({ state: 'detached' });
    assert.ok(!(await page.textContent()).includes(token));

    await page.locator('[data-bot-id] [aria-expanded]').first().click();
    const tokenRow = page.locator('[data-token-id]').first();
    await tokenRow.waitFor();
    await tokenRow.getByRole('button', { name: 'Отозвать' }).click();
    await page.locator('[data-token-id][data-revoked]').waitFor();
    assert.equal(await page.locator('[data-token-id][data-revoked]').getByRole('button').count(), 0);
    await ownerPage.keyboard.press('Escape');
  });
});
