// Commands, events and channels between the real page and the shell.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import WebSocket from 'ws';
import { startDisplay, makeHome, launchShell, invoker } from '../lib/desktop.mjs';

const OWN_ORIGIN = 'tuvimo-app://localhost';

// Connects to a channel lane as any local process could: the handshake's status, and the open
// socket when it was taken.
function laneConnect(address, origin) {
  return new Promise((resolve) => {
    const socket = new WebSocket(address, { origin, perMessageDeflate: false });
    socket.binaryType = 'arraybuffer';
    socket.once('open', () => resolve({ status: 101, socket }));
    socket.once('unexpected-response', (_request, response) => {
      resolve({ status: response.statusCode });
      socket.terminate();
    });
    socket.once('error', () => resolve({ status: 'error' }));
  });
}
const laneHandshake = async (address, origin) => {
  const { status, socket } = await laneConnect(address, origin);
  socket?.close();
  return status;
};
// Asks an open lane for one token: the bytes, or the text of a refusal.
const laneAsk = (socket, token) =>
  new Promise((resolve) => {
    socket.once('message', (data, binary) => resolve(binary ? data : data.toString()));
    socket.send(token);
  });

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

const invoke = (cmd, args) => invoker(page)(cmd, args);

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

test('large binary messages arrive whole over the lane, in order with small and JSON ones, and cannot be read again', async () => {
  const schemeReads = [];
  const sockets = [];
  const asked = [];
  const onRequest = (e) => { if (e.request.url.includes('/__tuvimo__/channel/')) schemeReads.push(e.request.url); };
  const onSocket = (e) => sockets.push(e.url);
  const onFrame = (e) => asked.push(e.response.payloadData);
  // The document's workers (its lane is read in one) are watched too, each from its start.
  const onWorker = async ({ sessionId }) => {
    await page.client.send('Network.enable', {}, sessionId);
    await page.client.send('Runtime.runIfWaitingForDebugger', {}, sessionId);
  };
  await page.client.Network.enable();
  page.client.on('Network.requestWillBeSent', onRequest);
  page.client.on('Network.webSocketCreated', onSocket);
  page.client.on('Network.webSocketFrameSent', onFrame);
  page.client.on('Target.attachedToTarget', onWorker);
  await page.client.Target.setAutoAttach({ autoAttach: true, waitForDebuggerOnStart: true, flatten: true });
  try {
    const result = await page.eval(`new Promise(async (resolve) => {
      const internals = window.__TUVIMO_INTERNALS__;
      const got = [];
      const run = (count, size, interleave) => new Promise(async (done) => {
        const id = internals.transformCallback((m) => {
          if (m.end) { done(); return; }
          if (!(m.message instanceof ArrayBuffer)) { got.push(['json', m.index, m.message.after]); return; }
          const view = new DataView(m.message);
          got.push([m.index, view.getUint32(0), m.message.byteLength, new Uint8Array(m.message)[size - 1]]);
        });
        await internals.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count, size, interleave });
      });
      await run(3, 700 * 1024, true);
      await run(2, 64, false);
      resolve(got);
    })`);
    assert.deepEqual(result, [
      [0, 0, 700 * 1024, 0xab], ['json', 1, 0], [2, 1, 700 * 1024, 0xab], ['json', 3, 1], [4, 2, 700 * 1024, 0xab], ['json', 5, 2],
      [0, 0, 64, 0xab], [1, 1, 64, 0xab],
    ]);
    // The bytes came by the document's lane, not the shell's scheme.
    assert.deepEqual(schemeReads, []);
    assert.equal(sockets.length, 1);
    assert.match(sockets[0], /^ws:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}$/);
    assert.equal(asked.length, 3);
    // Each message was read once: with its channel done, its tokens give nothing more from the
    // scheme or the lane.
    const again = await page.eval(`Promise.all(${JSON.stringify(asked)}.map((token, i) => new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', '/__tuvimo__/channel/' + token);
      if (i > 0) xhr.setRequestHeader('X-Tuvimo-Doc', 'guessed');
      xhr.onload = () => resolve(xhr.status);
      xhr.onerror = () => resolve('refused');
      xhr.send();
    })))`);
    assert.deepEqual(again, ['refused', 'refused', 'refused']);
    const { socket } = await laneConnect(sockets[0], OWN_ORIGIN);
    try {
      for (const token of asked) assert.equal(await laneAsk(socket, token), 'refused');
    } finally {
      socket.close();
    }
  } finally {
    page.client.removeListener('Network.requestWillBeSent', onRequest);
    page.client.removeListener('Network.webSocketCreated', onSocket);
    page.client.removeListener('Network.webSocketFrameSent', onFrame);
    page.client.removeListener('Target.attachedToTarget', onWorker);
    await page.client.Target.setAutoAttach({ autoAttach: false, waitForDebuggerOnStart: false, flatten: true });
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

test('a lane serves only our origin with its ticket, each message once, and ends with the page\'s document', async () => {
  // Parcels left unread stay readable once, after their channel has closed, until the page goes.
  const parcels = await page.eval(`new Promise(async (resolve) => {
    const internals = window.__TUVIMO_INTERNALS__;
    const frames = [];
    const id = internals.transformCallback((m) => (m.end ? resolve(frames) : frames.push(m.parcel)), false, true);
    await internals.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count: 3, size: 700 * 1024 });
  })`);
  assert.equal(parcels.length, 3);
  const { lane } = parcels[0];
  assert.match(lane, /^ws:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}$/);
  assert.ok(parcels.every((p) => p.lane === lane && /^[0-9a-f]{32}$/.test(p.token)));
  const guessed = lane.replace(/[0-9a-f]{32}$/, '0123456789abcdef0123456789abcdef');
  for (const [origin, address, status] of [
    ['http://127.0.0.1:8787', lane, 403],
    ['null', lane, 403],
    [OWN_ORIGIN, guessed, 403],
    [OWN_ORIGIN, lane, 101],
  ]) {
    assert.equal(await laneHandshake(address, origin), status, `${origin} ${address === lane ? 'ticket' : 'guessed'}`);
  }
  const { socket } = await laneConnect(lane, OWN_ORIGIN);
  try {
    const bytes = await laneAsk(socket, parcels[0].token);
    assert.equal(bytes.byteLength, 700 * 1024);
    assert.equal(new DataView(bytes).getUint32(0), 0);
    assert.equal(await laneAsk(socket, parcels[0].token), 'refused');
    assert.equal(await laneAsk(socket, 'not a token'), 'refused');
  } finally {
    socket.close();
  }
  // The page's own reads: the message taken above is gone for it too, the next one is its own.
  const reads = await page.eval(`Promise.all(${JSON.stringify(parcels.slice(0, 2))}.map((parcel) => new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', parcel.url);
    xhr.responseType = 'arraybuffer';
    xhr.setRequestHeader('X-Tuvimo-Doc', parcel.doc);
    xhr.onload = () => resolve(xhr.status === 200 ? new DataView(xhr.response).getUint32(0) : xhr.status);
    xhr.onerror = () => resolve('refused');
    xhr.send();
  })))`);
  assert.deepEqual(reads, ['refused', 1]);
  assert.equal(await laneHandshake(lane, OWN_ORIGIN), 101);
  // A new document of the page ends the old one's lanes, unread messages and all.
  await page.eval('location.reload(), true');
  await page.waitFor(`document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__`);
  await page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:app|version')`);
  assert.equal(await laneHandshake(lane, OWN_ORIGIN), 403);
});

test('a document that cannot start its lane worker reads the lane on the page, in order, nothing lost', async () => {
  const schemeReads = [];
  const sockets = [];
  const onRequest = (e) => { if (e.request.url.includes('/__tuvimo__/channel/')) schemeReads.push(e.request.url); };
  const onSocket = (e) => sockets.push(e.url);
  await page.client.Network.enable();
  page.client.on('Network.requestWillBeSent', onRequest);
  page.client.on('Network.webSocketCreated', onSocket);
  try {
    for (const [what, setup] of [
      ['no workers', 'window.Worker = undefined'],
      ['a worker whose script does not load', `window.Worker = class extends Worker { constructor(url, options) { super('/__tuvimo__/no-such-worker.js', options); } }`],
    ]) {
      schemeReads.length = 0;
      sockets.length = 0;
      await page.eval('location.reload(), true');
      await page.waitFor(`document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__`);
      const got = await page.eval(`new Promise(async (resolve) => {
        ${setup};
        const internals = window.__TUVIMO_INTERNALS__;
        const got = [];
        const id = internals.transformCallback((m) => {
          if (m.end) resolve(got);
          else got.push(m.message instanceof ArrayBuffer ? [m.index, new DataView(m.message).getUint32(0), m.message.byteLength] : ['json', m.index, m.message.after]);
        });
        await internals.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count: 3, size: 700 * 1024, interleave: true });
      })`);
      assert.deepEqual(got, [[0, 0, 700 * 1024], ['json', 1, 0], [2, 1, 700 * 1024], ['json', 3, 1], [4, 2, 700 * 1024], ['json', 5, 2]], what);
      assert.deepEqual(schemeReads, [], what);
      assert.equal(sockets.length, 1, what);
    }
  } finally {
    page.client.removeListener('Network.requestWillBeSent', onRequest);
    page.client.removeListener('Network.webSocketCreated', onSocket);
    await page.client.Network.disable();
    await page.eval('location.reload(), true');
    await page.waitFor(`document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__`);
  }
});

test('without a lane, large messages are read from the shell\'s scheme, in order with JSON ones', async () => {
  const plainHome = makeHome();
  const plain = await launchShell({ display: display.display, home: plainHome.home, env: { TUVIMO_TEST_HOOKS: '1', TUVIMO_TEST_NO_LANE: '1' } });
  try {
    const own = await plain.page();
    await own.waitFor('document.readyState === "complete"');
    const schemeReads = [];
    await own.client.Network.enable();
    own.client.on('Network.requestWillBeSent', (e) => { if (e.request.url.includes('/__tuvimo__/channel/')) schemeReads.push(e.request.url); });
    const result = await own.eval(`(async () => {
      const internals = window.__TUVIMO_INTERNALS__;
      const burst = (parcels) => new Promise(async (done) => {
        const got = [];
        const id = internals.transformCallback((m) => {
          if (m.end) done(got);
          else if (m.parcel) got.push(['parcel', m.index, m.parcel.lane ?? null]);
          else if (m.message instanceof ArrayBuffer) got.push([m.index, new DataView(m.message).getUint32(0), m.message.byteLength]);
          else got.push(['json', m.index, m.message.after]);
        }, false, parcels);
        await internals.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count: 2, size: 700 * 1024, interleave: true });
      });
      return { read: await burst(false), unread: await burst(true) };
    })()`);
    assert.deepEqual(result.read, [[0, 0, 700 * 1024], ['json', 1, 0], [2, 1, 700 * 1024], ['json', 3, 1]]);
    assert.deepEqual(result.unread, [['parcel', 0, null], ['json', 1, 0], ['parcel', 2, null], ['json', 3, 1]]);
    assert.equal(schemeReads.length, 2);
  } finally {
    await plain.stop();
    plainHome.remove();
  }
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
