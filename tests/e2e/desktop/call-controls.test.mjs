// A direct call to the real shell steered from its tray: B is signed in in the shell (its sound on a
// private PulseAudio null sink whose monitor is recorded, its tray on an XEmbed host, a private
// session bus), A calls from Chromium. The shell rings until B accepts in the banner; the tray then
// shows the call and its entries, the launch switch and the interface language act on it, and its
// leave entry ends it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { triesUntilUnder } from '../lib/best-of.mjs';
import { fakeMediaArgs, startClient } from '../lib/browser.mjs';
import { startSessionBus } from '../lib/dbus-stand-in.mjs';
import { invoker, launchShell, makeHome, signInThroughScreen, startDisplay } from '../lib/desktop.mjs';
import { startMediaStandIn, mediaNodeServerOptions } from '../lib/media-stand-in.mjs';
import { recordMonitor, startPulse } from '../lib/pulse.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from '../browser/sign-in-steps.mjs';
import { startTrayHost } from './tray-host.mjs';

const SINK = 'shell_out';
// The ring's first chord holds 440 Hz; A's tone and the call's effects stay clear of it.
const RING_HZ = 440;
const TONES = { shell: 300, web: 1500 };
const ENGINE = ['--use-fake-device-for-media-stream', '--allow-loopback-in-peer-connection', '--autoplay-policy=no-user-gesture-required', '--disable-features=WebRtcHideLocalIpsWithMdns'];

let display;
let bus;
let tray;
let home;
let pulse;
let monitor;
let node;
let server;
let client;
let shell;
let shellEnv;
let main;
let web;
let invoke;
const who = { desk: freshUser('desk'), web: freshUser('web') };
const ids = {};

const trayState = async () => (await invoke('tuvimo_test_tray_state')).value;
const entry = (state, id) => state.menu.find((e) => e.id === id);
const activate = (id) => invoke('tuvimo_test_tray_activate', { id });
const ringInputs = () => pulse.pactl('list', 'sink-inputs').split('\n').filter((l) => /media\.name = "Tuvimo ring"/.test(l)).length;
/** B as A's call sees it: muted or not, null before B is there. */
const bobMutedForAnn = () => web.evaluate((id) => window.__tuvimoCalls.state('call').users.find((u) => u.id === id)?.muted ?? null, ids.desk);
/** The shell page's own call: its manager's mute and its microphone as published. */
const ownCall = () => main.eval(`({ muted: window.__tuvimoCalls.state('call').muted, mic: window.__tuvimoCalls.microphone('call') })`);

/**
 * Chooses a tray entry and answers how long A's page took to read B's microphone as `muted`,
 * from the shell page's clock before the choice to A's page's clock when it saw it (both wall
 * clocks of this machine, so the test's own polling is not counted).
 */
async function trayToAnn(id, muted) {
  const seen = web.evaluate(([userId, wanted]) => new Promise((resolve, reject) => {
    const deadline = Date.now() + 15000;
    const tick = () => {
      if (window.__tuvimoCalls.state('call').users.find((u) => u.id === userId)?.muted === wanted) resolve(performance.timeOrigin + performance.now());
      else if (Date.now() > deadline) reject(new Error(`A never read B as muted=${wanted}`));
      else setTimeout(tick, 10);
    };
    tick();
  }), [ids.desk, muted]);
  const at = await main.eval(`(() => {
    const at = performance.timeOrigin + performance.now();
    window.__TUVIMO_INTERNALS__.invoke('tuvimo_test_tray_activate', { id: ${JSON.stringify(id)} });
    return at;
  })()`);
  return Math.round((await seen) - at);
}

before(async () => {
  home = makeHome();
  for (const [name, hz] of Object.entries(TONES)) {
    const r = spawnSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', join(home.home, `${name}.wav`), 'synth', '60', 'sine', String(hz), 'vol', '0.5']);
    assert.equal(r.status, 0, `sox: ${r.stderr}`);
  }
  [pulse, node, display, bus] = await Promise.all([startPulse(SINK), startMediaStandIn(), startDisplay({ wm: true }), startSessionBus()]);
  monitor = recordMonitor(pulse, SINK);
  [tray, server, client] = await Promise.all([
    startTrayHost(display.display),
    startReferenceServer(mediaNodeServerOptions({ a: node })),
    startClient({ args: fakeMediaArgs(join(home.home, 'web.wav')) }),
  ]);
  [ids.desk, ids.web] = (await server.control.seedMessaging({ users: [who.desk, who.web] })).users;
  const deskToken = (await server.control.signIn(who.desk.email)).token;
  const webToken = (await server.control.signIn(who.web.email)).token;
  const sent = await apiCall(server, 'POST', '/api/friends/request', { token: webToken, body: { user_id: ids.desk } });
  await apiCall(server, 'POST', `/api/friends/request/${sent.request.id}/accept`, { token: deskToken, body: {} });

  shellEnv = {
    TUVIMO_TEST_HOOKS: '1',
    PULSE_SERVER: pulse.env.PULSE_SERVER,
    XDG_RUNTIME_DIR: bus.runtimeDir,
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${bus.socketPath}`,
    QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --disable-background-networking --disable-component-update --no-first-run ${ENGINE.join(' ')} --use-file-for-fake-audio-capture=${join(home.home, 'shell.wav')}`,
  };
  shell = await launchShell({ display: display.display, home: home.home, env: shellEnv });
  main = await shell.page();
  invoke = invoker(main);
  await main.client.Page.enable();
  await main.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = window.__tuvimoE2E || true;' });
  await main.client.Page.reload();
  web = await signedInWithHooks(client, server, who.web);
  await signInThroughScreen(main, { port: server.port, email: who.desk.email, password: who.desk.password }, '.chat-view');
  await main.waitFor(`localStorage.getItem('tuvimo_microphone_asked') === '1' && !!window.__tuvimoCalls`, 30000);
  await web.waitForFunction(() => !!window.__tuvimoCalls && !!window.__tuvimoChat);
  await web.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids.desk);
});

after(async () => {
  monitor?.stop();
  await shell?.stop();
  await client?.close();
  await Promise.all([server?.stop(), node?.stop()]);
  tray?.stop();
  bus?.stop();
  display?.stop();
  pulse?.stop();
  home?.remove();
});

test('A calls the shell: it rings on the sound server until B accepts in the banner; the tray then shows the call', async () => {
  await web.locator('.chat-open__title .call-header-button').click();
  const clicked = Date.now();
  await main.waitFor(`!!document.querySelector('.call-incoming .call-incoming__accept')`, 20000);
  await eventually(() => ringInputs() === 1 && monitor.windows(RING_HZ, clicked, Date.now()).some((w) => w.power > 1e-5), { timeout: 15000, message: 'the shell rings' }).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(monitor.state())}; ${shell.stdout.slice(-1500)}`);
  });
  assert.deepEqual(await invoke('is_call_ringing'), { ok: true, value: true });

  await main.eval(`document.querySelector('.call-incoming__accept').click(), true`);
  const accepted = Date.now();
  await eventually(async () => (await invoke('is_call_ringing')).value === false, { timeout: 5000, message: 'the ring stopped' });
  await eventually(() => ringInputs() === 0, { timeout: 10000, message: 'the ring stream is closed' });
  const closed = Date.now();
  // The second after the ring's stream went is quiet at its pitch.
  await eventually(() => (monitor.state().last ?? 0) > closed + 1200, { timeout: 10000, message: 'a second recorded after the ring' });
  const ringPeak = Math.max(...monitor.windows(RING_HZ, clicked, accepted).map((w) => w.power));
  const quiet = monitor.windows(RING_HZ, closed + 100, closed + 1100);
  assert.ok(quiet.length >= 15, `${quiet.length} windows after the ring`);
  assert.ok(Math.max(...quiet.map((w) => w.power)) < ringPeak / 100, `ring energy after the stop ${Math.max(...quiet.map((w) => w.power))}, while ringing ${ringPeak}`);

  await main.waitFor(`document.querySelectorAll('.call-panel .call-tile').length === 2`, 20000);
  await eventually(async () => (await bobMutedForAnn()) === false, { timeout: 20000, message: 'A has B in the call' });
  await eventually(async () => {
    const state = await trayState();
    const mute = entry(state, 'mute');
    return state.tooltip === 'Tuvimo — в звонке' && mute.text === 'Выключить микрофон' && mute.enabled && !mute.checked && entry(state, 'leave').enabled;
  }, { timeout: 10000, message: 'the tray in the call' });
});

test("the tray's mute reaches A within a second and its check follows; the launch switch unmutes; a mute ignored while deafened leaves the check", async () => {
  const tries = await triesUntilUnder(1000, () => trayToAnn('mute', true), () => trayToAnn('mute', false));
  assert.ok(Math.min(...tries) < 1000, `A read B muted after ${tries.join(', ')} ms`);
  assert.equal((await ownCall()).muted, true);
  await eventually(async () => {
    const mute = entry(await trayState(), 'mute');
    return mute.checked && mute.text === 'Включить микрофон';
  }, { timeout: 5000, message: 'the mute entry checked' });

  const second = await launchShell({ display: display.display, home: home.home, env: shellEnv, args: ['--tuvimo-action=toggle-mute'] });
  const timer = setTimeout(() => second.child.kill('SIGKILL'), 30000);
  const { code } = await second.exited;
  clearTimeout(timer);
  await second.stop();
  assert.equal(code, 0);
  await eventually(async () => (await bobMutedForAnn()) === false, { timeout: 5000, message: 'A reads B unmuted' });
  assert.equal((await ownCall()).muted, false);
  await eventually(async () => {
    const mute = entry(await trayState(), 'mute');
    return !mute.checked && mute.text === 'Выключить микрофон';
  }, { timeout: 5000, message: 'the mute entry unchecked' });

  // Deafened, the page ignores a mute: the entry keeps the mark of the muted microphone.
  assert.deepEqual(await activate('deafen'), { ok: true, value: true });
  await eventually(async () => {
    const state = await trayState();
    return entry(state, 'deafen').checked && entry(state, 'mute').checked && entry(state, 'mute').text === 'Включить микрофон';
  }, { timeout: 5000, message: 'deafened and muted in the tray' });
  assert.deepEqual(await activate('mute'), { ok: true, value: true });
  assert.equal(entry(await trayState(), 'mute').checked, true);
  assert.equal((await ownCall()).muted, true);
  assert.deepEqual(await activate('deafen'), { ok: true, value: true });
  await eventually(async () => {
    const state = await trayState();
    return !entry(state, 'deafen').checked && !entry(state, 'mute').checked;
  }, { timeout: 5000, message: 'undeafened and unmuted in the tray' });
  await eventually(async () => (await bobMutedForAnn()) === false, { timeout: 5000, message: 'A reads B unmuted again' });
});

test("the input submenu lists the engine's devices; its entry 1 becomes the audio settings' input and the call's microphone", async () => {
  const inputs = await main.eval(`navigator.mediaDevices.enumerateDevices().then((all) => all
    .filter((d) => d.kind === 'audioinput' && d.deviceId && !['default', 'communications'].includes(d.deviceId) && d.label)
    .map((d) => ({ id: d.deviceId, label: d.label })))`);
  assert.ok(inputs.length >= 1, 'the engine lists a fake microphone');
  const submenu = (await trayState()).menu[6];
  assert.deepEqual(submenu.children.map((e) => [e.kind, e.id, e.text, e.checked]), [
    ['check', 'input-device:0', 'Как в системе', true],
    ['separator', '', '', false],
    ...inputs.slice(0, 20).map((d, i) => ['check', `input-device:${i + 1}`, [...d.label].slice(0, 60).join(''), false]),
  ]);
  assert.equal(submenu.enabled, true);

  assert.deepEqual(await activate('input-device:1'), { ok: true, value: true });
  await main.waitFor(`JSON.parse(localStorage.getItem('tuvimo_audio_settings') ?? '{}').input?.deviceId === ${JSON.stringify(inputs[0].id)}`, 5000);
  await eventually(async () => (await ownCall()).mic?.deviceId === inputs[0].id, { timeout: 10000, message: "the call's microphone on the picked device" }).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await ownCall())}`);
  });
  await eventually(async () => {
    const children = (await trayState()).menu[6].children;
    return !children[0].checked && children[2].checked;
  }, { timeout: 5000, message: 'the picked entry checked' });
  // Picking it again changes nothing: it stays checked.
  assert.deepEqual(await activate('input-device:1'), { ok: true, value: true });
  assert.equal((await trayState()).menu[6].children[2].checked, true);
});

test('English as the interface language gives English tray texts; the leave entry ends the call and greys the call entries', async () => {
  await main.eval(`window.dispatchEvent(new Event('tuvimoOpenSettings')), true`);
  await main.waitFor(`!!document.querySelector('[data-tuvimo-settings-dialog="open"] .settings-nav__item[data-section="language-localization"]')`, 15000);
  await main.eval(`document.querySelector('.settings-nav__item[data-section="language-localization"]').click(), true`);
  await main.waitFor(`!!document.querySelector('[data-language="en"].is-selectable')`, 15000);
  await main.eval(`document.querySelector('[data-language="en"]').click(), true`);
  await main.waitFor(`!!document.querySelector('[data-language="en"].is-selected')`, 5000);
  // The dialog tells the page of a new language as it closes.
  await main.eval(`document.querySelector('[data-tuvimo-settings-dialog="open"] .settings-close').click(), true`);
  await main.waitFor(`!document.querySelector('.settings-dialog')`, 15000);
  let state;
  await eventually(async () => {
    state = await trayState();
    return state.tooltip === 'Tuvimo — in a call';
  }, { timeout: 10000, message: 'the English tooltip' }).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(state)}`);
  });
  const texts = (s) => s.menu.map((e) => e.text);
  assert.deepEqual(texts(state), ['Show Tuvimo', '', 'Mute microphone', 'Deafen', 'Turn camera on', 'Leave call', 'Microphone', 'Output device', '', 'Status', 'Settings', '', 'Quit']);
  assert.deepEqual(state.menu[9].children.map((e) => e.text), ['Online', 'Idle', 'Do not disturb', 'Invisible']);
  assert.equal(state.menu[6].children[0].text, 'System default');

  assert.deepEqual(await activate('leave'), { ok: true, value: true });
  await main.waitFor(`!document.querySelector('.call-panel, .call-incoming')`, 15000);
  await eventually(async () => (await web.locator('.call-panel, .call-incoming').count()) === 0, { message: 'A shows no call' });
  await eventually(async () => {
    state = await trayState();
    return state.tooltip === 'Tuvimo' && ['mute', 'deafen', 'camera', 'leave'].every((id) => !entry(state, id).enabled);
  }, { timeout: 10000, message: 'the call entries greyed' }).catch((e) => {
    throw new Error(`${e.message}: ${JSON.stringify(state)}`);
  });
  assert.deepEqual(['show', 'settings', 'quit'].map((id) => entry(state, id).enabled), [true, true, true]);
});
