// Reproduces the local-storage loss over a restart: each round sets a local-storage item and writes an
// IndexedDB record, stops the shell (SIGTERM), starts it again on the same home and reads both back.
// Nothing is asserted: it prints how many rounds lost each, and of the local-storage losses where
// the value was: not on disk after the first run ("not written"), or on disk but read back empty by
// the second ("not read"). The IndexedDB count, taken in the same rounds, is the reference.
//   node bench/local-storage-restart.mjs      (needs the test build in build/ or TUVIMO_BUILD_DIR)
//   BENCH_ROUNDS (30); BENCH_SETTLE_MS (0): the wait between the writes and the stop (past 5 s the
//   engine has committed on its own, so a loss then is not the exit's); BENCH_KEEP=1 keeps the home
//   of each lost round under /tmp and prints its path.
// Losses show only beside other load: run several at once, with sync disk writes alongside.
import { cpSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell } from '../tests/e2e/lib/desktop.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 30);
const SETTLE_MS = Number(process.env.BENCH_SETTLE_MS || 0);
const KEEP = process.env.BENCH_KEEP === '1';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const LOG = '.local/share/com.tuvimo.app/QtWebEngine/tuvimo/Local Storage/leveldb/000003.log';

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

async function session(display, home, expression) {
  const shell = await launchShell({ display, home });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    const value = await page.eval(expression);
    if (expression === WRITE && SETTLE_MS > 0) await sleep(SETTLE_MS);
    return { value, exit: await shell.stop() };
  } catch (e) {
    await shell.stop();
    throw e;
  }
}

const display = await startDisplay();
const counts = { rounds: 0, failed: 0, localLost: 0, notWritten: 0, notRead: 0, recordLost: 0 };
try {
  for (let round = 0; round < ROUNDS; round++) {
    const { home, remove } = makeHome();
    try {
      const first = await session(display.display, home, WRITE);
      const written = onDisk(home);
      const second = await session(display.display, home, READ);
      const { local, keys, record } = second.value;
      counts.rounds++;
      const localLost = local !== 'yes';
      if (localLost) {
        counts.localLost++;
        counts[written ? 'notRead' : 'notWritten']++;
      }
      if (record?.n !== 42) counts.recordLost++;
      if (localLost || record?.n !== 42) {
        let kept = '';
        if (KEEP) {
          kept = `${home}-lost`;
          cpSync(home, kept, { recursive: true });
        }
        console.log(`round ${round}: exit ${first.exit.code}, value ${written ? 'on disk' : 'not on disk'} after the first run, read back ${local}, keys [${keys}], record ${JSON.stringify(record)}${kept && `, home kept in ${kept}`}`);
      }
    } catch (e) {
      counts.failed++;
      console.log(`round ${round}: failed: ${String(e.message).slice(0, 300)}`);
    } finally {
      remove();
    }
  }
} finally {
  display.stop();
}
console.log(`${counts.rounds} rounds (settle ${SETTLE_MS} ms), ${counts.failed} failed to run`);
console.log(`local storage lost: ${counts.localLost} (not written ${counts.notWritten}, not read ${counts.notRead})`);
console.log(`IndexedDB record lost (reference): ${counts.recordLost}`);
process.exit(0);
