// The tray's call controls from the shell's page: sync_call_controls with twenty input and twenty
// output devices, once unchanged (nothing rebuilt) and once with a changed list (both device
// submenus rebuilt), beside an empty command's round trip (is_call_ringing) in the same run. The
// tray shows on an XEmbed host (trayer) on the test display. Nothing asserted.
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
const shell = await launchShell({ display: display.display, home: home.home });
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
    return {
      empty: await time(() => invoke('is_call_ringing')),
      unchanged: await time(() => invoke('sync_call_controls', { state: same })),
      changed: await time((i) => invoke('sync_call_controls', { state: state(i + 1) })),
    };
  })()`);
  const line = (name, values) => `${name}: p50 ${pct(values, 50).toFixed(2)} ms, p99 ${pct(values, 99).toFixed(2)} ms`;
  const beyond = (values) => Math.max(0, pct(values, 50) - pct(times.empty, 50)).toFixed(2);
  console.log(`call controls over ${rounds} rounds`);
  console.log(`  ${line('empty command round trip (is_call_ringing)', times.empty)}`);
  console.log(`  ${line('sync_call_controls, 20 + 20 devices unchanged', times.unchanged)}; p50 beyond the empty trip ${beyond(times.unchanged)} ms (aim: under 1 ms)`);
  console.log(`  ${line('sync_call_controls, 20 + 20 devices changed', times.changed)}; p50 beyond the empty trip ${beyond(times.changed)} ms (aim: under 5 ms)`);
} finally {
  await shell.stop();
  tray.stop();
  home.remove();
  display.stop();
}
