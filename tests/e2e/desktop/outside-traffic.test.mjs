// Nothing leaves the machine unless asked: the shell of the test build, pointed at the local
// reference server, is traced (every connect and send of its whole process tree, the engine's
// processes included) through its start, a sign-in through the screen and a link typed in a chat, and no
// socket may reach an address outside the machine or ask a name server anything, not even one
// on the loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, signInThroughScreen, until } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

const haveStrace = spawnSync('sh', ['-c', 'command -v strace']).status === 0;
const ann = { email: 'quiet-ann@example.test', username: 'quiet_ann', password: 'correct horse 1' };
const bob = { email: 'quiet-bob@example.test', username: 'quiet_bob', password: 'correct horse 1' };
const js = (value) => JSON.stringify(value);

let display;
let home;
let server;
let shell;
let trace;

before(async () => {
  if (!haveStrace) return;
  [display, server] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true })]);
  home = makeHome();
  trace = join(home.home, 'sockets.trace');
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

/** Where one traced line sends to: its address and port, or null for a line without one (a local socket). */
function destinationOf(line) {
  const v4 = /sin_port=htons\((\d+)\), sin_addr=inet_addr\("([^"]+)"\)/.exec(line);
  if (v4) return { address: v4[2], port: Number(v4[1]) };
  const v6 = /sin6_port=htons\((\d+)\),.*?inet_pton\(AF_INET6, "([^"]+)"/.exec(line);
  if (v6) return { address: v6[2], port: Number(v6[1]) };
  return null;
}

const loopback = (address) => /^127\./.test(address) || address === '::1' || /^::ffff:127\./.test(address);

/**
 * The traced lines that leave the machine or ask a name server, with the sends on a socket connected
 * so (a query's bytes show the name it asks).
 */
function outsideTraffic(text) {
  const outside = new Set();
  return text.split('\n').filter((line) => {
    const call = /^(\d+)\s+(connect|sendto|sendmsg|sendmmsg)\((\d+),/.exec(line);
    if (!call) return false;
    const socket = `${call[1]}:${call[3]}`;
    const to = destinationOf(line);
    if (!to) return outside.has(socket);
    const far = !loopback(to.address) || to.port === 53;
    if (call[2] === 'connect') {
      if (far) outside.add(socket);
      else outside.delete(socket);
    }
    return far;
  });
}

test('the tracer sees what it must refuse: a name looked up, an outside address, not the loopback', () => {
  const lines = [
    '12 connect(5, {sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr("10.0.0.53")}, 16) = 0',
    '12 connect(5, {sa_family=AF_INET, sin_port=htons(53), sin_addr=inet_addr("127.0.0.53")}, 16) = 0',
    '12 sendto(5, "\\1\\0\\7example\\3com\\0", 17, MSG_NOSIGNAL, NULL, 0) = 17',
    '13 connect(7, {sa_family=AF_INET6, sin6_port=htons(443), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, "2001:db8::1", &sin6_addr), sin6_scope_id=0}, 28) = -1 ENETUNREACH',
    '14 sendto(9, "x", 1, 0, {sa_family=AF_INET, sin_port=htons(443), sin_addr=inet_addr("93.184.215.14")}, 16) = 1',
    '15 connect(4, {sa_family=AF_INET, sin_port=htons(8787), sin_addr=inet_addr("127.0.0.1")}, 16) = 0',
    '15 connect(4, {sa_family=AF_INET6, sin6_port=htons(8787), sin6_flowinfo=htonl(0), inet_pton(AF_INET6, "::1", &sin6_addr), sin6_scope_id=0}, 28) = 0',
    '15 sendto(4, "GET / HTTP/1.1", 14, MSG_NOSIGNAL, NULL, 0) = 14',
    '16 connect(3, {sa_family=AF_UNIX, sun_path="/tmp/.X11-unix/X5"}, 110) = 0',
    '16 sendmsg(3, {msg_name=NULL, msg_iov=[]}, 0) = 0',
  ];
  assert.deepEqual(outsideTraffic(lines.join('\n')), lines.slice(0, 5));
});

test('start, sign-in, a chat opened and a link typed: no name looked up, no address outside the machine', { skip: haveStrace ? false : 'strace not installed' }, async () => {
  const { users } = await server.control.seedMessaging({ users: [ann, bob] });
  const { chats: [dm] } = await server.control.seedMessaging({ chats: [{ user_ids: users }] });
  await server.control.seedMessaging({ messages: [{ channel_id: dm, user_id: users[1], content: 'are you there?' }] });
  // Only the switch the display needs: the harness's own (no background networking, no component
  // updates) would hide what the shell does by itself.
  const wrap = ['strace', '-f', '-qq', '-e', 'trace=connect,sendto,sendmsg,sendmmsg', '-e', 'signal=none', '-s', '128', '-o', trace];
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1', QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' }, wrap });
  const page = await shell.page(undefined, 90000);
  // The chat test handle is installed when the page is marked before its scripts run.
  await page.client.Page.enable();
  await page.client.Page.addScriptToEvaluateOnNewDocument({ source: 'window.__tuvimoE2E = true;' });
  await page.eval('(location.reload(), true)');
  await page.waitFor('document.readyState === "complete" && !!window.__tuvimoChat', 60000);
  await signInThroughScreen(page, { port: server.port, email: ann.email, password: ann.password }, '.chat-view');
  const shown = (words) => `[...document.querySelectorAll('.message-list [data-message-id]')].some((el) => el.querySelector('.chat-message__text')?.textContent.includes(${js(words)}))`;
  await page.waitFor(`!!document.querySelector('.chat-side__item[data-channel-id="${dm}"]')`, 30000);
  await page.eval(`(document.querySelector('.chat-side__item[data-channel-id="${dm}"]').click(), true)`);
  await page.waitFor(`window.__tuvimoChat.state().channelId === ${dm} && !window.__tuvimoChat.state().loading`, 30000);
  await page.waitFor(shown('are you there?'), 30000);
  await page.waitFor(`document.querySelector('.chat-composer__input')?.getAttribute('contenteditable') === 'true'`, 30000);
  // A link typed: its preview is asked of the home server, never of the far host itself.
  const text = 'a quiet hello https://far-away.example/page';
  await page.eval(`(document.querySelector('.chat-composer__input').focus(), true)`);
  await page.client.Input.insertText({ text });
  await until(async () => (await server.control.requests({ path: '/api/link-preview' })).some((r) => r.method === 'GET'), 'the link preview asked of the home server', 30000);
  // The shell ends as a user closes it, so what it does on the way out is traced too.
  await shell.stop();
  shell = null;
  const traced = readFileSync(trace, 'utf8');
  assert.match(traced, /inet_addr\("127\.0\.0\.1"\)/, 'the trace holds the connections to the reference server');
  assert.deepEqual(outsideTraffic(traced), []);
});
