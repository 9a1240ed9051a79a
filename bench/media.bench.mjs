// The media folder's bulk commands in the real shell: media_cache_set, read_media_file and
// save_file_to_downloads with bytes as byte arguments and channels, beside the same bytes as JSON
// arrays of numbers, in one run. Prints time and the shell process's peak memory growth of each,
// and their ratios (goals: 3 times faster, a third of the peak memory). Nothing is asserted.
//   node bench/media.bench.mjs          (BENCH_SIZES=1,50,100 in MB by default)
import { readFileSync, writeFileSync } from 'node:fs';
import { startDisplay, makeHome, launchShell } from '../tests/e2e/lib/desktop.mjs';

const sizes = (process.env.BENCH_SIZES || '1,50,100').split(',').map(Number);

const display = await startDisplay();
const home = makeHome();
const shell = await launchShell({ display: display.display, home: home.home });
const page = await shell.page((t) => t.url.startsWith('tuvimo-app://'));
await page.waitFor('document.readyState === "complete"');

const statusKb = (key) => {
  const line = readFileSync(`/proc/${shell.child.pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(key));
  return Number(line.split(/\s+/)[1]);
};

// Runs one page expression; answers seconds and the shell's peak memory growth in MiB.
async function measure(expression) {
  writeFileSync(`/proc/${shell.child.pid}/clear_refs`, '5');
  const before = statusKb('VmRSS:');
  const seconds = await page.eval(`(async () => { const t0 = performance.now(); ${expression}; return (performance.now() - t0) / 1000; })()`);
  return { seconds, peak: Math.max(0, statusKb('VmHWM:') - before) / 1024 };
}

const readChannel = (name) => `await new Promise((resolve, reject) => {
  const internals = window.__TUVIMO_INTERNALS__;
  let ended = false, answered = false;
  const id = internals.transformCallback((m) => { if (m.end) { ended = true; if (answered) resolve(); } });
  internals.invoke('read_media_file', { fileName: ${JSON.stringify(name)}, channel: '__CHANNEL__:' + id })
    .then(() => { answered = true; if (ended) resolve(); }, reject);
})`;

const row = (label, fast, slow) =>
  console.log(`${label.padEnd(34)} ${fast.seconds.toFixed(2)} s / ${fast.peak.toFixed(0)} MiB  vs JSON ${slow.seconds.toFixed(2)} s / ${slow.peak.toFixed(0)} MiB` +
    `   ${(slow.seconds / fast.seconds).toFixed(1)}x faster, ${(fast.peak / Math.max(slow.peak, 0.1)).toFixed(2)} of the memory`);

try {
  for (const mb of sizes) {
    const n = mb * 1000 * 1000;
    await page.eval(`(window.__bench = new Uint8Array(${n}).map((_, i) => i & 0xff), true)`);
    const hex = (k) => `${String(k).repeat(32).slice(0, 32)}-${mb}mb.bin`;
    const set = (name, asJson) => `await window.__TUVIMO_INTERNALS__.invoke('media_cache_set', { fileId: 1, fileName: ${JSON.stringify(name)}, mimeType: '', data: ${asJson ? 'Array.from(window.__bench)' : 'window.__bench'} })`;
    row(`media_cache_set ${mb} MB`, await measure(set(hex(1), false)), await measure(set(hex(2), true)));
    row(`read_media_file ${mb} MB`, await measure(readChannel(hex(1))),
      await measure(`await window.__TUVIMO_INTERNALS__.invoke('read_media_file', { fileName: ${JSON.stringify(hex(2))} })`));
    const save = (asJson) => `await window.__TUVIMO_INTERNALS__.invoke('save_file_to_downloads', { fileName: 'bench.bin', fileData: ${asJson ? 'Array.from(window.__bench)' : 'window.__bench'} })`;
    row(`save_file_to_downloads ${mb} MB`, await measure(save(false)), await measure(save(true)));
    await page.eval('(window.__bench = null, true)');
  }
} finally {
  await shell.stop();
  home.remove();
  display.stop();
}
