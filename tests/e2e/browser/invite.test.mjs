// The invite page and the guest preview against the reference server: a signed-out visitor is
// sent through sign-in and joins exactly once; a member who presses join is taken to the guild.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient, waitForSelector } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import {
  apiCall,
  chooseHost,
  createAccount,
  eventually,
  freshPage,
  freshUser,
  guildOn,
  signInWithPassword,
  signedInOn,
  waitSignedIn,
} from './sign-in-steps.mjs';

/** Records every history entry the page's router writes, to see where a button navigated. */
async function recordNavigation(page) {
  await page.evaluate(() => {
    window.__navigations = [];
    for (const name of ['pushState', 'replaceState']) {
      const original = history[name].bind(history);
      history[name] = (state, title, url) => {
        window.__navigations.push({ state: state?.usr ?? null, url: String(url ?? '') });
        return original(state, title, url);
      };
    }
  });
  return () => page.evaluate(() => window.__navigations);
}

describe('invite page and guest preview', () => {
  let client;
  let server;

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('signed out: the invite leads through sign-in, and exactly one join reaches the server', async () => {
    const { guild, token } = await guildOn(server, { name: 'Чайная комната', description: 'Про чай' });
    const { code } = await apiCall(server, 'POST', `/api/guilds/${guild.id}/invites`, { token, body: {} });
    const who = await createAccount(server, freshUser('invited'));
    const page = await freshPage(client);
    await chooseHost(page, client, server);
    await page.goto(`${client.baseUrl}/#/invite/${encodeURIComponent(code)}`);
    await waitForSelector(page, '.invite-card__main');
    assert.equal(await page.locator('.invite-card__name').textContent(), 'Чайная комната');
    assert.equal(await page.locator('.invite-card__count').textContent(), 'Участников: 1');
    assert.equal(await page.locator('.invite-card__main').textContent(), 'Войти, чтобы вступить');
    await server.control.clearRequests();
    await page.locator('.invite-card__main').click();
    await waitForSelector(page, '#email');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tuvimo.pendingInviteCode')), code);
    await signInWithPassword(page, who);
    await waitSignedIn(page);

    const joins = async () => (await server.control.requests({ path: '/api/invites/join' })).filter((r) => r.method === 'POST');
    const [join] = await eventually(async () => {
      const seen = await joins();
      return seen.length ? seen : null;
    }, { message: 'the join request' });
    assert.equal(join.status, 200);
    assert.equal(join.user_id, who.user.id);
    await page.waitForTimeout(2000);
    assert.equal((await joins()).length, 1, 'exactly one join');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tuvimo.pendingInviteCode')), null);
    const { token: memberToken } = await server.control.signIn(who.email);
    const mine = await apiCall(server, 'GET', '/api/guilds', { token: memberToken });
    assert.deepEqual(mine.guilds.map((g) => g.id), [guild.id]);
    await page.close();
  });

  it('a member pressing join on the preview is taken to the guild', async () => {
    const { guild } = await guildOn(server, { name: 'Already here', slug: 'already_here' });
    const page = await freshPage(client);
    const who = await signedInOn(page, client, server);
    const { token } = await server.control.signIn(who.email);
    await apiCall(server, 'POST', `/api/guilds/${guild.id}/join`, { token, body: {} });

    await page.goto(`${client.baseUrl}/#/already_here`);
    await waitForSelector(page, '.tuvimo-preview-layer .invite-card__main');
    assert.equal(await page.locator('.invite-card__main').textContent(), 'Вступить');
    const navigations = await recordNavigation(page);
    await server.control.clearRequests();
    await page.locator('.invite-card__main').click();
    await page.locator('.tuvimo-preview-layer').waitFor({ state: 'detached' });
    const join = (await server.control.requests({ path: `/api/guilds/${guild.id}/join` })).filter((r) => r.method === 'POST');
    assert.deepEqual(join.map((r) => r.status), [409]);
    // A replace that keeps the address (the page saving its own state) is no move of its own.
    assert.deepEqual((await navigations()).filter((n) => n.url !== '')[0], { state: { slugType: 'guild', slugId: guild.id }, url: '#/' });
    assert.equal(await page.locator('.invite-card__error').count(), 0);
    // The client under the preview opens that guild: its list of channels is the one shown.
    await page.locator('.channel-list__title', { hasText: 'Already here' }).waitFor();
    await page.close();
  });

  it('a signed-in preview of a user opens the conversation with them', async () => {
    const peer = await createAccount(server, freshUser('peer'));
    const page = await freshPage(client);
    await signedInOn(page, client, server);
    await page.goto(`${client.baseUrl}/#/${peer.username}`);
    await waitForSelector(page, '.tuvimo-preview-layer .invite-card__main');
    await page.locator('.tuvimo-preview-layer .invite-card__main').click();
    await page.locator('.tuvimo-preview-layer').waitFor({ state: 'detached' });
    // The conversation is open: its composer addresses the user.
    await page.locator(`.chat-composer__input[data-placeholder*="${peer.username}"]`).waitFor();
    await page.close();
  });

  it('signed out: the preview parks the slug, and after sign-in returns to it signed in', async () => {
    await guildOn(server, { name: 'Open house', slug: 'open_house' });
    const who = await createAccount(server, freshUser('visitor'));
    const page = await freshPage(client);
    await chooseHost(page, client, server);
    await page.goto(`${client.baseUrl}/#/open_house`);
    await waitForSelector(page, '.invite-card__main');
    assert.equal(await page.locator('.invite-card__main').textContent(), 'Войти, чтобы вступить');
    await page.locator('.invite-card__main').click();
    await waitForSelector(page, '#email');
    await signInWithPassword(page, who);
    await waitSignedIn(page);
    // The signed-in client takes the record and shows the preview again, now with "join".
    await waitForSelector(page, '.tuvimo-preview-layer .invite-card__main');
    assert.equal(await page.locator('.invite-card__main').textContent(), 'Вступить');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tuvimo.pendingSlug')), null);
    await page.close();
  });
});
