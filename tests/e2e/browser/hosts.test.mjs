// Guilds on other hosts with two reference servers: joining a guild of the second host from the
// first, the guilds of each host recognised from the other through the saved sessions, and each
// host only ever receiving its own token.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, eventually, freshPage, freshUser, guildOn, openThroughPreview, posts, signedInOn } from './sign-in-steps.mjs';

describe('guilds on other hosts', () => {
  let client;
  let home;
  let far;

  before(async () => {
    [home, far, client] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true }), startClient()]);
  });

  after(async () => {
    await Promise.all([client?.close(), home?.stop(), far?.stop()]);
  });

  it('a guild of the second host is joined from the first and each host is then known from the other', async () => {
    await guildOn(far, { name: 'Far guild', slug: 'far_guild' });
    const who = await createAccount(home, freshUser('traveller'));
    const { token } = await home.control.signIn(who.email);
    const { guild: homeGuild } = await apiCall(home, 'POST', '/api/guilds', { token, body: { name: 'Home guild', slug: 'home_guild' } });
    await far.control.clearRequests();

    const page = await freshPage(client);
    await signedInOn(page, client, home, who);
    // The signed-in client reads the guild list, which keeps this host's snapshot.
    await eventually(() => page.evaluate(() => !!localStorage.getItem('tuvimo.hostGuildSnapshots')?.includes('home_guild')), {
      message: 'the home snapshot',
    });

    await openThroughPreview(page, client, 'far_guild', far, far);
    assert.equal((await posts(home, '/api/federation/join-guild')).length, 1);
    const farProfile = await eventually(async () =>
      (await far.control.requests({ path: '/api/profile' })).find((r) => r.auth === 'valid'),
    );
    assert.ok(farProfile.user_id, 'the far host serves its own session');

    // Back home through the saved session: the home guild is recognised on the far host.
    await openThroughPreview(page, client, 'home_guild', home, home);
    // And the far guild from home, again without a second join.
    await openThroughPreview(page, client, 'far_guild', far, far);
    assert.equal((await posts(home, '/api/federation/join-guild')).length, 1, 'opened through the saved session');
    assert.equal((await posts(far, '/federation/v1/join')).length, 1);
    const opened = await page.evaluate(() => JSON.parse(localStorage.getItem('tuvimo.hostGuildSnapshots')));
    assert.deepEqual(Object.keys(opened).sort(), [far.baseUrl, home.baseUrl].sort());
    assert.deepEqual(opened[home.baseUrl].items.map((i) => i.guild.id), [homeGuild.id]);

    // Each host saw only valid tokens of its own sessions, never the other host's token.
    for (const server of [home, far]) {
      const seen = await server.control.requests();
      const foreign = seen.filter((r) => r.auth === 'invalid');
      assert.deepEqual(foreign, [], `${server.baseUrl} received a token that is not its own`);
    }
    await page.close();
  });
});
