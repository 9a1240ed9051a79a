// The encryption module's WebAssembly build under node beside ts-mls doing the same, in one run:
// encrypt plus decrypt of 1 KiB and 64 KiB, start_group with 99 offers, checkpoint save plus
// restore (pair and 100 members, sizes against their caps), the WebAssembly file's size raw and
// brotli-compressed and its instantiate time in node and in Chromium. Goal: ours at least twice
// as fast. Nothing is asserted.
//   node bench/dm-crypto.bench.mjs      (TUVIMO_BUILD_DIR, default build/)
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { brotliCompressSync } from 'node:zlib';

const root = resolve(fileURLToPath(new URL('..', import.meta.url)));
const dist = join(process.env.TUVIMO_BUILD_DIR || join(root, 'build'), 'dm-crypto-wasm', 'dist');
const ts = await import(pathToFileURL(join(root, 'web/node_modules/ts-mls/dist/src/index.js')).href);
const wasmFile = readFileSync(join(dist, 'tuvimo_dm_crypto_bg.wasm'));
let t0 = performance.now();
await WebAssembly.instantiate(wasmFile, { a: { a() {}, b() {}, c() {}, d() {}, e() {} } });
const instantiateMs = performance.now() - t0;
const dm = await import(pathToFileURL(join(dist, 'tuvimo_dm_crypto.js')).href);
await dm.default();
const impl = await ts.getCiphersuiteImpl(ts.getCiphersuiteFromName('MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519'));
const enc = new TextEncoder();
const group = Uint8Array.from({ length: 16 }, (_, i) => i);

async function time(rounds, fn) {
  await fn();
  const start = performance.now();
  for (let i = 0; i < rounds; i++) await fn();
  return (performance.now() - start) / rounds;
}
const row = (label, ours, theirs) => console.log(`${label.padEnd(36)} ours ${ours.toFixed(2)} ms   ts-mls ${theirs.toFixed(2)} ms   ${(theirs / ours).toFixed(1)}x`);

// A pair both ways on each side.
const a = new dm.DmMlsSession(group, [1], [2]);
const b = new dm.DmMlsSession(group, [2], [1]);
b.join(a.start(b.key_package(), b.signing_public_key()), a.signing_public_key());
const tsKp = async (name) => ts.generateKeyPackage({ credentialType: 'basic', identity: enc.encode(name) }, ts.defaultCapabilities(), ts.defaultLifetime, [], impl);
const ta = await tsKp('a'), tb = await tsKp('b');
let sa = await ts.createGroup(group, ta.publicPackage, ta.privatePackage, [], impl);
const commit = await ts.createCommit({ state: sa, cipherSuite: impl }, { extraProposals: [{ proposalType: 'add', add: { keyPackage: tb.publicPackage } }], ratchetTreeExtension: true });
sa = commit.newState;
let sb = await ts.joinGroup(commit.welcome, tb.publicPackage, tb.privatePackage, ts.emptyPskIndex, impl);
for (const size of [1024, 65536]) {
  const text = new Uint8Array(size).fill(7);
  const ours = await time(200, () => b.decrypt(a.encrypt(text)));
  const theirs = await time(200, async () => {
    const m = await ts.createApplicationMessage(sa, text, impl);
    sa = m.newState;
    const r = await ts.processPrivateMessage(sb, m.privateMessage, ts.emptyPskIndex, impl);
    sb = r.newState;
  });
  row(`encrypt + decrypt ${size / 1024} KiB`, ours, theirs);
}

// start_group with 99 offers beside ts-mls adding 99 members in one commit.
const members = [];
for (let i = 0; i < 99; i++) members.push(dm.DmMlsSession.new_group_session(group, enc.encode(`m${i}`)));
const offers = enc.encode(JSON.stringify(members.map((m, i) => ({
  peer: { credential: [...enc.encode(`m${i}`)], signing_key: [...m.signing_public_key()] }, key_package: [...m.key_package()] }))));
let coord;
const oursGroup = await time(3, () => {
  coord?.free();
  coord = dm.DmMlsSession.new_group_session(group, enc.encode('coord'));
  return coord.start_group(offers);
});
const tsMembers = await Promise.all(members.map((_, i) => tsKp(`t${i}`)));
const theirsGroup = await time(3, async () => {
  const c = await tsKp('coord');
  const s = await ts.createGroup(group, c.publicPackage, c.privatePackage, [], impl);
  await ts.createCommit({ state: s, cipherSuite: impl }, {
    extraProposals: tsMembers.map((m) => ({ proposalType: 'add', add: { keyPackage: m.publicPackage } })), ratchetTreeExtension: true });
});
row('start_group with 99 offers', oursGroup, theirsGroup);

const roster = enc.encode(JSON.stringify(members.map((m, i) => ({ credential: [...enc.encode(`m${i}`)], signing_key: [...m.signing_public_key()] }))));
for (const [label, session, cap, restore] of [
  ['pair', a, 1048576, (c) => { const s = new dm.DmMlsSession(group, [1], [2]); s.restore_checkpoint(c); s.free(); }],
  ['100 members', coord, 8388608, (c) => { const s = dm.DmMlsSession.new_group_session(group, enc.encode('coord')); s.restore_group_checkpoint(c, roster); s.free(); }],
]) {
  const size = session.save_checkpoint().length;
  const ms = await time(50, () => restore(session.save_checkpoint()));
  console.log(`checkpoint save + restore, ${label.padEnd(12)} ${ms.toFixed(2)} ms   ${size} bytes (${(100 * size / cap).toFixed(2)} % of its cap)`);
}
// The same instantiation in Chromium, from the bytes fetched over HTTP (what the page does).
let chromiumMs = 'unavailable';
try {
  const { launchBrowser, serveStatic } = await import('../tests/e2e/lib/browser.mjs');
  const server = await serveStatic(dist);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/`);  // a plain not-found page of the same origin
    chromiumMs = `${(await page.evaluate(async () => {
      const bytes = await (await fetch('tuvimo_dm_crypto_bg.wasm')).arrayBuffer();
      const start = performance.now();
      await WebAssembly.instantiate(bytes, { a: { a() {}, b() {}, c() {}, d() {}, e() {} } });
      return performance.now() - start;
    })).toFixed(1)} ms`;
  } finally {
    await browser.close();
    await server.close();
  }
} catch (error) {
  chromiumMs = `unavailable (${error.message.split('\n')[0]})`;
}
console.log(`wasm ${wasmFile.length} bytes, brotli ${brotliCompressSync(wasmFile).length} bytes; instantiate in node ${instantiateMs.toFixed(1)} ms, in Chromium ${chromiumMs}`);
