// Music attachments and the shell's media folder: a downloaded track is kept under its cache name
// beside a copy for the user, plays after a restart from the folder without asking the server,
// and its folder button reaches the file manager; a sender's file named after another file's
// cache entry never takes that entry's place.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startDisplay, makeHome, launchShell, signInThroughScreen, until } from '../lib/desktop.mjs';
import { startSessionBus, ownBusName, Reader } from '../lib/dbus-stand-in.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { upload, wav } from '../lib/media-fixtures.mjs';

let display;
let home;
let server;
let bus;
let fileManager;
let shell;
let page;
let users;
const fileManagerCalls = [];
const ann = { email: 'cache-ann@example.test', username: 'cache_ann', password: 'correct horse 1' };
const bob = { email: 'cache-bob@example.test', username: 'cache_bob', password: 'correct horse 1' };
const bytes = { song: wav(1.5, 330), other: wav(1.2, 550), planted: wav(4, 880) };
const files = {};

const folder = () => join(home.home, 'Downloads', 'Tuvimo Desktop');
// A download is written under a hidden partial name and linked to its names once whole: the
// partial file is left out.
const listed = () => (existsSync(folder()) ? readdirSync(folder()).filter((n) => !/^\.tuvimo-.*\.part$/.test(n)) : []);
/** The cache name the page gives a file of the signed-in account. */
const nativeName = (id, name) =>
  `${createHash('sha256').update(JSON.stringify([`http://127.0.0.1:${server.port}`, String(users[0]), JSON.stringify([id, name])])).digest('hex').slice(0, 32)}-${name}`;
/** A real mouse click on the element (playback counts as asked for by the user). The point is taken
 *  once the element is what it hits, after a frame: rows still settling on a starved page move it.
 *  Says what the press met when it was not the element. */
async function click(selector) {
  const box = await page.eval(`(async () => {
    for (let tries = 0; tries < 30; tries++) {
      const e = document.querySelector(${JSON.stringify(selector)});
      if (!e) return null;
      e.scrollIntoView({ block: 'center' });
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const r = e.getBoundingClientRect();
      const at = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      if (e.contains(document.elementFromPoint(at.x, at.y))) {
        window.__pressMet = null;
        addEventListener('mousedown', (m) => {
          const t = m.target;
          window.__pressMet = t.closest?.(${JSON.stringify(selector)}) ? 'the element' : (t.getAttribute?.('class') || t.nodeName) + ' at ' + m.clientY;
        }, { capture: true, once: true });
        return at;
      }
    }
    return null;
  })()`);
  if (!box) return 'no element to press';
  for (const type of ['mousePressed', 'mouseReleased']) await page.client.Input.dispatchMouseEvent({ type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
  return page.eval('window.__pressMet');
}
/** Stops playback and waits for the player bar above the chat to leave: it stays for its leaving
 *  animation, and the chat moves when it goes. */
async function stopPlayback() {
  await page.eval('(window.__tuvimoAudio.engine.stop(), true)');
  await page.waitFor(`!document.querySelector('[data-global-audio-bar]')`, 10000);
}
const audio = () => page.eval(`(() => { const s = window.__tuvimoAudio.state(); const el = window.__tuvimoAudio.engine.element; return { id: s.currentTrack?.id ?? null, playing: s.isPlaying, time: s.currentTime, duration: el.duration, src: el.getAttribute('src') || '' }; })()`);

async function openShell() {
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1', XDG_RUNTIME_DIR: bus.runtimeDir } });
  page = await shell.page((t) => t.url.startsWith('tuvimo-app://') && !t.title.startsWith('message-menu'));
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 30000);
}

async function openChat() {
  await page.eval(`window.__tuvimoChat.openDirectChat(${users[1]}).then(() => true)`);
  await page.waitFor(`!!document.querySelector('[data-audio-file="${files.song}"]')`, 30000);
}

before(async () => {
  [display, server, bus] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true }), startSessionBus()]);
  home = makeHome();
  fileManager = await ownBusName(bus.socketPath, 'org.freedesktop.FileManager1', (m, reply) => {
    if (m.fields.interface !== 'org.freedesktop.FileManager1') return;
    const r = new Reader(m.body);
    fileManagerCalls.push({ member: m.fields.member, uris: r.array(() => r.string(), 4) });
    reply('', () => {});
  });
  ({ users } = await server.control.seedMessaging({ users: [ann, bob] }));
  const { chats } = await server.control.seedMessaging({ chats: [{ user_ids: users }] });
  const { token } = await server.control.signIn(bob.email);
  files.song = (await upload(server, token, 'song.wav', 'audio/wav', bytes.song)).id;
  files.other = (await upload(server, token, 'other.wav', 'audio/wav', bytes.other)).id;
  files.planted = (await upload(server, token, 'planted.wav', 'audio/wav', bytes.planted)).id;
  // The planted file is named after the other file's cache entry, behind a folder part.
  files.plantedName = `x/${nativeName(files.other, 'other.wav')}`;
  const renamed = await fetch(`${server.baseUrl}/__test/files/${files.planted}/name`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ file_name: files.plantedName }) });
  assert.equal(renamed.status, 200, await renamed.text());
  const at = (n) => new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString();
  await server.control.seedMessaging({
    messages: [files.song, files.other, files.planted].map((id, i) => ({ channel_id: chats[0], user_id: users[1], content: '', file_ids: [id], created_at: at(i + 1) })),
  });
  await openShell();
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');
  await openChat();
});

after(async () => {
  await shell?.stop();
  fileManager?.close();
  bus?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

test('a downloaded track is kept under its cache name and as a copy under a free name', async () => {
  const entry = nativeName(files.song, 'song.wav');
  assert.equal(await click(`[data-audio-file="${files.song}"] .audio-card__download`), 'the element', 'the download button');
  await until(() => listed().includes(entry) && listed().includes('song.wav'), `the entry and the copy (${listed()})`, 30000);
  assert.deepEqual(readFileSync(join(folder(), entry)), bytes.song);
  assert.deepEqual(readFileSync(join(folder(), 'song.wav')), bytes.song);
});

test('a sender\'s file named after another file\'s entry leaves that entry absent, and the other file plays its own sound', async () => {
  const victim = nativeName(files.other, 'other.wav');
  const before = listed();
  assert.equal(await click(`[data-audio-file="${files.planted}"] .audio-card__download`), 'the element', 'the planted file\'s download button');
  await until(() => listed().length >= before.length + 2, `the planted file saved (${listed()})`, 30000);
  assert.ok(!listed().includes(victim), `no entry of the other file: ${listed()}`);
  const saved = listed().filter((n) => !before.includes(n));
  for (const name of saved) assert.deepEqual(readFileSync(join(folder(), name)), bytes.planted);
  assert.equal(await click(`[data-audio-file="${files.other}"] .audio-card__play`), 'the element');
  const playing = await until(async () => {
    const s = await audio();
    return s.id === files.other && Number.isFinite(s.duration) && s.duration > 0 && s;
  }, 'the other file playing', 30000);
  assert.ok(Math.abs(playing.duration - 1.2) < 0.1, `its own 1.2 s, not the planted 4 s: ${playing.duration}`);
  await stopPlayback();
});

test('after a restart the track plays from the media folder with no request to the file proxy, and its folder button opens the folder', async () => {
  await shell.stop();
  await server.control.clearRequests();
  await openShell();
  await page.waitFor(`!!document.querySelector('.chat-view')`, 30000);
  await openChat();
  await page.waitFor(`document.querySelector('[data-audio-file="${files.song}"] .audio-card__download')?.textContent === 'Открыть папку'`, 20000);
  assert.equal(await click(`[data-audio-file="${files.song}"] .audio-card__play`), 'the element');
  const played = await until(async () => {
    const s = await audio();
    return s.id === files.song && s.time > 0.3 && s;
  }, 'the track playing', 30000);
  assert.match(played.src, /^blob:/);
  assert.deepEqual(await server.control.requests({ path: `/api/files/${files.song}/proxy` }), []);
  assert.deepEqual(await server.control.requests({ path: '/__storage/*' }), []);
  await stopPlayback();
  fileManagerCalls.length = 0;
  assert.equal(await click(`[data-audio-file="${files.song}"] .audio-card__download`), 'the element');
  await until(() => fileManagerCalls.length > 0, 'the file manager asked', 20000);
  assert.equal(fileManagerCalls[0].member, 'ShowFolders');
  assert.deepEqual(fileManagerCalls[0].uris, [pathToFileURL(folder()).href]);
});
