// A notification area that starts after the shell (a panel that comes up late at login): the
// tray is built when it appears, and from then on closing main hides it instead of quitting.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, closeThroughWindowManager, invoker } from '../lib/desktop.mjs';
import {
  startTrayHost, mainWindowId, waitUntil, sleep,
} from './tray-host.mjs';

let display;
let trayHost;
before(async () => { display = await startDisplay({ wm: true }); });
after(() => {
  trayHost?.stop();
  display?.stop();
});

test('a tray host started 5 s after the shell gets the icon; closing main then hides it', async () => {
  const home = makeHome();
  const startedAt = Date.now();
  const shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    const invoke = invoker(page);
    await waitUntil(() => shell.stdout.includes('[App] Initialized with product name: Tuvimo'), 10000, 'the setup step');
    assert.match(shell.stdout, /\[App\] Не удалось создать значок в трее: the desktop has no notification area \(system tray\)\n/);
    assert.deepEqual(await invoke('tuvimo_test_tray_state'), { ok: true, value: null }, 'no icon yet');

    // The panel comes up 5 s after the shell did.
    await sleep(Math.max(0, 5000 - (Date.now() - startedAt)));
    trayHost = await startTrayHost(display.display);
    await waitUntil(() => shell.stdout.includes('[App] Быстрое управление звонком готово'), 10000, 'the tray built late');
    const state = await invoke('tuvimo_test_tray_state');
    assert.equal(state.ok, true, state.error);
    assert.equal(state.value.id, 'tuvimo-tray');
    assert.equal(state.value.visible, true);

    let id = null;
    await waitUntil(() => (id = mainWindowId(display.display)) !== null, 10000, 'the main window on screen');
    closeThroughWindowManager(display.display, id);
    await waitUntil(async () => (await invoke('plugin:window|is_visible', { label: 'main' })).value === false,
      5000, 'main hidden');
    assert.equal(shell.child.exitCode, null, 'the process lives on in the tray');
  } finally {
    await shell.stop();
    home.remove();
  }
});
