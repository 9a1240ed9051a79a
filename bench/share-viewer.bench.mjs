// The viewer's side of a screen share: the shell shares the full-change scene (1920 × 1080, every
// cell changing each frame, a frame counter along its top row) through its native capture into a
// voice channel, and a Chromium page in the channel decodes it; beside it, in the same run and
// into the same call, a Chromium window shares the same scene through the engine's own display
// capture at the same preset (1080p · 30 FPS · medium). For each, at the viewer: decoded frames a
// second and the change-to-viewer latency (the scene's stamp of a counter to the first decoded
// frame showing it), p50 and p95; the legs alternate, and each figure is given as min / median /
// max over the rounds, with the ratio of the medians (ours over the browser's). The sender's own
// counts (frames reaching its encoder, encoded, sent) say where frames are lost, and each leg's
// second line where its time goes (see `where` in tests/e2e/lib/share-call.mjs); with BENCH_TRACK=1
// the sharer's page also reads its own track: its frames a second and their age since the scene.
//   node bench/share-viewer.bench.mjs   (needs a build in build/ or TUVIMO_BUILD_DIR;
//                                        BENCH_RUNS=3 rounds, BENCH_SECONDS=12 a leg,
//                                        BENCH_ONLY=shell or BENCH_ONLY=browser for one column,
//                                        BENCH_TRACK=1 for the sharer's own track)
import { loadavg } from 'node:os';
import { startShareCall } from '../tests/e2e/lib/share-call.mjs';

const runs = Number(process.env.BENCH_RUNS || 3);
const seconds = Number(process.env.BENCH_SECONDS || 12);
const ownTrack = process.env.BENCH_TRACK === '1';

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const f = (v, d = 1) => (Number.isFinite(v) ? v.toFixed(d) : '–');
const spread = (v, d = 1) => (v.length ? `${f(Math.min(...v), d)} / ${f(median(v), d)} / ${f(Math.max(...v), d)}` : '–');

const call = await startShareCall({ reference: true });
const legs = { shell: [], browser: [] };
try {
  for (let round = 0; round < runs; round++) {
    for (const who of process.env.BENCH_ONLY ? [process.env.BENCH_ONLY] : round % 2 ? ['browser', 'shell'] : ['shell', 'browser']) {
      let leg;
      try {
        leg = await call.measure(who, { seconds, ownTrack });
      } catch (error) {
        // An engine without a display capture here (no X11 capturer it can start) leaves its column empty.
        console.log(`  round ${round + 1} ${who}: ${error.message.split('\n')[0]}`);
        continue;
      }
      legs[who].push(leg);
      const s = leg.sender;
      console.log(`  round ${round + 1} ${who}: viewer ${f(leg.decodedFps)} fps decoded (${f(leg.distinctFps)} new pictures a second) at ${leg.width} px, latency p50 ${f(leg.latencyP50, 0)} ms p95 ${f(leg.latencyP95, 0)} ms, jitter buffer ${f(leg.jitterMs, 0)} ms; sender: ${f(s.sourceFps)} fps to the encoder, ${f(s.encodedFps)} encoded, ${f(s.sentFps)} sent, ${f(s.kbps, 0)} kbit/s (its estimate of the path ${f(s.availableKbps, 0)}), ${f(s.encodeMs)} ms a frame, limited by ${s.limitation || '–'} (${s.impl}); load ${f(loadavg()[0])}`);
      const w = leg.where;
      const track = leg.track ? `; its own track ${f(leg.track.fps)} fps, ${f(leg.track.ageP50, 0)} / ${f(leg.track.ageP95, 0)} ms old (p50 / p95)` : '';
      console.log(`    a frame's packets over ${f(w.assemblyMs)} ms, jitter target ${f(w.jitterTargetMs, 0)} ms, decode ${f(w.decodeMs)} ms; dropped ${w.dropped}, NACKs ${w.nacks}, PLIs ${w.plis}, key frames ${w.keyEncoded} encoded / ${w.keyDecoded} decoded; QP ${f(w.qp)}; spread (p5–p95) of RTP time against the scene ${f(w.stampSpreadMs, 0)} ms, of arrival against RTP time ${f(w.arrivalSpreadMs, 0)} ms${track}`);
    }
  }
} finally {
  await call.stop();
}

const column = (who, key) => legs[who].map((l) => l[key]);
console.log(`share seen by the viewer, 1080p · 30 FPS · medium, ${runs} rounds of ${seconds} s (min / median / max):`);
console.log(`  ${'figure'.padEnd(34)}${'shell (native capture)'.padEnd(26)}${'browser (display capture)'.padEnd(28)}ratio`);
for (const [name, key, d] of [['decoded fps at the viewer', 'decodedFps', 1], ['new pictures a second', 'distinctFps', 1], ['change-to-viewer p50 (ms)', 'latencyP50', 0], ['change-to-viewer p95 (ms)', 'latencyP95', 0]]) {
  const ours = column('shell', key);
  const theirs = column('browser', key);
  const ratio = ours.length && theirs.length ? median(ours) / median(theirs) : NaN;
  console.log(`  ${name.padEnd(34)}${spread(ours, d).padEnd(26)}${spread(theirs, d).padEnd(28)}${f(ratio, 2)}`);
}
