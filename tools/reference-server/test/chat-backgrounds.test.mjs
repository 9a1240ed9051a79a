// Chat backgrounds on the wire: a channel, a guild and a conversation take `chat_background`
// (or `default_chat_background`) only in its three shapes; a conversation's participants may set
// its shared background and read it back, others may not; each participant's sockets hear the change,
// and so do a public's owner and subscribers when its default background changes.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, fresh, openSocket, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
let owner;
let friend;
let stranger;
let guild;
let channel;
let conversation;

const call = (who, method, path, body) => api(server, method, path, { token: who.token, body });

before(async () => {
  server = await startReferenceServer({ quiet: true });
  [owner, friend, stranger] = await Promise.all([registerVerified(server, fresh("bgown")), registerVerified(server, fresh("bgfr")), registerVerified(server, fresh("bgst"))]);
  guild = (await call(owner, "POST", "/api/guilds", { name: "Backgrounds" })).body.guild;
  channel = (await call(owner, "POST", "/api/channels", { guild_id: guild.id, name: "walls" })).body;
  conversation = (await call(owner, "POST", "/api/direct-messages", { user_id: friend.user.id })).body.channel_id;
});
after(() => server?.stop());

const SHAPES = [
  { type: "none", image_url: null },
  { type: "default", image_url: null },
  { type: "custom", image_url: "https://cdn.test/wall.png", blur: 8 },
  { type: "custom", image_url: "/api/files/7/raw", blur: 0 },
];

const REFUSED = [
  ["no image for custom", { type: "custom", image_url: null, blur: 0 }],
  ["an empty image", { type: "custom", image_url: " ", blur: 8 }],
  ["a blur other than 8 or 0", { type: "custom", image_url: "https://cdn.test/a.png", blur: 3 }],
  ["no blur", { type: "custom", image_url: "https://cdn.test/a.png" }],
  ["an image with none", { type: "none", image_url: "https://cdn.test/a.png" }],
  ["no image_url with default", { type: "default" }],
  ["an unknown type", { type: "gradient", image_url: null }],
  ["a further key", { type: "none", image_url: null, opacity: 1 }],
  ["not an object", "default"],
];

describe("chat background shapes", () => {
  test("a channel stores each of the three shapes as sent", async () => {
    for (const shape of SHAPES) {
      const r = await call(owner, "PATCH", `/api/channels/${channel.id}`, { chat_background: shape });
      assert.equal(r.status, 200, JSON.stringify(r.body));
      const read = await call(owner, "GET", `/api/channels/${channel.id}`);
      assert.deepEqual(read.body.settings.chat_background, shape);
    }
  });

  test("anything else is refused with 400 and changes nothing", async () => {
    await call(owner, "PATCH", `/api/channels/${channel.id}`, { chat_background: SHAPES[1] });
    for (const [name, value] of REFUSED) {
      for (const [path, key] of [
        [`/api/channels/${channel.id}`, "chat_background"],
        [`/api/guilds/${guild.id}`, "default_chat_background"],
        [`/api/channels/${conversation}`, "chat_background"],
      ]) {
        const r = await call(owner, "PATCH", path, { [key]: value });
        assert.equal(r.status, 400, `${name} on ${path}: ${r.status}`);
      }
    }
    assert.deepEqual((await call(owner, "GET", `/api/channels/${channel.id}`)).body.settings.chat_background, SHAPES[1]);
  });

  test("a conversation's participants set and read its shared background; others may not, nor change anything else", async () => {
    const before = await call(friend, "GET", `/api/channels/${conversation}`);
    assert.equal(before.body.settings, undefined);
    const set = await call(friend, "PATCH", `/api/channels/${conversation}`, { chat_background: SHAPES[2] });
    assert.equal(set.status, 200, JSON.stringify(set.body));
    assert.deepEqual((await call(owner, "GET", `/api/channels/${conversation}`)).body.settings.chat_background, SHAPES[2]);
    assert.equal((await call(stranger, "PATCH", `/api/channels/${conversation}`, { chat_background: SHAPES[0] })).status, 403);
    assert.equal((await call(owner, "PATCH", `/api/channels/${conversation}`, { name: "renamed" })).status, 403);
    assert.equal((await call(owner, "PATCH", `/api/channels/${conversation}`, { chat_background: SHAPES[0], name: "renamed" })).status, 403);
    assert.deepEqual((await call(friend, "GET", `/api/channels/${conversation}`)).body.settings.chat_background, SHAPES[2]);
  });

  test("a conversation's new shared background reaches both participants' sockets as they see the chat, and no one else's", async () => {
    const [mine, theirs, outside] = await Promise.all([owner, friend, stranger].map((who) => openSocket(server, who.token)));
    try {
      assert.equal((await call(owner, "PATCH", `/api/channels/${conversation}`, { chat_background: SHAPES[3] })).status, 200);
      const isThis = (f) => f.data?.channel?.id === conversation;
      for (const [socket, other] of [[mine, friend], [theirs, owner]]) {
        const frame = await socket.next("channel:update", isThis);
        assert.deepEqual(frame.data.settings, { chat_background: SHAPES[3] });
        assert.equal(frame.data.channel.guild_id, null);
        assert.equal(frame.data.channel.recipient.id, other.user.id);
      }
      // A refused change announces nothing; the stranger never hears of the chat.
      assert.equal((await call(stranger, "PATCH", `/api/channels/${conversation}`, { chat_background: SHAPES[0] })).status, 403);
      assert.equal((await call(owner, "PATCH", `/api/channels/${conversation}`, { chat_background: SHAPES[1] })).status, 200);
      const next = await theirs.next("channel:update", isThis);
      assert.deepEqual(next.data.settings, { chat_background: SHAPES[1] }, "the refused change was not announced");
      assert.equal(outside.frames.some((f) => f.type === "channel:update"), false);
    } finally {
      for (const s of [mine, theirs, outside]) s.ws.close();
    }
  });

  test("a public's new background reaches its owner and subscribers as the public's record, each as they read it; no one else", async () => {
    const pub = (await call(owner, "POST", "/api/publics", { title: "Walls daily" })).body.public;
    assert.equal((await call(friend, "POST", `/api/publics/${pub.id}/subscribe`, { notifications_enabled: true })).status, 200);
    const [mine, theirs, outside] = await Promise.all([owner, friend, stranger].map((who) => openSocket(server, who.token)));
    try {
      const isThis = (f) => f.data?.public_id === pub.id;
      // A refused change (not a manager, or a wrong shape) announces nothing.
      assert.equal((await call(friend, "PATCH", `/api/publics/${pub.id}`, { default_chat_background: SHAPES[0] })).status, 403);
      assert.equal((await call(owner, "PATCH", `/api/publics/${pub.id}`, { default_chat_background: { type: "gradient" } })).status, 400);
      assert.equal((await call(owner, "PATCH", `/api/publics/${pub.id}`, { title: "Walls daily", default_chat_background: SHAPES[2] })).status, 200);
      for (const [socket, manages] of [[mine, true], [theirs, false]]) {
        const frame = await socket.next("public:update", isThis);
        assert.deepEqual(frame.data.public.default_chat_background, SHAPES[2]);
        assert.equal(frame.data.public.title, "Walls daily");
        assert.equal(frame.data.public.can_manage, manages);
      }
      // The refused changes came first: had they been announced, the frames above would be theirs.
      assert.equal([mine, theirs, outside].some((s) => s.frames.some((f) => f.type === "public:update")), false);
    } finally {
      for (const s of [mine, theirs, outside]) s.ws.close();
    }
  });
});
