// A protected pair across two hosts: the peer's host keeps the conversation and relays its frames;
// the other member reaches it through its home host, which vouches for it with a signed assertion.
import assert from "node:assert/strict";
import { createHash, randomBytes, webcrypto } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { b64u, firstDevice, handOff, sign, utf8 } from "./dm-keys.mjs";
import { api, startReferenceServer } from "./helpers.mjs";

let home;
let relay;
let homeHost;
let relayHost;
let ann;
let bob;
let homeChannel;
let relayChannel;
const at = (who) => (who === ann ? home : relay);
const call = (who, method, path, body, headers) => api(at(who), method, path, { token: who.token, body, headers });
const channelOf = (who) => (who === ann ? homeChannel : relayChannel);
const page = (who, after = "0", pair = "&pair=true") => call(who, "GET", `/api/dm-encryption/groups/${channelOf(who)}/frames?after=${after}${pair}`);
const post = (who, f) => call(who, "POST", `/api/dm-encryption/groups/${channelOf(who)}/frames`, f);

async function device(who) {
  Object.assign(who, await firstDevice(call, who));
}

// The id both clients derive from a federated page's own members.
function derived(p) {
  const members = p.participants.map((m) => [m.relay_user_id, m.home_host, m.user_id, m.scope, m.identity.revision, m.identity.root_public_key, m.identity.devices[0].id, m.identity.devices[0].public_key]);
  const b = createHash("sha256").update(JSON.stringify(["tuvimo-dm-federated-group-v1", p.relay_scope, p.federation.channel_id, p.membership_revision, members])).digest().subarray(0, 16);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = b.toString("hex");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** A frame signed over the relay's scope and conversation, as the member's relay id. */
async function frame(from, p, kind) {
  const f = {
    frame_id: webcrypto.randomUUID(), group_id: p.group_id, kind, sender_device_id: from.deviceId,
    mls_signing_key: kind === "message" ? null : b64u(randomBytes(32)), report_tag: kind === "message" ? b64u(randomBytes(32)) : null,
    payload: b64u(randomBytes(200)),
  };
  const bytes = utf8(["tuvimo-dm-group-frame-v1", p.relay_scope, p.federation.channel_id, p.federation.caller_id, f.group_id, f.frame_id, f.kind, f.sender_device_id, f.mls_signing_key, f.report_tag, f.payload]);
  return { ...f, signature: await sign(from.dev, bytes) };
}

before(async () => {
  [home, relay] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true })]);
  [homeHost, relayHost] = await Promise.all([home.control.settings(), relay.control.settings()]).then((s) => s.map((x) => x.hostname));
  const [a, b] = await Promise.all([
    home.control.seedMessaging({ users: [{ email: "ann@fed.test", username: "ann_fed" }] }),
    relay.control.seedMessaging({ users: [{ email: "bob@fed.test", username: "bob_fed" }] }),
  ]);
  ann = { id: a.users[0], token: (await home.control.signIn("ann@fed.test")).token };
  bob = { id: b.users[0], token: (await relay.control.signIn("bob@fed.test")).token };
});
after(() => Promise.all([home?.stop(), relay?.stop().catch(() => {})]));

describe("federated protected pairs", { concurrency: false }, () => {
  test("a direct conversation opened by address lives on the peer's host; both directories name the other host", async () => {
    const opened = await call(ann, "POST", "/api/federation/open-dm", { address: `@bob_fed#${relayHost}` });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    homeChannel = opened.body.channel_id;
    assert.equal(opened.body.user.username, "bob_fed");
    assert.equal((await call(ann, "POST", "/api/federation/open-dm", { address: `@bob_fed#${relayHost}` })).body.channel_id, homeChannel);
    const [mine, theirs] = await Promise.all([call(ann, "GET", "/api/users/direct-messages"), call(bob, "GET", "/api/users/direct-messages")]);
    assert.deepEqual(mine.body.users.map((u) => [u.username, u.home_host, u.channel_id]), [["bob_fed", relayHost, homeChannel]]);
    assert.deepEqual(theirs.body.users.map((u) => [u.username, u.home_host]), [["ann_fed", homeHost]]);
    relayChannel = theirs.body.users[0].channel_id;
    assert.equal((await call(ann, "POST", "/api/federation/open-dm", { address: `@nobody#${relayHost}` })).status, 404);
  });

  test("both read one relayed group: members ordered by relay id, each also named by its account on the reader's host", async () => {
    await device(ann);
    // Bob has no device yet: the relay cannot make the group.
    assert.deepEqual((await page(ann)).body, { error: "dm_group_device_unavailable" });
    await device(bob);
    const [fromHome, fromRelay] = [(await page(ann)).body, (await page(bob)).body];
    assert.equal(fromRelay.group_id, derived(fromRelay));
    assert.equal(fromHome.group_id, fromRelay.group_id);
    assert.deepEqual(fromRelay.federation, { channel_id: relayChannel, host: relayHost, caller_id: bob.id });
    assert.equal(fromRelay.relay_scope, bob.scope);
    const annOnRelay = fromRelay.participants.find((p) => p.home_host === homeHost).relay_user_id;
    assert.deepEqual(fromHome.federation, { channel_id: relayChannel, host: relayHost, caller_id: annOnRelay });
    const ids = (p) => p.participants.map((m) => [m.home_host, m.user_id, m.relay_user_id, m.scope]);
    assert.deepEqual(ids(fromHome), ids(fromRelay));
    assert.deepEqual(fromRelay.participants.map((m) => m.relay_user_id), [...fromRelay.participants.map((m) => m.relay_user_id)].sort((x, y) => x - y));
    assert.equal(fromRelay.coordinator_user_id, fromRelay.participants[0].relay_user_id);
    const local = (p, host) => p.participants.find((m) => m.home_host === host).local_user_id;
    assert.equal(local(fromHome, homeHost), ann.id);
    assert.equal(local(fromRelay, relayHost), bob.id);
    assert.equal(local(fromRelay, homeHost), annOnRelay);
    const bobOnHome = (await call(ann, "GET", "/api/users/direct-messages")).body.users[0].id;
    assert.equal(local(fromHome, relayHost), bobOnHome);
    // Without the pair flag a direct conversation has no group.
    assert.equal((await page(ann, "0", "")).status, 404);
  });

  test("frames through the home host are checked by the relay and reach the peer; a file comes back byte for byte", async () => {
    const p = (await page(ann)).body;
    const kp = await frame(ann, p, "key_package");
    const ack = await post(ann, kp);
    assert.equal(ack.status, 200, JSON.stringify(ack.body));
    assert.equal(ack.body.frame.sender_user_id, p.federation.caller_id);
    assert.deepEqual((await page(bob)).body.frames.map((f) => f.frame_id), [kp.frame_id]);
    assert.deepEqual((await post(ann, { ...(await frame(ann, p, "message")), payload: b64u(randomBytes(10)) })).body, { error: "invalid_dm_frame_signature" });
    // Signed over another conversation than the relay's, or as the member's id on its home host.
    for (const federation of [{ ...p.federation, channel_id: p.federation.channel_id + 1 }, { ...p.federation, caller_id: ann.id }]) {
      if (federation.caller_id === p.federation.caller_id && federation.channel_id === p.federation.channel_id) continue;
      assert.equal((await post(ann, await frame(ann, { ...p, federation }, "message"))).body.error, "invalid_dm_frame_signature");
    }

    const message = await frame(ann, p, "message");
    const head = Buffer.from(JSON.stringify(message));
    const ciphertext = randomBytes(70_000);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(head.length);
    const sent = await fetch(`${home.baseUrl}/api/dm-encryption/groups/${homeChannel}/frames/attachment`, {
      method: "POST", headers: { Authorization: `Bearer ${ann.token}`, "Content-Type": "application/octet-stream" }, body: Buffer.concat([length, head, ciphertext]),
    });
    assert.equal(sent.status, 200, await sent.clone().text());
    for (const [server, who, channel] of [[home, ann, homeChannel], [relay, bob, relayChannel]]) {
      const got = await fetch(`${server.baseUrl}/api/dm-encryption/groups/${channel}/frames/${message.frame_id}/attachment`, { headers: { Authorization: `Bearer ${who.token}` } });
      assert.equal(got.status, 200);
      assert.equal(got.headers.get("content-length"), String(ciphertext.length));
      assert.ok(Buffer.from(await got.arrayBuffer()).equals(ciphertext));
    }
  });

  test("handoffs are read from the host keeping the member's identity, named by its home host", async () => {
    const handoffs = (who, user, host) =>
      call(who, "GET", `/api/dm-encryption/groups/${channelOf(who)}/handoffs?user=${user}&since=1${host === undefined ? "" : `&host=${host}`}`);
    const before = (await page(bob)).body;
    // Ann's handoff is kept by her home host: the relay calls it back for Bob.
    const annMoved = await handOff(call, ann);
    Object.assign(ann, annMoved.keys);
    // Bob's is kept by the relay: Ann's home host asks it.
    const bobMoved = await handOff(call, bob);
    Object.assign(bob, bobMoved.keys);
    const cases = [
      ["Ann's, read by Bob from the relay", bob, ann.id, homeHost, [annMoved.handoff]],
      ["Ann's own, read at home", ann, ann.id, homeHost, [annMoved.handoff]],
      ["Bob's, read by Ann through her home host", ann, bob.id, relayHost, [bobMoved.handoff]],
      ["Bob's own, read at the relay", bob, bob.id, relayHost, [bobMoved.handoff]],
    ];
    for (const [name, who, user, host, want] of cases) {
      const got = await handoffs(who, user, host);
      assert.deepEqual([got.status, got.body.handoffs], [200, want], name);
    }
    // Ids of two hosts meet in a pair: without its host the member is not named; a host not in the pair has none.
    assert.deepEqual([(await handoffs(bob, ann.id)).status, (await handoffs(bob, ann.id)).body.error], [400, "host is required"]);
    assert.equal((await handoffs(bob, ann.id, "elsewhere.example")).status, 404);

    // Once Ann's home host has passed her new identity on, both read one new group.
    const [fromHome, fromRelay] = [(await page(ann)).body, (await page(bob)).body];
    assert.equal(fromRelay.group_id, derived(fromRelay));
    assert.equal(fromHome.group_id, fromRelay.group_id);
    assert.notEqual(fromRelay.group_id, before.group_id);
    assert.deepEqual(fromRelay.participants.map((m) => [m.home_host, m.identity.revision]).sort(), [[homeHost, 2], [relayHost, 2]].sort());
    const kp = await frame(ann, fromHome, "key_package");
    assert.equal((await post(ann, kp)).status, 200);
  });

  test("the home host gives handoffs only to the relay it linked the conversation to", async () => {
    const base = {
      v: 1, purpose: "dm-handoffs", relay_host: relayHost, home_host: homeHost, channel_id: relayChannel, user_id: ann.id, since: 0,
      iat: Math.floor(Date.now() / 1000), nonce: "n",
    };
    const cases = [
      ["no assertion", null, 400, "Malformed assertion"],
      ["an assertion of a relayed call", { ...base, purpose: undefined, op: "page" }, 400, "Malformed assertion"],
      ["another home host", { ...base, home_host: "elsewhere.example" }, 403, "Assertion is for another host"],
      ["an old assertion", { ...base, iat: base.iat - 3600 }, 403, "Assertion expired"],
      ["a host keeping no conversation of this one", { ...base, relay_host: "elsewhere.example" }, 403, "No conversation is kept on that host"],
      ["a conversation the relay does not keep for this host", { ...base, channel_id: relayChannel + 1 }, 403, "No conversation is kept on that host"],
      ["a signature not of the relay", base, 403, "Bad assertion signature"],
    ];
    for (const [name, assertion, status, error] of cases) {
      const headers = assertion ? { "X-Tuvimo-Relay-Assertion": Buffer.from(JSON.stringify(assertion)).toString("base64url"), "X-Tuvimo-Relay-Signature": b64u(randomBytes(64)) } : {};
      const res = await fetch(`${home.baseUrl}/federation/v1/dm-handoffs`, { method: "POST", headers });
      assert.deepEqual([res.status, (await res.json()).error], [status, error], name);
    }
  });

  test("the relay takes no call without a valid assertion of the member's home host", async () => {
    const empty = createHash("sha256").update(Buffer.alloc(0)).digest("base64url");
    const base = {
      v: 1, home_host: homeHost, home_api_base_url: home.baseUrl, origin_user_id: ann.id, relay_host: relayHost, channel_id: relayChannel, op: "page",
      after: "0", entry: {}, body_sha256: empty, iat: Math.floor(Date.now() / 1000), nonce: "n",
    };
    const cases = [
      ["no assertion", null, 400, "Malformed assertion"],
      ["an unknown operation", { ...base, op: "delete" }, 400, "Malformed assertion"],
      ["another relay host", { ...base, relay_host: "elsewhere.example" }, 403, "Assertion is for another host"],
      ["an old assertion", { ...base, iat: base.iat - 3600 }, 403, "Assertion expired"],
      ["a home address of another host", { ...base, home_api_base_url: relay.baseUrl }, 403, "Home address does not belong to the home host"],
      ["a signature not of the home host", base, 403, "Bad assertion signature"],
    ];
    for (const [name, assertion, status, error] of cases) {
      const headers = assertion ? { "X-Tuvimo-Relay-Assertion": Buffer.from(JSON.stringify(assertion)).toString("base64url"), "X-Tuvimo-Relay-Signature": b64u(randomBytes(64)) } : {};
      const res = await fetch(`${relay.baseUrl}/federation/v1/dm-relay`, { method: "POST", headers });
      assert.deepEqual([res.status, (await res.json()).error], [status, error], name);
    }
  });

  test("the home host reports a relay it cannot reach", async () => {
    await relay.stop();
    assert.deepEqual([(await page(ann)).status, (await page(ann)).body.error], [502, "dm_federated_host_unavailable"]);
  });
});
