// The unread badge of the real shell: the count goes to the launcher entry (the LauncherEntry
// signal on the session bus, watched here on a private bus) and, with no launcher on the bus, the
// drawn badge goes over the main window's icon. The count is the chats' unread total with the
// guilds': another account's messages arrive live and opening the chat clears it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import WebSocket from 'ws';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, onDisplay, signInThroughScreen } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

const js = (value) => JSON.stringify(value);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const APP_URI = 'application://com.tuvimo.app.desktop';

let display;
let home;
let server;
let shell;
let page;
let runtimeDir;
let bus;
let monitor;
let monitorOut = '';
let windowId;
const who = { email: 'badge@example.test', username: 'badge_user', password: 'correct horse 1' };
const ann = { email: 'badge-ann@example.test', username: 'badge_ann', password: 'correct horse 1' };
let annSocket;
let dmChannelId;

/** Ann's own socket to the server, as her client would hold it. */
async function socketOf(account) {
  const { token } = await server.control.signIn(account.email);
  const ws = new WebSocket(server.wsUrl, ['tuvimo', `auth.${token}`]);
  await new Promise((ok, fail) => {
    ws.once('open', ok);
    ws.once('error', fail);
  });
  return { ws, token, send: (frame) => ws.send(JSON.stringify(frame)) };
}

/** Polls `check` until it answers; `message` may be a function that describes what was seen. */
async function eventually(check, message, timeout = 10000) {
  const until = Date.now() + timeout;
  let last;
  while (Date.now() < until) {
    last = await check();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`${typeof message === 'function' ? await message() : message} (last: ${js(last)})`);
}

/** The LauncherEntry updates seen so far: [{uri, count, visible}]. */
function launcherUpdates() {
  const updates = [];
  for (const block of monitorOut.split(/\n(?=signal )/)) {
    if (!block.includes('interface=com.canonical.Unity.LauncherEntry; member=Update')) continue;
    const uri = /string "([^"]*)"/.exec(block)?.[1];
    const count = /string "count"\s+variant\s+int64 (-?\d+)/.exec(block)?.[1];
    const visible = /string "count-visible"\s+variant\s+boolean (true|false)/.exec(block)?.[1];
    updates.push({ uri, count: Number(count), visible: visible === 'true' });
  }
  return updates;
}

/** The main window's icon at 32 px: how many of its pixels are the badge's red. */
function badgeRedPixels() {
  const out = onDisplay(display.display, 'xprop', ['-id', windowId, '-notype', '32c', '_NET_WM_ICON']);
  const numbers = (out.split('=')[1] ?? '').split(',').map((n) => Number(n.trim())).filter((n) => Number.isFinite(n));
  for (let at = 0; at + 2 <= numbers.length; ) {
    const [w, h] = [numbers[at], numbers[at + 1]];
    if (!w || !h) break;
    const pixels = numbers.slice(at + 2, at + 2 + w * h);
    if (w === 32) {
      return pixels.filter((argb) => {
        const r = (argb >>> 16) & 255, g = (argb >>> 8) & 255, b = argb & 255, a = argb >>> 24;
        return a > 200 && r > 190 && g < 80 && b < 80;
      }).length;
    }
    at += 2 + w * h;
  }
  return 0;
}

const invoke = (cmd, args) =>
  page.eval(`window.__TUVIMO_INTERNALS__.invoke(${js(cmd)}, ${js(args ?? {})}).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }))`);

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true })]);
  home = makeHome();
  // libdbus finds the session bus at $XDG_RUNTIME_DIR/bus when no address is given.
  runtimeDir = mkdtempSync(join(tmpdir(), 'tuvimo-badge-bus-'));
  const socketPath = join(runtimeDir, 'bus');
  bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=unix:path=${socketPath}`, '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  // The daemon prints its address once it listens.
  await new Promise((ok, fail) => {
    let out = '';
    bus.stdout.on('data', (d) => (out += d).includes('\n') && ok());
    bus.once('exit', (code) => fail(new Error(`dbus-daemon exited (${code})`)));
  });
  monitor = spawn('dbus-monitor', ["type='signal',interface='com.canonical.Unity.LauncherEntry'"], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${socketPath}` },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  monitor.stdout.on('data', (d) => (monitorOut += d));
  // Turned monitor, it loses its own name: from then on it sees every update.
  await eventually(() => {
    if (monitor.exitCode !== null) throw new Error(`dbus-monitor exited (${monitor.exitCode})`);
    return monitorOut.includes('member=NameLost');
  }, 'dbus-monitor watching the bus', 30000);

  const [user, other] = [await server.control.createUser(who), await server.control.createUser(ann)];
  who.id = user.id;
  ann.id = other.id;
  shell = await launchShell({ display: display.display, home: home.home, env: { XDG_RUNTIME_DIR: runtimeDir } });
  page = await shell.page();
  await signInThroughScreen(page, { port: server.port, email: who.email, password: who.password }, '.chat-screen');
  windowId = onDisplay(display.display, 'xdotool', ['search', '--onlyvisible', '--pid', String(shell.child.pid)]).trim().split('\n')[0];
  assert.ok(windowId, 'the main window is on the display');
});

after(async () => {
  annSocket?.ws.close();
  await shell?.stop();
  monitor?.kill('SIGTERM');
  bus?.kill('SIGTERM');
  home?.remove();
  display?.stop();
  await server?.stop();
  if (runtimeDir) rmSync(runtimeDir, { recursive: true, force: true });
});

test('the badge follows the unread chats: launcher entry and window icon, cleared on opening the chat', async () => {
  // Mounted with nothing unread: the entry's count is hidden, the icon plain.
  await eventually(() => launcherUpdates().length >= 1, 'the first launcher update');
  assert.deepEqual(launcherUpdates()[0], { uri: APP_URI, count: 0, visible: false });
  assert.equal(badgeRedPixels(), 0);

  // Ann writes to the user: the chat appears with its message counted.
  annSocket = await socketOf(ann);
  const res = await fetch(`${server.baseUrl}/api/direct-messages`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${annSocket.token}` },
    body: js({ user_id: who.id }),
  });
  const { channel_id: channelId } = await res.json();
  dmChannelId = channelId;
  const item = `.chat-side__item[data-channel-id="${channelId}"]`;
  await page.waitFor(`!!document.querySelector(${js(item)})`);
  annSocket.send({ type: 'message', channel_id: channelId, content: 'first' });
  await eventually(() => launcherUpdates().some((u) => u.count === 1 && u.visible), 'count 1 on the launcher entry');
  assert.equal(await page.eval(`document.querySelector(${js(`${item} .chat-side__count`)})?.textContent`), '1');
  const red = await eventually(() => badgeRedPixels(), 'the badge on the window icon');
  assert.ok(red > 40, `a red badge over the icon (${red} px)`);

  annSocket.send({ type: 'message', channel_id: channelId, content: 'second' });
  await eventually(() => launcherUpdates().some((u) => u.count === 2 && u.visible), 'count 2 on the launcher entry');

  // A notification counts on the bell, not on the badge (the bell then reads the inbox's count).
  const seeded = await fetch(`${server.baseUrl}/__test/notifications/seed`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: js({ user_id: who.id }) });
  assert.equal(seeded.status, 200, await seeded.clone().text());
  await server.control.sendToUser({ email: who.email, message: { type: 'notification', data: { id: 1 } } });
  await page.waitFor(`document.querySelector('.signed-in-home__bell-button .notification-badge')?.textContent === '1'`);
  assert.equal(launcherUpdates().at(-1).count, 2);

  // Opening the chat shows Ann's messages and clears the count.
  await page.eval(`(document.querySelector(${js(item)}).click(), true)`);
  await page.waitFor(`[...document.querySelectorAll('.chat-message__text')].map((e) => e.textContent).join() === 'first,second'`);
  await eventually(() => launcherUpdates().at(-1)?.count === 0 && launcherUpdates().at(-1)?.visible === false, 'the count hidden again');
  await eventually(() => badgeRedPixels() === 0, 'the plain icon is back');

  // Live while open: shown at once, nothing counted.
  annSocket.send({ type: 'message', channel_id: channelId, content: 'third' });
  await page.waitFor(`[...document.querySelectorAll('.chat-message__text')].some((e) => e.textContent === 'third')`);
  assert.equal(launcherUpdates().at(-1).count, 0);

  // Cleared through the shell's own commands too.
  assert.deepEqual(await invoke('set_taskbar_badge_icon', { pngBytes: null }), { ok: true, value: null });
  assert.deepEqual(await invoke('plugin:window|set_badge_count', { label: 'main', value: null }), { ok: true, value: null });
});

test("a guild channel's unread messages join the direct chat's on the launcher entry", async () => {
  const call = async (method, path, token, body) => {
    const r = await fetch(`${server.baseUrl}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: body === undefined ? undefined : js(body),
    });
    assert.ok(r.ok, `${method} ${path}: ${r.status} ${await r.clone().text()}`);
    return r.status === 204 ? null : r.json();
  };
  // Ann's guild with a second text channel; the user joins it and the client reloads its guilds.
  const { guild } = await call('POST', '/api/guilds', annSocket.token, { name: 'Бейдж' });
  const news = await call('POST', '/api/channels', annSocket.token, { guild_id: guild.id, name: 'news', type: 'text' });
  const { code } = await call('POST', `/api/guilds/${guild.id}/invites`, annSocket.token, {});
  const { token } = await server.control.signIn(who.email);
  await call('POST', '/api/invites/join', token, { code });
  // The direct chat is read up to its last message, so the reload starts with nothing unread.
  await call('POST', `/api/channels/${dmChannelId}/read`, token, {});
  await page.eval('(location.reload(), true)');
  // The direct chats stay on after the reload; the guild opens from the rail.
  const button = js('.guild-rail__guild[aria-label="Бейдж"]');
  await page.waitFor(`!!document.querySelector(${button})`, 30000);
  await page.eval(`(document.querySelector(${button}).click(), true)`);
  // The guild's first channel is opened by hand: the reload may still be bringing back the direct chat.
  const general = `[...document.querySelectorAll('.channel-list__row')].find((r) => r.querySelector('.channel-list__name')?.textContent === 'general')`;
  await page.waitFor(`!!${general}`);
  await page.eval(`(${general}.click(), true)`);
  await page.waitFor(`!!${general}?.classList.contains('is-selected')`);
  await eventually(() => launcherUpdates().at(-1)?.count === 0, 'nothing unread after the reload');

  // One message in the guild channel that is not open, one in the direct chat: two on the entry.
  const entry = () => launcherUpdates().at(-1);
  const seen = async () => {
    const open = await page.eval(`(() => {
      const chat = document.querySelector('.chat-open');
      return chat ? 'channel ' + chat.dataset.channelId + ' (' + chat.querySelector('.chat-open__title')?.firstChild?.textContent + ')' : 'no chat';
    })()`);
    return `count ${entry()?.count} (${entry()?.visible ? 'shown' : 'hidden'}) on the entry with ${open} open; guild channel ${news.id}, direct chat ${dmChannelId}`;
  };
  annSocket.send({ type: 'message', channel_id: news.id, content: 'guild news' });
  const marked = `!!document.querySelector('.channel-list__row.has-unread[data-channel-id="${news.id}"]')`;
  await eventually(() => page.eval(marked).catch(() => false), async () => `the guild channel marked unread: ${await seen()}`, 15000);
  await eventually(() => entry()?.count === 1 && entry()?.visible, async () => `the guild message counted: ${await seen()}`);
  annSocket.send({ type: 'message', channel_id: dmChannelId, content: 'direct again' });
  await eventually(() => entry()?.count === 2 && entry()?.visible, async () => `the direct message added to it: ${await seen()}`);
});

test('set_taskbar_badge_icon refuses what is not an image, and set_badge_count a count that is no number', async () => {
  const junk = await invoke('set_taskbar_badge_icon', { pngBytes: [1, 2, 3, 4, 5, 6, 7, 8] });
  assert.equal(junk.ok, false);
  assert.match(junk.error, /^Invalid PNG: .+/);
  const empty = await invoke('set_taskbar_badge_icon', { pngBytes: [] });
  assert.equal(empty.ok, false);
  assert.match(empty.error, /^Invalid PNG: .+/);
  const text = await invoke('plugin:window|set_badge_count', { label: 'main', value: 'seven' });
  assert.deepEqual(text, { ok: false, error: 'invalid args `value` for command `set_badge_count`: invalid type: string "seven", expected i64' });
  assert.deepEqual(await invoke('plugin:window|set_badge_count', { label: 'main', value: 42 }), { ok: true, value: null });
  await eventually(() => launcherUpdates().at(-1)?.count === 42, 'count 42');
});

test("the jump list becomes the program's desktop entry: the five tasks, and Ann's chat once opened", async () => {
  const file = join(home.home, '.local/share/applications/com.tuvimo.app.desktop');
  const text = await eventually(() => {
    const t = existsSync(file) ? readFileSync(file, 'utf8') : '';
    return t.includes('[Desktop Action chat-1]') ? t : null;
  }, 'the desktop entry with the recent chat');
  assert.match(text, /^Actions=chat-1;task-toggle-mute;task-toggle-deafen;task-set-status-online;task-set-status-dnd;task-open-settings;$/m);
  assert.match(text, /\[Desktop Action chat-1\]\nName=badge_ann\nExec="[^"\n]+" "--tuvimo-chat=\d+:\d+"\n/);
  assert.match(text, /\[Desktop Action task-toggle-mute\]\nName=Микрофон вкл\/выкл\n/);
  const check = spawnSync('desktop-file-validate', [file], { encoding: 'utf8' });
  assert.equal(check.status, 0, check.stdout + check.stderr);
});
