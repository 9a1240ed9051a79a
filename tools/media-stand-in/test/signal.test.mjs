// The signal protocol over a plain protobuf client: token checks, participant versions, late
// joiners, bad input, admin over Twirp and the leaves with their reasons.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { gzipSync } from "node:zlib";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { MediaStream, RTCPeerConnection } from "werift";
import {
  AddTrackRequest,
  ConnectionSettings,
  DisconnectReason,
  JoinRequest,
  LeaveRequest_Action,
  MuteTrackRequest,
  ParticipantInfo_State,
  Ping,
  SessionDescription,
  TrackSource,
  TrackType,
  UpdateSubscription,
  WrappedJoinRequest,
  WrappedJoinRequest_Compression,
} from "@livekit/protocol";
import { API_KEY, SignalClient, adminToken, startStandIn, token } from "./helpers.mjs";

const DIR = path.dirname(fileURLToPath(import.meta.url));
let node;
const open = [];
const pcs = [];

async function join(identity, room = "main", query) {
  const c = new SignalClient(node.url, token({ identity, room }), query);
  open.push(c);
  await c.opened;
  const join = await c.next("join");
  return { c, join: join.value };
}

/** Publishes a microphone track from a werift connection standing in for the browser. */
async function publishAudio(c) {
  const pc = new RTCPeerConnection();
  const t = pc.addTransceiver("audio", { direction: "sendonly", streams: [new MediaStream({ id: "local-stream" })] });
  pcs.push(pc);
  const cid = t.sender.trackId;
  c.send({ case: "addTrack", value: new AddTrackRequest({ cid, name: "mic", type: TrackType.AUDIO, source: TrackSource.MICROPHONE }) });
  const published = (await c.next("trackPublished")).value;
  assert.equal(published.cid, cid);
  const offer = await pc.createOffer();
  await pc.setLocalDescription(offer);
  c.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp: pc.localDescription.sdp, id: 1 }) });
  const answer = (await c.next("answer")).value;
  assert.equal(answer.id, 1);
  assert.match(answer.sdp, /a=recvonly/);
  for (const line of answer.sdp.split("\r\n").filter((l) => l.startsWith("a=candidate:"))) assert.equal(line.split(" ")[4], "127.0.0.1");
  return { pc, sid: published.track.sid };
}

async function twirp(method, body, tok) {
  const res = await fetch(`${node.http}/twirp/livekit.RoomService/${method}`, {
    method: "POST",
    headers: { "content-type": "application/json", ...(tok ? { authorization: `Bearer ${tok}` } : {}) },
    body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

before(async () => {
  node = await startStandIn();
});

after(async () => {
  for (const c of open) c.close();
  await Promise.all(pcs.map((pc) => pc.close().catch(() => {})));
  await node.stop();
});

test("the pinned client and the stand-in speak one protocol version", () => {
  const web = JSON.parse(readFileSync(path.join(DIR, "../../../web/package-lock.json"), "utf8"));
  const own = JSON.parse(readFileSync(path.join(DIR, "../package-lock.json"), "utf8"));
  const client = web.packages["node_modules/livekit-client"];
  assert.equal(client.version, "2.23.0");
  assert.equal(client.dependencies["@livekit/protocol"], own.packages["node_modules/@livekit/protocol"].version);
  assert.equal(web.packages["node_modules/@livekit/protocol"]?.version ?? client.dependencies["@livekit/protocol"], own.packages["node_modules/@livekit/protocol"].version);
});

test("refused tokens get 401 on the socket and a reason from validate, and join nothing", async (t) => {
  const past = token({ identity: "late", room: "main", ttl: -10 });
  const cases = [
    ["bad signature", token({ identity: "x", room: "main", secret: "another-secret-another-secret-0123456789" }), /signature/],
    ["expired", past, /expired/],
    ["another API key", token({ identity: "x", room: "main", key: "other-key" }), /API key/],
    ["no join grant", token({ identity: "x", grant: { room: "main", roomJoin: false } }), /join grant/],
    ["no room", token({ identity: "x", grant: { roomJoin: true } }), /room/],
    ["garbage", "not.a.token", /malformed/],
  ];
  for (const [name, tok, reason] of cases) {
    await t.test(name, async () => {
      const c = new SignalClient(node.url, tok);
      await assert.rejects(c.opened, (e) => e.status === 401);
      const res = await fetch(`${node.http}/rtc/validate?access_token=${encodeURIComponent(tok)}`);
      assert.equal(res.status, 401);
      assert.match(await res.text(), reason);
    });
  }
  const ok = await fetch(`${node.http}/rtc/validate?access_token=${encodeURIComponent(token({ identity: "y", room: "main" }))}`);
  assert.equal(ok.status, 200);
  const v1 = await fetch(`${node.http}/rtc/v1/validate?access_token=${encodeURIComponent(past)}`);
  assert.equal(v1.status, 401);
  const { rooms } = await (await fetch(`${node.http}/__test/rooms`, { headers: { authorization: `Bearer ${adminToken()}` } })).json();
  assert.equal(rooms.flatMap((r) => r.participants).filter((p) => ["x", "late"].includes(p.identity)).length, 0);
});

/** The `join_request` of the single-connection path, gzipped as the client sends it. */
function joinRequestParam(offer) {
  const join = new JoinRequest({ connectionSettings: new ConnectionSettings({ autoSubscribe: false }), publisherOffer: offer });
  const wrapped = new WrappedJoinRequest({ joinRequest: new Uint8Array(gzipSync(join.toBinary())), compression: WrappedJoinRequest_Compression.GZIP });
  return Buffer.from(wrapped.toBinary()).toString("base64url");
}

test("the single-connection path: the offer comes with the join; a subscription asks for an offer whose answer fills a receive-only section", async () => {
  const pc = new RTCPeerConnection();
  pcs.push(pc);
  pc.addTransceiver("audio", { direction: "recvonly" });
  await pc.setLocalDescription(await pc.createOffer());
  const tok = token({ identity: "single", room: "one-pc" });
  const c = new SignalClient(node.url, tok, { join_request: joinRequestParam(new SessionDescription({ type: "offer", sdp: pc.localDescription.sdp, id: 1 })) }, "/rtc/v1");
  open.push(c);
  await c.opened;
  const me = (await c.next("join")).value.participant;
  const first = (await c.next("answer")).value;
  assert.equal(first.id, 1);
  assert.match(first.sdp, /^m=audio 9 /m, "the receive-only section is accepted, inactive until it carries a track");
  await pc.setRemoteDescription({ type: "answer", sdp: first.sdp });

  const other = await join("publisher", "one-pc");
  const { sid } = await publishAudio(other.c);
  c.send({ case: "subscription", value: new UpdateSubscription({ trackSids: [sid], subscribe: true }) });
  const asked = (await c.next("mediaSectionsRequirement")).value;
  assert.deepEqual([asked.numAudios, asked.numVideos], [0, 0], "the free section suffices");
  await pc.setLocalDescription(await pc.createOffer());
  c.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp: pc.localDescription.sdp, id: 2 }) });
  const second = (await c.next("answer")).value;
  assert.equal(second.id, 2);
  assert.match(second.sdp, /a=sendonly/);
  assert.match(second.sdp, new RegExp(`a=msid:${other.join.participant.sid}\\|${sid} `));
  assert.deepEqual(Object.values(second.midToTrackId), [sid]);

  // A second track with no free section: the client is asked for one.
  const more = await publishAudio(other.c);
  c.send({ case: "subscription", value: new UpdateSubscription({ trackSids: [more.sid], subscribe: true }) });
  const short = (await c.next("mediaSectionsRequirement")).value;
  assert.deepEqual([short.numAudios, short.numVideos], [1, 0]);

  const { rooms } = await (await fetch(`${node.http}/__test/rooms`, { headers: { authorization: `Bearer ${adminToken()}` } })).json();
  const seen = rooms.find((r) => r.name === "one-pc").participants.find((p) => p.sid === me.sid);
  assert.equal(seen.singleConnection, true);
});

test("the path's switch: --two-connections answers 404 on /rtc/v1, which the client reads as use /rtc; a join_request that does not read is refused", async (t) => {
  const tok = token({ identity: "two", room: "two-pc" });
  await t.test("a bad join_request", async () => {
    const c = new SignalClient(node.url, tok, { join_request: "bm90IGEgam9pbg" }, "/rtc/v1");
    await assert.rejects(c.opened, (e) => e.status === 400);
  });
  const older = await startStandIn(["--two-connections"]);
  try {
    const c = new SignalClient(older.url, tok, { join_request: joinRequestParam() }, "/rtc/v1");
    await assert.rejects(c.opened, (e) => e.status === 404);
    const v1 = await fetch(`${older.http}/rtc/v1/validate?access_token=${encodeURIComponent(tok)}`);
    assert.equal(v1.status, 404);
    assert.doesNotMatch(await v1.text(), /requested room does not exist/);
    const two = new SignalClient(older.url, tok);
    open.push(two);
    await two.opened;
    assert.equal((await two.next("join")).value.participant.identity, "two");
  } finally {
    await older.stop();
  }
});

test("participant versions only grow; a late third participant sees the tracks already published", async () => {
  const a = await join("va", "versions");
  const b = await join("vb", "versions");
  assert.deepEqual(b.join.otherParticipants.map((p) => p.identity), ["va"]);
  const { pc, sid } = await publishAudio(a.c);
  a.c.send({ case: "mute", value: new MuteTrackRequest({ sid, muted: true }) });
  a.c.send({ case: "mute", value: new MuteTrackRequest({ sid, muted: false }) });

  const c = await join("vc", "versions");
  const seenA = c.join.otherParticipants.find((p) => p.identity === "va");
  assert.deepEqual(seenA.tracks.map((t) => t.sid), [sid]);
  assert.equal(seenA.tracks[0].mimeType.toLowerCase(), "audio/opus");

  a.c.send({ case: "leave", value: {} });
  await b.c.next((m) => m.case === "update" && m.value.participants.some((p) => p.identity === "va" && p.state === ParticipantInfo_State.DISCONNECTED));
  const versions = b.c.messages
    .filter((m) => m.case === "update")
    .flatMap((m) => m.value.participants)
    .filter((p) => p.identity === "va")
    .map((p) => p.version);
  const all = [b.join.otherParticipants[0].version, ...versions];
  for (let i = 1; i < all.length; i++) assert.ok(all[i] > all[i - 1], `versions ${all.join(",")} grow`);
  await pc.close();
});

test("bad input ends nothing: garbage frames, unparsable offers, unknown and foreign track ids", async () => {
  const other = await join("foreign", "elsewhere");
  const { sid: foreignSid, pc } = await publishAudio(other.c);
  const { c } = await join("rude", "main");
  c.ws.send(Buffer.from([0xff, 0x00, 0x13, 0x37]));
  c.ws.send("{not json");
  c.send({ case: "offer", value: new SessionDescription({ type: "offer", sdp: "v=0 nonsense", id: 9 }) });
  c.send({ case: "subscription", value: new UpdateSubscription({ trackSids: ["TR_unknown", foreignSid], subscribe: true }) });
  c.send({ case: "mute", value: new MuteTrackRequest({ sid: "TR_unknown", muted: true }) });
  c.send({ case: "trickle", value: { candidateInit: "{{", target: 0 } });
  c.send({ case: "pingReq", value: new Ping({ timestamp: 42n }) });
  const pong = await c.next("pongResp");
  assert.equal(pong.value.lastPingTimestamp, 42n);
  assert.equal(c.messages.filter((m) => m.case === "offer").length, 0, "nothing of another room is offered");
  c.send({ case: "ping", value: 7n });
  await c.next("pong");
  await join("still-serving", "main");
  await pc.close();
});

test("admin over Twirp checks its token; RemoveParticipant, MutePublishedTrack and ListParticipants", async () => {
  const target = await join("target", "admin-room");
  const { sid, pc } = await publishAudio(target.c);
  assert.equal((await twirp("ListParticipants", { room: "admin-room" })).status, 401);
  assert.equal((await twirp("ListParticipants", { room: "admin-room" }, token({ identity: "u", room: "admin-room" }))).status, 403);
  assert.equal((await twirp("ListParticipants", { room: "admin-room" }, adminToken("other-room"))).status, 403);
  const control = await fetch(`${node.http}/__test/rooms`, { headers: { authorization: `Bearer ${token({ identity: "u", room: "admin-room" })}` } });
  assert.equal(control.status, 403);

  const listed = await twirp("ListParticipants", { room: "admin-room" }, adminToken("admin-room"));
  assert.equal(listed.status, 200);
  assert.deepEqual(listed.body.participants.map((p) => p.identity), ["target"]);

  const muted = await twirp("MutePublishedTrack", { room: "admin-room", identity: "target", trackSid: sid, muted: true }, adminToken("admin-room"));
  assert.equal(muted.status, 200);
  assert.equal(muted.body.track.muted, true);
  const asked = await target.c.next("mute");
  assert.deepEqual([asked.value.sid, asked.value.muted], [sid, true]);
  assert.equal((await twirp("MutePublishedTrack", { room: "admin-room", identity: "nobody", trackSid: sid, muted: true }, adminToken("admin-room"))).status, 404);

  const removed = await twirp("RemoveParticipant", { room: "admin-room", identity: "target" }, adminToken("admin-room"));
  assert.equal(removed.status, 200);
  const leave = await target.c.next("leave");
  assert.equal(leave.value.reason, DisconnectReason.PARTICIPANT_REMOVED);
  assert.equal(leave.value.action, LeaveRequest_Action.DISCONNECT);
  await pc.close();
});

test("leaves: DUPLICATE_IDENTITY to the older join, a full reconnect for an unknown resume", async () => {
  const first = await join("twice", "dup");
  await join("twice", "dup");
  const leave = await first.c.next("leave");
  assert.equal(leave.value.reason, DisconnectReason.DUPLICATE_IDENTITY);

  const resume = new SignalClient(node.url, token({ identity: "ghost", room: "dup" }), { reconnect: "1", sid: "PA_forgotten" });
  open.push(resume);
  await resume.opened;
  const again = await resume.next("leave");
  assert.equal(again.value.action, LeaveRequest_Action.RECONNECT);
});

test("SIGTERM gives every participant SERVER_SHUTDOWN", async () => {
  const own = await startStandIn();
  const c = new SignalClient(own.url, token({ identity: "s", room: "bye" }));
  await c.opened;
  await c.next("join");
  own.proc.kill("SIGTERM");
  const leave = await c.next("leave");
  assert.equal(leave.value.reason, DisconnectReason.SERVER_SHUTDOWN);
  assert.equal((await own.exited).code, 0);
  assert.ok(!own.output().includes(token({ identity: "s", room: "bye" }).split(".")[2]), "the token is never logged");
  assert.equal(API_KEY, "test-key");
});
