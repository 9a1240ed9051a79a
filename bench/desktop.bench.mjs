// Desktop benchmarks of the real shell under Xvfb. Each number is printed beside a reference
// measured in the same run on the same machine; nothing is asserted.
// The last legs share the full-change scene (1920 × 1080, every pixel changing 30 times a second,
// a frame counter along its top row) through the shell's native capture at 1080p30, once with the
// shell on every usable processor and once pinned to two: frames a second at the shared track,
// the scene-to-track age of each frame (its counter read back from the track), and the main
// threads' CPU per megabyte of packets (all the share's work: the capture client, the track, the
// window's painting; this bench's track reader runs in a worker of the page),
// beside the scene's own rate. The channel's own main-thread cost is measured apart, in the
// channel legs. A call's byte argument from the page to the shell is timed beside a loopback HTTP
// POST of the same bytes (bench/lib/byte-argument-legs.mjs).
//   node bench/desktop.bench.mjs        (needs a build in build/ or TUVIMO_BUILD_DIR; BENCH_RUNS=5,
//                                        BENCH_SECONDS=15 per share leg, BENCH_ONLY=share for those alone,
//                                        BENCH_ONLY=channel for the others, BENCH_ONLY=bytes for the byte
//                                        arguments alone, BENCH_ROUNDS=20 of them; BENCH_STAGES=1 traces
//                                        the share's frames stage by stage and prints where the age goes)
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, statSync, readFileSync, existsSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, brotliDecompressSync } from 'node:zlib';
import { startDisplay, makeHome, launchShell, until, BUILD_DIR } from '../tests/e2e/lib/desktop.mjs';
import { HZ, cpuTicks, descendants } from './lib/proc.mjs';
import { byteArgumentLegs } from './lib/byte-argument-legs.mjs';
import { checkKept, formatSpread, spread } from './lib/figures.mjs';
import { SCENE_COUNTER } from '../tests/e2e/lib/scene-counter.mjs';

const runs = Number(process.env.BENCH_RUNS || 5);
const only = process.env.BENCH_ONLY;
const shareSeconds = Number(process.env.BENCH_SECONDS || 15);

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

async function channelLegs() {
  const display = await startDisplay();
  try {
    // Cold start to the page's first contentful paint.
    const startups = [];
    for (let i = 0; i < runs; i++) {
      const { home, remove } = makeHome();
      const spawnedAt = Date.now();
      const shell = await launchShell({ display: display.display, home });
      const page = await shell.page();
      // The page's first contentful paint: the boot background's plain first paint comes earlier
      // and shows nothing of the page.
      const paintAt = await page.waitFor(`(() => {
        const p = performance.getEntriesByName('first-contentful-paint')[0];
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
    // The channel's binary path (a notice, the bytes read over the document's lane, else from the
    // shell's scheme) beside the same bytes fetched by XHR from the embedded origin, and the
    // send-to-handler time of single messages.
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
      // Beside the 1 MB message, one that rides inside its notice (the notice's own way through
      // both main threads) and a small one read over the lane (the read's round trip without the bytes).
      out.latency1MB = await latency(1 << 20, 100);
      out.latency700KB = await latency(700 * 1024, 40);
      out.latency1KB = await latency(1024, 100);
      out.latency20KB = await latency(20 * 1024, 100);
      out.latency256KB = await latency(256 * 1024, 100);
      return out;
    })()`);
    // The channel's own cost to each side's main thread: the shell's and the page renderer's main
    // threads over bursts whose handler only counts the bytes, above their cost before the burst.
    const rendererPid = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('tuvimo_test_renderer_pid')`);
    const shellPid = shell.child.pid;
    const mainTicks = () => [cpuTicks(shellPid, shellPid), rendererPid ? cpuTicks(rendererPid, rendererPid) : NaN];
    const mainCost = async (size, count) => {
      const idleAt = performance.now();
      const idleFrom = mainTicks();
      await new Promise((r) => setTimeout(r, 2000));
      const idleTo = mainTicks();
      const idleSeconds = (performance.now() - idleAt) / 1000;
      const from = mainTicks();
      const at = performance.now();
      const got = await page.eval(`new Promise(async (resolve) => {
        const I = window.__TUVIMO_INTERNALS__;
        let got = 0;
        const id = I.transformCallback((m) => { if (m.end) resolve(got); else got += m.message.byteLength; });
        await I.invoke('tuvimo_test_channel_burst', { onMessage: '__CHANNEL__:' + id, count: ${count}, size: ${size} });
      })`);
      const seconds = (performance.now() - at) / 1000;
      const to = mainTicks();
      const mb = got / 1e6;
      return to.map((t, i) => (((t - from[i]) - ((idleTo[i] - idleFrom[i]) / idleSeconds) * seconds) / HZ * 1000) / mb);
    };
    const costs = [];
    for (const [name, size, count] of [['100 KB', 100 * 1024, 2000], ['1 MB', 1 << 20, 300]]) {
      const each = [];
      for (let i = 0; i < 3; i++) each.push(await mainCost(size, count));
      costs.push([name, pct(each.map(([s]) => s), 50), pct(each.map(([, r]) => r), 50)]);
    }
    await shell.stop();
    remove();

    const ms = (v) => `${v.toFixed(2)} ms`;
    const medianServe = (list) => pct(list.map(([t]) => t), 50);
    console.log(`cold start to first contentful paint (min / median / max over ${runs} runs): ${formatSpread(spread(startups))} ms` +
      ' (beside Chromium --app: bench/startup-memory.bench.mjs)');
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
    for (const [name, list] of [['1 MB', binary.latency1MB], ['700 KB', binary.latency700KB],
      ['1 KB (inside its notice)', binary.latency1KB], ['20 KB (read over the lane)', binary.latency20KB],
      ['256 KB', binary.latency256KB]]) {
      console.log(`channel, ${name} message send-to-handler: p50 ${ms(pct(list, 50))} p95 ${ms(pct(list, 95))}`);
    }
    for (const [name, shellMs, pageMs] of costs) {
      console.log(`channel, ${name} binary messages, main threads above their cost before (median of 3 bursts): shell ${shellMs.toFixed(2)} ms per MB,` +
        ` page ${pageMs.toFixed(2)} ms per MB   (goal ≤ 2 ms per MB)`);
    }
  } finally {
    display.stop();
  }
}

// The engine's processes but its GPU and utility ones; the page's renderer is the busiest of them.
const renderers = (pid) =>
  descendants(pid).filter((p) => {
    try {
      return !/--type=(gpu-process|utility)/.test(readFileSync(`/proc/${p}/cmdline`, 'utf8'));
    } catch {
      return false;
    }
  });

// The page's reader of the shared track: every frame's counter (the scene's top row, 24 cells of
// 32 px, white for a set bit) and when it came, read in a worker of the page that the track's
// frames go to directly, so that the reader costs the page's main thread nothing per frame (read
// there, its frames' copies and their collection cost the main thread more than the share's own
// work). Only the counter's rows are copied out of each frame. The page asks for what it has seen
// with window.__shareBench.ask().
const READER_WORKER = `
  const seen = [];
  let errors = 0;
  ${SCENE_COUNTER}
  onmessage = async (e) => {
    if (!e.data.readable) { postMessage({ seen, errors }); return; }
    const reader = e.data.readable.getReader();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      const at = performance.timeOrigin + performance.now();
      try { seen.push([await counter(value), at, value.timestamp]); } catch { errors++; }
      value.close();
    }
  };`;
const TRACK_READER = `(() => {
  const hook = window.__tuvimoCaptureE2E;
  const track = hook.shared.at(-1).stream.getVideoTracks()[0];
  const readable = new MediaStreamTrackProcessor({ track }).readable;
  const worker = new Worker(URL.createObjectURL(new Blob([${JSON.stringify(READER_WORKER)}], { type: 'text/javascript' })));
  worker.postMessage({ readable }, [readable]);
  const asked = [];
  worker.onmessage = (e) => asked.shift()?.(e.data);
  window.__shareBench = { ask: () => new Promise((resolve) => { asked.push(resolve); worker.postMessage({}); }) };
  return true;
})()`;

const stagesTraced = process.env.BENCH_STAGES === '1';

// Where each frame's age goes, from the shell's trace of its packets and the page's of their
// painting: per frame read at the track (its first sighting), the stages between the scene's
// stamp and the track, each on the wall clock.
function stageBreakdown(tracePath, stamps, began, seen, packets, painted) {
  const made = new Map();
  const acks = new Map();
  if (existsSync(tracePath)) {
    for (const line of readFileSync(tracePath, 'utf8').split('\n')) {
      const [what, seq, ...times] = line.split(' ');
      if (what === 'frame') made.set(Number(seq), times.map(Number));
      else if (what === 'ack') acks.set(Number(seq), Number(times[0]));
    }
  }
  const received = new Map(packets.filter((p) => p.read).map((p) => [p.sequence, p]));
  const byTimestamp = new Map(painted.map((p) => [p.timestamp, p]));
  const stages = {
    'scene drawn → grab begins': [], 'grab (read back, pack)': [], 'hash, scale, JPEG': [],
    'held for the acknowledgement': [], 'send call': [], 'send → worker has the notice': [],
    'notice → bytes read (lane)': [], 'read → strips decoded': [], 'decoded → frame written': [],
    'written → read at the track': [], 'acknowledgement after the frame was written': [], whole: [],
    'grab begins → next frame\'s painting begins': [],
  };
  let midPaint = 0;
  const firsts = new Set();
  for (const [counter, at, timestamp] of seen) {
    if (firsts.has(counter) || !stamps.has(counter)) continue;
    firsts.add(counter);
    const p = byTimestamp.get(timestamp);
    const m = p && made.get(p.sequence);
    const r = p && received.get(p.sequence);
    if (!p || !m || !r) continue;
    const [grab, offered, encoded, sending, sent] = m;
    const drawn = stamps.get(counter);
    const add = (name, v) => stages[name].push(v);
    add('scene drawn → grab begins', grab - drawn);
    add('grab (read back, pack)', offered - grab);
    add('hash, scale, JPEG', encoded - offered);
    add('held for the acknowledgement', sending - encoded);
    add('send call', sent - sending);
    add('send → worker has the notice', r.notice - sending);
    add('notice → bytes read (lane)', r.read - r.notice);
    add('read → strips decoded', p.decoded - r.read);
    add('decoded → frame written', p.written - p.decoded);
    add('written → read at the track', at - p.written);
    if (acks.has(p.sequence)) add('acknowledgement after the frame was written', acks.get(p.sequence) - p.written);
    add('whole', at - drawn);
    // A grab that began while the next frame was being painted read it half done.
    if (began.has(counter + 1)) {
      add('grab begins → next frame\'s painting begins', began.get(counter + 1) - grab);
      if (grab > began.get(counter + 1)) midPaint++;
    }
  }
  stages.midPaint = midPaint;
  // Frames that showed the counter of the one before, and counters never shown.
  stages.repeated = 0;
  stages.skipped = 0;
  for (let i = 1; i < seen.length; i++) {
    const step = seen[i][0] - seen[i - 1][0];
    if (step === 0) stages.repeated++;
    else if (step > 1) stages.skipped += step - 1;
  }
  return stages;
}

async function shareLeg(pin) {
  const display = await startDisplay({ wm: true, width: 2560, height: 1440 });
  const { home, remove } = makeHome();
  const tracePath = join(home, 'capture-stages.txt');
  let shell;
  let scene;
  try {
    shell = await launchShell({ display: display.display, home, env: stagesTraced ? { TUVIMO_TEST_CAPTURE_TRACE: tracePath } : {} });
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    await page.client.Page.enable();
    await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoCaptureE2E = true;' });
    await page.eval('location.reload(), true');
    await until(() => page.eval('typeof window.__tuvimoCaptureE2E === "object"').catch(() => false), 'the capture hook');
    if (pin) for (const pid of [shell.child.pid, ...descendants(shell.child.pid)]) execFileSync('taskset', ['-a', '-p', '-c', pin, String(pid)], { stdio: 'ignore' });

    scene = spawn(join(BUILD_DIR, 'tuvimo-capture-scene'), ['1920', '1080', '30', 'full', 'managed', 'stamps'], {
      env: { ...process.env, DISPLAY: display.display },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const stamps = new Map();
    const began = new Map();
    let windowId = 0;
    let text = '';
    scene.stdout.on('data', (chunk) => {
      text += chunk;
      const lines = text.split('\n');
      text = lines.pop();
      for (const line of lines) {
        const m = /^stamp (\d+) ([\d.]+)(?: ([\d.]+))?$/.exec(line);
        if (m) {
          stamps.set(Number(m[1]), Number(m[2]));
          if (m[3]) began.set(Number(m[1]), Number(m[3]));
        }
        else if (!windowId && /^\d+$/.test(line)) windowId = Number(line);
      }
    });
    const source = await until(async () => {
      if (!windowId) return null;
      const list = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('list_screen_capture_sources')`);
      return list.windows.find((w) => w.id === `w:${windowId}` && w.width === 1920) ?? null;
    }, 'the scene in the source list', 30000);
    const shellPid = shell.child.pid;
    const engines = renderers(shellPid);
    // The main threads' own cost before the share, over a fifth of the window.
    const idleSeconds = Math.max(2, shareSeconds / 5);
    const idle = { at: performance.now(), shellMain: cpuTicks(shellPid, shellPid), renderMain: engines.map((p) => cpuTicks(p, p)) };
    await new Promise((r) => setTimeout(r, idleSeconds * 1000));
    const idleElapsed = (performance.now() - idle.at) / 1000;
    const idleShellPct = ((cpuTicks(shellPid, shellPid) - idle.shellMain) / HZ / idleElapsed) * 100;
    const idleRenderPct = (Math.max(0, ...engines.map((p, i) => cpuTicks(p, p) - idle.renderMain[i])) / HZ / idleElapsed) * 100;
    await page.eval(`window.__tuvimoCaptureE2E.share(${JSON.stringify(source)}, { resolution: '1080p', fps: 30, bitrate: 'high', audio: 'none', includeCursor: false })`);
    await page.eval(TRACK_READER);
    await new Promise((r) => setTimeout(r, 2000)); // past the first key frames
    const before = {
      at: performance.now(),
      shellMain: cpuTicks(shellPid, shellPid),
      renderMain: engines.map((p) => cpuTicks(p, p)),
      page: await page.eval('window.__shareBench.ask().then(({ seen }) => ({ seen: seen.length, packets: window.__tuvimoCaptureE2E.packets.length }))'),
      sceneFrames: Math.max(0, ...stamps.keys()),
    };
    await new Promise((r) => setTimeout(r, shareSeconds * 1000));
    const seconds = (performance.now() - before.at) / 1000;
    const shellMain = cpuTicks(shellPid, shellPid) - before.shellMain;
    const renderMain = Math.max(0, ...engines.map((p, i) => cpuTicks(p, p) - before.renderMain[i]));
    const out = await page.eval(`(async () => {
      const h = window.__tuvimoCaptureE2E;
      const { seen, errors } = await window.__shareBench.ask();
      return { seen: seen.slice(${before.page.seen}), errors,
               bytes: h.packets.slice(${before.page.packets}).reduce((n, p) => n + p.bytes, 0),
               packets: h.packets.length - ${before.page.packets}, ended: h.ended,
               traced: ${stagesTraced} ? { packets: h.packets, painted: h.painted } : null,
               laneAcks: (h.laneAcks ?? []).length, commandAcks: h.commands.filter((c) => c.cmd === 'acknowledge_native_screen_frame').length };
    })()`);
    const sceneFps = (Math.max(0, ...stamps.keys()) - before.sceneFrames) / seconds;
    await page.eval('window.__tuvimoCaptureE2E.stopShare()').catch(() => {});
    const ages = out.seen.filter(([n]) => stamps.has(n)).map(([n, at]) => at - stamps.get(n));
    const distinct = new Set(out.seen.map(([n]) => n)).size;
    const mb = out.bytes / 1e6;
    const stages = out.traced ? stageBreakdown(tracePath, stamps, began, out.seen, out.traced.packets, out.traced.painted) : null;
    return {
      stages,
      cpus: pin ? pin.split(',').length : availableParallelism(),
      trackFps: out.seen.length / seconds,
      distinctFps: distinct / seconds,
      sceneFps,
      ages,
      unmatched: out.seen.length - ages.length,
      packets: out.packets / seconds,
      mbPerSecond: mb / seconds,
      // Above each thread's own cost before the share.
      shellMainMsPerMB: mb ? ((shellMain / HZ - (idleShellPct / 100) * seconds) * 1000) / mb : NaN,
      renderMainMsPerMB: mb ? ((renderMain / HZ - (idleRenderPct / 100) * seconds) * 1000) / mb : NaN,
      shellMainPct: (shellMain / HZ / seconds) * 100,
      renderMainPct: (renderMain / HZ / seconds) * 100,
      idleShellPct,
      idleRenderPct,
      ended: out.ended,
      laneAcks: out.laneAcks,
      commandAcks: out.commandAcks,
    };
  } finally {
    scene?.kill('SIGKILL');
    await shell?.stop();
    remove();
    display.stop();
  }
}

if (!only || only === 'channel') await channelLegs();
const kept = [];
if (!only || only === 'channel' || only === 'bytes') {
  const { call, post } = await byteArgumentLegs({ rounds: Number(process.env.BENCH_ROUNDS || 20) });
  const reference = spread(post).median;
  kept.push({ label: '1 MB byte argument page → shell ÷ its loopback HTTP POST', goal: 2,
    best: spread(call).min / reference, median: spread(call).median / reference });
}
// The two legs' processors: the ones this process may use, and two of them.
const usable = execFileSync('taskset', ['-p', '-c', String(process.pid)], { encoding: 'utf8' }).split(':').pop().trim();
const lastTwo = (() => {
  const cpus = usable.split(',').flatMap((r) => {
    const [a, b = a] = r.split('-').map(Number);
    return Array.from({ length: b - a + 1 }, (_, i) => a + i);
  });
  return cpus.slice(-2).join(',');
})();
const uptime = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
for (const pin of only === 'channel' || only === 'bytes' ? [] : [null, lastTwo]) {
  const load = uptime();
  const r = await shareLeg(pin);
  const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '—');
  console.log(`share of the full-change scene at 1080p30, shell on ${r.cpus} CPUs${pin ? ` (pinned to ${pin})` : ''}, load ${load}:`);
  console.log(`  at the track ${f(r.trackFps)} fps (${f(r.distinctFps)} distinct frames a second) beside the scene's own ${f(r.sceneFps)} fps   (goal ≥ ${pin ? 20 : 29})`);
  console.log(`  scene-to-track age p50 ${f(pct(r.ages, 50))} ms, p95 ${f(pct(r.ages, 95))} ms over ${r.ages.length} frames (${r.unmatched} unread counters)   (goal p95 ≤ 50 ms)`);
  console.log(`  packets ${f(r.packets)} a second, ${f(r.mbPerSecond, 2)} MB/s; whole share's main threads (capture client, track, painting) above their cost before: shell ${f(r.shellMainMsPerMB, 2)} ms per MB (${f(r.shellMainPct)} % of a core; ${f(r.idleShellPct)} % before the share), page ${f(r.renderMainMsPerMB, 2)} ms per MB (${f(r.renderMainPct)} % of a core; ${f(r.idleRenderPct)} % before)${r.ended.length ? `; ended: ${r.ended.join(', ')}` : ''}`);
  console.log(`  acknowledgements over the whole share: ${r.laneAcks} by the paint worker over the lane, ${r.commandAcks} by command`);
  if (r.stages) {
    console.log(`  stages of the frames read at the track (ms, p50 / p95 / mean over ${r.stages.whole.length} frames):`);
    const mean = (v) => v.reduce((a, b) => a + b, 0) / (v.length || 1);
    const { midPaint, repeated, skipped, ...lists } = r.stages;
    console.log(`    grabs that began while the scene painted its next frame: ${midPaint}; frames that repeated the last counter: ${repeated}; counters never shown: ${skipped}`);
    for (const [name, v] of Object.entries(lists)) console.log(`    ${name.padEnd(46)} ${f(pct(v, 50))} / ${f(pct(v, 95))} / ${f(mean(v))}`);
  }
}
checkKept(kept);
