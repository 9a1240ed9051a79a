// A voice channel between the real shell and a Chromium page: the shell's engine gets fake
// devices but no fake permission prompt, so its microphone comes only from the shell's own answer
// to the engine's capture request; the one-time microphone request after sign-in runs once. RNNoise
// runs in the embedded page and its track is what the page hears; a capture request from another
// of the shell's windows is refused.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { startClient } from '../lib/browser.mjs';
import { APP_ORIGIN, launchShell, makeHome, signInThroughScreen, startDisplay } from '../lib/desktop.mjs';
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

test('the shell and a browser page in one voice channel hear each other, with no prompt, on one connection each; the one-time request ran once', async () => {
  await signInThroughScreen(main, { port: server.port, email: who.desk.email, password: who.desk.password }, '.chat-view');
  await main.waitFor(`localStorage.getItem('tuvimo_microphone_asked') === '1' && !!window.__tuvimoCalls`, 30000);
  assert.equal(await main.eval('window.__captureRequests'), 1, 'the one-time request asked the engine once');

  const joined = await main.eval(`window.__tuvimoCalls.joinVoice(${JSON.stringify(channel)})`);
  assert.deepEqual(joined, { ok: true }, shell.stderr.slice(-2000));
  assert.deepEqual(await web.evaluate((c) => window.__tuvimoCalls.joinVoice(c), channel), { ok: true });

  await eventually(async () => loud(TONES.desk)(await web.evaluate((id) => window.__tuvimoCalls.level(id), ids.desk)), { timeout: 30000, message: 'the page hears the shell' });
  await eventually(async () => loud(TONES.web)(await main.eval(level('web'))), { timeout: 30000, message: 'the shell hears the page' });
  assert.doesNotMatch(shell.stderr, /capture refused/);
  // The client's first signalling path (one connection) is served: no refusal and fallback in the shell's log.
  assert.doesNotMatch(shell.stdout + shell.stderr, /path not found/);

  await main.eval('window.__tuvimoCalls.leaveVoice()');
  await web.evaluate(() => window.__tuvimoCalls.leaveVoice());
  assert.equal(await main.eval('window.__captureRequests') >= 2, true, 'the join asked for its own microphone');
});

test('RNNoise in the shell: the embedded page runs the processor, and the page hears the processed track', async () => {
  assert.deepEqual(await main.eval(`window.__tuvimoCalls.joinVoice(${JSON.stringify(channel)})`), { ok: true }, shell.stderr.slice(-2000));
  await web.evaluate((c) => window.__tuvimoCalls.joinVoice(c), channel);
  await eventually(async () => loud(TONES.desk)(await web.evaluate((id) => window.__tuvimoCalls.level(id), ids.desk)), { timeout: 30000, message: 'the page hears the shell' });
  await main.eval(`window.__tuvimoCalls.setNoiseSuppression('rnnoise')`);
  const mic = await main.eval('window.__tuvimoCalls.microphone()');
  assert.deepEqual({ processor: mic.processor, sent: mic.sentIsProcessed, raw: mic.rawNoiseSuppression }, { processor: 'tuvimo-rnnoise', sent: true, raw: false });
  // The steady tone comes through the suppressor: heard at its pitch, if quieter.
  let last;
  await eventually(
    async () => {
      last = await web.evaluate((id) => window.__tuvimoCalls.level(id), ids.desk);
      return last && Math.abs(last.hz - TONES.desk) < 25 && last.dbfs > -70;
    },
    { timeout: 30000, message: 'the page hears the processed track' },
  ).catch((e) => {
    throw new Error(`${e.message}: last ${JSON.stringify(last)}`);
  });
  await main.eval(`window.__tuvimoCalls.setNoiseSuppression('off')`);
  await main.eval('window.__tuvimoCalls.leaveVoice()');
  await web.evaluate(() => window.__tuvimoCalls.leaveVoice());
});

test("the page was in the channel before the shell: its camera turned off and on again plays in the shell each time", async () => {
  assert.deepEqual(await web.evaluate((c) => window.__tuvimoCalls.joinVoice(c), channel), { ok: true });
  assert.deepEqual(await main.eval(`window.__tuvimoCalls.joinVoice(${JSON.stringify(channel)})`), { ok: true }, shell.stderr.slice(-2000));
  await eventually(async () => loud(TONES.web)(await main.eval(level('web'))), { timeout: 30000, message: 'the shell hears the page' });
  const frames = (ms) => main.eval(`window.__tuvimoCalls.frames(${ids.web}, ${ms})`);
  /** The shell decodes the page's camera: frames keep coming over two reads. */
  const seen = async (when) => {
    for (let i = 0; i < 2; i++) {
      await eventually(async () => ((await frames(800))?.frames ?? 0) > 0, { timeout: 20000, message: `the shell decodes the page's camera ${when} (read ${i + 1})` });
    }
  };
  assert.equal(await web.evaluate(() => window.__tuvimoCalls.setCamera(true)), true);
  await seen('at first');
  assert.equal(await web.evaluate(() => window.__tuvimoCalls.setCamera(false)), false);
  await eventually(async () => (await frames(10)) === null, { timeout: 15000, message: "the shell drops the page's camera" });
  assert.equal(await web.evaluate(() => window.__tuvimoCalls.setCamera(true)), true);
  await seen('turned on again');
  await web.evaluate(() => window.__tuvimoCalls.setCamera(false));
  await main.eval('window.__tuvimoCalls.leaveVoice()');
  await web.evaluate(() => window.__tuvimoCalls.leaveVoice());
});

test("a capture request from another of the shell's windows is refused and logged; the main window's page keeps its grant", async () => {
  const label = `message-menu-${'ca11'.repeat(8)}`;
  assert.equal(await main.eval(`window.__TUVIMO_INTERNALS__.invoke('create_message_menu_window', { label: '${label}' }).then(() => true)`), true);
  let menu;
  await eventually(async () => {
    for (const target of (await shell.targets()) ?? []) {
      if (target.type !== 'page' || !target.url.startsWith(APP_ORIGIN)) continue;
      const page = await shell.page((t) => t.id === target.id);
      if ((await page.eval('window.__TUVIMO_INTERNALS__?.metadata?.currentWindow?.label ?? ""')) === label) menu = page;
      else await page.client.close();
    }
    return !!menu;
  }, { message: 'the menu window\'s page' });
  const ask = `navigator.mediaDevices.getUserMedia({ audio: true }).then((s) => { s.getTracks().forEach((t) => t.stop()); return 'granted'; }, (e) => e.name)`;
  assert.equal(await menu.eval(ask), 'NotAllowedError');
  assert.match(shell.stderr, new RegExp(`window \`${label}\`: capture refused to ${APP_ORIGIN.replace(/[/.]/g, '\\$&')}`));
  assert.equal(await main.eval(ask), 'granted');
});
