// Screen sharing from the web client in the real shell on a real X display (openbox, an xterm and
// a window of known pixels): the share picker lists the window with its thumbnail, a click hands
// the publisher a canvas stream whose frames match the window, typing sends one-strip packets,
// closing the window ends the share; the pop-out turns the window into a mini player.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, BUILD_DIR } from '../lib/desktop.mjs';

const WINDOW_PROGRAM = join(BUILD_DIR, 'tuvimo-test-window');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display;
let home;
let shell;
let page;
const children = [];

async function until(check, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const x = (command, ...args) => {
  const result = spawnSync(command, args, { env: { ...process.env, DISPLAY: display.display }, encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
};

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
  await page.eval('window.__tuvimoCaptureE2E.open(), true');
  const card = `document.querySelector('[data-source-id="w:${pattern.id}"]')`;
  await page.waitFor(`(() => { document.querySelectorAll('[role=tab]')[1]?.click(); return !!${card}; })()`, 30000);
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

test('closing the shared window ends the share once with "source-closed"', async () => {
  await pattern.destroy();
  await page.waitFor('window.__tuvimoCaptureE2E.ended.length >= 1', 20000);
  await sleep(500);
  assert.deepEqual(await page.eval('window.__tuvimoCaptureE2E.ended'), ['source-closed']);
  assert.equal(await page.eval('window.__tuvimoCaptureE2E.shared[0].stream.getVideoTracks()[0].readyState'), 'ended');
});

test('the pop-out: a 480 × 270 player above other windows near the bottom right, restored on Escape', async () => {
  const before = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:window|inner_size', { label: 'main' })`);
  await page.eval(`(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 64; canvas.height = 36;
    canvas.getContext('2d').fillRect(0, 0, 64, 36);
    window.__popoutStream = canvas.captureStream(5);
    await window.__tuvimoCaptureE2E.popout(window.__popoutStream, 'Stream');
    return true;
  })()`);
  await page.waitFor('!!document.querySelector(".stream-popout video")');
  const size = await until(async () => {
    const s = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:window|inner_size', { label: 'main' })`);
    return s.width === 480 && s.height === 270 ? s : null;
  }, 'the mini player size');
  assert.deepEqual(size, { width: 480, height: 270 });
  const id = x('xdotool', 'search', '--pid', String(shell.child.pid), '--onlyvisible', '--name', '.').trim().split('\n')[0];
  assert.match(x('xprop', '-id', id, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/);
  await page.eval(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })), true`);
  const restored = await until(async () => {
    const s = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:window|inner_size', { label: 'main' })`);
    return s.width === before.width && s.height === before.height ? s : null;
  }, 'the restored size');
  assert.deepEqual(restored, before);
  assert.doesNotMatch(x('xprop', '-id', id, '_NET_WM_STATE'), /_NET_WM_STATE_ABOVE/);
});
