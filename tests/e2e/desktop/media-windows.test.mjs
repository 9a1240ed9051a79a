// The player and the video viewer in the shell's own windows: the audio bar detached into the
// floating window shows the track's real title and the chat's queue, its "next" plays the next
// track in main, and closing it brings the bar back; with main maximised, a video's full screen
// restores the window first and maximises it again after.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import CDP from 'chrome-remote-interface';
import { startDisplay, makeHome, launchShell, signInThroughScreen, until, onDisplay, closeThroughWindowManager } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { upload, wav } from '../lib/media-fixtures.mjs';

let display;
let home;
let server;
let shell;
let page;
let users;
const files = {};
const ann = { email: 'windows-ann@example.test', username: 'windows_ann', password: 'correct horse 1' };
const bob = { email: 'windows-bob@example.test', username: 'windows_bob', password: 'correct horse 1' };
const PLAYER = 'floating-audio-player';

const js = (v) => JSON.stringify(v);
const invoke = (p, cmd, args) =>
  p.eval(`window.__TUVIMO_INTERNALS__.invoke(${js(cmd)}, ${js(args ?? {})}).then(value => ({ ok: true, value }), error => ({ ok: false, error: String(error) }))`);
const windowState = async () => ({
  maximized: (await invoke(page, 'plugin:window|is_maximized', { label: 'main' })).value,
  fullscreen: (await invoke(page, 'plugin:window|is_fullscreen', { label: 'main' })).value,
});
const audio = () => page.eval(`(() => { const s = window.__tuvimoAudio.state(); return { id: s.currentTrack?.id ?? null, playing: s.isPlaying }; })()`);

/** A real mouse click on the element of a page (playback and full screen count as asked for). */
async function click(p, selector) {
  const box = await p.eval(`(() => { const e = document.querySelector(${js(selector)}); if (!e) return null; e.scrollIntoView({ block: 'center' }); const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`);
  if (!box) return false;
  for (const type of ['mousePressed', 'mouseReleased']) await p.client.Input.dispatchMouseEvent({ type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  return true;
}

/** The page of the window with that label, over its own connection. */
async function pageByLabel(label, timeoutMs = 20000) {
  return until(async () => {
    for (const target of (await shell.targets()) ?? []) {
      if (target.type !== 'page' || !target.url.startsWith('tuvimo-app://')) continue;
      const client = await CDP({ host: '127.0.0.1', port: shell.port, target });
      const { result } = await client.Runtime.evaluate({ expression: 'window.__TUVIMO_INTERNALS__?.metadata?.currentWindow?.label ?? ""', returnByValue: true });
      if (result.value !== label) {
        await client.close();
        continue;
      }
      return {
        client,
        async eval(expression) {
          const { result: r, exceptionDetails } = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
          if (exceptionDetails) throw new Error(exceptionDetails.exception?.description || exceptionDetails.text);
          return r.value;
        },
      };
    }
    return null;
  }, `the page of ${label}`, timeoutMs);
}

/**
 * A one-second VP8 WebM the shell's engine plays, made here. Without blocking the test's event
 * loop: a starved encoder can take longer than the server keeps an idle connection, and a blocked
 * loop would not see that connection close before the next upload reuses it.
 */
async function clip() {
  const dir = mkdtempSync(join(tmpdir(), 'tuvimo-clip-'));
  try {
    const out = join(dir, 'clip.webm');
    await promisify(execFile)('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-t', '1', '-c:v', 'libvpx', '-b:v', '200k', out]);
    return readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

before(async () => {
  [display, server] = await Promise.all([startDisplay({ wm: true }), startReferenceServer({ quiet: true })]);
  home = makeHome();
  ({ users } = await server.control.seedMessaging({ users: [ann, bob] }));
  const { chats } = await server.control.seedMessaging({ chats: [{ user_ids: users }] });
  const { token } = await server.control.signIn(bob.email);
  // Three minutes each, where a busy machine runs the test in well under one: a track that ended
  // before the window was closed would bring the bar back by itself, with nothing playing.
  files.first = (await upload(server, token, 'first-song.wav', 'audio/wav', wav(180, 330))).id;
  files.second = (await upload(server, token, 'second-song.wav', 'audio/wav', wav(180, 550))).id;
  files.video = (await upload(server, token, 'clip.webm', 'video/webm', await clip())).id;
  const at = (n) => new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString();
  await server.control.seedMessaging({
    messages: [files.first, files.second, files.video].map((id, i) => ({ channel_id: chats[0], user_id: users[1], content: '', file_ids: [id], created_at: at(i + 1) })),
  });
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
  page = await shell.page((t) => t.url.startsWith('tuvimo-app://') && !t.title.startsWith('message-menu'));
  // The page's test hooks are set up before its scripts run.
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 30000);
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');
  await page.eval(`window.__tuvimoChat.openDirectChat(${users[1]}).then(() => true)`);
  await page.waitFor(`!!document.querySelector('[data-audio-file="${files.first}"]') && !!document.querySelector('.inline-video__fullscreen')`, 30000);
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

test('the detached player shows the real title and queue, its next plays the next track in main, and closing it brings the bar back', async () => {
  // The list may still be placing its rows (media take their sizes as they load) between reading
  // the button's place and the press, which then lands beside the card: while no track is
  // current the press is made again (a press that reached the card makes its track current).
  let presses = 0;
  await until(async () => {
    const s = await audio();
    if (s.id === files.first && s.playing) return true;
    if (s.id === null && presses++ % 20 === 0) assert.ok(await click(page, `[data-audio-file="${files.first}"] .audio-card__play`), 'the play button');
    return false;
  }, 'the first song playing', 30000);
  await page.waitFor(`!!document.querySelector('[data-global-audio-bar] .audio-surface__window')`, 20000);
  const title = () => `document.querySelector('.audio-surface__name')?.textContent ?? ''`;
  const shown = await page.eval(title());
  assert.ok(shown, 'a title in the bar');
  assert.ok(await click(page, '[data-global-audio-bar] .audio-surface__window'), 'the detach button');
  await page.waitFor(`!document.querySelector('[data-global-audio-bar]')`, 20000);
  const player = await pageByLabel(PLAYER);
  try {
    await until(async () => (await player.eval(title())) === shown, `the bar's title "${shown}" in the floating window`, 20000);
    // Taller than a bar, the window lists the queue: the chat's two songs in order, the playing one marked.
    assert.deepEqual(await invoke(page, 'plugin:window|set_size', { label: PLAYER, value: { type: 'Physical', data: { width: 420, height: 320 } } }), { ok: true, value: null });
    const queue = await until(async () => {
      const entries = await player.eval(`[...document.querySelectorAll('.tuvimo-floating-audio__track')].map((e) => ({ active: e.classList.contains('tuvimo-floating-audio__track--active'), line: e.querySelector('.tuvimo-floating-audio__track-line')?.textContent ?? '' }))`);
      return entries.length >= 2 && entries;
    }, 'the queue in the floating window', 20000);
    assert.equal(queue.length, 2, JSON.stringify(queue));
    assert.deepEqual(queue.map((e) => e.active), [true, false], JSON.stringify(queue));

    // The floating window's "next", the button after play.
    await until(() => player.eval(`document.querySelector('.audio-surface__play + .tuvimo-player-bar__button')?.disabled === false`), 'next enabled', 20000);
    assert.ok(await click(player, '.audio-surface__play + .tuvimo-player-bar__button'), 'the next button');
    await until(async () => (await audio()).id === files.second, 'main playing the second song after next', 20000);
    await until(() => player.eval(`[...document.querySelectorAll('.tuvimo-floating-audio__track')].map((e) => e.classList.contains('tuvimo-floating-audio__track--active')).join() === 'false,true'`), 'the floating queue following', 20000);

    // The window manager's close on the floating window, as its close button or Alt+F4 asks it.
    const id = onDisplay(display.display, 'xdotool', ['search', '--name', '^Tuvimo — audio$']).trim().split('\n')[0];
    assert.ok(id, 'the floating window on the display');
    closeThroughWindowManager(display.display, id);
    await page.waitFor(`!!document.querySelector('[data-global-audio-bar]')`, 20000);
    await until(async () => (await invoke(page, 'plugin:window|is_visible', { label: PLAYER })).value !== true, 'the floating window gone', 20000);
    assert.equal((await audio()).id, files.second, 'the track plays on in main');
  } finally {
    await player.client.close().catch(() => {});
    await page.eval('(window.__tuvimoAudio.engine.stop(), true)');
  }
});

test('with main maximised, a video\'s full screen restores the window first and maximises it again after', async () => {
  await invoke(page, 'plugin:window|maximize', { label: 'main' });
  await until(async () => (await windowState()).maximized === true, 'main maximised', 20000);
  // The page may still be laying out the maximised window when the button's place is read, so a
  // click that opened nothing is made again.
  let clicks = 0;
  await until(async () => {
    if (await page.eval(`!!document.querySelector('.video-viewer__fullscreen')`)) return true;
    if (clicks++ % 20 === 0) assert.ok(await click(page, '.inline-video__fullscreen'), 'the inline full-screen button');
    return false;
  }, 'the video viewer open', 30000);
  assert.ok(await click(page, '.video-viewer__fullscreen'), 'the viewer full-screen button');
  await page.waitFor('!!document.fullscreenElement', 20000);
  await until(async () => {
    const s = await windowState();
    return s.fullscreen === true && s.maximized === false;
  }, 'main full screen, no longer maximised', 20000);

  await page.eval('document.exitFullscreen().then(() => true)');
  await until(async () => {
    const s = await windowState();
    return s.fullscreen === false && s.maximized === true;
  }, 'main maximised again after full screen', 20000);
  await page.eval(`(document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), true)`);
});
