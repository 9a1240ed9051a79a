// The encryption module in the real shell: loaded from the embedded origin (the WebAssembly
// bytes through the custom scheme), two sessions in one page do a handshake and a message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, makeHome, launchShell } from '../lib/desktop.mjs';

let display;
let home;
let shell;
let page;

before(async () => {
  display = await startDisplay();
  home = makeHome();
  shell = await launchShell({ display: display.display, home: home.home });
  page = await shell.page();
  await page.waitFor('document.readyState === "complete"');
});

after(async () => {
  await shell?.stop();
  home?.remove();
  display?.stop();
});

test('two sessions in the shell page do a handshake and a message', async () => {
  const result = await page.eval(`(async () => {
    const m = await import(new URL('/dm-crypto/tuvimo_dm_crypto.js', location.href).href);
    await Promise.all([m.default(), m.default()]);
    const enc = new TextEncoder();
    const group = crypto.getRandomValues(new Uint8Array(16));
    const alice = new m.DmMlsSession(group, enc.encode('alice'), enc.encode('bob'));
    const bob = new m.DmMlsSession(group, enc.encode('bob'), enc.encode('alice'));
    bob.join(alice.start(bob.key_package(), bob.signing_public_key()), alice.signing_public_key());
    const text = new TextDecoder().decode(bob.decrypt(alice.encrypt(enc.encode('hello from the shell'))));
    alice.free();
    bob.free();
    return { origin: location.origin, text };
  })()`);
  assert.equal(result.text, 'hello from the shell');
  assert.equal(result.origin, 'tuvimo-app://localhost');
});
