import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, test } from "node:test";
import WebSocket from "ws";
import { api, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

// A server mute made while the member is not in voice is carried out on the media node once the
// member joins and publishes a microphone, and again when the client unmutes itself. The node is
// a small RoomService double that records the mutes it is asked for.
const ENV = { LIVEKIT_API_KEY: "test-key", LIVEKIT_API_SECRET: "test-secret-of-enough-length-0123456789" };

const node = { tracks: [], mutes: [], lists: 0 };
const roomService = createServer((req, res) => {
  let body = "";
  req.on("data", (c) => (body += c));
  req.on("end", () => {
    const method = req.url.split("/").pop();
    const json = (value) => {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(value));
    };
    const request = body ? JSON.parse(body) : {};
    if (method === "ListParticipants") {
      node.lists += 1;
      return json({ participants: node.tracks.length ? [{ identity: node.identity, tracks: node.tracks }] : [] });
    }
    if (method === "MutePublishedTrack") {
      node.mutes.push(request);
      const track = node.tracks.find((t) => t.sid === request.trackSid);
      if (track) track.muted = true;
      return json({ track });
    }
    res.writeHead(404).end();
  });
});

function socket(server, token) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(server.wsUrl, ["tuvimo", `auth.${token}`], { origin: "tuvimo-app://localhost" });
    ws.on("open", () => resolve({ ws, send: (m) => ws.send(JSON.stringify(m)) }));
    ws.on("error", reject);
  });
}

const waitFor = async (fn, what, ms = 10000) => {
  const end = Date.now() + ms;
  while (!(await fn())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
};

let server, owner, member, guild, voiceId;
before(async () => {
  await new Promise((resolve) => roomService.listen(0, "127.0.0.1", resolve));
  const url = `ws://127.0.0.1:${roomService.address().port}`;
  server = await startReferenceServer({ quiet: true, args: ["--media-node", `a=${url}`], env: ENV });
  owner = await registerVerified(server, fresh("owner"));
  member = await registerVerified(server, fresh("member"));
  node.identity = String(member.user.id);
  guild = (await api(server, "POST", "/api/guilds", { token: owner.token, body: { name: "Mutes", slug: `mutes_${process.pid}` } })).body.guild;
  assert.equal((await api(server, "POST", `/api/guilds/${guild.id}/join`, { token: member.token })).status, 200);
  voiceId = (await api(server, "GET", `/api/guilds/${guild.id}/channels`, { token: owner.token })).body.channels.find((c) => c.type === "voice").id;
});
after(async () => {
  await server?.stop();
  roomService.close();
});

test("a mute set before the member joins reaches the node once the microphone is published, and again after a self-unmute", async () => {
  const moderated = await api(server, "POST", `/api/guilds/${guild.id}/voice/moderation`, {
    token: owner.token,
    body: { user_id: member.user.id, action: "server-mute", muted: true },
  });
  assert.equal(moderated.status, 200);
  assert.equal(node.lists, 0, "nobody to mute yet");

  const s = await socket(server, member.token);
  s.send({ type: "voice-join", channel_id: voiceId, muted: false, deafened: false, camera_on: false, streaming: false });
  // The presence comes first; the node is asked until a microphone shows up.
  await waitFor(() => node.lists >= 1, "a first look at the node");
  assert.equal(node.mutes.length, 0);
  node.tracks = [
    { sid: "TR_video", type: "VIDEO", muted: false },
    { sid: "TR_mic", type: "AUDIO", muted: false },
  ];
  await waitFor(() => node.mutes.length === 1, "the microphone muted on the node");
  assert.deepEqual(
    node.mutes.map((m) => [m.identity, m.trackSid, m.muted]),
    [[String(member.user.id), "TR_mic", true]],
  );

  node.tracks[1].muted = false;
  s.send({ type: "voice-mute", channel_id: voiceId, muted: false, deafened: false });
  await waitFor(() => node.mutes.length === 2, "muted again after the client unmuted itself");

  // Once lifted, nothing more is muted.
  await api(server, "POST", `/api/guilds/${guild.id}/voice/moderation`, { token: owner.token, body: { user_id: member.user.id, action: "server-mute", muted: false } });
  node.tracks[1].muted = false;
  s.send({ type: "voice-mute", channel_id: voiceId, muted: false, deafened: false });
  const lists = node.lists;
  s.send({ type: "voice-leave", channel_id: voiceId });
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(node.mutes.length, 2);
  assert.equal(node.lists, lists);
  s.ws.close();
});
