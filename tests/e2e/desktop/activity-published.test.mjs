// What the shell publishes of the user's activity, seen by another member: a track an MPRIS
// player (on a private session bus) plays when the shell starts shows on the member's row in a
// second client, a steady track is published only a few times, and the row clears after the
// player quits (the grace, two empty polls and the next batch).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { launchShell, makeHome, signInThroughScreen, startDisplay } from '../lib/desktop.mjs';
import { startSessionBus } from '../lib/dbus-stand-in.mjs';
import { startMprisPlayer } from '../lib/mpris-player.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, freshUser, signedInWithHooks } from '../browser/sign-in-steps.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The row's line: the activity's icon (none published: "?"), its label and the track.
const LISTENING = '? Слушает: Band — Song';

let display;
let bus;
let player;
let server;
let client;
let home;
let shell;
let page;
const sam = freshUser('sam');
const bea = freshUser('bea');
let samId;

/** The activity line of Sam's row in Bea's member list, or null. */
const samsLine = () =>
  page.evaluate((id) => document.querySelector(`.member-row[data-member-id="${id}"] .member-row__activity`)?.textContent.trim() ?? null, String(samId));

/** Sam's PUT /api/status requests so far. */
const samsPuts = async () => (await server.control.requests({ path: '/api/status' })).filter((r) => r.method === 'PUT' && r.user_id === samId);

before(async () => {
  [display, bus, server, client] = await Promise.all([startDisplay(), startSessionBus(), startReferenceServer({ quiet: true }), startClient()]);
  const users = (await server.control.seedMessaging({ users: [sam, bea] })).users;
  samId = users[0];
  // Sam's guild, which Bea joins.
  const samToken = (await server.control.signIn(sam.email)).token;
  const beaToken = (await server.control.signIn(bea.email)).token;
  const { guild } = await apiCall(server, 'POST', '/api/guilds', { token: samToken, body: { name: 'Музыка' } });
  const { code } = await apiCall(server, 'POST', `/api/guilds/${guild.id}/invites`, { token: samToken, body: {} });
  await apiCall(server, 'POST', '/api/invites/join', { token: beaToken, body: { code } });

  player = await startMprisPlayer(bus.socketPath, { track: { title: 'Song', artist: 'Band', lengthSeconds: 600, positionSeconds: 10 } });
  page = await signedInWithHooks(client, server, bea, '.user-panel[data-status="online"]');
  await page.locator('.guild-rail__guild[aria-label="Музыка"]').click();
  await page.locator(`.member-row[data-member-id="${samId}"]`).waitFor({ timeout: 30000 });

  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { XDG_RUNTIME_DIR: bus.runtimeDir } });
  const shellPage = await shell.page();
  // Games are found among the machine's processes, and the activity test beside this file runs
  // two ("Dota 2", "Counter-Strike 2"): left out here, so that what goes out is the track alone.
  await shellPage.waitFor('document.readyState === "complete"');
  await shellPage.eval(`localStorage.setItem('tuvimo_settings', JSON.stringify({ activity: { disabledActivityNames: ['Dota 2', 'Counter-Strike 2'] } })); window.__reloading = true; location.reload(); true`);
  await shellPage.waitFor('!window.__reloading && document.readyState === "complete"', 30000);
  await signInThroughScreen(shellPage, { port: server.port, email: sam.email, password: sam.password }, '.chat-screen');
});

after(async () => {
  await shell?.stop();
  home?.remove();
  player?.close();
  await Promise.all([client?.close(), server?.stop()]);
  bus?.stop();
  display?.stop();
});

test("the track the shell's user plays shows on the member row, published only a few times while it plays", { timeout: 230000 }, async (t) => {
  const started = Date.now();
  await page.waitForFunction(
    ({ id, text }) => document.querySelector(`.member-row[data-member-id="${id}"] .member-row__activity`)?.textContent.trim() === text,
    { id: String(samId), text: LISTENING },
    { timeout: 30000 },
  );
  t.diagnostic(`the row showed the track ${Date.now() - started} ms after the shell's sign-in`);
  // The same track for a while: its first publish (about when the row shows) and one more a
  // minute later; three at most (a time window is what this measures, so it is waited out). The
  // window stays under two minutes, since a steady track goes out again every minute.
  assert.ok((await samsPuts()).length >= 1, 'the track was published');
  await sleep(110000);
  const puts = await samsPuts();
  t.diagnostic(`${puts.length} publishes, at ${puts.map((p) => ((Date.parse(p.at) - started) / 1000).toFixed(1)).join(', ')} s`);
  assert.ok(puts.length <= 3, `${puts.length} publishes in 110 s`);
  assert.equal(await samsLine(), LISTENING);
});

test('the row clears after the player quits', { timeout: 120000 }, async (t) => {
  player.close();
  player = null;
  const quit = Date.now();
  await page.waitForFunction((id) => !document.querySelector(`.member-row[data-member-id="${id}"] .member-row__activity`), String(samId), { timeout: 90000 });
  t.diagnostic(`the row cleared ${Date.now() - quit} ms after the player quit`);
});
