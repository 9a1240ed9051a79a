// Interoperability of the WebAssembly build with ts-mls (another RFC 9420 implementation, a test
// dependency only): pairs and groups made by either side, messages both ways, the exporter.
// DM_CRYPTO_DIST names the folder with the built bindings.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, describe, it } from 'node:test';
import { pathToFileURL } from 'node:url';
import {
  createApplicationMessage, createCommit, createGroup, decodeMlsMessage, defaultCapabilities, defaultLifetime,
  emptyPskIndex, encodeMlsMessage, generateKeyPackage, getCiphersuiteFromName, getCiphersuiteImpl, joinGroup,
  mlsExporter, processMessage, processPrivateMessage, acceptAll, makePskIndex, bytesToBase64,
} from 'ts-mls';

const dist = process.env.DM_CRYPTO_DIST;
const enc = new TextEncoder();
const groupId = Uint8Array.from({ length: 16 }, (_, i) => i * 7);
let dm, impl;

before(async () => {
  dm = await import(pathToFileURL(`${dist}/tuvimo_dm_crypto.js`).href);
  await dm.default();
  impl = await getCiphersuiteImpl(getCiphersuiteFromName('MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519'));
});

async function tsMember(name, extensions = [], capabilities = defaultCapabilities()) {
  const kp = await generateKeyPackage({ credentialType: 'basic', identity: enc.encode(name) }, capabilities,
    defaultLifetime, extensions, impl);
  return { name, id: enc.encode(name), kp, state: null };
}
// Another instance of the module, as a page that loads it anew would have.
let instances = 1;
async function freshModule() {
  const m = await import(pathToFileURL(`${dist}/tuvimo_dm_crypto.js`).href + `?instance=${++instances}`);
  await m.default();
  return m;
}
const welcomeWire = (w) => encodeMlsMessage({ welcome: w, wireformat: 'mls_welcome', version: 'mls10' });
// ts-mls makes a group of itself and the given others, adding us by our KeyPackage last.
async function tsGroupWith(creator, others, ourPackage, { ratchetTreeExtension = true, psks = {} } = {}) {
  creator.state = await createGroup(groupId, creator.kp.publicPackage, creator.kp.privatePackage, [], impl);
  const pskProposals = Object.keys(psks).map((id) => ({ proposalType: 'psk', psk: { preSharedKeyId: {
    psktype: 'external', pskId: enc.encode(id), pskNonce: crypto.getRandomValues(new Uint8Array(32)) } } }));
  const pskIndex = makePskIndex(creator.state, Object.fromEntries(Object.entries(psks).map(([id, secret]) =>
    [bytesToBase64(enc.encode(id)), secret])));
  const commit = await createCommit({ state: creator.state, cipherSuite: impl, pskIndex }, {
    extraProposals: [...others.map((m) => m.kp.publicPackage), decoded(ourPackage, 'mls_key_package').keyPackage]
      .map((keyPackage) => ({ proposalType: 'add', add: { keyPackage } })).concat(pskProposals),
    ratchetTreeExtension,
  });
  creator.state = commit.newState;
  return welcomeWire(commit.welcome);
}
// The module throws Errors that name their code.
const refused = (code) => (e) => e instanceof Error && e.name === 'DmCryptoError' && e.code === code && String(e) === code;
const kpWire = (m) => encodeMlsMessage({ keyPackage: m.kp.publicPackage, wireformat: 'mls_key_package', version: 'mls10' });
const signingKey = (m) => m.kp.publicPackage.leafNode.signaturePublicKey;
function decoded(wire, format) {
  const [message] = decodeMlsMessage(wire, 0);
  assert.equal(message.wireformat, format);
  return message;
}
async function tsJoin(m, welcomeWire) {
  m.state = await joinGroup(decoded(welcomeWire, 'mls_welcome').welcome, m.kp.publicPackage, m.kp.privatePackage,
    emptyPskIndex, impl);
}
async function tsSend(m, text) {
  const r = await createApplicationMessage(m.state, text, impl);
  m.state = r.newState;
  return encodeMlsMessage({ privateMessage: r.privateMessage, wireformat: 'mls_private_message', version: 'mls10' });
}
async function tsRead(m, wire) {
  const r = await processPrivateMessage(m.state, decoded(wire, 'mls_private_message').privateMessage, emptyPskIndex, impl);
  m.state = r.newState;
  assert.equal(r.kind, 'applicationMessage');
  return r.message;
}
const peerJson = (id, key) => ({ credential: [...id], signing_key: [...key] });
const sizes = [1, 1024, 65536];
const payload = (n, seed) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + seed) & 255);

describe('pairs with ts-mls', () => {
  it('ts-mls joins from our Welcome; messages both ways; the verification code is its exporter output', async () => {
    const bob = await tsMember('bob');
    const alice = new dm.DmMlsSession(groupId, enc.encode('alice'), bob.id);
    await tsJoin(bob, alice.start(kpWire(bob), signingKey(bob)));
    for (const n of sizes) {
      assert.deepEqual(await tsRead(bob, alice.encrypt(payload(n, 1))), payload(n, 1));
      assert.deepEqual(alice.decrypt(await tsSend(bob, payload(n, 2))), payload(n, 2));
    }
    const context = enc.encode('context');
    const theirs = await mlsExporter(bob.state.keySchedule.exporterSecret, 'tuvimo.dm.verification-code.v1', context, 16, impl);
    assert.deepEqual(alice.verification_code(context), theirs);
    alice.free();
  });

  it('we join a pair group ts-mls made with our KeyPackage', async () => {
    const alice = await tsMember('alice');
    const bob = new dm.DmMlsSession(groupId, enc.encode('bob'), alice.id);
    alice.state = await createGroup(groupId, alice.kp.publicPackage, alice.kp.privatePackage, [], impl);
    const ours = decoded(bob.key_package(), 'mls_key_package').keyPackage;
    const commit = await createCommit({ state: alice.state, cipherSuite: impl },
      { extraProposals: [{ proposalType: 'add', add: { keyPackage: ours } }], ratchetTreeExtension: true });
    alice.state = commit.newState;
    const welcome = encodeMlsMessage({ welcome: commit.welcome, wireformat: 'mls_welcome', version: 'mls10' });
    assert.throws(() => bob.join(welcome, new Uint8Array(32)), refused('unexpected_peer_credential'));
    bob.join(welcome, signingKey(alice));
    for (const n of sizes) {
      assert.deepEqual(bob.decrypt(await tsSend(alice, payload(n, 3))), payload(n, 3));
      assert.deepEqual(await tsRead(alice, bob.encrypt(payload(n, 4))), payload(n, 4));
    }
    const theirs = await mlsExporter(alice.state.keySchedule.exporterSecret, 'tuvimo.dm.verification-code.v1', enc.encode('c'), 16, impl);
    assert.deepEqual(bob.verification_code(enc.encode('c')), theirs);
    bob.free();
  });

  it('an initiator saved after its KeyPackage joins in a new instance; the pair goes on after another checkpoint', async () => {
    const alice = await tsMember('alice');
    const first = new dm.DmMlsSession(groupId, enc.encode('bob'), alice.id);
    const ours = first.key_package();
    const waiting = first.save_checkpoint();
    first.free();
    const welcome = await tsGroupWith(alice, [], ours);
    const m2 = await freshModule();
    const bob = new m2.DmMlsSession(groupId, enc.encode('bob'), alice.id);
    bob.restore_checkpoint(waiting);
    bob.join(welcome, signingKey(alice));
    const early = await tsSend(alice, enc.encode('early'));
    assert.deepEqual(bob.decrypt(early), enc.encode('early'));
    assert.deepEqual(await tsRead(alice, bob.encrypt(enc.encode('hi'))), enc.encode('hi'));
    const saved = bob.save_checkpoint();
    assert.ok(saved.length < 1048576);
    bob.free();
    const m3 = await freshModule();
    const again = new m3.DmMlsSession(groupId, enc.encode('bob'), alice.id);
    again.restore_checkpoint(saved);
    assert.deepEqual(again.decrypt(await tsSend(alice, enc.encode('later'))), enc.encode('later'));
    assert.deepEqual(await tsRead(alice, again.encrypt(enc.encode('back'))), enc.encode('back'));
    // The key of a message read before the checkpoint stays deleted.
    assert.throws(() => again.decrypt(early), refused('decryption_failed'));
    again.restore_checkpoint(saved);
    // Another pair's, a truncated or a flipped checkpoint is refused.
    const other = new m3.DmMlsSession(groupId, enc.encode('carol'), alice.id);
    for (const bad of [saved.slice(0, -1), saved.slice(0, 40), Uint8Array.from(saved, (b, i) => (i === 60 ? b ^ 4 : b))])
      assert.throws(() => again.restore_checkpoint(bad), refused('invalid_dm_checkpoint'));
    assert.throws(() => other.restore_checkpoint(saved), refused('invalid_dm_checkpoint'));
    const group = m3.DmMlsSession.new_group_session(groupId, enc.encode('bob'));
    assert.throws(() => group.restore_group_checkpoint(saved, enc.encode(JSON.stringify([peerJson(alice.id, signingKey(alice))]))),
      refused('invalid_dm_checkpoint'));
    for (const s of [again, other, group]) s.free();
  });

  it('an empty message from ts-mls, a Welcome without its tree or with a PSK, KeyPackages at and above 8,192 bytes', async () => {
    const alice = await tsMember('alice');
    const bob = new dm.DmMlsSession(groupId, enc.encode('bob'), alice.id);
    bob.join(await tsGroupWith(alice, [], bob.key_package()), signingKey(alice));
    const empty = await tsSend(alice, new Uint8Array(0));
    assert.throws(() => bob.decrypt(empty), refused('invalid_message_length'));
    assert.deepEqual(bob.decrypt(await tsSend(alice, [9])), Uint8Array.of(9));
    bob.free();

    const carol = await tsMember('carol');
    const dave = new dm.DmMlsSession(groupId, enc.encode('dave'), carol.id);
    const treeless = await tsGroupWith(carol, [], dave.key_package(), { ratchetTreeExtension: false });
    assert.throws(() => dave.join(treeless, signingKey(carol)), refused('invalid_welcome'));
    const withPsk = await tsGroupWith(carol, [], dave.key_package(), { psks: { shared: new Uint8Array(32).fill(5) } });
    assert.throws(() => dave.join(withPsk, signingKey(carol)), refused('invalid_welcome'));
    dave.free();

    // A private-use KeyPackage extension pads the package to the size wanted (with the same
    // capabilities each time: ts-mls adds a random number of GREASE values).
    const sized = async (name, size) => {
      const capabilities = defaultCapabilities();
      const padded = (n) => tsMember(name, [{ extensionType: 0xf0a1, extensionData: new Uint8Array(n) }], capabilities);
      const probe = await padded(7000);
      const m = await padded(7000 + size - kpWire(probe).length);
      assert.equal(kpWire(m).length, size);
      return m;
    };
    for (const [size, ok] of [[8192, true], [8193, false]]) {
      const peer = await sized('erin', size);
      const us = new dm.DmMlsSession(groupId, enc.encode('frank'), peer.id);
      if (ok) await tsJoin(peer, us.start(kpWire(peer), signingKey(peer)));
      else assert.throws(() => us.start(kpWire(peer), signingKey(peer)), refused('invalid_key_package'));
      if (ok) assert.deepEqual(await tsRead(peer, us.encrypt([1])), Uint8Array.of(1));
      us.free();
    }
  });

  it('a KeyPackage or Welcome with another credential or signing key is refused', async () => {
    const mallory = await tsMember('mallory');
    const bob = await tsMember('bob');
    const alice = new dm.DmMlsSession(groupId, enc.encode('alice'), bob.id);
    assert.throws(() => alice.start(kpWire(mallory), signingKey(mallory)), refused('unexpected_peer_credential'));
    assert.throws(() => alice.start(kpWire(bob), signingKey(mallory)), refused('unexpected_peer_credential'));
    alice.free();
    // Mallory's Welcome to a session that expects Bob, with Mallory's key or with Bob's.
    const carol = new dm.DmMlsSession(groupId, enc.encode('carol'), bob.id);
    const welcome = await tsGroupWith(mallory, [], carol.key_package());
    for (const key of [signingKey(mallory), signingKey(bob)])
      assert.throws(() => carol.join(welcome, key), refused('unexpected_peer_credential'));
    carol.free();
  });
});

describe('groups with ts-mls', () => {
  it('our start_group with five ts-mls members: everyone reads everyone', async () => {
    const members = await Promise.all([1, 2, 3, 4, 5].map((i) => tsMember(`m${i}`)));
    const coord = dm.DmMlsSession.new_group_session(groupId, enc.encode('coord'));
    const offers = members.map((m) => ({ peer: peerJson(m.id, signingKey(m)), key_package: [...kpWire(m)] }));
    const welcome = coord.start_group(enc.encode(JSON.stringify(offers)));
    for (const m of members) await tsJoin(m, welcome);
    const wire = coord.encrypt(enc.encode('from coord'));
    for (const m of members) assert.deepEqual(await tsRead(m, wire), enc.encode('from coord'));
    for (const [i, m] of members.entries()) {
      const text = enc.encode(`from ${m.name}`);
      const sent = await tsSend(m, text);
      assert.throws(() => coord.decrypt_from(sent, members[(i + 1) % 5].id), refused('unexpected_group_sender'));
      assert.deepEqual(coord.decrypt_from(sent, m.id), text);
      for (const other of members) if (other !== m) assert.deepEqual(await tsRead(other, sent), text);
    }
    // An offer whose KeyPackage is another member's is refused before any group is made.
    const swapped = members.map((m, i) => ({ peer: peerJson(m.id, signingKey(m)), key_package: [...kpWire(members[(i + 1) % 5])] }));
    const other = dm.DmMlsSession.new_group_session(groupId, enc.encode('coord'));
    assert.throws(() => other.start_group(enc.encode(JSON.stringify(swapped))), refused('unexpected_peer_credential'));
    other.free();
    coord.free();
  });

  it('a ts-mls group of six, made over several commits, and our join_group', async () => {
    const members = await Promise.all([0, 1, 2, 3, 4].map((i) => tsMember(`t${i}`)));
    const [creator] = members;
    creator.state = await createGroup(groupId, creator.kp.publicPackage, creator.kp.privatePackage, [], impl);
    // Two commits with paths: the Welcome carries parent nodes, unmerged leaves and a path secret.
    for (const batch of [members.slice(1, 3), members.slice(3)]) {
      const commit = await createCommit({ state: creator.state, cipherSuite: impl }, {
        extraProposals: batch.map((m) => ({ proposalType: 'add', add: { keyPackage: m.kp.publicPackage } })),
        ratchetTreeExtension: true,
      });
      creator.state = commit.newState;
      for (const m of batch) await tsJoin(m, encodeMlsMessage({ welcome: commit.welcome, wireformat: 'mls_welcome', version: 'mls10' }));
      for (const m of members.slice(1)) {
        if (batch.includes(m) || !m.state) continue;
        const r = await processMessage(decoded(encodeMlsMessage(commit.commit), commit.commit.wireformat), m.state,
          emptyPskIndex, acceptAll, impl);
        m.state = r.newState;
      }
    }
    const us = dm.DmMlsSession.new_group_session(groupId, enc.encode('us'));
    const commit = await createCommit({ state: creator.state, cipherSuite: impl }, {
      extraProposals: [{ proposalType: 'add', add: { keyPackage: decoded(us.key_package(), 'mls_key_package').keyPackage } }],
      ratchetTreeExtension: true,
    });
    creator.state = commit.newState;
    for (const m of members.slice(1)) {
      const r = await processMessage(decoded(encodeMlsMessage(commit.commit), commit.commit.wireformat), m.state,
        emptyPskIndex, acceptAll, impl);
      m.state = r.newState;
    }
    const roster = members.map((m) => peerJson(m.id, signingKey(m)));
    const welcome = encodeMlsMessage({ welcome: commit.welcome, wireformat: 'mls_welcome', version: 'mls10' });
    assert.throws(() => us.join_group(welcome, enc.encode(JSON.stringify(roster.slice(1)))), refused('unexpected_group'));
    const swapped = roster.map((r, i) => ({ ...r, signing_key: roster[(i + 1) % roster.length].signing_key }));
    assert.throws(() => us.join_group(welcome, enc.encode(JSON.stringify(swapped))), refused('unexpected_peer_credential'));
    us.join_group(welcome, enc.encode(JSON.stringify(roster)));
    const ours = us.encrypt(enc.encode('hello from us'));
    for (const m of members) assert.deepEqual(await tsRead(m, ours), enc.encode('hello from us'));
    for (const m of members) assert.deepEqual(us.decrypt_from(await tsSend(m, enc.encode(m.name)), m.id), enc.encode(m.name));
    // A checkpoint into a new module instance goes on with the group.
    const saved = us.save_checkpoint();
    us.free();
    const fresh = await import(pathToFileURL(`${dist}/tuvimo_dm_crypto.js`).href + '?instance=2');
    await fresh.default();
    const again = fresh.DmMlsSession.new_group_session(groupId, enc.encode('us'));
    again.restore_group_checkpoint(saved, enc.encode(JSON.stringify(roster)));
    assert.deepEqual(again.decrypt_from(await tsSend(members[2], enc.encode('later')), members[2].id), enc.encode('later'));
    const flipped = saved.slice();
    flipped[100] ^= 1;
    assert.throws(() => again.restore_group_checkpoint(flipped, enc.encode(JSON.stringify(roster))), refused('invalid_dm_checkpoint'));
    again.free();
  });
});

describe('a group of a hundred', () => {
  it('whose Welcome would exceed 524,288 bytes is not made, nor is any group', async () => {
    // Each leaf lists 3,900 extension types: KeyPackages under 8,192 bytes, and 70 of them make a
    // tree of some 550 KB (the test stays below a hundred members to stay quick).
    const wide = { ...defaultCapabilities(), extensions: Array.from({ length: 3900 }, (_, i) => 0x2000 + i) };
    const members = await Promise.all(Array.from({ length: 70 }, (_, i) => tsMember(`w${i}`, [], wide)));
    assert.ok(kpWire(members[0]).length <= 8192);
    const coord = dm.DmMlsSession.new_group_session(groupId, enc.encode('coord'));
    const offers = members.map((m) => ({ peer: peerJson(m.id, signingKey(m)), key_package: [...kpWire(m)] }));
    assert.throws(() => coord.start_group(enc.encode(JSON.stringify(offers))), refused('invalid_welcome'));
    assert.throws(() => coord.encrypt([1]), refused('session_not_initialized'));
    coord.free();
  });

  it('ts-mls makes it with us; after messages our checkpoint goes on in a new instance', async () => {
    const [creator, ...others] = await Promise.all(Array.from({ length: 99 }, (_, i) => tsMember(`h${i}`)));
    const us = dm.DmMlsSession.new_group_session(groupId, enc.encode('us'));
    const welcome = await tsGroupWith(creator, others, us.key_package());
    const roster = enc.encode(JSON.stringify([creator, ...others].map((m) => peerJson(m.id, signingKey(m)))));
    us.join_group(welcome, roster);
    assert.deepEqual(us.decrypt_from(await tsSend(creator, enc.encode('one')), creator.id), enc.encode('one'));
    assert.deepEqual(await tsRead(creator, us.encrypt(enc.encode('two'))), enc.encode('two'));
    const saved = us.save_checkpoint();
    assert.ok(saved.length < 8388608);
    us.free();
    const m = await freshModule();
    const again = m.DmMlsSession.new_group_session(groupId, enc.encode('us'));
    assert.throws(() => again.restore_group_checkpoint(saved.slice(0, saved.length >> 1), roster), refused('invalid_dm_checkpoint'));
    again.restore_group_checkpoint(saved, roster);
    assert.deepEqual(again.decrypt_from(await tsSend(creator, enc.encode('three')), creator.id), enc.encode('three'));
    assert.deepEqual(await tsRead(creator, again.encrypt(enc.encode('four'))), enc.encode('four'));
    again.free();
  });
});

describe('the bindings', () => {
  it('import randomness, the clock, and the runtime\'s memory and abort hooks, nothing else', () => {
    const wasm = new WebAssembly.Module(readFileSync(`${dist}/tuvimo_dm_crypto_bg.wasm`));
    const imports = WebAssembly.Module.imports(wasm);
    assert.ok(imports.every((i) => i.kind === 'function'));
    // The glue names what each (minified) import is bound to.
    const glue = readFileSync(`${dist}/tuvimo_dm_crypto.js`, 'utf8');
    const table = /asmLibraryArg\s*=\s*\{([^}]*)\}/.exec(glue)?.[1] ?? /wasmImports\s*=\s*\{([^}]*)\}/.exec(glue)?.[1];
    assert.ok(table, 'the import table in the glue');
    const bound = Object.fromEntries(table.split(',').map((e) => e.split(':').map((x) => x.trim().replace(/"/g, ''))));
    assert.deepEqual(imports.map((i) => bound[i.name]).sort(),
      ['_abort', '_emscripten_memcpy_big', '_emscripten_resize_heap', '_getentropy', '_time']);
    assert.match(glue, /crypto\["?getRandomValues/);
  });

  it('take byte arrays and plain arrays of 0..255 only, and leave the memory flat over eleven thousand sessions', () => {
    const s = new dm.DmMlsSession(groupId, [1, 2], [3]);
    for (const bad of ['text', [1, 256], [1.5], [-1], new Uint16Array(2), null, { length: 1, 0: 1 }])
      assert.throws(() => s.verification_code(bad), refused('invalid_dm_verification_context'));
    assert.throws(() => new dm.DmMlsSession([...groupId.slice(1)], [1], [2]), refused('invalid_session_identity'));
    s.free();
    assert.throws(() => s.key_package(), refused('session_freed'));
    const pair = () => {
      const a = new dm.DmMlsSession(groupId, [1], [2]);
      const b = new dm.DmMlsSession(groupId, [2], [1]);
      b.join(a.start(b.key_package(), b.signing_public_key()), a.signing_public_key());
      b.decrypt(a.encrypt([7]));
      a.free();
      b.free();
    };
    for (let i = 0; i < 100; i++) pair();
    const before = dm.DmMlsSession.__heap_bytes();
    for (let i = 0; i < 500; i++) pair();
    assert.equal(dm.DmMlsSession.__heap_bytes(), before);
    // Ten thousand more sessions, each with its own keys and a checkpoint.
    for (let i = 0; i < 10000; i++) {
      const one = new dm.DmMlsSession(groupId, [1], [2]);
      one.signing_public_key();
      one.save_checkpoint();
      one.free();
    }
    assert.equal(dm.DmMlsSession.__heap_bytes(), before);
  });
});
