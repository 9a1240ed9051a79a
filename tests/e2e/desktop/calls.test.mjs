// A voice channel between the real shell and a Chromium page: the shell's engine gets fake
// devices but no fake permission prompt, so its microphone comes only from the shell's own answer
// to the engine's capture request; the one-time microphone request after sign-in runs once.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { startClient } from '../lib/browser.mjs';
import { launchShell, makeHome, signInThroughScreen, startDisplay } from '../lib/desktop.mjs';
import { startMediaStandIn } from '../lib/media-stand-in.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from '../browser/sign-in-steps.mjs';

const TONES = { desk: 440, web: 660 };
const MEDIA = ['--use-fake-device-for-media-stream', '--allow-loopback-in-peer-connection', '--autoplay-policy=no-user-gesture-required', '--disable-features=WebRtcHideLocalIpsWithMdns'];

let display;
let home;
let server;
let media;
let shell;
let main;
let client;
let web;
const who = { desk: freshUser('desk'), web: freshUser('web') };
const ids = {};
let channel;

// Counts the page's capture requests from before its own scripts run.
const COUNT_CAPTURE = `(() => {
  const md = navigator.mediaDevices;
  if (!md || md.__counted) return;
  const original = md.getUserMedia.bind(md);
  window.__captureRequests = 0;
  md.getUserMedia = (c) => { window.__captureRequests++; return original(c); };
  md.__counted = true;
})(); window.__tuvimoE2E = window.__tuvimoE2E || true;`;

const level = (from) => `window.__tuvimoCalls?.level(${ids[from]}) ?? null`;
const loud = (hz) => (l) => l && Math.abs(l.hz - hz) < 25 && l.dbfs > -45;

before(async () => {
  home = makeHome();
  for (const [name, hz] of Object.entries(TONES)) {
    const r = spawnSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', join(home.home, `${name}.wav`), 'synth', '30', 'sine', String(hz), 'vol', '0.5']);
    assert.equal(r.status, 0, `sox: ${r.stderr}`);
  }
  media = await startMediaStandIn();
  [display, server, client] = await Promise.all([
    startDisplay(),
    startReferenceServer({ quiet: true, env: { LIVEKIT_URL: media.url, LIVEKIT_API_KEY: media.keys.apiKey, LIVEKIT_API_SECRET: media.keys.apiSecret } }),
    startClient({ args: [...MEDIA, '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${join(home.home, 'web.wav')}`] }),
  ]);
  [ids.desk, ids.web] = (await server.control.seedMessaging({ users: [who.desk, who.web] })).users;
  const deskToken = (await server.control.signIn(who.desk.email)).token;
  const webToken = (await server.control.signIn(who.web.email)).token;
  const guild = (await apiCall(server, 'POST', '/api/guilds', { token: deskToken, body: { name: 'Desk', slug: `desk_${process.pid}` } })).guild;
  await apiCall(server, 'POST', `/api/guilds/${guild.id}/join`, { token: webToken });
  const voice = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: deskToken })).channels.find((c) => c.type === 'voice');
  channel = { id: voice.id, name: voice.name, guild_id: guild.id, guildName: guild.name };

  shell = await launchShell({
    display: display.display,
    home: home.home,
    env: {
      QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --disable-background-networking --disable-component-update --no-first-run ${MEDIA.join(' ')} --use-file-for-fake-audio-capture=${join(home.home, 'desk.wav')}`,
    },
  });
  main = await shell.page();
  await main.client.Page.enable();
  await main.client.Page.addScriptToEvaluateOnNewDocument({ source: COUNT_CAPTURE });
  await main.client.Page.reload();
  web = await signedInWithHooks(client, server, who.web);
});

after(async () => {
  await shell?.stop();
  await client?.close();
  await Promise.all([server?.stop(), media?.stop()]);
  display?.stop();
  home?.remove();
});

test('the shell and a browser page in one voice channel hear each other, with no prompt; the one-time request ran once', async () => {
  await signInThroughScreen(main, { port: server.port, email: who.desk.email, password: who.desk.password }, '.chat-view');
  await main.waitFor(`localStorage.getItem('tuvimo_microphone_asked') === '1' && !!window.__tuvimoCalls`, 30000);
  assert.equal(await main.eval('window.__captureRequests'), 1, 'the one-time request asked the engine once');

  const joined = await main.eval(`window.__tuvimoCalls.joinVoice(${JSON.stringify(channel)})`);
  assert.deepEqual(joined, { ok: true }, shell.stderr.slice(-2000));
  assert.deepEqual(await web.evaluate((c) => window.__tuvimoCalls.joinVoice(c), channel), { ok: true });

  await eventually(async () => loud(TONES.desk)(await web.evaluate((id) => window.__tuvimoCalls.level(id), ids.desk)), { timeout: 30000, message: 'the page hears the shell' });
  await eventually(async () => loud(TONES.web)(await main.eval(level('web'))), { timeout: 30000, message: 'the shell hears the page' });
  assert.doesNotMatch(shell.stderr, /capture refused/);

  await main.eval('window.__tuvimoCalls.leaveVoice()');
  await web.evaluate(() => window.__tuvimoCalls.leaveVoice());
  assert.equal(await main.eval('window.__captureRequests') >= 2, true, 'the join asked for its own microphone');
});
