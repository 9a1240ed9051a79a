// The built-in services seen from the page: links and new windows go to the desktop's URL
// handler (a stub xdg-open here) and nothing else opens; the autostart entry; window state of
// main across restarts; refusals of the access tables and scopes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, until, EXECUTABLE } from '../lib/desktop.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display;
before(async () => { display = await startDisplay({ wm: true }); });
after(() => display?.stop());

const invokeIn = (page) => (cmd, args) =>
  page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})
    .then(value => ({ ok: true, value }), error => ({ ok: false, error: String(error) }))`);

/** A home whose PATH starts with an xdg-open that only writes down what it was asked to open. */
function homeWithUrlHandler() {
  const made = makeHome();
  const bin = join(made.home, 'bin');
  const record = join(made.home, 'opened.txt');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> "${record}"\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const opened = () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean) : []);
  return { ...made, env: { PATH: `${bin}:${process.env.PATH}` }, opened };
}

async function started(home, env) {
  const shell = await launchShell({ display: display.display, home, env });
  const page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
  // The client's modules (and with them its handlers, such as the outside-address question) come
  // after the document's load: a link clicked before them would go nowhere.
  await page.waitFor(`performance.getEntriesByName('tuvimo:modules-loaded').length > 0`);
  return { shell, page, invoke: invokeIn(page) };
}

/**
 * A fresh home's first start turns autostart off and asks whether to start with the session; the
 * harness's unattended switch answers no. The page marks the question once autostart is off.
 */
const firstStartAsked = (page) =>
  until(() => page.eval(`localStorage.getItem('tuvimo_autostart_prompted') === '1'`), "the first start's autostart question", 30000);

test('the first start asks in the client, over the drawn sign-in screen, and a yes writes the autostart entry', async () => {
  const h = homeWithUrlHandler();
  // No unattended answer: the question waits for the user, as on a real first start.
  const { shell, page } = await started(h.home, { ...h.env, TUVIMO_TEST_DIALOGS: '' });
  const entry = join(h.home, '.config/autostart/com.tuvimo.app.desktop');
  try {
    await page.waitFor(`!!document.querySelector('.confirm-dialog')`, 30000);
    const shown = await page.eval(`({
      title: document.querySelector('.confirm-dialog__title')?.textContent,
      message: document.querySelector('.confirm-dialog__message')?.textContent,
      buttons: [...document.querySelectorAll('.confirm-dialog__footer button')].map((b) => b.textContent),
      signIn: !!document.querySelector('.login-screen'),
    })`);
    assert.deepEqual(shown, {
      title: 'Запускать при входе?',
      message: 'Запускать Tuvimo автоматически при входе в систему? Это можно изменить в настройках.',
      buttons: ['Не сейчас', 'Запускать'],
      signIn: true,
    });
    assert.equal(shell.stderr.includes('confirm dialog'), false, 'no dialog of the engine was opened');
    await page.eval(`([...document.querySelectorAll('.confirm-dialog__footer button')].find((b) => b.textContent === 'Запускать').click(), true)`);
    await until(() => existsSync(entry), 'the autostart entry written');
    await page.waitFor(`JSON.parse(localStorage.getItem('tuvimo_settings') || '{}').launchAtStartup === true`);
  } finally {
    await shell.stop();
    h.remove();
  }
});

test('outside addresses reach the URL handler only through the opener scope', async () => {
  const h = homeWithUrlHandler();
  const { shell, page, invoke } = await started(h.home, h.env);
  try {
    // The fresh home's first-start question goes first: the page's questions wait for each other,
    // and on a loaded machine that one can still be open when the links are clicked.
    await firstStartAsked(page);
    await page.waitFor(`!document.querySelector('[role="dialog"]')`, 30000);
    assert.deepEqual(await invoke('plugin:opener|open_url', { url: 'https://example.com/a?b=1', with: null }), { ok: true, value: null });
    assert.deepEqual(await invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
      { ok: false, error: 'Not allowed to open url file:///etc/passwd' });
    assert.deepEqual(await invoke('plugin:opener|open_url', { url: 'tuvimo://invite/x' }),
      { ok: false, error: 'Not allowed to open url tuvimo://invite/x' });

    // Link clicks and window.open of outside addresses ask the page's question first: confirmed,
    // the address goes to the opener; cancelled, nothing opens. ftp and in-page links stay in the page.
    const press = async (label) => {
      await page.waitFor(`!![...document.querySelectorAll('[role="dialog"] button')].find(b => b.textContent === ${JSON.stringify(label)})`);
      await page.eval(`[...document.querySelectorAll('[role="dialog"] button')].find(b => b.textContent === ${JSON.stringify(label)}).click(), true`);
      await page.waitFor(`!document.querySelector('[role="dialog"]')`);
    };
    await page.eval(`(() => {
      const add = (href, target) => { const a = document.createElement('a'); a.href = href; if (target) a.target = target;
        a.textContent = href; document.body.appendChild(a); return a; };
      const ftp = add('ftp://example.com/file', '_blank');
      const plain = add('#local');
      ftp.addEventListener('click', (e) => e.preventDefault());
      ftp.click();
      plain.click();
      window.open('file:///etc/hostname', '_blank');
      add('https://example.com/linked', '_blank').click();
      return true;
    })()`);
    await sleep(300);
    assert.deepEqual(h.opened(), ['https://example.com/a?b=1'], 'nothing opens before the answer');
    await press('Перейти');
    await page.eval(`(add => { const a = document.createElement('a'); a.href = 'https://example.com/plain'; document.body.appendChild(a); a.click(); return true; })()`);
    await press('Отмена');
    await page.eval(`(window.open('https://example.com/opened', '_blank'), true)`);
    await press('Перейти');
    for (let i = 0; i < 50 && h.opened().length < 3; i++) await sleep(100);
    await sleep(300);
    assert.deepEqual(h.opened().sort(), [
      'https://example.com/a?b=1', 'https://example.com/linked', 'https://example.com/opened',
    ]);
    assert.equal(await page.eval('location.origin'), 'tuvimo-app://localhost', 'nothing navigated the page away');
    assert.equal((await shell.targets()).filter((t) => t.type === 'page').length, 1, 'no in-app window was opened');

    // The shell's own command hands the checked text over as it came: capitals, space, tab and a
    // stray percent sign included, with nothing re-encoded.
    const raw = 'HTTPS://Example.COM/a b%zz\tc?x=1#Part';
    assert.deepEqual(await invoke('open_protocol_url_command', { protocolUrl: raw }), { ok: true, value: null });
    for (let i = 0; i < 50 && h.opened().length < 4; i++) await sleep(100);
    assert.equal(h.opened()[3], raw);
  } finally {
    await shell.stop();
    h.remove();
  }
});

test('autostart writes and removes the XDG entry; fetch and process control are refused', async () => {
  const h = homeWithUrlHandler();
  const { shell, page, invoke } = await started(h.home, h.env);
  const entry = join(h.home, '.config/autostart/com.tuvimo.app.desktop');
  try {
    // A first desktop start turns autostart off, then asks (answered by the harness); wait for
    // that to be over so it cannot undo what this test turns on.
    await firstStartAsked(page);
    assert.deepEqual(await invoke('plugin:autostart|enable'), { ok: true, value: null });
    const text = readFileSync(entry, 'utf8');
    assert.match(text, /^\[Desktop Entry\]\n/);
    assert.ok(text.includes(`\nExec="${EXECUTABLE}"\n`), text);
    assert.deepEqual(await invoke('plugin:autostart|is_enabled'), { ok: true, value: true });
    assert.deepEqual(await invoke('plugin:autostart|disable'), { ok: true, value: null });
    assert.equal(existsSync(entry), false);
    assert.deepEqual(await invoke('plugin:autostart|is_enabled'), { ok: true, value: false });

    const refused = await invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'http://127.0.0.1:9/x', headers: [] } });
    assert.deepEqual(refused, { ok: false, error: 'url not allowed on the configured scope: http://127.0.0.1:9/x' });
    // The fetch service's cookies may hold sign-ins: only the user reads them.
    assert.equal(statSync(join(h.home, '.local/share/com.tuvimo.app/http-cookies.txt')).mode & 0o777, 0o600);
    for (const key of ['plugin:process|exit', 'plugin:process|restart', 'plugin:window-state|save_window_state']) {
      assert.deepEqual(await invoke(key), { ok: false, error: `Command ${key} not allowed by ACL` });
    }
    assert.equal(shell.child.exitCode, null);

    // Revealing a file: no file manager on the bus here, so its folder opens instead.
    writeFileSync(join(h.home, 'report.txt'), 'x');
    assert.deepEqual(await invoke('plugin:opener|reveal_item_in_dir', { paths: [join(h.home, 'report.txt')] }), { ok: true, value: null });
    for (let i = 0; i < 50 && !h.opened().length; i++) await sleep(100);
    assert.deepEqual(h.opened(), [`file://${h.home}`]);
    assert.deepEqual(await invoke('plugin:opener|reveal_item_in_dir', { paths: [join(h.home, 'missing.txt')] }),
      { ok: false, error: `Failed to reveal ${join(h.home, 'missing.txt')}: no such file` });
  } finally {
    await shell.stop();
    h.remove();
  }
});

test('an element of the page in full screen takes the window to full screen, and leaving it brings back the maximized window', async () => {
  const h = homeWithUrlHandler();
  const { shell, page, invoke } = await started(h.home, h.env);
  try {
    // A page's dialog takes it out of full screen, and one opening while the page enters full
    // screen can leave the request unanswered: let the first start's question come and go first.
    await firstStartAsked(page);
    const fullscreen = async () => (await invoke('plugin:window|is_fullscreen', { label: 'main' })).value;
    await invoke('plugin:window|maximize', { label: 'main' });
    await page.waitFor('window.__TUVIMO_INTERNALS__.invoke("plugin:window|is_maximized", { label: "main" })');
    // The engine grants full screen only to a page the user acted in.
    const { exceptionDetails } = await page.client.Runtime.evaluate({
      expression: 'document.documentElement.requestFullscreen().then(() => true)',
      awaitPromise: true,
      userGesture: true,
    });
    assert.equal(exceptionDetails, undefined, exceptionDetails?.exception?.description);
    assert.equal(await page.eval('document.fullscreenElement === document.documentElement'), true);
    await page.waitFor('window.innerWidth === screen.width && window.innerHeight === screen.height');
    // The window manager answers after the page is in full screen, and the maximized frameless
    // window already has the screen's size, so the page's size does not show that answer.
    await page.waitFor('window.__TUVIMO_INTERNALS__.invoke("plugin:window|is_fullscreen", { label: "main" })');
    assert.equal(await fullscreen(), true);
    await page.eval('document.exitFullscreen().then(() => true)');
    await page.waitFor('!document.fullscreenElement');
    await page.waitFor('window.__TUVIMO_INTERNALS__.invoke("plugin:window|is_fullscreen", { label: "main" }).then((on) => !on)');
    assert.equal(await fullscreen(), false);
    await page.waitFor('window.__TUVIMO_INTERNALS__.invoke("plugin:window|is_maximized", { label: "main" })');
  } finally {
    await shell.stop();
  }
});

test('the size, position and maximized state of main survive a restart; visibility does not', async () => {
  const h = homeWithUrlHandler();
  const stateFile = join(h.home, '.local/share/com.tuvimo.app/.window-state.json');
  const geometry = (page) => page.eval('({ x: window.screenX, y: window.screenY, w: window.outerWidth, h: window.outerHeight })');
  try {
    let { shell, page, invoke } = await started(h.home, h.env);
    await invoke('plugin:window|set_size', { label: 'main', value: { type: 'Logical', data: { width: 1000, height: 700 } } });
    await invoke('plugin:window|set_position', { label: 'main', value: { type: 'Logical', data: { x: 120, y: 90 } } });
    await page.waitFor('window.screenX === 120 && window.screenY === 90 && window.outerWidth === 1000 && window.outerHeight === 700');
    await invoke('plugin:window|hide', { label: 'main' });
    assert.equal((await shell.stop()).code, 0);
    const saved = JSON.parse(readFileSync(stateFile, 'utf8'));
    assert.deepEqual(Object.keys(saved), ['main']);
    assert.deepEqual(saved.main, { x: 120, y: 90, width: 1000, height: 700, maximized: false });

    ({ shell, page, invoke } = await started(h.home, h.env));
    assert.deepEqual(await geometry(page), { x: 120, y: 90, w: 1000, h: 700 });
    assert.deepEqual(await invoke('plugin:window|is_visible', { label: 'main' }), { ok: true, value: true });
    await invoke('plugin:window|maximize', { label: 'main' });
    await page.waitFor('window.outerWidth > 1000');
    assert.deepEqual(await invoke('plugin:window|is_maximized', { label: 'main' }), { ok: true, value: true });
    await shell.stop();
    assert.equal(JSON.parse(readFileSync(stateFile, 'utf8')).main.maximized, true);

    ({ shell, page, invoke } = await started(h.home, h.env));
    await page.waitFor('window.outerWidth > 1000');
    assert.deepEqual(await invoke('plugin:window|is_maximized', { label: 'main' }), { ok: true, value: true });
    await shell.stop();

    // A position far off every screen comes back onto the screen.
    writeFileSync(stateFile, JSON.stringify({ main: { x: 9000, y: -7000, width: 900, height: 650, maximized: false } }));
    ({ shell, page } = await started(h.home, h.env));
    const g = await geometry(page);
    assert.deepEqual([g.w, g.h], [900, 650]);
    assert.ok(g.x >= 0 && g.x + g.w <= 1920 && g.y >= 0 && g.y + g.h <= 1080, JSON.stringify(g));
    await shell.stop();

    // A corrupt file gives the configured size and is replaced on the next save.
    writeFileSync(stateFile, '{"main": {"x": 1, "y"');
    ({ shell, page } = await started(h.home, h.env));
    const d = await geometry(page);
    assert.deepEqual([d.w, d.h], [1200, 800]);
    assert.match(shell.stderr, /\[WindowState\] .*\.window-state\.json is not valid JSON: using the defaults/);
    await shell.stop();
    assert.ok(JSON.parse(readFileSync(stateFile, 'utf8')).main);
  } finally {
    h.remove();
  }
});
