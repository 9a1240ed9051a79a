// The member list in Chromium beside the reference measured in the same run: 10,000 members drawn
// all at once with the same row. Frame times while scrolling for 5 s, the document's node count,
// and list renders caused by 1,000 live statuses over 10 s (the presence store batches them once
// a second, so about 10 to 11). Goals: 95 % of frames under 16.7 ms; one render per batch.
// Nothing is asserted.
//   node bench/member-list.bench.mjs
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { percentile, servePageBench } from './lib/page-bench.mjs';

const site = await servePageBench('member-list');
const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });

async function measure(query, withStatuses) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.goto(`${site.url}/index.html?${query}`);
  // Drawing every row of the reference takes tens of seconds on a busy machine.
  await page.waitForFunction(() => window.__bench?.ready, null, { timeout: 600000 });
  await page.waitForFunction(() => document.querySelectorAll('.member-row').length > 0, null, { timeout: 600000 });
  await page.waitForTimeout(1500);
  // Down and back up at about 3,000 px/s for 5 s.
  const run = await page.evaluate(async () => {
    const list = document.querySelector('.member-list, .plain-list');
    list.scrollTop = 0;
    await new Promise((r) => setTimeout(r, 300));
    const intervals = [];
    const nodes = [];
    const sampler = setInterval(() => nodes.push(document.getElementsByTagName('*').length), 250);
    let last = performance.now();
    const started = last;
    let direction = 1;
    await new Promise((done) => {
      const step = (now) => {
        intervals.push(now - last);
        list.scrollTop += (direction * 3000 * (now - last)) / 1000;
        last = now;
        if (now - started > 2500) direction = -1;
        if (now - started > 5000) done();
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    clearInterval(sampler);
    return { intervals: intervals.slice(1), nodes: Math.max(...nodes, document.getElementsByTagName('*').length) };
  });
  const burst = withStatuses ? await page.evaluate(() => window.__bench.statusBurst(1000, 10000)) : null;
  await page.close();
  const under = run.intervals.filter((ms) => ms <= 16.7).length / Math.max(1, run.intervals.length);
  return { p95: percentile(run.intervals, 95), p99: percentile(run.intervals, 99), under, nodes: run.nodes, burst };
}

try {
  const reference = await measure('plain=1', false);
  const list = await measure('n=10000', true);
  const fmt = (v, d = 1) => (Number.isFinite(v) ? v.toFixed(d) : String(v));
  const ratio = (a, b) => (Number.isFinite(a) && b > 0 ? `${(a / b).toFixed(2)}x` : '-');
  console.log('chromium, 10,000 members      p95 ms         p99 ms         frames ≤ 16.7 ms   nodes');
  const line = (label, r) =>
    console.log(
      `${label.padEnd(28)}  ${fmt(r.p95).padStart(6)} ${ratio(r.p95, reference.p95).padStart(6)}  ${fmt(r.p99).padStart(6)} ${ratio(r.p99, reference.p99).padStart(6)}  ${fmt(r.under * 100).padStart(6)} %          ${String(r.nodes).padStart(6)} ${ratio(r.nodes, reference.nodes).padStart(6)}`,
    );
  line('every row drawn (ref)', reference);
  line('member list', list);
  console.log(`1,000 statuses over 10 s: ${list.burst.renders} list renders (goal: about one per 1 s batch, 10 to 11), final statuses ${list.burst.right ? 'right' : 'WRONG'}`);
} finally {
  await browser.close();
  await site.close();
}
