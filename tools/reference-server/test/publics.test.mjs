import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, openSocket, startReferenceServer } from "./helpers.mjs";

let server;
const users = {};
const NAMES = ["own", "sub", "out"];

const as = (u) => (method, path, body) => api(server, method, path, { token: u.token, body });
const forPublic = (id) => (f) => f.data?.public_id === id;

async function upload(token, name = "a.png") {
  const form = new FormData();
  form.append("category", "attachment");
  form.append("file", new Blob([Buffer.from("png bytes")], { type: "image/png" }), name);
  const res = await fetch(`${server.baseUrl}/api/files/upload`, { method: "POST", headers: { Authorization: `Bearer ${token}` }, body: form });
  return (await res.json()).file.id;
}

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const seeded = await server.control.seedMessaging({ users: NAMES.map((n) => ({ email: `${n}@publics.test`, username: `${n}_p`, display_name: n.toUpperCase() })) });
  for (const [i, n] of NAMES.entries()) {
    users[n] = { id: seeded.users[i], token: (await server.control.signIn(`${n}@publics.test`)).token };
    users[n].socket = await openSocket(server, users[n].token);
  }
});

after(async () => {
  for (const u of Object.values(users)) u.socket?.ws.close();
  await server?.stop();
});

describe("publics", () => {
  let pub;

  test("creating: the checks, the link name chosen by the server, search, and the owner's own subscription", async () => {
    const o = as(users.own);
    assert.equal((await o("POST", "/api/publics", { title: "  " })).status, 400);
    assert.equal((await o("POST", "/api/publics", { title: "x".repeat(256) })).status, 400);
    assert.equal((await o("POST", "/api/publics", { title: "T", description: "d".repeat(2001) })).status, 400);
    assert.equal((await o("POST", "/api/publics", { title: "T", slug: "ab" })).status, 400);
    assert.equal((await o("POST", "/api/publics", { title: "T", slug: "Bad-Slug" })).status, 400);
    assert.equal((await o("POST", "/api/publics", { title: "x".repeat(255), slug: "long_title" })).status, 200);

    const made = await o("POST", "/api/publics", { title: "  Daily News!  ", description: "About", searchable: true });
    assert.equal(made.status, 200, JSON.stringify(made.body));
    pub = made.body.public;
    assert.equal(pub.title, "Daily News!");
    assert.equal(pub.slug, "daily_news");
    assert.equal(pub.can_manage, true);
    assert.equal(pub.comments_enabled, true);
    assert.equal((await o("POST", "/api/publics", { title: "Other", slug: "daily_news" })).status, 409);
    // No Latin letters: the server picks a name by id; a hidden public is not found by search.
    const cyr = (await o("POST", "/api/publics", { title: "Новости", searchable: false })).body.public;
    assert.match(cyr.slug, /^public_\d+$/);

    const found = (await as(users.out)("GET", "/api/publics?search=daily&limit=30&offset=0")).body.publics;
    assert.deepEqual(found.map((p) => p.id), [pub.id]);
    assert.equal(found[0].can_manage, false);
    assert.ok(!(await as(users.out)("GET", "/api/publics?search=%D0%9D%D0%BE%D0%B2")).body.publics.length);
    const mine = (await o("GET", "/api/publics/subscriptions")).body.publics.map((p) => p.id);
    assert.ok(mine.includes(pub.id) && mine.includes(cyr.id));
  });

  test("a subscriber who joins or leaves is announced to the audience with the new count; a notification switch is not", async () => {
    const { own, out } = users;
    const counted = await as(own)("POST", "/api/publics", { title: "Head count" });
    const id = counted.body.public.id;
    const countFor = (who) => async () => (await who.socket.next("public:update", forPublic(id))).data.public.subscriber_count;
    assert.equal((await as(out)("POST", `/api/publics/${id}/subscribe`, { notifications_enabled: true })).status, 200);
    assert.deepEqual([await countFor(own)(), await countFor(out)()], [2, 2]);
    // The same subscription again only switches notifications: the next frame is the leave's.
    assert.equal((await as(out)("POST", `/api/publics/${id}/subscribe`, { notifications_enabled: false })).status, 200);
    assert.equal((await as(out)("POST", `/api/publics/${id}/unsubscribe`, {})).status, 200);
    assert.equal(await countFor(own)(), 1);
  });

  test("posts: only the owner posts, subscribers get them live, unread counts posts after the read mark, not comments", async () => {
    const { own, sub, out } = users;
    assert.equal((await as(sub)("POST", `/api/publics/${pub.id}/subscribe`, { notifications_enabled: true })).status, 200);
    assert.equal((await as(sub)("POST", `/api/publics/${pub.id}/messages`, { content: "mine" })).status, 403);
    assert.equal((await as(own)("POST", `/api/publics/${pub.id}/messages`, { content: "   " })).status, 400);

    const fileId = await upload(own.token);
    const foreignFile = await upload(sub.token);
    assert.equal((await as(own)("POST", `/api/publics/${pub.id}/messages`, { content: "x", file_ids: [foreignFile] })).status, 400);
    const first = (await as(own)("POST", `/api/publics/${pub.id}/messages`, { content: "  Hello  ", file_ids: [fileId] })).body.message;
    assert.equal(first.content, "Hello");
    assert.equal(first.parent_id, null);
    assert.equal(first.author_id, own.id);
    const live = await sub.socket.next("public:message:create", forPublic(pub.id));
    assert.equal(live.data.message.id, first.id);
    await own.socket.next("public:message:create", forPublic(pub.id));
    assert.ok(!out.socket.frames.some((f) => f.type === "public:message:create"), "a non-subscriber is not told");

    // A non-subscriber reads the posts and their files.
    const outside = (await as(out)("GET", `/api/publics/${pub.id}/messages?limit=25`)).body.messages;
    assert.deepEqual(outside.map((m) => m.id), [first.id]);
    assert.equal((await fetch(`${server.baseUrl}/api/files/${fileId}/proxy`, { headers: { Authorization: `Bearer ${out.token}` } })).status, 200);
    assert.equal((await fetch(`${server.baseUrl}/api/files/${foreignFile}/proxy`, { headers: { Authorization: `Bearer ${out.token}` } })).status, 404);

    const counts = async () => (await as(sub)("GET", "/api/publics/unread-counts")).body.counts;
    assert.deepEqual(await counts(), { [pub.id]: 1 });
    const comment = (await as(sub)("POST", `/api/publics/${pub.id}/messages`, { content: "nice", parent_id: first.id })).body.message;
    assert.equal(comment.parent_id, first.id);
    await as(own)("POST", `/api/publics/${pub.id}/messages`, { content: "thanks", parent_id: first.id, reply_to_id: comment.id });
    assert.deepEqual(await counts(), { [pub.id]: 1 }, "comments leave the count");
    assert.equal((await as(own)("GET", "/api/publics/unread-counts")).body.counts[pub.id], undefined, "own posts are not unread");

    const second = (await as(own)("POST", `/api/publics/${pub.id}/messages`, { content: "Second" })).body.message;
    assert.deepEqual(await counts(), { [pub.id]: 2 });
    await as(sub)("POST", `/api/publics/${pub.id}/read`, { last_message_id: first.id });
    assert.deepEqual(await counts(), { [pub.id]: 1 });
    await as(sub)("POST", `/api/publics/${pub.id}/read`, {});
    assert.deepEqual(await counts(), {});

    const page = (await as(sub)("GET", `/api/publics/${pub.id}/messages?limit=1`)).body.messages;
    assert.deepEqual(page.map((m) => m.id), [second.id]);
    const older = (await as(sub)("GET", `/api/publics/${pub.id}/messages?limit=25&before_id=${second.id}`)).body.messages;
    assert.deepEqual(older.map((m) => [m.id, m.comment_count]), [[first.id, 2]]);
    const thread = (await as(out)("GET", `/api/publics/${pub.id}/messages/${first.id}/comments`)).body.comments;
    assert.deepEqual(thread.map((c) => c.content), ["nice", "thanks"]);
    assert.equal(thread[1].reply_to.id, comment.id);

    const subs = (await as(sub)("GET", "/api/publics/subscriptions")).body.publics.find((p) => p.id === pub.id);
    assert.equal(subs.last_message.content, "Second");
    assert.equal(subs.notifications_enabled, true);
  });

  test("who may comment, react, edit, delete and see subscribers and the audit log", async () => {
    const { own, sub, out } = users;
    const post = (await as(own)("POST", `/api/publics/${pub.id}/messages`, { content: "Rules" })).body.message;
    assert.equal((await as(out)("POST", `/api/publics/${pub.id}/messages`, { content: "hi", parent_id: post.id })).status, 403);
    assert.equal((await as(out)("POST", `/api/publics/${pub.id}/messages/${post.id}/reactions`, { emoji: "👍" })).status, 403);
    const reacted = await as(sub)("POST", `/api/publics/${pub.id}/messages/${post.id}/reactions`, { emoji: " 👍 " });
    assert.deepEqual(reacted.body.message.reactions.map((r) => [r.emoji, r.count]), [["👍", 1]]);
    assert.equal((await as(sub)("DELETE", `/api/publics/${pub.id}/messages/${post.id}/reactions`, { emoji: "👍" })).body.message.reactions.length, 0);

    assert.equal((await as(sub)("PATCH", `/api/publics/${pub.id}/messages/${post.id}`, { content: "hacked" })).status, 403);
    const edited = (await as(own)("PATCH", `/api/publics/${pub.id}/messages/${post.id}`, { content: "Rules v2" })).body.message;
    assert.equal(edited.content, "Rules v2");
    assert.ok(edited.edited_at);
    await sub.socket.next("public:message:update", (f) => f.data?.message?.id === post.id && f.data.message.content === "Rules v2");

    const comment = (await as(sub)("POST", `/api/publics/${pub.id}/messages`, { content: "c", parent_id: post.id })).body.message;
    assert.equal((await as(out)("DELETE", `/api/publics/${pub.id}/messages/${comment.id}`)).status, 403);
    assert.equal((await as(own)("DELETE", `/api/publics/${pub.id}/messages/${comment.id}`)).status, 200);
    await sub.socket.next("public:message:delete", (f) => f.data?.message_id === comment.id);
    const entry = await own.socket.next("public:audit_log:entry", forPublic(pub.id));
    assert.equal(entry.data.action_type, "message_delete");

    assert.equal((await as(sub)("PATCH", `/api/publics/${pub.id}`, { title: "Mine" })).status, 403);
    assert.equal((await as(own)("PATCH", `/api/publics/${pub.id}`, { comments_enabled: false, slug: "" })).body.public.slug, "daily_news");
    assert.equal((await as(sub)("POST", `/api/publics/${pub.id}/messages`, { content: "late", parent_id: post.id })).status, 403);
    const log = (await as(own)("GET", `/api/publics/${pub.id}/audit-log?limit=30`)).body.entries;
    assert.deepEqual(log.map((e) => e.action_type), ["public_update", "message_delete"]);
    assert.equal(log[0].details.title, "Daily News!");

    assert.equal((await as(sub)("GET", `/api/publics/${pub.id}/subscribers`)).status, 403);
    assert.equal((await as(sub)("GET", `/api/publics/${pub.id}/audit-log`)).status, 403);
    const list = (await as(own)("GET", `/api/publics/${pub.id}/subscribers?limit=50&offset=0`)).body.subscribers;
    assert.deepEqual(list.map((s) => s.user_id).sort(), [own.id, sub.id].sort());

    assert.equal((await as(own)("POST", `/api/publics/${pub.id}/unsubscribe`, {})).status, 400);
    assert.equal((await as(sub)("DELETE", `/api/publics/${pub.id}`)).status, 403);
    assert.equal((await as(sub)("PATCH", `/api/publics/${pub.id}/subscription`, { notifications_enabled: false })).status, 200);
    assert.equal((await as(sub)("GET", "/api/publics/subscriptions")).body.publics.find((p) => p.id === pub.id).notifications_enabled, false);
    assert.equal((await as(sub)("POST", `/api/publics/${pub.id}/unsubscribe`, {})).status, 200);
    assert.ok(!(await as(sub)("GET", "/api/publics/subscriptions")).body.publics.some((p) => p.id === pub.id));

    assert.equal((await as(own)("DELETE", `/api/publics/${pub.id}`)).status, 200);
    assert.equal((await as(own)("GET", `/api/publics/${pub.id}`)).status, 404);
    assert.equal((await as(own)("GET", `/api/publics/${pub.id}/messages`)).status, 404);
  });
});
