// Writes passive-client-welcome vectors (the MLS vector format) from ts-mls groups that went
// through several epochs before the passive client was added: adds, a removal, updates with
// paths, and a Welcome made by a member other than the creator, so the tree the client joins has
// blank leaves, unmerged leaves and parent nodes set by paths.
//   node passive-client-vectors.mjs OUT.json
import { writeFileSync } from 'node:fs';
import {
  acceptAll, createCommit, createGroup, decodeMlsMessage, defaultCapabilities, defaultLifetime, emptyPskIndex,
  encodeMlsMessage, generateKeyPackage, getCiphersuiteFromName, getCiphersuiteImpl, joinGroup, processMessage,
} from 'ts-mls';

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
async function commit(group, by, proposals = [], added = []) {
  const r = await createCommit({ state: by.state, cipherSuite: impl },
    { extraProposals: proposals, ratchetTreeExtension: true });
  by.state = r.newState;
  const wire = encodeMlsMessage(r.commit);
  const removed = new Set(proposals.filter((p) => p.proposalType === 'remove').map((p) => p.remove.removed));
  for (const m of group) {
    if (m === by || !m.state || removed.has(m.leaf)) continue;
    m.state = (await processMessage(decodeMlsMessage(wire, 0)[0], m.state, emptyPskIndex, acceptAll, impl)).newState;
  }
  for (const m of added) m.state = await joinGroup(r.welcome, m.kp.publicPackage, m.kp.privatePackage, emptyPskIndex, impl);
  return r;
}
const add = (m) => ({ proposalType: 'add', add: { keyPackage: m.kp.publicPackage } });
const remove = (leaf) => ({ proposalType: 'remove', remove: { removed: leaf } });

function vector(client, welcome, authenticator) {
  const kp = encodeMlsMessage({ keyPackage: client.kp.publicPackage, wireformat: 'mls_key_package', version: 'mls10' });
  return {
    cipher_suite: 1, external_psks: [], key_package: hex(kp),
    // ts-mls keeps the Ed25519 key as PKCS#8; the vectors carry the 32-byte seed at its end.
    signature_priv: hex(client.kp.privatePackage.signaturePrivateKey.slice(-32)),
    encryption_priv: hex(client.kp.privatePackage.hpkePrivateKey),
    init_priv: hex(client.kp.privatePackage.initPrivateKey),
    welcome: hex(encodeMlsMessage({ welcome, wireformat: 'mls_welcome', version: 'mls10' })),
    ratchet_tree: null, initial_epoch_authenticator: hex(authenticator), epochs: [],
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
  const r = await commit(people, adder, [client, ...extra].map(add));
  return vector(client, r.welcome, adder.state.keySchedule.epochAuthenticator);
}

const update = (i) => async (people) => { await commit(people, people[i]); };
const removal = (by, leaf) => async (people) => { await commit(people, people[by], [remove(leaf)]); people[leaf].state = null; };

const vectors = [
  await scenario(1, [], 0),
  await scenario(4, [update(2)], 0, 1),
  await scenario(6, [removal(0, 3), update(4), update(1)], 2, 2),
  await scenario(8, [update(5), removal(1, 6), removal(7, 2), update(3)], 5),
];
writeFileSync(process.argv[2], JSON.stringify(vectors, null, 1));
