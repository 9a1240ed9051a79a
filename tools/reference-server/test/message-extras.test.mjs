import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, openSocket, startReferenceServer } from "./helpers.mjs";

let server;
let ann;
let bob;
let eve;
let chat;
let other;

const signIn = async (email) => (await server.control.signIn(email)).token;
const control = async (method, path, body) => {
  const res = await fetch(`${server.baseUrl}/__test${path}`, { method, headers: { "Content-Type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
  const value = await res.json().catch(() => null);
  assert.ok(res.ok, `${path}: ${res.status} ${JSON.stringify(value)}`);
  return value;
};
const embedsOf = (content) => JSON.parse(/^```embed\n([\s\S]*)\n```$/.exec(content)[1]);

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const seeded = await server.control.seedMessaging({
    users: [
      { email: "ann@extras.test", username: "ann_x", display_name: "Ann" },
      { email: "bob@extras.test", username: "bob_x" },
      { email: "eve@extras.test", username: "eve_x" },
    ],
  });
  const [annId, bobId, eveId] = seeded.users;
  ann = { id: annId, token: await signIn("ann@extras.test") };
  bob = { id: bobId, token: await signIn("bob@extras.test") };
  eve = { id: eveId, token: await signIn("eve@extras.test") };
  chat = (await api(server, "POST", "/api/direct-messages", { token: ann.token, body: { user_id: bobId } })).body.channel_id;
  other = (await api(server, "POST", "/api/direct-messages", { token: ann.token, body: { user_id: eveId } })).body.channel_id;
});
after(() => server?.stop());

describe("webhooks, bots and join messages", () => {
  test("a webhook's path posts with its name, avatar, footer and id; a send frame never carries them", async () => {
    const guild = (await api(server, "POST", "/api/guilds", { token: ann.token, body: { name: "Hooks", slug: "extras_hooks" } })).body.guild;
    await api(server, "POST", `/api/guilds/${guild.id}/join`, { token: bob.token, body: {} });
    const general = (await api(server, "GET", `/api/guilds/${guild.id}/channels`, { token: ann.token })).body.channels.find((c) => c.type === "text").id;
    const made = (await api(server, "POST", `/api/channels/${general}/webhooks`, { token: ann.token, body: { name: "Deploy", avatar_url: "https://cdn.example/d.png" } })).body;
    const sock = await openSocket(server, bob.token);
    const post = await api(server, "POST", made.path, { headers: { Authorization: `Bearer ${made.token}` }, body: { embeds: [{ title: "Build 7", footer: { text: "v2" } }] } });
    assert.equal(post.status, 201, JSON.stringify(post.body));
    const m = (await sock.next("message:create", (f) => f.data.id === post.body.id)).data;
    assert.equal(m.webhook_id, made.webhook.id);
    assert.deepEqual(embedsOf(m.content)[0], { title: "Build 7", author: { name: "Deploy", icon_url: "https://cdn.example/d.png" }, footer: { text: "Вебхук · Deploy · v2" } });
    assert.equal((await api(server, "POST", made.path, { headers: { Authorization: `Bearer ${made.token}` }, body: { embeds: [] } })).status, 400);

    sock.ws.send(JSON.stringify({ type: "message", channel_id: general, content: "forged", webhook_id: made.webhook.id, is_bot: true }));
    const created = await sock.next("message:create", (f) => f.data.content === "forged");
    assert.equal(created.data.webhook_id, undefined);
    assert.equal(created.data.is_bot, false);
    sock.ws.close();
  });

  test("test control posts bot messages with buttons and pushes system notifications to the channel's readers", async () => {
    const bad = await fetch(`${server.baseUrl}/__test/messaging/bot-message`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ channel_id: chat, user_id: ann.id, content: "x", components: [{ components: [{ label: "both", custom_id: "a", url: "https://x.example" }] }] }),
    });
    assert.equal(bad.status, 400);
    const sock = await openSocket(server, bob.token);
    await control("POST", "/messaging/system-notification", { channel_id: chat, type: "user_online", metadata: { username: "ann_x" } });
    const frame = await sock.next("notification:create");
    assert.equal(frame.data.channel_id, chat);
    assert.equal(frame.data.type, "user_online");
    sock.ws.close();
  });

  test("joining a guild greets the member in its first text channel, not the owner who made it", async () => {
    const guild = (await api(server, "POST", "/api/guilds", { token: ann.token, body: { name: "Club", slug: "extras_club" } })).body.guild;
    const channels = (await api(server, "GET", `/api/guilds/${guild.id}/channels`, { token: ann.token })).body.channels;
    const general = channels.find((c) => c.type === "text").id;
    assert.deepEqual((await api(server, "GET", `/api/channels/${general}/messages`, { token: ann.token })).body.messages, []);
    assert.equal((await api(server, "POST", `/api/guilds/${guild.id}/join`, { token: bob.token, body: {} })).status, 200);
    const [join] = (await api(server, "GET", `/api/channels/${general}/messages`, { token: ann.token })).body.messages;
    assert.equal(join.message_subtype, "guild_member_join");
    assert.equal(join.user_id, bob.id);
  });
});

describe("interactions", () => {
  let message;
  before(async () => {
    message = (
      await control("POST", "/messaging/bot-message", {
        channel_id: chat,
        user_id: ann.id,
        embeds: [{ title: "Menu" }],
        components: [{ components: [{ label: "Go", custom_id: "go" }, { label: "Off", custom_id: "off", disabled: true }, { label: "Boom", custom_id: "boom", style: 4 }, { label: "Site", url: "https://x.example" }] }],
      })
    ).message;
    await control("PUT", "/messaging/test-bot", { answers: { go: { content: "Only you", embeds: [{ title: "Secret" }] }, boom: { status: 500 } } });
  });

  test("the presser alone gets the bot's ephemeral reply", async () => {
    assert.equal(message.is_bot, true);
    const bobSock = await openSocket(server, bob.token);
    const annSock = await openSocket(server, ann.token);
    const press = await api(server, "POST", "/api/interactions", { token: bob.token, body: { message_id: message.id, custom_id: "go" } });
    assert.equal(press.status, 200);
    const reply = await bobSock.next("interaction:ephemeral");
    assert.equal(reply.data.message_id, message.id);
    assert.equal(reply.data.content, "Only you");
    assert.deepEqual(reply.data.embeds, [{ title: "Secret" }]);
    assert.ok(Date.parse(reply.data.expires_at) > Date.now() + 50 * 60_000);
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(annSock.frames.filter((f) => f.type === "interaction:ephemeral").length, 0);
    const presses = await control("GET", "/messaging/interactions");
    assert.deepEqual(presses.presses.at(-1), { user_id: bob.id, message_id: message.id, custom_id: "go" });
    bobSock.ws.close();
    annSock.ws.close();
  });

  test("test control pushes an ephemeral reply without a message to one user's sockets", async () => {
    const bobSock = await openSocket(server, bob.token);
    const sent = await control("POST", "/messaging/ephemeral", { user_id: bob.id, content: "Loose", embeds: [{ title: "T" }] });
    assert.equal(sent.sockets, 1);
    const reply = await bobSock.next("interaction:ephemeral", (f) => f.data.id === sent.id);
    assert.equal(reply.data.message_id, null);
    assert.deepEqual([reply.data.content, reply.data.embeds], ["Loose", [{ title: "T" }]]);
    const bad = await fetch(`${server.baseUrl}/__test/messaging/ephemeral`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ user_id: bob.id, embeds: "nope" }) });
    assert.equal(bad.status, 400);
    bobSock.ws.close();
  });

  test("refusals: a disabled, a link or an unknown button, another channel's message, a failing bot", async () => {
    const press = (token, body) => api(server, "POST", "/api/interactions", { token, body });
    assert.equal((await press(bob.token, { message_id: message.id, custom_id: "off" })).status, 403);
    assert.equal((await press(bob.token, { message_id: message.id, custom_id: "other" })).status, 403);
    assert.equal((await press(bob.token, { message_id: message.id })).status, 400);
    assert.equal((await press(eve.token, { message_id: message.id, custom_id: "go" })).status, 404);
    const elsewhere = (await control("POST", "/messaging/bot-message", { channel_id: other, user_id: ann.id, content: "hi" })).message;
    assert.equal((await press(ann.token, { message_id: elsewhere.id, custom_id: "go" })).status, 403);
    const boom = await press(bob.token, { message_id: message.id, custom_id: "boom" });
    assert.equal(boom.status, 500);
    assert.ok(boom.body.error);
  });
});

describe("polls", () => {
  const create = (body, token = ann.token, channel = chat) => api(server, "POST", `/api/channels/${channel}/polls`, { token, body });

  test("creation checks the question, the answers and the sender", async () => {
    for (const body of [
      { question: " ", options: ["a", "b"] },
      { question: "x".repeat(301), options: ["a", "b"] },
      { question: "Q", options: ["a"] },
      { question: "Q", options: Array.from({ length: 11 }, (_, i) => `o${i}`) },
      { question: "Q", options: ["a", "x".repeat(101)] },
      { question: "Q", options: ["Yes", " yes "] },
      { question: "Q", options: ["a", ""] },
      { question: "Q", options: ["a", "b"], multiple: "yes" },
    ]) {
      const r = await create(body);
      assert.equal(r.status, 400, JSON.stringify(body));
      assert.ok(r.body.error);
    }
    assert.equal((await create({ question: "Q", options: ["a", "b"] }, eve.token)).status, 403);
    const made = await create({ question: " Lunch? ", options: [" Soup", "Salad ", "Both"], multiple: true });
    assert.equal(made.status, 200);
    assert.deepEqual(made.body.message.poll, { question: "Lunch?", options: ["Soup", "Salad", "Both"], multiple: true, closed_at: null, revision: 0 });
  });

  test("votes count per voter, retract with [], raise the revision live, and stop once the author closes", async () => {
    const poll = (await create({ question: "Pick", options: ["a", "b", "c"], multiple: true })).body.message;
    const single = (await create({ question: "One", options: ["a", "b"] })).body.message;
    const vote = (id, option_ids, token = bob.token) => api(server, "PUT", `/api/messages/${id}/poll/vote`, { token, body: { option_ids } });
    const sock = await openSocket(server, ann.token);
    const voted = await vote(poll.id, [0, 2]);
    assert.equal(voted.status, 200);
    assert.deepEqual(voted.body.poll.selected, [0, 2]);
    assert.deepEqual(voted.body.poll.counts, [1, 0, 1]);
    assert.equal(voted.body.poll.revision, 1);
    const update = await sock.next("message:update", (f) => f.data.id === poll.id);
    assert.equal(update.data.poll.revision, 1);
    await vote(poll.id, [1], ann.token);
    const state = (await api(server, "GET", `/api/messages/${poll.id}/poll`, { token: ann.token })).body.poll;
    assert.deepEqual([state.selected, state.counts, state.total_voters], [[1], [1, 1, 1], 2]);

    for (const [ids, id] of [[[3], poll.id], [[-1], poll.id], [[0, 0], poll.id], [[0, 1], single.id], [["0"], poll.id]]) {
      assert.equal((await vote(id, ids)).status, 400, JSON.stringify(ids));
    }
    assert.deepEqual((await vote(poll.id, [])).body.poll.selected, []);
    assert.equal((await api(server, "POST", `/api/messages/${poll.id}/poll/close`, { token: bob.token, body: {} })).status, 403);
    const closed = await api(server, "POST", `/api/messages/${poll.id}/poll/close`, { token: ann.token, body: {} });
    assert.ok(closed.body.poll.closed_at);
    const late = await vote(poll.id, [0]);
    assert.equal(late.status, 409);
    assert.deepEqual((await api(server, "GET", `/api/messages/${poll.id}/poll`, { token: bob.token })).body.poll.counts, [0, 1, 0]);
    assert.equal((await api(server, "GET", `/api/messages/${poll.id}/poll`, { token: eve.token })).status, 404);
    sock.ws.close();
  });
});

describe("pins and edit history", () => {
  const send = async (content, channel = chat, token = ann.token) => {
    const sock = await openSocket(server, token);
    sock.ws.send(JSON.stringify({ type: "message", channel_id: channel, content }));
    const m = (await sock.next("message:create", (f) => f.data.content === content)).data;
    sock.ws.close();
    return m;
  };
  const pin = (kind, messageId, pinned, token = ann.token, channel = chat) => api(server, "PUT", `/api/channels/${channel}/${kind}/${messageId}`, { token, body: { pinned } });

  test("shared pins for both sides of a chat, personal ones for their owner, newest first", async () => {
    const a = await send("pin a");
    const b = await send("pin b");
    assert.equal((await pin("pins", a.id, true, bob.token)).status, 200);
    assert.equal((await pin("pins", b.id, true)).status, 200);
    assert.equal((await pin("personal-pins", a.id, true)).status, 200);
    const shared = (await api(server, "GET", `/api/channels/${chat}/pins`, { token: bob.token })).body.pins;
    assert.deepEqual(shared.map((p) => p.id), [b.id, a.id]);
    assert.ok(shared[0].pinned_at > shared[1].pinned_at);
    assert.equal(shared[0].content, "pin b");
    assert.deepEqual((await api(server, "GET", `/api/channels/${chat}/personal-pins`, { token: ann.token })).body.pins.map((p) => p.id), [a.id]);
    assert.deepEqual((await api(server, "GET", `/api/channels/${chat}/personal-pins`, { token: bob.token })).body.pins, []);
    await pin("pins", b.id, false);
    assert.deepEqual((await api(server, "GET", `/api/channels/${chat}/pins`, { token: ann.token })).body.pins.map((p) => p.id), [a.id]);

    const elsewhere = await send("elsewhere", other);
    assert.equal((await pin("pins", elsewhere.id, true)).status, 404);
    assert.equal((await pin("pins", a.id, "yes")).status, 400);
    assert.equal((await api(server, "GET", `/api/channels/${chat}/pins`, { token: eve.token })).status, 403);

    await control("POST", "/messaging/pins-settings", { personal_pins: false });
    assert.equal((await api(server, "GET", `/api/channels/${chat}/personal-pins`, { token: ann.token })).status, 404);
    assert.equal((await pin("personal-pins", a.id, true)).status, 404);
    assert.equal((await api(server, "GET", `/api/channels/${chat}/pins`, { token: ann.token })).status, 200);
    await control("POST", "/messaging/pins-settings", { personal_pins: true });
  });

  test("in a guild only the owner (or a message manager) pins for everyone; anyone pins for themselves", async () => {
    const guild = (await api(server, "POST", "/api/guilds", { token: ann.token, body: { name: "Pins", slug: "extras_pins" } })).body.guild;
    await api(server, "POST", `/api/guilds/${guild.id}/join`, { token: eve.token, body: {} });
    const general = (await api(server, "GET", `/api/guilds/${guild.id}/channels`, { token: ann.token })).body.channels.find((c) => c.type === "text").id;
    const m = await send("guild pin", general, eve.token);
    const refused = await pin("pins", m.id, true, eve.token, general);
    assert.equal(refused.status, 403);
    assert.equal(refused.body.error, "Message management permission required");
    assert.equal((await pin("personal-pins", m.id, true, eve.token, general)).status, 200);
    assert.equal((await pin("pins", m.id, true, ann.token, general)).status, 200);
  });

  test("each edit leaves an entry with the old text and files, newest first", async () => {
    const m = await send("v1");
    for (const text of ["v2", "v3", "v4"]) assert.equal((await api(server, "PATCH", `/api/messages/${m.id}`, { token: ann.token, body: { content: text } })).status, 200);
    const history = (await api(server, "GET", `/api/messages/${m.id}/history`, { token: bob.token })).body.history;
    assert.deepEqual(history.map((e) => e.old_content), ["v3", "v2", "v1"]);
    assert.ok(history.every((e) => e.edited_by === ann.id && Array.isArray(e.old_file_ids)));
  });
});
