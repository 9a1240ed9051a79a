// The encryption module in the real shell: loaded from the embedded origin (the WebAssembly
// bytes through the custom scheme), a failed first load forgotten, concurrent loads sharing one,
// and two sessions in one page doing a handshake and a message.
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

test('in the shell page: a failed first load is forgotten, concurrent loads share one, two sessions talk', async () => {
  const result = await page.eval(`(async () => {
    // The WebAssembly bytes come through the page's fetch (the custom scheme's shim): counted,
    // and refused while blocked.
    const pageFetch = window.fetch;
    let fetches = 0, blocked = true;
    window.fetch = (input, init) => {
      if (String(input instanceof Request ? input.url : input).endsWith('tuvimo_dm_crypto_bg.wasm')) {
        fetches++;
        if (blocked) return Promise.reject(new TypeError('blocked'));
      }
      return pageFetch(input, init);
    };
    try {
      const m = await import(new URL('/dm-crypto/tuvimo_dm_crypto.js', location.href).href);
      const failed = (await Promise.allSettled([m.default(), m.default()])).map((r) => r.status === 'rejected' && String(r.reason));
      const afterFailure = fetches;
      blocked = false;
      await Promise.all([m.default(), m.default(), m.default()]);
      const enc = new TextEncoder();
      const group = crypto.getRandomValues(new Uint8Array(16));
      const alice = new m.DmMlsSession(group, enc.encode('alice'), enc.encode('bob'));
      const bob = new m.DmMlsSession(group, enc.encode('bob'), enc.encode('alice'));
      bob.join(alice.start(bob.key_package(), bob.signing_public_key()), alice.signing_public_key());
      const text = new TextDecoder().decode(bob.decrypt(alice.encrypt(enc.encode('hello from the shell'))));
      alice.free();
      bob.free();
      return { origin: location.origin, failed, afterFailure, fetches, text };
    } finally {
      window.fetch = pageFetch;
    }
  })()`);
  assert.deepEqual(result.failed, ['dm_crypto_module_unavailable', 'dm_crypto_module_unavailable']);
  assert.equal(result.afterFailure, 1);
  assert.equal(result.fetches, 2);
  assert.equal(result.text, 'hello from the shell');
  assert.equal(result.origin, 'tuvimo-app://localhost');
});
