// The animated GIF crop in Chromium's module worker (the avatar's 512 × 512 square from the
// screen's middle) beside the reference measured in the same run: omggif's plain decode of the
// same file on the page, every frame composited into one screen. For each source, 480² × 100,
// 640² × 800 and 1000² × 300 frames: wall time and the browser's peak memory above its level
// before the run (the sum of resident memory over the browser's processes, sampled every 20 ms).
// Goals: within 5× omggif's time; memory flat in the frame count. Nothing is asserted.
//   (cd web && npx vite build) && node bench/gif-crop.bench.mjs
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { REPO_ROOT, startClient } from '../tests/e2e/lib/browser.mjs';

const require = createRequire(join(REPO_ROOT, 'web/package.json'));
const omggifPath = require.resolve('omggif');
const { GifWriter } = require('omggif');

const CASES = [
  [480, 100],
  [640, 800],
  [1000, 300],
];

/** A full first frame, then a quarter-side square that moves over it: how animations are made. */
function makeGif(side, frames) {
  const palette = Array.from({ length: 256 }, (_, i) => ((i * 37) % 256) * 65536 + ((i * 91) % 256) * 256 + ((i * 53) % 256));
  const buf = Buffer.alloc(side * side * 2 + frames * (side * side) / 4 + 1024 * 1024);
  const gif = new GifWriter(buf, side, side, { palette, loop: 0 });
  const full = new Uint8Array(side * side);
  for (let y = 0; y < side; y++) for (let x = 0; x < side; x++) full[y * side + x] = ((x >> 4) + (y >> 4)) & 255;
  gif.addFrame(0, 0, side, side, full, { delay: 4 });
  const q = side >> 2;
  const patch = new Uint8Array(q * q);
  for (let f = 1; f < frames; f++) {
    for (let i = 0; i < q * q; i++) patch[i] = (f + ((i % q) >> 3) + ((i / q) >> 3)) & 255;
    const at = (f * 7) % (side - q);
    gif.addFrame(at, (f * 3) % (side - q), q, q, patch, { delay: 4, disposal: 1 });
  }
  return buf.subarray(0, gif.end());
}

// ---- The browser's processes under this one, and their resident memory.
function children() {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return byParent;
}
function treeRss() {
  const byParent = children();
  let total = 0;
  const walk = (pid) => {
    for (const child of byParent.get(pid) ?? []) {
      try {
        const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${child}/status`, 'utf8'));
        if (m) total += Number(m[1]) * 1024;
      } catch {
        // gone meanwhile
      }
      walk(child);
    }
  };
  walk(process.pid);
  return total;
}
async function peakDuring(run) {
  const base = treeRss();
  let peak = base;
  const timer = setInterval(() => {
    peak = Math.max(peak, treeRss());
  }, 20);
  try {
    const result = await run();
    return { ...result, memory: Math.max(0, Math.max(peak, treeRss()) - base) };
  } finally {
    clearInterval(timer);
  }
}

const mb = (n) => `${(n / 1048576).toFixed(0)} MB`;
const client = await startClient();
try {
  const page = await client.newPage();
  await page.addInitScript(() => {
    window.__tuvimoE2E = true;
  });
  let current = null;
  await page.route('**/bench-source.gif', (route) => route.fulfill({ status: 200, contentType: 'image/gif', body: current }));
  await page.goto(`${client.baseUrl}/#/`);
  await page.waitForFunction(() => typeof window.__tuvimoCrop === 'function');
  // The page's policy admits only its own scripts: omggif is served from its origin.
  const omggif = `(() => { const exports = {}; ${readFileSync(omggifPath, 'utf8')}; window.omggif = exports; })();`;
  await page.route('**/bench-omggif.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: omggif }));
  await page.addScriptTag({ url: 'bench-omggif.js' });

  for (const [side, frames] of CASES) {
    current = makeGif(side, frames);
    const label = `${side}² × ${frames} (${(current.length / 1048576).toFixed(1)} MiB)`;
    const reference = await peakDuring(() =>
      page.evaluate(async () => {
        const bytes = new Uint8Array(await (await fetch('bench-source.gif', { cache: 'no-store' })).arrayBuffer());
        const t0 = performance.now();
        const reader = new window.omggif.GifReader(bytes);
        const screen = new Uint8ClampedArray(reader.width * reader.height * 4);
        for (let i = 0; i < reader.numFrames(); i++) reader.decodeAndBlitFrameRGBA(i, screen);
        return { ms: performance.now() - t0 };
      }),
    );
    const ours = await peakDuring(() =>
      page.evaluate(async (s) => {
        const hook = await window.__tuvimoCrop();
        const blob = await (await fetch('bench-source.gif', { cache: 'no-store' })).blob();
        const t0 = performance.now();
        const out = await hook.cropAnimatedGif(blob, { left: 0, top: 0, width: s, height: s, outputWidth: 512, outputHeight: 512 });
        const ms = performance.now() - t0;
        const info = await hook.describe(out);
        return { ms, frames: info.frames, width: info.width };
      }, side),
    );
    console.log(
      `${label.padEnd(26)} worker crop ${ours.ms.toFixed(0).padStart(6)} ms, +${mb(ours.memory).padStart(7)} → ${ours.frames} frames of ${ours.width}²` +
        ` | omggif decode ${reference.ms.toFixed(0).padStart(5)} ms, +${mb(reference.memory).padStart(6)}` +
        ` | ${(ours.ms / reference.ms).toFixed(1)}× its time (goal ≤ 5×)`,
    );
  }
} finally {
  await client.close();
}
