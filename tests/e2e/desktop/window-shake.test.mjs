// The repair game in the real shell under a window manager: after the empty chat's "broken"
// scene, moving the main window back and forth quickly opens the game; moves a second apart or
// too short do not. Dragging the twelve highlighted pieces back to their outlines closes it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, onDisplay, signInThroughScreen, until } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';


let display;
let home;
let server;
let shell;
let page;
let windowId;
const ann = { email: 'shake-ann@example.test', username: 'shake_ann', password: 'correct horse 1' };
const eve = { email: 'shake-eve@example.test', username: 'shake_eve', password: 'correct horse 1' };

const x = (...args) => onDisplay(display.display, 'xdotool', args.map(String));

function position() {
  const [, left, top] = /Position: (-?\d+),(-?\d+)/.exec(x('getwindowgeometry', windowId));
  return { x: Number(left), y: Number(top) };
}

/** Ten moves of 80 px, left and right, 150 ms apart: one xdotool run, so no start-up lies between them. */
function shake(top) {
  const steps = [];
  for (let i = 0; i < 5; i++) for (const left of [320, 400]) steps.push('windowmove', '--sync', windowId, left, top, 'sleep', '0.15');
  x(...steps);
}

/** Moves seen by the page so far (the shell's own move events of `main`). */
const movesSeen = () => page.eval('window.__moves.length');

/** Moves the window to `left` on its row, then waits until the page has heard of it. */
async function moveTo(left, top) {
  const seen = await movesSeen();
  x('windowmove', '--sync', windowId, left, top);
  await page.waitFor(`window.__moves.length > ${seen} && window.__moves.at(-1).x === ${left}`, 5000);
}

/** Whether the chat view sits inside an element made inert. */
const inert = () => page.eval(`(() => { for (let e = document.querySelector('.chat-view'); e; e = e.parentElement) if (e.inert) return true; return false; })()`);

const gameOpen = () => page.eval(`!!document.querySelector('.broken-world__layer')`);

async function playBrokenScene() {
  await page.eval(`(() => {
    window.__brokenFinished = false;
    window.addEventListener('tuvimo:broken-scene-finished', () => (window.__brokenFinished = true), { once: true });
    // The first scene of the draw is "broken".
    const random = Math.random;
    Math.random = () => 0;
    try {
      document.querySelector('.empty-state__emoji').click();
    } finally {
      Math.random = random;
    }
    return true;
  })()`);
  await page.waitFor(`!!document.querySelector('.empty-state[data-scene="broken"]')`);
  await page.waitFor('window.__brokenFinished', 30000);
}

before(async () => {
  [display, server] = await Promise.all([startDisplay({ wm: true }), startReferenceServer({ quiet: true })]);
  home = makeHome();
  const { users } = await server.control.seedMessaging({ users: [ann, eve] });
  eve.id = users[1];
  shell = await launchShell({ display: display.display, home: home.home });
  page = await shell.page();
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 30000);
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');
  windowId = onDisplay(display.display, 'xdotool', ['search', '--onlyvisible', '--pid', String(shell.child.pid)]).trim().split('\n')[0];
  assert.ok(windowId, 'the main window is on the display');
  // The page's own record of the window's moves, as the shell sends them to `main`.
  await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    window.__moves = [];
    const handler = internals.transformCallback((event) => window.__moves.push({ ...event.payload, at: performance.now() }));
    await internals.invoke('plugin:event|listen', { event: 'tuvimo://window-moved', target: { kind: 'WebviewWindow', label: 'main' }, handler });
    return true;
  })()`);
  await page.eval(`window.__tuvimoChat.openDirectChat(${eve.id}).then(() => true)`);
  await page.waitFor(`!!document.querySelector('.empty-state .empty-state__emoji')`, 20000);
  x('windowmove', '--sync', windowId, 400, 150);
  await until(() => position().x === 400, 'the window at its start place', 5000);
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

test('after the broken scene: short or slow moves open nothing, a quick shake opens the game, and the pieces put back close it', async () => {
  await playBrokenScene();
  const { y } = position();

  // Five times 20 px left and right: below the shortest move that counts.
  for (let i = 0; i < 5; i++) {
    await moveTo(380, y);
    await moveTo(400, y);
  }
  assert.equal(await gameOpen(), false, 'moves of 20 px open nothing');

  // 80 px left and right, but each move over a second after the page heard the last one.
  for (let i = 0; i < 5; i++) {
    for (const left of [320, 400]) {
      const heard = await page.eval('window.__moves.at(-1).at');
      await page.waitFor(`performance.now() - ${heard} > 1050`, 5000);
      await moveTo(left, y);
    }
  }
  const gaps = await page.eval('window.__moves.slice(-10).map((m, i, all) => (i ? m.at - all[i - 1].at : null)).slice(1)');
  assert.ok(gaps.every((g) => g > 900), `the page heard each move over 900 ms after the last (${gaps.map(Math.round)})`);
  assert.equal(await gameOpen(), false, 'moves a second apart open nothing');

  // Five times 80 px left and right within 1.5 s: a shake.
  const heard = await movesSeen();
  shake(y);
  await page.waitFor(`!!document.querySelector('.broken-world__layer')`, 10000);
  const span = await page.eval(`(() => { const m = window.__moves.slice(${heard}); return m.at(-1).at - m[0].at; })()`);
  assert.ok(span < 3000, `the page heard the shake within ${Math.round(span)} ms`);
  assert.equal(await inert(), true, 'the page below is inert');

  // The pieces fall, then twelve are highlighted for the player.
  await page.waitFor(`!!document.querySelector('.broken-world__layer[data-playing]')`, 15000);
  assert.equal(await page.eval(`document.querySelectorAll('.broken-world__piece.is-highlighted').length`), 12);
  const input = page.client.Input;
  const mouse = (type, p) => input.dispatchMouseEvent({ type, x: p.x, y: p.y, button: 'left', buttons: type === 'mouseReleased' ? 0 : 1, clickCount: 1 });
  for (let round = 0; round < 5; round++) {
    // A visible point of each highlighted piece not yet home, and the middle of its outline.
    const drags = await page.eval(`(() => {
      const out = [];
      for (const piece of document.querySelectorAll('.broken-world__piece.is-highlighted:not(.is-home)')) {
        const r = piece.getBoundingClientRect();
        const home = { x: parseFloat(piece.style.left) + parseFloat(piece.style.width) / 2, y: parseFloat(piece.style.top) + parseFloat(piece.style.height) / 2 };
        const centre = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        let grab = null;
        for (let i = 0; i <= 8 && !grab; i++) for (let j = 0; j <= 8 && !grab; j++) {
          const p = { x: r.left + (r.width * (i + 0.5)) / 9.5, y: r.top + (r.height * (j + 0.5)) / 9.5 };
          if (document.elementFromPoint(p.x, p.y)?.closest('.broken-world__piece') === piece) grab = p;
        }
        if (grab) out.push({ index: piece.dataset.pieceIndex, from: grab, to: { x: grab.x + home.x - centre.x, y: grab.y + home.y - centre.y } });
      }
      return out;
    })()`);
    if (drags.length === 0) break;
    for (const d of drags) {
      await mouse('mouseMoved', d.from);
      await mouse('mousePressed', d.from);
      for (let k = 1; k <= 6; k++) await mouse('mouseMoved', { x: d.from.x + ((d.to.x - d.from.x) * k) / 6, y: d.from.y + ((d.to.y - d.from.y) * k) / 6 });
      await mouse('mouseReleased', d.to);
      await page.waitFor(`document.querySelector('.broken-world__piece[data-piece-index="${d.index}"]').classList.contains('is-home')`, 3000).catch(() => {});
    }
  }
  assert.equal(await page.eval(`document.querySelectorAll('.broken-world__piece.is-highlighted:not(.is-home)').length`), 0, 'every highlighted piece is home');
  await page.waitFor(`!!document.querySelector('.broken-world__layer[data-finished]')`, 5000);
  await page.waitFor(`!document.querySelector('.broken-world__layer')`, 15000);
  assert.equal(await inert(), false, 'the page works again');

  // The game is over: a new shake needs a new broken scene.
  const before = await movesSeen();
  shake(y);
  await page.waitFor(`window.__moves.length > ${before} && window.__moves.at(-1).x === 400`, 5000);
  assert.equal(await gameOpen(), false, 'no game without a new scene');
  assert.equal(await page.eval(`!!document.querySelector('.empty-state .empty-state__emoji')`), true, 'the empty chat is back as it was');
});
