import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { createServer } from "node:http";
import WebSocket from "ws";
import { api, decodeJwt, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

// Two nodes that nothing listens on: tokens are minted here, the nodes are only named.
const NODES = ["--media-node", "a=ws://127.0.0.1:1", "--media-node", "b=ws://127.0.0.1:2"];
const ENV = { LIVEKIT_API_KEY: "test-key", LIVEKIT_API_SECRET: "test-secret-of-enough-length-0123456789" };

function socket(token) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(server.wsUrl, ["tuvimo", `auth.${token}`], { origin: "tuvimo-app://localhost" });
    const messages = [];
    ws.on("message", (d) => messages.push(JSON.parse(d.toString())));
    ws.on("open", () => resolve({ ws, messages, send: (m) => ws.send(JSON.stringify(m)) }));
    ws.on("error", reject);
  });
}

const waitFor = async (fn, what = "condition", ms = 5000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
};
const frame = (s, type, pred = () => true) => waitFor(() => s.messages.find((m) => m.type === type && pred(m)), type);

let server, alice, bob, carol, guild, voiceId, textId;
before(async () => {
  server = await startReferenceServer({ quiet: true, args: NODES, env: ENV });
  alice = await registerVerified(server, fresh("alice"));
  bob = await registerVerified(server, fresh("bob"));
  carol = await registerVerified(server, fresh("carol"));
  guild = (await api(server, "POST", "/api/guilds", { token: alice.token, body: { name: "Voice", slug: `voice_${process.pid}` } })).body.guild;
  assert.equal((await api(server, "POST", `/api/guilds/${guild.id}/join`, { token: bob.token })).status, 200);
  const channels = (await api(server, "GET", `/api/guilds/${guild.id}/channels`, { token: alice.token })).body.channels;
  voiceId = channels.find((c) => c.type === "voice").id;
  textId = channels.find((c) => c.type === "text").id;
});
after(() => server?.stop());

const callEvents = (a, b) => callEventsOn(server, a, b);
async function callEventsOn(on, a, b) {
  const chat = (await api(on, "POST", "/api/direct-messages", { token: a.token, body: { user_id: b.user.id } })).body.channel_id;
  const list = (await api(on, "GET", `/api/channels/${chat}/messages`, { token: a.token })).body.messages;
  return list.filter((m) => m.message_subtype).map((m) => ({ subtype: m.message_subtype, author: m.user_id, content: m.content }));
}

describe("direct calls", () => {
  test("ring, answer, end: events to both, one call_ended message with the seconds from the answer", async () => {
    const [sa, sb] = [await socket(alice.token), await socket(bob.token)];
    const made = await api(server, "POST", "/api/calls", { token: alice.token, body: { target_user_id: bob.user.id, call_type: "direct" } });
    assert.equal(made.status, 200);
    const callId = made.body.callId;
    const incoming = await frame(sb, "call-incoming");
    assert.deepEqual(
      { ...incoming.data, conversation_channel_id: undefined },
      { call_id: callId, initiator_id: alice.user.id, initiator_name: alice.username, initiator_avatar: null, type: "direct", conversation_channel_id: undefined },
    );
    const record = (await api(server, "GET", `/api/calls/${callId}`, { token: bob.token })).body;
    assert.equal(record.status, "ringing");
    assert.ok(Math.abs(record.ringExpiresAt - Date.now() - 60_000) < 5000);

    const joined = await api(server, "POST", `/api/calls/${callId}/join`, { token: bob.token, body: {} });
    assert.deepEqual(joined.body.participants.map((p) => p.user_id).sort(), [alice.user.id, bob.user.id].sort());
    await frame(sa, "call-participant-joined", (m) => m.data.user_id === bob.user.id);

    assert.equal((await api(server, "POST", `/api/calls/${callId}/end`, { token: alice.token, body: {} })).status, 200);
    await frame(sa, "call-ended");
    await frame(sb, "call-ended");
    assert.deepEqual(await callEvents(alice, bob), [{ subtype: "call_ended", author: alice.user.id, content: "0" }]);
    // An ended call answers 410; the record still reads as ended.
    assert.equal((await api(server, "POST", `/api/calls/${callId}/end`, { token: bob.token, body: {} })).status, 410);
    assert.equal((await api(server, "GET", `/api/calls/${callId}`, { token: bob.token })).body.status, "ended");
    sa.ws.close();
    sb.ws.close();
  });

  test("unanswered: the caller's hang-up is call_no_answer, the callee's decline call_declined, the ring running out call_missed", async () => {
    const a = await registerVerified(server, fresh("ring"));
    const b = await registerVerified(server, fresh("rung"));
    for (const ender of [a, b]) {
      const callId = (await api(server, "POST", "/api/calls", { token: a.token, body: { target_user_id: b.user.id } })).body.callId;
      assert.equal((await api(server, "POST", `/api/calls/${callId}/end`, { token: ender.token, body: {} })).status, 200);
    }
    await server.control.setCallSettings({ ring_ms: 200 });
    try {
      const second = (await api(server, "POST", "/api/calls", { token: a.token, body: { target_user_id: b.user.id } })).body.callId;
      await waitFor(async () => (await api(server, "GET", `/api/calls/${second}`, { token: a.token })).body.status === "ended", "ring end");
    } finally {
      await server.control.setCallSettings({ ring_ms: 60_000 });
    }
    assert.deepEqual(await callEvents(a, b), [
      { subtype: "call_no_answer", author: a.user.id, content: b.username },
      { subtype: "call_declined", author: b.user.id, content: a.username },
      { subtype: "call_missed", author: b.user.id, content: a.username },
    ]);
  });

  for (const [name, who, body, status] of [
    ["oneself", () => alice, () => ({ target_user_id: alice.user.id }), 400],
    ["an unknown user", () => alice, () => ({ target_user_id: 999999 }), 404],
    ["no target", () => alice, () => ({}), 400],
    ["a bad type", () => alice, () => ({ target_user_id: bob.user.id, call_type: "conference" }), 400],
  ]) {
    test(`a call to ${name} is refused with ${status}`, async () => {
      const r = await api(server, "POST", "/api/calls", { token: who().token, body: body() });
      assert.equal(r.status, status);
      assert.equal(typeof r.body.error, "string");
    });
  }

  test("outsiders see no call and get no token; the direct-call token has an opaque identity and the map", async () => {
    const callId = (await api(server, "POST", "/api/calls", { token: alice.token, body: { target_user_id: bob.user.id } })).body.callId;
    assert.equal((await api(server, "GET", `/api/calls/${callId}`, { token: carol.token })).status, 403);
    assert.equal((await api(server, "GET", "/api/calls/nope", { token: carol.token })).status, 404);
    assert.equal((await api(server, "POST", "/api/livekit/token/direct-call", { token: carol.token, body: { call_id: callId } })).status, 403);
    const t = (await api(server, "POST", "/api/livekit/token/direct-call", { token: bob.token, body: { call_id: callId, pings: { a: 40, b: 9 } } })).body;
    const claims = decodeJwt(t.token);
    assert.equal(claims.video.room, `call_${callId}`);
    assert.notEqual(claims.sub, String(bob.user.id));
    assert.equal(t.identityMap[claims.sub], bob.user.id);
    assert.deepEqual(Object.values(t.identityMap).sort(), [alice.user.id, bob.user.id].sort());
    assert.deepEqual([t.nodeId, t.livekitUrl], ["b", "ws://127.0.0.1:2"]);
    await api(server, "POST", `/api/calls/${callId}/end`, { token: bob.token, body: {} });
  });
});

describe("voice channels", () => {
  test("voice-room tokens: a member's, the lowest ping, never the failed node; others refused", async () => {
    const t = await api(server, "POST", "/api/livekit/token/voice-room", { token: bob.token, body: { channel_id: voiceId, pings: { a: 5, b: 30 } } });
    assert.equal(t.status, 200);
    const claims = decodeJwt(t.body.token);
    assert.deepEqual([claims.sub, claims.video.room, claims.video.roomJoin, claims.name], [String(bob.user.id), `voice_${voiceId}`, true, bob.username]);
    assert.deepEqual(JSON.parse(claims.metadata), { username: bob.username, avatar_url: null, banner_url: null });
    assert.equal(t.body.nodeId, "a");
    const moved = await api(server, "POST", "/api/livekit/token/voice-room", { token: bob.token, body: { channel_id: voiceId, pings: { a: 5, b: 30 }, failed_node: "a" } });
    assert.equal(moved.body.nodeId, "b");
    assert.equal((await api(server, "POST", "/api/livekit/token/voice-room", { token: carol.token, body: { channel_id: voiceId } })).status, 403);
    assert.equal((await api(server, "POST", "/api/livekit/token/voice-room", { token: bob.token, body: { channel_id: textId } })).status, 400);
    assert.equal((await api(server, "POST", "/api/livekit/token/voice-room", { token: bob.token, body: {} })).status, 400);
  });

  test("a room lives on one node: a later member goes where the others are, whatever its pings, unless that node failed", async () => {
    const token = (who, body) => api(server, "POST", "/api/livekit/token/voice-room", { token: who.token, body: { channel_id: voiceId, ...body } });
    const inside = await socket(alice.token);
    assert.equal((await token(alice, { pings: { a: 40, b: 9 } })).body.nodeId, "b");
    inside.send({ type: "voice-join", channel_id: voiceId, muted: false, deafened: false, camera_on: false, streaming: false });
    await waitFor(async () => (await server.control.calls()).presences.some((p) => p.user_id === alice.user.id), "alice's presence");
    assert.equal((await token(bob, { pings: { a: 5, b: 30 } })).body.nodeId, "b");
    assert.equal((await token(bob, { pings: { a: 5, b: 30 }, failed_node: "b" })).body.nodeId, "a");
    inside.ws.close();
    await waitFor(async () => !(await server.control.calls()).presences.some((p) => p.user_id === alice.user.id), "alice left");
    assert.equal((await token(bob, { pings: { a: 5, b: 30 } })).body.nodeId, "a");
  });

  test("nodes, pings and the node the server names", async () => {
    const list = (await api(server, "GET", "/api/livekit/nodes", { token: bob.token })).body;
    assert.deepEqual(list, {
      multi: true,
      nodes: [
        { id: "a", ping_url: "http://127.0.0.1:1/ping", primary: true, healthy: true },
        { id: "b", ping_url: "http://127.0.0.1:2/ping", primary: false, healthy: true },
      ],
    });
    const report = (pings) => api(server, "POST", "/api/livekit/pings", { token: bob.token, body: { channel_id: voiceId, pings } });
    assert.equal((await report({ a: 50, b: 10 })).body.node_id, "b");
    await server.control.nameMediaNode({ channel_id: voiceId, node_id: "a", notify: false });
    assert.equal((await report({ a: 50, b: 10 })).body.node_id, "a");
    await server.control.nameMediaNode({ channel_id: voiceId, node_id: "b", notify: false });
    assert.equal((await api(server, "POST", "/api/livekit/pings", { token: carol.token, body: { channel_id: voiceId, pings: {} } })).status, 403);
  });

  test("the node list of a channel: its pinned node, where its room is, and a token on the pinned node", async () => {
    // A channel of its own: the earlier tests named nodes for the first one.
    const made = await api(server, "POST", "/api/channels", { token: alice.token, body: { guild_id: guild.id, name: "Pinned", type: "voice" } });
    const pinnedId = (made.body.channel ?? made.body).id;
    const nodesOf = (who, id = pinnedId) => api(server, "GET", `/api/livekit/nodes?channel_id=${id}`, { token: who.token });
    const first = (await nodesOf(bob)).body;
    assert.deepEqual([first.nodes.length, first.selected, first.current], [2, "", ""]);
    assert.deepEqual([(await nodesOf(carol)).status, (await nodesOf(bob, textId)).status, (await nodesOf(bob, "x")).status], [403, 400, 400]);
    assert.equal((await api(server, "PATCH", `/api/channels/${pinnedId}`, { token: alice.token, body: { voice_media_node: "a" } })).status, 200);
    const inside = await socket(alice.token);
    assert.equal((await api(server, "POST", "/api/livekit/token/voice-room", { token: alice.token, body: { channel_id: pinnedId, pings: { a: 90, b: 5 } } })).body.nodeId, "a");
    inside.send({ type: "voice-join", channel_id: pinnedId, muted: false, deafened: false, camera_on: false, streaming: false });
    await waitFor(async () => (await nodesOf(bob)).body.current === "a", "the room on a");
    assert.equal((await nodesOf(bob)).body.selected, "a");
    inside.ws.close();
    await waitFor(async () => !(await server.control.calls()).presences.some((p) => p.user_id === alice.user.id), "alice left");
    assert.equal((await api(server, "PATCH", `/api/channels/${pinnedId}`, { token: alice.token, body: { voice_media_node: null } })).status, 200);
  });

  test("the voice socket: presence, counts to members, replacement, previews from the socket's user, a close is a leave", async () => {
    const watcher = await socket(alice.token);
    const first = await socket(bob.token);
    first.send({ type: "voice-join", channel_id: voiceId, muted: true, deafened: false, camera_on: false, streaming: false });
    const count = await frame(watcher, "voice-participant-count", (m) => m.data.participants.length === 1);
    assert.deepEqual([count.data.guild_id, count.data.channel_id, count.data.participants[0].id, count.data.participants[0].muted], [guild.id, voiceId, bob.user.id, true]);
    const channel = (await api(server, "GET", `/api/channels/${voiceId}`, { token: alice.token })).body;
    assert.deepEqual([channel.voice_participant_count, channel.voice_participants[0].id], [1, bob.user.id]);

    // Frames for a channel bob may not join (a text channel) and non-JSON are dropped.
    first.ws.send("not json");
    first.send({ type: "voice-join", channel_id: textId });
    first.send({ type: "voice-media-state", channel_id: voiceId, camera_on: false, streaming: true });
    const image = `data:image/jpeg;base64,${"A".repeat(64)}`;
    first.send({ type: "voice-stream-preview", channel_id: voiceId, user_id: alice.user.id, image: "http://evil.example/x.jpg" });
    first.send({ type: "voice-stream-preview", channel_id: voiceId, user_id: alice.user.id, image });
    const preview = await frame(watcher, "voice-stream-preview");
    assert.deepEqual(preview, { type: "voice-stream-preview", channel_id: voiceId, user_id: bob.user.id, image });
    assert.equal(watcher.messages.filter((m) => m.type === "voice-stream-preview").length, 1);

    const second = await socket(bob.token);
    second.send({ type: "voice-join", channel_id: voiceId, muted: false, deafened: false, camera_on: false, streaming: false });
    assert.deepEqual(await frame(first, "voice-session-replaced"), { type: "voice-session-replaced", channel_id: voiceId });
    assert.equal(second.messages.some((m) => m.type === "voice-session-replaced"), false);
    // The older socket no longer holds the presence: its leave changes nothing.
    first.send({ type: "voice-leave", channel_id: voiceId });
    second.ws.close();
    await frame(watcher, "voice-participant-count", (m) => m.data.participants.length === 0);
    assert.deepEqual((await server.control.calls()).presences, []);
    for (const s of [watcher, first]) s.ws.close();
  });

  test("moderation: rights, actions, states to the guild and the notice to the presence's session", async () => {
    const watcher = await socket(alice.token);
    const target = await socket(bob.token);
    target.send({ type: "voice-join", channel_id: voiceId, muted: false, deafened: false, camera_on: false, streaming: false });
    await frame(watcher, "voice-participant-count", (m) => m.data.participants.length === 1);
    const moderate = (who, body) => api(server, "POST", `/api/guilds/${guild.id}/voice/moderation`, { token: who.token, body });
    assert.equal((await moderate(bob, { user_id: alice.user.id, action: "server-mute", muted: true })).status, 403);
    assert.equal((await moderate(alice, { user_id: bob.user.id, action: "explode" })).status, 400);
    assert.equal((await moderate(carol, { user_id: bob.user.id, action: "server-mute", muted: true })).status, 403);
    assert.equal((await moderate(alice, { user_id: bob.user.id, action: "server-mute", muted: true })).status, 200);
    const states = await frame(watcher, "guild:voice:moderation");
    assert.deepEqual(states.data.states, [{ user_id: bob.user.id, muted: true, deafened: false }]);
    const notice = await frame(target, "voice:moderation");
    assert.deepEqual(notice.data, { action: "server-mute", guild_id: guild.id, user_id: bob.user.id, muted: true, channel_id: voiceId });
    assert.deepEqual((await api(server, "GET", `/api/guilds/${guild.id}/voice/moderation`, { token: bob.token })).body.states, states.data.states);
    assert.equal((await moderate(alice, { user_id: bob.user.id, action: "disconnect" })).status, 200);
    await frame(watcher, "voice-participant-count", (m) => m.data.participants.length === 0);
    for (const s of [watcher, target]) s.ws.close();
  });

  test("without media nodes the token answer is 503 and readiness says so", async () => {
    await server.control.setReadiness({ media: false });
    try {
      const r = await api(server, "POST", "/api/livekit/token/voice-room", { token: bob.token, body: { channel_id: voiceId } });
      assert.equal(r.status, 503);
      assert.match(r.body.error, /LiveKit/);
    } finally {
      await server.control.setReadiness({ media: true });
    }
  });
});

describe("a call's talk time", () => {
  let node, nodeServer;
  before(async () => {
    // A media node that only answers its probe, until it dies.
    node = createServer((req, res) => res.writeHead(req.url === "/ping" ? 204 : 404).end());
    await new Promise((r) => node.listen(0, "127.0.0.1", r));
    nodeServer = await startReferenceServer({ quiet: true, args: ["--media-node", `a=ws://127.0.0.1:${node.address().port}`], env: ENV });
  });
  after(async () => {
    node.closeAllConnections();
    node.close();
    await nodeServer?.stop();
  });

  test("counts only the time the call's node answered: a node that dies stops the clock, not the hang-up", async () => {
    const a = await registerVerified(nodeServer, fresh("talk"));
    const b = await registerVerified(nodeServer, fresh("talked"));
    await nodeServer.control.setCallSettings({ probe_ms: 100 });
    const callId = (await api(nodeServer, "POST", "/api/calls", { token: a.token, body: { target_user_id: b.user.id } })).body.callId;
    assert.equal((await api(nodeServer, "POST", "/api/livekit/token/direct-call", { token: a.token, body: { call_id: callId } })).status, 200);
    assert.equal((await api(nodeServer, "POST", `/api/calls/${callId}/join`, { token: b.token, body: {} })).status, 200);
    const answers = async () => (await nodeServer.control.calls()).calls.find((c) => c.id === callId).node_answers;
    node.closeAllConnections();
    await new Promise((r) => node.close(r));
    await waitFor(async () => (await answers()) === false, "the server to notice the dead node");
    // The clients hang up only after their reconnect attempts: seconds the record must not count.
    await new Promise((r) => setTimeout(r, 3000));
    await api(nodeServer, "POST", `/api/calls/${callId}/end`, { token: a.token, body: {} });
    const [ended] = await callEventsOn(nodeServer, a, b);
    assert.equal(ended.subtype, "call_ended");
    assert.ok(Number(ended.content) <= 1, `talk time ${ended.content} s counts the dead node's seconds`);
  });
});
