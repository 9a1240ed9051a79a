// The encryption module in Chromium, served with the built client under its content policy: two
// sessions in one page do a handshake and a message; concurrent first loads share one; a blocked
// WebAssembly file fails the load with its code and, unblocked, the next load succeeds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';

let client;
let page;

before(async () => {
  client = await startClient();
  page = await client.newPage();
});
after(async () => {
  await client?.close();
});

const MODULE = '/dm-crypto/tuvimo_dm_crypto.js';

test('a blocked WebAssembly file fails the load; unblocked, the next load succeeds', async () => {
  let wasmRequests = 0;
  await page.route('**/tuvimo_dm_crypto_bg.wasm', (route) => route.abort());
  await page.goto(`${client.baseUrl}/`);
  const failed = await page.evaluate(async (path) => {
    const m = await import(new URL(path, location.href).href);
    return Promise.allSettled([m.default(), m.default()]).then((r) => r.map((x) => x.status === 'rejected' && String(x.reason)));
  }, MODULE);
  assert.deepEqual(failed, ['dm_crypto_module_unavailable', 'dm_crypto_module_unavailable']);
  await page.unroute('**/tuvimo_dm_crypto_bg.wasm');
  page.on('request', (r) => { if (r.url().endsWith('tuvimo_dm_crypto_bg.wasm')) wasmRequests++; });
  const result = await page.evaluate(async (path) => {
    const m = await import(new URL(path, location.href).href);
    await Promise.all([m.default(), m.default(), m.default()]);
    const enc = new TextEncoder();
    const group = crypto.getRandomValues(new Uint8Array(16));
    const alice = new m.DmMlsSession(group, enc.encode('alice'), enc.encode('bob'));
    const bob = new m.DmMlsSession(group, enc.encode('bob'), enc.encode('alice'));
    bob.join(alice.start(bob.key_package(), bob.signing_public_key()), alice.signing_public_key());
    const text = new TextDecoder().decode(bob.decrypt(alice.encrypt(enc.encode('привет'))));
    const same = alice.verification_code([1, 2, 3]).join() === bob.verification_code([1, 2, 3]).join();
    alice.free();
    bob.free();
    return { text, same };
  }, MODULE);
  assert.deepEqual(result, { text: 'привет', same: true });
  assert.equal(wasmRequests, 1);
});
