// Drives the real shell: a private X server (Xvfb, optionally with openbox), the executable with
// an isolated home, and the page over the Chrome DevTools Protocol.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import CDP from 'chrome-remote-interface';
import { endedWithFile } from './leftovers.mjs';
import { countStarted } from './run-stats.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(here, '../../..');
export const BUILD_DIR = process.env.TUVIMO_BUILD_DIR || join(ROOT, 'build');
export const EXECUTABLE = join(BUILD_DIR, 'tuvimo');
export const APP_ORIGIN = 'tuvimo-app://localhost';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `check` until it answers something truthy (that value), or fails after `timeoutMs`. */
export async function until(check, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/**
 * Starts a helper program on the display and starts it again whenever it exits before `ready()`
 * answers true (one started while a new server is not yet taking clients exits at once), or has
 * run `retryAfterMs` without getting there; answers the copy that got there, or fails saying how
 * often it exited and what the last copy wrote.
 */
export async function startOnDisplayUntil(display, command, args, ready, what, timeoutMs = 30000, retryAfterMs = Infinity) {
  const exits = [];
  let child = null;
  let startedAt = 0;
  let output = '';
  await until(() => {
    if (child && child.exitCode === null && child.signalCode === null && Date.now() - startedAt > retryAfterMs) {
      // Its exit is counted as SIGKILL, the copy stopped here for not getting ready.
      child.kill('SIGKILL');
      child = null;
    }
    if (!child || child.exitCode !== null || child.signalCode !== null) {
      output = '';
      child = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, DISPLAY: display } });
      child.stderr.on('data', (chunk) => (output = (output + chunk).slice(-400)));
      child.on('exit', (code, signal) => exits.push(signal ?? code));
      startedAt = Date.now();
    }
    return ready();
  }, what, timeoutMs).catch((error) => {
    child.kill('SIGTERM');
    const said = output.trim() ? `; it wrote: ${output.trim()}` : '';
    throw new Error(`${error.message} (${command} exited ${exits.length} times: ${exits.join(', ') || 'still running'}${said})`);
  });
  child.stderr.resume();
  return child;
}

export async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

/**
 * Starts Xvfb on a free display number; with `wm` also openbox. `xvfbArgs` go to Xvfb as well
 * (for example `['-extension', 'MIT-SCREEN-SAVER']` to start it without that extension).
 */
export function startDisplay(options = {}) {
  return endedWithFile(startXvfb(options), 'stop');
}

async function startXvfb({ wm = false, width = 1920, height = 1080, xvfbArgs = [] }) {
  // The server picks a free display itself and names it once it listens: a number picked here
  // could be taken by another test's server at the same moment, and both tests then used one.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', ...xvfbArgs], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let told = '';
    const timer = setTimeout(() => reject(new Error('Xvfb named no display within 10 s')), 10_000);
    xvfb.stdio[3].on('data', (chunk) => {
      told += chunk;
      if (!told.includes('\n')) return;
      clearTimeout(timer);
      resolve(told.trim());
    });
    xvfb.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited (${code}) before naming its display`));
    });
  });
  const display = `:${number}`;
  let openbox = null;
  if (wm) {
    // The window manager manages the display once it has named its check window on the root.
    openbox = await startOnDisplayUntil(display, 'openbox', ['--sm-disable'],
      () => /window id # 0x/.test(onDisplay(display, 'xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])), `openbox managing ${display}`)
      .catch((error) => {
        xvfb.kill('SIGTERM');
        throw error;
      });
  }
  return {
    display,
    // The X server's process, for benchmarks that count its CPU.
    serverPid: xvfb.pid,
    stop() {
      openbox?.kill('SIGTERM');
      xvfb.kill('SIGTERM');
    },
  };
}

// An argument as exact bytes (a Buffer may hold invalid UTF-8, which a spawn cannot pass).
function shellBytes(argument) {
  const bytes = Buffer.isBuffer(argument) ? argument : Buffer.from(String(argument));
  return `"$(printf '${[...bytes].map((b) => '\\' + b.toString(8).padStart(3, '0')).join('')}')"`;
}

/** A fresh home folder for one test: the shell's data, config and runtime folders live under it. */
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'tuvimo-e2e-'));
  return { home, remove: () => rmSync(home, { recursive: true, force: true }) };
}

/** The engine switches the shell runs with under test: no GPU under Xvfb, nothing fetched on its own. */
export const SHELL_ENGINE_FLAGS = '--disable-gpu --disable-background-networking --disable-component-update --no-first-run';

function shellEnv({ display, home, port, extra }) {
  // The shell never reaches the bus of the session running the tests; a test hands it one.
  const { DBUS_SESSION_BUS_ADDRESS: _ours, ...inherited } = process.env;
  const env = {
    // No spare window unless a test asks for one (or the whole run does, with this variable set):
    // the tests find pages by their address, and a spare is one more page of our origin.
    TUVIMO_TEST_SPARE_WINDOW: 'off',
    ...inherited,
    DISPLAY: display,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    QT_QPA_PLATFORM: 'xcb',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QTWEBENGINE_CHROMIUM_FLAGS: SHELL_ENGINE_FLAGS,
    // Page dialogs (window.confirm …) are answered at once instead of waiting for a click.
    TUVIMO_TEST_DIALOGS: 'dismiss',
    ...extra,
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  return env;
}

/**
 * Starts the executable (an argument may be a Buffer of exact bytes). Resolves once it runs; `page()` connects to the page of a window
 * (by default the first page of our origin). `wrap` runs it under another program (a tracer: its
 * command and arguments, the executable's appended), which `stop()` waits for after stopping the shell.
 */
export function launchShell(options) {
  return endedWithFile(launchShellProcess(options), 'stop');
}

async function launchShellProcess({ display, home, env = {}, args = [], executable = EXECUTABLE, wrap = [] }) {
  countStarted('shells');
  const port = await freePort();
  const options = { env: shellEnv({ display, home, port, extra: env }), stdio: ['ignore', 'pipe', 'pipe'] };
  const child = args.some((a) => Buffer.isBuffer(a))
    ? spawn('/bin/sh', ['-c', `exec "$0" ${args.map(shellBytes).join(' ')}`, executable], options)
    : wrap.length ? spawn(wrap[0], [...wrap.slice(1), executable, ...args], options) : spawn(executable, args, options);
  // Under a wrapper the shell is the wrapper's child (null otherwise): signals go to it, and the
  // wrapper ends after it.
  const shellPid = () => {
    if (!wrap.length) return null;
    try {
      return Number(readFileSync(`/proc/${child.pid}/task/${child.pid}/children`, 'utf8').trim().split(' ')[0]) || null;
    } catch {
      return null;
    }
  };
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolveExit) => child.on('exit', (code, signal) => resolveExit({ code, signal })));
  const clients = [];

  async function targets() {
    try {
      return await CDP.List({ host: '127.0.0.1', port });
    } catch {
      return null;
    }
  }

  // A loaded machine can take most of a minute to bring up the engine and its first page.
  async function page(match = (t) => t.url.startsWith(APP_ORIGIN), timeoutMs = 60000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (child.exitCode !== null) throw new Error(`shell exited (${child.exitCode}): ${stderr}`);
      const list = await targets();
      const target = list?.find((t) => t.type === 'page' && match(t));
      if (target) {
        const client = await CDP({ host: '127.0.0.1', port, target });
        clients.push(client);
        await client.Runtime.enable();
        return wrapPage(client);
      }
      await sleep(150);
    }
    throw new Error(`no matching page within ${timeoutMs} ms; stderr: ${stderr}`);
  }

  return {
    child,
    port,
    page,
    targets,
    exited,
    get stdout() { return stdout; },
    get stderr() { return stderr; },
    async stop(signal = 'SIGTERM', timeoutMs = 15000) {
      for (const c of clients) { try { await c.close(); } catch { /* gone */ } }
      const running = child.exitCode === null && child.signalCode === null;
      const target = running ? shellPid() : null;
      const send = (pid, name) => { try { process.kill(pid, name); } catch { /* ended meanwhile */ } };
      if (target) send(target, signal);
      else if (running) child.kill(signal);
      const timer = setTimeout(() => {
        const left = shellPid();
        if (left) send(left, 'SIGKILL');
        child.kill('SIGKILL');
      }, timeoutMs);
      const result = await exited;
      clearTimeout(timer);
      return result;
    },
  };
}

function wrapPage(client) {
  return {
    client,
    /** Evaluates an expression (awaiting promises) and answers its value. */
    async eval(expression) {
      const { result, exceptionDetails } = await client.Runtime.evaluate({
        expression,
        awaitPromise: true,
        returnByValue: true,
      });
      if (exceptionDetails) {
        throw new Error(exceptionDetails.exception?.description || exceptionDetails.text);
      }
      return result.value;
    },
    async waitFor(expression, timeoutMs = 15000) {
      const deadline = Date.now() + timeoutMs;
      let last;
      while (Date.now() < deadline) {
        try {
          last = await this.eval(expression);
          if (last) return last;
        } catch (e) { last = e; }
        await sleep(100);
      }
      throw new Error(`timed out waiting for ${expression} (last: ${last})`);
    },
  };
}

/** Runs a command on the test display and answers its standard output. */
export function onDisplay(display, command, args) {
  return runOnDisplay(display, command, args).stdout;
}

// xdotool's search walks the window tree and stops at the first window that went away meanwhile
// (a window another case closed): such a search is asked again, the tree then being without it.
function runOnDisplay(display, command, args) {
  for (let tries = 1; ; tries++) {
    const result = spawnSync(command, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    const vanished = command === 'xdotool' && args[0] === 'search' && /BadWindow/.test(result.stderr ?? '');
    if (!vanished || tries >= 5) return result;
  }
}

/** The managed top-level windows with their names, as the window manager on the display lists them. */
export function managedWindows(display) {
  const list = onDisplay(display, 'xprop', ['-root', '_NET_CLIENT_LIST']);
  const ids = (list.split('#')[1] ?? '').split(',').map((s) => s.trim()).filter(Boolean);
  return ids.map((id) => {
    // WM_NAME holds the title as set (the toolkit adds the application's name to _NET_WM_NAME).
    const name = onDisplay(display, 'xprop', ['-id', id, 'WM_NAME']);
    return { id, name: /"(.*)"/.exec(name)?.[1] ?? '' };
  });
}

/** The window manager's states of a window (`_NET_WM_STATE_ABOVE`, …). */
export function netWmState(display, id) {
  const line = onDisplay(display, 'xprop', ['-id', id, '_NET_WM_STATE']);
  return (line.split('=')[1] ?? '').split(',').map((s) => s.trim()).filter(Boolean);
}

/** Like onDisplay, but a command that fails throws with its error output. */
export function onDisplayChecked(display, command, args) {
  const result = runOnDisplay(display, command, args);
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

/**
 * Asks the window manager to close the window, as its close button or Alt+F4 would. Unlike a
 * typed Alt+F4 it needs no focus, which a loaded machine can hand to another window between the
 * check and the key.
 */
export function closeThroughWindowManager(display, windowId) {
  onDisplayChecked(display, 'wmctrl', ['-i', '-c', String(windowId)]);
}

/**
 * Signs in through the real sign-in screen of a shell page: picks the host at `port` on
 * 127.0.0.1, then submits the e-mail and password. Resolves once `signedInSelector` shows.
 */
export async function signInThroughScreen(page, { port, email, password }, signedInSelector) {
  countStarted('signIns');
  const js = (value) => JSON.stringify(value);
  const fill = (selector, value) =>
    page.eval(`(() => {
      const input = document.querySelector(${js(selector)});
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${js(value)});
      input.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    })()`);
  const click = (selector) => page.eval(`(document.querySelector(${js(selector)}).click(), true)`);
  await page.waitFor(`!!document.querySelector('.login-screen .host-pill__change')`, 30000);
  await click('.host-pill__change');
  await page.waitFor(`!!document.querySelector('#hostAddress')`);
  await fill('#hostAddress', `127.0.0.1:${port}`);
  await click('.host-picker__form button[type="submit"]');
  await page.waitFor(`document.querySelector('.host-pill__endpoint')?.textContent === ${js(`127.0.0.1:${port}`)}`);
  await fill('#email', email);
  await fill('#password', password);
  await click('.auth-submit');
  await page.waitFor(`!!document.querySelector(${js(signedInSelector)})`, 30000);
}

/** Invokes a command in the page and answers {ok, value} or {ok: false, error}. */
export function invoker(page) {
  return (cmd, args) =>
    page.eval(`window.__TUVIMO_INTERNALS__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})
      .then(value => ({ ok: true, value }), error => ({ ok: false, error }))`);
}
