import assert from "node:assert/strict";
import { createHash, randomBytes, webcrypto } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { b64u, firstDevice, sign, utf8 } from "./dm-keys.mjs";
import { api, startReferenceServer } from "./helpers.mjs";

let server;
let users;
let group;
const call = (who, method, path, body) => api(server, method, path, { token: who.token, body });
const page = (who, after = "0") => call(who, "GET", `/api/dm-encryption/groups/${group}/frames?after=${after}`);
const post = (who, f) => call(who, "POST", `/api/dm-encryption/groups/${group}/frames`, f);

async function device(who) {
  return { ...who, ...(await firstDevice(call, who)) };
}

// The id every client derives from the page's own members.
function derived(channel, revision, participants) {
  const members = participants.map((p) => [p.user_id, p.identity.revision, p.identity.root_public_key, p.identity.devices[0].id, p.identity.devices[0].public_key]);
  const b = createHash("sha256").update(JSON.stringify(["tuvimo-dm-group-v1", participants[0].scope, channel, revision, members])).digest().subarray(0, 16);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = b.toString("hex");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

async function frame(from, kind, groupId, fields = {}) {
  const f = {
    frame_id: webcrypto.randomUUID(), group_id: groupId, kind, sender_device_id: from.deviceId,
    mls_signing_key: kind === "message" ? null : b64u(randomBytes(32)), report_tag: kind === "message" ? b64u(randomBytes(32)) : null,
    payload: b64u(randomBytes(200)), ...fields,
  };
  const bytes = utf8(["tuvimo-dm-group-frame-v1", from.scope, group, from.id, f.group_id, f.frame_id, f.kind, f.sender_device_id, f.mls_signing_key, f.report_tag, f.payload]);
  return { ...f, signature: await sign(from.dev, bytes) };
}

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const names = ["ann", "bob", "cat", "dan", "eve"];
  const seeded = await server.control.seedMessaging({ users: names.map((n) => ({ email: `${n}@dmg.test`, username: `${n}_dmg` })) });
  users = await Promise.all(names.map(async (n, i) => ({ id: seeded.users[i], token: (await server.control.signIn(`${n}@dmg.test`)).token })));
  const [ann, bob, cat] = users;
  group = (await call(ann, "POST", "/api/conversations", { title: "Crypt", member_ids: [bob.id, cat.id] })).body.channel_id;
});
after(() => server?.stop());

describe("group frames", { concurrency: false }, () => {
  test("a membership answers once every member has one device; frames are checked and numbered", async () => {
    const [ann, bob, cat, , eve] = users;
    assert.deepEqual((await page(ann)).body, { error: "dm_group_device_unavailable" });
    const [a, b, c] = await Promise.all([ann, bob, cat].map(device));
    Object.assign(users, { 0: a, 1: b, 2: c });
    const first = (await page(b)).body;
    assert.equal(first.membership_revision, "1");
    assert.deepEqual(first.participants.map((p) => p.user_id), [a.id, b.id, c.id].sort((x, y) => x - y));
    assert.equal(first.coordinator_user_id, first.participants[0].user_id);
    assert.equal(first.group_id, derived(group, "1", first.participants));
    assert.deepEqual(first.frames, []);
    // Reading again changes nothing; outsiders and the pair routes see nothing of it.
    assert.equal((await page(c)).body.group_id, first.group_id);
    assert.equal((await page(eve)).status, 404);
    assert.equal((await call(a, "GET", `/api/dm-encryption/channels/${group}/frames?after=0`)).status, 404);

    const kp = await frame(b, "key_package", first.group_id);
    const ack = (await post(b, kp)).body.frame;
    assert.deepEqual({ ...ack, created_at: undefined }, { ...kp, sender_user_id: b.id, sequence: "1", created_at: undefined });
    assert.deepEqual((await post(b, kp)).body.frame, ack);
    const refusals = [
      [await frame(b, "key_package", webcrypto.randomUUID()), 409, "dm_group_membership_changed"],
      [{ ...(await frame(b, "key_package", first.group_id)), payload: b64u(randomBytes(200)) }, 400, "invalid_dm_frame_signature"],
      [{ ...(await frame(b, "key_package", first.group_id)), recipient_device_id: c.deviceId }, 400, "invalid_dm_frame"],
      [await frame(b, "message", first.group_id, { report_tag: null }), 400, "invalid_dm_frame"],
      [await frame({ ...b, deviceId: c.deviceId }, "key_package", first.group_id), 409, "dm_device_binding_changed"],
      // Another frame under an id already numbered is not a resend.
      [await frame(b, "key_package", first.group_id, { frame_id: kp.frame_id }), 409, "dm_frame_conflict"],
    ];
    for (const [bad, status, error] of refusals) {
      const answer = await post(b, bad);
      assert.deepEqual([answer.status, answer.body.error], [status, error]);
    }
    await post(c, await frame(c, "key_package", first.group_id));
    const after1 = (await page(a, "1")).body.frames;
    assert.deepEqual(after1.map((f) => [f.sender_user_id, f.sequence]), [[c.id, "2"]]);
  });

  test("a new member raises the revision and starts a new group; handoffs are read on the groups path", async () => {
    const [ann, , , dan] = users;
    const before = (await page(ann)).body;
    assert.equal((await call(ann, "POST", `/api/conversations/by-channel/${group}/members`, { user_id: dan.id })).status, 200);
    assert.deepEqual((await page(ann)).body, { error: "dm_group_device_unavailable" });
    users[3] = await device(dan);
    const next = (await page(ann)).body;
    assert.equal(next.membership_revision, "2");
    assert.notEqual(next.group_id, before.group_id);
    assert.equal(next.group_id, derived(group, "2", next.participants));
    assert.deepEqual(next.frames, []);
    const handoffs = await call(ann, "GET", `/api/dm-encryption/groups/${group}/handoffs?user=${dan.id}&since=1`);
    assert.deepEqual([handoffs.status, handoffs.body.handoffs], [200, []]);
    assert.equal((await call(users[4], "GET", `/api/dm-encryption/groups/${group}/handoffs?user=${dan.id}&since=1`)).status, 404);
  });
});
