// Start-up, memory and idle CPU of the shell beside Chromium --app on the same web build, in one
// run on one Xvfb display. Each figure is printed as min / median / max for both, with the ratio of
// the medians (shell / Chromium), then the shell's
// start-up timeline and the memory per process. Memory is counted three ways per process tree:
// PSS, private dirty (what the tree alone has written; clean private pages are mostly the
// executable's file pages, which the kernel may drop), and the distinct physical pages the tree
// maps (each page once however many of its processes map it). The run fails (exit 1) when a kept
// figure is past its goal in every round.
//   node bench/startup-memory.bench.mjs       (needs the test build in build/ or TUVIMO_BUILD_DIR)
//   BENCH_ROUNDS=5 (default) rounds of each; a round is a cold start (fresh profile), a warm start
//   on the same profile, sign-in and 20 s of idle there, then the two extra windows.
//   BENCH_EXTRA_WINDOW_PAUSE_MS (3000): the pause between asking for the two extra windows.
//   BENCH_ONLY=extra-windows: only the extra windows, each round one start, sign-in, the shell's
//   spare loaded, then the two windows; prints their figures and the shell's timeline of each.
//   BENCH_ONLY=sign-in: only the cold and warm starts and the sign-in screen, with its CPU while the
//   phrases drift and once they have come to rest (BENCH_REST_AFTER_MS after the form, 38000).
//   BENCH_BASELINE=<an earlier build's executable> adds it as a third contestant, "before"
//   (BENCH_BASELINE_ENV: its extra environment as JSON); BENCH_SHELL_ENV likewise for the shell.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { closeSync, openSync, readFileSync, readSync, readdirSync, statSync } from 'node:fs';
import { checkKept, formatSpread, spread } from './lib/figures.mjs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { startDisplay, makeHome, launchShell, freePort, signInThroughScreen, BUILD_DIR, APP_ORIGIN } from '../tests/e2e/lib/desktop.mjs';
import { startReferenceServer } from '../tests/e2e/lib/reference-server.mjs';

// The CDP client of the end-to-end tests.
const CDP = createRequire(new URL('../tests/e2e/package.json', import.meta.url))('chrome-remote-interface');

const SHELL_ENV = JSON.parse(process.env.BENCH_SHELL_ENV || '{}');
const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);
const CPU_SECONDS = Number(process.env.BENCH_CPU_SECONDS || 10);
const SIGNED_IN_IDLE_MS = 20_000;
const EXTRA_WINDOW_PAUSE_MS = Number(process.env.BENCH_EXTRA_WINDOW_PAUSE_MS ?? 3000);
const ONLY = process.env.BENCH_ONLY || '';
if (ONLY && ONLY !== 'extra-windows' && ONLY !== 'sign-in') throw new Error(`BENCH_ONLY is "extra-windows", "sign-in" or unset, not "${ONLY}"`);
// The sign-in phrases drift for their first 35 s or so, then the screen is still.
const REST_AFTER_MS = Number(process.env.BENCH_REST_AFTER_MS || 38_000);
const CHROMIUM = process.env.TUVIMO_CHROMIUM || '/usr/bin/chromium';
const WEB_DIST = join(BUILD_DIR, 'web-dist');
const TICKS = 100; // USER_HZ on Linux
const step = (text) => { if (process.env.BENCH_VERBOSE) process.stderr.write(`[bench] ${text}\n`); };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const root = process.getuid?.() === 0;

// ---- The web build on loopback, served as a production host would: hashed assets cacheable.
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.webmanifest': 'application/manifest+json', '.png': 'image/png',
  '.ico': 'image/x-icon', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.wasm': 'application/wasm',
  '.mp3': 'audio/mpeg', '.wav': 'audio/wav', '.txt': 'text/plain',
};
async function serveWebBuild() {
  const base = resolve(WEB_DIST);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = normalize(join(base, path === '/' ? 'index.html' : path));
    if (!file.startsWith(base + sep)) return res.writeHead(403).end();
    try { if (!statSync(file).isFile()) throw new Error(); } catch { file = join(base, 'index.html'); }
    const cache = file.includes(`${sep}assets${sep}`) ? 'public, max-age=31536000, immutable' : 'no-cache';
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': cache });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// ---- Processes: the tree under a pid, its memory and CPU time.
function children() {
  const byParent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(name));
    } catch { /* gone */ }
  }
  return byParent;
}
function tree(pid) {
  const byParent = children();
  const out = [];
  const walk = (p) => { out.push(p); for (const c of byParent.get(p) ?? []) walk(c); };
  walk(pid);
  return out;
}
function kind(pid) {
  try {
    // Chromium rewrites its children's command lines into one blank-separated text.
    let args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
    if (args.length === 1) args = args[0].split(' ');
    const type = args.find((a) => a.startsWith('--type='))?.slice(7);
    if (type === 'utility') return `utility:${(args.find((a) => a.startsWith('--utility-sub-type=')) ?? '').split('.').pop()}`;
    if (type) return type;
    return args[0].split('/').pop();
  } catch { return '?'; }
}
function memoryOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
    return { pss: field('Pss'), priv: field('Private_Dirty') };
  } catch { return null; }
}
// The physical pages a process maps now (page frame numbers from its pagemap, readable as root),
// added to `frames`; answers false when the pagemap cannot be read. Only mappings with resident
// pages are read: the engine reserves terabytes of address space it never touches.
const PAGE = 4096;
function addFrames(pid, frames) {
  let fd = null;
  try {
    const smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
    fd = openSync(`/proc/${pid}/pagemap`, 'r');
    let range = null;
    for (const line of smaps.split('\n')) {
      const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
      if (head) { range = [parseInt(head[1], 16), parseInt(head[2], 16)]; continue; }
      if (!range || !line.startsWith('Rss:') || Number(line.slice(4).trim().split(' ')[0]) === 0) continue;
      const [from, to] = range;
      range = null;
      const pages = (to - from) / PAGE;
      const buffer = Buffer.alloc(pages * 8);
      const read = readSync(fd, buffer, 0, buffer.length, (from / PAGE) * 8);
      const entries = new BigUint64Array(buffer.buffer, buffer.byteOffset, read / 8);
      for (const entry of entries) {
        if (!(entry >> 63n)) continue; // not present
        const frame = entry & ((1n << 55n) - 1n);
        if (frame === 0n) return false; // frame numbers hidden (not root)
        frames.add(frame);
      }
    }
    return true;
  } catch (error) { return error.code === 'ENOENT' || error.code === 'ESRCH'; } finally { if (fd !== null) closeSync(fd); }
}
function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(f[11]) + Number(f[12]);
  } catch { return null; }
}
/** Memory of the whole tree in MB (PSS, private dirty, distinct physical pages), and per process (kB). */
function treeMemory(pid) {
  const procs = [];
  const frames = new Set();
  let distinct = true;
  for (const p of tree(pid)) {
    const m = memoryOf(p);
    if (m) procs.push({ pid: p, kind: kind(p), ...m });
    if (!addFrames(p, frames)) distinct = false;
  }
  const mb = (kb) => kb / 1024;
  return {
    pss: mb(procs.reduce((s, p) => s + p.pss, 0)), priv: mb(procs.reduce((s, p) => s + p.priv, 0)),
    distinct: distinct ? (frames.size * PAGE) / 2 ** 20 : NaN, procs,
  };
}
/** CPU of the whole tree over a window, in % of one core. */
async function treeCpu(pid, seconds = CPU_SECONDS) {
  const before = new Map(tree(pid).map((p) => [p, cpuTicks(p) ?? 0]));
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  let ticks = 0;
  for (const p of tree(pid)) ticks += (cpuTicks(p) ?? 0) - (before.get(p) ?? 0);
  return (ticks / TICKS / elapsed) * 100;
}
// Waits until every process of a tree has ended (a browser's helpers may outlive it briefly).
async function outlived(pids, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  let alive = pids;
  while (alive.length && Date.now() < deadline) {
    alive = alive.filter((p) => { try { process.kill(p, 0); return true; } catch { return false; } });
    if (alive.length) await sleep(50);
  }
  for (const p of alive) { try { process.kill(p, 'SIGKILL'); } catch { /* gone */ } }
}

// ---- Page probes (the same expressions for both).
const paintProbe = `(() => {
  const p = performance.getEntriesByName('first-contentful-paint')[0];
  return p ? performance.timeOrigin + p.startTime : 0;
})()`;
// The sign-in form accepts input once its e-mail field is in the document and enabled, has been
// through a frame, and the page's main thread runs the next task. The first probe installs a
// watcher, so the moment is the page's own even when the probe comes late.
const formProbe = `(() => {
  const ready = () => { const f = document.querySelector('#email'); return f && !f.disabled && !f.closest('fieldset:disabled'); };
  if (window.__benchForm) return window.__benchForm.at;
  const state = window.__benchForm = { at: 0 };
  const done = () => requestAnimationFrame(() => setTimeout(() => { state.at = performance.timeOrigin + performance.now(); }));
  if (ready()) { state.late = true; done(); return 0; }
  const observer = new MutationObserver(() => { if (ready()) { observer.disconnect(); done(); } });
  observer.observe(document, { subtree: true, childList: true, attributes: true });
  return 0;
})()`;
const navigationProbe = `(() => {
  const n = performance.getEntriesByType('navigation')[0];
  const o = performance.timeOrigin;
  const marks = Object.fromEntries(performance.getEntriesByType('mark').filter(m => m.name.startsWith('tuvimo:')).map(m => [m.name, o + m.startTime]));
  return {
    requestStart: o + n.requestStart, responseEnd: o + n.responseEnd,
    domInteractive: o + n.domInteractive, domContentLoaded: o + n.domContentLoadedEventEnd, marks,
  };
})()`;
// An extra window's page is drawn when its root has content and a frame has run after that.
const extraReadyProbe = `(() => {
  if (window.__benchExtra) return window.__benchExtra.at;
  const state = window.__benchExtra = { at: 0 };
  const check = () => {
    const r = document.getElementById('root');
    if (r && r.firstElementChild) requestAnimationFrame(() => { state.at = performance.timeOrigin + performance.now(); });
    else setTimeout(check, 5);
  };
  check();
  return 0;
})()`;

// The same moment, watched from before the ask in a page that is already there (the shell's
// spare window, which becomes the extra window): its root's first content, then a frame.
const extraArmProbe = `(() => {
  if (window.__benchExtra) return 0;
  const state = window.__benchExtra = { at: 0 };
  const r = document.getElementById('root');
  const done = () => requestAnimationFrame(() => { state.at = performance.timeOrigin + performance.now(); });
  if (r.firstElementChild) { done(); return 0; }
  const observer = new MutationObserver(() => { if (r.firstElementChild) { observer.disconnect(); done(); } });
  observer.observe(r, { childList: true });
  return 0;
})()`;

// The page's own marks (absolute ms), for the timeline of an extra window.
const marksProbe = `(() => {
  const o = performance.timeOrigin;
  return performance.getEntriesByType('mark').filter(m => m.name.startsWith('tuvimo:')).map(m => ({ name: 'page: ' + m.name, at: o + m.startTime }));
})()`;

async function waitPage(page, expression, timeoutMs = 60_000, interval = 20) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try { last = await page.eval(expression); if (last) return last; } catch (e) { last = e; }
    await sleep(interval);
  }
  throw new Error(`timed out: ${expression.slice(0, 80)} (${last})`);
}

function wrapClient(client) {
  return {
    client,
    async eval(expression) {
      const { result, exceptionDetails } = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description || exceptionDetails.text);
      return result.value;
    },
    waitFor(expression, timeoutMs) { return waitPage(this, expression, timeoutMs, 100); },
  };
}

async function pageOn(port, match, timeoutMs = 60_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const list = await CDP.List({ host: '127.0.0.1', port }).catch(() => null);
    const target = list?.find((t) => t.type === 'page' && match(t));
    if (target) {
      const client = await CDP({ host: '127.0.0.1', port, target });
      await client.Runtime.enable();
      return wrapClient(client);
    }
    await sleep(20);
  }
  throw new Error('no page');
}

async function pageWithLabel(port, label, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    for (const target of (await CDP.List({ host: '127.0.0.1', port })).filter((t) => t.type === 'page')) {
      const page = wrapClient(await CDP({ host: '127.0.0.1', port, target }));
      await page.client.Runtime.enable();
      if ((await page.eval('window.__TUVIMO_INTERNALS__?.metadata?.currentWindow?.label ?? ""')) === label) return page;
      await page.client.close();
    }
    await sleep(20);
  }
  throw new Error(`no page in the window ${label}`);
}

const MENU_LABEL = `message-menu-${'b3'.repeat(16)}`;
const SPARE_LABEL = 'spare-window';

// Every page whose window has that label now (none when there is no such window).
async function pagesWithLabel(port, label) {
  const found = [];
  for (const target of (await CDP.List({ host: '127.0.0.1', port })).filter((t) => t.type === 'page')) {
    const page = wrapClient(await CDP({ host: '127.0.0.1', port, target }));
    const current = await page.eval('window.__TUVIMO_INTERNALS__?.metadata?.currentWindow?.label ?? ""').catch(() => '');
    if (current === label) found.push(page); else await page.client.close();
  }
  return found;
}

// ---- The contestants: the same operations on each.
function shellContestant(display, name = 'shell', executable = undefined, extraEnv = {}) {
  return {
    name,
    async start(profile) {
      const spawnedAt = Date.now();
      const shell = await launchShell({
        display, home: profile, executable,
        // The spare window as a user's shell keeps it (the test harness switches it off).
        env: { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu', TUVIMO_STARTUP_TIMELINE: '1', TUVIMO_TEST_SPARE_WINDOW: '', ...SHELL_ENV, ...extraEnv },
      });
      const page = await pageOn(shell.port, (t) => t.url.startsWith(APP_ORIGIN));
      return {
        spawnedAt, pid: shell.child.pid, page, port: shell.port,
        spare: ({ ...SHELL_ENV, ...extraEnv }).TUVIMO_TEST_SPARE_WINDOW !== 'off',
        get log() { return shell.stderr + shell.stdout; },
        async stop() {
          const all = tree(shell.child.pid);
          await page.client.close().catch(() => {});
          await shell.stop();
          await outlived(all);
        },
        // Asked for by main as the client does (made hidden, then shown), until the page is drawn.
        async extraWindows() {
          const invoke = (cmd, args) => `window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`;
          const shown = [];
          for (const [create, args, windowLabel] of [
            ['create_audio_player_window', { height: 100 }, 'floating-audio-player'],
            ['create_message_menu_window', { label: MENU_LABEL }, MENU_LABEL],
          ]) {
            // A user opens one extra window at a time: the shell's spare, taken by the window
            // before, is made again in the meantime.
            if (shown.length) await sleep(EXTRA_WINDOW_PAUSE_MS);
            // A page the window will be drawn in that is there before the ask is watched from then:
            // found only once it is drawn, it would count the time the bench takes to find it.
            const spares = await pagesWithLabel(shell.port, SPARE_LABEL);
            for (const spare of spares) await spare.eval(extraArmProbe).catch(() => {});
            const askedAt = await page.eval(`(async () => { const t = performance.timeOrigin + performance.now(); await ${invoke(create, args)};
              await ${invoke('plugin:window|show', { label: windowLabel })}; return t; })()`);
            const extra = await pageWithLabel(shell.port, windowLabel);
            const ready = await waitPage(extra, extraReadyProbe, 20_000);
            // Where the time went: the shell's marks and the page's own, from the ask on.
            const pageMarks = await extra.eval(marksProbe).catch(() => []);
            const timeline = [...timelineOf(shell.stderr + shell.stdout, askedAt), ...pageMarks.map((m) => ({ ...m, at: m.at - askedAt }))]
              .filter((m) => m.at >= 0 && m.at <= ready - askedAt && !m.name.startsWith('served '));
            timeline.push({ name: 'page: drawn (root content, then a frame)', at: ready - askedAt });
            shown.push({ label: windowLabel, ms: ready - askedAt, spare: spares.length > 0, timeline });
            await extra.client.close();
            for (const spare of spares) await spare.client.close().catch(() => {});
          }
          return shown;
        },
      };
    },
  };
}

function chromiumContestant(display, url) {
  return {
    name: 'chromium',
    async start(profile) {
      const port = await freePort();
      const args = [
        `--app=${url}`, `--user-data-dir=${profile}`, `--remote-debugging-port=${port}`, '--disable-gpu',
        '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
        '--password-store=basic', '--window-size=1200,800',
      ];
      if (root) args.push('--no-sandbox');
      const env = { ...process.env, DISPLAY: display, HOME: profile };
      delete env.DBUS_SESSION_BUS_ADDRESS;
      const spawnedAt = Date.now();
      const child = spawn(CHROMIUM, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
      let log = '';
      child.stderr.on('data', (d) => { log += d; });
      const exited = new Promise((r) => child.on('exit', r));
      const page = await pageOn(port, (t) => t.url.startsWith(url));
      return {
        spawnedAt, pid: child.pid, page,
        get log() { return log; },
        async stop() {
          const all = tree(child.pid);
          await page.client.close().catch(() => {});
          child.kill('SIGTERM');
          const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
          await exited;
          clearTimeout(timer);
          await outlived(all);
        },
        // The same two pages in windows of their own, each told its window label as the shell does.
        async extraWindows() {
          const shown = [];
          for (const windowLabel of ['floating-audio-player', MENU_LABEL]) {
            if (shown.length) await sleep(EXTRA_WINDOW_PAUSE_MS);
            const askedAt = Date.now();
            const { targetId } = await page.client.Target.createTarget({ url: 'about:blank', newWindow: true });
            const client = await CDP({ host: '127.0.0.1', port, target: targetId });
            await client.Page.enable();
            await client.Runtime.enable();
            await client.Page.addScriptToEvaluateOnNewDocument({
              source: `window.__TUVIMO_INTERNALS__ = Object.freeze({ metadata: { currentWindow: { label: ${JSON.stringify(windowLabel)} },
                currentWebview: { label: ${JSON.stringify(windowLabel)} } }, invoke: () => Promise.reject('not available'),
                transformCallback: () => 0, unregisterCallback() {} });`,
            });
            await client.Page.navigate({ url });
            const extra = wrapClient(client);
            const ready = await waitPage(extra, extraReadyProbe, 20_000);
            shown.push({ label: windowLabel, ms: ready - askedAt });
            await client.close();
          }
          return shown;
        },
      };
    },
  };
}

// ---- One start: to first paint and to the form; memory and CPU at the sign-in screen.
async function measureStart(contestant, profile, { rest = false } = {}) {
  step(`${contestant.name}: start`);
  const run = await contestant.start(profile);
  await run.page.eval(formProbe);
  const paintAt = await waitPage(run.page, paintProbe);
  const formAt = await waitPage(run.page, formProbe);
  step(`${contestant.name}: form ready`);
  const navigation = await run.page.eval(navigationProbe);
  await sleep(2000);
  const memory = treeMemory(run.pid);
  const cpu = await treeCpu(run.pid);
  let restCpu = NaN;
  if (rest) {
    await sleep(Math.max(0, formAt + REST_AFTER_MS - Date.now()));
    restCpu = await treeCpu(run.pid);
  }
  return {
    run, paint: paintAt - run.spawnedAt, form: formAt - run.spawnedAt, navigation, memory, cpu, restCpu,
    timeline: timelineOf(run.log, run.spawnedAt),
  };
}

function timelineOf(log, spawnedAt) {
  const marks = [];
  for (const m of log.matchAll(/^\[Startup\] (.+?) at (\d+(?:\.\d+)?)(?: \((.*)\))?$/gm)) {
    marks.push({ name: m[1], at: Number(m[2]) - spawnedAt, detail: m[3] ?? '' });
  }
  return marks;
}

const median = (list) => {
  const s = list.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const display = await startDisplay();
const web = await serveWebBuild();
const server = await startReferenceServer({ quiet: true });
const contestants = [shellContestant(display.display)];
if (process.env.BENCH_BASELINE) {
  contestants.push(shellContestant(display.display, 'before', process.env.BENCH_BASELINE, JSON.parse(process.env.BENCH_BASELINE_ENV || '{}')));
}
contestants.push(chromiumContestant(display.display, web.url));
const results = Object.fromEntries(contestants.map((c) => [c.name, []]));
// The shell's spare window has loaded and waits to be taken over (made 15 s after main's page).
async function spareWaiting(run, timeoutMs = 60_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    for (const spare of await pagesWithLabel(run.port, SPARE_LABEL)) {
      const ready = await spare.eval(`performance.getEntriesByName('tuvimo:spare-ready').length > 0`).catch(() => false);
      await spare.client.close().catch(() => {});
      if (ready) return true;
    }
    await sleep(250);
  }
  return false;
}

// Only the extra windows: one start, sign-in, then the two windows as in a full round.
async function extraWindowsRound(contestant, round) {
  const { home, remove } = makeHome();
  const profile = contestant.name === 'chromium' ? join(home, 'profile') : home;
  let run = null;
  try {
    run = await contestant.start(profile);
    await run.page.eval(formProbe);
    await waitPage(run.page, formProbe);
    const who = { email: `bench${round}${contestant.name}@example.test`, username: `bench_${round}_${contestant.name}`, password: 'correct horse 1' };
    await server.control.createUser(who);
    await signInThroughScreen(run.page, { port: server.port, email: who.email, password: who.password }, '.chat-screen');
    if (run.spare && !(await spareWaiting(run))) process.stderr.write(`round ${round + 1} ${contestant.name}: no spare window waited\n`);
    await sleep(2000);
    const shown = await run.extraWindows();
    step(`${contestant.name}: extra windows ${JSON.stringify(shown.map(({ timeline, ...rest }) => rest))}`);
    results[contestant.name].push({ shown });
  } catch (error) {
    process.stderr.write(`round ${round + 1} ${contestant.name} failed: ${error.stack}\n`);
  } finally {
    await run?.stop().catch(() => {});
    try { remove(); } catch { /* a helper still writing; the folder is temporary */ }
  }
  process.stderr.write(`round ${round + 1}/${ROUNDS} ${contestant.name} done\n`);
}

// Signed in through the screen: memory and CPU 20 s after, then with the two extra windows.
async function signedInFigures(contestant, round, run) {
  const who = { email: `bench${round}${contestant.name}@example.test`, username: `bench_${round}_${contestant.name}`, password: 'correct horse 1' };
  await server.control.createUser(who);
  await signInThroughScreen(run.page, { port: server.port, email: who.email, password: who.password }, '.chat-screen');
  step(`${contestant.name}: signed in`);
  await sleep(SIGNED_IN_IDLE_MS);
  const signedMemory = treeMemory(run.pid);
  const signedCpu = await treeCpu(run.pid);
  const shown = await run.extraWindows();
  step(`${contestant.name}: extra windows ${JSON.stringify(shown)}`);
  await sleep(2000);
  const extraMemory = treeMemory(run.pid);
  const extraCpu = await treeCpu(run.pid);
  return { signedMemory, signedCpu, shown, extraMemory, extraCpu };
}

try {
  for (let round = 0; round < ROUNDS && ONLY === 'extra-windows'; round++) {
    for (const contestant of contestants) await extraWindowsRound(contestant, round);
  }
  for (let round = 0; round < ROUNDS && ONLY !== 'extra-windows'; round++) {
    for (const contestant of contestants) {
      const { home, remove } = makeHome();
      const profile = contestant.name === 'chromium' ? join(home, 'profile') : home;
      let warm = null;
      try {
        const cold = await measureStart(contestant, profile);
        await cold.run.stop();
        warm = await measureStart(contestant, profile, { rest: ONLY === 'sign-in' });
        results[contestant.name].push({ cold, warm, ...(ONLY === 'sign-in' ? {} : await signedInFigures(contestant, round, warm.run)) });
      } catch (error) {
        process.stderr.write(`round ${round + 1} ${contestant.name} failed: ${error.stack}\n`);
      } finally {
        await warm?.run.stop().catch(() => {});
        try { remove(); } catch { /* a helper still writing; the folder is temporary */ }
      }
      process.stderr.write(`round ${round + 1}/${ROUNDS} ${contestant.name} done\n`);
    }
  }
} finally {
  await server.stop();
  web.close();
  display.stop();
}

// ---- Report.
const allRows = [
  ['cold start → first contentful paint (ms)', (r) => r.cold.paint, 'start'],
  ['cold start → sign-in form accepts input (ms)', (r) => r.cold.form, 'start'],
  ['warm start → first contentful paint (ms)', (r) => r.warm.paint, 'start'],
  ['warm start → sign-in form accepts input (ms)', (r) => r.warm.form, 'start'],
  ['sign-in screen (cold): PSS, whole tree (MB)', (r) => r.cold.memory.pss, 'start'],
  ['sign-in screen (warm): PSS, whole tree (MB)', (r) => r.warm.memory.pss, 'start'],
  ['sign-in screen (warm): private dirty (MB)', (r) => r.warm.memory.priv, 'start'],
  ['sign-in screen (warm): distinct pages (MB)', (r) => r.warm.memory.distinct, 'start'],
  [`sign-in screen: CPU over ${CPU_SECONDS} s (% of a core)`, (r) => r.warm.cpu, 'start'],
  [`sign-in screen at rest: CPU over ${CPU_SECONDS} s (%)`, (r) => r.warm.restCpu, 'rest'],
  ['signed in, 20 s after: PSS (MB)', (r) => r.signedMemory.pss, 'full'],
  ['signed in, 20 s after: private dirty (MB)', (r) => r.signedMemory.priv, 'full'],
  ['signed in, 20 s after: distinct pages (MB)', (r) => r.signedMemory.distinct, 'full'],
  [`signed in: CPU over ${CPU_SECONDS} s (% of a core)`, (r) => r.signedCpu, 'full'],
  ['with both extra windows: PSS (MB)', (r) => r.extraMemory.pss, 'full'],
  ['with both extra windows: private dirty (MB)', (r) => r.extraMemory.priv, 'full'],
  [`with both extra windows: CPU over ${CPU_SECONDS} s (%)`, (r) => r.extraCpu, 'full'],
  ['floating player asked → drawn (ms)', (r) => r.shown[0].ms, 'extra'],
  ['message menu asked → drawn (ms)', (r) => r.shown[1].ms, 'extra'],
];
const shownGroups = { 'extra-windows': ['extra'], 'sign-in': ['start', 'rest'], '': ['start', 'full', 'extra'] }[ONLY];
const rows = allRows.filter(([, , group]) => shownGroups.includes(group));
const fmt = (v) => (Number.isFinite(v) ? v.toFixed(v >= 100 ? 0 : 1) : '—');
const safe = (list, pick) => list.map((r) => { try { return pick(r); } catch { return NaN; } });
const figure = (name, pick) => spread(safe(results[name] ?? [], pick));
console.log(`\nmin / median / max over ${ROUNDS} rounds; ratio of the medians (shell: ${BUILD_DIR}/tuvimo; reference: ${CHROMIUM} --app on the same web build over loopback)`);
const names = Object.keys(results);
console.log(`${'figure'.padEnd(50)}${names.map((n) => n.padStart(22)).join('')}${names.filter((n) => n !== 'chromium').map((n) => `${n}/chr`.padStart(12)).join('')}`);
for (const [label, pick] of rows) {
  const spreads = Object.fromEntries(names.map((n) => [n, figure(n, pick)]));
  // A ratio to a reference at zero says nothing (0 / 0 at rest), so it shows as a dash.
  const ratio = (n) => (spreads.chromium.median > 0 ? (spreads[n].median / spreads.chromium.median).toFixed(2) : '—');
  const ratios = names.filter((n) => n !== 'chromium').map((n) => ratio(n).padStart(12));
  console.log(`${label.padEnd(50)}${names.map((n) => formatSpread(spreads[n]).padStart(22)).join('')}${ratios.join('')}`);
}

// What is met and kept: each extra window drawn within 150 ms; the sign-in screen no busier than
// Chromium's, and still once its phrases have rested; a still window of any kind (signed in, and
// with both extra windows open) under half a percent of a core.
const ratioKept = (label, pick, goal) => {
  const shell = figure('shell', pick);
  const reference = figure('chromium', pick).median;
  return { label: `${label} (shell / chromium)`, goal, best: shell.min / reference, median: shell.median / reference, unit: '×' };
};
const absoluteKept = (label, pick, goal, unit) => {
  const shell = figure('shell', pick);
  return { label, goal, best: shell.min, median: shell.median, unit };
};
const kept = [];
if (shownGroups.includes('extra')) {
  kept.push(absoluteKept('floating player asked → drawn', (r) => r.shown[0].ms, 150, ' ms'));
  kept.push(absoluteKept('message menu asked → drawn', (r) => r.shown[1].ms, 150, ' ms'));
}
if (shownGroups.includes('full')) {
  kept.push(absoluteKept('signed in, still, CPU', (r) => r.signedCpu, 0.5, ' %'));
  kept.push(absoluteKept('with both extra windows, still, CPU', (r) => r.extraCpu, 0.5, ' %'));
}
if (shownGroups.includes('start')) kept.push(ratioKept('sign-in screen CPU', (r) => r.warm.cpu, 1));
if (shownGroups.includes('rest')) kept.push(absoluteKept('sign-in screen at rest, CPU', (r) => r.warm.restCpu, 0.5, ' %'));
checkKept(kept);

// Each extra window's timeline in the shell: the median of each mark after the ask.
for (const [index, title] of [[0, 'floating player'], [1, 'message menu']]) {
  const runs = results.shell.map((r) => r.shown?.[index]).filter(Boolean);
  if (!runs.length) continue;
  const names = [...new Set(runs.flatMap((s) => s.timeline.map((m) => m.name)))];
  const lines = names.map((name) => [name, median(runs.map((s) => s.timeline.find((m) => m.name === name)?.at))]).sort((x, y) => x[1] - y[1]);
  console.log(`\nShell timeline, ${title} (ms after the ask, medians; ${runs.filter((s) => s.spare).length}/${runs.length} drawn in the spare)`);
  for (const [name, at] of lines) console.log(`  ${fmt(at).padStart(7)}  ${name}`);
}

// The shell's start-up timeline: the median of each mark over the cold and over the warm starts.
for (const which of ONLY === 'extra-windows' ? [] : ['cold', 'warm']) {
  const starts = results.shell.map((r) => r[which]);
  if (!starts.length) continue;
  const names = [...new Set(starts.flatMap((s) => s.timeline.map((m) => m.name)))];
  const nav = (pick) => median(starts.map((s) => pick(s.navigation) - s.run.spawnedAt));
  const lines = [
    ...names.map((name) => [name, median(starts.map((s) => s.timeline.find((m) => m.name === name)?.at))]),
    ['page: request of index.html', nav((n) => n.requestStart)],
    ['page: index.html received', nav((n) => n.responseEnd)],
    ['page: document parsed (dom interactive)', nav((n) => n.domInteractive)],
    ['page: entry scripts run (DOMContentLoaded end)', nav((n) => n.domContentLoaded)],
    ...[...new Set(starts.flatMap((s) => Object.keys(s.navigation.marks)))].map((mark) => [`page: ${mark}`, nav((n) => n.marks[mark] ?? NaN)]),
    ['page: first contentful paint', median(starts.map((s) => s.paint))],
    ['page: sign-in form accepts input', median(starts.map((s) => s.form))],
  ].filter(([name]) => !name.startsWith('served ') || names.length < 40).sort((x, y) => (x[1] || 0) - (y[1] || 0));
  console.log(`\nShell start-up timeline, ${which} (ms after spawn, medians)`);
  for (const [name, at] of lines) console.log(`  ${fmt(at).padStart(7)}  ${name}`);
}
const notes = results.shell.at(-1)?.warm?.timeline.filter((m) => m.detail && !m.name.startsWith('served ')) ?? [];
if (notes.length) {
  console.log('\nShell notes of the last warm start:');
  for (const m of notes) console.log(`  ${m.name}: ${m.detail}`);
}

// Memory per process at the sign-in screen and with the extra windows (last round of each).
for (const name of Object.keys(results)) {
  const last = results[name].at(-1);
  if (!last?.warm) continue;
  console.log(`\nMemory per process, ${name}: sign-in screen / signed in with both extra windows (count× PSS · private, MB)`);
  const group = (procs) => {
    const by = new Map();
    for (const p of procs) {
      const e = by.get(p.kind) ?? { n: 0, pss: 0, priv: 0 };
      e.n++; e.pss += p.pss / 1024; e.priv += p.priv / 1024; by.set(p.kind, e);
    }
    return by;
  };
  const a = group(last.warm.memory.procs), b = group(last.extraMemory?.procs ?? []);
  const cell = (e) => (e ? `${e.n}× ${e.pss.toFixed(0)} · ${e.priv.toFixed(0)}` : '—');
  for (const k of new Set([...a.keys(), ...b.keys()])) console.log(`  ${k.padEnd(28)}${cell(a.get(k)).padStart(18)}${cell(b.get(k)).padStart(18)}`);
}
