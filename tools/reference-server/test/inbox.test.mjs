import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, openSocket, startReferenceServer } from "./helpers.mjs";

let server;
const users = {};
const NAMES = ["ann", "bob", "eve"];
let channel;

const as = (u) => (method, path, body) => api(server, method, path, { token: u.token, body });
const list = async (u, query = "") => (await as(u)("GET", `/api/notifications${query}`)).body.notifications;
const unread = async (u) => (await as(u)("GET", "/api/notifications/unread-count")).body.count;

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const seeded = await server.control.seedMessaging({ users: NAMES.map((n) => ({ email: `${n}@inbox.test`, username: `${n}_i`, display_name: n.toUpperCase() })) });
  for (const [i, n] of NAMES.entries()) {
    users[n] = { id: seeded.users[i], token: (await server.control.signIn(`${n}@inbox.test`)).token };
    users[n].socket = await openSocket(server, users[n].token);
  }
  const guild = (await as(users.ann)("POST", "/api/guilds", { name: "Inbox", slug: "inbox_guild" })).body.guild;
  assert.equal((await as(users.bob)("POST", `/api/guilds/${guild.id}/join`, {})).status, 200);
  channel = (await as(users.ann)("GET", `/api/guilds/${guild.id}/channels`)).body.channels.find((c) => c.type === "text");
});

after(async () => {
  for (const u of Object.values(users)) u.socket?.ws.close();
  await server?.stop();
});

/** Sends over the author's socket and waits until the author sees it stored. */
async function say(author, content, extra = {}) {
  author.socket.ws.send(JSON.stringify({ type: "message", channel_id: channel.id, content, ...extra }));
  return (await author.socket.next("message:create", (f) => f.data.content === content)).data;
}

describe("notification inbox", () => {
  test("a mention reaches only a reader of the channel, live and listed; a reply reaches its addressee once", async () => {
    const m = await say(users.ann, "hi @bob_i and <@" + users.eve.id + "> and @bob_inope");
    const live = await users.bob.socket.next("notification:create");
    assert.deepEqual(
      { type: live.data.type, channel_id: live.data.channel_id, source_id: live.data.source_id, is_read: live.data.is_read },
      { type: "mention", channel_id: channel.id, source_id: m.id, is_read: false },
    );
    assert.match(live.data.title, / #general$/);
    // Eve is not in the guild: nothing for her, and the author gets nothing for naming herself.
    assert.deepEqual(await list(users.eve), []);
    assert.equal(await unread(users.ann), 0);

    const own = await say(users.bob, "my question");
    await say(users.ann, "the answer", { reply_to_id: own.id });
    const reply = await users.bob.socket.next("notification:create", (f) => f.data.type === "reply");
    assert.match(reply.data.title, / #general$/);
    // A reply that also names its addressee is a single entry.
    await say(users.ann, "see @bob_i", { reply_to_id: own.id });
    await users.bob.socket.next("notification:create", (f) => f.data.type === "mention" && f.data.body === "see @bob_i");
    const types = (await list(users.bob)).map((n) => n.type);
    assert.deepEqual(types, ["mention", "reply", "mention"]);
  });

  test("friend requests and acceptances; posts of followed publics only while notifications are on", async () => {
    await as(users.eve)("POST", "/api/friends/request", { user_id: users.bob.id });
    const asked = await users.bob.socket.next("notification:create", (f) => f.data.type === "friend_request");
    assert.equal(asked.data.source_id, users.eve.id);
    const requestId = (await as(users.bob)("GET", "/api/friends/requests")).body.incoming[0].id;
    await as(users.bob)("POST", `/api/friends/request/${requestId}/accept`, {});
    await users.eve.socket.next("notification:create", (f) => f.data.type === "friend_accepted");

    const pub = (await as(users.ann)("POST", "/api/publics", { title: "Daily News", slug: "daily" })).body.public;
    await as(users.bob)("POST", `/api/publics/${pub.id}/subscribe`, {});
    await as(users.eve)("POST", `/api/publics/${pub.id}/subscribe`, {});
    assert.equal((await as(users.eve)("PATCH", `/api/publics/${pub.id}/subscription`, { notifications_enabled: false })).status, 200);
    const post = (await as(users.ann)("POST", `/api/publics/${pub.id}/messages`, { content: "issue one" })).body.message;
    const got = await users.bob.socket.next("notification:create", (f) => f.data.type === "public_message");
    assert.deepEqual({ title: got.data.title, body: got.data.body, source_id: got.data.source_id }, { title: "New post in #daily", body: "issue one", source_id: pub.id });
    // A comment is not a post.
    await as(users.bob)("POST", `/api/publics/${pub.id}/messages`, { content: "nice", parent_id: post.id });
    const eveTypes = (await list(users.eve)).map((n) => n.type);
    assert.deepEqual(eveTypes, ["friend_accepted"]);
    assert.equal((await list(users.ann)).filter((n) => n.type === "public_message").length, 0);
  });

  test("paging, the unread filter, read, read-all, delete and delete-all touch only the caller's entries", async () => {
    await as(users.eve)("DELETE", "/api/notifications");
    const { ids } = await (await fetch(`${server.baseUrl}/__test/notifications/seed`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ user_id: users.eve.id, count: 60 }) })).json();
    assert.equal(ids.length, 60);
    const first = await list(users.eve);
    assert.equal(first.length, 50);
    assert.equal(first[0].id, ids[59], "newest first");
    assert.equal((await list(users.eve, "?limit=5&offset=58")).length, 2);
    for (const bad of ["?limit=0", "?limit=101", "?limit=x", "?offset=-1", "?unread_only=maybe"]) {
      assert.equal((await as(users.eve)("GET", `/api/notifications${bad}`)).status, 400, bad);
    }

    const e = as(users.eve);
    assert.equal((await e("POST", `/api/notifications/${ids[0]}/read`, {})).status, 200);
    assert.equal(await unread(users.eve), 59);
    assert.equal((await list(users.eve, "?unread_only=true&limit=100")).length, 59);
    // Another user's entry is not found, for reading and deleting alike.
    for (const [method, path] of [["POST", `/api/notifications/${ids[1]}/read`], ["DELETE", `/api/notifications/${ids[1]}`], ["DELETE", "/api/notifications/abc"]]) {
      assert.equal((await as(users.bob)(method, path, {})).status, 404, `${method} ${path}`);
    }
    assert.equal((await e("DELETE", `/api/notifications/${ids[1]}`)).status, 200);
    assert.equal((await e("DELETE", `/api/notifications/${ids[1]}`)).status, 404);
    const bobBefore = await unread(users.bob);
    assert.ok(bobBefore > 0);
    assert.equal((await e("POST", "/api/notifications/read-all", {})).body.updated, 58);
    assert.equal(await unread(users.eve), 0);
    assert.equal((await e("DELETE", "/api/notifications")).body.deleted, 59);
    assert.deepEqual(await list(users.eve), []);
    assert.equal(await unread(users.bob), bobBefore);
    assert.equal((await api(server, "GET", "/api/notifications")).status, 401);
  });

  test("@everyone reaches every reader and @here the connected ones, only from an author with the right", async () => {
    const seeded = await server.control.seedMessaging({ users: [{ email: "dan@inbox.test", username: "dan_i", display_name: "DAN" }] });
    const dan = { id: seeded.users[0], token: (await server.control.signIn("dan@inbox.test")).token };
    assert.equal((await as(dan)("POST", `/api/guilds/${channel.guild_id}/join`, {})).status, 200);
    const about = async (u, body) => (await list(u)).filter((n) => n.body === body);

    // Bob holds neither right: his @everyone tells nobody.
    await say(users.bob, "@everyone from bob");
    await say(users.ann, "@everyone from ann");
    const live = await users.bob.socket.next("notification:create", (f) => f.data.body === "@everyone from ann");
    assert.match(live.data.title, /@everyone in #general$/);
    assert.equal((await about(dan, "@everyone from ann")).length, 1, "listed for a reader who is not connected");
    assert.deepEqual([...(await about(users.ann, "@everyone from bob")), ...(await about(dan, "@everyone from bob"))], []);
    assert.deepEqual([...(await about(users.eve, "@everyone from ann")), ...(await about(users.ann, "@everyone from ann"))], [], "not outside the guild, not the author");

    // @here, even beside a name, reaches the connected reader once and not the one away.
    await say(users.ann, "@here and @bob_i");
    await users.bob.socket.next("notification:create", (f) => f.data.body === "@here and @bob_i");
    assert.equal((await about(users.bob, "@here and @bob_i")).length, 1);
    assert.deepEqual(await about(dan, "@here and @bob_i"), []);
    await say(users.ann, "mail me at x@everyone.example");
    await say(users.ann, "@here now");
    await users.bob.socket.next("notification:create", (f) => f.data.body === "@here now");
    assert.deepEqual(await about(users.bob, "mail me at x@everyone.example"), [], "an address is no mention");
  });
});
