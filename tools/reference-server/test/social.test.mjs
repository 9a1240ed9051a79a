import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, openSocketInOrder, startReferenceServer } from "./helpers.mjs";

let server;
let ann;
let bob;
let cat;
let dan;

const signIn = async (email) => (await server.control.signIn(email)).token;
const ofType = (type, userId) => (f) => f.type === type && (userId === undefined || f.data?.user_id === userId);

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const seeded = await server.control.seedMessaging({
    users: ["ann", "bob", "cat", "dan"].map((n) => ({ email: `${n}@social.test`, username: `${n}_s`, display_name: n.toUpperCase() })),
  });
  [ann, bob, cat, dan] = await Promise.all(
    ["ann", "bob", "cat", "dan"].map(async (n, i) => ({ id: seeded.users[i], token: await signIn(`${n}@social.test`) })),
  );
  // Ann and Cat share a guild; Bob becomes Ann's friend below; Dan knows nobody.
  const guild = await api(server, "POST", "/api/guilds", { token: ann.token, body: { name: "Tea", slug: "tea_social" } });
  assert.equal(guild.status, 200, JSON.stringify(guild.body));
  const joined = await api(server, "POST", `/api/guilds/${guild.body.guild?.id ?? guild.body.id}/join`, { token: cat.token, body: {} });
  assert.equal(joined.status, 200, JSON.stringify(joined.body));
  for (const u of [ann, bob, cat, dan]) u.socket = await openSocketInOrder(server, u.token);
});

after(async () => {
  for (const u of [ann, bob, cat, dan]) u?.socket?.ws.close();
  await server?.stop();
});

const as = (u) => (method, path, body) => api(server, method, path, { token: u.token, body });

describe("friends and blocks", () => {
  test("a request by username, its count and frames, search marks, accept, and the friendship state", async () => {
    const a = as(ann);
    const b = as(bob);
    assert.equal((await a("POST", "/api/friends/request", { username: "nobody_here" })).status, 404);
    assert.equal((await a("POST", "/api/friends/request", { user_id: ann.id })).status, 400);
    const sent = await a("POST", "/api/friends/request", { username: "bob_s" });
    assert.equal(sent.status, 200, JSON.stringify(sent.body));
    const frame = await bob.socket.next(ofType("friend-request"));
    assert.equal(frame.data.type, "incoming");
    assert.equal(frame.data.request.user.username, "ann_s");
    assert.equal((await a("POST", "/api/friends/request", { user_id: bob.id })).status, 409);
    assert.deepEqual((await b("GET", "/api/friends/requests/count")).body, { count: 1 });
    assert.deepEqual(await a("GET", `/api/friends/status/${bob.id}`).then((r) => r.body), { status: "pending_outgoing", request_id: sent.body.request.id });
    assert.equal((await b("GET", `/api/friends/status/${ann.id}`)).body.status, "pending_incoming");

    const found = (await a("GET", "/api/friends/search?q=_s&limit=10")).body.users;
    const byName = Object.fromEntries(found.map((u) => [u.username, u]));
    assert.equal(byName.ann_s, undefined);
    assert.deepEqual([byName.bob_s.friendship_status, byName.bob_s.is_requester], ["pending", true]);
    assert.equal((await b("GET", "/api/friends/search?q=ann")).body.users[0].is_requester, false);
    assert.equal(byName.cat_s.friendship_status, undefined);
    assert.deepEqual((await a("GET", "/api/friends/search?q=a")).body, { users: [] });
    assert.equal((await a("GET", "/api/friends/search?q=%25")).body.users.length, 0);

    const incoming = (await b("GET", "/api/friends/requests")).body.incoming;
    const accepted = await b("POST", `/api/friends/request/${incoming[0].id}/accept`, {});
    assert.equal(accepted.status, 200);
    assert.equal(accepted.body.friend.user_id, ann.id);
    assert.equal((await ann.socket.next(ofType("friend-request"))).data.type, "accepted");
    await ann.socket.next(ofType("friend:added"));
    assert.equal((await a("GET", `/api/friends/status/${bob.id}`)).body.status, "friends");
    assert.deepEqual((await a("GET", "/api/friends")).body.friends.map((f) => f.user_id), [bob.id]);
    assert.equal((await a("GET", "/api/friends/search?q=bob")).body.users[0].friendship_status, "accepted");
  });

  test("add by address takes accounts of this host only; decline and cancel reach the other side", async () => {
    const d = as(dan);
    const host = new URL(server.baseUrl).host;
    assert.equal((await d("POST", "/api/federation/add-friend", { address: "@cat_s#elsewhere.example" })).status, 400);
    assert.equal((await d("POST", "/api/federation/add-friend", { address: "cat_s" })).status, 400);
    const sent = await d("POST", "/api/federation/add-friend", { address: `@cat_s#${host}` });
    assert.equal(sent.status, 200, JSON.stringify(sent.body));
    await cat.socket.next(ofType("friend-request"));
    assert.equal((await as(cat)("POST", `/api/friends/request/${sent.body.request.id}/decline`, {})).status, 200);
    assert.equal((await dan.socket.next(ofType("friend-request"))).data.type, "declined");
    const again = await d("POST", "/api/friends/request", { user_id: cat.id });
    assert.equal((await d("DELETE", `/api/friends/request/${again.body.request.id}`)).status, 200);
    await cat.socket.next((f) => f.type === "friend-request" && f.data.type === "cancelled");
    assert.deepEqual((await as(cat)("GET", "/api/friends/requests/count")).body, { count: 0 });
  });

  test("a block refuses requests with a text, hides the profile and is checked from both sides", async () => {
    const d = as(dan);
    assert.equal((await d("POST", "/api/blocks", { user_id: cat.id })).status, 200);
    await cat.socket.next(ofType("user-blocked"));
    const refused = await as(cat)("POST", "/api/friends/request", { user_id: dan.id });
    assert.equal(refused.status, 403);
    assert.match(refused.body.error, /cannot/);
    assert.equal((await as(cat)("GET", `/api/profile/${dan.id}`)).status, 403);
    assert.equal((await d("GET", `/api/blocks/check/${cat.id}`)).body.direction, "i_blocked");
    assert.equal((await as(cat)("GET", `/api/blocks/check/${dan.id}`)).body.direction, "blocked_me");
    assert.deepEqual((await d("GET", "/api/blocks")).body.blocked_users.map((b) => b.user_id), [cat.id]);
    assert.equal((await d("DELETE", `/api/blocks/${cat.id}`)).status, 200);
    assert.equal((await d("DELETE", `/api/blocks/${cat.id}`)).status, 404);
  });
});

describe("presence", () => {
  test("PUT /api/status takes exactly one shape", async () => {
    const a = as(ann);
    for (const body of [{}, { status: "away" }, { status: "online", custom_text: "x" }, { custom_text: "x", activities: [] }, { mood: 1 }, { activities: [{ type: "coding", name: "x" }] }, { custom_text: "x".repeat(201) }]) {
      assert.equal((await a("PUT", "/api/status", body)).status, 400, JSON.stringify(body));
    }
  });

  test("status-updated reaches friends and guild neighbours with the changed fields only", async () => {
    const a = as(ann);
    assert.equal((await a("PUT", "/api/status", { custom_text: "tea", custom_emoji: "🍵" })).status, 200);
    const toBob = await bob.socket.next(ofType("status-updated", ann.id));
    assert.deepEqual(toBob.data, { user_id: ann.id, status: "online", custom_text: "tea", custom_emoji: "🍵" });
    await cat.socket.next(ofType("status-updated", ann.id));
    assert.equal((await a("PUT", "/api/status", { custom_text: "tea", custom_emoji: "☕" })).status, 200);
    assert.deepEqual((await cat.socket.next(ofType("status-updated", ann.id))).data, { user_id: ann.id, status: "online", custom_emoji: "☕" });
    await bob.socket.next(ofType("status-updated", ann.id));
    assert.equal((await a("PUT", "/api/status", { status: "idle" })).status, 200);
    assert.deepEqual((await bob.socket.next(ofType("status-updated", ann.id))).data, { user_id: ann.id, status: "idle" });
    const activities = [{ type: "playing", name: "Chess", started_at: 100 }];
    assert.equal((await a("PUT", "/api/status", { activities })).status, 200);
    assert.deepEqual((await bob.socket.next(ofType("status-updated", ann.id))).data.activities, activities);

    const seen = await as(bob)("POST", "/api/users/online-status", { user_ids: [ann.id, dan.id] });
    assert.equal(seen.body.status[ann.id], "idle");
    assert.deepEqual(seen.body.custom_status[ann.id], { custom_text: "tea", custom_emoji: "☕" });
    assert.deepEqual(seen.body.activity[ann.id], { activities });
    assert.equal(dan.socket.frames.some(ofType("status-updated", ann.id)), false);

    // Invisible: others see "invisible" and nothing else; the owner keeps everything.
    assert.equal((await a("PUT", "/api/status", { status: "invisible" })).status, 200);
    const hidden = await bob.socket.next(ofType("status-updated", ann.id));
    assert.equal(hidden.data.status, "invisible");
    assert.ok(hidden.data.last_seen);
    const later = await as(bob)("POST", "/api/users/online-status", { user_ids: [ann.id] });
    assert.deepEqual(later.body, { status: { [ann.id]: "offline" }, custom_status: {}, activity: {} });
    const own = (await a("GET", "/api/profile")).body.status;
    assert.deepEqual([own.status, own.custom_text, own.activity_name], ["invisible", "tea", "Chess"]);
    const back = await (async () => (await a("PUT", "/api/status", { status: "online" }), bob.socket.next(ofType("status-updated", ann.id))))();
    assert.deepEqual([back.data.status, back.data.custom_text], ["online", "tea"]);
  });
});

describe("profiles", () => {
  test("privacy: profile visibility, last seen, the call rule, and the defaults", async () => {
    const c = as(cat);
    const fresh = (await as(dan)("GET", `/api/profile/${bob.id}`)).body;
    assert.deepEqual(
      [fresh.profile.privacy_call, fresh.profile.privacy_search, fresh.profile.privacy_profile, fresh.profile.last_seen_privacy, fresh.user.email],
      ["everyone", "everyone", "public", "everyone", undefined],
    );
    assert.equal((await as(dan)("GET", "/api/profile/999999")).status, 404);
    assert.equal((await as(dan)("PUT", "/api/profile", { privacy_call: "nobody" })).status, 400);
    assert.equal((await c("PUT", "/api/profile", { privacy_profile: "servers_only", last_seen_privacy: "nobody", privacy_search: "nobody", about_me: "hi" })).status, 200);
    const refused = await as(dan)("GET", `/api/profile/${cat.id}`);
    assert.equal(refused.status, 403);
    assert.ok(refused.body.error);
    const shared = await as(ann)("GET", `/api/profile/${cat.id}`);
    assert.equal(shared.status, 200);
    assert.deepEqual([shared.body.profile.about_me, shared.body.profile.last_seen], ["hi", null]);
    assert.equal((await as(ann)("GET", "/api/friends/search?q=cat")).body.users.length, 0);

    // Calls: Cat takes calls from friends only; Ann is not one, Bob becomes one.
    assert.equal((await c("PUT", "/api/profile", { privacy_call: "friends" })).status, 200);
    const rung = await as(ann)("POST", "/api/calls", { target_user_id: cat.id });
    assert.equal(rung.status, 403);
    assert.equal(rung.body.error, "This user does not accept calls from you");
    const asked = await as(bob)("POST", "/api/friends/request", { user_id: cat.id });
    await c("POST", `/api/friends/request/${asked.body.request.id}/accept`, {});
    const call = await as(bob)("POST", "/api/calls", { target_user_id: cat.id });
    assert.equal(call.status, 200, JSON.stringify(call.body));
  });
});

describe("reports to moderation", () => {
  test("catalog, a checked report with the reporter's own files only, and mine newest first", async () => {
    const a = as(ann);
    const ru = await api(server, "GET", "/api/reports/catalog", { token: ann.token, headers: { "accept-language": "ru" } });
    assert.deepEqual(ru.body.categories[0], { value: "spam", label: "Спам / реклама" });
    assert.equal((await a("GET", "/api/reports/catalog")).body.categories.length, 8);

    const base = { target_type: "user", target_id: bob.id, target_label: "BOB", target_ref: null, category: "spam", description: "  sends links all day  " };
    for (const [change, status] of [
      [{ description: "too short " }, 400],
      [{ category: "rudeness" }, 400],
      [{ target_type: "planet" }, 400],
      [{ file_ids: [1, 2, 3, 4, 5, 6] }, 400],
      [{ file_ids: [987654] }, 400],
      [{ target_id: null, private_message: { frame: "x" }, evidence: { message_content: "y" } }, 400],
      [{ private_message: { frame: "x" } }, 400],
    ]) {
      const r = await a("POST", "/api/reports", { ...base, ...change });
      assert.equal(r.status, status, JSON.stringify([change, r.body]));
    }
    const first = await a("POST", "/api/reports", base);
    assert.equal(first.status, 200, JSON.stringify(first.body));
    const second = await a("POST", "/api/reports", { ...base, target_type: "message", target_id: null, target_label: null, private_message: { frame: "sealed" } });
    assert.equal(second.status, 200, JSON.stringify(second.body));
    assert.deepEqual((await a("GET", "/api/reports/mine")).body.items, [
      { id: second.body.report.id, target_type: "message", target_label: null, status: "open" },
      { id: first.body.report.id, target_type: "user", target_label: "BOB", status: "open" },
    ]);
    assert.deepEqual((await as(bob)("GET", "/api/reports/mine")).body.items, []);
  });
});
