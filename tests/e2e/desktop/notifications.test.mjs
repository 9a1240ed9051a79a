// A page notification reaches the desktop's notification server: a private session bus with a
// stand-in for org.freedesktop.Notifications that records every call. This server offers no
// "inline-reply", so a message toast there has no reply path.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell } from '../lib/desktop.mjs';
import { startNotificationServer } from '../lib/notification-server.mjs';

let display;
let server;
let home;
let shell;
let page;
before(async () => {
  display = await startDisplay();
  server = await startNotificationServer({ capabilities: ['body', 'body-markup'] });
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { XDG_RUNTIME_DIR: server.runtimeDir } });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
});
after(async () => {
  await shell?.stop();
  home?.remove();
  server?.stop();
  display?.stop();
});

test('the page Notification constructor shows the notification on the desktop server', async () => {
  const facts = await page.eval(`(async () => {
    const before = Notification.permission;
    try { Notification.permission = 'denied'; } catch (e) {}
    const requested = await Notification.requestPermission();
    const granted = await window.__TUVIMO_INTERNALS__.invoke('plugin:notification|is_permission_granted');
    const state = await window.__TUVIMO_INTERNALS__.invoke('plugin:notification|permission_state');
    const n = new Notification('Привет', { body: 'Новое сообщение', icon: 'https://example.invalid/x.png', tag: 't1' });
    return { before, after: Notification.permission, requested, granted, state, title: n.title, body: n.body };
  })()`);
  assert.deepEqual(facts, {
    before: 'granted', after: 'granted', requested: 'granted', granted: true, state: 'granted',
    title: 'Привет', body: 'Новое сообщение',
  });
  const [first] = await server.waitForNotifies(1);
  assert.deepEqual(first, {
    member: 'Notify', id: 1, appName: 'Tuvimo', replacesId: 0, icon: '', summary: 'Привет', body: 'Новое сообщение',
    actions: [], hints: { 'desktop-entry': 'com.tuvimo.app' }, timeout: -1,
  });

  // A text as options sends only the title; the service answers once the server has.
  const answer = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:notification|notify', { options: 'Только заголовок' })
    .then(v => ({ ok: true, v }), e => ({ ok: false, e }))`);
  assert.deepEqual(answer, { ok: true, v: null });
  const [, second] = server.notifies();
  assert.equal(second.summary, 'Только заголовок');
  assert.equal(second.body, '');

  // This server reads body markup: a sender's text reaches it escaped, the summary as it is.
  await page.eval(`window.__TUVIMO_INTERNALS__.invoke('plugin:notification|notify',
    { options: { title: 'Tom & <Jerry>', body: '<a href="https://x.invalid">Tom & Jerry</a> <b>1 > 0</b>' } })`);
  const third = server.notifies()[2];
  assert.equal(third.summary, 'Tom & <Jerry>');
  assert.equal(third.body, '&lt;a href="https://x.invalid"&gt;Tom &amp; Jerry&lt;/a&gt; &lt;b&gt;1 &gt; 0&lt;/b&gt;');
});

test('without "inline-reply" a message toast has no reply box, and a reply signal reaches nobody', async () => {
  await page.eval(`(async () => {
    const t = window.__TUVIMO_INTERNALS__;
    window.__toastActions = [];
    await t.invoke('plugin:event|listen', { event: 'tuvimo://toast-action', target: { kind: 'Any' },
      handler: t.transformCallback((e) => window.__toastActions.push(e.payload)) });
  })()`);
  const before = server.notifies().length;
  const shown = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('show_message_toast', { toast: {
    tag: 'msg-1', title: 'Новое сообщение', body: 'Ann: hi', replyPlaceholder: 'Ответить…', sendLabel: 'Отправить', silent: true } })`);
  assert.equal(shown, true);
  const toast = (await server.waitForNotifies(before + 1)).at(-1);
  assert.deepEqual(toast.actions, ['default', '']);
  assert.deepEqual(toast.hints, { 'suppress-sound': true, 'desktop-entry': 'com.tuvimo.app' });
  server.replied(toast.id, 'hi');
  server.actionInvoked(toast.id, 'default');
  await page.waitFor('window.__toastActions.length > 0');
  assert.deepEqual(await page.eval('window.__toastActions'), [{ tag: 'msg-1', action: 'open' }]);
});

test('a notification sent with a registered action type comes back with its extra when clicked, and raises main', async () => {
  await page.eval(`(async () => {
    const t = window.__TUVIMO_INTERNALS__;
    window.__performed = [];
    const id = t.transformCallback((frame) => window.__performed.push(frame.message));
    await t.invoke('plugin:notification|register_action_types', { types: [{ id: 'tuvimo-open', actions: [{ id: 'open', title: 'Открыть' }] }] });
    await t.invoke('plugin:notification|register_listener', { event: 'actionPerformed', handler: '__CHANNEL__:' + id });
    await t.invoke('plugin:window|hide', { label: 'main' });
    await t.invoke('plugin:notification|notify', { options: { title: 'Новое сообщение', body: 'Ann: hi', actionTypeId: 'tuvimo-open',
      channelId: 'messages', extra: { tuvimoClick: '{"type":"message","channelId":5}' } } });
    await t.invoke('plugin:notification|notify', { options: { title: 'plain' } });
  })()`);
  const [clickable, plain] = server.notifies().slice(-2);
  assert.deepEqual(clickable.actions, ['default', 'Открыть']);
  assert.deepEqual(plain.actions, []);
  server.actionInvoked(plain.id, 'default');
  server.actionInvoked(4242, 'default');
  server.actionInvoked(clickable.id, 'default');
  await page.waitFor('window.__performed.length > 0');
  const [performed] = await page.eval('window.__performed');
  assert.equal(performed.actionId, 'tap');
  assert.deepEqual(performed.notification.extra, { tuvimoClick: '{"type":"message","channelId":5}' });
  assert.equal(performed.notification.id, clickable.id);
  await page.waitFor(`window.__TUVIMO_INTERNALS__.invoke('plugin:window|is_visible', { label: 'main' })`);
  assert.equal((await page.eval('window.__performed')).length, 1, 'the other ids reached nobody');

  // A click the moment the server has answered, before the shell's sending thread is back.
  server.afterNotify = (call) => server.actionInvoked(call.id, 'default');
  try {
    await page.eval(`Promise.all(Array.from({ length: 12 }, (_, i) => window.__TUVIMO_INTERNALS__.invoke('plugin:notification|notify',
      { options: { title: 'n' + i, actionTypeId: 'tuvimo-open', extra: { i } } })))`);
    await page.waitFor('window.__performed.length >= 13').catch(async (e) => {
      throw new Error(`${e.message}; performed ${JSON.stringify(await page.eval('window.__performed'))}`);
    });
    const quick = (await page.eval('window.__performed')).slice(1).map((p) => p.notification.extra.i);
    assert.deepEqual(quick.sort((a, b) => a - b), Array.from({ length: 12 }, (_, i) => i));
  } finally {
    server.afterNotify = undefined;
  }
});
