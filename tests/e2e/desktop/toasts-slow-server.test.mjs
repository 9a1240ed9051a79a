// A slow notification server: the page gives a toast 4 s before it shows a notice of its own, so
// the shell answers within that however slowly the server answers, and a toast the server shows
// after the shell stopped waiting for it is withdrawn: the user never gets both.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchShell, makeHome, startDisplay, until } from '../lib/desktop.mjs';
import { startNotificationServer } from '../lib/notification-server.mjs';

const PAGE_RACE_MS = 4000;
let display;
let notifications;
let home;
let shell;
let page;

before(async () => {
  [display, notifications] = await Promise.all([
    startDisplay(),
    // Capabilities later than the shell waits for them, every Notify later than the page's race.
    startNotificationServer({ delays: { GetCapabilities: 2500, Notify: 6000 } }),
  ]);
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { XDG_RUNTIME_DIR: notifications.runtimeDir } });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__');
});

after(async () => {
  await shell?.stop();
  notifications?.stop();
  home?.remove();
  display?.stop();
});

// The command as the page makes it, timed on the page's own clock.
const showToast = (tag) =>
  page.eval(`(async () => {
    const began = performance.now();
    const toast = { tag: ${JSON.stringify(tag)}, title: 'Новое сообщение', body: 'Ann: hi', replyPlaceholder: '', sendLabel: 'Отправить', silent: true };
    const answer = await window.__TUVIMO_INTERNALS__.invoke('show_message_toast', { toast })
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
    return { ...answer, took: performance.now() - began };
  })()`);

test('a toast answers within the page\'s race; the late one is withdrawn; the capabilities are asked once', async () => {
  for (const [index, tag] of ['msg-1', 'msg-2'].entries()) {
    const answer = await showToast(tag);
    assert.equal(answer.ok, false, `toast ${tag} reported shown although the server had not answered: ${JSON.stringify(answer)}`);
    assert.ok(answer.took < PAGE_RACE_MS, `toast ${tag} answered after ${Math.round(answer.took)} ms, past the page's race`);
    const id = index + 1;
    await until(() => notifications.closed().includes(id), `the late toast ${id} withdrawn (closed: ${JSON.stringify(notifications.closed())})`);
  }
  assert.equal(notifications.calls.filter((c) => c.member === 'GetCapabilities').length, 1);
});
