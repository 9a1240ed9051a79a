// Presence between two accounts through the reference server: a status chosen in A's user panel
// and an activity A publishes reach B, a friend, live; B's own panel shows the status it loaded;
// an incoming request sounds for B unless B is in do-not-disturb; on the page clock ten minutes
// without input make A idle for B, and a mouse move brings A back.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, chooseHost, eventually, freshPage, freshUser, signInWithPassword, signedInWithHooks, waitSignedIn } from './sign-in-steps.mjs';

const signedIn = (client, server, who) => signedInWithHooks(client, server, who, '.user-panel[data-status="online"]');

const statusOf = (page, id) => page.evaluate((userId) => window.__tuvimoPresence.state().statuses[String(userId)] ?? null, id);

describe('presence', () => {
  let server;
  let clients = [];
  let a;
  let b;
  let ids;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  const cat = freshUser('cat');
  let annToken;

  before(async () => {
    [server, ...clients] = await Promise.all([startReferenceServer({ quiet: true }), startClient(), startClient(), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob, cat] })).users;
    annToken = (await server.control.signIn(ann.email)).token;
    const bobToken = (await server.control.signIn(bob.email)).token;
    const sent = await apiCall(server, 'POST', '/api/friends/request', { token: annToken, body: { user_id: ids[1] } });
    await apiCall(server, 'POST', `/api/friends/request/${sent.request.id}/accept`, { token: bobToken, body: {} });
    [a, b] = await Promise.all([signedIn(clients[0], server, ann), signedIn(clients[1], server, bob)]);
  });

  after(async () => {
    await Promise.all([...clients.map((c) => c?.close()), server?.stop()]);
  });

  it("A's chosen status and published activity reach B", async () => {
    await a.locator('.user-panel__status').click();
    await a.getByRole('menuitemradio', { name: 'Не беспокоить' }).click();
    await a.locator('.user-panel[data-status="dnd"]').waitFor();
    // The panel shows the choice at once; the own status follows the server's answer.
    await a.waitForFunction(() => window.__tuvimoPresence.own() === 'dnd');
    await b.waitForFunction((id) => window.__tuvimoPresence.state().statuses[String(id)] === 'dnd', ids[0]);

    const activities = [{ type: 'listening', name: 'Radio', started_at: 1700000000, track_title: 'Song', artist: 'Band' }];
    await apiCall(server, 'PUT', '/api/status', { token: annToken, body: { activities } });
    await b.waitForFunction((id) => window.__tuvimoPresence.state().activities[String(id)]?.[0]?.track_title === 'Song', ids[0]);
    assert.equal(await statusOf(b, ids[0]), 'dnd');
  });

  it("a request by username raises B's pending badge; B accepts and \"all\" lists the sender before the reload", async () => {
    const catToken = (await server.control.signIn(cat.email)).token;
    await apiCall(server, 'POST', '/api/friends/request', { token: catToken, body: { username: bob.username } });
    await b.locator('.user-panel__badge', { hasText: '1' }).waitFor();
    await b.getByRole('button', { name: 'Друзья' }).click();
    await b.waitForFunction(() => document.title === 'Друзья - Tuvimo');
    await b.getByRole('tab', { name: /Ожидают/ }).click();
    await b.locator('.friends-page__badge', { hasText: '1' }).waitFor();
    // The reload after the accept is held back: the new friend shows from the accept's answer.
    await server.control.breakRoute({ path: '/api/friends', method: 'GET', delayMs: 4000, times: 2 });
    await b.getByRole('button', { name: 'Принять' }).click();
    await b.locator('.friends-view[data-tab="all"] .friends-row__username', { hasText: `@${cat.username}` }).waitFor({ timeout: 3000 });
    await b.locator('.user-panel__badge').waitFor({ state: 'detached' });
    await b.getByRole('button', { name: 'Закрыть' }).click();
    await b.waitForFunction(() => document.title === 'Tuvimo');
  });

  it('an incoming request sounds for B, and arrives silently while B is in do-not-disturb', async () => {
    await b.evaluate(() => {
      window.__played = [];
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function () {
        window.__played.push(this.src);
        return play.call(this);
      };
    });
    const requester = async (name) => {
      const who = freshUser(name);
      await server.control.createUser(who);
      return (await server.control.signIn(who.email)).token;
    };
    const notifications = () => b.evaluate(() => window.__played.filter((src) => src.endsWith('/sounds/notification.mp3')).length);
    await apiCall(server, 'POST', '/api/friends/request', { token: await requester('dan'), body: { username: bob.username } });
    await b.locator('.user-panel__badge', { hasText: '1' }).waitFor();
    await eventually(async () => (await notifications()) === 1, { message: 'the request sound' });

    await b.locator('.user-panel__status').click();
    await b.getByRole('menuitemradio', { name: 'Не беспокоить' }).click();
    await b.locator('.user-panel[data-status="dnd"]').waitFor();
    await apiCall(server, 'POST', '/api/friends/request', { token: await requester('eve'), body: { username: bob.username } });
    await b.locator('.user-panel__badge', { hasText: '2' }).waitFor();
    assert.equal(await notifications(), 1);
    await b.locator('.user-panel__status').click();
    await b.getByRole('menuitemradio', { name: 'Онлайн' }).click();
    await b.locator('.user-panel[data-status="online"]').waitFor();
  });

  it('ten minutes without input on the page clock turn A idle for B within the 1 s batch, and a mouse move brings A back', async () => {
    await apiCall(server, 'PUT', '/api/status', { token: annToken, body: { status: 'online' } });
    // A second sign-in of A whose page runs on a controlled clock.
    const idle = await freshPage(clients[2]);
    await idle.clock.install();
    await idle.addInitScript(() => {
      window.__tuvimoE2E = true;
    });
    await chooseHost(idle, clients[2], server);
    await signInWithPassword(idle, ann);
    await waitSignedIn(idle);
    await idle.locator('.user-panel[data-status="online"]').waitFor();
    await b.getByRole('button', { name: 'Друзья' }).click();
    const annRow = b.locator('.friends-row', { hasText: ann.username });
    await annRow.locator('.friends-row__status', { hasText: 'Онлайн' }).waitFor();

    const isIdlePut = (request) => request.url().endsWith('/api/status') && request.method() === 'PUT' && request.postData()?.includes('idle');
    const wentIdle = idle.waitForResponse((r) => isIdlePut(r.request()), { timeout: 150000 });
    // The clock stops once the page has asked: the request's own time-out runs on the page clock,
    // so running it on while a loaded server answers would cancel the request again and again.
    let sent = false;
    idle.waitForRequest(isIdlePut, { timeout: 150000 }).then(() => { sent = true; }, () => {});
    // On a loaded machine the idle monitor may start counting after the first run of the clock: the
    // clock runs another ten minutes until the page tells (input in between would reset it anyway).
    for (let round = 0; round < 3 && !sent; round += 1) {
      // In steps of the monitor's 15 s check, as time really passes: one jump of ten minutes also
      // fires at once the time-outs of requests in flight and leaves no moment for their answers.
      for (let t = 0; t < 10 * 60_000 + 20_000 && !sent; t += 15_000) await idle.clock.runFor(15_000);
      await eventually(async () => sent, { timeout: 10000, message: 'the idle status sent' }).catch(() => {});
    }
    await wentIdle;
    // The 1 s batch, with room for a loaded machine.
    await annRow.locator('.friends-row__status', { hasText: 'Отошел' }).waitFor({ timeout: 3000 });
    await idle.locator('.user-panel[data-status="idle"]').waitFor();

    await idle.mouse.move(200, 200);
    await idle.mouse.move(240, 260);
    await annRow.locator('.friends-row__status', { hasText: 'Онлайн' }).waitFor();
    await idle.locator('.user-panel[data-status="online"]').waitFor();
    await b.getByRole('button', { name: 'Закрыть' }).click();
  });
});
