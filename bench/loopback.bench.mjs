// Loopback audio in the real shell beside parec, in one run on one private PulseAudio daemon: three
// players (two quiet tones and a loud 2 kHz burst about once a second), the shell's exclude capture
// delivering loopback-pcm to the page, and parec recording the same sink's monitor in the same 20 ms
// fragments as the shell's streams ask (kFragmentBytes in audio_loopback_linux.cpp). Like for like:
// the server renders the sink in blocks of half the shortest fragment any client asks, and hands
// each block to every stream, so a parec asking 10 ms (as this bench did) made both take twice the
// blocks and raised parec's own figure more than the shell's, which flattered the ratio. Printed: the
// CPU each uses over the same window, and how long after parec hears each burst begin the page's
// loopback-pcm carries it. The shell's figure is its whole process tree (the page's renderer takes
// each event too) above the tree's idle; the window is cut in BENCH_ROUNDS parts (5), each part's
// ratio to parec printed as min / median / max. Nothing is asserted.
//   node bench/loopback.bench.mjs        (needs a build in build/ or TUVIMO_BUILD_DIR; BENCH_SECONDS=60)
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { startDisplay, makeHome, launchShell, until, SHELL_ENGINE_FLAGS } from '../tests/e2e/lib/desktop.mjs';
import { startPulse } from '../tests/e2e/lib/pulse.mjs';
import { HZ, cpuTicks, descendants, threadTicks } from './lib/proc.mjs';
import { formatSpread, spread } from './lib/figures.mjs';

const seconds = Number(process.env.BENCH_SECONDS || 60);
const ROUNDS = Math.max(1, Number(process.env.BENCH_ROUNDS || 5));
const SINK = 'loopback_bench';
const LOUD = 0.3; // the bursts play at 0.6; the two tones together stay under 0.1
const QUIET_FRAMES = 4410; // 100 ms below LOUD before a loud sample counts as an onset

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => performance.timeOrigin + performance.now();

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

const pulse = await startPulse(SINK);
const players = [];
const display = await startDisplay();
const home = makeHome();
let shell;
let parec;
try {
  const length = seconds + 30;
  players.push(spawn('paplay', [pulse.sound('tone440', 'synth', length, 'sine', 440, 'vol', 0.05)], { env: pulse.env, stdio: 'ignore' }));
  players.push(spawn('paplay', [pulse.sound('tone880', 'synth', length, 'sine', 880, 'vol', 0.05)], { env: pulse.env, stdio: 'ignore' }));
  // The bursts come every 1.013 s: a whole second is a whole number of the capture's wake-ups, so
  // every burst would begin at the same point of one and the onsets would show that one delay.
  players.push(spawn('paplay', [pulse.sound('bursts', 'synth', 0.1, 'sine', 2000, 'vol', 0.6, 'pad', 0, 0.913, 'repeat', length)],
    { env: pulse.env, stdio: 'ignore' }));
  await until(() => pulse.pactl('list', 'short', 'sink-inputs').trim().split('\n').filter(Boolean).length >= 3, 'three players');

  // Reduced motion: the sign-in screen's drifting phrases (some 35 s after the load) would otherwise
  // be drawn in the idle and capture windows alike, several times the capture's own cost.
  shell = await launchShell({ display: display.display, home: home.home, env: {
    PULSE_SERVER: pulse.env.PULSE_SERVER,
    QTWEBENGINE_CHROMIUM_FLAGS: `${SHELL_ENGINE_FLAGS} --force-prefers-reduced-motion`,
  } });
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete" && matchMedia("(prefers-reduced-motion: reduce)").matches');
  await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    const state = window.__bench = { onsets: [], quiet: 0, samples: 0, events: 0 };
    const handler = internals.transformCallback((e) => {
      const at = performance.timeOrigin + performance.now();
      const samples = e.payload;
      state.events++;
      state.samples += samples.length / 2;
      for (let i = 0; i < samples.length; i += 2) {
        if (Math.abs(samples[i]) < ${LOUD}) { state.quiet++; continue; }
        if (state.quiet >= ${QUIET_FRAMES}) state.onsets.push(at);
        state.quiet = 0;
      }
    });
    await internals.invoke('plugin:event|listen', { event: 'loopback-pcm', target: { kind: 'Any' }, handler });
  })()`);

  // parec of the same monitor; its onsets are timed as its data reaches this process.
  const parecOnsets = [];
  let parecFrames = 0;
  let quiet = 0;
  let rest = Buffer.alloc(0);
  parec = spawn('parec', ['-d', `${SINK}.monitor`, '--format=s16le', '--rate=44100', '--channels=2', '--latency-msec=20', '--raw'],
    { env: pulse.env, stdio: ['ignore', 'pipe', 'ignore'] });
  parec.stdout.on('data', (chunk) => {
    const at = now();
    const data = rest.length ? Buffer.concat([rest, chunk]) : chunk;
    const whole = data.length - (data.length % 4);
    for (let i = 0; i < whole; i += 4) {
      parecFrames++;
      if (Math.abs(data.readInt16LE(i)) < LOUD * 32768) { quiet++; continue; }
      if (quiet >= QUIET_FRAMES) parecOnsets.push(at);
      quiet = 0;
    }
    rest = data.subarray(whole);
  });

  // The shell's own cost with the players running and no capture, over a tenth of the window:
  // before the capture (the page may still be settling after its load) and again after its stop;
  // the lower of the two counts as idle, so settling never passes for the capture's saving.
  const idleSeconds = Math.max(5, seconds / 10);
  // The shell and its engine processes (the page's renderer among them) over a span, each in % of
  // one core; an engine process that starts within the span counts from 0.
  const cpuSpan = () => {
    const engines = descendants(shell.child.pid);
    const before = { shell: cpuTicks(shell.child.pid), engines: new Map(engines.map((p) => [p, cpuTicks(p)])), at: now() };
    return () => {
      const span = (now() - before.at) / 1000;
      const engineTicks = descendants(shell.child.pid).reduce((sum, p) => sum + cpuTicks(p) - (before.engines.get(p) ?? 0), 0);
      const shellPct = ((cpuTicks(shell.child.pid) - before.shell) / HZ / span) * 100;
      const enginesPct = (engineTicks / HZ / span) * 100;
      return { shell: shellPct, engines: enginesPct, tree: shellPct + enginesPct };
    };
  };
  const idleCpu = async () => {
    const end = cpuSpan();
    await sleep(idleSeconds * 1000);
    return end();
  };
  const idleBeforePct = await idleCpu();

  const started = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('start_loopback_exclude_capture').then(() => 'ok', (e) => String(e))`);
  if (started !== 'ok') throw new Error(`the exclude capture did not start: ${started}`);
  await page.waitFor('window.__bench.events > 0');
  const parecBefore = cpuTicks(parec.pid);
  const threadsBefore = threadTicks(shell.child.pid);
  const windowStart = now();
  const pageBefore = await page.eval('({ onsets: window.__bench.onsets.length, samples: window.__bench.samples, events: window.__bench.events })');
  const parecFramesBefore = parecFrames;
  // The window in parts, each measured on its own for the spread, and as a whole.
  const parts = [];
  const whole = cpuSpan();
  for (let i = 0; i < ROUNDS; i++) {
    const end = cpuSpan();
    const parecAt = { ticks: cpuTicks(parec.pid), at: now() };
    await sleep((seconds * 1000) / ROUNDS);
    parts.push({ ...end(), parec: ((cpuTicks(parec.pid) - parecAt.ticks) / HZ / ((now() - parecAt.at) / 1000)) * 100 });
  }
  const elapsed = (now() - windowStart) / 1000;
  const used = (ticks) => (ticks / HZ / elapsed) * 100;
  const all = whole();
  const shellPct = all.shell;
  const enginesPct = all.engines;
  const parecPct = used(cpuTicks(parec.pid) - parecBefore);
  // Where the shell's share goes: its threads by name (a thread that started in the window from 0).
  const byName = new Map();
  for (const [tid, { name, ticks }] of threadTicks(shell.child.pid)) {
    byName.set(name, (byName.get(name) ?? 0) + ticks - (threadsBefore.get(tid)?.ticks ?? 0));
  }
  const threadShares = [...byName].filter(([, ticks]) => ticks > 0).sort((a, b) => b[1] - a[1]);
  const bench = await page.eval('window.__bench');
  const parecInWindow = parecFrames - parecFramesBefore;
  await page.eval(`window.__TUVIMO_INTERNALS__.invoke('stop_loopback_exclude_capture')`);
  await sleep(1000); // the loop ends within half a second of the stop
  const idleAfterPct = await idleCpu();
  const idle = idleBeforePct.tree <= idleAfterPct.tree ? idleBeforePct : idleAfterPct;
  const idlePct = idle.shell;
  const idleTreePct = idle.tree;
  const aboveIdle = spread(parts.map((part) => (part.tree - idleTreePct) / Math.max(part.parec, 0.05)));
  const inAll = spread(parts.map((part) => part.tree / Math.max(part.parec, 0.05)));

  // Each onset the page saw, beside the nearest one parec saw (bursts are about a second apart).
  const latencies = [];
  for (const at of bench.onsets.slice(pageBefore.onsets)) {
    const nearest = parecOnsets.reduce((best, p) => (Math.abs(p - at) < Math.abs(best - at) ? p : best), Infinity);
    if (Math.abs(nearest - at) < 500) latencies.push(at - nearest);
  }
  const f = (x) => x.toFixed(1);
  console.log(`loopback bench: ${f(elapsed)} s of exclude capture over three streams, parec of ${SINK}.monitor beside it`);
  console.log(`  CPU (% of one core)   shell process ${f(shellPct)} (${f(shellPct - idlePct)} above its ${f(idlePct)} idle), its engine processes ${f(enginesPct)} (${f(enginesPct - idle.engines)} above their ${f(idle.engines)} idle); tree idle ${f(idleBeforePct.tree)} before, ${f(idleAfterPct.tree)} after; parec ${f(parecPct)}`);
  console.log(`  CPU of the tree per part (min / median / max over ${ROUNDS})   ${formatSpread(spread(parts.map((part) => part.tree)))}; parec ${formatSpread(spread(parts.map((part) => part.parec)))}`);
  console.log(`  shell's threads       ${threadShares.map(([name, ticks]) => `${name} ${f(used(ticks))}`).join(', ')}`);
  console.log(`  shell tree ÷ parec    ${f((shellPct + enginesPct - idleTreePct) / Math.max(parecPct, 0.05))} × above idle (per part ${formatSpread(aboveIdle)}), ${f((shellPct + enginesPct) / Math.max(parecPct, 0.05))} × in all (per part ${formatSpread(inAll)})   (goal ≤ 2 ×)`);
  console.log(`  frames a second       page ${f((bench.samples - pageBefore.samples) / elapsed)} in ${f((bench.events - pageBefore.events) / elapsed)} events, parec ${f(parecInWindow / elapsed)}`);
  if (latencies.length) {
    console.log(`  burst onset, parec → page loopback-pcm (${latencies.length} bursts): p50 ${f(pct(latencies, 50))} ms, p95 ${f(pct(latencies, 95))} ms, max ${f(Math.max(...latencies))} ms   (goal p95 ≤ 60 ms)`);
  } else {
    console.log(`  burst onsets: page ${bench.onsets.length}, parec ${parecOnsets.length}; none matched`);
  }
} finally {
  parec?.kill('SIGTERM');
  for (const player of players) player.kill('SIGKILL');
  await shell?.stop();
  home.remove();
  display.stop();
  pulse.stop();
}
