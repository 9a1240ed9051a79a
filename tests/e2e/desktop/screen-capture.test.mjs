// Live screen capture in the real shell over the capture double (TUVIMO_TEST_CAPTURE=1): frame
// packets on a real channel, acknowledged by the page; flow control without acknowledgements;
// a reload ends the capture.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, invoker } from '../lib/desktop.mjs';

let display;
let home;
let shell;
let page;
before(async () => {
  display = await startDisplay();
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_CAPTURE: '1' } });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
});
after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
});

const invoke = (cmd, args) => invoker(page)(cmd, args);

// Installs a capture client in the page: parses each packet, checks its layout, decodes its first
// strip, and (when `acknowledge`) acknowledges it as drawn. Answers the start's result.
function startCapture(sessionId, { acknowledge }) {
  return page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    const state = { packets: [], errors: [], decoded: 0, startedAt: performance.now() };
    window.__capture = window.__capture || {};
    window.__capture[${JSON.stringify(sessionId)}] = state;
    const id = internals.transformCallback(async (m) => {
      if (m.end || !(m.message instanceof ArrayBuffer)) return;
      const view = new DataView(m.message);
      const le = (o) => view.getUint32(o, true);
      const packet = { at: performance.now() - state.startedAt, magic: le(0), count: le(4), width: le(8),
                       height: le(12), sequence: le(16), strips: [] };
      let offset = 20 + 12 * packet.count;
      for (let i = 0; i < packet.count; i++) {
        const strip = { y: le(20 + 12 * i), rows: le(24 + 12 * i), length: le(28 + 12 * i), offset };
        offset += strip.length;
        packet.strips.push(strip);
      }
      if (packet.magic !== 0x54564A32 || offset !== m.message.byteLength) state.errors.push('layout ' + packet.sequence);
      state.packets.push(packet);
      if (state.decoded === 0) {
        const first = packet.strips[0];
        const bitmap = await createImageBitmap(new Blob([m.message.slice(first.offset, first.offset + first.length)], { type: 'image/jpeg' }));
        if (bitmap.width !== packet.width || bitmap.height !== first.rows) state.errors.push('decoded ' + bitmap.width + 'x' + bitmap.height);
        state.decoded++;
      }
      if (${acknowledge}) {
        await internals.invoke('acknowledge_native_screen_frame', { sessionId: ${JSON.stringify(sessionId)}, sequence: packet.sequence });
      }
    });
    return internals.invoke('start_native_screen_capture', {
      request: { sessionId: ${JSON.stringify(sessionId)}, id: 'm:FAKE-1', fps: 30 },
      onFrame: '__CHANNEL__:' + id,
    }).then(value => ({ ok: true, value }), error => ({ ok: false, error }));
  })()`);
}

const captured = (sessionId) => page.eval(`window.__capture[${JSON.stringify(sessionId)}]`);

test('capture is supported over the double; malformed requests and unknown sources are refused', async () => {
  assert.deepEqual(await invoke('is_native_screen_capture_supported'), { ok: true, value: true });
  const bad = await invoke('start_native_screen_capture', { request: { sessionId: 's', id: 'm:FAKE-1', quality: 300 }, onFrame: '__CHANNEL__:1' });
  assert.equal(bad.ok, false);
  assert.match(bad.error, /^invalid args `request` for command `start_native_screen_capture`: invalid value: integer `300`, expected u8/);
  const gone = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('start_native_screen_capture', {
      request: { sessionId: 's', id: 'w:43' }, onFrame: '__CHANNEL__:' + window.__TUVIMO_INTERNALS__.transformCallback(() => {}) })
    .then(() => 'started', e => e)`);
  assert.equal(gone, 'Окно больше не существует');
});

test('an acknowledging page receives a key frame, then the changed bands, in sequence', async () => {
  assert.deepEqual(await startCapture('acked', { acknowledge: true }), { ok: true, value: null });
  await page.waitFor(`window.__capture.acked.packets.length >= 12`, 20000);
  const state = await captured('acked');
  assert.deepEqual(state.errors, []);
  const [first, ...rest] = state.packets;
  assert.equal(first.sequence, 1);
  assert.deepEqual([first.width, first.height], [1280, 720]);
  // A key frame: every band, top to bottom, as many as the machine's strip target (at most 8).
  assert.ok(first.count >= 1 && first.count <= 8);
  assert.equal(first.strips[0].y, 0);
  first.strips.forEach((s, i) => i > 0 && assert.equal(s.y, first.strips[i - 1].y + first.strips[i - 1].rows));
  assert.equal(first.strips.at(-1).y + first.strips.at(-1).rows, 720);
  rest.forEach((p, i) => assert.equal(p.sequence, i + 2));
  // The moving bar changes one or two bands at a time; a loaded machine also gets the key frame
  // that follows a quality change.
  assert.ok(rest.every((p) => p.count >= 1 && (p.count <= Math.min(3, first.count) || p.count === first.count)),
    JSON.stringify(rest.map((p) => p.count)));
  assert.ok(rest.filter((p) => p.count <= Math.min(3, first.count)).length >= rest.length / 2, JSON.stringify(rest.map((p) => p.count)));
  assert.deepEqual(await invoke('stop_native_screen_capture'), { ok: true, value: null });
  assert.deepEqual(await invoke('stop_native_screen_capture'), { ok: true, value: null });
});

test('without acknowledgements the page gets at most one key frame a second', async () => {
  assert.deepEqual(await startCapture('silent', { acknowledge: false }), { ok: true, value: null });
  await page.waitFor(`window.__capture.silent.packets.length >= 3`, 20000);
  const state = await captured('silent');
  const last = state.packets.at(-1);
  // Packets are at least a second apart on the shell's side; arrival can bunch a little under load.
  assert.ok(state.packets.length <= Math.floor(last.at / 1000) + 2, JSON.stringify(state.packets.map((p) => p.at)));
  assert.ok(state.packets.every((p) => p.count === state.packets[0].count && p.strips.at(-1).y + p.strips.at(-1).rows === 720));
  assert.deepEqual(state.packets.map((p) => p.sequence), state.packets.map((_, i) => i + 1));
  await invoke('stop_native_screen_capture');
});

test('a reload of the page ends the capture it started', async () => {
  assert.deepEqual(await startCapture('reloaded', { acknowledge: true }), { ok: true, value: null });
  await page.waitFor(`window.__capture.reloaded.packets.length >= 3`, 20000);
  await page.eval('location.reload(), true');
  await page.waitFor('document.readyState === "complete" && !window.__capture');
  const deadline = Date.now() + 15000;
  while (!shell.stdout.includes('[ScreenCapture] Не удалось отправить кадр: ') && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.match(shell.stdout, /\[ScreenCapture\] Не удалось отправить кадр: /);
  assert.deepEqual(await invoke('stop_native_screen_capture'), { ok: true, value: null });
});
