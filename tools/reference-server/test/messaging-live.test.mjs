import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, openSocketInOrder, startReferenceServer } from "./helpers.mjs";

let server;
let ann;
let bob;
let eve;
let chat;

const signIn = async (email) => (await server.control.signIn(email)).token;

const open = (token) => openSocketInOrder(server, token);

const ofType = (type) => (f) => f.type === type;

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const seeded = await server.control.seedMessaging({
    users: [
      { email: "ann@live.test", username: "ann_l", display_name: "Ann" },
      { email: "bob@live.test", username: "bob_l" },
      { email: "eve@live.test", username: "eve_l" },
    ],
  });
  ann = { id: seeded.users[0], token: await signIn("ann@live.test") };
  bob = { id: seeded.users[1], token: await signIn("bob@live.test") };
  eve = { id: seeded.users[2], token: await signIn("eve@live.test") };
  [ann, bob, eve].forEach((u) => (u.socket = null));
  ann.socket = await open(ann.token);
  bob.socket = await open(bob.token);
  eve.socket = await open(eve.token);
  const opened = await api(server, "POST", "/api/direct-messages", { token: ann.token, body: { user_id: bob.id } });
  chat = opened.body.channel_id;
});
after(() => {
  for (const u of [ann, bob, eve]) u?.socket?.ws.close();
  return server?.stop();
});

/** Sends over A's socket and answers the record as B received it. */
async function say(text, extra = {}) {
  ann.socket.send({ type: "message", channel_id: chat, content: text, ...extra });
  const got = await bob.socket.next((f) => f.type === "message:create" && f.data.content === text);
  return got.data;
}

describe("socket frames", () => {
  test("a new direct chat tells both; join answers history to members and refuses others", async () => {
    await ann.socket.next((f) => f.type === "dm:directory-update" && f.data.channel_id === chat);
    await bob.socket.next((f) => f.type === "dm:directory-update" && f.data.channel_id === chat);
    await server.control.seedMessaging({ generate: [{ channel_id: chat, count: 60, user_ids: [ann.id, bob.id] }] });
    bob.socket.send({ type: "join-channel", channel_id: chat });
    const history = await bob.socket.next(ofType("history"));
    assert.equal(history.channel_id, chat);
    assert.equal(history.last_read_message_id, null);
    assert.equal(history.data.length, 50);
    assert.equal(history.data.at(-1).content, "message 60");
    eve.socket.send({ type: "join-channel", channel_id: chat });
    assert.deepEqual(await eve.socket.next(ofType("channel:access-denied")), { type: "channel:access-denied", channel_id: chat });
    eve.socket.send({ type: "join-channel", channel_id: "nope" });
    assert.equal((await eve.socket.next(ofType("channel:access-denied"))).channel_id, "nope");
  });

  test("a message reaches every reader's sockets once, the sender's too, and marks it read for the sender", async () => {
    const annSecond = await open(ann.token);
    const record = await say("hello");
    assert.equal(record.user_id, ann.id);
    assert.equal(record.display_name, "Ann");
    for (const s of [ann.socket, annSecond]) assert.equal((await s.next((f) => f.type === "message:create" && f.data.content === "hello")).data.id, record.id);
    annSecond.ws.close();
    const reply = await say("re", { reply_to_id: record.id });
    assert.equal(reply.reply_to_id, record.id);
    const forward = await say("", { file_ids: [], forward_from: { source_type: "message", source_id: record.id, from_author_name: "Someone else", from_source_name: "x" } });
    assert.equal(forward.forwarded.source_id, record.id);
    assert.equal(forward.forwarded.from_author_name, "Ann", "the source author's own name, not the forwarder's text");
    assert.equal(forward.forwarded.content, "hello");
    assert.ok(!eve.socket.frames.some((f) => f.type === "message:create"), "a non-member hears nothing");
  });

  test("refused frames answer an error, store nothing and keep the socket open", async () => {
    const eveChat = (await api(server, "POST", "/api/direct-messages", { token: eve.token, body: { user_id: eve.id } })).body.channel_id;
    const eveMessage = (await api(server, "POST", `/api/channels/${eveChat}/messages/call-event`, { token: eve.token, body: { subtype: "call_missed" } })).body.message;
    const seeded = await server.control.seedMessaging({ files: [{ uploader_id: bob.id, file_name: "b.txt" }, ...Array.from({ length: 11 }, () => ({ uploader_id: ann.id }))] });
    const [bobFile, ...annFiles] = seeded.files;
    const cases = [
      ["a channel A does not read", { channel_id: eveChat, content: "x" }],
      ["a channel id of the wrong kind", { channel_id: String(chat), content: "x" }],
      ["4,001 characters", { content: "x".repeat(4001) }],
      ["eleven files", { content: "", file_ids: annFiles }],
      ["a file someone else uploaded", { content: "", file_ids: [bobFile] }],
      ["a reply to another channel's message", { content: "x", reply_to_id: eveMessage.id }],
      ["a forward of an unreadable message", { content: "", forward_from: { source_type: "message", source_id: eveMessage.id } }],
      ["an empty message", { content: "   " }],
    ];
    const before = (await api(server, "GET", `/api/channels/${chat}/last-message`, { token: ann.token })).body.last_message.id;
    ann.socket.send("not json");
    ann.socket.send({ content: "no type" });
    for (const [label, frame] of cases) {
      ann.socket.send({ type: "message", channel_id: chat, ...frame });
      const error = await ann.socket.next((f) => f.type === "error");
      assert.equal(error.data.for, "message", label);
    }
    assert.equal((await api(server, "GET", `/api/channels/${chat}/last-message`, { token: ann.token })).body.last_message.id, before);
    assert.equal(ann.socket.ws.readyState, 1);
    assert.ok((await say("still here")).id > before);
    // Exactly at the limit is fine; counted in characters, not UTF-16 units.
    assert.equal((await say("😀".repeat(4000))).content.length, 8000);
  });

  test("a direct chat refused by test control says so in its channel answer and stores nothing until allowed", async () => {
    const rights = async () => {
      const { can_send_messages, can_send_files } = (await api(server, "GET", `/api/channels/${chat}`, { token: ann.token })).body;
      return [can_send_messages, can_send_files];
    };
    assert.deepEqual(await rights(), [true, true]);
    const before = (await api(server, "GET", `/api/channels/${chat}/last-message`, { token: ann.token })).body.last_message.id;
    await server.control.setMessagingSettings({ refused_sends: [chat] });
    try {
      assert.deepEqual(await rights(), [false, false]);
      ann.socket.send({ type: "message", channel_id: chat, content: "refused" });
      const error = await ann.socket.next((f) => f.type === "error");
      assert.deepEqual([error.data.for, error.data.message], ["message", "You cannot send messages in this chat"]);
      assert.equal((await api(server, "GET", `/api/channels/${chat}/last-message`, { token: ann.token })).body.last_message.id, before);
      for (const bad of [[0], ["1"], 5]) {
        const answer = await api(server, "POST", "/__test/messaging/settings", { body: { refused_sends: bad } });
        assert.equal(answer.status, 400, JSON.stringify(bad));
      }
    } finally {
      await server.control.setMessagingSettings({ refused_sends: [] });
    }
    assert.deepEqual(await rights(), [true, true]);
    assert.ok((await say("allowed again")).id > before);
  });

  test("typing goes to the other readers with the sender's names; the control API logs frames with times", async () => {
    ann.socket.send({ type: "typing-start", channel_id: chat });
    assert.deepEqual((await bob.socket.next(ofType("typing-start"))).data, { channel_id: chat, user_id: ann.id, username: "ann_l", display_name: "Ann" });
    ann.socket.send({ type: "typing-stop", channel_id: chat });
    assert.deepEqual((await bob.socket.next(ofType("typing-stop"))).data, { channel_id: chat, user_id: ann.id });
    eve.socket.send({ type: "typing-start", channel_id: chat });
    await eve.socket.next(ofType("error")).catch(() => null);
    assert.ok(!ann.socket.frames.some((f) => f.type.startsWith("typing")), "never echoed to the sender");
    const sockets = await server.control.sockets();
    const annSocket = sockets.find((s) => s.user_id === ann.id);
    const typing = annSocket.frames.filter((f) => f.type.startsWith("typing"));
    assert.deepEqual(typing.map((f) => f.type), ["typing-start", "typing-stop"]);
    assert.ok(Date.parse(typing[1].at) >= Date.parse(typing[0].at));
  });
});

describe("REST side", () => {
  test("edits: the author only, with a history entry, live to both", async () => {
    const m = await say("first");
    const refused = await api(server, "PATCH", `/api/messages/${m.id}`, { token: bob.token, body: { content: "hijack" } });
    assert.equal(refused.status, 403);
    assert.equal((await api(server, "PATCH", `/api/messages/${m.id}`, { token: ann.token, body: { content: 5 } })).status, 400);
    const edited = await api(server, "PATCH", `/api/messages/${m.id}`, { token: ann.token, body: { content: "second" } });
    assert.equal(edited.status, 200);
    assert.equal(edited.body.message.content, "second");
    assert.ok(edited.body.message.edited_at);
    const live = await bob.socket.next((f) => f.type === "message:update" && f.data.id === m.id);
    assert.equal(live.data.content, "second");
    const history = await api(server, "GET", `/api/messages/${m.id}/history`, { token: bob.token });
    assert.deepEqual(history.body.history.map((h) => [h.old_content, h.edited_by]), [["first", ann.id]]);
  });

  test("reactions with a JSON body on both verbs; deletion by the author, refused to others", async () => {
    const m = await say("react to me");
    const added = await api(server, "POST", `/api/messages/${m.id}/reactions`, { token: bob.token, body: { emoji: " 👍 " } });
    assert.deepEqual(added.body.message.reactions.map((r) => [r.emoji, r.count]), [["👍", 1]]);
    assert.equal((await ann.socket.next((f) => f.type === "message:update" && f.data.id === m.id)).data.reactions[0].user_ids[0], bob.id);
    const removed = await api(server, "DELETE", `/api/messages/${m.id}/reactions`, { token: bob.token, body: { emoji: "👍" } });
    assert.deepEqual(removed.body.message.reactions, []);
    assert.equal((await api(server, "POST", `/api/messages/${m.id}/reactions`, { token: bob.token, body: { emoji: "" } })).status, 400);
    assert.equal((await api(server, "POST", `/api/messages/${m.id}/reactions`, { token: eve.token, body: { emoji: "x" } })).status, 404);
    const ten = Array.from({ length: 10 }, (_, i) => String.fromCodePoint(0x1f600 + i));
    for (const emoji of ten) await api(server, "POST", `/api/messages/${m.id}/reactions`, { token: bob.token, body: { emoji } });
    const eleventh = await api(server, "POST", `/api/messages/${m.id}/reactions`, { token: ann.token, body: { emoji: "🦊" } });
    assert.deepEqual([eleventh.status, eleventh.body.error], [400, "Максимум 10 разных реакций на сообщение"]);
    assert.equal((await api(server, "POST", `/api/messages/${m.id}/reactions`, { token: ann.token, body: { emoji: ten[0] } })).status, 200, "one of the ten still counts");

    assert.equal((await api(server, "DELETE", `/api/messages/${m.id}?mode=soft`, { token: bob.token })).status, 403);
    assert.equal((await api(server, "DELETE", `/api/messages/${m.id}?mode=hard`, { token: ann.token })).status, 400);
    const deleted = await api(server, "DELETE", `/api/messages/${m.id}?mode=soft`, { token: ann.token });
    assert.deepEqual(deleted.body, { result: { id: m.id, hard_deleted: false } });
    assert.deepEqual((await bob.socket.next(ofType("message:delete"))).data, { channel_id: chat, id: m.id, hard_deleted: false });
    assert.equal((await api(server, "DELETE", `/api/messages/${m.id}?mode=soft`, { token: ann.token })).status, 404);
    const last = await api(server, "GET", `/api/channels/${chat}/last-message`, { token: bob.token });
    assert.notEqual(last.body.last_message.id, m.id, "the last message skips deleted ones");
    assert.equal((await api(server, "GET", `/api/channels/${chat}/last-message`, { token: eve.token })).status, 403);
  });

  test("unread counts with mentions; reading clears them and tells the user's other sessions only", async () => {
    const bobToken2 = await signIn("bob@live.test");
    const bobOther = await open(bobToken2);
    await api(server, "POST", `/api/channels/${chat}/read`, { token: bob.token, body: {} });
    await bobOther.next((f) => f.type === "read_state:update" && f.data.channel_id === chat);
    for (const text of ["plain", `hi <@${bob.id}>`, "@bob_l look", "@bob_lx not you", "@everyone"]) await say(text);
    const counts = (await api(server, "GET", "/api/channels/unread-counts", { token: bob.token })).body;
    assert.equal(counts.counts[chat], 5);
    assert.equal(counts.mentions[chat], 3);
    assert.deepEqual([counts.guild_counts, counts.guild_mentions], [{}, {}]);
    assert.equal((await api(server, "GET", "/api/channels/unread-counts", { token: ann.token })).body.counts[chat], undefined, "own messages are read");

    const mark = bob.socket.frames.length;
    const read = await api(server, "POST", `/api/channels/${chat}/read`, { token: bob.token, body: {} });
    assert.equal(read.status, 200);
    assert.deepEqual((await bobOther.next(ofType("read_state:update"))).data, { channel_id: chat, public_id: null });
    assert.equal((await api(server, "GET", "/api/channels/unread-counts", { token: bob.token })).body.counts[chat], undefined);
    assert.ok(!bob.socket.frames.slice(mark).some((f) => f.type === "read_state:update"), "not sent to the reading session");
    assert.equal((await api(server, "POST", `/api/channels/${chat}/read`, { token: bob.token, body: { last_message_id: "5" } })).status, 400);
    assert.equal((await api(server, "POST", `/api/channels/${chat}/read`, { token: eve.token, body: {} })).status, 403);
    bob.socket.send({ type: "join-channel", channel_id: chat });
    const history = await bob.socket.next(ofType("history"));
    assert.equal(history.last_read_message_id, history.data.at(-1).id);
    assert.deepEqual((await api(server, "GET", "/api/publics/unread-counts", { token: bob.token })).body, { counts: {} });
    bobOther.ws.close();
  });

  test("online status and uploads", async () => {
    const status = await api(server, "POST", "/api/users/online-status", { token: ann.token, body: { user_ids: [bob.id, 999999] } });
    assert.deepEqual(status.body.status, { [bob.id]: "online" });
    assert.equal((await api(server, "POST", "/api/users/online-status", { token: ann.token, body: { user_ids: "1" } })).status, 400);

    const form = new FormData();
    form.append("category", "attachment");
    form.append("file", new Blob([Buffer.from("hello bytes")], { type: "text/plain" }), "../note.txt");
    const res = await fetch(`${server.baseUrl}/api/files/upload`, { method: "POST", headers: { Authorization: `Bearer ${ann.token}` }, body: form });
    const body = await res.json();
    assert.equal(res.status, 200, JSON.stringify(body));
    // Only the last part of a path-like name is kept.
    assert.equal(body.file.file_name, "note.txt");
    assert.equal(body.file.file_size, 11);
    assert.equal(await (await fetch(body.s3_url)).text(), "hello bytes");
    assert.equal((await fetch(`${body.s3_url}x`)).status, 404);
    const withFile = await say("", { file_ids: [body.file.id] });
    assert.equal(withFile.files[0].id, body.file.id);
    assert.equal((await api(server, "POST", "/api/files/upload", { token: ann.token, body: { file: 1 } })).status, 400);
  });
});
