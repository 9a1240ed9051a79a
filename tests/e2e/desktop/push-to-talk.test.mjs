// Push-to-talk in the real shell under Xvfb with openbox, keys injected with XTest (xdotool): F8
// recorded in the settings' hotkeys card with the input mode on push-to-talk, then held while
// another X client has the focus, opens the transmit gate; releasing it closes the gate after the
// release delay, and a press again within the delay keeps it open without telling any change.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { launchShell, makeHome, onDisplay, onDisplayChecked, signInThroughScreen, startDisplay, until } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

const js = (value) => JSON.stringify(value);
const F8 = 119;
const CARD = '#desktop-hotkeys';
const who = { email: 'ptt@example.test', username: 'ptt_user', password: 'correct horse 1' };

let display;
let server;
let home;
let shell;
let page;
let xev;
const xdotool = (...args) => onDisplayChecked(display.display, 'xdotool', args);
const click = (selector) => page.eval(`(document.querySelector(${js(selector)}).click(), true)`);
const stored = () => page.eval(`JSON.parse(localStorage.getItem('tuvimo_hotkeys') ?? 'null')`);
const log = () => page.eval('window.__tuvimoCalls.transmitLog()');
const gates = (entries) => entries.filter((e) => 'gate' in e);
const keys = (entries) => entries.filter((e) => e.key === 'push-to-talk');
const probes = (entries) => entries.filter((e) => 'probe' in e);

/** Chooses the option at `index` of the card's dropdown at `which` (0: input mode, 1: release delay). */
async function choose(which, index) {
  await page.eval(`(document.querySelectorAll(${js(`${CARD} .settings-dropdown__button`)})[${which}].click(), true)`);
  await page.waitFor(`document.querySelectorAll('.settings-dropdown__list [role="option"]').length > ${index}`);
  await page.eval(`(document.querySelectorAll('.settings-dropdown__list [role="option"]')[${index}].click(), true)`);
}

/** Focuses a window of another X client, so F8 reaches the shell only through its global hook. */
function focusElsewhere() {
  const id = onDisplay(display.display, 'xdotool', ['search', '--name', 'ptt-focus']).trim().split('\n')[0];
  xdotool('windowactivate', '--sync', id);
}

before(async () => {
  [display, server] = await Promise.all([startDisplay({ wm: true }), startReferenceServer({ quiet: true, timeoutMs: 60000 })]);
  await server.control.createUser(who);
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home });
  page = await shell.page();
  // The page's test handle on the transmit gate is installed only in a page marked before its scripts run.
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = window.__tuvimoE2E || true;' });
  await page.client.Page.reload();
  await signInThroughScreen(page, { port: server.port, email: who.email, password: who.password }, '.user-panel');
  await page.waitFor('!!window.__tuvimoCalls', 30000);
  xev = spawn('xev', ['-event', 'keyboard', '-name', 'ptt-focus'], { env: { ...process.env, DISPLAY: display.display }, stdio: 'ignore' });
  await until(() => onDisplay(display.display, 'xdotool', ['search', '--name', 'ptt-focus']).trim(), 'the other client\'s window');
});

after(async () => {
  xev?.kill('SIGTERM');
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

test('F8 recorded in the card holds the gate open while pressed, and closes it the release delay after', { timeout: 120000 }, async (t) => {
  await page.eval(`(window.dispatchEvent(new Event('tuvimoOpenSettings')), true)`);
  await page.waitFor(`!!document.querySelector('.settings-nav__item[data-section="desktop"]')`, 20000);
  await click('.settings-nav__item[data-section="desktop"]');
  await page.waitFor(`!!document.querySelector(${js(`${CARD} .settings-dropdown__button`)})`);
  await choose(0, 1);
  await until(async () => (await stored())?.inputMode === 'ptt', 'the push-to-talk mode saved');

  // Recorded from the keyboard, as the user would: the shell's capture reports F8.
  await click(`${CARD} .settings-hotkeys__row[data-action="push-to-talk"] .settings-hotkeys__record`);
  await page.waitFor(`!!document.querySelector(${js(`${CARD} .settings-hotkeys__keys.is-recording`)})`);
  // The card shows itself recording as soon as it asks the shell to capture; the shell's capture
  // starts a moment later, and a key pressed before then (the other client has the focus) reaches
  // no one. So F8 is pressed again, a second apart, until it is heard.
  let pressedAt = 0;
  await until(async () => {
    if (js((await stored())?.bindings?.['push-to-talk']) === js([F8])) return true;
    if (Date.now() - pressedAt >= 1000) {
      xdotool('key', 'F8');
      pressedAt = Date.now();
    }
    return false;
  }, 'F8 bound to push-to-talk');
  assert.equal((await stored()).pttReleaseDelayMs, 200);

  focusElsewhere();
  await page.eval('window.__tuvimoCalls.recordTransmit({ releaseProbeMs: 200 })');
  xdotool('keydown', 'F8');
  await until(async () => gates(await log()).at(-1)?.gate === true, 'the gate open while F8 is held');
  xdotool('keyup', 'F8');
  await until(async () => gates(await log()).at(-1)?.gate === false && probes(await log()).length === 1, 'the gate closed after the release');
  const entries = await log();
  assert.deepEqual(gates(entries).map((e) => e.gate), [false, true, false]);
  const released = keys(entries).find((e) => e.pressed === false);
  const closed = gates(entries).at(-1);
  const [probe] = probes(entries);
  // On the page's clock: 200 ms after the release, give or take 50, measured against a plain
  // 200 ms timer started by the same release, which a busy machine makes just as late.
  const waited = closed.at - released.at;
  const offProbe = closed.at - probe.at;
  t.diagnostic(`closed ${waited.toFixed(0)} ms after the release, ${offProbe.toFixed(0)} ms off a 200 ms timer`);
  assert.ok(waited >= 150, `closed ${waited.toFixed(0)} ms after the release`);
  assert.ok(Math.abs(offProbe) <= 50, `closed ${offProbe.toFixed(0)} ms off a 200 ms timer of the same release`);
});

test('pressed again within the release delay, the gate stays open and tells no change', { timeout: 120000 }, async () => {
  // The longest delay the card offers, so the second press surely falls within it.
  await choose(1, 4);
  await until(async () => (await stored())?.pttReleaseDelayMs === 800, 'the 800 ms delay saved');
  focusElsewhere();
  await page.eval('window.__tuvimoCalls.recordTransmit()');
  xdotool('keydown', 'F8');
  await until(async () => gates(await log()).at(-1)?.gate === true, 'the gate open');
  xdotool('keyup', 'F8', 'sleep', '0.1', 'keydown', 'F8');
  await until(async () => keys(await log()).length >= 3, 'the release and the second press');
  const [, release, again] = keys(await log());
  assert.deepEqual([release.pressed, again.pressed], [false, true]);
  assert.ok(again.at - release.at < 800, `pressed again ${(again.at - release.at).toFixed(0)} ms after the release`);
  // Past the delay of the first release, the gate has told nothing more.
  await page.waitFor(`performance.now() > ${release.at + 1200}`);
  assert.deepEqual(gates(await log()).map((e) => e.gate), [false, true]);
  xdotool('keyup', 'F8');
  await until(async () => gates(await log()).at(-1)?.gate === false, 'the gate closed after the last release');
});
