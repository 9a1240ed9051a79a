import assert from "node:assert/strict";
import { randomBytes, webcrypto } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { b64u, keys, sign, utf8 } from "./dm-keys.mjs";
import { api, startReferenceServer } from "./helpers.mjs";

let server;
let ann;
let bob;
let eve;
let chat;
const call = (who, method, path, body) => api(server, method, path, { token: who.token, body });

// Publishes a one-device roster for the account; answers its root and device keys.
async function device(who, revision = 1, previous) {
  const entry = (await call(who, "GET", "/api/dm-encryption/identity")).body;
  const root = await keys();
  const dev = await keys();
  const devices = [{ id: webcrypto.randomUUID(), public_key: dev.text }];
  const roster = { revision, root_public_key: root.text, devices, signature: await sign(root, utf8(["tuvimo-dm-device-roster-v1", entry.scope, entry.user_id, revision, root.text, devices.map((d) => [d.id, d.public_key])])) };
  if (!previous) {
    assert.equal((await call(who, "PUT", "/api/dm-encryption/identity", roster)).status, 200);
  } else {
    const bytes = utf8(["tuvimo-dm-device-handoff-v1", entry.scope, entry.user_id, previous.root.text, revision - 1, root.text, revision, devices.map((d) => [d.id, d.public_key])]);
    const handoff = { previous_root: previous.root.text, previous_revision: revision - 1, replacement: roster, authorization: await sign(previous.root, bytes) };
    assert.equal((await call(who, "POST", "/api/dm-encryption/identity/handoff", handoff)).status, 200);
  }
  return { ...who, scope: entry.scope, root, dev, deviceId: devices[0].id };
}

async function frame(from, to, kind, group, fields = {}) {
  const f = {
    frame_id: webcrypto.randomUUID(), group_id: group, kind, sender_device_id: from.deviceId, recipient_device_id: to.deviceId,
    mls_signing_key: kind === "message" ? null : b64u(randomBytes(32)), report_tag: kind === "message" ? b64u(randomBytes(32)) : null,
    payload: b64u(randomBytes(200)), ...fields,
  };
  const bytes = utf8(["tuvimo-dm-frame-v1", from.scope, chat, from.id, to.id, f.group_id, f.frame_id, f.kind, f.sender_device_id, f.recipient_device_id, f.mls_signing_key, f.report_tag, f.payload]);
  return { ...f, signature: await sign(from.dev, bytes), ...("signature" in fields ? { signature: fields.signature } : {}) };
}
const post = (who, f) => call(who, "POST", `/api/dm-encryption/channels/${chat}/frames`, f);
const page = (who, query = "after=0") => call(who, "GET", `/api/dm-encryption/channels/${chat}/frames?${query}`).then((r) => r.body);

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const seeded = await server.control.seedMessaging({
    users: [{ email: "ann@dmf.test", username: "ann_dmf" }, { email: "bob@dmf.test", username: "bob_dmf" }, { email: "eve@dmf.test", username: "eve_dmf" }],
  });
  const signIn = async (email, id) => ({ id, token: (await server.control.signIn(email)).token });
  [ann, bob, eve] = await Promise.all(["ann", "bob", "eve"].map((n, i) => signIn(`${n}@dmf.test`, seeded.users[i])));
  chat = (await api(server, "POST", "/api/direct-messages", { token: ann.token, body: { user_id: bob.id } })).body.channel_id;
  [ann, bob] = await Promise.all([device(ann), device(bob)]);
});
after(() => server?.stop());

describe("pair frames", { concurrency: false }, () => {
  test("a handshake and messages, numbered per conversation, checked by the sender's active device", async () => {
    const participants = (await call(bob, "GET", `/api/dm-encryption/channels/${chat}/identities`)).body.participants;
    assert.deepEqual(participants.map((p) => [p.user_id, p.identity.devices[0].id]), [[bob.id, bob.deviceId], [ann.id, ann.deviceId]]);
    assert.equal(participants[0].scope, participants[1].scope);
    assert.equal((await call(eve, "GET", `/api/dm-encryption/channels/${chat}/identities`)).status, 404);
    assert.deepEqual(await page(bob), { group_id: null, frames: [], replacement_required: false, replaced: false });

    const group = webcrypto.randomUUID();
    // A message before any session, a forged signature and a frame to another device are refused.
    assert.equal((await post(ann, await frame(ann, bob, "message", group))).status, 409);
    const forged = await frame(ann, bob, "key_package", group);
    assert.deepEqual((await post(ann, { ...forged, payload: b64u(randomBytes(200)) })).body, { error: "invalid_dm_frame_signature" });
    assert.equal((await post(ann, await frame(ann, { ...bob, deviceId: webcrypto.randomUUID() }, "key_package", group))).status, 409);
    for (const bad of [{ payload: "QQ=" }, { payload: "+" + "A".repeat(10) }, { mls_signing_key: null }, { kind: "commit" }, { payload: "A".repeat(93_001) }])
      assert.equal((await post(ann, await frame(ann, bob, "key_package", group, bad))).status, 400, JSON.stringify(bad).slice(0, 40));

    const kp = await frame(ann, bob, "key_package", group);
    const ack = (await post(ann, kp)).body.frame;
    assert.deepEqual({ ...ack, created_at: undefined }, { ...kp, sender_user_id: ann.id, sequence: "1", created_at: undefined });
    // The same frame again is the same acknowledgement; another frame under its id is refused.
    assert.deepEqual((await post(ann, kp)).body.frame, ack);
    assert.equal((await post(ann, await frame(ann, bob, "key_package", group, { frame_id: kp.frame_id }))).status, 409);
    // A second session while the first stands is refused.
    assert.deepEqual((await post(bob, await frame(bob, ann, "key_package", webcrypto.randomUUID()))).body, { error: "dm_encryption_session_changed" });

    assert.equal((await post(bob, await frame(bob, ann, "welcome", group))).body.frame.sequence, "2");
    const sent = [];
    for (let i = 0; i < 52; i++) sent.push((await post(i % 2 ? ann : bob, await frame(i % 2 ? ann : bob, i % 2 ? bob : ann, "message", group))).body.frame.sequence);
    const first = await page(bob);
    assert.equal(first.group_id, group);
    assert.equal(first.frames.length, 50);
    assert.deepEqual(first.frames.map((f) => f.sequence).slice(0, 3), ["1", "2", "3"]);
    const second = await page(ann, "after=50");
    assert.deepEqual(second.frames.map((f) => f.sequence), ["51", "52", "53", "54"]);
    for (const bad of ["after=01", "after=-1", "after=12345678901234567890", "group_id=nope"])
      assert.equal((await call(ann, "GET", `/api/dm-encryption/channels/${chat}/frames?${bad}`)).status, 400, bad);
  });

  test("test control alters one acknowledgement or stores a frame unchecked", async () => {
    const { group_id: group } = await page(ann);
    await api(server, "POST", "/__test/dm-encryption/frames", { body: { channel_id: chat, alter_ack: "payload" } });
    const f = await frame(ann, bob, "message", group);
    const altered = (await post(ann, f)).body.frame;
    assert.notEqual(altered.payload, f.payload);
    assert.equal((await post(ann, f)).body.frame.payload, f.payload);
    const injected = (await api(server, "POST", "/__test/dm-encryption/frames", { body: { channel_id: chat, inject: { ...(await frame(bob, ann, "message", group)), signature: "x", sender_user_id: bob.id } } })).body.frame;
    assert.equal(injected.signature, "x");
    assert.equal((await page(ann, `after=${Number(injected.sequence) - 1}`)).frames[0].signature, "x");
  });

  test("an attachment travels beside its frame and comes back byte for byte, uncompressed", async () => {
    const { group_id: group } = await page(ann);
    const body = (f, ciphertext) => {
      const json = Buffer.from(JSON.stringify(f));
      const n = Buffer.alloc(4);
      n.writeUInt32BE(json.length);
      return Buffer.concat([n, json, ciphertext]);
    };
    const postBinary = (who, bytes, type = "application/octet-stream") =>
      fetch(`${server.baseUrl}/api/dm-encryption/channels/${chat}/frames/attachment`, {
        method: "POST", headers: { Authorization: `Bearer ${who.token}`, "Content-Type": type }, body: bytes,
      }).then(async (r) => ({ status: r.status, body: await r.json() }));
    const ciphertext = randomBytes(300_000);
    const f = await frame(ann, bob, "message", group);
    const ack = await postBinary(ann, body(f, ciphertext));
    assert.equal(ack.status, 200);
    assert.deepEqual({ ...ack.body.frame, sequence: undefined, created_at: undefined }, { ...f, sender_user_id: ann.id, sequence: undefined, created_at: undefined });
    // Sending the same frame again is the same acknowledgement; without its attachment it is another frame.
    assert.deepEqual((await postBinary(ann, body(f, ciphertext))).body.frame, ack.body.frame);
    assert.equal((await post(ann, f)).status, 409);

    const read = await fetch(`${server.baseUrl}/api/dm-encryption/channels/${chat}/frames/${f.frame_id}/attachment`, {
      headers: { Authorization: `Bearer ${bob.token}`, "Accept-Encoding": "gzip, br" },
    });
    assert.equal(read.status, 200);
    assert.equal(read.headers.get("content-type"), "application/octet-stream");
    assert.equal(read.headers.get("content-length"), String(ciphertext.length));
    assert.equal(read.headers.get("content-encoding"), null);
    assert.ok(Buffer.from(await read.arrayBuffer()).equals(ciphertext));
    const get = (who, id) => call(who, "GET", `/api/dm-encryption/channels/${chat}/frames/${id}/attachment`);
    assert.equal((await get(eve, f.frame_id)).status, 404);
    assert.equal((await get(bob, webcrypto.randomUUID())).status, 404);

    // A key package with a file, a ciphertext of a bare tag or above 8 MiB + 16, a broken length or type are refused.
    const refused = [
      body(await frame(ann, bob, "key_package", group), randomBytes(100)),
      body(await frame(ann, bob, "message", group), randomBytes(16)),
      body(await frame(ann, bob, "message", group), Buffer.alloc(8 * 1024 * 1024 + 17)),
      Buffer.concat([Buffer.from([0, 0, 0xff, 0xff]), randomBytes(64)]),
    ];
    for (const bytes of refused) assert.equal((await postBinary(ann, bytes)).status, 400);
    assert.equal((await postBinary(ann, body(await frame(ann, bob, "message", group), randomBytes(64)), "application/json")).status, 400);
  });

  test("a device change asks for a replacement; the next key package replaces the session", async () => {
    const old = (await page(bob)).group_id;
    const ann2 = await device(ann, 2, ann);
    assert.equal((await page(bob)).replacement_required, true);
    const group = webcrypto.randomUUID();
    const kp = (await post(ann2, await frame(ann2, bob, "key_package", group))).body.frame;
    assert.equal(kp.sender_device_id, ann2.deviceId);
    const now = await page(bob, `after=0`);
    assert.deepEqual([now.group_id, now.replacement_required, now.replaced, now.frames.length], [group, false, true, 1]);
    const previous = await page(bob, `after=0&group_id=${old}`);
    assert.deepEqual([previous.group_id, previous.replaced, previous.frames.length], [old, true, 50]);
    // The old device's key no longer signs; nothing goes to the replaced session.
    assert.equal((await post(ann, await frame(ann, bob, "message", group))).status, 409);
    assert.equal((await post(bob, await frame(bob, ann2, "message", old))).status, 409);
  });
});
