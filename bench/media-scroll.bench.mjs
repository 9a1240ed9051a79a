// Scrolling a chat of 50 voice messages and 40 images in Chromium (the real message list), beside
// the same scroll measured in the same run with waveforms and image caches off (pictures from
// their addresses, voice messages in their stand-in shape). For each: the longest main-thread
// task and the frames over 50 ms, over a first scroll (waveforms decoded, pictures fetched and
// stored) and a second one (both from their caches). Goal: the longest task within 1.5 times
// the plain one. Nothing is asserted.
//   node bench/media-scroll.bench.mjs
import { deflateSync } from 'node:zlib';
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { wav } from '../tests/e2e/lib/media-fixtures.mjs';
import { servePageBench } from './lib/page-bench.mjs';

/** A noisy PNG (so it is not tiny to decode), width × height, its own colour. */
function picture(width, height, n) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let seed = n * 7919 + 1;
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width * 3; x += 1) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      raw[row + 1 + x] = ((seed >> 16) & 0x3f) + ((n * 37 + x) & 0x7f);
    }
  }
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc(Buffer.concat([Buffer.from(type, 'latin1'), data])), 8 + data.length);
    return out;
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head[8] = 8;
  head[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', head), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}
const table = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
function crc(bytes) {
  let c = -1;
  for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

const files = {};
// Where the page's file proxy addresses point: voice messages 2000…, pictures 3000….
for (let i = 0; i < 50; i += 1) files[`api/files/${2000 + i}/proxy`] = wav(1 + (i % 5) * 0.6, 300 + i * 10);
for (let i = 0; i < 40; i += 1) files[`api/files/${3000 + i}/proxy`] = picture(480, 360, i);

const flag = (plain) => ({ name: 'bench-plain', config: () => ({ define: { __BENCH_PLAIN__: String(plain) } }) });
// The reference build: voice messages keep their stand-in shape, nothing is decoded.
const noWaveforms = {
  name: 'bench-no-waveforms',
  enforce: 'pre',
  transform(code, id) {
    if (!id.endsWith('/media/waveform.ts')) return null;
    return `${code.replace('export async function computeWaveform(', 'async function decodedWaveform(')}
void decodedWaveform;
export async function computeWaveform(fileId: number, _url: string): Promise<Waveform> {
  return { barHeights: placeholderWaveform(fileId), duration: 0 };
}
`;
  },
};

const [cached, plain] = await Promise.all([
  servePageBench('media-scroll', { plugins: [flag(false)], files }),
  servePageBench('media-scroll', { plugins: [flag(true), noWaveforms], files }),
]);
const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });

async function measure(site) {
  const page = await browser.newPage();
  await page.goto(`${site.url}/index.html`);
  await page.waitForFunction(() => window.__bench?.ready && document.querySelector('.message-list'));
  await page.waitForTimeout(1000);
  const passes = [];
  for (let pass = 0; pass < 2; pass += 1) {
    passes.push(
      await page.evaluate(async () => {
        const list = document.querySelector('.message-list');
        const tasks = [];
        const observer = new PerformanceObserver((l) => tasks.push(...l.getEntries().map((e) => e.duration)));
        observer.observe({ type: 'longtask', buffered: false });
        const frames = [];
        // Top to bottom and back at about 2,000 px/s.
        for (const direction of [-1, 1]) {
          list.scrollTop = direction < 0 ? list.scrollHeight : 0;
          await new Promise((r) => setTimeout(r, 300));
          let last = performance.now();
          const started = last;
          await new Promise((done) => {
            const step = (now) => {
              frames.push(now - last);
              list.scrollTop += (direction * 2000 * (now - last)) / 1000;
              last = now;
              const end = direction < 0 ? list.scrollTop <= 0 : list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
              if (end || now - started > 8000) done();
              else requestAnimationFrame(step);
            };
            requestAnimationFrame(step);
          });
        }
        await new Promise((r) => setTimeout(r, 500));
        observer.disconnect();
        const shown = [...document.querySelectorAll('.message-image img')].filter((img) => img.complete && img.naturalWidth > 0).length;
        return { longest: Math.max(0, ...tasks), longTasks: tasks.length, slowFrames: frames.slice(1).filter((f) => f > 50).length, frames: frames.length - 1, shown };
      }),
    );
  }
  await page.close();
  return passes;
}

// Each twice, alternating, so a busy moment of the machine falls on both.
const runs = { cached: [], plain: [] };
for (let round = 0; round < 2; round += 1) {
  runs.plain.push(await measure(plain));
  runs.cached.push(await measure(cached));
}
await browser.close();
await Promise.all([cached.close(), plain.close()]);

const fmt = (r) => `longest task ${r.longest.toFixed(0).padStart(4)} ms, long tasks ${String(r.longTasks).padStart(3)}, frames > 50 ms ${String(r.slowFrames).padStart(3)} of ${r.frames}, pictures shown ${r.shown}`;
for (const [name, list] of Object.entries(runs)) {
  list.forEach((passes, round) => passes.forEach((r, pass) => console.log(`${name.padEnd(6)} round ${round + 1} ${pass ? 'second' : 'first '} scroll: ${fmt(r)}`)));
}
const worst = (list) => Math.max(...list.flat().map((r) => r.longest));
const best = (list, pass) => Math.min(...list.map((passes) => passes[pass].longest));
console.log(`longest task, worst of all scrolls: caches ${worst(runs.cached).toFixed(0)} ms beside plain ${worst(runs.plain).toFixed(0)} ms (goal: within 1.5 × plain = ${(1.5 * worst(runs.plain)).toFixed(0)} ms)`);
for (const pass of [0, 1]) console.log(`longest task, best round, ${pass ? 'second' : 'first'} scroll: caches ${best(runs.cached, pass).toFixed(0)} ms beside plain ${best(runs.plain, pass).toFixed(0)} ms`);
