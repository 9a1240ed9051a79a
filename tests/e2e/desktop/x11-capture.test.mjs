// Screen capture of a real X display: Xvfb split into two RandR monitors, openbox, an xterm and
// windows of known pixels. The source list through the shell's command, capture of a window
// (covered, minimised, destroyed), of a monitor that goes away, the cursor, a still screen, and
// the thumbnails.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setPriority } from 'node:os';
import { startDisplay, makeHome, launchShell, onDisplay, onDisplayChecked, until, BUILD_DIR, invoker } from '../lib/desktop.mjs';

const WINDOW_PROGRAM = join(BUILD_DIR, 'tuvimo-test-window');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display;
let home;
let shell;
let page;
const children = [];

const x = (command, ...args) => onDisplayChecked(display.display, command, args);

/** Opens a window of known pixels; answers its id and a way to destroy it. */
async function openWindow(width, height, title, ...extra) {
  const child = spawn(WINDOW_PROGRAM, [String(width), String(height), title, ...extra], {
    env: { ...process.env, DISPLAY: display.display },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  children.push(child);
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  const id = await until(() => out.includes('\n') && Number(out.trim()), `window ${title}`);
  const exited = new Promise((r) => child.on('exit', r));
  return { id, child, destroy: async () => { child.kill('SIGTERM'); await exited; } };
}

const invoke = (cmd, args) => invoker(page)(cmd, args);

// The pattern of the test window (tests/x11-window/test_window.c), as RGB.
const PATTERN = `(x, y) => { const bx = x >> 5, by = y >> 5;
  return [(bx * 53 + by * 17) & 255, (bx * 29 + by * 71) & 255, (bx * 97 + by * 13 + 40) & 255]; }`;

/**
 * Starts a capture whose client decodes every key frame into a canvas (window.__cap[name].frame,
 * RGBA) and records packets and ended events; acknowledges when asked.
 */
function startCapture(name, request, { acknowledge = true } = {}) {
  return page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    window.__cap = window.__cap || {};
    const state = window.__cap[${JSON.stringify(name)}] = { packets: [], ended: [], frames: 0 };
    if (!window.__endedListener) {
      window.__endedListener = true;
      window.__ended = [];
      const handler = internals.transformCallback((e) => window.__ended.push({ payload: e.payload, packets: Object.values(window.__cap).map((s) => s.packets.length) }));
      await internals.invoke('plugin:event|listen', { event: 'screen-capture-ended', target: { kind: 'Any' }, handler });
    }
    let canvas = null;
    const id = internals.transformCallback(async (m) => {
      if (m.end || !(m.message instanceof ArrayBuffer)) return;
      const view = new DataView(m.message);
      const le = (o) => view.getUint32(o, true);
      const packet = { count: le(4), width: le(8), height: le(12), sequence: le(16), at: Date.now() };
      state.packets.push(packet);
      // Acknowledged on arrival: a page slow to decode on a loaded machine would otherwise get a
      // key frame a second.
      if (${acknowledge}) internals.invoke('acknowledge_native_screen_frame', { sessionId: ${JSON.stringify(name)}, sequence: packet.sequence });
      let offset = 20 + 12 * packet.count;
      const strips = [];
      for (let i = 0; i < packet.count; i++) {
        const length = le(28 + 12 * i);
        strips.push({ y: le(20 + 12 * i), rows: le(24 + 12 * i), bytes: m.message.slice(offset, offset + length) });
        offset += length;
      }
      if (!canvas || canvas.width !== packet.width || canvas.height !== packet.height) {
        canvas = new OffscreenCanvas(packet.width, packet.height);
      }
      const context = canvas.getContext('2d');
      for (const strip of strips) {
        const bitmap = await createImageBitmap(new Blob([strip.bytes], { type: 'image/jpeg' }));
        context.drawImage(bitmap, 0, strip.y);
      }
      state.frame = { width: packet.width, height: packet.height, data: context.getImageData(0, 0, packet.width, packet.height).data };
      state.frames++;
    });
    return internals.invoke('start_native_screen_capture', {
      request: Object.assign({ sessionId: ${JSON.stringify(name)}, fps: 30, quality: 95 }, ${JSON.stringify(request)}),
      onFrame: '__CHANNEL__:' + id,
    }).then(value => ({ ok: true, value }), error => ({ ok: false, error }));
  })()`);
}

const frames = (name) => page.eval(`window.__cap[${JSON.stringify(name)}].frames`);
const packets = (name) => page.eval(`window.__cap[${JSON.stringify(name)}].packets.length`);

/** PSNR of the last decoded frame of `name` against the pattern (its corner at `origin`), over a rectangle of it. */
const psnr = (name, rect = null, origin = { x: 0, y: 0 }) =>
  page.eval(`(() => {
    const { width, data } = window.__cap[${JSON.stringify(name)}].frame;
    const pattern = ${PATTERN};
    const r = ${JSON.stringify(rect)} || { x: 0, y: 0, w: width, h: data.length / 4 / width };
    let sum = 0;
    for (let y = r.y; y < r.y + r.h; y++) for (let x = r.x; x < r.x + r.w; x++) {
      const want = pattern(x - ${origin.x}, y - ${origin.y}), at = (y * width + x) * 4;
      for (let c = 0; c < 3; c++) { const d = data[at + c] - want[c]; sum += d * d; }
    }
    const mse = sum / (r.w * r.h * 3);
    return mse === 0 ? 99 : 10 * Math.log10(255 * 255 / mse);
  })()`);

/** Waits for frames of `name` until one holds the pattern at `atLeast` dB over `rect`; answers the last PSNR. */
async function settledPsnr(name, atLeast, rect = null, timeoutMs = 15000, origin = undefined) {
  const deadline = Date.now() + timeoutMs;
  let last = 0;
  while (Date.now() < deadline) {
    if (await frames(name)) {
      last = await psnr(name, rect, origin);
      if (last >= atLeast) return last;
    }
    await sleep(100);
  }
  return last;
}

before(async () => {
  display = await startDisplay({ wm: true, width: 4480, height: 1440 });
  x('xrandr', '--setmonitor', 'left', '2560/677x1440/381+0+0', 'screen');
  x('xrandr', '--setmonitor', 'right', '1920/508x1080/286+2560+0', 'none');
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
});
after(async () => {
  if (process.env.TUVIMO_DEBUG_CAPTURE) console.log(shell?.stdout);
  await invoke('stop_native_screen_capture').catch(() => {});
  for (const child of children) child.kill('SIGKILL');
  await shell?.stop();
  home?.remove();
  display?.stop();
});

const listed = async () => (await invoke('list_screen_capture_sources')).value;

let pattern;  // the 320 × 240 window every capture test uses

test('the source list: both monitors, the filtered and sorted windows, refused ids', async () => {
  assert.deepEqual(await invoke('is_native_screen_capture_supported'), { ok: true, value: true });
  pattern = await openWindow(320, 240, 'Pattern');
  const exact = await openWindow(120, 90, 'Exact size');
  const narrow = await openWindow(119, 90, 'Too narrow');
  const blank = await openWindow(300, 200, '   ');
  const popup = await openWindow(300, 200, 'Popup', 'override-redirect');
  children.push(spawn('xterm', ['-geometry', '40x10+0+0', '-T', 'Cover'], { env: { ...process.env, DISPLAY: display.display }, stdio: 'ignore' }));
  const list = await until(async () => {
    const l = await listed();
    return l?.windows.some((w) => w.title === 'Cover') && l.windows.some((w) => w.title === 'Exact size') ? l : null;
  }, 'the windows in the list');

  assert.deepEqual(Object.keys(list), ['windows', 'monitors']);
  const keys = ['id', 'kind', 'title', 'appName', 'pid', 'width', 'height', 'index', 'primary', 'thumbnail'];
  for (const record of [...list.windows, ...list.monitors]) assert.deepEqual(Object.keys(record), keys);
  assert.deepEqual(list.monitors.map((m) => [m.id, m.title, m.width, m.height, m.index, m.primary]),
    [['m:left', 'left', 2560, 1440, 1, true], ['m:right', 'right', 1920, 1080, 2, false]]);

  const ids = list.windows.map((w) => w.id);
  assert.ok(ids.includes(`w:${pattern.id}`) && ids.includes(`w:${exact.id}`));
  for (const absent of [narrow, blank, popup]) assert.ok(!ids.includes(`w:${absent.id}`), JSON.stringify(list.windows));
  assert.ok(list.windows.every((w) => w.pid !== shell.child.pid && w.kind === 'window' && w.thumbnail === null));
  const mine = list.windows.find((w) => w.id === `w:${pattern.id}`);
  assert.deepEqual([mine.title, mine.appName, mine.pid, mine.width, mine.height], ['Pattern', 'tuvimo-test-window', pattern.child.pid, 320, 240]);
  assert.equal(list.windows.find((w) => w.title === 'Cover').appName, 'xterm');
  const sortKey = (w) => [w.appName.toLowerCase(), w.title.toLowerCase()];
  const sorted = [...list.windows].sort((a, b) => {
    const [ka, kb] = [sortKey(a), sortKey(b)];
    return ka[0] !== kb[0] ? (ka[0] < kb[0] ? -1 : 1) : ka[1] < kb[1] ? -1 : ka[1] > kb[1] ? 1 : 0;
  });
  assert.deepEqual(ids, sorted.map((w) => w.id));

  // The window manager unmaps a minimised window and one on another workspace: both stay listed.
  const minimised = await openWindow(300, 200, 'Minimised');
  const elsewhere = await openWindow(300, 200, 'Elsewhere');
  await until(async () => (await listed()).windows.filter((w) => [`w:${minimised.id}`, `w:${elsewhere.id}`].includes(w.id)).length === 2,
    'the two windows listed while shown');
  x('xdotool', 'windowminimize', '--sync', String(minimised.id));
  x('xdotool', 'set_desktop_for_window', String(elsewhere.id), '1');
  await until(() => [minimised, elsewhere].every((w) => !/IsViewable/.test(onDisplay(display.display, 'xwininfo', ['-id', String(w.id)]))),
    'both windows unmapped');
  const unshown = (await listed()).windows.map((w) => w.id);
  for (const w of [minimised, elsewhere]) assert.ok(unshown.includes(`w:${w.id}`), `window ${w.id} missing from ${unshown}`);
  await minimised.destroy();
  await elsewhere.destroy();

  assert.deepEqual(await startCapture('m1', { id: 'm:1' }), { ok: false, error: 'Монитор не найден' });
  await exact.destroy();
  assert.deepEqual(await startCapture('gone', { id: `w:${exact.id}` }), { ok: false, error: 'Окно больше не существует' });
});

test('a window is captured covered or not, pauses while minimised, and ends once when destroyed', async () => {
  const id = `w:${pattern.id}`;
  assert.deepEqual(await startCapture('plain', { id, includeCursor: false }), { ok: true, value: null });
  await until(() => frames('plain'), 'the first frame');
  assert.deepEqual(await page.eval(`[window.__cap.plain.frame.width, window.__cap.plain.frame.height]`), [320, 240]);
  const clear = await settledPsnr('plain', 40);
  assert.ok(clear >= 40, `PSNR ${clear}`);

  // The xterm over the window: a fresh capture still reads the window's own pixels.
  const cover = x('xdotool', 'search', '--name', '^Cover$').trim().split('\n')[0];
  x('xdotool', 'windowmove', '--sync', cover, '0', '0');
  x('xdotool', 'windowmove', '--sync', String(pattern.id), '0', '0');
  x('xdotool', 'windowraise', cover);
  assert.deepEqual(await startCapture('covered', { id, includeCursor: false }), { ok: true, value: null });
  const covered = await settledPsnr('covered', 40);
  assert.ok(covered >= 40, `PSNR ${covered}`);

  // Unacknowledged, a shown window still gets a key frame a second; minimised, nothing comes.
  assert.deepEqual(await startCapture('paused', { id, includeCursor: false }, { acknowledge: false }), { ok: true, value: null });
  await until(async () => (await packets('paused')) >= 2, 'two unacknowledged key frames');
  x('xdotool', 'windowminimize', '--sync', String(pattern.id));
  const atMinimise = await packets('paused');
  await sleep(3000);
  assert.ok((await packets('paused')) <= atMinimise + 1, 'packets while minimised');
  assert.equal(await page.eval('window.__ended.length'), 0);
  x('xdotool', 'windowmap', '--sync', String(pattern.id));
  const atRestore = await packets('paused');
  await until(async () => (await packets('paused')) >= atRestore + 2, 'packets after the restore');

  // Destroyed: exactly one "source-closed", nothing after it.
  await pattern.destroy();
  await until(() => page.eval('window.__ended.length'), 'the end of the capture');
  await sleep(1500);
  const ended = await page.eval('window.__ended');
  assert.equal(ended.length, 1);
  assert.deepEqual(ended[0].payload, { reason: 'source-closed', message: null });
  assert.equal(await packets('paused'), ended[0].packets.at(-1));
  await invoke('stop_native_screen_capture');
  pattern = await openWindow(320, 240, 'Pattern');
});

test('the cursor shows with includeCursor and not without', async () => {
  const id = `w:${pattern.id}`;
  await until(async () => (await listed()).windows.some((w) => w.id === id), 'the new window listed');
  x('xdotool', 'mousemove', '--window', String(pattern.id), '100', '100');
  const near = { x: 92, y: 92, w: 24, h: 24 };
  assert.deepEqual(await startCapture('nocursor', { id, includeCursor: false }), { ok: true, value: null });
  const without = await settledPsnr('nocursor', 40);
  assert.ok(without >= 40, `PSNR without the cursor ${without}`);
  assert.ok((await psnr('nocursor', near)) >= 35);
  assert.deepEqual(await startCapture('cursor', { id, includeCursor: true }), { ok: true, value: null });
  // The window painted (away from the pointer), and the cursor drawn over the pattern near it.
  assert.ok((await settledPsnr('cursor', 40, { x: 200, y: 150, w: 100, h: 80 })) >= 40);
  const withCursor = await psnr('cursor', near);
  assert.ok(withCursor < 25, `PSNR near the pointer ${withCursor}`);
  await invoke('stop_native_screen_capture');
});

test('a monitor: only its rectangle, a still screen costs nothing, and removal ends it', async () => {
  x('xdotool', 'mousemove', '4400', '1400');
  assert.deepEqual(await startCapture('right', { id: 'm:right', includeCursor: false }), { ok: true, value: null });
  await until(() => frames('right'), 'the monitor frame');
  assert.deepEqual(await page.eval(`[window.__cap.right.frame.width, window.__cap.right.frame.height]`), [1920, 1080]);
  // After the key frame nothing is sent, and the capture thread stays all but idle.
  const cpu = () => {
    const tasks = `/proc/${shell.child.pid}/task`;
    let ticks = 0;
    for (const tid of readdirSync(tasks)) {
      try {
        if (readFileSync(`${tasks}/${tid}/comm`, 'utf8').trim() !== 'tuvimo-capture') continue;
        const fields = readFileSync(`${tasks}/${tid}/stat`, 'utf8').split(') ')[1].split(' ');
        ticks += Number(fields[11]) + Number(fields[12]);
      } catch { /* the thread ended */ }
    }
    return ticks;
  };
  // Settled: the key frame, and the one a quality change brings after it, are in.
  let sent = await packets('right');
  for (let quietSince = Date.now(); Date.now() - quietSince < 2500;) {
    await sleep(250);
    const now = await packets('right');
    if (now !== sent) { sent = now; quietSince = Date.now(); }
  }
  const before = cpu();
  const startedAt = Date.now();
  await sleep(10000);
  const elapsedTicks = ((Date.now() - startedAt) / 1000) * 100;
  assert.equal(await packets('right'), sent, 'packets on a still screen');
  // The 1 % budget needs a quiet machine; a loose bound still catches the faults that matter
  // (polling at the frame rate, or re-encoding an unchanged screen), also under load.
  assert.ok(cpu() - before <= elapsedTicks * 0.03 + 1, `capture thread ticks ${cpu() - before} in ${elapsedTicks}`);

  const endedBefore = await page.eval('window.__ended.length');
  x('xrandr', '--delmonitor', 'right');
  await until(async () => (await page.eval('window.__ended.length')) > endedBefore, 'the end of the monitor capture');
  assert.deepEqual(await page.eval('window.__ended.at(-1).payload'), { reason: 'source-closed', message: null });
  await invoke('stop_native_screen_capture');
  x('xrandr', '--setmonitor', 'right', '1920/508x1080/286+2560+0', 'none');
});

test('a monitor is read again only where damage touched it: a window moved on it shows at its new place alone', async () => {
  x('xdotool', 'mousemove', '4400', '1400');
  const mover = await openWindow(320, 240, 'Mover', 'override-redirect');
  const place = (y) => ({ rect: { x: 100, y, w: 320, h: 240 }, origin: { x: 100, y } });
  const top = place(100), bottom = place(700);  // bands apart: rows 100-339 and 700-939 of 1080
  x('xdotool', 'windowmove', String(mover.id), String(2560 + 100), '100');
  assert.deepEqual(await startCapture('moved', { id: 'm:right', includeCursor: false }), { ok: true, value: null });
  assert.ok((await settledPsnr('moved', 40, top.rect, 15000, top.origin)) >= 40, 'the window at its first place');
  x('xdotool', 'windowmove', String(mover.id), String(2560 + 100), '700');
  assert.ok((await settledPsnr('moved', 40, bottom.rect, 15000, bottom.origin)) >= 40, 'the window at its new place');
  // Its old place was damaged too: read again, it no longer shows the window.
  const left = await psnr('moved', top.rect, top.origin);
  assert.ok(left < 20, `PSNR of the old place ${left}`);
  await invoke('stop_native_screen_capture');
  await mover.destroy();
});

test('a screen drawn in many small pieces without pause is captured at the asked rate', async () => {
  // The scene fills 32 × 32 cells one request each, as fast as the server takes them: a stream of
  // damage that must not keep the capture from reading frames. The scene runs below the capture
  // thread's own lowered priority: on two cores it would otherwise take the processor the case is
  // not about, since the X server is busy with it already.
  const scene = spawn(join(BUILD_DIR, 'tuvimo-capture-scene'), ['640', '360', '0', 'full'], {
    env: { ...process.env, DISPLAY: display.display },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  children.push(scene);
  setPriority(scene.pid, 15);
  let out = '';
  scene.stdout.on('data', (d) => { out += d; });
  const sceneId = await until(() => out.includes('\n') && Number(out.split('\n')[0]), 'the scene window');
  try {
    for (const [name, id] of [['busy-monitor', 'm:left'], ['busy-window', `w:${sceneId}`]]) {
      assert.deepEqual(await startCapture(name, { id, includeCursor: false, fps: 30 }), { ok: true, value: null });
      await until(async () => (await packets(name)) >= 1, `the first frame of ${name}`);
      // A starved capture sends only the key frame a second: 30 frames within 20 s need half as many
      // again, which a loaded machine still gives while the damage stream keeps coming.
      const from = await packets(name);
      await until(async () => (await packets(name)) >= from + 30, `30 more frames of ${name}`, 20000);
      await invoke('stop_native_screen_capture');
    }
  } finally {
    scene.kill('SIGKILL');
  }
});

test('a covered window\'s thumbnail shows the window, not what covers it', async () => {
  // A client slow to paint: the picture read at once would be the cover's.
  const covered = await openWindow(320, 240, 'Covered', 'fill=FF0000', 'slow-paint');
  await until(async () => (await listed()).windows.some((w) => w.id === `w:${covered.id}`), 'the covered window listed');
  const record = (await listed()).windows.find((w) => w.id === `w:${covered.id}`);
  x('xdotool', 'windowmove', '--sync', String(covered.id), '40', '40');
  // Unmanaged, so it stays where it is made (10, 10) and above the window, over all of it.
  const cover = await openWindow(900, 700, '', 'override-redirect', 'fill=00FF00');
  await page.eval(`window.__covered = null; window.__TUVIMO_INTERNALS__.invoke('plugin:event|listen', {
    event: 'screen-capture-thumbnail', target: { kind: 'Any' },
    handler: window.__TUVIMO_INTERNALS__.transformCallback((e) => { if (e.payload.id === ${JSON.stringify(record.id)}) window.__covered = e.payload.thumbnail; }),
  })`);
  assert.deepEqual(await invoke('prefetch_screen_capture_thumbnails', { sources: [record] }), { ok: true, value: null });
  await until(() => page.eval('window.__covered !== null'), 'the covered window\'s thumbnail');
  const [r, g, b] = await page.eval(`(async () => {
    const bytes = Uint8Array.from(atob(window.__covered.split(',')[1]), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return [...context.getImageData(bitmap.width >> 1, bitmap.height >> 1, 1, 1).data];
  })()`);
  assert.ok(r > 200 && g < 60 && b < 60, `the thumbnail's middle is the window's red, not the cover's green: ${[r, g, b]}`);
  await cover.destroy();
  await covered.destroy();
});

test('thumbnails: in list order, 480 wide, silent and unknown sources only logged, superseded runs', async () => {
  await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    window.__thumbs = [];
    for (const event of ['screen-capture-thumbnail', 'screen-capture-thumbnails-done']) {
      const handler = internals.transformCallback((e) => window.__thumbs.push(e.payload === null ? 'done' : e.payload));
      await internals.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
    }
  })()`);
  const list = await listed();
  const source = (id) => ({ ...(list.monitors.find((m) => m.id === id) || list.windows.find((w) => w.id === id)) });
  const hidden = await openWindow(300, 200, 'Hidden');
  await until(async () => (await listed()).windows.some((w) => w.id === `w:${hidden.id}`), 'the hidden window listed');
  const hiddenRecord = (await listed()).windows.find((w) => w.id === `w:${hidden.id}`);
  x('xdotool', 'windowminimize', '--sync', String(hidden.id));

  const wide = await openWindow(640, 360, 'Wide');
  await until(async () => (await listed()).windows.some((w) => w.id === `w:${wide.id}`), 'the wide window listed');
  const wideRecord = (await listed()).windows.find((w) => w.id === `w:${wide.id}`);
  const sources = [source('m:left'), hiddenRecord, { ...hiddenRecord, id: 'w:1' }, wideRecord, source(`w:${pattern.id}`)];
  await page.eval(`window.__thumbs = []`);
  assert.deepEqual(await invoke('prefetch_screen_capture_thumbnails', { sources }), { ok: true, value: null });
  await until(() => page.eval(`window.__thumbs.includes('done')`), 'the done event');
  const thumbs = await page.eval(`window.__thumbs`);
  // The 2560 × 1440 monitor must be read within 900 ms of its start, which a heavily loaded
  // machine can miss; when it comes it is first and 480 × 270 like the 640 × 360 window.
  // So can a starved window's first frame: then the shell logs the miss and the order of the rest holds.
  const missedSince = (from, id) => shell.stdout.slice(from).includes(`[ScreenCapture] Превью ${id}: кадр не пришёл за 900ms`);
  const windowsFirst = thumbs[0].id === 'm:left' ? thumbs.slice(1) : thumbs;
  const wideCame = windowsFirst[0]?.id === `w:${wide.id}` || !missedSince(0, `w:${wide.id}`);
  assert.deepEqual(windowsFirst.map((t) => t.id ?? t), [...(wideCame ? [`w:${wide.id}`] : []), `w:${pattern.id}`, 'done']);
  const sizeOf = (i) => page.eval(`createImageBitmap(new Blob([Uint8Array.from(atob(window.__thumbs[${i}].thumbnail.split(',')[1]), c => c.charCodeAt(0))], { type: 'image/jpeg' })).then(b => [b.width, b.height])`);
  if (thumbs[0].id === 'm:left') assert.deepEqual(await sizeOf(0), [480, 270]);
  if (wideCame) assert.deepEqual(await sizeOf(thumbs.length - 3), [480, 270]);
  assert.deepEqual(Object.keys(thumbs[0]), ['id', 'thumbnail']);
  assert.match(shell.stdout, new RegExp(`\\[ScreenCapture\\] Превью w:${hidden.id}: кадр не пришёл за 900ms`));
  const unresolved = shell.stdout.split('[ScreenCapture] Источник w:1 не разрешён: Окно больше не существует').length - 1;
  assert.ok(unresolved >= 1 && unresolved <= 3 && !/Превью w:1[ :]/.test(shell.stdout));

  // A second prefetch ends the first at its next source: one done event for the two.
  await page.eval(`window.__thumbs = []`);
  const stdoutBefore = shell.stdout.length;
  await invoke('prefetch_screen_capture_thumbnails', { sources: [hiddenRecord, source('m:left'), source('m:right')] });
  await invoke('prefetch_screen_capture_thumbnails', { sources: [wideRecord] });
  await until(() => page.eval(`window.__thumbs.includes('done')`), 'the second run done');
  // The first run is either inside its hidden source, whose frame never comes, or (on a loaded
  // machine, where the second request can overtake its start) stopped before it began: either way
  // nothing of its later sources may follow.
  await until(() => shell.stdout.slice(stdoutBefore).includes('кадр не пришёл за 900ms'), 'the first run past its source', 5000).catch(() => {});
  await sleep(1500);
  const second = (await page.eval(`window.__thumbs`)).map((t) => t.id ?? t);
  const wideCameAgain = second[0] === `w:${wide.id}` || !missedSince(stdoutBefore, `w:${wide.id}`);
  assert.deepEqual(second, [...(wideCameAgain ? [`w:${wide.id}`] : []), 'done']);

  await page.eval(`window.__thumbs = []`);
  await invoke('prefetch_screen_capture_thumbnails', { sources: [] });
  await until(() => page.eval(`window.__thumbs.includes('done')`), 'the empty run done');
  assert.deepEqual(await page.eval(`window.__thumbs`), ['done']);
  await hidden.destroy();
  await wide.destroy();
});
