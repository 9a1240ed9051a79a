// A call's byte argument from the real page to the shell: a megabyte saved to the downloads folder
// goes ahead over the document's lane and arrives intact; a call naming an upload the shell does
// not hold (never sent, or already used) is refused with the argument named; and a shell without a
// lane still takes the bytes inline.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, makeHome, launchShell } from '../lib/desktop.mjs';

const SIZE = 1_000_003;
const expected = Buffer.alloc(SIZE);
for (let i = 0; i < SIZE; i++) expected[i] = (i * 7 + (i >> 11)) & 0xff;

// Builds the bytes in the page and saves them; answers {ok, value} or {ok: false, error}.
const save = (fileName) => `(() => {
  const data = new Uint8Array(${SIZE});
  for (let i = 0; i < data.length; i++) data[i] = (i * 7 + (i >> 11)) & 0xff;
  return window.__TUVIMO_INTERNALS__.invoke('save_file_to_downloads', { fileName: ${JSON.stringify(fileName)}, fileData: data })
    .then(value => ({ ok: true, value }), error => ({ ok: false, error }));
})()`;

// Watches the tokens the lane answers the page's uploads with (a text message of 32 hexadecimal
// digits), and can hand the start script another token in place of the next one.
const WATCH_TOKENS = `(() => {
  const data = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data');
  const watch = { answered: [], next: null };
  const seen = new WeakMap();  // each message reads the same however often it is asked
  Object.defineProperty(MessageEvent.prototype, 'data', {
    configurable: true,
    get() {
      if (seen.has(this)) return seen.get(this);
      let value = data.get.call(this);
      if (typeof value === 'string' && /^[0-9a-f]{32}$/.test(value)) {
        watch.answered.push(value);
        value = watch.next ?? value;
        watch.next = null;
      }
      seen.set(this, value);
      return value;
    },
  });
  window.__tokens = watch;
  return true;
})()`;

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

async function withShell(env, run) {
  const home = makeHome();
  const shell = await launchShell({ display: display.display, home: home.home, env });
  try {
    const page = await shell.page();
    await page.waitFor('document.readyState === "complete"');
    await run(page, join(home.home, 'Downloads', 'Tuvimo Desktop'));
  } finally {
    await shell.stop();
    home.remove();
  }
}

test('a megabyte goes ahead over the lane and is saved intact; a call naming an upload the shell does not hold is refused', async () => {
  // The shell refuses any message above 128 K characters: a megabyte inline (1.3 M as base64)
  // could not pass, so every save that succeeds here went over the lane.
  await withShell({ TUVIMO_TEST_MAX_MESSAGE_CHARS: String(128 * 1024) }, async (page, folder) => {
    await page.eval(WATCH_TOKENS);
    const first = await page.eval(save('lane.bin'));
    assert.deepEqual(first, { ok: true, value: join(folder, 'lane.bin') });
    assert.ok(readFileSync(first.value).equals(expected), 'the saved file holds the page\'s bytes');
    const [used] = await page.eval('window.__tokens.answered');
    assert.match(used, /^[0-9a-f]{32}$/);

    const refusal = 'invalid args `fileData` for command `save_file_to_downloads`: the upload it names is unknown, used or expired';
    for (const [what, token] of [['never sent', 'f'.repeat(32)], ['already used', used]]) {
      await page.eval(`(window.__tokens.next = ${JSON.stringify(token)}, true)`);
      assert.deepEqual(await page.eval(save(`refused-${what}.bin`)), { ok: false, error: refusal }, what);
    }
    // Nothing was saved for the refused calls, and the lane still serves the next one.
    const again = await page.eval(save('again.bin'));
    assert.deepEqual(again, { ok: true, value: join(folder, 'again.bin') });
    assert.ok(readFileSync(again.value).equals(expected));
    assert.deepEqual(readdirSync(folder).sort(), ['again.bin', 'lane.bin']);
    assert.equal((await page.eval('window.__tokens.answered')).length, 4);
  });
});

test('without a lane the megabyte goes inline and is saved intact', async () => {
  await withShell({ TUVIMO_TEST_NO_LANE: '1' }, async (page, folder) => {
    await page.eval(WATCH_TOKENS);
    const saved = await page.eval(save('inline.bin'));
    assert.deepEqual(saved, { ok: true, value: join(folder, 'inline.bin') });
    assert.ok(readFileSync(saved.value).equals(expected));
    assert.deepEqual(await page.eval('window.__tokens.answered'), []);
  });
});
