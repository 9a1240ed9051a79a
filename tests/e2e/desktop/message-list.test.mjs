// The message list in the real shell: a conversation of 2,000 messages opens at its end with the
// last message in view, and each page of older messages loaded at the top keeps the first visible
// message within 1 px.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell, signInThroughScreen } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { listGeometry, prependOnce } from '../lib/message-list-steps.mjs';

let display;
let home;
let server;
let shell;
let page;
const ann = { email: 'list-ann@example.test', username: 'list_ann', password: 'correct horse 1' };
const bob = { email: 'list-bob@example.test', username: 'list_bob', password: 'correct horse 1' };

const inPage = (fn) => page.eval(`(${fn.toString()})()`);

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true })]);
  home = makeHome();
  const { users } = await server.control.seedMessaging({ users: [ann, bob] });
  const { chats } = await server.control.seedMessaging({ chats: [{ user_ids: users }] });
  await server.control.seedMessaging({ generate: [{ channel_id: chats[0], count: 2000, user_ids: users, start_at: '2026-03-01T08:00:00.000Z', step_ms: 45_000 }] });
  shell = await launchShell({ display: display.display, home: home.home });
  page = await shell.page();
  // The chat test handle is installed when the page is marked before its scripts run.
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 30000);
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');
  await page.eval(`window.__tuvimoChat.openDirectChat(${users[1]}).then(() => true)`);
  await page.waitFor(
    `[...document.querySelectorAll('.message-list .chat-message__text')].some((e) => e.textContent === 'message 2000') && getComputedStyle(document.querySelector('.message-list')).visibility === 'visible'`,
    30000,
  );
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

test('opens at the end with the last message in view', async () => {
  const g = await inPage(listGeometry);
  assert.ok(g.lastBottom <= g.listBottom + 1, `the last message is in view (${g.lastBottom} ≤ ${g.listBottom})`);
  assert.ok(g.max - g.top <= 2, `at the end (${g.max - g.top} px away)`);
});

test('older pages loaded at the top keep the first visible message within 1 px', async () => {
  for (let i = 0; i < 2; i++) {
    const r = await inPage(prependOnce);
    assert.equal(r.added, 50, 'a page of older messages came in');
    assert.ok(r.worst <= 1, `prepend ${i + 1} moved the first visible message by ${r.worst} px`);
  }
});
