// The X11 capture binding live on an Xvfb 1920 × 1080 display beside ffmpeg's x11grab on the same
// scenes, in one run:
//   - a screen changing every pixel 60 times a second: our binding's read-back and pack of each
//     change beside x11grab's time per frame when it reads as fast as it can;
//   - the same screen at 30 fps through the live frame handler (hash, scale, JPEG strips, packet);
//   - the same with each packet acknowledged 30 ms after its send (a page decoding and painting
//     it), the capture told at each acknowledgement beside the capture left to its own cadence;
//   - a still screen: the CPU of our capture (one still frame a second) beside x11grab at 30 fps.
// The X server's CPU over each leg is printed beside each side's own: it does the copies both make
// it do (and draws the scene, the same for both). Nothing is asserted.
//   node bench/x11-capture.bench.mjs        (needs a build in build/ or TUVIMO_BUILD_DIR, and ffmpeg;
//                                            BENCH_SECONDS=10)
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { BUILD_DIR, startDisplay } from '../tests/e2e/lib/desktop.mjs';
import { HZ, cpuTicks } from './lib/proc.mjs';

const seconds = Number(process.env.BENCH_SECONDS || 10);
const WIDTH = 1920;
const HEIGHT = 1080;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function startScene(env, mode) {
  const scene = spawn(join(BUILD_DIR, 'tuvimo-capture-scene'), [String(WIDTH), String(HEIGHT), '60', mode], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    scene.once('error', reject);
    scene.stdout.once('data', () => resolve(scene));
  });
}

// The X server's CPU over a span, in % of a core.
function serverCpu() {
  const ticks = cpuTicks(display.serverPid);
  const at = performance.now();
  return () => ((cpuTicks(display.serverPid) - ticks) / HZ / ((performance.now() - at) / 1000)) * 100;
}

function ours(env, mode, ...rest) {
  const server = serverCpu();
  const out = execFileSync(join(BUILD_DIR, 'bench', 'capture_live_bench'), [mode, String(seconds), ...rest], { env, encoding: 'utf8' });
  return { ...JSON.parse(out.trim().split('\n').pop()), server_cpu_percent: server() };
}

// x11grab for `seconds` at the given rate into the null muxer; frames counted, CPU read from /proc.
async function x11grab(display, rate) {
  const ffmpeg = spawn(
    'ffmpeg',
    ['-hide_banner', '-nostats', '-loglevel', 'fatal', '-progress', 'pipe:1', '-f', 'x11grab', '-draw_mouse', '0', '-framerate', String(rate),
      '-video_size', `${WIDTH}x${HEIGHT}`, '-i', `${display}+0,0`, '-f', 'null', '-'],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  let frames = 0;
  let text = '';
  ffmpeg.stdout.on('data', (chunk) => {
    text += chunk;
    for (const m of text.matchAll(/frame=(\d+)/g)) frames = Number(m[1]);
    text = text.slice(-200);
  });
  // Measured from its first frame on, like ours.
  const start = performance.now() + 20000;
  while (frames === 0 && performance.now() < start) await sleep(20);
  const framesBefore = frames;
  const ticksBefore = cpuTicks(ffmpeg.pid);
  const server = serverCpu();
  const windowStart = performance.now();
  await sleep(seconds * 1000);
  const elapsed = (performance.now() - windowStart) / 1000;
  const ticks = cpuTicks(ffmpeg.pid) - ticksBefore;
  const serverPercent = server();
  const counted = frames - framesBefore;
  ffmpeg.kill('SIGINT');
  await new Promise((r) => ffmpeg.once('exit', r));
  return { fps: counted / elapsed, msPerFrame: counted ? (elapsed * 1000) / counted : NaN, cpuPercent: (ticks / HZ / elapsed) * 100, serverPercent };
}

const display = await startDisplay({ width: WIDTH, height: HEIGHT });
const env = { ...process.env, DISPLAY: display.display };
const f = (x, digits = 2) => (Number.isFinite(x) ? x.toFixed(digits) : '—');
let scene;
try {
  console.log(`x11 capture bench: Xvfb ${WIDTH} × ${HEIGHT}, ${seconds} s per leg, ffmpeg x11grab beside our binding`);

  scene = await startScene(env, 'full');
  console.log(`  load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  const readback = ours(env, 'readback');
  const grabFast = await x11grab(display.display, 1000);
  console.log(`  screen changing at 60 fps, each change read at once`);
  console.log(`    ours      ${readback.width} × ${readback.height}: ${f(readback.fps, 1)} fps, read-back and pack p50 ${f(readback.read_p50_ms)} ms, p95 ${f(readback.read_p95_ms)} ms over ${readback.reads} reads   (goal p95 ≤ 3 ms)`);
  console.log(`    x11grab   as fast as it reads: ${f(grabFast.fps, 1)} fps, ${f(grabFast.msPerFrame)} ms a frame`);

  const pipeline = ours(env, 'pipeline');
  const grab30 = await x11grab(display.display, 30);
  console.log(`  changing screen at 30 fps through the live frame handler`);
  console.log(`    ours      ${f(pipeline.fps, 1)} fps (${f(pipeline.packet_fps, 1)} packets a second), handler p50 ${f(pipeline.work_p50_ms)} ms, p95 ${f(pipeline.work_p95_ms)} ms, ${pipeline.packets} packets, ${f(pipeline.packet_bytes / Math.max(1, pipeline.packets) / 1024, 0)} KiB each, CPU ${f(pipeline.cpu_percent, 1)} % of a core, with the X server's ${f(pipeline.cpu_percent + pipeline.server_cpu_percent, 1)} %`);
  console.log(`    x11grab   ${f(grab30.fps, 1)} fps (raw frames, no encoding), CPU ${f(grab30.cpuPercent, 1)} % of a core, with the X server's ${f(grab30.cpuPercent + grab30.serverPercent, 1)} %`);
  console.log(`    ratio     ${f((pipeline.cpu_percent + pipeline.server_cpu_percent) / (grab30.cpuPercent + grab30.serverPercent))} × x11grab's, each with the X server (which also draws the scene)`);
  const told = ours(env, 'late-ack', '30', 'ready');
  const untold = ours(env, 'late-ack', '30');
  console.log(`  the same, each packet acknowledged 30 ms after its send`);
  console.log(`    ours      told at each acknowledgement: ${f(told.packet_fps, 1)} packets a second; left to its cadence: ${f(untold.packet_fps, 1)}   (goal 30)`);
  scene.kill('SIGKILL');
  await new Promise((r) => scene.once('exit', r));

  scene = await startScene(env, 'still');
  const still = ours(env, 'still');
  const grabStill = await x11grab(display.display, 30);
  console.log(`  still screen`);
  console.log(`    ours      ${still.frames} frames in ${seconds} s, CPU ${f(still.cpu_percent, 3)} % of a core, with the X server's ${f(still.cpu_percent + still.server_cpu_percent, 3)} %   (goal ≤ 1 %)`);
  console.log(`    x11grab   ${f(grabStill.fps, 1)} fps, CPU ${f(grabStill.cpuPercent, 2)} % of a core, with the X server's ${f(grabStill.cpuPercent + grabStill.serverPercent, 2)} %`);
} finally {
  scene?.kill('SIGKILL');
  display.stop();
}
