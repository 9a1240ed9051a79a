// Writes passive-client vectors (the MLS vector format) from ts-mls groups that went through
// several epochs before the passive client was added: adds, a removal, updates with paths, and a
// Welcome made by a member other than the creator, so the tree the client joins has blank leaves,
// unmerged leaves and parent nodes set by paths. After the join the group goes on for epochs the
// client must process: commits with paths, adds and removes by value and by reference (proposals
// in public and private messages), commits in both wire formats, a removal that shrinks the tree.
//   node passive-client-vectors.mjs OUT.json
import { writeFileSync } from 'node:fs';
import {
  acceptAll, createCommit, createGroup, createProposal, decodeMlsMessage, defaultCapabilities, defaultLifetime, emptyPskIndex,
  encodeMlsMessage, generateKeyPackage, getCiphersuiteFromName, getCiphersuiteImpl, joinGroup, processMessage,
} from 'ts-mls';
import { signLeafNodeCommit } from 'ts-mls/leafNode.js';

const impl = await getCiphersuiteImpl(getCiphersuiteFromName('MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519'));
const enc = new TextEncoder();
const hex = (b) => Buffer.from(b).toString('hex');
const groupId = enc.encode('passive-client-group');

async function member(name) {
  const kp = await generateKeyPackage({ credentialType: 'basic', identity: enc.encode(name) }, defaultCapabilities(),
    defaultLifetime, [], impl);
  return { name, kp, state: null };
}

// One commit by `by` of the given proposals; the others in `group` process it, the added join.
const leafOf = (m) => Number(m.state.privatePath.leafIndex);
async function deliver(group, from, wire, removed = new Set()) {
  for (const m of group) {
    if (m === from || !m.state || removed.has(leafOf(m))) continue;
    m.state = (await processMessage(decodeMlsMessage(wire, 0)[0], m.state, emptyPskIndex, acceptAll, impl)).newState;
  }
}
async function commit(group, by, proposals = [], added = [], { publicMessage = false, dropped = [] } = {}) {
  const r = await createCommit({ state: by.state, cipherSuite: impl },
    { extraProposals: proposals, ratchetTreeExtension: true, wireAsPublicMessage: publicMessage });
  by.state = r.newState;
  const wire = encodeMlsMessage(r.commit);
  const removed = new Set([...dropped, ...proposals.filter((p) => p.proposalType === 'remove').map((p) => p.remove.removed)]);
  const leaving = group.filter((m) => m.state && removed.has(leafOf(m)));
  await deliver(group, by, wire, removed);
  for (const m of leaving) m.state = null;
  for (const m of added) m.state = await joinGroup(r.welcome, m.kp.publicPackage, m.kp.privatePackage, emptyPskIndex, impl);
  group.push(...added.filter((m) => !group.includes(m)));
  return { ...r, wire };
}
// A proposal by `by`, delivered to the others; a later commit takes it by reference.
async function propose(group, by, proposal, publicMessage) {
  const r = await createProposal(by.state, publicMessage, proposal, impl);
  by.state = r.newState;
  const wire = encodeMlsMessage(r.message);
  await deliver(group, by, wire);
  return wire;
}
const add = (m) => ({ proposalType: 'add', add: { keyPackage: m.kp.publicPackage } });
const remove = (leaf) => ({ proposalType: 'remove', remove: { removed: leaf } });

function vector(client, welcome, authenticator, epochs) {
  const kp = encodeMlsMessage({ keyPackage: client.kp.publicPackage, wireformat: 'mls_key_package', version: 'mls10' });
  return {
    cipher_suite: 1, external_psks: [], key_package: hex(kp),
    // ts-mls keeps the Ed25519 key as PKCS#8; the vectors carry the 32-byte seed at its end.
    signature_priv: hex(client.kp.privatePackage.signaturePrivateKey.slice(-32)),
    encryption_priv: hex(client.kp.privatePackage.hpkePrivateKey),
    init_priv: hex(client.kp.privatePackage.initPrivateKey),
    welcome: hex(encodeMlsMessage({ welcome, wireformat: 'mls_welcome', version: 'mls10' })),
    ratchet_tree: null, initial_epoch_authenticator: hex(authenticator), epochs,
  };
}

// scenario(steps): runs the steps on a fresh group, then `adder` adds the client (and `with`).
async function scenario(size, steps, adderIndex, alsoAdded = 0) {
  const people = await Promise.all(Array.from({ length: size }, (_, i) => member(`p${i}`)));
  people.forEach((p, i) => { p.leaf = i; });
  const [creator] = people;
  creator.state = await createGroup(groupId, creator.kp.publicPackage, creator.kp.privatePackage, [], impl);
  if (size > 1) await commit(people, creator, people.slice(1).map(add), people.slice(1));
  for (const step of steps) await step(people);
  const client = await member('passive');
  const extra = await Promise.all(Array.from({ length: alsoAdded }, (_, i) => member(`late${i}`)));
  const adder = people[adderIndex];
  // The extra members never join (ts-mls refuses a tree whose unmerged lists carry itself).
  const r = await commit(people, adder, [client, ...extra].map(add));
  const authenticator = adder.state.keySchedule.epochAuthenticator;
  return vector(client, r.welcome, authenticator, await laterEpochs(people, client));
}

const update = (i) => async (people) => { await commit(people, people[i]); };
const removal = (by, leaf) => async (people) => { await commit(people, people[by], [remove(leaf)]); };
const live = (people) => people.filter((p) => p.state);

let shrunk = 0;  // scenarios whose last removal shrank the tree
// The epochs after the join, each {proposals, commit, epoch_authenticator} as the client sees them.
async function laterEpochs(people, client) {
  const epochs = [];
  const record = (proposals, r, by) => epochs.push({
    proposals: proposals.map(hex), commit: hex(r.wire), epoch_authenticator: hex(by.state.keySchedule.epochAuthenticator),
  });
  let [a, b = a] = live(people);
  record([], await commit(people, b, []), b);  // a path, private message
  record([], await commit(people, a, [], [], { publicMessage: true }), a);  // a path, public message
  const newcomers = await Promise.all([member('n0'), member('n1')]);
  record([], await commit(people, a, newcomers.map(add), newcomers, { publicMessage: true }), a);
  record([], await commit(people, newcomers[1], []), newcomers[1]);  // a newcomer's first path
  // By reference: a removal proposed in public, an add proposed in private, committed by a third.
  [a, b] = live(people);
  const late = await member('n2');
  const removedLeaf = leafOf(live(people).at(-2));
  const proposals = [await propose(people, a, remove(removedLeaf), true), await propose(people, b, add(late), false)];
  const by = live(people).at(-1);
  record(proposals, await commit(people, by, [], [late], { dropped: [removedLeaf] }), by);
  // An Update proposal (a new leaf key, signed by its member) committed by reference. ts-mls
  // makes no Update of its own, so its member, lacking the new private key, stops here.
  {
    const [committer, updater] = live(people);
    const pair = await impl.hpke.generateKeyPair();
    const { leaf } = updater.state.ratchetTree[2 * leafOf(updater)];
    const { signature: _old, parentHash: _p, lifetime: _l, ...rest } = leaf;
    const signed = await signLeafNodeCommit({
      ...rest, leafNodeSource: 'update', hpkePublicKey: await impl.hpke.exportPublicKey(pair.publicKey),
      groupId, leafIndex: leafOf(updater),
    }, updater.state.signaturePrivateKey, impl.signature);
    const { groupId: _g, leafIndex: _i, ...leafNode } = signed;
    const proposal = await propose(people, updater, { proposalType: 'update', update: { leafNode } }, true);
    const at = leafOf(updater);
    record([proposal], await commit(people, committer, [], [], { dropped: [at] }), committer);
    const now = committer.state.ratchetTree[2 * at].leaf;
    if (now.leafNodeSource !== 'update' || hex(now.hpkePublicKey) !== hex(leafNode.hpkePublicKey)) throw new Error('the update was not committed');
  }
  // The rightmost leaves but the client's removed by value, so the tree shrinks.
  const [first] = live(people);
  const tree = first.state.ratchetTree;
  const key = hex(client.kp.publicPackage.leafNode.signaturePublicKey);
  const others = [];
  for (let i = 0; 2 * i < tree.length; i++) {
    const leaf = tree[2 * i]?.leaf;
    if (leaf && i !== leafOf(first) && hex(leaf.signaturePublicKey) !== key) others.push(i);
  }
  const clientLeaf = [...Array(tree.length).keys()].find((x) => x % 2 === 0 && tree[x] && hex(tree[x].leaf.signaturePublicKey) === key) / 2;
  const right = others.filter((i) => i > Math.max(clientLeaf, leafOf(first)));
  const before = tree.length;
  record([], await commit(people, first, right.map(remove), [], { publicMessage: true }), first);
  shrunk += first.state.ratchetTree.length < before ? 1 : 0;
  return epochs;
}

const vectors = [
  await scenario(1, [], 0),
  await scenario(4, [update(2)], 0, 1),
  await scenario(6, [removal(0, 3), update(4), update(1)], 2, 2),
  await scenario(8, [update(5), removal(1, 6), removal(7, 2), update(3)], 5),
];
if (!shrunk) throw new Error('no removal shrank the tree');
writeFileSync(process.argv[2], JSON.stringify(vectors, null, 1));
