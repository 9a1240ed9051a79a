// The spare window: a hidden window whose page has loaded ahead, which the next extra window takes
// over. It is nobody's window until then (no rights, not listed, never mapped); taken over, the
// same page becomes the player or the menu with the states a new window of that kind has, and a
// new spare follows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import CDP from 'chrome-remote-interface';
import { startDisplay, makeHome, launchShell, closeThroughWindowManager, managedWindows, netWmState as netWmStateOn, invoker } from '../lib/desktop.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SPARE = 'spare-window';

let display;
before(async () => { display = await startDisplay({ wm: true }); });
after(() => display?.stop());

const invokeIn = (page, cmd, args) => invoker(page)(cmd, args);

async function until(check, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try { last = await check(); } catch (e) { last = e; }
    if (last && !(last instanceof Error)) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

const managedWindowNames = () => managedWindows(display.display);
const netWmState = (id) => netWmStateOn(display.display, id);

function wrap(client, id) {
  return {
    client,
    id,
    async eval(expression) {
      const answer = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
      if (answer.exceptionDetails) throw new Error(answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text);
      return answer.result.value;
    },
  };
}

/** The page of the spare window once it has loaded and waits for a window (not one of `except`). */
async function readySpare(shell, except = new Set(), timeoutMs = 60000) {
  const seen = new Map();
  return until(async () => {
    for (const target of (await shell.targets()) ?? []) {
      if (target.type !== 'page' || !target.url.startsWith('tuvimo-app://') || except.has(target.id)) continue;
      const page = wrap(await CDP({ host: '127.0.0.1', port: shell.port, target }), target.id);
      const state = await page.eval(`({ label: window.__TUVIMO_INTERNALS__?.metadata?.currentWindow?.label ?? null,
        readyMarks: performance.getEntriesByName('tuvimo:spare-ready').length, document: document.readyState })`).catch((e) => ({ error: e.message }));
      if (state.label === SPARE && state.readyMarks === 1) return page;
      seen.set(target.id, state);
      await page.client.close();
    }
    return null;
  }, 'the spare window loaded and waiting', timeoutMs).catch((error) => {
    // What the pages said, and how far the shell's start got (its timeline is on).
    const marks = shell.stderr.split('\n').filter((line) => line.startsWith('[Startup]') && /spare|loaded/.test(line));
    throw new Error(`${error.message}; pages: ${JSON.stringify([...seen.values()])}; ${marks.join(' / ') || 'no spare in the timeline'}`);
  });
}

const servedIndexes = (text) => [...text.matchAll(/^\[Startup\] served \/index\.html/gm)].length;
const label = (page) => page.eval('window.__TUVIMO_INTERNALS__.metadata.currentWindow.label');

test('extra windows take over the spare: no page load, the same states, a new spare after each', async () => {
  const { home, remove } = makeHome();
  const shell = await launchShell({ display: display.display, home, env: { TUVIMO_TEST_SPARE_WINDOW: '300', TUVIMO_STARTUP_TIMELINE: '1' } });
  const pages = [];
  try {
    const main = await shell.page();
    pages.push(main);
    await until(() => main.eval('window.__TUVIMO_INTERNALS__.metadata.currentWindow.label === "main" && document.readyState === "complete"'), 'main loaded');

    // Waiting, the spare is nobody's window: unlisted, unmapped, and refused everything.
    const spare = await readySpare(shell);
    pages.push(spare);
    assert.deepEqual((await invokeIn(main, 'plugin:window|get_all_windows')).value, ['main']);
    assert.deepEqual(managedWindowNames().map((w) => w.name).filter((n) => n !== 'Tuvimo'), []);
    assert.equal(managedWindowNames().length, 1);
    assert.deepEqual(await invokeIn(spare, 'plugin:window|hide', { label: 'main' }), { ok: false, error: 'Command plugin:window|hide not allowed by ACL' });
    assert.deepEqual(await invokeIn(spare, 'create_audio_player_window', { height: 100 }), { ok: false, error: 'Invalid audio player request' });
    assert.equal((await invokeIn(spare, 'plugin:event|emit', { event: 'x', payload: null })).ok, false);
    assert.equal(await spare.eval('document.getElementById("root").childElementCount'), 0);
    assert.equal((await invokeIn(main, 'plugin:window|is_visible', { label: SPARE })).ok, false);
    // No page may ask for a window with the spare's label.
    assert.deepEqual(await invokeIn(main, 'create_message_menu_window', { label: SPARE }), { ok: false, error: 'Invalid message menu request' });

    // The player takes it over: the same page, no page load, its own states.
    const indexesBefore = servedIndexes(shell.stderr);
    assert.deepEqual(await invokeIn(main, 'create_audio_player_window', { height: 100 }), { ok: true, value: null });
    assert.equal(await until(async () => (await label(spare)) === 'floating-audio-player' && 'yes', 'the spare taken as the audio player'), 'yes');
    await until(() => spare.eval('document.documentElement.classList.contains("floating-audio-window") && document.getElementById("root").childElementCount > 0'), 'the audio player drawn');
    assert.deepEqual(await invokeIn(main, 'plugin:window|get_all_windows').then((r) => r.value.sort()), ['floating-audio-player', 'main']);
    const player = { label: 'floating-audio-player' };
    assert.deepEqual(await invokeIn(main, 'plugin:window|is_visible', player), { ok: true, value: false });
    assert.deepEqual((await invokeIn(main, 'plugin:window|inner_size', player)).value, { width: 600, height: 100 });
    // Its page is checked as the player's now.
    assert.deepEqual(await invokeIn(spare, 'create_message_menu_window', { label: 'message-menu-x' }), { ok: false, error: 'Invalid message menu request' });
    assert.deepEqual(await invokeIn(spare, 'plugin:window|hide', player), { ok: false, error: 'Command plugin:window|hide not allowed by ACL' });

    // Shown: above, out of the taskbar, without the focus; a close request goes to main.
    await main.eval(`new Promise(async (resolve) => {
      const internals = window.__TUVIMO_INTERNALS__;
      window.__closeRequests = 0;
      const handler = internals.transformCallback(() => { window.__closeRequests += 1; });
      await internals.invoke('plugin:event|listen', { event: 'tuvimo://window-close-requested', target: { kind: 'WebviewWindow', label: 'floating-audio-player' }, handler });
      resolve(true);
    })`);
    assert.equal((await invokeIn(main, 'plugin:window|show', player)).ok, true);
    const mapped = await until(() => managedWindowNames().find((w) => w.name === 'Tuvimo — audio'), 'the audio window managed');
    const states = netWmState(mapped.id);
    assert.ok(states.includes('_NET_WM_STATE_ABOVE') && states.includes('_NET_WM_STATE_SKIP_TASKBAR'), states.join(' '));
    assert.deepEqual(await invokeIn(main, 'plugin:window|is_focused', player), { ok: true, value: false });
    closeThroughWindowManager(display.display, mapped.id);
    await until(() => main.eval('window.__closeRequests === 1'), 'the close request in main');
    assert.deepEqual(await invokeIn(main, 'plugin:window|is_visible', player), { ok: true, value: true });

    // A new spare follows (made 300 ms after the take-over); a message menu takes that one, with
    // the menu's states.
    const next = await readySpare(shell, new Set(pages.map((p) => p.id)));
    pages.push(next);
    assert.equal(servedIndexes(shell.stderr), indexesBefore + 1, 'only the next spare loads a page');
    const menuLabel = `message-menu-${'5a7e'.repeat(8)}`;
    assert.deepEqual(await invokeIn(main, 'create_message_menu_window', { label: menuLabel }), { ok: true, value: null });
    await until(async () => (await label(next)) === menuLabel && next.eval('document.documentElement.classList.contains("desktop-message-menu-window")'), 'the spare taken as the message menu');
    assert.deepEqual((await invokeIn(main, 'plugin:window|get_all_windows')).value.sort(), ['floating-audio-player', 'main', menuLabel]);
    assert.deepEqual(await invokeIn(next, 'plugin:window|hide', { label: menuLabel }), { ok: false, error: 'Command plugin:window|hide not allowed by ACL' });
    await invokeIn(main, 'plugin:window|set_size', { label: menuLabel, value: { type: 'Physical', data: { width: 300, height: 200 } } });
    assert.equal((await invokeIn(main, 'plugin:window|show', { label: menuLabel })).ok, true);
    const menuWindow = await until(() => managedWindowNames().find((w) => w.name === 'Tuvimo' && !netWmState(w.id).includes('_NET_WM_STATE_ABOVE') && netWmState(w.id).includes('_NET_WM_STATE_SKIP_TASKBAR')), 'the message menu managed, not above, off the taskbar');
    assert.ok(menuWindow);
    assert.deepEqual((await invokeIn(main, 'plugin:window|inner_size', { label: menuLabel })).value, { width: 300, height: 200 });

    // Loaded again, the page comes up as the menu at once.
    await next.client.Page.enable();
    await next.client.Page.reload();
    await until(async () => (await label(next)) === menuLabel && next.eval('document.readyState === "complete" && document.documentElement.classList.contains("desktop-message-menu-window")'), 'the new spare taken as the message menu');

    // Destroying main ends the process with 0, a waiting spare or not.
    await readySpare(shell, new Set(pages.map((p) => p.id)));
    void invokeIn(main, 'plugin:window|destroy', { label: 'main' }).catch(() => {});
    const timer = setTimeout(() => shell.child.kill('SIGKILL'), 15000);
    const { code, signal } = await shell.exited;
    clearTimeout(timer);
    assert.equal(signal, null);
    assert.equal(code, 0);
  } finally {
    for (const page of pages) await page.client.close().catch(() => {});
    await shell.stop();
    remove();
  }
});

test('before the spare is made, an extra window is made as it was without one', async () => {
  const { home, remove } = makeHome();
  // The spare comes long after the request.
  const shell = await launchShell({ display: display.display, home, env: { TUVIMO_TEST_SPARE_WINDOW: '60000', TUVIMO_STARTUP_TIMELINE: '1' } });
  try {
    const main = await shell.page();
    await until(() => main.eval('window.__TUVIMO_INTERNALS__.metadata.currentWindow.label === "main" && document.readyState === "complete"'), 'main loaded again');
    const indexesBefore = servedIndexes(shell.stderr);
    assert.deepEqual(await invokeIn(main, 'create_audio_player_window', { height: 60 }), { ok: true, value: null });
    await until(() => servedIndexes(shell.stderr) === indexesBefore + 1, 'one more index served');
    assert.deepEqual((await invokeIn(main, 'plugin:window|inner_size', { label: 'floating-audio-player' })).value, { width: 600, height: 60 });
  } finally {
    await shell.stop();
    remove();
  }
});
