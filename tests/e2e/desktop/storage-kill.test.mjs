// Local storage survives kill -9 at any moment: the engine stops writing it to disk a few seconds
// into a session, and the client's IndexedDB copy must then bring back every write the page made.
// Thirty rounds on one profile: a write at a random moment after the page started, a kill at a
// random moment after the copy holds it, a start that must show every write of every round. The
// timeline is compressed (writes within 7 s, kills within 1.5 s after) but crosses the moment the
// engine stops writing, as the longer one does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell } from '../lib/desktop.mjs';

const ROUNDS = 30;
const WRITE_WITHIN_MS = 7000;
const KILL_WITHIN_MS = 1500;

let display;
let profile;
before(async () => {
  display = await startDisplay();
  profile = makeHome();
});
after(async () => {
  profile?.remove();
  display?.stop();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const started = `!!performance.getEntriesByName('tuvimo:storage-mirrored')[0]`;
const inCopy = (key, value) => `(async () => {
  const db = await new Promise((res, rej) => {
    const open = indexedDB.open('TuvimoLocalStorageMirror');
    open.onsuccess = () => res(open.result);
    open.onerror = () => rej(open.error);
  });
  const stored = await new Promise((res) => {
    const req = db.transaction('items').objectStore('items').get(${JSON.stringify(key)});
    req.onsuccess = () => res(req.result ?? null);
    req.onerror = () => res(null);
  });
  db.close();
  return stored === ${JSON.stringify(value)};
})()`;

test(`${ROUNDS} rounds of a write at a random moment and kill -9 at a random later one lose nothing`, { timeout: 900_000 }, async () => {
  const written = {};
  const kills = {};
  const lost = [];
  const began = Date.now();
  for (let round = 0; round <= ROUNDS; round++) {
    const shell = await launchShell({ display: display.display, home: profile.home });
    try {
      const page = await shell.page();
      await page.waitFor(started, 30000);
      const loadedAt = Date.now();
      const seen = await page.eval(`(${JSON.stringify(Object.keys(written))}).map((key) => localStorage.getItem(key))`);
      Object.keys(written).forEach((key, i) => {
        if (seen[i] === written[key]) return;
        lost.push(`${key}: ${written[key]}, killed ${kills[key]} ms after the copy held it; start ${round} reads ${seen[i]}`);
        delete written[key];
      });
      if (round === ROUNDS) break;
      const writeAt = Math.random() * WRITE_WITHIN_MS;
      await sleep(Math.max(0, loadedAt + writeAt - Date.now()));
      const key = `kill.round.${round}`;
      const value = `written ${Math.round(writeAt)} ms after the start`;
      await page.eval(`(localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(value)}), true)`);
      written[key] = value;
      await page.waitFor(inCopy(key, value), 10000);
      kills[key] = Math.round(Math.random() * KILL_WITHIN_MS);
      await sleep(kills[key]);
    } finally {
      const ended = await shell.stop('SIGKILL');
      if (round < ROUNDS) assert.equal(ended.signal, 'SIGKILL', 'the shell was killed, not ended cleanly');
    }
  }
  console.log(`# ${ROUNDS} rounds in ${Math.round((Date.now() - began) / 1000)} s`);
  assert.deepEqual(lost, []);
});
