// The media folder's commands in the real shell: dropped files read back over a channel and only
// by the window they were dropped on, whole entries sent as byte arguments, the file manager
// reached over D-Bus, and downloads refused for local addresses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, openSync, ftruncateSync, closeSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startDisplay, makeHome, launchShell, invoker } from '../lib/desktop.mjs';
import { startSessionBus, ownBusName, Reader } from '../lib/dbus-stand-in.mjs';

let display;
let home;
let bus;
let fileManager;
let shell;
let page;
const fileManagerCalls = [];

before(async () => {
  display = await startDisplay();
  home = makeHome();
  bus = await startSessionBus();
  fileManager = await ownBusName(bus.socketPath, 'org.freedesktop.FileManager1', (m, reply) => {
    if (m.fields.interface !== 'org.freedesktop.FileManager1') return;
    const r = new Reader(m.body);
    fileManagerCalls.push({ member: m.fields.member, uris: r.array(() => r.string(), 4), startup: r.string() });
    reply('', () => {});
  });
  assert.equal(fileManager.owned, true);
  shell = await launchShell({
    display: display.display,
    home: home.home,
    env: { TUVIMO_TEST_HOOKS: '1', XDG_RUNTIME_DIR: bus.runtimeDir },
  });
  page = await shell.page((t) => t.url.startsWith('tuvimo-app://') && !t.title.startsWith('message-menu'));
  await page.waitFor('document.readyState === "complete"');
});
after(async () => {
  await shell?.stop();
  fileManager?.close();
  bus?.stop();
  home?.remove();
  display?.stop();
});

const invokeIn = (target, cmd, args) => invoker(target)(cmd, args);

// Page code that reads a file over a channel and answers {answer, bytes: [...first], length, sum}.
const readOverChannel = (cmd, args) => `new Promise((resolve) => {
  const internals = window.__TUVIMO_INTERNALS__;
  const pieces = new Map();
  let endAt = -1, answer = null, settled = false;
  const finish = () => {
    if (settled || answer === null || (answer.ok && (endAt < 0 || pieces.size < endAt))) return;
    settled = true;
    let length = 0, sum = 0, maxPiece = 0;
    const first = [];
    for (let i = 0; i < pieces.size; i++) {
      const bytes = new Uint8Array(pieces.get(i));
      maxPiece = Math.max(maxPiece, bytes.length);
      for (let k = 0; k < bytes.length; k++) {
        if (first.length < 16) first.push(bytes[k]);
        sum = (sum * 31 + bytes[k] + length + k) % 1000000007;
      }
      length += bytes.length;
    }
    resolve({ answer, first, length, sum, maxPiece });
  };
  const id = internals.transformCallback((m) => {
    if (m.end) endAt = m.index; else pieces.set(m.index, m.message);
    finish();
  });
  internals.invoke(${JSON.stringify(cmd)}, Object.assign(${JSON.stringify(args)}, { channel: '__CHANNEL__:' + id }))
    .then((value) => { answer = { ok: true, value }; finish(); }, (error) => { answer = { ok: false, error }; finish(); });
})`;

// The same checksum over bytes made in the test.
function checksum(bytes) {
  let sum = 0;
  for (let k = 0; k < bytes.length; k++) sum = (sum * 31 + bytes[k] + k) % 1000000007;
  return sum;
}

test('a file dropped on the window reaches its page and reads back byte-exact over a channel', async () => {
  const file = join(home.home, 'clip.webm');
  const bytes = Buffer.alloc(2.5 * 1024 * 1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) & 0xff;
  writeFileSync(file, bytes);
  await page.eval(`(window.__drops = [], window.__TUVIMO_INTERNALS__.invoke('plugin:event|listen', {
    event: 'tuvimo://drag-drop', target: { kind: 'WebviewWindow', label: 'main' },
    handler: window.__TUVIMO_INTERNALS__.transformCallback((e) => window.__drops.push(e.payload)) }))`);

  const undropped = await page.eval(readOverChannel('read_dropped_file', { filePath: file }));
  assert.deepEqual(undropped.answer, { ok: false, error: `File not found: ${file}` });

  assert.deepEqual(await invokeIn(page, 'tuvimo_test_post_file_drop', { label: 'main', paths: [file], x: 40, y: 30 }),
    { ok: true, value: null });
  // The drop reaches the page as the desktop's would: entering, moving over, dropping.
  const drops = await page.waitFor('window.__drops.some((d) => d.type === "drop") && window.__drops');
  assert.deepEqual(drops[0], { ...drops[0], type: 'enter', paths: [file] });
  assert.deepEqual(drops.at(-1), { ...drops.at(-1), type: 'drop', paths: [file] });
  assert.ok(drops.slice(1, -1).every((d) => d.type === 'over'), drops.map((d) => d.type).join(' '));
  assert.equal(typeof drops.at(-1).position.x, 'number');

  const read = await page.eval(readOverChannel('read_dropped_file', { filePath: file }));
  assert.deepEqual(read.answer, { ok: true, value: { name: 'clip.webm', mime_type: 'video/webm' } });
  assert.equal(read.length, bytes.length);
  assert.equal(read.sum, checksum(bytes));
  assert.ok(read.maxPiece <= 1024 * 1024);

  // The same path asked from another window of the shell is unknown there.
  const known = new Set(((await shell.targets()) ?? []).map((t) => t.id));
  assert.deepEqual(await invokeIn(page, 'create_message_menu_window', { label: 'message-menu-1' }), { ok: true, value: null });
  const menu = await shell.page((t) => t.url.startsWith('tuvimo-app://') && !known.has(t.id));
  await menu.waitFor('window.__TUVIMO_INTERNALS__.metadata.currentWindow.label === "message-menu-1"');
  assert.deepEqual(await invokeIn(menu, 'read_dropped_file', { filePath: file }), { ok: false, error: `File not found: ${file}` });

  // A dropped file above the ceiling is refused at once, unread.
  const sparse = join(home.home, 'huge.mp4');
  const fd = openSync(sparse, 'w');
  ftruncateSync(fd, 600 * 1000 * 1000);
  closeSync(fd);
  await invokeIn(page, 'tuvimo_test_post_file_drop', { label: 'main', paths: [sparse], x: 1, y: 1 });
  await page.waitFor('window.__drops.filter((d) => d.type === "drop").length >= 2');
  // Unread: the shell's process reads far less than the file's size meanwhile (its sockets only).
  const readSoFar = () => Number(/^rchar: (\d+)$/m.exec(readFileSync(`/proc/${shell.child.pid}/io`, 'utf8'))[1]);
  const readBefore = readSoFar();
  assert.deepEqual(await invokeIn(page, 'read_dropped_file', { filePath: sparse }), { ok: false, error: `File too large: ${sparse}` });
  const readMeanwhile = readSoFar() - readBefore;
  assert.ok(readMeanwhile < 50 * 1000 * 1000, `the shell read ${readMeanwhile} bytes`);
});

test('a 50 MB entry sent as a byte argument reads back identical', async () => {
  const size = 50 * 1000 * 1000;
  const name = '0123456789abcdef0123456789abcdef-video.mp4';
  const stored = await page.eval(`(() => {
    const data = new Uint8Array(${size});
    for (let i = 0; i < data.length; i++) data[i] = (i * 7 + (i >> 11)) & 0xff;
    return window.__TUVIMO_INTERNALS__.invoke('media_cache_set', { fileId: 1, fileName: ${JSON.stringify(name)}, mimeType: 'video/mp4', data })
      .then(value => ({ ok: true, value }), error => ({ ok: false, error }));
  })()`);
  const path = join(home.home, 'Downloads', 'Tuvimo Desktop', name);
  assert.deepEqual(stored, { ok: true, value: path });
  const expected = Buffer.alloc(size);
  for (let i = 0; i < size; i++) expected[i] = (i * 7 + (i >> 11)) & 0xff;
  const read = await page.eval(readOverChannel('read_media_file', { fileName: name }));
  assert.deepEqual(read.answer, { ok: true, value: { mime_type: 'video/mp4' } });
  assert.equal(read.length, size);
  assert.equal(read.sum, checksum(expected));
  const stats = await invokeIn(page, 'media_cache_get_stats');
  assert.deepEqual(stats.value.files, [{ fileName: name, size }]);
});

test('the folder commands reach the file manager; local download addresses are refused', async () => {
  const media = join(home.home, 'Downloads', 'Tuvimo Desktop');
  mkdirSync(media, { recursive: true });
  const saved = await invokeIn(page, 'save_file_to_downloads', { fileName: 'report.pdf', fileData: [37, 80, 68, 70] });
  assert.deepEqual(saved, { ok: true, value: join(media, 'report.pdf') });
  assert.ok(existsSync(join(media, 'report.pdf')));
  assert.deepEqual(await invokeIn(page, 'reveal_in_folder', { path: saved.value }), { ok: true, value: null });
  assert.deepEqual(await invokeIn(page, 'open_downloads_folder'), { ok: true, value: null });
  for (let i = 0; i < 50 && fileManagerCalls.length < 2; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(fileManagerCalls.map((c) => [c.member, c.uris]), [
    ['ShowItems', [pathToFileURL(saved.value).href]],
    ['ShowFolders', [pathToFileURL(media).href]],
  ]);
  assert.deepEqual(await invokeIn(page, 'reveal_in_folder', { path: join(home.home, 'nothing') }), { ok: false, error: 'Файл не найден' });

  assert.deepEqual(await invokeIn(page, 'download_file_from_url', { url: 'https://localhost/a.txt', fileName: 'a.txt' }),
    { ok: false, error: 'Only public download addresses are allowed' });
  assert.deepEqual(await invokeIn(page, 'media_cache_fetch_and_save', { fileId: 2, url: 'https://127.0.0.1/a', fileName: 'a', mimeType: '' }),
    { ok: false, error: 'Only public download addresses are allowed' });
  assert.deepEqual(await invokeIn(page, 'download_file_from_url', { url: 'https://example.com:8443/a', fileName: 'a' }),
    { ok: false, error: 'Only HTTPS URLs to public hosts are allowed' });
});
