// The settings dialog inside the shell: the tray's settings item opens it over the signed-in
// client, and a change made in it (developer mode, kept in the settings record) is still there
// after the executable restarts on the same home.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, signInThroughScreen, invoker } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { startTrayHost, waitUntil } from './tray-host.mjs';

let display;
let trayHost;
let server;
let home;
let shell;
const ann = { email: 'settings-ann@example.test', username: 'settings_ann', password: 'correct horse 1' };
const OPEN = '[data-tuvimo-settings-dialog="open"]';
const SIGNED_IN = `!document.querySelector('.login-screen') && !!document.querySelector('.chat-view')`;
const js = (value) => JSON.stringify(value);

before(async () => {
  [display, server] = await Promise.all([startDisplay({ wm: true }), startReferenceServer({ quiet: true, timeoutMs: 60000 })]);
  // The tray icon, and so its menu, exists only where a notification area does.
  trayHost = await startTrayHost(display.display);
  await server.control.seedMessaging({ users: [ann] });
  home = makeHome();
});

after(async () => {
  await shell?.stop();
  home?.remove();
  trayHost?.stop();
  display?.stop();
  await server?.stop();
});

const launch = async () => {
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete"', 30000);
  return page;
};

const click = (page, selector) => page.eval(`(document.querySelector(${js(selector)}).click(), true)`);

/** Opens the dialog through the tray's settings item, as a user's click on it would. */
async function openFromTray(page) {
  const invoke = invoker(page);
  // The icon comes up once the tray host has taken it; until then there is no item to choose.
  await waitUntil(async () => (await invoke('tuvimo_test_tray_activate', { id: 'settings' })).value === true, 20000, 'the tray\'s settings item');
  await page.waitFor(`!!document.querySelector(${js(OPEN)})`, 30000);
}

async function closeDialog(page) {
  await click(page, '.settings-close');
  await page.waitFor(`!document.querySelector(${js(OPEN)})`, 15000);
}

test('the tray opens the dialog on profile; developer mode turned on there survives a restart', { timeout: 180000 }, async () => {
  let page = await launch();
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');

  await openFromTray(page);
  await page.waitFor(`document.querySelector('.settings-nav__item.is-active')?.dataset.section === 'profile'`, 15000);
  assert.equal(await page.eval(`!!document.querySelector('.settings-nav__item[data-section="hosts"]')`), false);

  await click(page, '.settings-nav__item[data-section="experimental"]');
  await page.waitFor(`!!document.querySelector('#experimental-flags [role="switch"]')`, 15000);
  await click(page, '#experimental-flags [role="switch"]');
  await page.waitFor(`!!document.querySelector('.settings-nav__item[data-section="hosts"]')`, 15000);
  await page.waitFor(`JSON.parse(localStorage.getItem('tuvimo_settings') || '{}').developerMode === true`, 15000);
  await closeDialog(page);

  const stopped = await shell.stop();
  assert.equal(stopped.code, 0);
  page = await launch();
  await page.waitFor(SIGNED_IN, 30000);

  await openFromTray(page);
  await page.waitFor(`!!document.querySelector('.settings-nav__item[data-section="hosts"]')`, 15000);
  await click(page, '.settings-nav__item[data-section="experimental"]');
  await page.waitFor(`document.querySelector('#experimental-flags [role="switch"]')?.getAttribute('aria-checked') === 'true'`, 15000);
  await page.waitFor(`document.querySelectorAll('.experimental-features li').length === 3`, 15000);
  await closeDialog(page);
});
