// The chat background's blur worker on a 12 Mpx JPEG beside a plain decode and scale of the same
// image to the same size, in one run, in Chromium (the built web client) and in the shell under
// Xvfb (its embedded client). Each figure is the median of BENCH_RUNS fresh requests (the blur's
// cache is sidestepped by asking a new target size each time). Nothing is asserted.
//   node bench/chat-background-blur.bench.mjs   (needs a build in build/ or TUVIMO_BUILD_DIR)
import { startClient } from '../tests/e2e/lib/browser.mjs';
import { launchShell, makeHome, startDisplay } from '../tests/e2e/lib/desktop.mjs';

const runs = Number(process.env.BENCH_RUNS || 7);

// Runs in the page: makes the JPEG, then times both legs alternately.
const measure = `(async (runs) => {
  const width = 4000, height = 3000;
  const canvas = new OffscreenCanvas(width, height);
  const g = canvas.getContext('2d');
  for (let i = 0; i < 600; i++) {
    g.fillStyle = 'hsl(' + ((i * 37) % 360) + ', 70%, ' + (30 + (i * 13) % 50) + '%)';
    g.beginPath();
    g.arc((i * 977) % width, (i * 613) % height, 40 + (i * 29) % 260, 0, Math.PI * 2);
    g.fill();
  }
  const jpeg = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 });
  const source = URL.createObjectURL(jpeg);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const plain = [], blur = [];
  let largest = 0, misses = 0;
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    const bitmap = await createImageBitmap(jpeg);
    const scale = Math.min(1, 960 / Math.max(bitmap.width, bitmap.height));
    const out = new OffscreenCanvas(Math.round(bitmap.width * scale), Math.round(bitmap.height * scale));
    out.getContext('2d').drawImage(bitmap, 0, 0, out.width, out.height);
    bitmap.close();
    await out.convertToBlob({ type: 'image/webp', quality: 0.93 });
    plain.push(performance.now() - t);
    t = performance.now();
    const answer = await window.__tuvimoBackgrounds.blur(source, 8, { width: 1920 + 128 * i, height: 1152 });
    blur.push(performance.now() - t);
    if (answer) largest = Math.max(largest, Math.floor(answer.length * 3 / 4));
    else misses++;
  }
  URL.revokeObjectURL(source);
  return { jpegBytes: jpeg.size, plain: median(plain), blur: median(blur), largest, misses };
})`;

function report(where, r) {
  const f = (x) => x.toFixed(1);
  console.log(`  ${where.padEnd(9)} decode and scale ${f(r.plain)} ms, blur worker ${f(r.blur)} ms (${f(r.blur / r.plain)} ×, aim ≤ 3 ×), ` +
    `largest output ${f(r.largest / 1024)} KiB (aim ≤ 1024)${r.misses ? `, ${r.misses} answered null` : ''}`);
}

console.log(`chat background blur bench: a 12 Mpx JPEG, median of ${runs} requests`);

const client = await startClient();
try {
  const page = await client.newPage();
  await page.addInitScript(() => {
    window.__tuvimoE2E = true;
  });
  await page.goto(client.baseUrl);
  await page.waitForFunction(() => !!window.__tuvimoBackgrounds, null, { timeout: 60000 });
  const r = await page.evaluate(`${measure}(${runs})`);
  console.log(`  (the JPEG: ${(r.jpegBytes / 1024 / 1024).toFixed(1)} MiB)`);
  report('Chromium', r);
} finally {
  await client.close();
}

const display = await startDisplay();
const home = makeHome();
let shell;
try {
  shell = await launchShell({ display: display.display, home: home.home });
  const page = await shell.page();
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoBackgrounds', 60000);
  report('shell', await page.eval(`${measure}(${runs})`));
} finally {
  await shell?.stop();
  home.remove();
  display.stop();
}
