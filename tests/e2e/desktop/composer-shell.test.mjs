// The composer in the real shell: files dropped on the window come through the shell's own drop
// events and are read over its byte channel (the page's own drop event is left alone), so a folder
// and a missing path dropped with two files give two chips, once each, and both upload; the picker's expression thumbnails go to the page's cache store,
// which works on the shell's own origin, and come back from it after a reload; images dropped on a
// pack in the pack manager are added once each.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, signInThroughScreen } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

let display;
let home;
let server;
let shell;
let page;
let users;
let pack;
const ann = { email: 'drop-ann@example.test', username: 'drop_ann', password: 'correct horse 1' };
const bob = { email: 'drop-bob@example.test', username: 'drop_bob', password: 'correct horse 1' };

const js = (value) => JSON.stringify(value);
const invoke = (cmd, args) =>
  page.eval(`window.__TUVIMO_INTERNALS__.invoke(${js(cmd)}, ${js(args)}).then(value => ({ ok: true, value }), error => ({ ok: false, error }))`);

async function api(method, path, { token, body } = {}) {
  const res = await fetch(`${server.baseUrl}${path}`, {
    method,
    headers: { ...(body === undefined ? {} : { 'Content-Type': 'application/json' }), ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true })]);
  home = makeHome();
  ({ users } = await server.control.seedMessaging({ users: [ann, bob] }));
  await server.control.seedMessaging({ chats: [{ user_ids: users }] });
  const { token } = await server.control.signIn(ann.email);
  pack = (await api('POST', '/api/expression-packs', { token, body: { title: 'Shell cats', kind: 'emoji' } })).pack;
  await api('POST', `/__test/expression-packs/${pack.id}/items`, { body: { count: 3, name: 'cat' } });
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
  page = await shell.page(undefined, 60000);
  // The chat test handle is installed when the page is marked before its scripts run.
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 30000);
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');
  await page.eval(`window.__tuvimoChat.openDirectChat(${users[1]}).then(() => true)`);
  await page.waitFor(`!!document.querySelector('.chat-composer__input')`, 30000);
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

/**
 * Drags the files over the point, waits until the page has seen the drag (`seen`), runs `held`
 * while the files are still over it, then drops.
 */
async function hoverThenDrop(drag, seen, held = async () => {}) {
  assert.deepEqual(await invoke('tuvimo_test_post_file_drop', { ...drag, stage: 'hover' }), { ok: true, value: null });
  await page.waitFor(seen);
  await held();
  assert.deepEqual(await invoke('tuvimo_test_post_file_drop', { ...drag, stage: 'drop' }), { ok: true, value: null });
}

/** Each case starts from an empty composer: a draft keeps its files across reloads and cases. */
async function emptyComposer() {
  // A restored draft comes back before the field takes input again.
  await page.waitFor(`document.querySelector('.chat-composer__input')?.getAttribute('contenteditable') === 'true'`, 30000);
  await page.waitFor(`(document.querySelector('.chat-composer .attachment-chip__remove')?.click(),
    !document.querySelector('.chat-composer .attachment-chip'))`, 30000);
}

test('a folder, a missing path and two files dropped on the composer give two chips, once each, and both upload', async () => {
  const folder = join(home.home, 'holiday');
  mkdirSync(join(folder, 'inside'), { recursive: true });
  writeFileSync(join(folder, 'inside', 'hidden.txt'), 'not dropped');
  const notes = join(home.home, 'notes.txt');
  const data = join(home.home, 'table.csv');
  const noteBytes = Buffer.from('dropped from the file manager\n');
  const dataBytes = Buffer.from(Array.from({ length: 3000 }, (_, i) => `${i},${(i * 7) % 13}\n`).join(''));
  writeFileSync(notes, noteBytes);
  writeFileSync(data, dataBytes);

  const gone = join(home.home, 'gone.txt');
  await emptyComposer();
  // Our own listeners see the same events the composer gets: the shell's reports, and the page's
  // own drop, which carries the files as well.
  await page.eval(`(window.__drops = [], window.__domDrops = [],
    window.__domOvers = 0,
    window.addEventListener('dragover', () => (window.__domOvers += 1), true),
    window.addEventListener('drop', (e) => window.__domDrops.push([...e.dataTransfer.files].map((f) => f.name)), true),
    window.__TUVIMO_INTERNALS__.invoke('plugin:event|listen', {
    event: 'tuvimo://drag-drop', target: { kind: 'WebviewWindow', label: 'main' },
    handler: window.__TUVIMO_INTERNALS__.transformCallback((e) => window.__drops.push(e.payload)) }), true)`);
  // The drop lands on the composer's field (the shell reports it to the page in physical pixels).
  const at = await page.eval(`(() => {
    const r = document.querySelector('.chat-composer__input').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  // A drop the renderer gets before it has answered the drag is refused as a drop on nothing, as
  // it would be from a desktop: the pointer rests over the field until the page has seen the drag.
  // By then the drop band shows; what lies under the pointer must stay in the page when the band
  // goes with the shell's report of the drop, which can come before the page's own drop lands.
  await hoverThenDrop({ label: 'main', paths: [folder, notes, gone, data], x: at.x, y: at.y },
    `window.__domOvers > 0 && !!document.querySelector('.chat-composer__drop-band')`,
    () => page.eval(`(window.__underDrag = document.elementFromPoint(${at.x}, ${at.y}), true)`));
  const drops = await page.waitFor('window.__drops.some((d) => d.type === "drop") && window.__drops');
  const types = drops.map((d) => d.type);
  assert.ok(types[0] === 'enter' && types.at(-1) === 'drop' && types.slice(1, -1).every((t) => t === 'over'), types.join(' '));
  assert.deepEqual(drops.at(-1).paths, [folder, notes, gone, data]);
  await page.waitFor(`!document.querySelector('.chat-composer__drop-band')`);
  assert.equal(await page.eval('window.__underDrag.isConnected'), true,
    `the drop lands on ${await page.eval('window.__underDrag.className')}, which left the page with the drop band`);
  const domDrops = await page.waitFor('window.__domDrops.length > 0 && window.__domDrops');
  assert.ok(domDrops[0].includes('notes.txt') && domDrops[0].includes('table.csv'), `the page's own drop: ${JSON.stringify(domDrops)}`);

  await page.waitFor(`document.querySelectorAll('.attachment-chip').length >= 2`, 20000);
  const chips = await page.eval(`[...document.querySelectorAll('.attachment-chip')].map((c) => c.textContent)`);
  assert.equal(chips.length, 2, `chips: ${chips.join(' | ')}`);
  assert.ok(chips.some((t) => t.includes('notes.txt')) && chips.some((t) => t.includes('table.csv')), `chips: ${chips.join(' | ')}`);
  assert.ok(!chips.some((t) => t.includes('holiday') || t.includes('hidden')), 'the folder is skipped');

  const sentBefore = await page.eval('window.__tuvimoChat.state().messages.filter((m) => m.id > 0).length');
  await page.eval(`(document.querySelector('.chat-composer__input').focus(), true)`);
  await page.client.Input.dispatchKeyEvent({ type: 'keyDown', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' });
  await page.client.Input.dispatchKeyEvent({ type: 'keyUp', key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 });
  const message = await page.waitFor(
    `(() => { const sent = window.__tuvimoChat.state().messages.filter((m) => m.id > 0); return sent.length > ${sentBefore} && sent.at(-1); })()`,
    30000,
  );
  assert.equal(message.file_ids.length, 2, 'each dropped file is attached once');
  const stored = await Promise.all(
    message.file_ids.map(async (id) => {
      const res = await fetch(`${server.baseUrl}/__test/files/${id}`);
      return { record: JSON.parse(decodeURIComponent(res.headers.get('x-file-record'))), bytes: Buffer.from(await res.arrayBuffer()) };
    }),
  );
  const byName = Object.fromEntries(stored.map((s) => [s.record.file_name, s.bytes]));
  assert.deepEqual(Object.keys(byName).sort(), ['notes.txt', 'table.csv']);
  assert.ok(byName['notes.txt'].equals(noteBytes), 'notes.txt arrived byte for byte');
  assert.ok(byName['table.csv'].equals(dataBytes), 'table.csv arrived byte for byte');
  await page.waitFor(`document.querySelectorAll('.attachment-chip').length === 0`);
});

test("the picker's thumbnails are kept in the page's cache store on the shell's origin and read from it after a reload", async () => {
  const tab = `http://127.0.0.1:${server.port}:${pack.id}`;
  const showPack = async () => {
    await page.waitFor(`!!document.querySelector('.message-composer__picker > button')`, 30000);
    await page.eval(`(document.querySelector('.message-composer__picker > button').click(), true)`);
    await page.waitFor(`!!document.querySelector('.expression-popover--composer [data-tab=${js(tab)}]')`, 30000);
    await page.eval(`(document.querySelector('.expression-popover--composer [data-tab=${js(tab)}]').click(), true)`);
    // Each of the pack's three images drawn from a thumbnail held in the page.
    await page.waitFor(
      `(() => { const imgs = [...document.querySelectorAll('.expression-popover--composer .expression-picker__item img')].filter((i) => i.src.startsWith('blob:'));
        return imgs.length >= 3 && imgs.every((i) => i.complete && i.naturalWidth > 0); })()`,
      30000,
    );
  };
  const previews = async () => (await server.control.requests({ path: '/api/expressions/*' })).filter((r) => r.method === 'GET').length;

  await server.control.clearRequests();
  await showPack();
  assert.ok((await previews()) >= 3, 'the first showing fetched the pictures');
  const stored = await page.waitFor(`caches.open('tuvimo-expression-thumbnails-v1').then(async (c) => {
    const urls = (await c.keys()).map((r) => r.url).filter((u) => u.includes('/api/expressions/emoji/'));
    return urls.length >= 3 && urls;
  })`);
  assert.ok(stored.every((u) => u.startsWith(`http://127.0.0.1:${server.port}/api/expressions/emoji/`) && u.endsWith('?preview=1')), stored.join(' '));

  // A reload empties the page's memory and the engine's own HTTP cache is emptied too; the store
  // still answers, so the server is not asked.
  await page.client.Network.clearBrowserCache();
  await server.control.clearRequests();
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 30000);
  await page.waitFor(`!!document.querySelector('.chat-view')`, 30000);
  await page.eval(`window.__tuvimoChat.openDirectChat(${users[1]}).then(() => true)`);
  await showPack();
  assert.equal(await previews(), 0, 'no picture asked again');
});


test('images dropped on a pack in the pack manager are added once each: the shell reports the drop and the page drop is left alone', async () => {
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
  const paths = ['purr.png', 'meow.png'].map((name) => join(home.home, name));
  for (const path of paths) writeFileSync(path, png);
  const { token } = await server.control.signIn(ann.email);
  const itemsOnServer = async () => (await api('GET', '/api/expression-packs', { token })).packs.find((p) => p.id === pack.id).items.length;
  const held = await itemsOnServer();
  await emptyComposer();

  if (!(await page.eval(`!!document.querySelector('.expression-popover--composer')`))) {
    await page.waitFor(`!!document.querySelector('.message-composer__picker > button')`, 30000);
    await page.eval(`(document.querySelector('.message-composer__picker > button').click(), true)`);
  }
  await page.waitFor(`!!document.querySelector('.expression-popover--composer .expression-picker__manage')`, 30000);
  await page.eval(`(document.querySelector('.expression-popover--composer .expression-picker__manage').click(), true)`);
  const section = `[data-expression-pack-id="${pack.id}"]`;
  await page.waitFor(`document.querySelector(${js(`${section} .expression-packs__count`)})?.textContent === ${js(String(held))}`, 30000);

  // Both roads are watched: the page's own drop (which carries the files too) and the pack-drop
  // event the shell's report becomes; the latter comes last, once the paths are read.
  await page.eval(`(window.__packDomDrops = 0, window.__packDrops = [],
    window.__packDomOvers = 0,
    document.addEventListener('dragover', (e) => { if (e.target.closest?.(${js(section)})) window.__packDomOvers += 1; }, true),
    document.addEventListener('drop', (e) => { if (e.target.closest?.(${js(section)}) && e.dataTransfer.files.length) window.__packDomDrops += 1; }, true),
    document.addEventListener('tuvimo:expression-pack-drop', (e) => window.__packDrops.push(e.detail.files.map((f) => f.name)), true), true)`);
  const at = await page.eval(`(() => {
    const r = document.querySelector(${js(`${section} .expression-packs__head`)}).getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    return { x: (r.left + r.width / 2) * ratio, y: (r.top + r.height / 2) * ratio };
  })()`);
  await server.control.clearRequests();
  await hoverThenDrop({ label: 'main', paths, x: at.x, y: at.y }, 'window.__packDomOvers > 0');
  assert.deepEqual(await page.waitFor('window.__packDrops.length > 0 && window.__packDrops', 20000), [['purr.png', 'meow.png']]);
  assert.equal(await page.waitFor('window.__packDomDrops > 0 && window.__packDomDrops'), 1, 'the page saw its own drop on the pack');

  // The manager counts the pack again once its uploads are done.
  await page.waitFor(`document.querySelector(${js(`${section} .expression-packs__count`)})?.textContent === ${js(String(held + 2))}`, 30000);
  const posted = (await server.control.requests({ path: `/api/expression-packs/${pack.id}/items` })).filter((r) => r.method === 'POST');
  assert.equal(posted.length, 2, 'each image uploaded once');
  assert.equal(await itemsOnServer(), held + 2);
  assert.equal(await page.eval('document.querySelectorAll(".chat-composer .attachment-chip").length'), 0, 'nothing went to the composer');
});
