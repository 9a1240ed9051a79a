// A page notification reaches the desktop's notification server: a private session bus with a
// small stand-in for org.freedesktop.Notifications that records every Notify call.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell } from '../lib/desktop.mjs';
import { ownBusName, Reader, Writer } from '../lib/dbus-stand-in.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Owns org.freedesktop.Notifications on the bus at `socketPath`; records each Notify call. */
async function startFakeNotificationServer(socketPath) {
  const calls = [];
  const server = await ownBusName(socketPath, 'org.freedesktop.Notifications', (m, reply) => {
    if (m.fields.member === 'GetCapabilities') {
      reply('as', (w) => {
        const list = new Writer();
        for (const capability of ['body', 'body-markup']) list.string(capability);
        const bytes = list.buffer();
        w.u32(bytes.length);
        w.raw(bytes);
      });
      return;
    }
    if (m.fields.member !== 'Notify' || m.fields.interface !== 'org.freedesktop.Notifications') return;
    const r = new Reader(m.body);
    const call = { appName: r.string(), replacesId: r.u32(), icon: r.string(), summary: r.string(), body: r.string() };
    call.actions = r.array(() => r.string(), 4);
    call.hints = Object.fromEntries(r.array(() => { r.align(8); return [r.string(), r.variant()]; }, 8));
    call.timeout = r.u32() | 0;
    calls.push(call);
    reply('u', (w) => w.u32(calls.length));
  });
  assert.equal(server.owned, true, 'the stand-in owns the notification name');
  return { calls, close: server.close };
}

let display;
let runtimeDir;
let bus;
let server;
before(async () => {
  display = await startDisplay();
  // libdbus finds the session bus at $XDG_RUNTIME_DIR/bus when no address is given.
  runtimeDir = mkdtempSync(join(tmpdir(), 'tuvimo-bus-'));
  const socketPath = join(runtimeDir, 'bus');
  bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=unix:path=${socketPath}`], { stdio: 'ignore' });
  for (let i = 0; i < 50 && !existsSync(socketPath); i++) await sleep(100);
  server = await startFakeNotificationServer(socketPath);
});
after(() => {
  server?.close();
  bus?.kill('SIGTERM');
  display?.stop();
  if (runtimeDir) rmSync(runtimeDir, { recursive: true, force: true });
});

test('the page Notification constructor shows the notification on the desktop server', async () => {
  const { home, remove } = makeHome();
  const shell = await launchShell({ display: display.display, home, env: { XDG_RUNTIME_DIR: runtimeDir } });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    const facts = await page.eval(`(async () => {
      const before = Notification.permission;
      try { Notification.permission = 'denied'; } catch (e) {}
      const requested = await Notification.requestPermission();
      const granted = await window.__TUVIMO_INTERNALS__.invoke('plugin:notification|is_permission_granted');
      const state = await window.__TUVIMO_INTERNALS__.invoke('plugin:notification|permission_state');
      const n = new Notification('Привет', { body: 'Новое сообщение', icon: 'https://example.invalid/x.png', tag: 't1' });
      return { before, after: Notification.permission, requested, granted, state, title: n.title, body: n.body };
    })()`);
    assert.deepEqual(facts, {
      before: 'granted', after: 'granted', requested: 'granted', granted: true, state: 'granted',
      title: 'Привет', body: 'Новое сообщение',
    });
    for (let i = 0; i < 50 && server.calls.length === 0; i++) await sleep(100);
    assert.equal(server.calls.length, 1);
    assert.deepEqual(server.calls[0], {
      appName: 'Tuvimo', replacesId: 0, icon: '', summary: 'Привет', body: 'Новое сообщение',
      actions: [], hints: { 'desktop-entry': 'com.tuvimo.app' }, timeout: -1,
    });

    // A text as options sends only the title; the service answers once the server has.
    const answer = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:notification|notify', { options: 'Только заголовок' })
      .then(v => ({ ok: true, v }), e => ({ ok: false, e }))`);
    assert.deepEqual(answer, { ok: true, v: null });
    assert.equal(server.calls.length, 2);
    assert.equal(server.calls[1].summary, 'Только заголовок');
    assert.equal(server.calls[1].body, '');

    // This server reads body markup: a sender's text reaches it escaped, the summary as it is.
    await page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:notification|notify',
      { options: { title: 'Tom & <Jerry>', body: '<a href="https://x.invalid">Tom & Jerry</a> <b>1 > 0</b>' } })`);
    assert.equal(server.calls.length, 3);
    assert.equal(server.calls[2].summary, 'Tom & <Jerry>');
    assert.equal(server.calls[2].body, '&lt;a href="https://x.invalid"&gt;Tom &amp; Jerry&lt;/a&gt; &lt;b&gt;1 &gt; 0&lt;/b&gt;');
  } finally {
    await shell.stop();
    remove();
  }
});
