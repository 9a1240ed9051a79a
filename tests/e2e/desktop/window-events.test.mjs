// Closing `main` through the window manager: hidden to the tray while the tray exists, handed to
// a page that listens to the close request, closed and the process ended when the tray failed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, closeThroughWindowManager, invoker } from '../lib/desktop.mjs';
import {
  startTrayHost, mainWindowId, collectEvents, collected, waitUntil, sleep,
} from './tray-host.mjs';

let display;
let trayHost;
before(async () => {
  display = await startDisplay({ wm: true });
  trayHost = await startTrayHost(display.display);
});
after(() => {
  trayHost?.stop();
  display?.stop();
});

async function start(env = {}) {
  const home = makeHome();
  const shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1', ...env } });
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  let id = null;
  await waitUntil(() => (id = mainWindowId(display.display)) !== null, 10000, 'the main window on screen');
  return { home, shell, page, invoke: invoker(page), id };
}

async function exitWithin(shell, ms) {
  const timer = setTimeout(() => shell.child.kill('SIGKILL'), ms);
  const result = await shell.exited;
  clearTimeout(timer);
  return result;
}

test('closing main hides it to the tray and the process lives on', async () => {
  const { home, shell, invoke, id } = await start();
  try {
    closeThroughWindowManager(display.display, id);
    await waitUntil(async () => (await invoke('plugin:window|is_visible', { label: 'main' })).value === false,
      5000, 'main hidden');
    await sleep(1000);
    assert.equal(shell.child.exitCode, null);
    assert.deepEqual(await invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
  } finally {
    await shell.stop();
    home.remove();
  }
});

test('a page listening to the close request gets it while main hides; its destroy ends the process', async () => {
  const { home, shell, page, id } = await start();
  try {
    await collectEvents(page, ['tuvimo://window-close-requested'], { kind: 'WebviewWindow', label: 'main' });
    closeThroughWindowManager(display.display, id);
    await waitUntil(async () => (await collected(page)).length === 1, 5000, 'the close request in the page');
    assert.equal((await collected(page))[0].event, 'tuvimo://window-close-requested');
    assert.equal(await page.eval('document.visibilityState'), 'hidden');
    // The page's own close handler finishes with destroying main, as the signed-in client does.
    page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:window|destroy', { label: 'main' })`).catch(() => {});
    assert.deepEqual(await exitWithin(shell, 10000), { code: 0, signal: null });
  } finally {
    await shell.stop();
    home.remove();
  }
});

test('when the tray failed, closing main closes it and the process ends with exit code 0', async () => {
  const { home, shell, id } = await start({ TUVIMO_TEST_TRAY_FAIL: '1' });
  try {
    assert.match(shell.stdout, /\[App\] Не удалось создать значок в трее: the tray is turned off by a test switch\n/);
    closeThroughWindowManager(display.display, id);
    assert.deepEqual(await exitWithin(shell, 10000), { code: 0, signal: null });
  } finally {
    await shell.stop();
    home.remove();
  }
});

test('without a notification area the tray counts as failed, and closing main ends the process', async () => {
  const bare = await startDisplay({ wm: true });
  const home = makeHome();
  const shell = await launchShell({ display: bare.display, home: home.home });
  try {
    await (await shell.page()).waitFor('document.readyState === "complete"');
    assert.match(shell.stdout, /\[App\] Не удалось создать значок в трее: /);
    let id = null;
    await waitUntil(() => (id = mainWindowId(bare.display)) !== null, 10000, 'the main window on screen');
    closeThroughWindowManager(bare.display, id);
    assert.deepEqual(await exitWithin(shell, 10000), { code: 0, signal: null });
  } finally {
    await shell.stop();
    home.remove();
    bare.stop();
  }
});
