// Server access in a browser: sessions on two servers at once, the main socket across a server
// restart, snapshot reads while the server is down, and sign-out across a reload.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startClient, waitForSelector } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import {
  apiCall,
  createAccount,
  eventually,
  freshPage,
  freshUser,
  guildOn,
  openThroughPreview,
  posts,
  selectedBase,
  signOutButton,
  signedInOn,
  socketOf,
  waitSignedIn,
} from './sign-in-steps.mjs';

const SECRET = 'server-access-e2e-secret-0123456789abcdef';

/** A server whose data and tokens survive a restart on the same port. */
async function restartableServer() {
  const dir = mkdtempSync(join(tmpdir(), 'tuvimo-e2e-server-'));
  const options = { quiet: true, db: join(dir, 'tuvimo.sqlite'), env: { TUVIMO_JWT_SECRET: SECRET } };
  let server = await startReferenceServer(options);
  const port = server.port;
  return {
    get current() {
      return server;
    },
    stop: () => server.stop(),
    async start() {
      server = await startReferenceServer({ ...options, args: ['--port', String(port)] });
      return server;
    },
    async remove() {
      await server.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

describe('server access', () => {
  let client;

  before(async () => {
    client = await startClient();
  });

  after(async () => {
    await client?.close();
  });

  it('holds sessions on two servers at once; switching between them and reloading keeps both', async () => {
    const [home, far] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true })]);
    try {
      await guildOn(far, { name: 'Far guild', slug: 'far_guild' });
      const who = await createAccount(home, freshUser('twohosts'));
      const { token } = await home.control.signIn(who.email);
      await apiCall(home, 'POST', '/api/guilds', { token, body: { name: 'Home guild', slug: 'home_guild' } });
      const page = await freshPage(client);
      await signedInOn(page, client, home, who);
      await eventually(() => page.evaluate(() => !!localStorage.getItem('tuvimo.hostGuildSnapshots')?.includes('home_guild')));
      await openThroughPreview(page, client, 'far_guild', far, far);
      await openThroughPreview(page, client, 'home_guild', home, home);

      await page.reload();
      await waitSignedIn(page);
      assert.equal(await selectedBase(page), home.baseUrl);
      await far.control.clearRequests();
      await openThroughPreview(page, client, 'far_guild', far, far);
      assert.equal((await posts(home, '/api/federation/join-guild')).length, 1, 'the far session survived the reload');
      await page.reload();
      await waitSignedIn(page);
      assert.equal(await selectedBase(page), far.baseUrl);
      const farUser = await eventually(async () => (await far.control.requests({ path: '/api/profile' })).find((r) => r.auth === 'valid'));
      // A first connect that the loaded page loses is tried again after 1, 2, 4 and 8 s: past 15 s.
      await socketOf(far, farUser.user_id, 30_000).catch(async (error) => {
        // Where the page went instead: home again, or still the far server without a socket.
        throw new Error(`${error.message}; the page is on ${await selectedBase(page)} (home ${home.baseUrl}), sockets at home: ${JSON.stringify((await home.control.sockets()).map((s) => s.user_id))}`);
      });
      await page.close();
    } finally {
      await Promise.all([home.stop(), far.stop()]);
    }
  });

  it('two tabs: when tab 2 switches host, tab 1 never sends its token there and follows by reloading', async () => {
    const [home, far] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true })]);
    try {
      await guildOn(far, { name: 'Far tab guild', slug: 'far_tab_guild' });
      const tab1 = await freshPage(client);
      const who = await signedInOn(tab1, client, home);
      await socketOf(home, who.user.id);
      const tab2 = await client.newPage();
      await tab2.goto(`${client.baseUrl}/#/`);
      await waitSignedIn(tab2);
      await far.control.clearRequests();

      // Tab 1 keeps working while tab 2 moves: its socket is cut and its lists reload.
      const busy = tab1
        .evaluate(async (farBase) => {
          const switched = () => JSON.parse(localStorage.getItem('tuvimo.selectedHost') || 'null')?.api_base_url === farBase;
          for (let i = 0, after = 0; i < 600 && after < 10; i++) {
            if (switched()) after++;
            window.dispatchEvent(new Event('online'));
            await new Promise((resolve) => setTimeout(resolve, 50));
          }
        }, far.baseUrl)
        .catch(() => undefined); // the reload ends the loop
      await openThroughPreview(tab2, client, 'far_tab_guild', far, far);
      await busy;

      const farUser = await eventually(async () => (await far.control.requests({ path: '/api/profile' })).find((r) => r.auth === 'valid'));
      const foreign = async () => (await far.control.requests()).filter((r) => r.auth === 'invalid').map((r) => `${r.method} ${r.path}`);
      assert.deepEqual(await foreign(), [], 'no token of the home host reached the far host');
      // Tab 1 follows by a reload of its own, which on a loaded machine can take a while.
      await eventually(async () => (await far.control.sockets()).filter((s) => s.user_id === farUser.user_id).length === 2, {
        timeout: 30000,
        message: 'both tabs on the far host',
      }).catch(async (e) => {
        throw new Error(`${e.message}: far sockets ${JSON.stringify((await far.control.sockets()).map((s) => s.user_id))}, tab 1 at ${tab1.url()}`);
      });
      await waitSignedIn(tab1);
      assert.deepEqual(await foreign(), [], 'no token of the home host reached the far host');
      await tab2.close();
      await tab1.close();
    } finally {
      await Promise.all([home.stop(), far.stop()]);
    }
  });

  it('a server restart drops the socket; it comes back after 1, 2 and 4 s with the session intact', async () => {
    const server = await restartableServer();
    try {
      const page = await freshPage(client);
      const opened = [];
      page.on('websocket', (ws) => {
        if (ws.url().endsWith('/ws')) opened.push(Date.now());
      });
      // The schedule is read on the page's own clock: the reports above can reach the test late
      // under load, which moves one gap by the lag and the next one back by as much.
      await page.addInitScript(() => {
        const Native = window.WebSocket;
        window.__wsTimes = [];
        window.WebSocket = class extends Native {
          constructor(url, protocols) {
            super(url, protocols);
            if (!String(url).endsWith('/ws')) return;
            window.__wsTimes.push({ open: performance.now() });
            this.addEventListener('close', () => window.__wsTimes.push({ close: performance.now() }));
          }
        };
      });
      const who = await signedInOn(page, client, server.current);
      const before = await socketOf(server.current, who.user.id);
      // The page's report of the socket the server already holds can arrive late, under load even
      // after this point: wait for it, so it is never taken for a reconnect attempt.
      await eventually(() => opened.length >= 1, { timeout: 10000, message: 'the page reported its socket' });
      const live = opened.length;
      const attempts = () => opened.slice(live);
      const liveOnPage = await page.evaluate(() => window.__wsTimes.filter((e) => 'open' in e).length);
      // Counted from before the stop: the page may see the close and retry before stop() returns.
      const dropped = Date.now();
      await server.stop();
      // Restart after the second attempt failed; the third one, 4 s later, finds the server.
      await eventually(() => attempts().length >= 2, { timeout: 10000, message: 'two reconnect attempts' });
      const restarted = await server.start();
      const upAt = Date.now();
      await socketOf(restarted, who.user.id, 15000);
      // The announcement follows the socket's opening: wait for it rather than race it.
      const after = await eventually(
        async () => (await restarted.control.sockets()).find((s) => s.user_id === who.user.id && s.received.includes('notification-view')),
        { timeout: 5000, message: 'the client announced itself again' },
      );
      assert.equal(after.session_id, before.session_id, 'the same session is back');
      // The third attempt finds the server, unless a starved machine took longer than that to start
      // it: then the next one, on the same doubling schedule, does. Every attempt but the last met
      // a stopped server.
      const all = attempts();
      // On the page's clock: from the live socket's close to the first attempt, then between attempts.
      const times = await page.evaluate(() => window.__wsTimes);
      const opens = times.flatMap((e, i) => ('open' in e ? [i] : []));
      const closedAt = times.slice(opens[liveOnPage - 1] + 1).find((e) => 'close' in e).close;
      const tries = opens.slice(liveOnPage).map((i) => times[i].open);
      const gaps = tries.map((t, i) => Math.round(t - (i === 0 ? closedAt : tries[i - 1])));
      gaps.forEach((gap, i) => {
        const expected = 1000 * 2 ** i;
        assert.ok(gap >= expected * 0.8 && gap <= expected * 1.5 + 400, `reconnect gaps ${gaps.join(', ')} ms`);
      });
      assert.ok(all.length >= 3 && all.slice(0, -1).every((t) => t < upAt), `no attempt besides the schedule: ${gaps.join(', ')} ms, up after ${upAt - dropped} ms`);
      assert.equal(await page.locator('.login-screen').count(), 0, 'still signed in');
      await page.close();
    } finally {
      await server.remove();
    }
  });

  it('with the server stopped, a fresh view reads the guild list from its snapshot', async () => {
    const server = await restartableServer();
    try {
      const page = await freshPage(client);
      const who = await signedInOn(page, client, server.current);
      const { token } = await server.current.control.signIn(who.email);
      const { guild } = await apiCall(server.current, 'POST', '/api/guilds', { token, body: { name: 'Snapshot guild' } });
      // A reconnect reloads the lists, which keeps their snapshots.
      await page.evaluate(() => window.dispatchEvent(new Event('online')));
      await waitForSelector(page, `[title="${guild.name}"]`);
      await server.stop();
      const failed = [];
      page.on('requestfailed', (request) => failed.push(new URL(request.url()).pathname));
      // The root builds the signed-in client afresh, as after a host switch; the old view's
      // entry is marked so that only the new view's own entry counts.
      await page.evaluate((name) => {
        document.querySelector(`[title="${name}"]`).setAttribute('data-old-view', '');
        window.dispatchEvent(new Event('tuvimo_host_session_ready'));
      }, guild.name);
      await waitForSelector(page, `[title="${guild.name}"]:not([data-old-view])`);
      // The snapshot can show before the list's request to the stopped server has failed.
      await eventually(() => failed.includes('/api/guilds')).catch(() => assert.fail(`the guild list was asked for: ${failed.join(', ')}`));
      assert.equal(await page.locator('.login-screen').count(), 0);
      await page.close();
    } finally {
      await server.remove();
    }
  });

  it('after signing out, an immediate reload stays signed out', async () => {
    const server = await startReferenceServer({ quiet: true });
    try {
      const page = await freshPage(client);
      const who = await signedInOn(page, client, server);
      await socketOf(server, who.user.id);
      await (await signOutButton(page)).click();
      await page.getByRole('dialog', { name: 'Выйти из аккаунта?' }).getByRole('button', { name: 'Выйти из аккаунта' }).click();
      await waitForSelector(page, '.login-screen');
      await page.reload();
      await waitForSelector(page, '.login-screen');
      await page.waitForTimeout(1000);
      assert.equal(await page.locator('.login-screen').count(), 1);
      const logout = await posts(server, '/api/logout');
      assert.deepEqual(logout.map((r) => r.status), [204]);
      const after = (await server.control.requests()).filter((r) => r.at > logout[0].at && r.auth !== 'none');
      assert.deepEqual(after.filter((r) => r.auth === 'valid'), [], 'nothing is sent with the ended session');
      await page.close();
    } finally {
      await server.stop();
    }
  });
});
