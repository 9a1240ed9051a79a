import assert from "node:assert/strict";
import { webcrypto } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { b64u, keys, sign, utf8 } from "./dm-keys.mjs";
import { api, startReferenceServer } from "./helpers.mjs";

let server;
let ann;
let bob;
let eve;
let chat;

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const seeded = await server.control.seedMessaging({
    users: [{ email: "ann@dme.test", username: "ann_dme" }, { email: "bob@dme.test", username: "bob_dme" }, { email: "eve@dme.test", username: "eve_dme" }],
  });
  const signIn = async (email, id) => ({ id, token: (await server.control.signIn(email)).token });
  [ann, bob, eve] = await Promise.all(["ann", "bob", "eve"].map((n, i) => signIn(`${n}@dme.test`, seeded.users[i])));
  chat = (await api(server, "POST", "/api/direct-messages", { token: ann.token, body: { user_id: bob.id } })).body.channel_id;
});
after(() => server?.stop());

const call = (who, method, path, body) => api(server, method, path, { token: who.token, body });

async function roster(entry, root, revision) {
  const device = await keys();
  const r = { revision, root_public_key: root.text, devices: [{ id: webcrypto.randomUUID(), public_key: device.text }] };
  const pairs = r.devices.map((d) => [d.id, d.public_key]);
  return { ...r, signature: await sign(root, utf8(["tuvimo-dm-device-roster-v1", entry.scope, entry.user_id, revision, root.text, pairs])) };
}
const handoffBytes = (entry, label, current, replacement, extra = []) => utf8([label, entry.scope, entry.user_id, current.root_public_key, current.revision, replacement.root_public_key, replacement.revision, replacement.devices.map((d) => [d.id, d.public_key]), ...extra]);

describe("device identities", () => {
  test("a first roster, a handoff by the old root, a recovery by an active certificate, and the peer's chain", async () => {
    const entry = (await call(ann, "GET", "/api/dm-encryption/identity")).body;
    assert.match(entry.scope, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(entry.user_id, ann.id);
    assert.equal(entry.identity, undefined);

    const r0 = await keys();
    const first = await roster(entry, r0, 1);
    const forged = { ...first, devices: [{ ...first.devices[0], id: webcrypto.randomUUID() }] };
    assert.deepEqual((await call(ann, "PUT", "/api/dm-encryption/identity", forged)).body, { error: "invalid_dm_roster" });
    assert.deepEqual((await call(ann, "PUT", "/api/dm-encryption/identity", first)).body.identity, first);
    assert.equal((await call(ann, "PUT", "/api/dm-encryption/identity", first)).status, 409);

    // Handoff: signed by the old root; one signed by another key, or a stale one, is refused.
    const r1 = await keys();
    const second = await roster(entry, r1, 2);
    const bytes = handoffBytes(entry, "tuvimo-dm-device-handoff-v1", first, second);
    const handoff = { previous_root: r0.text, previous_revision: 1, replacement: second, authorization: await sign(r0, bytes) };
    assert.equal((await call(ann, "POST", "/api/dm-encryption/identity/handoff", { ...handoff, authorization: await sign(r1, bytes) })).status, 403);
    assert.deepEqual((await call(ann, "POST", "/api/dm-encryption/identity/handoff", handoff)).body.identity, second);
    assert.deepEqual((await call(ann, "POST", "/api/dm-encryption/identity/handoff", handoff)).body, { error: "dm_identity_revision_conflict" });

    // Recovery: the certificate's generation is one above the server's; its key signs the handoff.
    assert.deepEqual((await call(ann, "GET", "/api/dm-encryption/identity/recovery")).body, { generation: 0 });
    const recovery = await keys();
    const certificate = async (generation) => {
      const c = { root_public_key: r1.text, revision: 2, generation, recovery_public_key: recovery.text };
      return { ...c, signature: await sign(r1, utf8(["tuvimo-dm-recovery-delegation-v1", entry.scope, entry.user_id, r1.text, 2, generation, recovery.text])) };
    };
    assert.deepEqual((await call(ann, "PUT", "/api/dm-encryption/identity/recovery", await certificate(2))).body, { error: "dm_recovery_generation_conflict" });
    const active = await certificate(1);
    assert.deepEqual((await call(ann, "PUT", "/api/dm-encryption/identity/recovery", active)).body, { ok: true });
    const r2 = await keys();
    const third = await roster(entry, r2, 3);
    const extra = [recovery.text, 1, active.signature];
    const recovered = { previous_root: r1.text, previous_revision: 2, replacement: third, recovery: active, authorization: await sign(recovery, handoffBytes(entry, "tuvimo-dm-device-recovery-v1", second, third, extra)) };
    assert.deepEqual((await call(ann, "POST", "/api/dm-encryption/identity/handoff", recovered)).body.identity, third);

    // The peer sees both handoffs in order; someone outside the conversation sees nothing.
    const chain = (await call(bob, "GET", `/api/dm-encryption/channels/${chat}/handoffs?user=${ann.id}&since=1`)).body.handoffs;
    assert.deepEqual(chain.map((h) => h.replacement.revision), [2, 3]);
    assert.deepEqual(chain[1].recovery, active);
    assert.equal((await call(eve, "GET", `/api/dm-encryption/channels/${chat}/handoffs?user=${ann.id}&since=1`)).status, 404);
  });

  test("the test switch turns the feature off", async () => {
    assert.equal((await api(server, "POST", "/__test/dm-encryption", { body: { enabled: false } })).status, 200);
    assert.equal((await call(bob, "GET", "/api/dm-encryption/identity")).status, 404);
    await api(server, "POST", "/__test/dm-encryption", { body: { enabled: true } });
    assert.equal((await call(bob, "GET", "/api/dm-encryption/identity")).status, 200);
  });
});
