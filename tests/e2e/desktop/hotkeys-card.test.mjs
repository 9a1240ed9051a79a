// The hotkeys card of the settings in the real shell after a sign-in: with the key source pointed
// at a display that is not there (a test switch) the shell answers false to the bindings, and the
// card, which starts out promising system-wide shortcuts, says they work only in the window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, signInThroughScreen } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

let display;
let server;
let home;
let shell;
const ann = { email: 'hotkeys-card@example.test', username: 'hotkeys_card', password: 'correct horse 1' };
const WINDOW_ONLY = {
  ru: 'Сочетания работают, только когда окно Tuvimo активно.',
  en: 'Shortcuts work only while the Tuvimo window is active.',
};
const DESCRIPTION = '#desktop-hotkeys .settings-card-description';

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true, timeoutMs: 60000 })]);
  await server.control.createUser(ann);
  home = makeHome();
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

test('with the key source on a missing display the card says the shortcuts work only in the window', { timeout: 120000 }, async () => {
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOTKEY_DISPLAY: ':65431' } });
  const page = await shell.page();
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.user-panel');
  await page.eval(`(window.dispatchEvent(new Event('tuvimoOpenSettings')), true)`);
  await page.waitFor(`!!document.querySelector('.settings-nav__item[data-section="desktop"]')`, 20000);
  await page.eval(`(document.querySelector('.settings-nav__item[data-section="desktop"]').click(), true)`);
  await page.waitFor(`!!document.querySelector(${JSON.stringify(DESCRIPTION)})`);
  const language = await page.eval('document.documentElement.lang');
  const expected = WINDOW_ONLY[language] ?? WINDOW_ONLY.ru;
  // The card starts from the system-wide text; the shell's false answer turns it.
  await page.waitFor(`document.querySelector(${JSON.stringify(DESCRIPTION)}).textContent === ${JSON.stringify(expected)}`);
  assert.equal(await page.eval(`document.querySelector(${JSON.stringify(DESCRIPTION)}).textContent`), expected);
});
