// Around a public's posts: pins, administrators named by the owner, forwards into and out of a
// public, and the public's link name in the address preview.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, openSocketInOrder, startReferenceServer } from "./helpers.mjs";

let server;
const users = {};
const NAMES = ["own", "adm", "sub", "out"];
let pub;
let other;
let post;
let comment;
let chat;

const as = (u) => (method, path, body) => api(server, method, path, { token: u.token, body });
const P = (id = pub.id) => `/api/publics/${id}`;
const pinSettings = async (personal) => {
  const res = await fetch(`${server.baseUrl}/__test/messaging/pins-settings`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ personal_pins: personal }) });
  assert.ok(res.ok);
};

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const seeded = await server.control.seedMessaging({ users: NAMES.map((n) => ({ email: `${n}@pubx.test`, username: `${n}_x`, display_name: n.toUpperCase() })) });
  for (const [i, n] of NAMES.entries()) users[n] = { id: seeded.users[i], token: (await server.control.signIn(`${n}@pubx.test`)).token };
  for (const n of ["own", "adm"]) users[n].socket = await openSocketInOrder(server, users[n].token);
  const o = as(users.own);
  pub = (await o("POST", "/api/publics", { title: "Harbour Log" })).body.public;
  other = (await o("POST", "/api/publics", { title: "Second Harbour" })).body.public;
  for (const n of ["adm", "sub"]) await as(users[n])("POST", `${P()}/subscribe`, {});
  post = (await o("POST", `${P()}/messages`, { content: "Ships in" })).body.message;
  comment = (await as(users.sub)("POST", `${P()}/messages`, { content: "hi", parent_id: post.id })).body.message;
  chat = (await o("POST", "/api/direct-messages", { user_id: users.adm.id })).body.channel_id;
});

after(async () => {
  for (const u of Object.values(users)) u.socket?.ws.close();
  await server?.stop();
});

describe("public extras", () => {
  test("administrators: named by the owner among subscribers, they manage but neither post nor delete the public", async () => {
    const { own, adm, sub, out } = users;
    const admin = (u, id, method = "PUT") => as(u)(method, `${P()}/admins/${id}`);
    assert.equal((await admin(sub, adm.id)).status, 403, "only the owner names administrators");
    assert.equal((await admin(own, out.id)).status, 400, "a non-subscriber cannot be named");
    assert.equal((await admin(own, own.id)).status, 400);
    assert.equal((await admin(own, adm.id)).status, 200);
    const named = await own.socket.next((f) => f.type === "public:audit_log:entry" && f.data.action_type === "admin_add");
    assert.equal(named.data.details.user_id, adm.id);

    assert.equal((await as(adm)("GET", P())).body.public.can_manage, true);
    assert.equal((await as(sub)("GET", P())).body.public.can_manage, false);
    assert.equal((await as(adm)("PATCH", P(), { description: "Managed" })).status, 200);
    await adm.socket.next((f) => f.type === "public:audit_log:entry" && f.data.action_type === "public_update");
    const listed = (await as(adm)("GET", `${P()}/subscribers?limit=50&offset=0`)).body.subscribers;
    assert.deepEqual(listed.filter((s) => s.is_admin).map((s) => s.user_id), [adm.id]);
    assert.deepEqual((await as(adm)("GET", `${P()}/admins`)).body.admins.map((a) => a.user_id), [adm.id]);
    assert.equal((await as(sub)("GET", `${P()}/admins`)).status, 403);
    assert.equal((await as(adm)("POST", `${P()}/messages`, { content: "not mine" })).status, 403, "posts stay the owner's");
    assert.equal((await as(adm)("DELETE", P())).status, 403);
    assert.equal((await admin(adm, sub.id)).status, 403, "an administrator names nobody");
    const spare = (await as(sub)("POST", `${P()}/messages`, { content: "spare", parent_id: post.id })).body.message;
    assert.equal((await as(adm)("DELETE", `${P()}/messages/${spare.id}`)).status, 200);

    // Leaving the public ends the administration.
    await as(sub)("POST", `${P()}/subscribe`, {});
    assert.equal((await admin(own, sub.id)).status, 200);
    await as(sub)("POST", `${P()}/unsubscribe`, {});
    assert.equal((await as(sub)("GET", P())).body.public.can_manage, false);
    await as(sub)("POST", `${P()}/subscribe`, {});
    assert.equal((await admin(own, adm.id, "DELETE")).status, 200);
    assert.equal((await as(adm)("GET", P())).body.public.can_manage, false);
    assert.equal((await admin(own, adm.id)).status, 200);
  });

  test("pins: anyone reads them, managers pin for everyone, anyone for themselves, posts of this public only", async () => {
    const { own, adm, sub, out } = users;
    const pin = (u, id, pinned, kind = "pins", at = P()) => as(u)("PUT", `${at}/${kind}/${id}`, { pinned });
    assert.equal((await pin(sub, post.id, true)).status, 403);
    assert.equal((await pin(own, post.id, "yes")).status, 400);
    assert.equal((await pin(own, comment.id, true)).status, 404, "comments are not pinned");
    assert.equal((await pin(own, post.id, true, "pins", P(other.id))).status, 404, "another public's post");
    assert.equal((await pin(adm, post.id, true)).status, 200);
    assert.equal((await pin(out, post.id, true, "personal-pins")).status, 200);

    const shared = (await as(out)("GET", `${P()}/pins`)).body.pins;
    assert.deepEqual(shared.map((p) => [p.id, p.content]), [[post.id, "Ships in"]]);
    assert.ok(shared[0].pinned_at);
    assert.deepEqual((await as(out)("GET", `${P()}/personal-pins`)).body.pins.map((p) => p.id), [post.id]);
    assert.deepEqual((await as(sub)("GET", `${P()}/personal-pins`)).body.pins, [], "personal pins are the pinner's own");

    await pinSettings(false);
    assert.equal((await as(out)("GET", `${P()}/personal-pins`)).status, 404);
    assert.equal((await as(out)("GET", `${P()}/pins`)).status, 200);
    await pinSettings(true);

    assert.equal((await pin(own, post.id, false)).status, 200);
    assert.deepEqual((await as(out)("GET", `${P()}/pins`)).body.pins, []);
  });

  test("forwards: the owner forwards a readable message or a post into the public; a post goes out to a chat", async () => {
    const { own, adm, sub } = users;
    own.socket.send({ type: "message", channel_id: chat, content: "from the chat" });
    const said = (await adm.socket.next((f) => f.type === "message:create" && f.data.content === "from the chat")).data;
    const foreign = (await as(sub)("POST", "/api/direct-messages", { user_id: sub.id })).body.channel_id;
    const send = (u, body, at = P()) => as(u)("POST", `${at}/messages`, { content: "", ...body });
    const record = (source_type, source_id) => ({ forward_from: { source_type, source_id, from_author_name: "Typed", from_source_name: "Typed" } });

    const inbound = await send(own, record("message", said.id));
    assert.equal(inbound.status, 200, JSON.stringify(inbound.body));
    assert.equal(inbound.body.message.forwarded.source_type, "message");
    assert.equal(inbound.body.message.forwarded.from_author_name, "OWN");
    assert.equal(inbound.body.message.forwarded.content, "from the chat");

    const fromPublic = (await send(own, record("public", post.id), P(other.id))).body.message;
    assert.deepEqual([fromPublic.forwarded.source_type, fromPublic.forwarded.from_source_name, fromPublic.forwarded.content], ["public", "Harbour Log", "Ships in"]);

    sub.socket = await openSocketInOrder(server, sub.token);
    sub.socket.send({ type: "message", channel_id: foreign, content: "mine" });
    const unreadable = (await sub.socket.next((f) => f.type === "message:create" && f.data.content === "mine")).data;
    const refused = [
      [adm, record("message", said.id), 403, "only the owner posts"],
      [own, record("message", unreadable.id), 404, "a message the owner cannot read"],
      [own, record("public", comment.id), 404, "a comment is no post"],
      [own, { ...record("public", post.id), parent_id: post.id }, 400, "a forward as a comment"],
      [own, { forward_from: { source_type: "dm", source_id: said.id } }, 400, "an unknown source type"],
    ];
    for (const [who, body, status, label] of refused) assert.equal((await send(who, body)).status, status, label);

    // Out of the public: any post goes to a chat the sender writes in.
    own.socket.send({ type: "message", channel_id: chat, content: "", file_ids: [], ...record("public", post.id) });
    const out = (await adm.socket.next((f) => f.type === "message:create" && f.data.forwarded?.source_type === "public")).data;
    assert.deepEqual([out.forwarded.source_id, out.forwarded.from_source_name, out.forwarded.from_author_id], [post.id, "Harbour Log", own.id]);
  });

  test("the address preview names a public by its link name, without a sign-in", async () => {
    const res = await api(server, "GET", `/api/preview/${pub.slug}`);
    assert.equal(res.status, 200);
    assert.deepEqual([res.body.type, res.body.id, res.body.title, res.body.subscriber_count], ["public", pub.id, "Harbour Log", 3]);
  });
});
