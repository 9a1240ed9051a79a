// "Share with sound" against a sound server that takes the connection and never answers: the
// window keeps answering while the shell waits for the server, and the start answers with an error
// instead of a track that never gets a sample.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, until, managedWindows } from '../lib/desktop.mjs';

let folder;
let server;
let display;
let home;
let shell;
let page;
// Each connection the shell made, and whether the shell has closed it again.
const connections = [];

const invoke = (cmd, args) =>
  page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})
    .then(value => ({ ok: true, value }), error => ({ ok: false, error: String(error) }))`);

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'tuvimo-silent-pulse-'));
  const socket = join(folder, 'native');
  server = createServer((connection) => {
    const seen = { closed: false };
    connections.push(seen);
    connection.on('data', () => {}); // read and never answer
    connection.on('close', () => {
      seen.closed = true;
    });
    connection.on('error', () => {});
  });
  await new Promise((resolve) => server.listen(socket, resolve));
  // A window manager lists the shell's window, so the start looks for the shell's own players too.
  display = await startDisplay({ wm: true });
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { PULSE_SERVER: `unix:${socket}` } });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  await until(() => managedWindows(display.display).some((w) => /tuvimo/i.test(w.name)), 'the shell\'s window managed');
});

after(async () => {
  if (page) await invoke('stop_loopback_exclude_capture').catch(() => {});
  await shell?.stop();
  home?.remove();
  display?.stop();
  server?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test('a silent sound server holds neither the window nor the start for good', async () => {
  // Other parts of the shell may have tried the server already: the start's own connection is the next.
  const earlier = connections.length;
  // Not awaited here: the start is left running in the page.
  await page.eval(`void (window.__loopbackStart = window.__TUVIMO_INTERNALS__.invoke('start_loopback_exclude_capture', {})
    .then(value => ({ ok: true, value }), error => ({ ok: false, error: String(error) })))`);
  await until(() => connections.length > earlier, 'the start connecting to the sound server', 20000);
  // While the server holds the shell's connection unanswered, another command of the window answers.

  const answer = await invoke('is_native_screen_capture_supported');
  assert.equal(answer.ok, true);
  assert.equal(connections[earlier].closed, false, 'the window answered only after the shell gave up on the server');
  const started = await page.eval('window.__loopbackStart');
  assert.equal(started.ok, false, 'a start that never reached the server is no success');
  assert.ok(started.error.length > 0, `the start answers with a reason (${started.error})`);
});
