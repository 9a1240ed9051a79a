import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, openSocket, startReferenceServer } from "./helpers.mjs";

let server;
let host;
const users = {};
const NAMES = ["own", "adm", "mem", "out", "late"];

const as = (u) => (method, path, body) => api(server, method, path, { token: u.token, body });
const frameOf = (type, channelId) => (f) => f.type === type && f.data?.channel_id === channelId;

before(async () => {
  server = await startReferenceServer({ quiet: true });
  host = new URL(server.baseUrl).host;
  const seeded = await server.control.seedMessaging({ users: NAMES.map((n) => ({ email: `${n}@groups.test`, username: `${n}_g`, display_name: n.toUpperCase() })) });
  for (const [i, n] of NAMES.entries()) {
    users[n] = { id: seeded.users[i], token: (await server.control.signIn(`${n}@groups.test`)).token };
    users[n].socket = await openSocket(server, users[n].token);
  }
});

after(async () => {
  for (const u of Object.values(users)) u.socket?.ws.close();
  await server?.stop();
});

describe("group conversations", () => {
  let channelId;

  test("creating by ids and addresses: the directory, the detail, the frames and the refusals", async () => {
    const { own, adm, mem, out } = users;
    const o = as(own);
    assert.equal((await o("POST", "/api/conversations", { title: "   ", member_ids: [adm.id] })).status, 400);
    assert.equal((await o("POST", "/api/conversations", { title: "x".repeat(201), member_ids: [adm.id] })).status, 400);
    assert.equal((await o("POST", "/api/conversations", { title: "Solo", member_ids: [own.id] })).status, 400);
    assert.equal((await o("POST", "/api/conversations", { title: "Far", member_addresses: ["@mem_g#elsewhere.example"] })).status, 400);
    assert.equal((await o("POST", "/api/conversations", { title: "Bad", member_addresses: ["mem_g"] })).status, 400);
    assert.equal((await o("POST", "/api/conversations", { title: "Ghost", member_addresses: [`@nobody#${host}`] })).status, 404);

    const made = await o("POST", "/api/conversations", { title: "  Team  ", member_ids: [adm.id], member_addresses: [`@MEM_G#${host}`] });
    assert.equal(made.status, 200, JSON.stringify(made.body));
    channelId = made.body.channel_id;
    for (const u of [own, adm, mem]) assert.equal((await u.socket.next("conversation:create", frameOf("conversation:create", channelId))).data.title, "Team");

    const dir = (await as(mem)("GET", "/api/users/direct-messages")).body;
    assert.deepEqual(
      dir.groups.map((g) => [g.channel_id, g.title, g.my_role, g.created_by]),
      [[channelId, "Team", "member", own.id]],
    );
    assert.ok(!dir.users.some((u) => u.channel_id === channelId), "a group is no direct chat");

    const detail = (await o("GET", `/api/conversations/by-channel/${channelId}`)).body;
    assert.equal(detail.my_role, "owner");
    assert.deepEqual(detail.conversation.title, "Team");
    assert.deepEqual(
      detail.members.map((m) => [m.user_id, m.role]),
      [
        [own.id, "owner"],
        [adm.id, "member"],
        [mem.id, "member"],
      ],
    );
    assert.equal((await as(out)("GET", `/api/conversations/by-channel/${channelId}`)).status, 403);
    assert.equal((await o("GET", "/api/conversations/by-channel/999999")).status, 404);

    // Messages travel as in a direct chat; outsiders read nothing.
    mem.socket.ws.send(JSON.stringify({ type: "message", channel_id: channelId, content: "hello team" }));
    assert.equal((await own.socket.next("message:create", (f) => JSON.stringify(f).includes("hello team"))).type, "message:create");
    assert.equal((await as(out)("GET", `/api/channels/${channelId}/messages`)).status, 403);
  });

  test("roles: the owner promotes, an admin renames and removes members only, members manage nothing", async () => {
    const { own, adm, mem, late } = users;
    const base = `/api/conversations/by-channel/${channelId}`;
    assert.equal((await as(adm)("PATCH", `${base}/members/${mem.id}`, { role: "admin" })).status, 403);
    assert.equal((await as(own)("PATCH", `${base}/members/${adm.id}`, { role: "boss" })).status, 400);
    assert.equal((await as(own)("PATCH", `${base}/members/${adm.id}`, { role: "admin" })).status, 200);
    assert.equal((await mem.socket.next("conversation:member:role", frameOf("conversation:member:role", channelId))).data.user_id, adm.id);

    assert.equal((await as(mem)("PATCH", base, { title: "Mine" })).status, 403);
    assert.equal((await as(adm)("PATCH", base, { title: "" })).status, 400);
    assert.equal((await as(adm)("PATCH", base, { title: "Renamed" })).status, 200);
    const update = await mem.socket.next("conversation:update", frameOf("conversation:update", channelId));
    assert.deepEqual(update.data, { channel_id: channelId, title: "Renamed", avatar_url: null });
    assert.equal((await as(adm)("PATCH", base, { avatar_url: "https://example.test/a.png" })).status, 200);
    assert.equal((await mem.socket.next("conversation:update", frameOf("conversation:update", channelId))).data.avatar_url, "https://example.test/a.png");

    assert.equal((await as(mem)("POST", `${base}/members`, { user_id: late.id })).status, 403);
    assert.equal((await as(adm)("POST", "/api/federation/group-add-member", { channel_id: channelId, address: `late_g#${host}` })).status, 200);
    assert.equal((await late.socket.next("conversation:member:join", frameOf("conversation:member:join", channelId))).data.user_id, late.id);
    assert.equal((await as(adm)("POST", `${base}/members`, { user_id: late.id })).status, 409);

    assert.equal((await as(own)("PATCH", `${base}/members/${late.id}`, { role: "admin" })).status, 200);
    assert.equal((await as(adm)("DELETE", `${base}/members/${late.id}`)).status, 403, "an admin removes no admin");
    assert.equal((await as(adm)("DELETE", `${base}/members/${own.id}`)).status, 403);
    assert.equal((await as(mem)("DELETE", `${base}/members/${adm.id}`)).status, 403);
    assert.equal((await as(own)("DELETE", `${base}/members/${own.id}`)).status, 400, "the owner cannot leave");
    assert.equal((await as(own)("PATCH", `${base}/members/${late.id}`, { role: "member" })).status, 200);
    assert.equal((await as(adm)("DELETE", `${base}/members/${late.id}`)).status, 200);
    const left = await late.socket.next("conversation:member:leave", frameOf("conversation:member:leave", channelId));
    assert.equal(left.data.user_id, late.id, "the removed member hears of it");
    assert.equal((await as(late)("GET", `/api/channels/${channelId}/messages`)).status, 403);

    assert.equal((await as(mem)("DELETE", `${base}/members/${mem.id}`)).status, 200, "a member leaves");
    assert.deepEqual((await as(mem)("GET", "/api/users/direct-messages")).body.groups, []);
  });

  test("only the owner deletes, for everyone", async () => {
    const { own, adm } = users;
    const base = `/api/conversations/by-channel/${channelId}`;
    assert.equal((await as(adm)("DELETE", base)).status, 403);
    assert.equal((await as(own)("DELETE", base)).status, 200);
    await adm.socket.next("conversation:delete", frameOf("conversation:delete", channelId));
    assert.equal((await as(adm)("GET", base)).status, 404);
    assert.deepEqual((await as(adm)("GET", "/api/users/direct-messages")).body.groups, []);
  });

  test("a direct chat by address opens the chat and answers its channel", async () => {
    const opened = await as(users.own)("POST", "/api/federation/open-dm", { address: `out_g#${host}` });
    assert.equal(opened.status, 200, JSON.stringify(opened.body));
    assert.equal(opened.body.user.id, users.out.id);
    assert.equal(typeof opened.body.channel_id, "number");
  });
});
