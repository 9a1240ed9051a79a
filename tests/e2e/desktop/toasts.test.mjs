// The shell's toasts on a stand-in notification server that offers "inline-reply": the exact
// Notify calls of a reply toast and a call toast, the server's signals turned into
// tuvimo://toast-action (filtered by our ids), the window requests they make, hiding the call
// toasts; then the whole path with a signed-in client and a second one in Chromium: a message
// raises a toast, its reply posts as a reply, its click opens the chat, a call toast's decline
// rejects the call on the server.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { launchShell, makeHome, onDisplayChecked, signInThroughScreen, startDisplay, until } from '../lib/desktop.mjs';
import { startNotificationServer } from '../lib/notification-server.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, openChatChannel, signedInWithHooks } from '../browser/sign-in-steps.mjs';

let display;
let notifications;
let home;
let shell;
let page;
let server;
let client;

const invoke = (cmd, args = {}) =>
  page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})
    .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }))`);
// Focused as the user sees it: the shell says so, or the display's input focus is on its window
// (openbox sometimes focuses a window shown again without the toolkit hearing of it at once).
const xFocusOnShell = () => {
  try {
    const focus = onDisplayChecked(display.display, 'xdotool', ['getwindowfocus', '-f']).trim();
    return onDisplayChecked(display.display, 'xdotool', ['search', '--onlyvisible', '--pid', String(shell.child.pid)]).split('\n').includes(focus);
  } catch {
    return false;
  }
};
const mainState = async () => ({
  visible: (await invoke('plugin:window|is_visible', { label: 'main' })).value,
  focused: (await invoke('plugin:window|is_focused', { label: 'main' })).value || xFocusOnShell(),
});
// The toast-action events the page heard, as the exact JSON texts they came as.
const LISTEN_ACTIONS = `(async () => {
  const t = window.__TUVIMO_INTERNALS__;
  window.__toastActions = [];
  await t.invoke('plugin:event|listen', { event: 'tuvimo://toast-action', target: { kind: 'Any' },
    handler: t.transformCallback((e) => window.__toastActions.push(JSON.stringify(e.payload))) });
  return true;
})()`;
const heard = () => page.eval('window.__toastActions');

const messageToast = (tag, extra = {}) => ({
  toast: { tag, title: 'Новое сообщение в #general', body: 'Ann: a < b', replyPlaceholder: 'Ответить…', sendLabel: 'Отправить', silent: true, ...extra },
});
const callToast = (tag) => ({ toast: { tag, title: 'Tuvimo — Прямой звонок', body: '📞 Ann', acceptLabel: 'Принять', declineLabel: 'Отклонить' } });

before(async () => {
  [display, notifications, server, client] = await Promise.all([
    startDisplay({ wm: true }),
    startNotificationServer(),
    startReferenceServer({ quiet: true }),
    startClient(),
  ]);
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home, env: { XDG_RUNTIME_DIR: notifications.runtimeDir } });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete" && !!window.__TUVIMO_INTERNALS__');
  assert.equal(await page.eval(LISTEN_ACTIONS), true);
});

after(async () => {
  await shell?.stop();
  await client?.close();
  await server?.stop();
  notifications?.stop();
  home?.remove();
  display?.stop();
});

test('Notify carries the reply box and the call buttons; hide_toasts("call-") closes the call toasts only', async () => {
  assert.deepEqual(await invoke('show_message_toast', messageToast('msg-1')), { ok: true, value: true });
  assert.deepEqual(await invoke('show_call_toast', callToast('7')), { ok: true, value: true });
  assert.deepEqual(await invoke('show_call_toast', callToast('call-8')), { ok: true, value: true });
  const [reply, call7, call8] = notifications.notifies();
  assert.deepEqual(reply, {
    member: 'Notify', id: reply.id, appName: 'Tuvimo', replacesId: 0, icon: '',
    summary: 'Новое сообщение в #general', body: 'Ann: a &lt; b',
    actions: ['default', '', 'inline-reply', 'Отправить'],
    hints: {
      'x-kde-reply-placeholder-text': 'Ответить…', 'x-kde-reply-submit-button-text': 'Отправить',
      'suppress-sound': true, 'desktop-entry': 'com.tuvimo.app',
    },
    timeout: -1,
  });
  assert.deepEqual(call7, {
    member: 'Notify', id: call7.id, appName: 'Tuvimo', replacesId: 0, icon: '',
    summary: 'Tuvimo — Прямой звонок', body: '📞 Ann',
    actions: ['default', '', 'accept', 'Принять', 'decline', 'Отклонить'],
    hints: { urgency: 2, category: 'call.incoming', 'suppress-sound': true, 'desktop-entry': 'com.tuvimo.app' },
    timeout: 0,
  });
  assert.equal(call8.summary, 'Tuvimo — Прямой звонок');
  assert.equal(notifications.calls.filter((c) => c.member === 'GetCapabilities').length, 1, 'the capabilities are asked once');

  assert.deepEqual(await invoke('hide_toasts', { prefix: 'call-' }), { ok: true, value: null });
  assert.deepEqual(notifications.closed().sort(), [call7.id, call8.id].sort());
  // Hidden call toasts are gone from the shell: a click on one reaches nobody.
  notifications.actionInvoked(call7.id, 'accept');
  assert.deepEqual(await invoke('hide_toasts', { prefix: 'nothing-' }), { ok: true, value: null });
  assert.deepEqual(notifications.closed().sort(), [call7.id, call8.id].sort());
  assert.deepEqual(await heard(), []);
});

test('a reply comes back trimmed and leaves the window alone; "default" shows and focuses it; foreign ids do nothing', async () => {
  assert.deepEqual(await invoke('show_message_toast', messageToast('msg-1')), { ok: true, value: true });
  assert.deepEqual(await invoke('show_message_toast', messageToast('msg-2')), { ok: true, value: true });
  const [first, second] = notifications.notifies().slice(-2);
  // The older toast under the same tag was closed when the new one came.
  assert.ok(notifications.closed().includes(notifications.notifies()[0].id));
  await invoke('plugin:window|hide', { label: 'main' });
  await until(async () => (await mainState()).visible === false, 'main hidden');

  notifications.replied(9999, 'foreign');
  notifications.actionInvoked(9999, 'default');
  notifications.replied(first.id, '   ');
  notifications.replied(first.id, '  hi ');
  await page.waitFor('window.__toastActions.length >= 1');
  assert.deepEqual(await heard(), ['{"tag":"msg-1","action":"reply","text":"hi"}']);
  assert.equal((await mainState()).visible, false, 'a reply does not bring the window up');

  notifications.activationToken(second.id, 'token-2');
  notifications.actionInvoked(second.id, 'default');
  await page.waitFor('window.__toastActions.length >= 2');
  assert.deepEqual((await heard()).slice(1), ['{"tag":"msg-2","action":"open"}']);
  await until(async () => {
    const state = await mainState();
    return state.visible && state.focused;
  }, 'main shown and focused');
  // Each toast answers once: a second click of the same toast reaches nobody.
  notifications.actionInvoked(second.id, 'default');
  notifications.replied(first.id, 'again');
  assert.deepEqual(await invoke('show_message_toast', messageToast('msg-3')), { ok: true, value: true });
  const third = notifications.notifies().at(-1);
  notifications.actionInvoked(third.id, 'default');
  await page.waitFor('window.__toastActions.length >= 3');
  assert.deepEqual((await heard()).slice(2), ['{"tag":"msg-3","action":"open"}']);
});

test('a click that comes the moment Notify is answered still opens, for every toast', async () => {
  const before = (await heard()).length;
  notifications.afterNotify = (call) => {
    notifications.activationToken(call.id, `token-${call.id}`);
    notifications.actionInvoked(call.id, 'default');
  };
  try {
    const tags = Array.from({ length: 12 }, (_, i) => `race-${i}`);
    await Promise.all(tags.map((tag) => invoke('show_message_toast', messageToast(tag))));
    await page.waitFor(`window.__toastActions.length >= ${before + tags.length}`).catch(async (e) => {
      throw new Error(`${e.message}; heard ${JSON.stringify((await heard()).slice(before))}`);
    });
    const opened = (await heard()).slice(before).map((text) => JSON.parse(text));
    assert.deepEqual(opened.map((a) => a.tag).sort(), [...tags].sort());
    assert.ok(opened.every((a) => a.action === 'open'));
  } finally {
    notifications.afterNotify = undefined;
  }
});

test('signed in: a message toast replies and opens the chat; a call toast declines; a stopped ring withdraws it', async () => {
  const desk = freshUser('desk');
  const web = freshUser('web');
  const { users } = await server.control.seedMessaging({ users: [desk, web] });
  const { chats: [chatId] } = await server.control.seedMessaging({ chats: [{ user_ids: users }] });
  const webToken = (await server.control.signIn(web.email)).token;
  const deskToken = (await server.control.signIn(desk.email)).token;
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.client.Page.reload();
  // The reloaded page, not the one before it (which still held the action list).
  await page.waitFor('!!window.__tuvimoE2E && !window.__toastActions && document.readyState === "complete"', 30000);
  await signInThroughScreen(page, { port: server.port, email: desk.email, password: desk.password }, '.chat-view');
  const b = await signedInWithHooks(client, server, web);
  await openChatChannel(b, chatId);
  // Away from the window: the message is not on screen for the shell's user.
  await invoke('plugin:window|hide', { label: 'main' });
  await until(async () => (await mainState()).visible === false, 'main hidden');

  const newToast = async (count) => (await notifications.waitForNotifies(count)).at(-1);
  const send = async (text) => {
    await b.locator('.chat-composer__input').fill(text);
    await b.locator('.chat-composer__input').press('Enter');
  };
  const messages = async () => (await apiCall(server, 'GET', `/api/channels/${chatId}/messages`, { token: deskToken })).messages;

  let seen = notifications.notifies().length;
  await send('hello there');
  const toast = await newToast(++seen);
  assert.equal(toast.summary, 'Новое сообщение');
  assert.match(toast.body, /: hello there$/);
  assert.deepEqual(toast.actions, ['default', '', 'inline-reply', 'Отправить']);
  const hello = (await messages()).find((m) => m.content === 'hello there');

  notifications.replied(toast.id, '  hi ');
  const reply = await eventually(async () => (await messages()).find((m) => m.content === 'hi'), { timeout: 20000, message: 'the reply is stored' });
  assert.equal(reply.reply_to_id, hello.id);
  assert.equal(reply.user_id, users[0]);
  // The frame the shell's page sent, as the server logged it.
  const deskSocket = (await server.control.sockets()).find((s) => s.user_id === users[0]);
  const sentReply = deskSocket.frames.map((f) => f.frame).find((f) => f?.type === 'message' && f.content === 'hi');
  assert.deepEqual(sentReply, { type: 'message', content: 'hi', channel_id: chatId, reply_to_id: hello.id });
  await b.locator('.message-list', { hasText: 'hi' }).waitFor();
  assert.equal((await mainState()).visible, false, 'the reply left the window alone');

  await send('open me');
  const second = await newToast(++seen);
  notifications.actionInvoked(second.id, 'default');
  let shown = null;
  await until(async () => {
    shown = await mainState();
    return shown.visible && shown.focused;
  }, 'main shown and focused').catch((e) => {
    const since = notifications.notifies().slice(seen - 1).map(({ id, body, actions }) => ({ id, body, actions }));
    throw new Error(`${e.message}; main was ${JSON.stringify(shown)}; clicked ${second.id} of ${JSON.stringify(since)}`);
  });
  await page.waitFor(`window.__tuvimoChat?.state().channelId === ${chatId}`);

  // A call rings: its toast carries the buttons; decline rejects it on the server.
  await invoke('plugin:window|hide', { label: 'main' });
  const { callId } = await apiCall(server, 'POST', '/api/calls', { token: webToken, body: { target_user_id: users[0], call_type: 'direct' } });
  const call = await newToast(++seen);
  assert.equal(call.hints.category, 'call.incoming');
  assert.deepEqual(call.actions.slice(2), ['accept', 'Принять', 'decline', 'Отклонить']);
  notifications.actionInvoked(call.id, 'decline');
  await eventually(async () => (await apiCall(server, 'GET', `/api/calls/${callId}`, { token: webToken })).status === 'ended', {
    timeout: 20000, message: 'the call is ended on the server',
  });
  const ends = (await server.control.requests({ path: `/api/calls/${callId}/end` })).filter((r) => r.method === 'POST');
  assert.deepEqual(ends.map((r) => r.user_id), [users[0]], 'the shell user ended it');
  assert.equal((await mainState()).visible, false, 'decline left the window alone');

  // A call that stops ringing (its caller hangs up) takes its toast away.
  const { callId: next } = await apiCall(server, 'POST', '/api/calls', { token: webToken, body: { target_user_id: users[0], call_type: 'direct' } });
  const ringing = await newToast(++seen);
  await apiCall(server, 'POST', `/api/calls/${next}/end`, { token: webToken });
  await until(async () => notifications.closed().includes(ringing.id), 'the call toast closed when the ring stopped');
});
