// Global hotkeys in the real shell under Xvfb with openbox, keys and buttons injected with XTest
// (xdotool): bindings fire while another X client has the focus (which still gets every key),
// the right-hand modifiers and the side buttons count, a capture reports its three steps, the
// shell's key codes are the page's keyCode, and without a display the commands answer false.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { launchShell, makeHome, onDisplay, onDisplayChecked, startDisplay, until } from '../lib/desktop.mjs';

const HOTKEY_EVENTS = ['tuvimo://hotkey', 'tuvimo://hotkey-capture'];

async function startShell(display, env = {}) {
  const home = makeHome();
  const shell = await launchShell({ display: display.display, home: home.home, env });
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  // Every hotkey event as the text of its payload, in arrival order.
  await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    window.__hotkeyEvents = [];
    for (const event of ${JSON.stringify(HOTKEY_EVENTS)}) {
      const handler = internals.transformCallback((e) => window.__hotkeyEvents.push(JSON.stringify(e.payload)));
      await internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
    }
    return true;
  })()`);
  const invoke = (cmd, args = {}) =>
    page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
  return {
    shell,
    page,
    invoke,
    // The probe key's events (see `bind`) are left out.
    events: () => page.eval(`window.__hotkeyEvents.filter((e) => !e.startsWith('{"id":"probe"'))`),
    probed: () => page.eval(`window.__hotkeyEvents.includes('{"id":"probe","pressed":false}')`),
    clear: () => page.eval('window.__hotkeyEvents.length = 0'),
    async stop() {
      await shell.stop();
      home.remove();
    },
  };
}

// The same checks over XInput 2 raw events and over the RECORD fallback (a test switch keeps the
// source on RECORD; this X server always has XInput 2).
for (const [source, env] of [['XInput 2', {}], ['RECORD', { TUVIMO_TEST_HOTKEY_RECORD: '1' }]]) describe(`global hotkeys on an X display over ${source}`, () => {
  let display;
  let run;
  let xev;
  let xevOutput = '';
  const xdotool = (...args) => onDisplayChecked(display.display, 'xdotool', args);

  // Binds, then waits until the hook is in place: F12 (bound as a probe) comes through.
  async function bind(bindings) {
    assert.equal(await run.invoke('set_global_hotkeys', { bindings: [...bindings, { id: 'probe', keys: [123] }] }), true);
    await run.clear();
    await until(async () => {
      xdotool('key', 'F12');
      return run.probed();
    }, 'the key hook in place', 20000);
  }

  async function eventsAfter(count) {
    await until(async () => (await run.events()).length >= count, `${count} hotkey events`);
    // A short quiet spell: nothing further may arrive.
    await new Promise((r) => setTimeout(r, 300));
    return run.events();
  }

  before(async () => {
    display = await startDisplay({ wm: true });
    run = await startShell(display, env);
    xev = spawn('xev', ['-event', 'keyboard', '-name', 'hotkey-focus'], {
      env: { ...process.env, DISPLAY: display.display },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    xev.stdout.on('data', (d) => { xevOutput += d; });
    const id = await until(() => onDisplay(display.display, 'xdotool', ['search', '--name', 'hotkey-focus']).trim().split('\n')[0], 'the xev window');
    xdotool('windowactivate', '--sync', id);
  });

  after(async () => {
    xev?.kill('SIGTERM');
    await run?.stop();
    display?.stop();
  });

  test('Ctrl+A fires once each way while another client has the focus and gets both keys', { timeout: 90000 }, async () => {
    await bind([{ id: 'ctrl-a', keys: [17, 65] }]);
    const before = xevOutput.length;
    xdotool('keydown', 'ctrl', 'keydown', 'a', 'keyup', 'a', 'keyup', 'ctrl');
    assert.deepEqual(await eventsAfter(2), ['{"id":"ctrl-a","pressed":true}', '{"id":"ctrl-a","pressed":false}']);
    await until(() => {
      const seen = xevOutput.slice(before);
      return /KeyPress event[\s\S]*Control_L/.test(seen) && /KeyRelease event[\s\S]*keysym 0x61, a\)/.test(seen);
    }, 'xev saw Ctrl and A');
  });

  test('right Ctrl satisfies 17', { timeout: 60000 }, async () => {
    await bind([{ id: 'ctrl', keys: [17] }]);
    xdotool('key', 'Control_R');
    assert.deepEqual(await eventsAfter(2), ['{"id":"ctrl","pressed":true}', '{"id":"ctrl","pressed":false}']);
  });

  test('buttons 2, 8 and 9 are 4, 5 and 6; button 1 is nothing', { timeout: 60000 }, async () => {
    await bind([{ id: 'b4', keys: [4] }, { id: 'b5', keys: [5] }, { id: 'b6', keys: [6] }, { id: 'b1', keys: [1] }]);
    xdotool('mousemove', '1900', '1060');
    for (const button of ['1', '2', '8', '9']) xdotool('click', button);
    assert.deepEqual(await eventsAfter(6), [
      '{"id":"b4","pressed":true}', '{"id":"b4","pressed":false}',
      '{"id":"b5","pressed":true}', '{"id":"b5","pressed":false}',
      '{"id":"b6","pressed":true}', '{"id":"b6","pressed":false}',
    ]);
  });

  test('a capture of Ctrl, A gives the three payloads', { timeout: 60000 }, async () => {
    await bind([]);
    assert.equal(await run.invoke('start_hotkey_capture'), true);
    xdotool('keydown', 'ctrl', 'keydown', 'a', 'keyup', 'a', 'keyup', 'ctrl');
    assert.deepEqual(await eventsAfter(3), [
      '{"keys":[17],"done":false}',
      '{"keys":[17,65],"done":false}',
      '{"keys":[17,65],"done":true}',
    ]);
  });

  test("the shell's code for 40 keys is the page's keyCode", { timeout: 120000, skip: source !== 'XInput 2' }, async () => {
    const keys = [
      'a', 'q', 'z', 'm', 'l', 'p', '0', '1', '5', '9', 'F1', 'F5', 'F10', 'F11', 'F12', 'space', 'Return', 'Tab',
      'BackSpace', 'Escape', 'minus', 'equal', 'bracketleft', 'bracketright', 'semicolon', 'apostrophe', 'grave',
      'backslash', 'comma', 'period', 'slash', 'Home', 'End', 'Prior', 'Next', 'Insert', 'Delete', 'Left', 'Up',
      'shift',
    ];
    assert.equal(keys.length, 40);
    assert.equal(await run.invoke('set_global_hotkeys', { bindings: [] }), true);
    const pid = String(run.shell.child.pid);
    const id = await until(() => onDisplay(display.display, 'xdotool', ['search', '--onlyvisible', '--pid', pid]).trim().split('\n')[0], 'the shell window');
    xdotool('windowactivate', '--sync', id);
    await run.page.eval(`(() => {
      window.__pageKeys = [];
      window.addEventListener('keydown', (e) => { window.__pageKeys.push(e.keyCode); e.preventDefault(); }, true);
      return true;
    })()`);
    await until(() => run.page.eval('document.hasFocus()'), 'the page focused');
    const mismatches = [];
    for (const key of keys) {
      await run.clear();
      await run.page.eval('window.__pageKeys.length = 0');
      assert.equal(await run.invoke('start_hotkey_capture'), true);
      // The shell starts watching the keys just after it answers; a loaded machine can let the
      // first press come before that, so the key is pressed again while nothing has been seen.
      let presses = 0;
      await until(async () => {
        const events = await run.events();
        if (events.some((e) => e.endsWith('"done":true}'))) return true;
        if (events.length === 0 && presses++ % 10 === 0) xdotool('key', key);
        return false;
      }, `the capture of ${key}`);
      await until(() => run.page.eval('window.__pageKeys.length > 0'), `the page's keydown of ${key}`);
      const shellCode = JSON.parse((await run.events()).find((e) => e.endsWith('"done":true}'))).keys[0];
      const pageCode = await run.page.eval('window.__pageKeys[0]');
      if (shellCode !== pageCode) mismatches.push(`${key}: shell ${shellCode}, page ${pageCode}`);
    }
    assert.deepEqual(mismatches, []);
  });
});

describe('global hotkeys without a usable display', () => {
  let display;
  let run;
  before(async () => {
    display = await startDisplay();
    // A display number nothing listens on.
    run = await startShell(display, { TUVIMO_TEST_HOTKEY_DISPLAY: ':65431' });
  });
  after(async () => {
    await run?.stop();
    display?.stop();
  });

  test('the commands answer false and the bindings still decode', { timeout: 60000 }, async () => {
    assert.equal(await run.invoke('set_global_hotkeys', { bindings: [{ id: 'ctrl-a', keys: [17, 65] }] }), false);
    assert.equal(await run.invoke('start_hotkey_capture'), false);
    assert.equal(await run.invoke('stop_hotkey_capture'), null);
    const refused = await run.page.eval(`window.__TUVIMO_INTERNALS__
      .invoke('set_global_hotkeys', { bindings: [{ id: 'x', keys: [1.5] }] })
      .then(() => 'answered', (error) => String(error))`);
    assert.equal(refused, 'invalid args `bindings` for command `set_global_hotkeys`: invalid type: floating point `1.5`, expected u32');
  });
});
