// The screen atlas's core screens in the real shell, where the desktop title bar lies over the
// page: the home, a direct chat, a guild channel, the friends page, the settings sections and the
// image viewer, at 1200×800 in the dark theme in Russian. Pictures go to
// build/screens/shell-ru-dark-1200x800; a finding fails unless known-findings.mjs names it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, onDisplay, onDisplayChecked, signInThroughScreen, until } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { cdpPage } from '../atlas/cdp-page.mjs';
import { atlasPass, describeFinding, saveFindings } from '../atlas/run.mjs';
import { CORE_SCREENS } from '../atlas/screens.mjs';
import { seedWorld } from '../atlas/world.mjs';
import { isKnown } from '../atlas/known-findings.mjs';

let display;
let home;
let server;
let shell;
let page;
let world;
const SIZE = { width: 1200, height: 800 };

before(async () => {
  [display, server] = await Promise.all([startDisplay({ wm: true }), startReferenceServer({ quiet: true })]);
  world = await seedWorld(server);
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home });
  const wrapped = await shell.page(undefined, 60000);
  // The test handles are installed when the page is marked before its scripts run.
  await wrapped.client.Page.enable();
  await wrapped.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await wrapped.eval('(location.reload(), true)');
  await wrapped.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 30000);
  const ann = world.who.ann;
  await signInThroughScreen(wrapped, { port: server.port, email: ann.email, password: ann.password }, '.user-panel');
  const windowId = await until(() => onDisplay(display.display, 'xdotool', ['search', '--onlyvisible', '--pid', String(shell.child.pid)]).trim().split('\n')[0], 'the main window');
  onDisplayChecked(display.display, 'xdotool', ['windowsize', '--sync', windowId, String(SIZE.width), String(SIZE.height)]);
  await wrapped.waitFor(`innerWidth === ${SIZE.width} && innerHeight === ${SIZE.height}`);
  page = cdpPage(wrapped);
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

test('the core screens in the shell open, and show no finding but the known ones', async () => {
  const findings = [];
  await atlasPass({ page, world, config: { lang: 'ru', theme: 'dark', ...SIZE, shell: true }, screens: CORE_SCREENS, findings, shots: [] });
  await saveFindings(findings, 'shell-findings');
  assert.deepEqual(findings.filter((f) => f.check === 'unreachable').map(describeFinding), [], 'screens that did not open');
  const fresh = findings.filter((f) => !isKnown(f));
  // Every one printed: the assertion's own listing cuts a long list short.
  for (const f of fresh) console.log(`unexpected: ${describeFinding(f)}`);
  assert.deepEqual(fresh.map(describeFinding), [], 'findings not on the known list');
});
