// The server settings and menus as the owner meets them: opened from direct-message mode the owner
// is still the owner; Ctrl+Enter saves only from the general tab; Escape in a dialog opened over
// the settings closes only that dialog.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const list = (page) => page.locator('[data-testid="channel-list"]');
const row = (page, name) => list(page).locator('.channel-list__row', { has: page.locator('.channel-list__name', { hasText: new RegExp(`^${name}$`) }) });
const dialog = (page) => page.locator('.guild-settings');
const menuIds = (page) => page.locator('[data-menu-item-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-menu-item-id')));

describe('server settings as the owner meets them', () => {
  let server;
  let client;
  let page;
  let guild;
  let tokens;
  let ids;

  const as = (who, method, path, body) => apiCall(server, method, path, { token: tokens[who], body });
  /** The guild saves this page sent, their bodies in order. */
  const guildSaves = [];

  async function openSettings(tab) {
    await list(page).locator('.channel-list__title').click();
    await page.locator('[data-menu-item-id="server-settings"]').click();
    await dialog(page).locator(`[data-tab="${tab}"]`).click();
  }
  async function closeSettings() {
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
  }

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const people = [freshUser('sown'), freshUser('smem'), freshUser('sban')];
    const accounts = await Promise.all(people.map((p) => createAccount(server, p)));
    const sessions = await Promise.all(people.map((p) => server.control.signIn(p.email)));
    tokens = { owner: sessions[0].token, member: sessions[1].token, banned: sessions[2].token };
    ids = { owner: accounts[0].user.id, member: accounts[1].user.id, banned: accounts[2].user.id };
    const made = await as('owner', 'POST', '/api/guilds', { name: 'Мастерская', slug: 'workshop_e2e' });
    guild = made.guild ?? made;
    const { code } = await as('owner', 'POST', `/api/guilds/${guild.id}/invites`, {});
    await as('member', 'POST', '/api/invites/join', { code });
    await as('banned', 'POST', '/api/invites/join', { code });
    await as('owner', 'POST', `/api/guilds/${guild.id}/members/ban`, { user_id: ids.banned, reason: 'реклама' });
    await as('owner', 'POST', `/api/guilds/${guild.id}/roles`, { name: 'Помощник', permissions: '0', priority: 1 });
    page = await signedInWithHooks(client, server, people[0]);
    page.on('request', (r) => r.method() === 'PATCH' && r.url().endsWith(`/api/guilds/${guild.id}`) && guildSaves.push(r.postDataJSON()));
    await row(page, 'general').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('from direct-message mode the rail menu and the settings still treat the owner as the owner', async () => {
    // A session that starts in direct-message mode has read no member record of any guild.
    await page.locator('.guild-rail__dm').click();
    await list(page).waitFor({ state: 'detached' });
    await page.reload();
    await page.locator('.chat-view').waitFor();
    await page.locator('.guild-rail__guild[aria-label="Мастерская"]').click({ button: 'right' });
    await page.locator('[data-menu-item-id="delete-guild"]').waitFor();
    const shown = await menuIds(page);
    assert.ok(!shown.includes('leave-guild') && !shown.includes('report-guild'), shown.join(', '));
    await page.locator('[data-menu-item-id="edit-guild"]').click();
    await dialog(page).locator('[data-tab="members"]').click();
    const memberRow = dialog(page).locator(`[data-member-id="${ids.member}"]`);
    await memberRow.getByRole('button', { name: 'Выгнать' }).waitFor();
    await memberRow.getByRole('button', { name: 'Забанить' }).waitFor();
    await dialog(page).locator('[data-tab="bots"]').click();
    await dialog(page).locator('[data-testid="bots-tab"]').waitFor();
    assert.equal(await dialog(page).getByText('Режим просмотра', { exact: false }).count(), 0, 'the bots tab is not read-only for the owner');
    await closeSettings();
    await page.locator('.guild-rail__guild[aria-label="Мастерская"]').click();
    await row(page, 'general').waitFor();
  });

  it('the tabs show what a moderator needs: member marks and join times, ban dates, the owner\'s delete', async () => {
    await openSettings('members');
    const ownerRow = dialog(page).locator(`[data-member-id="${ids.owner}"]`);
    await ownerRow.locator('.guild-admin-badge', { hasText: 'Создатель' }).waitFor();
    const memberRow = dialog(page).locator(`[data-member-id="${ids.member}"]`);
    assert.match(await memberRow.locator('[data-joined]').textContent(), /^(только что|\d+ мин\. назад)$/);
    assert.equal(await memberRow.locator('.guild-admin-badge', { hasText: 'Создатель' }).count(), 0);
    await dialog(page).locator('[data-tab="bans"]').click();
    const ban = dialog(page).locator('[data-testid="bans-tab"] .guild-admin-item');
    await ban.getByText('реклама').waitFor();
    assert.equal(await ban.locator('[data-banned-at]').textContent(), await page.evaluate(() => new Date().toLocaleDateString('ru')));
    await ban.getByRole('button', { name: 'Разбанить' }).waitFor();
    await dialog(page).locator('[data-tab="general"]').click();
    await dialog(page).locator('[data-testid="delete-guild"]', { hasText: 'Удалить сервер' }).waitFor();
    await closeSettings();
  });

  it('the invite list says how often an invite was used, in words', async () => {
    await list(page).locator('.channel-list__title').click();
    await page.locator('[data-menu-item-id="create-invite"]').click();
    const rows = page.locator('[data-testid="guild-invites"] .invites-row');
    await rows.first().waitFor();
    const { invites } = await as('owner', 'GET', `/api/guilds/${guild.id}/invites`);
    for (const invite of invites) {
      const want = invite.max_uses ? `Использовано ${invite.uses_count ?? 0} из ${invite.max_uses}` : `Использовано ${invite.uses_count ?? 0}, без ограничения`;
      await page.locator(`[data-testid="guild-invites"] [data-code="${invite.code}"] .invites-hint`, { hasText: want }).waitFor();
    }
    await page.keyboard.press('Escape');
    await page.locator('[data-testid="guild-invites"]').waitFor({ state: 'detached' });
  });

  it("Ctrl+Enter in the roles tab neither saves the general tab's copy nor closes the settings", async () => {
    await openSettings('general');
    await dialog(page).getByLabel('Название сервера').fill('Черновик');
    // Another admin renames the server meanwhile: a stale save would overwrite it.
    await as('owner', 'PATCH', `/api/guilds/${guild.id}`, { name: 'Новое имя' });
    const before = guildSaves.length;
    await dialog(page).locator('[data-tab="roles"]').click();
    await dialog(page).getByRole('button', { name: 'Создать роль' }).waitFor();
    await page.keyboard.press('Control+Enter');
    // Back in the general tab the same keys save what it shows, and close the dialog.
    await dialog(page).locator('[data-tab="general"]').click();
    await dialog(page).getByLabel('Название сервера').fill('Итог');
    await page.keyboard.press('Control+Enter');
    await dialog(page).waitFor({ state: 'detached' });
    const saves = guildSaves.slice(before);
    assert.equal(saves.length, 1, 'one save, from the general tab');
    assert.equal(saves[0].name, 'Итог');
  });

  it('Escape in the role editor or a confirmation over the settings closes only that one', async () => {
    await openSettings('roles');
    await dialog(page).getByRole('button', { name: 'Создать роль' }).click();
    const editor = page.getByRole('dialog', { name: 'Создать роль' });
    await editor.waitFor();
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
    const roleRow = dialog(page).locator('[data-role-id]', { hasText: 'Помощник' });
    await roleRow.getByRole('button', { name: 'Удалить' }).click();
    const confirm = page.locator('.confirm-dialog');
    await confirm.waitFor();
    await page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
    // The settings stay and still answer: another tab opens in them.
    await dialog(page).locator('[data-tab="audit"]').click();
    await dialog(page).locator('[data-testid="audit-tab"]').waitFor();
    assert.equal(await dialog(page).count(), 1);
    await closeSettings();
  });

  it('a member kicked in the settings leaves the member list beside the channel at once', async () => {
    const panelRow = page.locator(`.member-panel [data-member-id="${ids.member}"]`);
    await panelRow.waitFor();
    await openSettings('members');
    await dialog(page).locator(`[data-member-id="${ids.member}"]`).getByRole('button', { name: 'Выгнать' }).click();
    await page.locator('.confirm-dialog').getByRole('button', { name: 'Удалить' }).click();
    await dialog(page).locator(`[data-member-id="${ids.member}"]`).waitFor({ state: 'detached' });
    await closeSettings();
    await panelRow.waitFor({ state: 'detached' });
  });
});
