// The conversation list in Chromium with 10,000 direct chats, beside the reference measured in the
// same run: a plain sort of the same rows (the list's order, times parsed in each comparison, one
// cached Intl.Collator). Figures: the script time of one new last message (stored as the live path
// does and rendered at once), its ratio to the plain sort, and the rows mounted while scrolling
// top to bottom and back at about 3,000 px/s against the rows in view.
// Goals: one update ≤ 1.5× the plain sort; at most the rows in view plus 16 mounted.
// Nothing is asserted.
//   node bench/user-list.bench.mjs
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { percentile, servePageBench } from './lib/page-bench.mjs';

const ROUNDS = 40;
const site = await servePageBench('user-list');
const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });

try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.goto(`${site.url}/index.html?n=10000`);
  await page.waitForFunction(() => window.__bench?.ready && document.querySelectorAll('.user-item').length > 0, null, { timeout: 120000 });
  // Warm both paths, then alternate them so that load on the machine falls on both alike.
  await page.evaluate(() => {
    for (let i = 0; i < 5; i++) {
      window.__bench.update();
      window.__bench.plainSort();
    }
  });
  const times = await page.evaluate(async (rounds) => {
    const update = [];
    const plain = [];
    for (let i = 0; i < rounds; i++) {
      update.push(window.__bench.update());
      plain.push(window.__bench.plainSort());
      await new Promise((r) => requestAnimationFrame(r));
    }
    return { update, plain };
  }, ROUNDS);

  const scroll = await page.evaluate(async () => {
    const list = document.querySelector('.user-list__rows');
    const rowHeight = window.__bench.rowHeight();
    const mounted = () => list.querySelectorAll(':scope > li:not(.user-list__spacer)').length;
    const inView = () => Math.ceil(list.clientHeight / rowHeight) + 1;
    list.scrollTop = 0;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const intervals = [];
    let worst = 0;
    let most = 0;
    let last = performance.now();
    const started = last;
    let direction = 1;
    await new Promise((done) => {
      const step = (now) => {
        intervals.push(now - last);
        // Read what the last frame drew before moving on.
        most = Math.max(most, mounted());
        worst = Math.max(worst, mounted() - inView());
        list.scrollTop += (direction * 3000 * (now - last)) / 1000;
        last = now;
        if (now - started > 4000) direction = -1;
        if (now - started > 8000 || (direction < 0 && list.scrollTop <= 0)) done();
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    // And at the far end.
    list.scrollTop = list.scrollHeight;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const atEnd = mounted();
    return { intervals: intervals.slice(1), worst, most, atEnd, inView: inView(), rowHeight, rows: Math.round(list.scrollHeight / rowHeight) };
  });

  const fmt = (v, d = 2) => (Number.isFinite(v) ? v.toFixed(d) : String(v));
  const median = (xs) => percentile(xs, 50);
  const u50 = median(times.update);
  const p50 = median(times.plain);
  console.log('chromium, 10,000 chats                    median ms   p95 ms');
  console.log(`one new last message (list updated)        ${fmt(u50).padStart(8)}  ${fmt(percentile(times.update, 95)).padStart(7)}`);
  console.log(`reference: plain sort with a cached collator ${fmt(p50).padStart(6)}  ${fmt(percentile(times.plain, 95)).padStart(7)}`);
  console.log(`ratio (goal ≤ 1.5x)                        ${fmt(u50 / p50)}x`);
  console.log('');
  console.log(`scrolling ${scroll.rows} rows of ${scroll.rowHeight} px at 3,000 px/s, 4 s down and back:`);
  console.log(`  rows in view ${scroll.inView}, most mounted ${scroll.most}, most over the rows in view ${scroll.worst} (goal ≤ 16); at the end ${scroll.atEnd} mounted`);
  console.log(`  frame p95 ${fmt(percentile(scroll.intervals, 95), 1)} ms, p99 ${fmt(percentile(scroll.intervals, 99), 1)} ms`);
  await page.close();
} finally {
  await browser.close();
  await site.close();
}
