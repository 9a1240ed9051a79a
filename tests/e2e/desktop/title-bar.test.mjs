// The signed-in client's title bar in the real frameless window under a window manager: dragging
// it moves the window, its buttons minimise, maximise and restore it, a double press on the strip
// toggles, and the window's edges resize it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, onDisplay, managedWindows, signInThroughScreen } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

const js = (value) => JSON.stringify(value);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display;
let home;
let server;
let shell;
let page;
let windowId;

const x = (...args) => onDisplay(display.display, 'xdotool', args.map(String));

function geometry() {
  const out = x('getwindowgeometry', windowId);
  const [, left, top] = /Position: (-?\d+),(-?\d+)/.exec(out);
  const [, width, height] = /Geometry: (\d+)x(\d+)/.exec(out);
  return { x: Number(left), y: Number(top), width: Number(width), height: Number(height) };
}

function states() {
  const out = onDisplay(display.display, 'xprop', ['-id', windowId, '_NET_WM_STATE']);
  return out.replace(/^.*=/, '').split(',').map((s) => s.trim()).filter(Boolean);
}

async function eventually(check, message, timeout = 10000) {
  const until = Date.now() + timeout;
  let last;
  while (Date.now() < until) {
    last = await check();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`${message} (last: ${js(last)})`);
}

const maximized = () => states().includes('_NET_WM_STATE_MAXIMIZED_VERT') && states().includes('_NET_WM_STATE_MAXIMIZED_HORZ');

/** Screen point of an element of the page: the window is frameless, so client = window origin. */
async function pointOf(selector, dx = null, dy = null) {
  const rect = await page.eval(`(() => { const r = document.querySelector(${js(selector)})?.getBoundingClientRect(); return r && { x: r.x, y: r.y, w: r.width, h: r.height }; })()`);
  assert.ok(rect, `no ${selector}`);
  const g = geometry();
  return { x: Math.round(g.x + rect.x + (dx ?? rect.w / 2)), y: Math.round(g.y + rect.y + (dy ?? rect.h / 2)) };
}

async function press(point, button = 1) {
  x('mousemove', '--sync', point.x, point.y);
  await sleep(100);
  x('click', button);
}

// A press, a few single-pixel moves (a move of the window starts once the pointer travels), then
// the rest of the way in steps, and the release.
async function drag(from, to, steps = 10) {
  x('mousemove', '--sync', from.x, from.y);
  await sleep(150);
  x('mousedown', 1);
  await sleep(150);
  const length = Math.hypot(to.x - from.x, to.y - from.y);
  for (let i = 1; i <= 4; i++) {
    x('mousemove', Math.round(from.x + ((to.x - from.x) * i) / length), Math.round(from.y + ((to.y - from.y) * i) / length));
    await sleep(40);
  }
  for (let i = 1; i <= steps; i++) {
    x('mousemove', Math.round(from.x + ((to.x - from.x) * i) / steps), Math.round(from.y + ((to.y - from.y) * i) / steps));
    await sleep(40);
  }
  await sleep(150);
  x('mouseup', 1);
}

const label = (name) => `!!document.querySelector('.titlebar [aria-label=${js(name)}]')`;

before(async () => {
  [display, server] = await Promise.all([startDisplay({ wm: true }), startReferenceServer({ quiet: true })]);
  home = makeHome();
  const who = { email: 'titlebar@example.test', username: 'titlebar_user', password: 'correct horse 1' };
  await server.control.createUser(who);
  shell = await launchShell({ display: display.display, home: home.home });
  page = await shell.page();
  await signInThroughScreen(page, { port: server.port, email: who.email, password: who.password }, '.titlebar');
  windowId = x('search', '--onlyvisible', '--pid', shell.child.pid).trim().split('\n')[0];
  assert.ok(windowId, 'the main window is on the display');
  // Presses and drags go through the window manager, so it must have taken the window in.
  await eventually(() => managedWindows(display.display).some((w) => Number(w.id) === Number(windowId)), 'the main window managed by the window manager');
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

test('the title bar shows where the user is and holds the three window buttons', async () => {
  await eventually(() => page.eval(`document.querySelector('.titlebar-title')?.textContent === 'Личные сообщения'`), 'the title "Личные сообщения"');
  for (const name of ['Свернуть', 'Развернуть', 'Закрыть']) assert.equal(await page.eval(label(name)), true, name);
  // The main screen below starts under the strip.
  assert.equal(await page.eval(`getComputedStyle(document.querySelector('.chat-screen')).paddingTop`), '32px');
});

// What a point of the page shows: true when the element under it is `selector` or inside it.
const reachable = (selector) =>
  page.eval(`(() => {
    const el = document.querySelector(${js(selector)});
    if (!el) return 'missing';
    const r = el.getBoundingClientRect();
    const points = [[r.left + 2, r.top + 2], [r.right - 2, r.top + 2], [r.left + r.width / 2, r.top + r.height / 2]];
    return points.every(([x, y]) => el.contains(document.elementFromPoint(x, y))) || document.elementFromPoint(points[0][0], points[0][1])?.className;
  })()`);

test('views over the whole window start below the strip: the friends page and the settings dialog', async () => {
  await page.eval(`document.querySelector('.user-panel__friends').click()`);
  await eventually(() => page.eval(`!!document.querySelector('.friends-page__tab--pending')`), 'the friends page');
  for (const tab of ['online', 'all', 'pending']) assert.equal(await reachable(`.friends-page__tab--${tab}`), true, tab);
  assert.equal(await reachable('.friends-page__close'), true, 'the close button');
  await page.eval(`document.querySelector('.friends-page__close').click()`);
  await page.eval(`window.dispatchEvent(new Event('tuvimoOpenSettings'))`);
  await eventually(() => page.eval(`!!document.querySelector('[data-tuvimo-settings-dialog="open"]')`), 'the settings dialog');
  const top = await page.eval(`document.querySelector('.settings-layer').getBoundingClientRect().top`);
  assert.equal(top, 32, 'the dialog layer starts under the strip');
  // The strip's own buttons stay reachable over an open dialog.
  assert.equal(await reachable('.titlebar [aria-label="Свернуть"]'), true);
  await page.eval(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))`);
  await eventually(() => page.eval(`!document.querySelector('[data-tuvimo-settings-dialog="open"]')`), 'the settings dialog closed');
});

test('dragging the strip moves the window', async () => {
  const before = geometry();
  const from = await pointOf('.titlebar', 60, 16);
  await drag(from, { x: from.x + 200, y: from.y + 120 });
  const moved = await eventually(() => {
    const g = geometry();
    return Math.abs(g.x - before.x - 200) <= 8 && Math.abs(g.y - before.y - 120) <= 8 && g;
  }, 'the window follows the drag');
  assert.deepEqual([moved.width, moved.height], [before.width, before.height]);
});

test('maximise and restore follow the button, and its icon follows the window', async () => {
  const before = geometry();
  await press(await pointOf('.titlebar [aria-label="Развернуть"]'));
  await eventually(maximized, 'maximised by the button');
  await page.waitFor(label('Восстановить'));
  await press(await pointOf('.titlebar [aria-label="Восстановить"]'));
  await eventually(() => !maximized(), 'restored by the button');
  await page.waitFor(label('Развернуть'));
  const after = await eventually(() => {
    const g = geometry();
    return g.width === before.width && g.height === before.height && g;
  }, 'the normal size is back');
  assert.deepEqual([after.x, after.y], [before.x, before.y]);
});

test('a double press on the strip maximises, and another restores; the icon follows', async () => {
  const point = await pointOf('.titlebar', 60, 16);
  x('mousemove', '--sync', point.x, point.y);
  await sleep(150);
  x('click', '--repeat', 2, '--delay', 80, 1);
  await eventually(maximized, 'maximised by the double press');
  await page.waitFor(label('Восстановить'));
  const again = await pointOf('.titlebar', 60, 16);
  x('mousemove', '--sync', again.x, again.y);
  await sleep(150);
  x('click', '--repeat', 2, '--delay', 80, 1);
  await eventually(() => !maximized(), 'restored by the double press');
  await page.waitFor(label('Развернуть'));
});

test('the edges resize the frameless window', async () => {
  const before = geometry();
  await drag({ x: before.x + before.width - 2, y: before.y + Math.round(before.height / 2) }, { x: before.x + before.width + 148, y: before.y + Math.round(before.height / 2) });
  const wider = await eventually(() => {
    const g = geometry();
    return Math.abs(g.width - before.width - 150) <= 8 && g;
  }, 'the right edge resizes');
  assert.equal(wider.height, before.height);
  assert.equal(wider.x, before.x);
  await drag({ x: wider.x + wider.width - 2, y: wider.y + wider.height - 2 }, { x: wider.x + wider.width - 102, y: wider.y + wider.height - 62 });
  await eventually(() => {
    const g = geometry();
    return Math.abs(g.width - wider.width + 100) <= 8 && Math.abs(g.height - wider.height + 60) <= 8;
  }, 'the corner resizes both ways');
});

test('minimise hides the window; the shell brings it back', async () => {
  await press(await pointOf('.titlebar [aria-label="Свернуть"]'));
  await eventually(() => states().includes('_NET_WM_STATE_HIDDEN'), 'minimised');
  await page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:window|unminimize', { label: 'main' })`);
  await eventually(() => !states().includes('_NET_WM_STATE_HIDDEN'), 'shown again');
});

test('the friends view names the shell\'s window, as the desktop\'s task list shows it', async () => {
  const windowName = () => onDisplay(display.display, 'xprop', ['-id', windowId, '_NET_WM_NAME']);
  await page.eval(`(document.querySelector('.user-panel__friends').click(), true)`);
  await page.waitFor(`document.title === 'Друзья - Tuvimo'`);
  await eventually(() => windowName().includes('"Друзья - Tuvimo"'), `the window named for the friends view (${windowName()})`);
});
