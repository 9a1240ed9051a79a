// Sign-in inside the real shell: the frameless window's controls on the sign-in screen, choosing
// the reference server through the host picker, the sealed session surviving a restart, and
// the page coming back after its renderer process dies.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

let display;
let home;
let server;
let shell;

before(async () => {
  [display, server] = await Promise.all([startDisplay(), startReferenceServer({ quiet: true })]);
  home = makeHome();
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
  await server?.stop();
});

const js = (value) => JSON.stringify(value);

function pageSteps(page) {
  return {
    eval: (expression) => page.eval(expression),
    waitFor: (expression, ms) => page.waitFor(expression, ms),
    text: (selector) => page.eval(`document.querySelector(${js(selector)})?.textContent ?? null`),
    click: (selector) => page.eval(`(() => { const el = document.querySelector(${js(selector)}); if (!el) throw new Error('no ' + ${js(selector)}); el.click(); return true; })()`),
    // React reads the value through the native setter and an input event.
    fill: (selector, value) =>
      page.eval(`(() => {
        const input = document.querySelector(${js(selector)});
        if (!input) throw new Error('no ' + ${js(selector)});
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${js(value)});
        input.dispatchEvent(new Event('input', { bubbles: true }));
        return true;
      })()`),
  };
}

const signedInExpression = `!document.querySelector('.login-screen') && !!document.querySelector('.tuvimo-app-root')?.firstElementChild`;

async function waitForSocket(userId, sinceMs) {
  const deadline = Date.now() + 60000;
  while (Date.now() < deadline) {
    const sockets = await server.control.sockets();
    const found = sockets.find((s) => s.user_id === userId && Date.parse(s.opened_at) >= sinceMs);
    if (found) return found;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`no socket of user ${userId}; sockets ${JSON.stringify(await server.control.sockets())}; shell stderr: ${shell?.stderr.slice(-3000)}`);
}

test('signing in inside the shell, and the sealed session surviving a restart of the executable', async () => {
  const who = { email: 'desktop@example.test', username: 'desktop_user', password: 'correct horse 1' };
  const { id: userId } = await server.control.createUser(who);

  shell = await launchShell({ display: display.display, home: home.home });
  let page = pageSteps(await shell.page());
  await page.waitFor(`!!document.querySelector('.login-screen .host-pill__change')`, 30000);
  // The frameless window's own buttons sit on the sign-in screen, named in the interface language.
  for (const label of ['Свернуть', 'Развернуть', 'Закрыть']) {
    assert.equal(await page.waitFor(`!!document.querySelector('.auth-window-controls [aria-label=${js(label)}]')`), true);
  }

  await page.click('.host-pill__change');
  await page.waitFor(`!!document.querySelector('#hostAddress')`);
  await page.fill('#hostAddress', `127.0.0.1:${server.port}`);
  await page.click('.host-picker__form button[type="submit"]');
  await page.waitFor(`document.querySelector('.host-pill__endpoint')?.textContent === ${js(`127.0.0.1:${server.port}`)}`);
  await page.fill('#email', who.email);
  await page.fill('#password', who.password);
  const signedInAt = Date.now();
  await page.click('.auth-submit');
  await page.waitFor(signedInExpression, 20000);
  const first = await waitForSocket(userId, signedInAt - 1000);
  const signIn = (await server.control.requests({ path: '/api/login' })).find((r) => r.method === 'POST');
  assert.equal(signIn.client_platform, 'desktop');

  // The session is sealed, never kept as plain text in local storage.
  const plain = await page.eval(`Object.keys(localStorage).filter((k) => /auth_token|hostSessions/.test(k))`);
  assert.deepEqual(plain, []);

  // Once the vault holds the sealed session, restart the executable on the same home.
  await page.waitFor(`new Promise((ok) => {
    const open = indexedDB.open('TuvimoSessionVault');
    open.onerror = () => ok(false);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('secrets')) { db.close(); ok(false); return; }
      const key = db.transaction('secrets').objectStore('secrets').getKey('auth_token');
      key.onsuccess = () => { db.close(); ok(key.result === 'auth_token'); };
      key.onerror = () => { db.close(); ok(false); };
    };
  })`, 10000);
  const stopped = await shell.stop();
  assert.equal(stopped.code, 0);
  const restartedAt = Date.now();
  shell = await launchShell({ display: display.display, home: home.home, env: { TUVIMO_TEST_HOOKS: '1' } });
  page = pageSteps(await shell.page());
  await page.waitFor(`document.readyState === 'complete' && !!document.querySelector('.tuvimo-app-root')?.firstElementChild`, 30000);
  assert.equal(await page.eval(signedInExpression), true, 'signed in without the sign-in screen');
  const second = await waitForSocket(userId, restartedAt);
  assert.equal(second.session_id, first.session_id, 'the same session after the restart');
});

test('a renderer that dies is replaced, signed in; a second death within a minute shows the stopped page', async () => {
  assert.ok(shell, 'the signed-in shell of the test above');
  const page = pageSteps(await shell.page());
  const rendererPid = () => page.eval(`window.__TUVIMO_INTERNALS__.invoke('tuvimo_test_renderer_pid')`);
  const kill = async () => {
    const pid = await rendererPid();
    assert.equal(typeof pid, 'number');
    process.kill(pid, 'SIGKILL');
    return pid;
  };

  const first = await kill();
  await page.waitFor(`document.readyState === 'complete' && !!window.__TUVIMO_INTERNALS__ && ${signedInExpression}`, 30000);
  // The same window, label and grants: the hook answers for `main` with the new process.
  const replaced = await rendererPid();
  assert.ok(typeof replaced === 'number' && replaced !== first, `renderer ${first} then ${replaced}`);
  assert.match(shell.stderr, /\[Shell\] the page of window `main` ended \(.*\); loading it again/);

  await kill();
  // A renderer started after a crash can miss the page's scripts; the shell then gives them again
  // and loads the page once more, so the button is pressed only once the bridge is there.
  await page.waitFor(`location.pathname === '/__tuvimo__/page-stopped' && !!document.querySelector('#reload') && !!window.__TUVIMO_INTERNALS__`, 30000);
  assert.equal(await page.text('h1'), 'Страница перестала работать');
  assert.match(shell.stderr, /; showing the stopped page/);
  await page.click('#reload');
  await page.waitFor(`location.pathname !== '/__tuvimo__/page-stopped' && document.readyState === 'complete' && !!window.__TUVIMO_INTERNALS__ && ${signedInExpression}`, 30000);
  assert.equal(typeof (await rendererPid()), 'number');
  assert.equal(shell.child.exitCode, null);
});

test('a page that comes up without its bridge is given it again and loaded once more', async () => {
  const page = pageSteps(await shell.page());
  // The page reloads at once, so the command's answer never arrives.
  await page.eval(`window.__TUVIMO_INTERNALS__.invoke('tuvimo_test_forget_page_scripts'), true`);
  await page.waitFor(`!!window.__TUVIMO_INTERNALS__ && !!window.qt?.webChannelTransport && document.readyState === 'complete' && ${signedInExpression}`, 30000);
  assert.equal(await page.eval(`window.__TUVIMO_INTERNALS__.invoke('tuvimo_test_renderer_pid').then((pid) => typeof pid)`), 'number');
  assert.match(shell.stderr, /the page of window `main` came up without its bridge; loading it again/);
  assert.doesNotMatch(shell.stderr, /still has no bridge/);
});
