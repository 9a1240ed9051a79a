// A message toast from the page to the desktop's notification server: show_message_toast invoked
// in the shell's page until its Notify is recorded by a stand-in server (which answers at once),
// beside a bare D-Bus Notify round trip to the same server from this process and the page's round
// trip of a command that does nothing (what any command costs before its own work). Nothing asserted.
//   node bench/toasts.bench.mjs        (needs a build in build/ or TUVIMO_BUILD_DIR)
import { launchShell, makeHome, startDisplay } from '../tests/e2e/lib/desktop.mjs';
import { ownBusName, Writer } from '../tests/e2e/lib/dbus-stand-in.mjs';
import { startNotificationServer } from '../tests/e2e/lib/notification-server.mjs';

const shows = Number(process.env.BENCH_SHOWS || 200);

const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

const display = await startDisplay();
const notifications = await startNotificationServer();
const home = makeHome();
const shell = await launchShell({ display: display.display, home: home.home, env: { XDG_RUNTIME_DIR: notifications.runtimeDir } });
try {
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__');
  // The page's times, from before the invoke to its answer, which comes once Notify answered.
  const toastMs = await page.eval(`(async () => {
    const times = [];
    for (let i = 0; i < ${shows + 10}; i++) {
      const start = performance.now();
      await window.__TUVIMO_INTERNALS__.invoke('show_message_toast', { toast: {
        tag: 'msg-' + i, title: 'Новое сообщение', body: 'Ann: hello ' + i, replyPlaceholder: 'Ответить…', sendLabel: 'Отправить', silent: true } });
      times.push(performance.now() - start);
    }
    return times.slice(10);
  })()`);
  // The page's round trip of a command that does nothing (the cost every command pays).
  const emptyMs = await page.eval(`(async () => {
    const times = [];
    for (let i = 0; i < ${shows + 10}; i++) {
      const start = performance.now();
      await window.__TUVIMO_INTERNALS__.invoke('is_call_ringing');
      times.push(performance.now() - start);
    }
    return times.slice(10);
  })()`);

  const caller = await ownBusName(`${notifications.runtimeDir}/bus`, 'com.tuvimo.Bench', () => {});
  const target = { destination: 'org.freedesktop.Notifications', path: '/org/freedesktop/Notifications', interface: 'org.freedesktop.Notifications', member: 'Notify' };
  const bareMs = [];
  for (let i = 0; i < shows + 10; i++) {
    const start = process.hrtime.bigint();
    await caller.call(target, 'susssasa{sv}i', (w) => {
      w.string('Tuvimo'); w.u32(0); w.string(''); w.string('Новое сообщение'); w.string(`Ann: hello ${i}`);
      const actions = new Writer();
      for (const a of ['default', '', 'inline-reply', 'Отправить']) actions.string(a);
      const bytes = actions.buffer();
      w.u32(bytes.length); w.raw(bytes);
      w.u32(0); w.pad(8); // no hints
      w.u32(-1);
    });
    if (i >= 10) bareMs.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  caller.close();

  const line = (name, values) => `${name}: p50 ${pct(values, 50).toFixed(2)} ms, p99 ${pct(values, 99).toFixed(2)} ms`;
  console.log(`toasts over ${shows} shows`);
  console.log(`  ${line('show_message_toast, page to Notify and back', toastMs)}`);
  console.log(`  ${line('empty command round trip (is_call_ringing)', emptyMs)}`);
  console.log(`  ${line('bare Notify round trip', bareMs)}`);
  console.log(`  ratio p50 ${(pct(toastMs, 50) / pct(bareMs, 50)).toFixed(2)}x, p99 ${(pct(toastMs, 99) / pct(bareMs, 99)).toFixed(2)}x (aim: within 1.5x)`);
  // The shell's own share: the toast beyond what any command costs, against the bare Notify.
  console.log(`  beyond the empty command, p50 ${((pct(toastMs, 50) - pct(emptyMs, 50)) / pct(bareMs, 50)).toFixed(2)}x the bare Notify`);
} finally {
  await shell.stop();
  notifications.stop();
  home.remove();
  display.stop();
}
