// The composer's text field in Chromium beside the reference measured in the same page: a plain
// controlled textarea with the same text. Both hold 4,000 characters (the editor with 100 custom
// emoji tokens shown as images); the time of each typed character, from the input event to its
// layout, over 3 rounds of 300 characters each. Goal: editor p95 under 4 ms.
// Nothing is asserted.
//   node bench/composer-editor.bench.mjs
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { percentile, servePageBench } from './lib/page-bench.mjs';

const site = await servePageBench('composer-editor');
const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
try {
  const page = await browser.newPage();
  await page.goto(`${site.url}/index.html`);
  await page.waitForFunction(() => window.__bench?.ready && document.querySelector('.bench-editor img'));
  const info = await page.evaluate(() => ({ tokens: window.__bench.tokens, length: window.__bench.length }));
  const all = { editor: [], plain: [] };
  for (let round = 0; round < 3; round += 1) {
    for (const which of ['editor', 'plain']) all[which].push(...(await page.evaluate(([w, n]) => window.__bench.type(w, n), [which, 300])));
  }
  const grown = await page.evaluate(() => [document.querySelector('.bench-editor').textContent.length, document.querySelector('.bench-plain').value.length]);
  const line = (name, xs) => `${name.padEnd(10)} p50 ${percentile(xs, 50).toFixed(2)} ms   p95 ${percentile(xs, 95).toFixed(2)} ms   max ${Math.max(...xs).toFixed(2)} ms`;
  console.log(`composer editor, ${info.length} characters with ${info.tokens} tokens, ${all.editor.length} input events each`);
  console.log(`text afterwards: editor ${grown[0]} shown characters, textarea ${grown[1]}`);
  console.log(line('editor', all.editor));
  console.log(line('textarea', all.plain));
  console.log(`editor p95 goal: under 4 ms (${percentile(all.editor, 95) < 4 ? 'met' : 'missed'})`);
} finally {
  await browser.close();
  await site.close();
}
