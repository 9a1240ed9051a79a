// The floating audio player and the message-menu windows under a real window manager: the
// commands make hidden windows with the right window-manager states, refuse other callers and
// sizes, place menus inside the monitor's work area, and go with `main`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import CDP from 'chrome-remote-interface';
import { startDisplay, makeHome, launchShell, closeThroughWindowManager, managedWindows as managedWindowsOn, netWmState as netWmStateOn, invoker } from '../lib/desktop.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display;
before(async () => { display = await startDisplay({ wm: true }); });
after(() => display?.stop());

const invokeIn = (page, cmd, args) => invoker(page)(cmd, args);

const managedWindows = () => managedWindowsOn(display.display);
const netWmState = (id) => netWmStateOn(display.display, id);

async function waitForWindow(name, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const found = managedWindows().find((w) => w.name === name);
    if (found) return found;
    await sleep(100);
  }
  throw new Error(`no managed window named ${name}`);
}

/** The page of the window with that label, over its own CDP connection. */
async function pageByLabel(shell, label, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    for (const target of (await shell.targets()) ?? []) {
      if (target.type !== 'page' || !target.url.startsWith('tuvimo-app://')) continue;
      const client = await CDP({ host: '127.0.0.1', port: shell.port, target });
      const { result } = await client.Runtime.evaluate({
        expression: 'window.__TUVIMO_INTERNALS__?.metadata?.currentWindow?.label ?? ""',
        returnByValue: true,
      });
      if (result.value === label) {
        return {
          client,
          async eval(expression) {
            const answer = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
            if (answer.exceptionDetails) throw new Error(answer.exceptionDetails.exception?.description ?? answer.exceptionDetails.text);
            return answer.result.value;
          },
        };
      }
      await client.close();
    }
    await sleep(150);
  }
  throw new Error(`no page in the window ${label}`);
}

async function until(check, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

async function withShell(run, env = {}) {
  const { home, remove } = makeHome();
  const shell = await launchShell({ display: display.display, home, env });
  try {
    const page = await shell.page((t) => t.url.startsWith('tuvimo-app://') && !t.title.startsWith('message-menu'));
    await page.waitFor('document.readyState === "complete"');
    await page.waitFor('window.__TUVIMO_INTERNALS__.metadata.currentWindow.label === "main"');
    await run(shell, page);
  } finally {
    await shell.stop();
    remove();
  }
}

test('the player window is made hidden, and once shown it stays above and out of the taskbar', async () => {
  await withShell(async (shell, main) => {
    assert.deepEqual(await invokeIn(main, 'create_audio_player_window', { height: 100 }), { ok: true, value: null });
    const label = { label: 'floating-audio-player' };
    assert.deepEqual(await invokeIn(main, 'plugin:window|is_visible', label), { ok: true, value: false });
    assert.equal(managedWindows().some((w) => w.name === 'Tuvimo — audio'), false);

    assert.equal((await invokeIn(main, 'plugin:window|show', label)).ok, true);
    const player = await waitForWindow('Tuvimo — audio');
    const states = netWmState(player.id);
    assert.ok(states.includes('_NET_WM_STATE_ABOVE'), states.join(' '));
    assert.ok(states.includes('_NET_WM_STATE_SKIP_TASKBAR'), states.join(' '));
    // Shown without taking the focus from main.
    assert.deepEqual(await invokeIn(main, 'plugin:window|is_focused', label), { ok: true, value: false });

    // 600 wide, the requested height.
    const size = await invokeIn(main, 'plugin:window|inner_size', label);
    assert.deepEqual(size.value, { width: 600, height: 100 });

    // Heights outside 40 to 160 are refused; a second call replaces the window.
    for (const height of [39.9, 160.1, -1, 1e9]) {
      assert.deepEqual(await invokeIn(main, 'create_audio_player_window', { height }), { ok: false, error: 'Invalid audio player size' });
    }
    assert.deepEqual(await invokeIn(main, 'create_audio_player_window', { height: 40 }), { ok: true, value: null });
    assert.deepEqual(await invokeIn(main, 'plugin:window|is_visible', label), { ok: true, value: false });
    const windows = await invokeIn(main, 'plugin:window|get_all_windows');
    assert.deepEqual(windows.value.filter((l) => l === 'floating-audio-player'), ['floating-audio-player']);
  });
});

test('the window commands refuse a message-menu page, and bad menu labels', async () => {
  await withShell(async (shell, main) => {
    for (const label of ['message-menu-a_b', `message-menu-${'a'.repeat(52)}`, 'message-menu', 'floating-audio-player']) {
      assert.deepEqual(await invokeIn(main, 'create_message_menu_window', { label }), { ok: false, error: 'Invalid message menu request' }, label);
    }
    const label = `message-menu-${'e2e0'.repeat(8)}`;
    assert.deepEqual(await invokeIn(main, 'create_message_menu_window', { label }), { ok: true, value: null });
    const menu = await pageByLabel(shell, label);
    try {
      await until(() => menu.eval('document.documentElement.classList.contains("desktop-message-menu-window")'), 'the message menu window');
      assert.deepEqual(await invokeIn(menu, 'create_audio_player_window', { height: 100 }), { ok: false, error: 'Invalid audio player request' });
      assert.deepEqual(await invokeIn(menu, 'create_message_menu_window', { label: 'message-menu-x' }), { ok: false, error: 'Invalid message menu request' });
      // Everything done to the window is done by main.
      assert.deepEqual(await invokeIn(menu, 'plugin:window|hide', { label }), { ok: false, error: 'Command plugin:window|hide not allowed by ACL' });
      const windows = await invokeIn(main, 'plugin:window|get_all_windows');
      assert.deepEqual(windows.value.sort(), ['main', label]);
    } finally {
      await menu.client.close();
    }
  });
});

test('an extra window fetches only its own page: no other layer, no other dictionary', async () => {
  await withShell(async (shell, main) => {
    await main.waitFor('!!document.querySelector(".login-screen")', 30000);
    const since = shell.stderr.length;
    const label = `message-menu-${'5e1f'.repeat(8)}`;
    assert.deepEqual(await invokeIn(main, 'create_audio_player_window', { height: 100 }), { ok: true, value: null });
    assert.deepEqual(await invokeIn(main, 'create_message_menu_window', { label }), { ok: true, value: null });
    for (const [windowLabel, mark] of [[label, 'desktop-message-menu-window'], ['floating-audio-player', 'floating-audio-window']]) {
      const page = await pageByLabel(shell, windowLabel);
      await until(() => page.eval(`document.documentElement.classList.contains(${JSON.stringify(mark)})`), 'the window marked as its kind');
      await page.client.close();
    }
    // The shell's timeline names every response it served. The windows share main's renderer, so
    // modules main has loaded already (the shared code, the dictionary) come from its memory.
    const servedIn = (text) => [...text.matchAll(/^\[Startup\] served (\S+)/gm)].map((m) => m[1]);
    const served = servedIn(shell.stderr.slice(since));
    assert.equal(served.filter((p) => p === '/index.html').length, 2, served.join(' '));
    for (const own of ['FloatingAudioWindow', 'DesktopMessageMenuWindow']) {
      assert.ok(served.some((p) => p.startsWith(`/assets/${own}-`) && p.endsWith('.js')), served.join(' '));
    }
    assert.deepEqual(served.filter((p) => /\/assets\/(en|registerLayers|LoginScreen|AuthenticatedApp)-[\w-]+\.js$/.test(p)), []);
    // The Russian dictionary (the default language) is a module of its own; English is never fetched.
    const all = servedIn(shell.stderr);
    assert.ok(all.some((p) => /^\/assets\/ru-[\w-]+\.js$/.test(p)), all.join(' '));
    assert.deepEqual(all.filter((p) => /^\/assets\/en-[\w-]+\.js$/.test(p)), []);
  }, { TUVIMO_STARTUP_TIMELINE: '1' });
});

test('a message menu opened next to the screen corner stays inside the work area, and a choice reaches main', async () => {
  await withShell(async (shell, main) => {
    // Turn the test hook on for the next load of main.
    await main.client.Page.enable();
    await main.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
    await main.client.Page.reload();
    await until(() => main.eval('typeof window.__tuvimoE2E === "object"'), 'the test hooks in main', 20000);

    // main's bottom-right corner near the screen's.
    await invokeIn(main, 'plugin:window|set_position', { label: 'main', value: { type: 'Physical', data: { x: 700, y: 260 } } });
    await until(async () => (await invokeIn(main, 'plugin:window|inner_position', { label: 'main' })).value?.x === 700, 'main moved to x 700');
    const label = await main.eval('window.__tuvimoE2E.prepare()');
    await main.eval(`window.__tuvimoE2E.open(1180, 790, ['Reply', 'Forward', 'Copy text', 'Pin', 'Select', 'Delete'])`);
    await until(async () => (await invokeIn(main, 'plugin:window|is_visible', { label })).value === true, 'the menu shown');

    const position = (await invokeIn(main, 'plugin:window|outer_position', { label })).value;
    const size = (await invokeIn(main, 'plugin:window|outer_size', { label })).value;
    const monitor = (await invokeIn(main, 'plugin:window|monitor_from_point', { x: position.x, y: position.y })).value;
    const area = monitor.workArea;
    assert.ok(position.x >= area.position.x && position.y >= area.position.y, JSON.stringify({ position, area }));
    assert.ok(position.x + size.width <= area.position.x + area.size.width, JSON.stringify({ position, size, area }));
    assert.ok(position.y + size.height <= area.position.y + area.size.height, JSON.stringify({ position, size, area }));
    // The anchor (main's inner corner + the point) had no room below or to the right: moved in.
    assert.ok(position.x < 700 + 1180 - 8 && position.y < 260 + 790 - 8, JSON.stringify(position));
    assert.equal(await main.eval('window.__tuvimoE2E.fallbacks()'), 0);

    const xWindow = await waitForWindow('Tuvimo');
    const menuStates = managedWindows().filter((w) => w.name === 'Tuvimo').map((w) => netWmState(w.id));
    assert.ok(menuStates.some((s) => s.includes('_NET_WM_STATE_SKIP_TASKBAR') && !s.includes('_NET_WM_STATE_ABOVE')), JSON.stringify(menuStates));
    assert.ok(xWindow);

    const menu = await pageByLabel(shell, label);
    try {
      await menu.eval(`[...document.querySelectorAll('button')].find(b => b.textContent === 'Forward').click(); true`);
      await until(() => main.eval('window.__tuvimoE2E.chosen.join(",") === "Forward"'), '"Forward" chosen');
      await until(async () => (await invokeIn(main, 'plugin:window|is_visible', { label })).value === false, 'the menu hidden');
      assert.equal(await main.eval('window.__tuvimoE2E.closed'), 1);
      // The window stays prepared for the next menu.
      assert.ok((await invokeIn(main, 'plugin:window|get_all_windows')).value.includes(label));
    } finally {
      await menu.client.close();
    }
  });
});

test('destroying main destroys every extra window and the process ends with 0', async () => {
  const { home, remove } = makeHome();
  const shell = await launchShell({ display: display.display, home });
  try {
    const main = await shell.page();
    await main.waitFor('document.readyState === "complete"');
    assert.deepEqual(await invokeIn(main, 'create_audio_player_window', { height: 80 }), { ok: true, value: null });
    assert.deepEqual(await invokeIn(main, 'plugin:window|show', { label: 'floating-audio-player' }), { ok: true, value: null });
    assert.deepEqual(await invokeIn(main, 'create_message_menu_window', { label: 'message-menu-1' }), { ok: true, value: null });
    assert.deepEqual((await invokeIn(main, 'plugin:window|get_all_windows')).value.sort(), ['floating-audio-player', 'main', 'message-menu-1']);
    void invokeIn(main, 'plugin:window|destroy', { label: 'main' }).catch(() => {});
    const timer = setTimeout(() => shell.child.kill('SIGKILL'), 15000);
    const { code, signal } = await shell.exited;
    clearTimeout(timer);
    assert.equal(signal, null);
    assert.equal(code, 0);
  } finally {
    await shell.stop();
    remove();
  }
});

test('a close request of the player goes to main, which keeps it from closing the window by itself', async () => {
  await withShell(async (shell, main) => {
    assert.deepEqual(await invokeIn(main, 'create_audio_player_window', { height: 60 }), { ok: true, value: null });
    // What the controller in main does: listen to the player's close request and keep the window.
    await main.eval(`new Promise(async (resolve) => {
      const internals = window.__TUVIMO_INTERNALS__;
      window.__closeRequests = 0;
      const handler = internals.transformCallback(() => { window.__closeRequests += 1; });
      await internals.invoke('plugin:event|listen', {
        event: 'tuvimo://window-close-requested',
        target: { kind: 'WebviewWindow', label: 'floating-audio-player' },
        handler,
      });
      resolve(true);
    })`);
    await invokeIn(main, 'plugin:window|show', { label: 'floating-audio-player' });
    const player = await waitForWindow('Tuvimo — audio');
    // The window manager's close, as its close button or Alt+F4 on the player asks it.
    closeThroughWindowManager(display.display, player.id);
    // Counted, so that a failure tells none (a request lost) from several (one delivered twice).
    await until(() => main.eval('window.__closeRequests > 0'), 'the close request in main');
    await sleep(300);
    assert.equal(await main.eval('window.__closeRequests'), 1, 'one close request for one close');
    assert.deepEqual(await invokeIn(main, 'plugin:window|is_visible', { label: 'floating-audio-player' }), { ok: true, value: true });
    // main then reattaches: it destroys the window.
    assert.deepEqual(await invokeIn(main, 'plugin:window|destroy', { label: 'floating-audio-player' }), { ok: true, value: null });
    assert.deepEqual((await invokeIn(main, 'plugin:window|get_all_windows')).value, ['main']);
    assert.equal(shell.child.exitCode, null);
  });
});
