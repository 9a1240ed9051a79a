// System idle time from the real shell under Xvfb: it grows while nothing happens, drops when
// input is synthesised anywhere on the display (also with the window hidden), and is null on a
// display without the screen-saver extension.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchShell, makeHome, onDisplay, startDisplay } from '../lib/desktop.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function startShell(displayOptions) {
  const display = await startDisplay(displayOptions);
  const home = makeHome();
  const shell = await launchShell({ display: display.display, home: home.home });
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  const invoke = (cmd, args = {}) =>
    page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`);
  return {
    display,
    invoke,
    idle: () => invoke('get_system_idle_ms_command'),
    async stop() {
      await shell.stop();
      home.remove();
      display.stop();
    },
  };
}

describe('idle time on a display with the screen-saver extension', () => {
  let run;
  before(async () => {
    run = await startShell();
  });
  after(async () => {
    await run?.stop();
  });

  test('grows without input and drops after synthesised input', { timeout: 60000 }, async () => {
    onDisplay(run.display.display, 'xdotool', ['mousemove', '50', '50']);
    await sleep(1500);
    const quiet = await run.idle();
    assert.equal(typeof quiet, 'number');
    assert.ok(Number.isInteger(quiet) && quiet >= 1000, `idle ${quiet} ms after 1.5 s without input`);

    onDisplay(run.display.display, 'xdotool', ['mousemove', '300', '200']);
    const afterMove = await run.idle();
    assert.ok(afterMove < quiet && afterMove < 1000, `idle ${afterMove} ms right after a pointer move`);

    await sleep(1200);
    onDisplay(run.display.display, 'xdotool', ['key', 'shift']);
    const afterKey = await run.idle();
    assert.ok(afterKey < 1000, `idle ${afterKey} ms right after a key press`);
  });

  test('counts input outside the window while the window is hidden', { timeout: 60000 }, async () => {
    await run.invoke('plugin:window|hide', { label: 'main' });
    await sleep(1200);
    assert.ok((await run.idle()) >= 1000);
    onDisplay(run.display.display, 'xdotool', ['mousemove', '5', '5']);
    assert.ok((await run.idle()) < 1000);
  });
});

describe('idle time on a display without the extension', () => {
  let run;
  before(async () => {
    run = await startShell({ xvfbArgs: ['-extension', 'MIT-SCREEN-SAVER'] });
  });
  after(async () => {
    await run?.stop();
  });

  test('is null', { timeout: 60000 }, async () => {
    assert.equal(await run.idle(), null);
    onDisplay(run.display.display, 'xdotool', ['mousemove', '10', '10']);
    assert.equal(await run.idle(), null);
  });
});
