// Crash reports of the real shell: a SIGSEGV, a stack overflow and a terminate with a message each
// leave one report file; the next start hands them to the page and empties the folder; a full
// folder gets nothing; the signed-in client files them on the server as "crash" bug reports.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { launchShell, makeHome, startDisplay, until } from '../lib/desktop.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';

const KEYS = ['kind', 'message', 'location', 'thread', 'backtrace', 'app_version', 'os', 'arch', 'at'];

let display;
const homes = [];

before(async () => {
  display = await startDisplay();
});
after(() => {
  for (const home of homes) home.remove();
  display?.stop();
});

function freshHome() {
  const home = makeHome();
  homes.push(home);
  return home.home;
}

const reportFolder = (home) => join(home, '.local/share/com.tuvimo.app/crash-reports');
const entries = (home) => (existsSync(reportFolder(home)) ? readdirSync(reportFolder(home)).sort() : []);

/** Starts the shell with the crash switch and waits for the process to end. */
async function crash(home, kind) {
  const startedAt = Math.floor(Date.now() / 1000);
  const shell = await launchShell({ display: display.display, home, env: { TUVIMO_TEST_CRASH: kind } });
  const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error(`no crash (${kind}): ${shell.stderr}`)), 30000));
  try {
    const exit = await Promise.race([shell.exited, timeout]);
    return { exit, pid: shell.child.pid, startedAt, endedAt: Math.floor(Date.now() / 1000), stderr: shell.stderr };
  } finally {
    await shell.stop('SIGKILL');
  }
}

/** The one report a crash left: its file name, text and parsed record. */
function onlyReport(home, pid) {
  const names = entries(home);
  assert.equal(names.length, 1, `one file, found ${names.join(', ')}`);
  assert.match(names[0], new RegExp(`^\\d+-${pid}\\.json$`));
  const text = readFileSync(join(reportFolder(home), names[0]), 'utf8');
  const report = JSON.parse(text);
  assert.equal(text, JSON.stringify(report, null, 2), 'pretty-printed with two spaces');
  assert.deepEqual(Object.keys(report), KEYS);
  assert.equal(names[0], `${report.at}-${pid}.json`);
  return report;
}

function assertEnvironment(report, run) {
  assert.equal(report.thread, 'main');
  assert.equal(report.app_version, '1.2.5');
  assert.match(report.os, /^Linux \S+/);
  assert.equal(report.arch, 'x86_64');
  assert.ok(report.at >= run.startedAt && report.at <= run.endedAt, `at ${report.at}`);
  assert.equal(typeof report.backtrace, 'string');
  assert.ok(Buffer.byteLength(report.backtrace) <= 6000);
  assert.match(report.backtrace, /^0: .*\n1: /);
}

describe('crash reports of the shell', () => {
  const collected = freshHome();

  test('a SIGSEGV leaves one exception report and the process dies of the signal', { timeout: 60000 }, async () => {
    const run = await crash(collected, 'segv');
    assert.equal(run.exit.signal, 'SIGSEGV');
    const report = onlyReport(collected, run.pid);
    assert.equal(report.kind, 'exception');
    assert.equal(report.message, 'unhandled signal SIGSEGV (fault address 0x0)');
    assert.match(report.location, /^address 0x[1-9a-f][0-9a-f]*$/);
    // The trace starts at the faulting code, in the executable itself.
    assert.match(report.backtrace, /^0: [^\n]*\/tuvimo\(/);
    assertEnvironment(report, run);
  });

  test('a terminate with a message leaves one panic report, then the usual abort', { timeout: 60000 }, async () => {
    const home = freshHome();
    const run = await crash(home, 'terminate');
    assert.equal(run.exit.signal, 'SIGABRT');
    assert.match(run.stderr, /terminate called after throwing an instance of 'tuvimo::app::crash::InternalError'/);
    const report = onlyReport(home, run.pid);
    assert.equal(report.kind, 'panic');
    assert.equal(report.message, 'test crash requested: terminate');
    assert.match(report.location, /\/src\/app\/crash\/test_crash\.cpp:\d+:\d+$/);
    assert.match(report.backtrace, /^0: [^\n]*\/tuvimo\(/, 'starts at the throwing code, not in the C++ runtime');
    assertEnvironment(report, run);
  });

  test('a stack overflow is caught on the alternate signal stack', { timeout: 60000 }, async () => {
    const home = freshHome();
    const run = await crash(home, 'stack');
    assert.equal(run.exit.signal, 'SIGSEGV');
    const report = onlyReport(home, run.pid);
    assert.equal(report.kind, 'exception');
    assert.match(report.message, /^unhandled signal SIGSEGV \(fault address 0x[0-9a-f]+\)$/);
    assertEnvironment(report, run);
  });

  test('a stack overflow on a worker thread is caught on that thread\'s own signal stack', { timeout: 60000 }, async () => {
    const home = freshHome();
    const run = await crash(home, 'pool-stack');
    assert.equal(run.exit.signal, 'SIGSEGV');
    const report = onlyReport(home, run.pid);
    assert.equal(report.kind, 'exception');
    assert.match(report.message, /^unhandled signal SIGSEGV \(fault address 0x[0-9a-f]+\)$/);
    assert.notEqual(report.thread, 'main');
    // Raw return addresses, named by the object they lie in: the recursion is in the executable.
    assert.match(report.backtrace, /^0: [^\n]*\/tuvimo\(\+0x[0-9a-f]+\) \[0x[0-9a-f]+\]\n1: /);
  });

  test('the next start hands the reports to the page and leaves no report file', { timeout: 90000 }, async () => {
    const run = await crash(collected, 'abort');
    assert.equal(run.exit.signal, 'SIGABRT');
    const names = entries(collected);
    assert.equal(names.length, 2);
    const onDisk = names.map((name) => JSON.parse(readFileSync(join(reportFolder(collected), name), 'utf8')));
    // Reports are timed to the second: two made within one share it, and either order is right then.
    const byTime = (a, b) => a.at - b.at || a.message.localeCompare(b.message);
    onDisk.sort(byTime);
    writeFileSync(join(reportFolder(collected), 'notes.txt'), 'not a report');

    const shell = await launchShell({ display: display.display, home: collected });
    try {
      const page = await shell.page();
      await page.waitFor('document.readyState === "complete"');
      const given = await page.eval(`window.__TUVIMO_INTERNALS__.invoke('take_crash_reports')`);
      assert.equal(given.length, 2);
      assert.ok(given[0].at <= given[1].at, 'the older report first');
      const answer = [...given].sort(byTime);
      assert.deepEqual(answer.map((r) => r.kind).sort(), ['exception', 'exception']);
      assert.deepEqual(
        answer.map((r) => r.message),
        onDisk.map((r) => r.message),
      );
      assert.deepEqual(answer, onDisk);
      assert.deepEqual(entries(collected), ['notes.txt']);
      assert.deepEqual(await page.eval(`window.__TUVIMO_INTERNALS__.invoke('take_crash_reports')`), []);
    } finally {
      await shell.stop();
    }
  });

  test('a folder with five entries of any kind gets no report', { timeout: 60000 }, async () => {
    const home = freshHome();
    const folder = reportFolder(home);
    mkdirSync(join(folder, 'sub'), { recursive: true });
    for (const name of ['a.txt', 'b.json', 'c', '.hidden']) writeFileSync(join(folder, name), 'x');
    const before = entries(home);
    const run = await crash(home, 'segv');
    assert.equal(run.exit.signal, 'SIGSEGV');
    assert.deepEqual(entries(home), before);
  });
});

describe('crash-report upload', () => {
  let server;
  before(async () => {
    server = await startReferenceServer({ quiet: true });
  });
  after(async () => {
    await server?.stop();
  });

  test('the signed-in client files each report 15 s after it starts', { timeout: 240000 }, async () => {
    const home = freshHome();
    const run = await crash(home, 'segv');
    assert.equal(run.exit.signal, 'SIGSEGV');
    const [name] = entries(home);
    const stored = JSON.parse(readFileSync(join(reportFolder(home), name), 'utf8'));

    await server.control.createUser({ email: 'crash@example.com', password: 'crash-password-1', username: 'crasher' });
    const session = await server.control.signIn('crash@example.com');
    const shell = await launchShell({ display: display.display, home });
    try {
      const page = await shell.page();
      // The first start is over before the records are written and the page reloaded, so that
      // the reload cannot cut it short: its local-storage copy stamped and the sign-in screen up
      // (drawn once the session store is read).
      await page.waitFor(
        `!!document.querySelector('.login-screen') && localStorage.getItem('tuvimo.storageStamp') !== null`,
        60000,
      );
      // Where the page is and what the server saw, for a failure to tell which requests went where.
      const situation = async () => {
        const host = await page.eval(`localStorage.getItem('tuvimo.selectedHost')`).catch((e) => `unknown (${e.message})`);
        const requests = (await server.control.requests()).map((r) => `${r.method} ${r.path} ${r.status} ${r.auth}`);
        return `selected host ${host}; server saw ${requests.length} requests: ${requests.slice(-30).join(', ')}; shell log: ${shell.stderr.slice(-1500)}`;
      };
      // Sign in through the stored records the client reads at start, then start the page again.
      await page.eval(`(() => {
        localStorage.setItem('tuvimo.selectedHost', JSON.stringify({ api_base_url: ${JSON.stringify(server.baseUrl)}, hostname: '127.0.0.1' }));
        localStorage.setItem('auth_token', ${JSON.stringify(session.token)});
        location.reload();
        return true;
      })()`);
      const reloadedAt = Date.now();
      // The upload's 15 s run from the signed-in client's start, which a loaded machine can delay.
      await until(
        async () => (await server.control.requests()).some((r) => r.auth === 'valid'),
        'the signed-in client on the server',
        60000,
      ).catch(async (error) => assert.fail(`${error.message}: ${await situation()}`));
      let reports = [];
      for (let i = 0; i < 120 && reports.length === 0; i++) {
        await new Promise((r) => setTimeout(r, 500));
        reports = await server.control.bugReports();
      }
      const waited = Date.now() - reloadedAt;
      if (reports.length !== 1) assert.fail(`${reports.length} bug reports instead of one: ${await situation()}`);
      assert.ok(waited >= 14000, `sent after ${waited} ms`);
      assert.deepEqual(entries(home), [], 'the shell no longer holds the file');
      const [bug] = reports;
      assert.equal(bug.category, 'crash');
      assert.equal(bug.severity, 'high');
      assert.equal(bug.contact, null);
      assert.equal(bug.app_version, '1.2.5');
      assert.equal(bug.platform, `Desktop ${stored.os}`.slice(0, 120));
      assert.equal(
        bug.description,
        `Сбой приложения для ПК: ${stored.message}\nat ${stored.location}\nthread: main\n${stored.os}, x86_64, v1.2.5`,
      );
      assert.deepEqual(bug.diagnostics.crash, {
        kind: 'exception',
        message: stored.message,
        location: stored.location,
        thread: 'main',
        at: new Date(stored.at * 1000).toISOString(),
        os: stored.os,
        arch: 'x86_64',
      });
      assert.deepEqual(bug.diagnostics.backtrace, stored.backtrace.split('\n').filter((l) => l.trim() !== ''));
      const posts = (await server.control.requests({ path: '/api/bugs' })).filter((r) => r.method === 'POST');
      assert.equal(posts.length, 1);
      assert.equal(posts[0].auth, 'valid');
    } finally {
      await shell.stop();
    }
  });
});
