import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
let ann;
let bob;

before(async () => {
  server = await startReferenceServer({ quiet: true });
  ann = await registerVerified(server, fresh("pann"));
  bob = await registerVerified(server, fresh("pbob"));
});

after(async () => {
  await server?.stop();
});

const put = (who, body) => api(server, "PUT", "/api/profile", { token: who.token, body });

describe("PUT /api/profile", () => {
  test("username: its pattern, its uniqueness, and the answer carries the new one", async () => {
    for (const bad of ["ab", "Upper_case", "x".repeat(51), "dots.are", 12]) {
      const r = await put(ann, { username: bad });
      assert.equal(r.status, 400, String(bad));
      assert.equal(r.body.error, "Username must be 3 to 50 characters: lower-case letters, digits and _");
    }
    const taken = await put(ann, { username: bob.username });
    assert.equal(taken.status, 409);
    assert.equal(taken.body.error, "This username is already taken");
    const renamed = await put(ann, { username: "ann_renamed" });
    assert.equal(renamed.status, 200, JSON.stringify(renamed.body));
    assert.equal(renamed.body.user.username, "ann_renamed");
    // The own name again is no conflict.
    assert.equal((await put(ann, { username: "ann_renamed" })).status, 200);
    ann.username = "ann_renamed";
  });

  test("display name, about and images: null clears, the user record follows the profile", async () => {
    const set = await put(ann, { display_name: "Ann A", about_me: "Tea", avatar_url: "/api/files/1/raw", banner_url: "https://img.example/b.png" });
    assert.equal(set.status, 200, JSON.stringify(set.body));
    assert.equal(set.body.user.display_name, "Ann A");
    assert.equal(set.body.profile.display_name, "Ann A");
    assert.deepEqual([set.body.profile.avatar_url, set.body.profile.banner_url, set.body.profile.about_me], ["/api/files/1/raw", "https://img.example/b.png", "Tea"]);
    assert.equal(set.body.user.avatar_url, "/api/files/1/raw");
    assert.equal((await put(ann, { avatar_url: "javascript:alert(1)" })).status, 400);
    const cleared = await put(ann, { display_name: null, avatar_url: null, banner_url: null, about_me: null });
    assert.equal(cleared.status, 200);
    assert.deepEqual(
      [cleared.body.user.display_name, cleared.body.profile.display_name, cleared.body.profile.avatar_url, cleared.body.profile.banner_url, cleared.body.profile.about_me],
      [null, null, null, null, null],
    );
    assert.equal((await put(ann, { display_name: "x".repeat(100) })).status, 200);
    assert.equal((await put(ann, { display_name: "x".repeat(101) })).status, 400);
    // Another user sees the avatar too.
    await put(ann, { avatar_url: "/api/files/2/raw" });
    const seen = await api(server, "GET", `/api/profile/${ann.user.id}`, { token: bob.token });
    assert.equal(seen.body.profile.avatar_url, "/api/files/2/raw");
  });

  test("each privacy field takes only its own values", async () => {
    const cases = [
      ["privacy_dm", "noone", "nobody"],
      ["privacy_call", "noone", "nobody"],
      ["last_seen_privacy", "nobody", "noone"],
      ["privacy_search", "nobody", "noone"],
      ["privacy_profile", "servers_only", "friends"],
    ];
    for (const [key, good, bad] of cases) {
      assert.equal((await put(ann, { [key]: bad })).status, 400, `${key}=${bad}`);
      const ok = await put(ann, { [key]: good });
      assert.equal(ok.status, 200);
      assert.equal(ok.body.profile[key], good);
    }
  });
});

describe("GET /api/direct-messages/:id/activity", () => {
  test("five messages and five calls, newest first, deleted ones left out; only for the chat's own people", async () => {
    const carl = await registerVerified(server, fresh("pcarl"));
    const chat = (await api(server, "POST", "/api/direct-messages", { token: ann.token, body: { user_id: bob.user.id } })).body.channel_id;
    const at = (k) => new Date(Date.UTC(2026, 0, 1, 0, k)).toISOString();
    const messages = [];
    for (let k = 0; k < 7; k++) messages.push({ channel_id: chat, user_id: k % 2 ? bob.user.id : ann.user.id, content: `m${k}`, created_at: at(k) });
    const callKinds = ["call_missed", "call_ended", "call_no_answer", "call_declined"];
    for (let k = 0; k < 8; k++) messages.push({ channel_id: chat, user_id: ann.user.id, content: "", message_subtype: callKinds[k % 4], created_at: at(10 + k) });
    messages.push({ channel_id: chat, user_id: ann.user.id, content: "gone", is_deleted: true, created_at: at(30) });
    await server.control.seedMessaging({ messages });

    const r = await api(server, "GET", `/api/direct-messages/${chat}/activity`, { token: bob.token });
    assert.equal(r.status, 200, JSON.stringify(r.body));
    assert.deepEqual(r.body.messages.map((m) => m.content), ["m6", "m5", "m4", "m3", "m2"]);
    assert.equal(r.body.calls.length, 5);
    assert.deepEqual(r.body.calls.map((c) => c.message_subtype), ["call_declined", "call_no_answer", "call_ended", "call_missed", "call_declined"]);
    assert.ok(r.body.calls[0].id > r.body.calls[4].id);

    assert.equal((await api(server, "GET", `/api/direct-messages/${chat}/activity`, { token: carl.token })).status, 403);
    assert.equal((await api(server, "GET", `/api/direct-messages/999999/activity`, { token: bob.token })).status, 404);
    assert.equal((await api(server, "GET", `/api/direct-messages/abc/activity`, { token: bob.token })).status, 400);
  });
});
