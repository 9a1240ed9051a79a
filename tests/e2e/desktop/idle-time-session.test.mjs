// Idle time asked of the desktop session over D-Bus (a private bus with stand-ins): GNOME's idle
// monitor first, then the screen saver service; in a Wayland session the X clock, which sees
// only input to X clients, is never used, so with neither service the answer is null.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchShell, makeHome, startDisplay } from '../lib/desktop.mjs';
import { ownBusName, startSessionBus } from '../lib/dbus-stand-in.mjs';

let display;
before(async () => { display = await startDisplay(); });
after(() => display?.stop());

/** A private bus with the given stand-ins; answers the shell's idle time in a Wayland session. */
async function idleWith(services) {
  const bus = await startSessionBus();
  const owners = [];
  const home = makeHome();
  try {
    for (const [name, member, signature, write] of services) {
      const owner = await ownBusName(bus.socketPath, name, (m, reply) => {
        if (m.fields.member === member) reply(signature, write);
      });
      assert.equal(owner.owned, true, name);
      owners.push(owner);
    }
    const shell = await launchShell({
      display: display.display,
      home: home.home,
      env: { XDG_RUNTIME_DIR: bus.runtimeDir, XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: 'wayland-test' },
    });
    try {
      const page = await shell.page();
      await page.waitFor('document.readyState === "complete"');
      return await page.eval(`window.__TUVIMO_INTERNALS__.invoke('get_system_idle_ms_command')`);
    } finally {
      await shell.stop();
    }
  } finally {
    for (const owner of owners) owner.close();
    bus.stop();
    home.remove();
  }
}

const mutter = ['org.gnome.Mutter.IdleMonitor', 'GetIdletime', 't', (w) => { w.pad(8); w.u32(4242); w.u32(0); }];
const screenSaver = ['org.freedesktop.ScreenSaver', 'GetSessionIdleTime', 'u', (w) => w.u32(7)];

test('the compositor\'s idle monitor answers first, in milliseconds', { timeout: 60000 }, async () => {
  assert.equal(await idleWith([mutter, screenSaver]), 4242);
});

test('without it the screen saver service answers, in seconds', { timeout: 60000 }, async () => {
  assert.equal(await idleWith([screenSaver]), 7000);
});

test('with neither, a Wayland session answers null rather than the X clock', { timeout: 60000 }, async () => {
  assert.equal(await idleWith([]), null);
});
