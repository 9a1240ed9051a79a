// The composer's aids in a guild channel, against the reference server: "@" offers ten members and
// the roles, the keys walk from members into roles and insert a token; "/" lists a bot's commands
// and a filled command sends exactly its command line; user and channel options are picked from
// the guild's members and channels; the list keeps the height its handle gives it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshUser, openChatChannel, signedInWithHooks } from './sign-in-steps.mjs';

const input = (page) => page.locator('.chat-composer__input');
const options = (page, panel) => page.locator(`.${panel} [role="option"]`);
const shownText = async (page) => ((await input(page).textContent()) ?? '').replace(/\u00a0/g, ' ');

describe('composer aids in a guild channel', () => {
  let server;
  let client;
  let page;
  let guild;
  let general;
  let roles;
  let members;
  let lastSent;

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const owner = await createAccount(server, freshUser('aown'));
    const { token } = await server.control.signIn(owner.email);
    ({ guild } = await apiCall(server, 'POST', '/api/guilds', { token, body: { name: 'Aids' } }));
    const { code } = await apiCall(server, 'POST', `/api/guilds/${guild.id}/invites`, { token, body: {} });
    members = await Promise.all(Array.from({ length: 14 }, (_, i) => createAccount(server, freshUser(`m${String(i).padStart(2, '0')}`))));
    for (const m of members) {
      const session = await server.control.signIn(m.email);
      await apiCall(server, 'POST', '/api/invites/join', { token: session.token, body: { code } });
    }
    roles = [];
    for (const name of ['Alpha', 'Beta']) roles.push((await apiCall(server, 'POST', `/api/guilds/${guild.id}/roles`, { token, body: { name } })).role);
    const bot = await apiCall(server, 'POST', '/api/bots', { token, body: { username: 'echobot', display_name: 'Echo' } });
    await apiCall(server, 'POST', `/api/guilds/${guild.id}/bots`, { token, body: { bot_id: bot.bot.id } });
    await apiCall(server, 'PUT', '/api/bot/commands', {
      token: bot.token,
      body: { guild_id: guild.id, commands: [
          { name: 'echo', description: 'Says it back', options: [{ name: 'text', type: 'string', required: true }] },
          { name: 'warn', description: 'Warns a member', options: [{ name: 'who', type: 'user', required: true }, { name: 'where', type: 'channel' }, { name: 'as', type: 'role' }] },
        ],
      },
    });
    general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token })).channels.find((c) => c.name === 'general');
    lastSent = () => page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).at(-1)?.content ?? null);
    page = await signedInWithHooks(client, server, owner);
    await openChatChannel(page, general.id);
    await input(page).waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('"hi @" lists ten members and the two roles; ArrowDown from the tenth reaches the first role; Enter inserts the token', async () => {
    await input(page).click();
    await input(page).pressSequentially('hi @');
    await eventually(async () => (await options(page, 'mention-suggestions').count()) === 12, { message: '10 members and 2 roles' });
    const rows = await options(page, 'mention-suggestions').allTextContents();
    assert.ok(rows.slice(10).every((r, i) => r.includes(`@${roles[i].name}`)), `roles last: ${rows.slice(10)}`);
    for (let i = 0; i < 9; i += 1) await input(page).press('ArrowDown');
    const selected = () => page.locator('.mention-suggestions [role="option"][aria-selected="true"]').textContent();
    const tenth = await selected();
    assert.equal(tenth, rows[9]);
    await input(page).press('ArrowDown');
    assert.match(await selected(), /@Alpha/);
    await input(page).press('ArrowUp');
    await input(page).press('Enter');
    const username = tenth.match(/@(\S+)\s*$/)[1];
    const id = members.find((m) => m.username === username)?.user.id;
    assert.ok(id, `a member named ${username}`);
    await eventually(async () => (await shownText(page)) === `hi <@${id}> `, { message: `the member token (${await shownText(page)})` });
    assert.equal(await options(page, 'mention-suggestions').count(), 0);
  });

  it('"/" lists the bot commands; a filled required option and Enter send exactly the built line', async () => {
    await input(page).press('Control+a');
    await input(page).press('Delete');
    await input(page).pressSequentially('/');
    await eventually(async () => (await options(page, 'slash-commands').allTextContents()).some((t) => t.includes('echo')), { message: 'the bot command' });
    await input(page).press('Enter');
    const field = page.locator('.slash-command-form input').first();
    await field.waitFor();
    const before = await page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).length);
    await field.fill('hello world');
    await field.press('Enter');
    const sent = await eventually(
      () => page.evaluate((n) => {
        const list = window.__tuvimoChat.state().messages.filter((m) => m.id > 0);
        return list.length > n && list.at(-1).content;
      }, before),
      { message: 'the command line sent' },
    );
    assert.equal(sent, '/echo "hello world"');
  });

  it('a user and a channel option are picked from the guild by name; the line carries their tokens', async () => {
    await input(page).click();
    await input(page).pressSequentially('/warn');
    await eventually(async () => (await page.locator('.slash-commands [aria-selected="true"]').textContent())?.includes('/warn'), { message: 'warn ranked first' });
    await input(page).press('Enter');
    const who = page.locator('.slash-command-form [data-option="who"] .command-entity__search');
    await who.waitFor();
    assert.equal(await who.evaluate((el) => el === document.activeElement), true, 'the required option takes the focus');
    const target = members[3];
    await who.pressSequentially(target.username);
    const rows = page.locator('.slash-command-form [data-option="who"] [role="option"]');
    await eventually(async () => (await rows.count()) === 1, { message: `one member named ${target.username}` });
    await who.press('Enter');
    const chip = page.locator(`.slash-command-form [data-option="who"] [data-entity-token="<@${target.user.id}>"]`);
    await chip.waitFor();
    assert.match(await chip.textContent(), new RegExp(target.username));
    const where = page.locator('.slash-command-form [data-option="where"] .command-entity__search');
    await where.click();
    await where.pressSequentially('gen');
    await page.locator('.slash-command-form [data-option="where"] [role="option"]', { hasText: 'general' }).click();
    await page.locator(`.slash-command-form [data-option="where"] [data-entity-token="<#${general.id}>"]`).waitFor();
    await page.screenshot({ path: '/tmp/command-form.png' });
    await page.locator('.chat-composer__send').click();
    await eventually(async () => (await lastSent()) === `/warn <@${target.user.id}> <#${general.id}>`, { message: `the line with both tokens (${await lastSent()})` });
  });

  it('the command list keeps the height its handle gives it, by keys and by dragging', async () => {
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('tuvimo_settings') || '{}').commandPickerHeight);
    const list = page.locator('.slash-commands .guild-aids__list');
    const height = () => list.evaluate((el) => el.getBoundingClientRect().height);
    await input(page).click();
    await input(page).pressSequentially('/');
    await list.waitFor();
    assert.equal(await height(), 320);
    const handle = page.locator('.slash-commands .guild-aids__resize');
    await handle.focus();
    await handle.press('ArrowDown');
    await eventually(async () => (await height()) === 304 && (await stored()) === 304, { message: `the list 16 px lower, stored (${await height()}, ${await stored()})` });
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 60, { steps: 4 });
    await page.mouse.up();
    await eventually(async () => (await height()) === 364 && (await stored()) === 364, { message: `the list 60 px higher, stored (${await height()})` });
    await page.screenshot({ path: '/tmp/command-panel.png' });
    await input(page).press('Escape');
    await list.waitFor({ state: 'detached' });
    await input(page).press('Backspace');
  });
});
