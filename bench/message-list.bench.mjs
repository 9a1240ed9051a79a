// The virtualized message list in Chromium beside the reference measured in the same run: a plain,
// non-virtualized list of 2,000 messages drawn with the same item. For 1,000, 10,000 and 100,000
// messages: frame times while scrolling bottom to top at about 2,000 and 7,000 px/s, the document's
// node count (sampled every 250 ms), the drift of a tracked message over 100 prepends of 50 older
// messages, one live append's wall time and its script time as DevTools counts it (the layout and
// style passes it forces left out), and layouts and style recalculations per frame.
// Goals at 100,000: p95 ≤ 16.7 ms, at most 4,000 nodes and within 5 % of the 1,000 figure, every
// prepend ≤ 1 px, an append ≤ 2 ms of script.
// Measured in Chromium and, when a test build of the shell is there, in the desktop shell under
// Xvfb, each engine beside its own plain list. The 100,000 list is measured BENCH_ROUNDS times (3)
// and its figures printed as min / median / max; the run fails (exit 1) when one of its goals is
// missed in every round, in either engine.
//   node bench/message-list.bench.mjs        (the shell from build/ or TUVIMO_BUILD_DIR)
import { launchBrowser } from '../tests/e2e/lib/browser.mjs';
import { percentile, servePageBench } from './lib/page-bench.mjs';
import { openShellPage, shellBuilt } from './lib/shell-page.mjs';
import { checkKept, formatSpread, spread } from './lib/figures.mjs';

const site = await servePageBench('message-list');
const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
const engines = [{ name: 'chromium', open: () => browser.newPage() }];
if (shellBuilt()) engines.push({ name: 'desktop shell', open: () => openShellPage(new URL(site.url).origin) });

const median = (xs) => percentile(xs, 50);
const APPENDS = 15;
const ROUNDS = Number(process.env.BENCH_ROUNDS || 3);

// Layout and style passes, which DevTools counts as Rendering even when a script forces them.
const RENDERING = new Set(['Layout', 'UpdateLayoutTree', 'RecalculateStyles']);

/**
 * The script time of each traced append the way DevTools accounts it: its wall time (`walls`, in
 * order) less the layout and style passes between its append-start and append-end marks on the
 * page's main thread. (Performance.getMetrics's ScriptDuration leaves those out too, but it also
 * holds whatever else ran between two reads, such as the next frame's callbacks.)
 */
function appendScriptTimes(events, walls) {
  const starts = events.filter((e) => e.name === 'append-start').sort((a, b) => a.ts - b.ts);
  const ends = events.filter((e) => e.name === 'append-end').sort((a, b) => a.ts - b.ts);
  const spans = [];
  const open = new Map();
  // Begin and end events pair up per thread; an end event need not carry its name.
  for (const e of [...events].sort((a, b) => a.ts - b.ts)) {
    const thread = `${e.pid}:${e.tid}`;
    if (e.ph === 'X' && RENDERING.has(e.name)) spans.push({ pid: e.pid, tid: e.tid, from: e.ts, to: e.ts + (e.dur ?? 0) });
    else if (e.ph === 'B') open.set(thread, [...(open.get(thread) ?? []), e]);
    else if (e.ph === 'E') {
      const begin = open.get(thread)?.pop();
      if (begin && RENDERING.has(begin.name)) spans.push({ pid: e.pid, tid: e.tid, from: begin.ts, to: e.ts });
    }
  }
  return starts.map((start, i) => {
    const end = ends[i];
    if (!end) return NaN;
    // The union of the passes inside the window: a style pass may run inside a layout.
    let rendering = 0;
    let reached = start.ts;
    const inside = spans
      .filter((s) => s.pid === start.pid && s.tid === start.tid && s.to > start.ts && s.from < end.ts)
      .sort((a, b) => a.from - b.from);
    for (const s of inside) {
      const from = Math.max(s.from, reached);
      const to = Math.min(s.to, end.ts);
      if (to > from) rendering += to - from;
      reached = Math.max(reached, to);
    }
    return walls[i] - rendering / 1000;
  });
}

async function measure(open, query) {
  const page = await open();
  await page.goto(`${site.url}/index.html?${query}`);
  // Generating 105,000 messages takes minutes on a busy machine.
  await page.waitForFunction(() => window.__bench?.ready, null, { timeout: 600000 });
  await page.waitForFunction(() => document.querySelectorAll('.chat-message').length > 0, null, { timeout: 600000 });
  await page.waitForTimeout(1000);
  // Layouts and style recalculations per frame: near 1 when nothing in a scroll handler forces
  // one; unlike frame times, these counts do not depend on how busy the machine is.
  const cdp = page.cdp ?? (await page.context().newCDPSession(page));
  await cdp.send('Performance.enable');
  const counters = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const get = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
    return { layouts: get('LayoutCount'), styles: get('RecalcStyleCount') };
  };
  const scroll = async (pxPerS) => {
    const before = await counters();
    const run = await scrollOnce(pxPerS);
    const after = await counters();
    const frames = Math.max(1, run.intervals.length + 1);
    return { ...run, layoutsPerFrame: (after.layouts - before.layouts) / frames, stylesPerFrame: (after.styles - before.styles) / frames };
  };
  const scrollOnce = (pxPerS) =>
    page.evaluate(async (speed) => {
      const list = document.querySelector('.message-list, .plain-list');
      list.scrollTop = list.scrollHeight;
      await new Promise((r) => setTimeout(r, 300));
      const intervals = [];
      const nodes = [];
      const sampler = setInterval(() => nodes.push(document.getElementsByTagName('*').length), 250);
      let last = performance.now();
      const started = last;
      await new Promise((done) => {
        const step = (now) => {
          intervals.push(now - last);
          list.scrollTop -= (speed * (now - last)) / 1000;
          last = now;
          if (list.scrollTop <= 0 || now - started > 4000) done();
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      });
      clearInterval(sampler);
      return { intervals: intervals.slice(1), nodes: Math.max(...nodes, document.getElementsByTagName('*').length) };
    }, pxPerS);
  const slow = await scroll(2000);
  const fast = await scroll(7000);
  const drift = await page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const list = document.querySelector('.message-list, .plain-list');
    list.scrollTop = Math.min(list.scrollHeight / 2, 3000);
    for (let i = 0; i < 10; i++) await frame();
    let worst = 0;
    for (let i = 0; i < 100; i++) {
      const top = list.getBoundingClientRect().top;
      const el = [...list.querySelectorAll('[data-message-id]')].find((e) => e.getBoundingClientRect().top >= top);
      const id = el.dataset.messageId;
      const before = el.getBoundingClientRect().top - top;
      window.__bench.prepend(50);
      for (let k = 0; k < 3; k++) await frame();
      const now = list.querySelector(`[data-message-id="${id}"]`);
      worst = Math.max(worst, now ? Math.abs(now.getBoundingClientRect().top - top - before) : Infinity);
    }
    return worst;
  });
  // Fifteen live appends a frame apart (a median of five moved by a millisecond from run to run),
  // each timed in the page around its commit (wall time, which holds the layout the list forces
  // when it follows the end); answers them in order.
  const appendRuns = () =>
    page.evaluate(async (count) => {
      const list = document.querySelector('.message-list, .plain-list');
      list.scrollTop = list.scrollHeight;
      await new Promise((r) => setTimeout(r, 300));
      const runs = [];
      for (let i = 0; i < count; i++) {
        runs.push(window.__bench.append());
        await new Promise((r) => requestAnimationFrame(r));
      }
      return runs;
    }, APPENDS);
  const appendMs = median(await appendRuns());
  // As many more under a trace, for their script time; untraced above so the wall time is not slowed
  // by the tracing.
  const events = [];
  const collect = ({ value }) => events.push(...value);
  cdp.on('Tracing.dataCollected', collect);
  const traced = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['devtools.timeline', 'blink.user_timing'] }, transferMode: 'ReportEvents' });
  const tracedWalls = await appendRuns();
  await cdp.send('Tracing.end');
  await traced;
  cdp.off('Tracing.dataCollected', collect);
  const appendScriptMs = median(appendScriptTimes(events, tracedWalls));
  const measuredRows = await page.evaluate(() => (window.__bench.rowsMeasuredByAppend ? { measured: window.__bench.rowsMeasuredByAppend(), mounted: window.__bench.mountedRows() } : null));
  await page.close();
  const all = [...slow.intervals, ...fast.intervals];
  const perFrame = (key) => (slow[key] + fast[key]) / 2;
  return { p95: percentile(all, 95), p99: percentile(all, 99), nodes: Math.max(slow.nodes, fast.nodes), drift, appendMs, appendScriptMs, measuredRows, layouts: perFrame('layoutsPerFrame'), styles: perFrame('stylesPerFrame') };
}

// The goals met at 100,000 messages, kept: lower is better for each.
const KEPT = [
  { key: 'p95', label: 'p95 frame', goal: 16.7, unit: ' ms', noise: 0.5 },
  { key: 'nodes', label: 'nodes', goal: 4000, unit: '' },
  { key: 'drift', label: 'prepend drift', goal: 1, unit: ' px' },
  { key: 'appendScriptMs', label: 'append script', goal: 2, unit: ' ms', noise: 0.2 },
];
const kept = [];

try {
  const fmt = (v, d = 1) => (Number.isFinite(v) ? v.toFixed(d) : String(v));
  const ratio = (a, b) => (Number.isFinite(a) && b > 0 ? `${(a / b).toFixed(2)}x` : '-');
  for (const engine of engines) {
    const reference = await measure(engine.open, 'plain=1');
    console.log(`${engine.name.padEnd(26)}  p95 ms       p99 ms       nodes          prepend drift px   append ms     append script ms   layouts/frame  styles/frame`);
    const line = (label, r) =>
      console.log(
        `${label.padEnd(26)}  ${fmt(r.p95).padStart(5)} ${ratio(r.p95, reference.p95).padStart(6)}  ${fmt(r.p99).padStart(5)} ${ratio(r.p99, reference.p99).padStart(6)}  ${String(r.nodes).padStart(6)} ${ratio(r.nodes, reference.nodes).padStart(6)}  ${fmt(r.drift).padStart(8)}           ${fmt(r.appendMs, 2).padStart(6)} ${ratio(r.appendMs, reference.appendMs).padStart(6)}  ${fmt(r.appendScriptMs, 2).padStart(8)} ${ratio(r.appendScriptMs, reference.appendScriptMs).padStart(6)}     ${fmt(r.layouts, 2).padStart(12)}  ${fmt(r.styles, 2).padStart(12)}`,
      );
    line('plain list, 2,000 (ref)', reference);
    const figures = {};
    const rounds = [];
    for (const n of [1000, 10000, 100000]) {
      figures[n] = await measure(engine.open, `n=${n}`);
      line(`message list, ${n.toLocaleString('en')}`, figures[n]);
    }
    rounds.push(figures[100000]);
    for (let round = 1; round < ROUNDS; round++) {
      rounds.push(await measure(engine.open, 'n=100000'));
      line(`message list, 100,000 (${round + 1})`, rounds.at(-1));
    }
    console.log(`message list, 100,000 over ${rounds.length} rounds (min / median / max):`);
    for (const { key, label, goal, unit, noise } of KEPT) {
      const s = spread(rounds.map((r) => r[key]));
      console.log(`  ${label.padEnd(22)}${formatSpread(s).padStart(26)}   goal ≤ ${goal}`);
      kept.push({ label: `${engine.name}, 100,000: ${label}`, goal, best: s.min, median: s.median, unit, noise });
    }
    // Unlike the times, this count does not depend on how busy the machine is.
    for (const n of [1000, 10000, 100000]) {
      const m = figures[n].measuredRows;
      if (m) console.log(`rows measured by one append at ${n.toLocaleString('en')}: ${m.measured} of ${m.mounted} mounted`);
    }
    const nodesGrowth = figures[100000].nodes / figures[1000].nodes - 1;
    console.log(`nodes at 100,000 against 1,000: ${(nodesGrowth * 100).toFixed(1)} %`);
  }
  if (engines.length === 1) console.log('desktop shell: not measured (no test build of the shell in build/ or TUVIMO_BUILD_DIR)');
  checkKept(kept);
} finally {
  await browser.close();
  await site.close();
}
