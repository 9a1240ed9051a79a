// Screen sharing from the web client in the real shell on a real X display (openbox, an xterm and
// a window of known pixels): the share picker lists the window with its thumbnail, a click hands
// the publisher a canvas stream whose frames match the window, typing sends one-strip packets,
// closing the window ends the share, a minimised one never starts; the pop-out turns the window
// into a mini player.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, makeHome, launchShell, onDisplayChecked, until, BUILD_DIR } from '../lib/desktop.mjs';

const WINDOW_PROGRAM = join(BUILD_DIR, 'tuvimo-test-window');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display;
let home;
let shell;
let page;
const children = [];

const x = (command, ...args) => onDisplayChecked(display.display, command, args);

async function openWindow(width, height, title) {
  const child = spawn(WINDOW_PROGRAM, [String(width), String(height), title], {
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

const ru = JSON.parse(readFileSync(fileURLToPath(new URL('../../../web/src/locales/ru.json', import.meta.url)), 'utf8'));
const listed = () => page.eval(`window.__TUVIMO_INTERNALS__.invoke('list_screen_capture_sources')`);

/** Opens the picker on its windows tab until the source's card shows; answers the card's selector. */
async function pickerCard(sourceId) {
  await page.eval('window.__tuvimoCaptureE2E.open(), true');
  const card = `document.querySelector('[data-source-id="${sourceId}"]')`;
  await page.waitFor(`(() => { document.querySelectorAll('.screen-share-tabs [role=tab]')[1]?.click(); return !!${card}; })()`, 30000).catch(async (error) => {
    const shown = await page.eval(`[...document.querySelectorAll('[data-source-id]')].map((c) => c.dataset.sourceId + ' ' + c.innerText).join(' / ') + ' :: ' + (document.querySelector('.screen-share-dialog')?.innerText ?? '(no picker)')`);
    throw new Error(`${error.message}; the picker showed: ${shown}`);
  });
  return card;
}

/**
 * The capture client's record since `from` packets and commands: packets and this session's
 * acknowledgements, by command or sent by the paint worker over the lane (`lane` counts those).
 */
const traced = (sessionId, from = { packets: 0 }) =>
  page.eval(`(() => {
    const h = window.__tuvimoCaptureE2E;
    const id = ${JSON.stringify(sessionId)};
    const invoked = h.commands.filter((c) => c.cmd === 'acknowledge_native_screen_frame' && c.args.sessionId === id)
      .map((a) => ({ sequence: a.args.sequence, at: a.at }));
    const lane = h.laneAcks.filter((a) => a.sessionId === id).map((a) => ({ sequence: a.sequence, at: a.at }));
    const acks = [...invoked, ...lane].sort((a, b) => a.at - b.at);
    return { packets: h.packets.slice(${from.packets}), acks, lane: lane.length, now: performance.now() };
  })()`);

const lastStart = () =>
  page.eval(`window.__tuvimoCaptureE2E.commands.filter((c) => c.cmd === 'start_native_screen_capture').at(-1)`);

const PATTERN = `(x, y) => { const bx = x >> 5, by = y >> 5;
  return [(bx * 53 + by * 17) & 255, (bx * 29 + by * 71) & 255, (bx * 97 + by * 13 + 40) & 255]; }`;

before(async () => {
  display = await startDisplay({ wm: true, width: 1920, height: 1080 });
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoCaptureE2E = true;' });
  await page.eval('location.reload(), true');
  await until(() => page.eval('typeof window.__tuvimoCaptureE2E === "object"').catch(() => false), 'the capture hook');
});
after(async () => {
  await page?.eval('window.__tuvimoCaptureE2E?.stopShare?.()').catch(() => {});
  for (const child of children) child.kill('SIGKILL');
  await shell?.stop();
  home?.remove();
  display?.stop();
});

let pattern;

test('the picker lists the window with its thumbnail; a click shares frames that match it', async () => {
  pattern = await openWindow(320, 240, 'Pattern');
  const card = await pickerCard(`w:${pattern.id}`);
  await page.waitFor(`!!${card}.querySelector('img[src^="data:image/jpeg"]')`, 30000);
  await page.eval(`${card}.click(), true`);
  await page.waitFor('window.__tuvimoCaptureE2E.shared.length === 1', 20000);
  const shared = await page.eval(`(() => {
    const { stream, options } = window.__tuvimoCaptureE2E.shared[0];
    return { native: stream.__tuvimoNativeCapture === true, video: stream.getVideoTracks().length, options };
  })()`);
  assert.deepEqual(shared, {
    native: true,
    video: 1,
    options: { maxBitrate: 3_500_000, maxFramerate: 30, priority: 'medium', degradationPreference: 'maintain-resolution', contentHint: 'detail' },
  });
  // A frame read from the shared track, in the page.
  const psnr = await page.eval(`(async () => {
    const { stream } = window.__tuvimoCaptureE2E.shared[0];
    const video = document.createElement('video');
    video.muted = true;
    video.srcObject = stream;
    await video.play();
    const deadline = Date.now() + 15000;
    while (video.videoWidth === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    const canvas = new OffscreenCanvas(video.videoWidth, video.videoHeight);
    const context = canvas.getContext('2d');
    const pattern = ${PATTERN};
    let best = 0;
    while (Date.now() < deadline && best < 35) {
      context.drawImage(video, 0, 0);
      const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
      let sum = 0;
      for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) {
        const want = pattern(x, y), at = (y * width + x) * 4;
        for (let c = 0; c < 3; c++) { const d = data[at + c] - want[c]; sum += d * d; }
      }
      const mse = sum / (width * height * 3);
      best = Math.max(best, mse === 0 ? 99 : 10 * Math.log10(255 * 255 / mse));
      await new Promise((r) => setTimeout(r, 100));
    }
    return { best, width: canvas.width, height: canvas.height };
  })()`);
  assert.deepEqual([psnr.width, psnr.height], [320, 240]);
  assert.ok(psnr.best >= 35, `PSNR ${psnr.best}`);
});

test('closing the shared window ends the share once with "source-closed", its fields in their documented order', async () => {
  // The event as a page's listener gets it, its keys in the order they came.
  await page.eval(`(() => {
    const internals = window.__TUVIMO_INTERNALS__;
    window.__endedKeys = [];
    const handler = internals.transformCallback((e) => window.__endedKeys.push(Object.keys(e.payload)));
    return internals.invoke('plugin:event|listen', { event: 'screen-capture-ended', target: { kind: 'Any' }, handler });
  })()`);
  await pattern.destroy();
  await page.waitFor('window.__tuvimoCaptureE2E.ended.length >= 1', 20000);
  await sleep(500);
  assert.deepEqual(await page.eval('window.__tuvimoCaptureE2E.ended'), ['source-closed']);
  assert.deepEqual(await page.eval('window.__endedKeys'), [['reason', 'message']]);
  assert.equal(await page.eval('window.__tuvimoCaptureE2E.shared[0].stream.getVideoTracks()[0].readyState'), 'ended');
});

test('typing in a shared xterm sends one-strip packets, each acknowledged once painted', async () => {
  children.push(spawn('xterm', ['-geometry', '60x12+40+40', '-T', 'Typing', '-e', 'cat'], {
    env: { ...process.env, DISPLAY: display.display },
    stdio: 'ignore',
  }));
  const source = await until(async () => (await listed()).windows.find((w) => w.title === 'Typing'), 'the xterm listed');
  // The pointer away from the xterm, the keyboard on it.
  x('xdotool', 'mousemove', '1919', '1079');
  x('xdotool', 'windowactivate', '--sync', source.id.slice(2));
  const from = { packets: await page.eval('window.__tuvimoCaptureE2E.packets.length') };
  await page.eval(`${await pickerCard(source.id)}.click(), true`);
  await page.waitFor('window.__tuvimoCaptureE2E.shared.length === 2', 20000);
  const { sessionId } = (await lastStart()).args.request;
  // Settled: the key frame painted and acknowledged, and a second without packets since.
  const settled = async () => {
    const t = await traced(sessionId, from);
    const last = t.packets.at(-1);
    return last && t.acks.some((a) => a.sequence === last.sequence) && t.now - last.at > 1000 ? t : null;
  };
  const keyFrames = (await until(settled, 'the settled share')).packets;
  const typedFrom = { packets: from.packets + keyFrames.length };
  // The whole frame's strips: the largest settled packet (on a loaded display the xterm can still
  // be taking its size when the first key frame is read).
  const wholeFrame = Math.max(...keyFrames.map((p) => p.strips));

  for (const key of 'tuvimo') {
    const before = (await traced(sessionId, typedFrom)).packets.length;
    x('xdotool', 'type', '--delay', '0', key);
    await until(async () => {
      const t = await traced(sessionId, typedFrom);
      return t.packets.length > before && t.acks.some((a) => a.sequence === t.packets.at(-1).sequence);
    }, `the packet of "${key}" acknowledged`);
  }
  const { packets, acks } = await traced(sessionId, typedFrom);
  assert.ok(packets.length >= 6, JSON.stringify(packets));
  let wider = 0;
  packets.forEach((packet, i) => {
    const mine = acks.filter((a) => a.sequence === packet.sequence);
    assert.equal(mine.length, 1, `acknowledgements of ${packet.sequence}`);
    assert.ok(mine[0].at >= packet.at);
    // Only a late acknowledgement (the shell's one-second wait) brings a whole frame.
    const previous = packets[i - 1];
    const late = previous && acks.find((a) => a.sequence === previous.sequence).at - previous.at > 900;
    if (late) return;
    // With few processors a frame this small is cut into one strip: then every packet is one.
    if (wholeFrame > 1) assert.ok(packet.strips < wholeFrame, `strips of ${packet.sequence} (a frame has ${wholeFrame}): ${JSON.stringify(packets)}`);
    else assert.equal(packet.strips, 1);
    if (packet.strips > 1) wider += 1;
  });
  // A loaded display may repaint more of the terminal once (a redraw spanning rows); the typing
  // itself stays one strip a key.
  assert.ok(wider <= 1, `packets wider than one strip: ${JSON.stringify(packets)}`);
  await page.eval('window.__tuvimoCaptureE2E.stopShare(), true');
});

test('a minimised window fails the start after 6 s with its text; both stop commands are sent', async () => {
  const hidden = await openWindow(320, 240, 'Hidden');
  const card = await pickerCard(`w:${hidden.id}`);
  x('xdotool', 'windowminimize', '--sync', String(hidden.id));
  const from = await page.eval('window.__tuvimoCaptureE2E.commands.length');
  await page.eval(`${card}.click(), true`);
  const error = `document.querySelector('.screen-share-error')?.textContent`;
  await page.waitFor(`!!${error}`, 30000);
  assert.equal(await page.eval(error), `${ru.screenShare.captureFailed}: Источник не отдал ни одного кадра (возможно, окно защищено от захвата)`);
  const commands = (await page.eval(`window.__tuvimoCaptureE2E.commands.slice(${from})`));
  const start = commands.find((c) => c.cmd === 'start_native_screen_capture');
  assert.equal(start.args.request.id, `w:${hidden.id}`);
  // The client times its wait by the wall clock, the trace by the page's monotonic one.
  for (const stop of ['stop_native_screen_capture', 'stop_loopback_exclude_capture']) {
    assert.ok(commands.some((c) => c.cmd === stop && c.at - start.at >= 5900), `${stop} after the wait: ${JSON.stringify(commands)}`);
  }
  assert.equal(await page.eval('window.__tuvimoCaptureE2E.shared.length'), 2);
  await page.eval('window.__tuvimoCaptureE2E.close(), true');
  await hidden.destroy();
});

const win = (command, args = {}) =>
  page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:window|${command}', ${JSON.stringify({ label: 'main', ...args })})`);
const geometry = async () => ({ position: await win('outer_position'), size: await win('inner_size'), maximized: await win('is_maximized') });
const popout = (name) =>
  page.eval(`(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 64; canvas.height = 36;
    canvas.getContext('2d').fillRect(0, 0, 64, 36);
    window[${JSON.stringify(name)}] = canvas.captureStream(5);
    await window.__tuvimoCaptureE2E.popout(window[${JSON.stringify(name)}], ${JSON.stringify(name)});
    return true;
  })()`);

test('the pop-out: a 480 × 270 player above other windows at the bottom right, restored on Escape', async () => {
  const id = x('xdotool', 'search', '--pid', String(shell.child.pid), '--onlyvisible', '--name', '.').trim().split('\n')[0];
  const above = () => /_NET_WM_STATE_ABOVE/.test(x('xprop', '-id', id, '_NET_WM_STATE'));
  for (const maximized of [false, true]) {
    if (maximized) await win('maximize');
    // The shell answers the state it asked for at once; the geometry follows when the window
    // manager has carried it out (late on a starved machine, and the position after the size),
    // so maximised counts once the window fills its monitor's work area from its corner.
    const before = await until(async () => {
      const g = await geometry();
      if (g.maximized !== maximized) return null;
      if (!maximized) return g;
      const { position, size } = (await win('current_monitor')).workArea;
      return g.size.width === size.width && g.size.height === size.height && g.position.x === position.x && g.position.y === position.y ? g : null;
    }, `the window ${maximized ? '' : 'not '}maximised`);
    await popout('first');
    await page.waitFor(`document.querySelector(".stream-popout video")?.srcObject === window.first`);
    const mini = await until(async () => {
      const g = await geometry();
      return g.size.width === 480 && g.size.height === 270 && above() ? g : null;
    }, 'the mini player above the others');
    // 24 px from the right and bottom of where the window was (scale 1 here).
    const want = {
      x: before.position.x + Math.max(0, before.size.width - 480 - 24),
      y: before.position.y + Math.max(0, before.size.height - 270 - 24),
    };
    await until(async () => {
      const p = await win('outer_position');
      return p.x === want.x && p.y === want.y;
    }, `the mini player at ${JSON.stringify(want)}`);
    assert.equal(mini.maximized, false);

    // A second stream takes the player's video; the window stays where it is.
    await popout('second');
    await page.waitFor(`document.querySelector(".stream-popout video")?.srcObject === window.second`);
    assert.deepEqual(await geometry(), { position: want, size: { width: 480, height: 270 }, maximized: false });

    await page.eval(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })), true`);
    await until(async () => {
      const g = await geometry();
      return g.maximized === before.maximized && g.size.width === before.size.width && g.size.height === before.size.height &&
        g.position.x === before.position.x && g.position.y === before.position.y && !above();
    }, `the window back as it was: ${JSON.stringify(before)}`);
    assert.equal(await page.eval('!!document.querySelector(".stream-popout")'), false);
  }
  await win('unmaximize');
});
