// The picker's search in Chromium beside the reference measured in the same page: a bare filter
// over the same built-in emoji (a controlled field and at most 120 buttons). The picker runs in
// Russian with the Russian and English keyword tables loaded; the time of each keystroke, from the
// input event to its layout (and, for comparison, to the next paint), over 5 rounds of Russian and
// English words. Goals: picker p95 within 16 ms and within 3 times the filter's. Nothing is asserted.
//   node bench/expression-search.bench.mjs
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { emojiKeywordTables } from '../web/scripts/emoji-keywords.mjs';
import { percentile, servePageBench } from './lib/page-bench.mjs';

const WORDS = ['сердце', 'кот', 'heart', 'улыбка', 'flag', 'огонь', 'рука вверх', 'ёлка', 'face', 'машина'];

const site = await servePageBench('expression-search', { plugins: [emojiKeywordTables()] });
const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.stack));
  await page.goto(`${site.url}/index.html`);
  await page.waitForFunction(() => window.__bench?.ready, null, { timeout: 60_000 });
  const all = { picker: { layout: [], paint: [] }, filter: { layout: [], paint: [] } };
  for (let round = 0; round < 5; round += 1) {
    for (const word of WORDS) {
      for (const which of ['picker', 'filter']) {
        const times = await page.evaluate(([w, text]) => window.__bench.type(w, text), [which, word]);
        all[which].layout.push(...times.layout);
        all[which].paint.push(...times.paint);
      }
    }
  }
  const items = await page.evaluate(() => window.__bench.items);
  const line = (name, xs) => `${name.padEnd(22)} p50 ${percentile(xs, 50).toFixed(2)} ms   p95 ${percentile(xs, 95).toFixed(2)} ms   max ${Math.max(...xs).toFixed(2)} ms`;
  console.log(`picker search over ${items} built-in emoji (Russian and English tables), ${all.picker.layout.length} keystrokes each`);
  console.log(line('picker, to layout', all.picker.layout));
  console.log(line('filter, to layout', all.filter.layout));
  console.log(line('picker, to next paint', all.picker.paint));
  console.log(line('filter, to next paint', all.filter.paint));
  const p95 = percentile(all.picker.layout, 95);
  const ref = percentile(all.filter.layout, 95);
  console.log(`picker p95 goal: within 16 ms (${p95 <= 16 ? 'met' : 'missed'}) and within 3 times the filter's ${ref.toFixed(2)} ms (${(p95 / ref).toFixed(2)}×, ${p95 <= 3 * ref ? 'met' : 'missed'})`);
  console.log('(the paint figures wait for the next frame, so they include up to one frame of waiting)');
} finally {
  await browser.close();
  await site.close();
}
