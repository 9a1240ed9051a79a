// Global hotkeys: an XTest key press (xdotool) until its `tuvimo://hotkey` event reaches the
// shell's page, p50/p99 over 1000 presses, beside the same press read as a raw XInput 2 event by a
// bare Xlib client in the same run (aim: p99 under 20 ms); and the hook thread's CPU at idle and
// at 30 keys a second. Nothing asserted.
//   node bench/hotkeys.bench.mjs        (needs a build in build/ or TUVIMO_BUILD_DIR)
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD_DIR, launchShell, makeHome, startDisplay, until } from '../tests/e2e/lib/desktop.mjs';

const presses = Number(process.env.BENCH_PRESSES || 1000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => Number(process.hrtime.bigint()) / 1e6;
const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

const display = await startDisplay();
const home = makeHome();
const shell = await launchShell({ display: display.display, home: home.home });
const reader = spawn(join(BUILD_DIR, 'tuvimo-raw-keys'), [], { env: { ...process.env, DISPLAY: display.display }, stdio: ['ignore', 'pipe', 'inherit'] });
try {
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__');
  // Each press event reaches this process at once through a binding.
  let onPageEvent = () => {};
  await page.client.Runtime.addBinding({ name: '__benchHotkey' });
  page.client.Runtime.on('bindingCalled', ({ name, payload }) => { if (name === '__benchHotkey') onPageEvent(payload); });
  await page.eval(`(async () => {
    const internals = window.__TUVIMO_INTERNALS__;
    const handler = internals.transformCallback((e) => { if (e.payload.pressed) window.__benchHotkey(e.payload.id); });
    await internals.invoke('plugin:event|listen', { event: 'tuvimo://hotkey', target: { kind: 'Any' }, handler });
    return internals.invoke('set_global_hotkeys', { bindings: [{ id: 'bench', keys: [123] }] });
  })()`);

  let onRawPress = () => {};
  let readerOut = '';
  reader.stdout.on('data', (d) => {
    readerOut += d;
    for (let at = readerOut.indexOf('\n'); at >= 0; at = readerOut.indexOf('\n')) {
      const line = readerOut.slice(0, at);
      readerOut = readerOut.slice(at + 1);
      if (line.startsWith('press ')) onRawPress();
    }
  });
  let ready = false;
  reader.stdout.once('data', () => { ready = true; });
  await until(() => ready, 'the bare reader');

  const press = (key = 'F12') => new Promise((resolve) => {
    spawn('xdotool', ['key', key], { env: { ...process.env, DISPLAY: display.display }, stdio: 'ignore' }).on('exit', resolve);
  });

  /** One press: ms until the raw reader saw it and until the page got its event. */
  async function timedPress() {
    const start = now();
    let raw = null;
    let shown = null;
    const both = new Promise((resolve) => {
      onRawPress = () => { raw ??= now() - start; if (shown !== null) resolve(); };
      onPageEvent = () => { shown ??= now() - start; if (raw !== null) resolve(); };
    });
    await press();
    await Promise.race([both, sleep(2000)]);
    return { raw, shown };
  }

  // The hook in place: a press comes through.
  await until(async () => (await timedPress()).shown !== null, 'the hook in place', 30000);
  const raw = [];
  const shown = [];
  for (let i = 0; i < presses; i++) {
    const t = await timedPress();
    if (t.raw !== null) raw.push(t.raw);
    if (t.shown !== null) shown.push(t.shown);
  }

  // The hook thread's CPU time in ms (its name is cut to 15 bytes).
  const hookThread = readdirSync(`/proc/${shell.child.pid}/task`).find((tid) =>
    readFileSync(`/proc/${shell.child.pid}/task/${tid}/comm`, 'utf8').startsWith('tuvimo-hotkey-h'));
  const cpuMs = () => {
    const stat = readFileSync(`/proc/${shell.child.pid}/task/${hookThread}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) * 10;
  };
  const spell = 10000;
  let before = cpuMs();
  await sleep(spell);
  const idle = (cpuMs() - before) / (spell / 1000);
  before = cpuMs();
  const started = now();
  for (let i = 0; now() - started < spell; i++) {
    void press('F11');
    await sleep(Math.max(0, started + (i + 1) * (1000 / 30) - now()));
  }
  const busy = (cpuMs() - before) / (spell / 1000);

  console.log(`press → page event over ${shown.length} presses: p50 ${pct(shown, 50).toFixed(2)} ms, p99 ${pct(shown, 99).toFixed(2)} ms (aim p99 < 20 ms)`);
  console.log(`press → bare XInput 2 reader over ${raw.length} presses: p50 ${pct(raw, 50).toFixed(2)} ms, p99 ${pct(raw, 99).toFixed(2)} ms`);
  console.log(`hook thread CPU: idle ${idle.toFixed(1)} ms/s, at 30 keys/s ${busy.toFixed(1)} ms/s`);
  console.log(`missed: page ${presses - shown.length}, bare reader ${presses - raw.length}`);
} finally {
  reader.kill('SIGTERM');
  await shell.stop();
  home.remove();
  display.stop();
}
