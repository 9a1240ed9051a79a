// The composer's aids in a guild channel, against the reference server: "@" offers ten members and
// the roles, the keys walk from members into roles and insert a token; "/" lists a bot's commands
// and a filled command sends exactly its command line.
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
      body: { guild_id: guild.id, commands: [{ name: 'echo', description: 'Says it back', options: [{ name: 'text', type: 'string', required: true }] }] },
    });
    general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token })).channels.find((c) => c.name === 'general');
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
});
