// RNNoise's cost in Chromium: 60 s of speech-like bursts over a noise floor at 48 kHz rendered by
// an OfflineAudioContext through the noise suppressor's worklet (the plain and the SIMD build the
// calls ship), beside a passthrough worklet measured in the same run. Figures: render time per 10-ms
// frame of each (timed from the moment the suppressor runs), what RNNoise adds to the passthrough,
// and the levels of the pauses and the speech after it. Goals: the SIMD build adds at most
// 0.3 ms per frame (3 % of real time), the plain one at most twice that. Nothing is asserted.
//   node bench/rnnoise.bench.mjs [rounds=3]
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { REPO_ROOT, launchBrowser } from '../tests/e2e/lib/browser.mjs';

const DIST = join(REPO_ROOT, 'web/node_modules/@sapphi-red/web-noise-suppressor/dist');
const ROUNDS = Math.max(1, Number(process.argv[2]) || 3);
const SECONDS = 60;

const files = {
  '/bench/suppressor.js': ['text/javascript', readFileSync(join(DIST, 'index.js'))],
  '/bench/rnnoise-worklet.js': ['text/javascript', readFileSync(join(DIST, 'rnnoise/workletProcessor.js'))],
  '/bench/rnnoise.wasm': ['application/wasm', readFileSync(join(DIST, 'rnnoise.wasm'))],
  '/bench/rnnoise_simd.wasm': ['application/wasm', readFileSync(join(DIST, 'rnnoise_simd.wasm'))],
  '/bench/pass-worklet.js': [
    'text/javascript',
    `registerProcessor('bench-pass', class extends AudioWorkletProcessor {
      process(inputs, outputs) {
        const input = inputs[0];
        const output = outputs[0];
        for (let c = 0; c < output.length; c++) if (input[c]) output[c].set(input[c]);
        return true;
      }
    });`,
  ],
  '/bench/page.html': ['text/html', '<!doctype html><title>RNNoise bench</title>'],
};

// Worklet scripts are fetched past the page's request routing: a plain server holds the files.
const server = createServer((req, res) => {
  const file = files[new URL(req.url, 'http://127.0.0.1').pathname];
  res.writeHead(file ? 200 : 404, { 'content-type': file ? file[0] : 'text/plain' });
  res.end(file ? file[1] : '');
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/bench/page.html`);
  const results = await page.evaluate(
    async ({ seconds, rounds }) => {
      const rate = 48000;
      const length = seconds * rate;
      // Voiced bursts (a 140 Hz voice with harmonics, syllables at 4 Hz, a pause every 3 s) over a
      // steady noise floor about 35 dB below the voice.
      const signal = new Float32Array(length);
      let seed = 7;
      const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32) * 2 - 1;
      let brown = 0;
      for (let i = 0; i < length; i++) {
        const t = i / rate;
        const talking = t % 3 < 2;
        const syllable = Math.max(0, Math.sin(2 * Math.PI * 4 * t));
        let voice = 0;
        for (let h = 1; h <= 8; h++) voice += Math.sin(2 * Math.PI * 140 * h * t) / h;
        brown = 0.98 * brown + 0.02 * noise();
        signal[i] = (talking ? 0.18 * syllable * voice : 0) + 0.01 * noise() + 0.05 * brown;
      }
      const suppressor = await import('/bench/suppressor.js');
      const binaries = {
        plain: await (await fetch('/bench/rnnoise.wasm')).arrayBuffer(),
        simd: await (await fetch('/bench/rnnoise_simd.wasm')).arrayBuffer(),
      };
      const simdSupported = WebAssembly.validate(new Uint8Array(binaries.simd));

      async function render(kind) {
        const context = new OfflineAudioContext(1, length, rate);
        const buffer = context.createBuffer(1, length, rate);
        buffer.copyToChannel(signal, 0);
        const source = context.createBufferSource();
        source.buffer = buffer;
        let node;
        if (kind === 'pass') {
          await context.audioWorklet.addModule('/bench/pass-worklet.js');
          node = new AudioWorkletNode(context, 'bench-pass');
        } else {
          await context.audioWorklet.addModule('/bench/rnnoise-worklet.js');
          node = new suppressor.RnnoiseWorkletNode(context, { wasmBinary: binaries[kind].slice(0), maxChannels: 1 });
        }
        // The suppressor compiles its binary after it is built: the timing starts once its output
        // shows at a suspension (read through an analyser), and covers the rest of the render.
        const analyser = context.createAnalyser();
        analyser.fftSize = 2048;
        source.connect(node);
        node.connect(analyser);
        analyser.connect(context.destination);
        source.start();
        const quantum = 128;
        const samples = new Float32Array(analyser.fftSize);
        let readyQuantum = null;
        let started = 0;
        const check = async (k) => {
          analyser.getFloatTimeDomainData(samples);
          if (samples.some((v) => v !== 0) || k > 4000) {
            readyQuantum = k;
            started = performance.now();
            return context.resume();
          }
          const next = k + 8;
          context.suspend((next * quantum) / rate).then(() => check(next));
          await new Promise((done) => setTimeout(done, 5));
          return context.resume();
        };
        context.suspend((8 * quantum) / rate).then(() => check(8));
        const out = await context.startRendering();
        const ms = performance.now() - started;
        const frames = (length - readyQuantum * quantum) / 480;
        const data = out.getChannelData(0);
        // Level in the pauses (noise left) and in the bursts (speech kept), in dBFS.
        const level = (pick) => {
          let sum = 0;
          let n = 0;
          for (let i = 0; i < data.length; i += 4) {
            const t = i / rate;
            if (t > 1 && pick(t % 3)) {
              sum += data[i] * data[i];
              n++;
            }
          }
          return 10 * Math.log10(sum / n + 1e-12);
        };
        return { msPerFrame: ms / frames, pauseDb: level((p) => p > 2.2 && p < 2.9), speechDb: level((p) => p > 0.2 && p < 1.8) };
      }

      const kinds = simdSupported ? ['pass', 'plain', 'simd'] : ['pass', 'plain'];
      const runs = Object.fromEntries(kinds.map((k) => [k, []]));
      // Interleaved rounds, so that a load change on the machine falls on every kind alike.
      for (let r = 0; r < rounds; r++) for (const k of kinds) runs[k].push(await render(k));
      return { simdSupported, runs };
    },
    { seconds: SECONDS, rounds: ROUNDS },
  );

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const perFrame = (kind) => median(results.runs[kind].map((r) => r.msPerFrame));
  const pass = perFrame('pass');
  const rows = Object.keys(results.runs).map((kind) => {
    const frame = perFrame(kind);
    const last = results.runs[kind].at(-1);
    return {
      build: kind === 'pass' ? 'passthrough (reference)' : `rnnoise ${kind}`,
      'ms per 10-ms frame': frame.toFixed(4),
      'added ms per frame': kind === 'pass' ? '—' : (frame - pass).toFixed(4),
      '% of real time': ((frame / 10) * 100).toFixed(2),
      'pause dBFS': last.pauseDb.toFixed(1),
      'speech dBFS': last.speechDb.toFixed(1),
    };
  });
  console.log(`RNNoise over ${SECONDS} s at 48 kHz in an OfflineAudioContext, median of ${ROUNDS} round(s)${results.simdSupported ? '' : ' (this engine has no WebAssembly SIMD)'}`);
  console.table(rows);
  const added = (kind) => perFrame(kind) - pass;
  if (results.simdSupported) console.log(`goal: SIMD adds ≤ 0.3 ms per frame: ${added('simd').toFixed(4)} ms → ${added('simd') <= 0.3 ? 'met' : 'not met'}`);
  console.log(`goal: plain adds ≤ 0.6 ms per frame (twice the SIMD goal): ${added('plain').toFixed(4)} ms → ${added('plain') <= 0.6 ? 'met' : 'not met'}`);
  if (results.simdSupported && added('simd') > 0) console.log(`plain / SIMD added cost: ${(added('plain') / added('simd')).toFixed(2)}×`);
} finally {
  await browser.close();
  server.close();
}
