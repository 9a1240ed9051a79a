// A later start hands its command line to the running instance and ends; deep links and launch
// switches reach the page as events; the first start's switches are taken once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, invoker } from '../lib/desktop.mjs';
import { startTrayHost, collectEvents, collected, waitUntil, sleep } from './tray-host.mjs';

const EVENTS = ['deep-link://new-url', 'tuvimo://call-control', 'tuvimo://jump-open-chat'];

let display;
let trayHost;
let home;
let shell;
let page;
let invoke;
before(async () => {
  display = await startDisplay({ wm: true });
  trayHost = await startTrayHost(display.display);
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  invoke = invoker(page);
});
after(async () => {
  await shell?.stop();
  home?.remove();
  trayHost?.stop();
  display?.stop();
});

/** Starts the executable again with the same home; answers its exit and how long it ran. */
async function secondStart(args) {
  const started = Date.now();
  const second = await launchShell({ display: display.display, home: home.home, args });
  const timer = setTimeout(() => second.child.kill('SIGKILL'), 30000);
  const result = await second.exited;
  clearTimeout(timer);
  return { ...result, ms: Date.now() - started, stdout: second.stdout };
}

const mainVisible = async () => (await invoke('plugin:window|is_visible', { label: 'main' })).value;

async function hideMain() {
  await invoke('plugin:window|hide', { label: 'main' });
  await waitUntil(async () => (await mainVisible()) === false, 5000, 'main hidden');
}

test('a second start with a deep link exits 0 at once; the page gets the link with its scheme lowered', async () => {
  await collectEvents(page, EVENTS);
  await hideMain();
  const second = await secondStart(['TUVIMO://open/@Slug/42#Host.Example']);
  assert.equal(second.code, 0);
  assert.ok(second.ms < 8000, `the second start took ${second.ms} ms`);
  assert.equal(second.stdout, '');
  await waitUntil(async () => (await collected(page)).length === 1, 5000, 'the deep-link event');
  assert.deepEqual(await collected(page), [{ event: 'deep-link://new-url', payload: ['tuvimo://open/@Slug/42#Host.Example'] }]);
  assert.deepEqual(await invoke('plugin:deep-link|get_current'), { ok: true, value: ['tuvimo://open/@Slug/42#Host.Example'] });
  await waitUntil(mainVisible, 5000, 'main brought forward');
});

test('an action that needs no window leaves a hidden main hidden; open-settings and chats show it', async () => {
  await collectEvents(page, EVENTS);
  await hideMain();
  assert.equal((await secondStart(['--tuvimo-action=toggle-mute'])).code, 0);
  await waitUntil(async () => (await collected(page)).length === 1, 5000, 'the call-control event');
  await sleep(500);
  assert.equal(await mainVisible(), false);

  assert.equal((await secondStart(['--tuvimo-action=open-settings'])).code, 0);
  await waitUntil(mainVisible, 5000, 'main shown for the settings');
  await hideMain();
  assert.equal((await secondStart(['--tuvimo-chat=42:7'])).code, 0);
  await waitUntil(mainVisible, 5000, 'main shown for the chat');
  assert.deepEqual(await collected(page), [
    { event: 'tuvimo://call-control', payload: 'toggle-mute' },
    { event: 'tuvimo://call-control', payload: 'open-settings' },
    { event: 'tuvimo://jump-open-chat', payload: { channelId: 42, dmUserId: 7 } },
  ]);
});

/**
 * The Exec line of each [Desktop Action …] group of a desktop entry as an argument list: the
 * string value's escapes undone, then split on blanks with double-quoted arguments unquoted, as a
 * launcher reads it.
 */
function desktopActions(text) {
  const actions = {};
  for (const group of text.split(/\n(?=\[)/)) {
    const id = /^\[Desktop Action ([^\]]+)\]/.exec(group)?.[1];
    const exec = /^Exec=(.*)$/m.exec(group)?.[1];
    if (!id || exec === undefined) continue;
    const value = exec.replace(/\\([sntr\\])/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r', '\\': '\\' })[c]);
    const args = [];
    let current = null;
    for (let i = 0; i < value.length; i++) {
      const c = value[i];
      if (c === '"') {
        current ??= '';
        for (i++; i < value.length && value[i] !== '"'; i++) {
          if (value[i] === '\\' && '"`$\\'.includes(value[i + 1])) i++;
          current += value[i];
        }
      } else if (c === ' ') {
        if (current !== null) args.push(current);
        current = null;
      } else {
        current = (current ?? '') + c;
      }
    }
    if (current !== null) args.push(current);
    actions[id] = args.map((a) => a.replaceAll('%%', '%'));
  }
  return actions;
}

test("each jump-list action's Exec, run as a later start, reaches the running instance", async () => {
  const spec = {
    tasks: [{ title: 'Mute', action: 'toggle-mute' }],
    recentTitle: 'Recent chats',
    recent: [{ title: 'Bob "the" $HOME', channelId: 42, dmUserId: 7 }],
  };
  assert.deepEqual(await invoke('set_jump_list', { spec }), { ok: true, value: null });
  const actions = desktopActions(readFileSync(join(home.home, '.local/share/applications/com.tuvimo.app.desktop'), 'utf8'));
  assert.deepEqual(Object.keys(actions), ['chat-1', 'task-toggle-mute']);
  for (const args of Object.values(actions)) assert.ok(args[0].startsWith('/'), `the program by its absolute path: ${args}`);

  /** Runs an action's Exec with the environment of this home; answers its exit. */
  const run = async (args) => {
    const later = await launchShell({ display: display.display, home: home.home, executable: args[0], args: args.slice(1) });
    const timer = setTimeout(() => later.child.kill('SIGKILL'), 30000);
    const result = await later.exited;
    clearTimeout(timer);
    return result;
  };

  await collectEvents(page, EVENTS);
  await hideMain();
  assert.equal((await run(actions['task-toggle-mute'])).code, 0);
  await waitUntil(async () => (await collected(page)).length === 1, 5000, 'the call-control event');
  await sleep(500);
  assert.equal(await mainVisible(), false, 'a task that needs no window leaves main hidden');

  assert.equal((await run(actions['chat-1'])).code, 0);
  await waitUntil(mainVisible, 5000, 'main raised for the chat');
  await waitUntil(async () => (await collected(page)).length === 2, 5000, 'the chat event');
  assert.deepEqual(await collected(page), [
    { event: 'tuvimo://call-control', payload: 'toggle-mute' },
    { event: 'tuvimo://jump-open-chat', payload: { channelId: 42, dmUserId: 7 } },
  ]);
});

test('malformed switches and links of a second start are ignored with a log line and bring main forward', async () => {
  await collectEvents(page, EVENTS);
  for (const args of [['--tuvimo-chat=abc'], ['--tuvimo-action=rm -rf ~'], ['tuvimo://ho st/x'], ['tuvimo://open/x', '--extra']]) {
    await hideMain();
    const before = shell.stdout.length;
    assert.equal((await secondStart(args)).code, 0, args.join(' '));
    await waitUntil(mainVisible, 5000, `main shown after ${args.join(' ')}`);
    const log = shell.stdout.slice(before);
    if (args.length === 1) assert.match(log, /^\[(App|DeepLink)\] .*ignored/im, log);
  }
  assert.deepEqual(await collected(page), []);
  assert.equal(shell.child.exitCode, null);
});

test('the first start\'s launch switches are taken once; after a reload nothing is emitted', async () => {
  const ownHome = makeHome();
  const first = await launchShell({
    display: display.display,
    home: ownHome.home,
    env: { TUVIMO_TEST_HOOKS: '1' },
    args: ['--tuvimo-action=toggle-deafen', '--x', '--tuvimo-chat=5'],
  });
  try {
    const p = await first.page();
    await p.waitFor('document.readyState === "complete"');
    await collectEvents(p, EVENTS);
    assert.deepEqual(await invoker(p)('take_launch_jump_action'), { ok: true, value: null });
    await waitUntil(async () => (await collected(p)).length === 2, 5000, 'the kept switches');
    assert.deepEqual(await collected(p), [
      { event: 'tuvimo://call-control', payload: 'toggle-deafen' },
      { event: 'tuvimo://jump-open-chat', payload: { channelId: 5, dmUserId: null } },
    ]);

    await p.eval('location.reload(); true');
    // The old document held the collected events; the new one has none until it collects.
    await p.waitFor('document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__ && !window.__collected');
    await collectEvents(p, EVENTS);
    assert.deepEqual(await invoker(p)('take_launch_jump_action'), { ok: true, value: null });
    await sleep(1000);
    assert.deepEqual(await collected(p), []);
  } finally {
    await first.stop();
    ownHome.remove();
  }
});

test('a first start with a deep link keeps it as the current link', async () => {
  const ownHome = makeHome();
  const first = await launchShell({ display: display.display, home: ownHome.home, args: ['tuvimo://open/@slug'] });
  try {
    const p = await first.page();
    await p.waitFor('document.readyState === "complete"');
    assert.deepEqual(await invoker(p)('plugin:deep-link|get_current'), { ok: true, value: ['tuvimo://open/@slug'] });
  } finally {
    await first.stop();
    ownHome.remove();
  }
});

test('an instance that was killed leaves no lock: the next start runs and takes later starts', async () => {
  const ownHome = makeHome();
  try {
    const killed = await launchShell({ display: display.display, home: ownHome.home });
    await (await killed.page()).waitFor('document.readyState === "complete"');
    await killed.stop('SIGKILL');
    const next = await launchShell({ display: display.display, home: ownHome.home });
    try {
      const p = await next.page();
      await p.waitFor('document.readyState === "complete"');
      await collectEvents(p, EVENTS);
      const later = await launchShell({ display: display.display, home: ownHome.home, args: ['tuvimo://open/@after'] });
      assert.equal((await later.exited).code, 0);
      await waitUntil(async () => (await collected(p)).length === 1, 5000, 'the deep link after the restart');
      assert.deepEqual((await collected(p))[0].payload, ['tuvimo://open/@after']);
    } finally {
      await next.stop();
    }
  } finally {
    ownHome.remove();
  }
});

// "tuvimo://open/@café" with the é in Latin-1: not UTF-8.
const NOT_UTF8 = Buffer.concat([Buffer.from('tuvimo://open/@caf'), Buffer.from([0xe9])]);
const REFUSED = '[DeepLink] ignored a malformed tuvimo link';

test('a deep link that is not UTF-8 is refused by a second start exactly as by a first', async () => {
  const ownHome = makeHome();
  const first = await launchShell({ display: display.display, home: ownHome.home, args: [NOT_UTF8] });
  try {
    const p = await first.page(undefined, 60000);
    await p.waitFor('document.readyState === "complete"');
    assert.deepEqual(await invoker(p)('plugin:deep-link|get_current'), { ok: true, value: null });
    assert.ok(first.stdout.includes(REFUSED), first.stdout);
  } finally {
    await first.stop();
    ownHome.remove();
  }

  await collectEvents(page, EVENTS);
  await hideMain();
  const before = shell.stdout.length;
  assert.equal((await secondStart([NOT_UTF8])).code, 0);
  await waitUntil(mainVisible, 5000, 'main brought forward');
  assert.ok(shell.stdout.slice(before).includes(REFUSED), shell.stdout.slice(before));
  assert.deepEqual(await collected(page), []);
});

// Where the running instance listens for later starts: its runtime folder and a name made of
// the data folder (FNV-1a, as the shell names it).
function handOverSocket() {
  const runtime = process.env.XDG_RUNTIME_DIR;
  let folder = `/tmp/tuvimo-${process.getuid()}`;
  try {
    const info = runtime?.startsWith('/') ? statSync(runtime) : null;
    if (info?.isDirectory() && info.uid === process.getuid() && (info.mode & 0o77) === 0) folder = runtime;
  } catch {
    // not usable: the shell's own folder
  }
  let hash = 0xcbf29ce484222325n;
  for (const byte of Buffer.from(join(home.home, '.local/share', 'com.tuvimo.app'))) {
    hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return join(folder, `com.tuvimo.app-${hash.toString(16).padStart(16, '0')}.sock`);
}

// One later start's hand-over, as the executable sends it; answers once the instance confirms.
function handOver(path, link) {
  return new Promise((resolve, reject) => {
    const body = Buffer.from(JSON.stringify({ args: ['tuvimo', link], cwd: '/' }));
    const length = Buffer.alloc(4);
    length.writeUInt32BE(body.length);
    const socket = net.createConnection(path, () => socket.write(Buffer.concat([length, body])));
    socket.setTimeout(30000, () => socket.destroy(new Error(`no confirmation for ${link}`)));
    socket.once('data', (d) => {
      socket.destroy();
      if (d[0] === 1) resolve();
      else reject(new Error(`unexpected answer for ${link}`));
    });
    socket.once('error', reject);
  });
}

test('200 later starts at once: each is confirmed, none is lost, the instance lives', async () => {
  await collectEvents(page, EVENTS);
  const path = handOverSocket();
  const links = Array.from({ length: 200 }, (_, n) => `tuvimo://open/@burst-${n}`);
  // Most are hand-overs as the executable sends them; a few are real executables in the same burst.
  const real = links.slice(0, 4);
  const [starts] = await Promise.all([
    Promise.all(real.map((link) => secondStart([link]))),
    Promise.all(links.slice(4).map((link) => handOver(path, link))),
  ]);
  assert.deepEqual(starts.map((s) => s.code), [0, 0, 0, 0]);
  await waitUntil(async () => (await collected(page)).length >= links.length, 30000, 'every link of the burst');
  const received = (await collected(page)).map((e) => e.payload[0]);
  assert.deepEqual([...received].sort(), [...links].sort());
  assert.equal(shell.child.exitCode, null);
  assert.deepEqual(await invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
});
