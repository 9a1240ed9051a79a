// Reproduces the local-storage loss over a restart: each round sets a local-storage item and writes an
// IndexedDB record, stops the shell (SIGTERM), starts it again on the same home and reads both back.
// Nothing is asserted: it prints how many rounds lost each, and of the local-storage losses where
// the value was: not on disk after the first run ("not written"), or on disk but read back empty by
// the second ("not read"). The IndexedDB count, taken in the same rounds, is the reference.
// Beside them, per session: whether the shell's own process held the local-storage database open
// (its leveldb LOCK and log) and whether a process of the same home was still alive when it
// started; and, once the second session has read, whether its page's store is the profile's at
// all: the engine is told to clear the origin's local storage and the page must then see its
// item go (a page whose store answers from itself alone keeps it).
//   node bench/local-storage-restart.mjs      (needs the test build in build/ or TUVIMO_BUILD_DIR)
//   BENCH_ROUNDS (30); BENCH_SETTLE_MS (0): the wait between the writes and the stop (past 5 s the
//   engine has committed on its own, so a loss then is not the exit's); BENCH_KEEP=1 keeps the home
//   of each lost round under /tmp (and its local-storage folder as the first run left it) and prints
//   its path; BENCH_ENGINE_FLAGS: more engine switches (e.g. `--enable-logging=stderr --v=1`), with
//   the engine's output printed for each lost round.
//   BENCH_PLAIN=1: single sessions as a user runs them, with no DevTools client or port: each waits
//   for the main page's load and BENCH_SETTLE_MS more (6000 here), stops, and counts whether the
//   keys the page writes at its start reached the disk; its IndexedDB folder shows that it ran.
// Losses show only beside other load: run several at once, with sync disk writes alongside.
// In the shell the client brings local storage back from its IndexedDB copy, so a loss here means
// the copy failed too; the engine's fault still shows as the value missing from the store's log.
import { cpSync, existsSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell, SHELL_ENGINE_FLAGS } from '../tests/e2e/lib/desktop.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 30);
const PLAIN = process.env.BENCH_PLAIN === '1';
const SETTLE_MS = Number(process.env.BENCH_SETTLE_MS || (PLAIN ? 6000 : 0));
const KEEP = process.env.BENCH_KEEP === '1';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ENGINE_FLAGS = process.env.BENCH_ENGINE_FLAGS || '';
const STORE = '.local/share/com.tuvimo.app/QtWebEngine/tuvimo/Local Storage';
const LOG = `${STORE}/leveldb/000003.log`;

const WRITE = `(async () => {
  localStorage.setItem('bench.kept', 'yes');
  const db = await new Promise((res, rej) => {
    const open = indexedDB.open('bench-db', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('things');
    open.onsuccess = () => res(open.result);
    open.onerror = () => rej(open.error);
  });
  await new Promise((res, rej) => {
    const tx = db.transaction('things', 'readwrite');
    tx.objectStore('things').put({ n: 42 }, 'answer');
    tx.oncomplete = res;
    tx.onerror = () => rej(tx.error);
  });
  db.close();
  return true;
})()`;
const READ = `(async () => {
  const db = await new Promise((res, rej) => {
    const open = indexedDB.open('bench-db', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('things');
    open.onsuccess = () => res(open.result);
    open.onerror = () => rej(open.error);
  });
  const record = await new Promise((res) => {
    const req = db.transaction('things').objectStore('things').get('answer');
    req.onsuccess = () => res(req.result ?? null);
    req.onerror = () => res(null);
  });
  db.close();
  return { local: localStorage.getItem('bench.kept'), keys: Object.keys(localStorage).sort().join(','), record };
})()`;

// Whether the first run left the value in the engine's local-storage log (its records are plain bytes).
function onDisk(home) {
  try {
    return readFileSync(join(home, LOG)).includes('bench.kept');
  } catch {
    return false;
  }
}

// The files of the local-storage database a process holds open ("LOCK", "000003.log", …).
function openStoreFiles(pid) {
  const names = [];
  try {
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      try {
        const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
        const at = target.indexOf(`${STORE}/leveldb/`);
        if (at >= 0) names.push(target.slice(at + STORE.length + '/leveldb/'.length));
      } catch { /* closed meanwhile */ }
    }
  } catch { /* gone */ }
  return names;
}

// The processes whose environment names this home (a shell or engine process of an earlier session).
function processesOfHome(home) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) continue;
      found.push(`${entry} ${readFileSync(`/proc/${entry}/comm`, 'latin1').trim()}`);
    } catch { /* gone, or not ours */ }
  }
  return found;
}

// The database is opened when the page first uses local storage, which may be a moment after the
// page's write: looked for until it is there (or 3 s have passed).
async function heldByShell(pid) {
  for (let i = 0; i < 30; i++) {
    const files = openStoreFiles(pid);
    if (files.includes('LOCK') && files.includes('000003.log')) return true;
    await sleep(100);
  }
  return false;
}

// Whether the page's store is the profile's: the engine clears the origin's local storage, and a
// page bound to it sees its item go (within 3 s).
async function pageBoundToProfile(page) {
  await page.eval(`(localStorage.setItem('bench.probe', '1'), true)`);
  await page.client.Storage.clearDataForOrigin({ origin: 'tuvimo-app://localhost', storageTypes: 'local_storage' });
  for (let i = 0; i < 30; i++) {
    if ((await page.eval(`localStorage.getItem('bench.probe')`)) === null) return true;
    await sleep(100);
  }
  return false;
}

async function session(display, home, expression) {
  const before = processesOfHome(home);
  const env = ENGINE_FLAGS ? { QTWEBENGINE_CHROMIUM_FLAGS: `${SHELL_ENGINE_FLAGS} ${ENGINE_FLAGS}` } : {};
  const shell = await launchShell({ display, home, env });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    // The client's modules use local storage only once its start has checked the store (against
    // its copy, in the shell): the bench's reads and writes wait for the same point.
    await page.waitFor(`performance.getEntriesByName('tuvimo:modules-loaded').length > 0`, 30000);
    const value = await page.eval(expression);
    const held = await heldByShell(shell.child.pid);
    if (expression === WRITE && SETTLE_MS > 0) await sleep(SETTLE_MS);
    const bound = expression === READ ? await pageBoundToProfile(page) : null;
    return { value, held, bound, before, exit: await shell.stop(), stderr: shell.stderr };
  } catch (e) {
    await shell.stop();
    throw e;
  }
}

// A session without DevTools: whether the page's own start keys reached the disk.
async function plainSession(display, home) {
  const env = { QTWEBENGINE_REMOTE_DEBUGGING: undefined, TUVIMO_STARTUP_TIMELINE: '1' };
  if (ENGINE_FLAGS) env.QTWEBENGINE_CHROMIUM_FLAGS = `${SHELL_ENGINE_FLAGS} ${ENGINE_FLAGS}`;
  const shell = await launchShell({ display, home, env });
  try {
    const deadline = Date.now() + 60000;
    while (!/\[Startup\] page loaded at [\d.]+ \(main\)/.test(shell.stderr)) {
      if (shell.child.exitCode !== null || Date.now() > deadline) throw new Error(`the main page did not load: ${shell.stderr}`);
      await sleep(100);
    }
    await sleep(SETTLE_MS);
  } finally {
    await shell.stop();
  }
  const ran = existsSync(join(home, '.local/share/com.tuvimo.app/QtWebEngine/tuvimo/IndexedDB/tuvimo-app_localhost_0.indexeddb.leveldb'));
  let log = '';
  try {
    log = readFileSync(join(home, LOG), 'latin1');
  } catch { /* never made */ }
  return { ran, written: log.includes('tuvimo.bootPalette') };
}

const display = await startDisplay();
if (PLAIN) {
  const plain = { sessions: 0, failed: 0, notWritten: 0, ran: 0 };
  try {
    for (let round = 0; round < ROUNDS; round++) {
      const { home, remove } = makeHome();
      try {
        const { ran, written } = await plainSession(display.display, home);
        plain.sessions++;
        plain.ran += ran;
        if (!written) {
          plain.notWritten++;
          console.log(`session ${round}: the page's start keys not on disk (its IndexedDB ${ran ? 'there' : 'missing'})`);
        }
      } catch (e) {
        plain.failed++;
        console.log(`session ${round}: failed: ${String(e.message).slice(0, 300)}`);
      } finally {
        remove();
      }
    }
  } finally {
    display.stop();
  }
  console.log(`${plain.sessions} sessions without DevTools (settle ${SETTLE_MS} ms), ${plain.failed} failed to run`);
  console.log(`the page's start keys not on disk: ${plain.notWritten}; the page's IndexedDB there (reference): ${plain.ran}`);
  process.exit(0);
}
const counts = {
  rounds: 0, failed: 0, localLost: 0, notWritten: 0, notRead: 0, recordLost: 0,
  notHeld: 0, leftOver: 0, unbound: 0, unboundNotRead: 0, offDisk: 0,
};
try {
  for (let round = 0; round < ROUNDS; round++) {
    const { home, remove } = makeHome();
    let lost = false;
    try {
      const first = await session(display.display, home, WRITE);
      const written = onDisk(home);
      if (KEEP) cpSync(join(home, STORE), `${home}-after-first`, { recursive: true });
      const second = await session(display.display, home, READ);
      const { local, keys, record } = second.value;
      counts.rounds++;
      counts.notHeld += !first.held + !second.held;
      counts.leftOver += (first.before.length > 0) + (second.before.length > 0);
      const localLost = local !== 'yes';
      counts.offDisk += !written;
      if (localLost) {
        counts.localLost++;
        counts[written ? 'notRead' : 'notWritten']++;
      }
      if (!second.bound) {
        counts.unbound++;
        if (localLost && written) counts.unboundNotRead++;
      }
      if (record?.n !== 42) counts.recordLost++;
      if (localLost || record?.n !== 42) {
        lost = true;
        let kept = '';
        if (KEEP) {
          kept = `${home}-lost`;
          cpSync(home, kept, { recursive: true });
        }
        console.log(`round ${round}: exit ${first.exit.code}, value ${written ? 'on disk' : 'not on disk'} after the first run, read back ${local}, keys [${keys}], record ${JSON.stringify(record)}${kept && `, home kept in ${kept} (its local-storage folder after the first run in ${home}-after-first)`}`);
        const yes = (b) => (b ? 'yes' : 'no');
        console.log(`  database held by the shell: first ${yes(first.held)}, second ${yes(second.held)}; ` +
          `alive at the second start: [${second.before.join(', ')}]; second page's store bound to the profile: ${yes(second.bound)}`);
        if (ENGINE_FLAGS) console.log(`  first run's output:\n${first.stderr}\n  second run's output:\n${second.stderr}`);
      }
    } catch (e) {
      counts.failed++;
      console.log(`round ${round}: failed: ${String(e.message).slice(0, 300)}`);
    } finally {
      remove();
      if (KEEP && !lost) rmSync(`${home}-after-first`, { recursive: true, force: true });
    }
  }
} finally {
  display.stop();
}
console.log(`${counts.rounds} rounds (settle ${SETTLE_MS} ms), ${counts.failed} failed to run`);
console.log(`local storage lost: ${counts.localLost} (not written ${counts.notWritten}, not read ${counts.notRead}); ` +
  `value not in the store's log after the first run, lost or not: ${counts.offDisk}`);
console.log(`IndexedDB record lost (reference): ${counts.recordLost}`);
console.log(`sessions without the database open in the shell's process: ${counts.notHeld} of ${2 * counts.rounds}; ` +
  `sessions started beside a process of the same home: ${counts.leftOver}`);
console.log(`second sessions whose page's store was not the profile's: ${counts.unbound} (of them "not read" losses: ${counts.unboundNotRead})`);
process.exit(0);
