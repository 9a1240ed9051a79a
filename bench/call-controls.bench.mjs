// The tray's call controls from the shell's page: sync_call_controls with twenty input and twenty
// output devices, once unchanged (nothing rebuilt) and once with a changed list (both device
// submenus rebuilt), and a click on the tray's mute entry through the page's mute to the next sync
// applied, each beside an empty command's round trip (is_call_ringing) in the same run. The tray
// shows on an XEmbed host (trayer) on the test display; the click is the test hooks' activation of
// the entry, as the desktop's would be. Nothing asserted.
//   node bench/call-controls.bench.mjs        (needs a build in build/ or TUVIMO_BUILD_DIR)
import { launchShell, makeHome, startDisplay } from '../tests/e2e/lib/desktop.mjs';
import { startTrayHost } from '../tests/e2e/desktop/tray-host.mjs';

const rounds = Number(process.env.BENCH_ROUNDS || 200);

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

const display = await startDisplay();
const tray = await startTrayHost(display.display);
const home = makeHome();
const shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
try {
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__');
  const times = await page.eval(`(async () => {
    const invoke = window.__TUVIMO_INTERNALS__.invoke;
    const keys = ['show', 'quit', 'mute', 'unmute', 'deafen', 'undeafen', 'cameraOn', 'cameraOff', 'leaveCall', 'inCall',
      'settings', 'status', 'statusOnline', 'statusIdle', 'statusDnd', 'statusInvisible', 'inputDevice', 'outputDevice', 'defaultDevice'];
    const labels = Object.fromEntries(keys.map((k) => [k, k]));
    const devices = (kind, round) => Array.from({ length: 20 }, (_, i) => ({ id: kind + '-' + i, label: kind + ' device ' + i + ' #' + round }));
    const state = (round) => ({ inCall: true, micMuted: false, deafened: false, cameraOn: false, presence: 'online', labels,
      inputDevices: devices('in', round), outputDevices: devices('out', round), selectedInput: 'in-3', selectedOutput: '' });
    const time = async (fn) => {
      const out = [];
      for (let i = 0; i < ${rounds} + 10; i++) {
        const start = performance.now();
        await fn(i);
        out.push(performance.now() - start);
      }
      return out.slice(10);
    };
    const same = state(0);
    await invoke('sync_call_controls', { state: same });
    const empty = await time(() => invoke('is_call_ringing'));
    const unchanged = await time(() => invoke('sync_call_controls', { state: same }));
    const changed = await time((i) => invoke('sync_call_controls', { state: state(i + 1) }));
    // The page's side of a mute, as the call-controls bridge carries it out: the action flips the
    // view's microphone and the new state goes back to the shell.
    await invoke('sync_call_controls', { state: same });
    let muted = false;
    let applied = null;
    const internals = window.__TUVIMO_INTERNALS__;
    const handler = internals.transformCallback((e) => {
      if (e.payload !== 'toggle-mute') return;
      muted = !muted;
      invoke('sync_call_controls', { state: { ...same, micMuted: muted } }).then(() => applied?.());
    });
    await invoke('plugin:event|listen', { event: 'tuvimo://call-control', target: { kind: 'Any' }, handler });
    const click = await time(() => new Promise((resolve, reject) => {
      applied = resolve;
      setTimeout(() => reject(new Error('no sync followed the tray click')), 5000);
      invoke('tuvimo_test_tray_activate', { id: 'mute' });
    }));
    const tray = await invoke('tuvimo_test_tray_state');
    const entry = tray?.menu.find((e) => e.id === 'mute');
    return { empty, unchanged, changed, click, check: entry ? entry.checked === muted : null };
  })()`);
  const line = (name, values) => `${name}: p50 ${pct(values, 50).toFixed(2)} ms, p99 ${pct(values, 99).toFixed(2)} ms`;
  const beyond = (values) => Math.max(0, pct(values, 50) - pct(times.empty, 50)).toFixed(2);
  console.log(`call controls over ${rounds} rounds`);
  console.log(`  ${line('empty command round trip (is_call_ringing)', times.empty)}`);
  console.log(`  ${line('sync_call_controls, 20 + 20 devices unchanged', times.unchanged)}; p50 beyond the empty trip ${beyond(times.unchanged)} ms (aim: under 1 ms)`);
  console.log(`  ${line('sync_call_controls, 20 + 20 devices changed', times.changed)}; p50 beyond the empty trip ${beyond(times.changed)} ms (aim: under 5 ms)`);
  console.log(`  ${line('tray mute click to the next sync applied', times.click)}; p50 beyond the empty trip ${beyond(times.click)} ms (aim: under 50 ms)`);
  if (times.check !== true) console.log(`  (the tray's mute check did not follow the last click: ${times.check})`);
} finally {
  await shell.stop();
  tray.stop();
  home.remove();
  display.stop();
}
