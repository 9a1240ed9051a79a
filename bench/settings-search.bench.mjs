// The settings dialog's search per keystroke in Chromium, over the index the dialog builds from
// the English and Russian dictionaries (normalised texts cached, as after the first keystroke),
// beside the reference measured in the same page: a plain lower-cased substring filter over the
// same entries' texts. Words are typed one character at a time, over 10 rounds. Goals: under
// 1 ms a keystroke and within 3 times the filter's. Nothing is asserted.
//   node bench/settings-search.bench.mjs
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { percentile, servePageBench } from './lib/page-bench.mjs';

const WORDS = {
  en: ['sessions', 'theme', 'user', 'microphone', 'notifications', 'privacy blocked', 'password'],
  ru: ['микрофон', 'тема', 'сеансы', 'уведомления', 'пароль', 'ёлка', 'конфиденциальность'],
};

const site = await servePageBench('settings-search');
const browser = await launchBrowser({ viewport: { width: 800, height: 600 } });
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.stack));
  await page.goto(`${site.url}/index.html`);
  await page.waitForFunction(() => window.__bench?.ready, null, { timeout: 60_000 });
  const sizes = await page.evaluate(() => window.__bench.sizes);
  const all = { search: [], filter: [] };
  for (let round = 0; round < 10; round += 1) {
    for (const [language, words] of Object.entries(WORDS)) {
      for (const word of words) {
        const times = await page.evaluate(([l, w]) => window.__bench.keystrokes(l, w), [language, word]);
        all.search.push(...times.search);
        all.filter.push(...times.filter);
      }
    }
  }
  const line = (name, xs) =>
    `${name.padEnd(26)} p50 ${(percentile(xs, 50) * 1000).toFixed(1)} µs   p95 ${(percentile(xs, 95) * 1000).toFixed(1)} µs   max ${(Math.max(...xs) * 1000).toFixed(1)} µs`;
  console.log(`settings search over ${sizes.en} English and ${sizes.ru} Russian entries, ${all.search.length} keystrokes each`);
  console.log(line('searchSettings', all.search));
  console.log(line('plain substring filter', all.filter));
  const p95 = percentile(all.search, 95);
  const ref = percentile(all.filter, 95);
  console.log(`goal: p95 under 1 ms (${p95 < 1 ? 'met' : 'missed'}) and within 3 times the filter's (${(p95 / ref).toFixed(2)}×, ${p95 <= 3 * ref ? 'met' : 'missed'})`);
} finally {
  await browser.close();
  await site.close();
}
