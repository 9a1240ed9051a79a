// Commands, events and channels between the real page and the shell.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startDisplay, makeHome, launchShell } from '../lib/desktop.mjs';

let display;
let home;
let shell;
let page;
before(async () => {
  display = await startDisplay();
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
});
after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
});

const invoke = (cmd, args) =>
  page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})
    .then(value => ({ ok: true, value }), error => ({ ok: false, error }))`);

test('a synchronous and a task command answer; argument errors and unknown names reject', async () => {
  assert.deepEqual(await invoke('take_launch_jump_action'), { ok: true, value: null });
  assert.deepEqual(await invoke('tuvimo_test_task_echo', { a: [1, 2, 255] }), { ok: true, value: { a: [1, 2, 255] } });
  const argError = await invoke('read_dropped_file', { filePath: 5 });
  assert.equal(argError.ok, false);
  assert.match(argError.error, /^invalid args `filePath` for command `read_dropped_file`: /);
  assert.deepEqual(await invoke('hide_toasts ', {}), { ok: false, error: 'Command hide_toasts  not found' });
});

test('built-in services answer for main', async () => {
  assert.deepEqual(await invoke('plugin:app|version'), { ok: true, value: '1.2.5' });
  assert.deepEqual(await invoke('plugin:window|is_maximized', { label: 'main' }), { ok: true, value: false });
});

test('an event emitted by the page reaches the native side, and a native one reaches the page', async () => {
  const answer = await page.eval(`new Promise(async (resolve, reject) => {
    const internals = window.__TUVIMO_INTERNALS__;
    const handler = internals.transformCallback((event) => resolve(event));
    await internals.invoke('plugin:event|listen', { event: 'tuvimo-test://pong', target: { kind: 'Any' }, handler });
    await internals.invoke('plugin:event|emit', { event: 'tuvimo-test://ping', payload: { n: 7, text: 'привет' } });
    setTimeout(() => reject(new Error('no pong')), 5000);
  })`);
  assert.equal(answer.event, 'tuvimo-test://pong');
  assert.deepEqual(answer.payload, { from: 'main', payload: { n: 7, text: 'привет' } });
});

test('a channel delivers 10,000 binary messages in order and then its end mark', async () => {
  const result = await page.eval(`new Promise(async (resolve) => {
    const internals = window.__TUVIMO_INTERNALS__;
    let expected = 0, bad = 0, bytes = 0;
    const id = internals.transformCallback((m) => {
      if (m.end) { resolve({ expected, bad, bytes, endIndex: m.index }); return; }
      const view = new DataView(m.message);
      if (m.index !== expected || view.getUint32(0) !== expected) bad++;
      bytes += m.message.byteLength;
      expected++;
    });
    await internals.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count: 10000, size: 256 });
  })`);
  assert.deepEqual(result, { expected: 10000, bad: 0, bytes: 10000 * 256, endIndex: 10000 });
});

test('large binary messages arrive whole, in order with small ones, and cannot be read again', async () => {
  const urls = [];
  const onRequest = (e) => { if (e.request.url.includes('/__tuvimo__/channel/')) urls.push(e.request.url); };
  await page.client.Network.enable();
  page.client.on('Network.requestWillBeSent', onRequest);
  try {
    const result = await page.eval(`new Promise(async (resolve) => {
      const internals = window.__TUVIMO_INTERNALS__;
      const got = [];
      const run = (count, size) => new Promise(async (done) => {
        const id = internals.transformCallback((m) => {
          if (m.end) { done(); return; }
          const view = new DataView(m.message);
          got.push([m.index, view.getUint32(0), m.message.byteLength, new Uint8Array(m.message)[size - 1]]);
        });
        await internals.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count, size });
      });
      await run(3, 700 * 1024);
      await run(2, 64);
      resolve(got);
    })`);
    assert.deepEqual(result, [
      [0, 0, 700 * 1024, 0xab], [1, 1, 700 * 1024, 0xab], [2, 2, 700 * 1024, 0xab], [0, 0, 64, 0xab], [1, 1, 64, 0xab],
    ]);
    assert.equal(urls.length, 3);
    // Each message was read once; the same address, with or without a document, gives nothing more.
    const again = await page.eval(`Promise.all(${JSON.stringify(urls)}.map((url, i) => new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', url);
      if (i > 0) xhr.setRequestHeader('X-Tuvimo-Doc', 'guessed');
      xhr.onload = () => resolve(xhr.status);
      xhr.onerror = () => resolve('refused');
      xhr.send();
    })))`);
    assert.deepEqual(again, ['refused', 'refused', 'refused']);
  } finally {
    page.client.removeListener('Network.requestWillBeSent', onRequest);
    await page.client.Network.disable();
  }
});

test('a callback that takes parcels gets large messages unread, in order; each reads once, with its document only', async () => {
  const result = await page.eval(`new Promise(async (resolve) => {
    const internals = window.__TUVIMO_INTERNALS__;
    const frames = [];
    await new Promise(async (done) => {
      const id = internals.transformCallback((m) => (m.end ? done() : frames.push(m)), false, true);
      await internals.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count: 2, size: 700 * 1024 });
    });
    const read = (url, doc) => new Promise((done) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', url);
      xhr.responseType = 'arraybuffer';
      xhr.setRequestHeader('X-Tuvimo-Doc', doc);
      xhr.onload = () => done(xhr.status === 200 ? [new DataView(xhr.response).getUint32(0), xhr.response.byteLength] : xhr.status);
      xhr.onerror = () => done('refused');
      xhr.send();
    });
    const reads = [];
    for (const { parcel } of frames) {
      // A guessed document reads nothing and leaves the message for its own.
      reads.push(await read(parcel.url, 'guessed'), await read(parcel.url, parcel.doc), await read(parcel.url, parcel.doc));
    }
    resolve({ order: frames.map((f) => [f.index, 'message' in f, typeof f.parcel?.url]), reads });
  })`);
  assert.deepEqual(result.order, [[0, false, 'string'], [1, false, 'string']]);
  assert.deepEqual(result.reads, ['refused', [0, 700 * 1024], 'refused', 'refused', [1, 700 * 1024], 'refused']);
});

test('a page of another origin is refused before anything runs', async () => {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>foreign</title><p>foreign</p>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const foreignHome = makeHome();
  const foreign = await launchShell({ display: display.display, home: foreignHome.home, env: { TUVIMO_TEST_ALLOW_ORIGIN: origin } });
  try {
    const own = await foreign.page();
    await own.waitFor('document.readyState === "complete"');
    await own.eval(`location.href = ${JSON.stringify(origin + '/')}; true`);
    const other = await foreign.page((t) => t.url.startsWith(origin));
    await other.waitFor('document.title === "foreign"');
    const refusals = await other.eval(`Promise.all(['take_launch_jump_action', 'plugin:app|version', 'plugin:event|listen'].map(cmd =>
      window.__TUVIMO_INTERNALS__.invoke(cmd, {}).then(() => 'answered', e => e)))`);
    assert.deepEqual(refusals, [
      'Command take_launch_jump_action not allowed by ACL',
      'Command plugin:app|version not allowed by ACL',
      'Command plugin:event|listen not allowed by ACL',
    ]);
  } finally {
    await foreign.stop();
    foreignHome.remove();
    server.close();
  }
});
