// Desktop benchmarks of the real shell under Xvfb. Each number is printed beside a reference
// measured in the same run on the same machine; nothing is asserted.
//   node bench/desktop.bench.mjs        (needs a build in build/ or TUVIMO_BUILD_DIR)
import { readdirSync, statSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, brotliDecompressSync } from 'node:zlib';
import { startDisplay, makeHome, launchShell, BUILD_DIR } from '../tests/e2e/lib/desktop.mjs';

const runs = Number(process.env.BENCH_RUNS || 5);

function largestAsset() {
  const dist = join(BUILD_DIR, 'web-dist');
  let best = null;
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const st = statSync(path);
      if (st.isDirectory()) walk(path);
      else if (!best || st.size > best.size) best = { path, size: st.size, url: path.slice(dist.length) };
    }
  };
  walk(dist);
  return best;
}

function brotliDecodeMBps(bytes) {
  const packed = brotliCompressSync(bytes);
  const start = process.hrtime.bigint();
  let n = 0;
  while (process.hrtime.bigint() - start < 300_000_000n) { brotliDecompressSync(packed); n++; }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return (bytes.length * n) / seconds / 1e6;
}

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

const display = await startDisplay();
try {
  // Cold start to first paint.
  const startups = [];
  for (let i = 0; i < runs; i++) {
    const { home, remove } = makeHome();
    const spawnedAt = Date.now();
    const shell = await launchShell({ display: display.display, home });
    const page = await shell.page();
    const paintAt = await page.waitFor(`(() => {
      const p = performance.getEntriesByType('paint').find(e => e.name === 'first-contentful-paint')
        || performance.getEntriesByType('paint')[0];
      return p ? performance.timeOrigin + p.startTime : 0;
    })()`);
    startups.push(paintAt - spawnedAt);
    await shell.stop();
    remove();
  }
  const asset = largestAsset();
  const index = readFileSync(join(BUILD_DIR, 'web-dist/index.html'));
  const decode = brotliDecodeMBps(readFileSync(asset.path));

  const { home, remove } = makeHome();
  const shell = await launchShell({ display: display.display, home, env: { TUVIMO_TEST_HOOKS: '1' } });
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  const serving = await page.eval(`(async () => {
    const time = async (url, n) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        const t = performance.now();
        const body = await (await fetch(url, { cache: 'no-store' })).arrayBuffer();
        out.push([performance.now() - t, body.byteLength]);
      }
      return out;
    };
    return { index: await time('/index.html', 30), largest: await time(${JSON.stringify(asset.url)}, 5) };
  })()`);
  const ipc = await page.eval(`(async () => {
    const I = window.__TUVIMO_INTERNALS__;
    const rounds = async (args, n) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        const t = performance.now();
        await I.invoke('tuvimo_test_task_echo', args);
        out.push(performance.now() - t);
      }
      return out;
    };
    const jsonCost = (value, n) => {
      const t = performance.now();
      for (let i = 0; i < n; i++) JSON.parse(JSON.stringify(value));
      return (performance.now() - t) / n;
    };
    const small = { text: 'hello', n: 1 };
    const bytes = { data: Array.from(new Uint8Array(1 << 20), (_, i) => i & 255) };
    const smallRounds = await rounds(small, 300);
    const bigRounds = await rounds(bytes, 10);
    const size = 100 * 1024, count = 300;
    const throughput = await new Promise(async (resolve) => {
      let got = 0, t0 = performance.now();
      const id = I.transformCallback((m) => {
        if (m.end) resolve({ seconds: (performance.now() - t0) / 1000, got });
        else got += m.message.byteLength;
      });
      t0 = performance.now();
      await I.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count, size });
    });
    const frame = { data: Array.from(new Uint8Array(size), (_, i) => i & 255) };
    return {
      smallRounds, bigRounds, throughput,
      smallJson: jsonCost(small, 2000), bigJson: jsonCost(bytes, 3), frameJson: jsonCost(frame, 50),
    };
  })()`);
  // The channel's binary path (a notice, the bytes read from the shell's scheme) beside the same
  // bytes fetched by XHR from the embedded origin, and the send-to-handler time of single messages.
  const binary = await page.eval(`(async () => {
    const I = window.__TUVIMO_INTERNALS__;
    const burst = (count, size) => new Promise(async (resolve) => {
      let got = 0;
      const t0 = performance.now();
      const id = I.transformCallback((m) => {
        if (m.end) resolve({ seconds: (performance.now() - t0) / 1000, got });
        else got += m.message.byteLength;
      });
      await I.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count, size });
    });
    const xhr = (size) => new Promise((resolve, reject) => {
      const r = new XMLHttpRequest();
      r.open('GET', '/__tuvimo__/test-bytes/' + size);
      r.responseType = 'arraybuffer';
      r.onload = () => resolve(r.response.byteLength);
      r.onerror = reject;
      r.send();
    });
    const xhrRate = async (count, size) => {
      const t0 = performance.now();
      let got = 0;
      for (let i = 0; i < count; i++) got += await xhr(size);
      return got / ((performance.now() - t0) / 1000);
    };
    const latency = (size, n) => new Promise(async (resolve) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        out.push(await new Promise(async (done) => {
          const id = I.transformCallback((m) => {
            if (m.end) return;
            const sent = new DataView(m.message).getFloat64(4, true);
            done((performance.timeOrigin + performance.now()) - sent / 1000);
          });
          await I.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count: 1, size, stamp: true });
        }));
      }
      resolve(out);
    });
    await burst(5, 1 << 20);
    await xhrRate(5, 1 << 20);
    const out = {};
    for (const [name, size, count] of [['100 KB', 100 * 1024, 300], ['1 MB', 1 << 20, 60]]) {
      const channel = await burst(count, size);
      out[name] = { channel: channel.got / channel.seconds, xhr: await xhrRate(count, size) };
    }
    out.latency1MB = await latency(1 << 20, 40);
    out.latency700KB = await latency(700 * 1024, 40);
    return out;
  })()`);
  await shell.stop();
  remove();

  const ms = (v) => `${v.toFixed(2)} ms`;
  const medianServe = (list) => pct(list.map(([t]) => t), 50);
  console.log(`cold start to first paint: median ${ms(pct(startups, 50))} over ${runs} runs (min ${ms(Math.min(...startups))})`);
  console.log(`serve index.html (${index.length} B): median ${ms(medianServe(serving.index))}`);
  const largestMs = medianServe(serving.largest);
  console.log(`serve largest asset ${asset.url} (${asset.size} B): median ${ms(largestMs)}` +
    ` = ${(asset.size / largestMs / 1e3).toFixed(1)} MB/s; brotli decode on this machine ${decode.toFixed(1)} MB/s` +
    ` (serving/decode ratio ${((asset.size / largestMs / 1e3) / decode).toFixed(2)})`);
  console.log(`invoke small body: p50 ${ms(pct(ipc.smallRounds, 50))} p99 ${ms(pct(ipc.smallRounds, 99))}` +
    `; JSON parse+stringify of it ${ms(ipc.smallJson)} (ratio ${(pct(ipc.smallRounds, 50) / ipc.smallJson).toFixed(0)}x)`);
  console.log(`invoke 1 MB byte array (echoed): p50 ${ms(pct(ipc.bigRounds, 50))} p99 ${ms(pct(ipc.bigRounds, 99))}` +
    `; JSON parse+stringify of it ${ms(ipc.bigJson)} (ratio ${(pct(ipc.bigRounds, 50) / ipc.bigJson).toFixed(1)}x)`);
  const mbps = ipc.throughput.got / ipc.throughput.seconds / 1e6;
  const jsonMbps = (100 * 1024) / (ipc.frameJson / 1000) / 1e6;
  console.log(`channel, 100 KB binary messages: ${mbps.toFixed(1)} MB/s (${(ipc.throughput.got / 102400 / ipc.throughput.seconds).toFixed(0)} msg/s)` +
    `; JSON parse+stringify of a 100 KB byte array ${jsonMbps.toFixed(1)} MB/s (ratio ${(mbps / jsonMbps).toFixed(2)})`);
  for (const name of ['100 KB', '1 MB']) {
    const { channel, xhr } = binary[name];
    console.log(`channel, ${name} binary messages: ${(channel / 1e6).toFixed(1)} MB/s; XHR of the same bytes from the embedded origin` +
      ` ${(xhr / 1e6).toFixed(1)} MB/s (ratio ${(channel / xhr).toFixed(2)})`);
  }
  for (const [name, list] of [['1 MB', binary.latency1MB], ['700 KB', binary.latency700KB]]) {
    console.log(`channel, ${name} message send-to-handler: p50 ${ms(pct(list, 50))} p95 ${ms(pct(list, 95))}`);
  }
} finally {
  display.stop();
}
