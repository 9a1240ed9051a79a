import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { mayAct, mayView } from "../dist/modules/guildRights.js";
import { api, fresh, openSocket, registerVerified, startReferenceServer } from "./helpers.mjs";

// The rows the web client's access checks run too: both sides must answer each the same.
const shared = JSON.parse(readFileSync(new URL("../../../web/src/communities/accessCases.json", import.meta.url), "utf8"));

let server;
let owner;
let mod;
let member;
let guild;

const open = (token) => openSocket(server, token);

const call = (who, method, path, body) => api(server, method, path, { token: who.token, body });
async function ok(who, method, path, body) {
  const r = await call(who, method, path, body);
  assert.ok(r.status < 300, `${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

async function join(who, g = guild) {
  const invite = await ok(owner, "POST", `/api/guilds/${g.id}/invites`, {});
  await ok(who, "POST", "/api/invites/join", { code: invite.code });
}

before(async () => {
  server = await startReferenceServer({ quiet: true });
  owner = await registerVerified(server, fresh("gown"));
  mod = await registerVerified(server, fresh("gmod"));
  member = await registerVerified(server, fresh("gmem"));
  guild = (await ok(owner, "POST", "/api/guilds", { name: "Rights" })).guild;
  await join(mod);
  await join(member);
});
after(() => server?.stop());

describe("channel access rules", () => {
  test("the shared rows", () => {
    for (const row of shared.cases) {
      let answer;
      if (row.action === "view") answer = mayView(row.member, row.owner_id, row.settings);
      else {
        const explicitSend = row.explicit?.can_send_messages;
        const send = typeof explicitSend === "boolean" ? explicitSend : mayAct(row.member, row.owner_id, row.settings, "send");
        const explicitFiles = row.explicit?.can_send_files;
        const files = typeof explicitFiles === "boolean" ? explicitFiles : mayAct(row.member, row.owner_id, row.settings, "files");
        answer = row.action === "send" ? send : send && files;
      }
      assert.equal(answer, row.expect, row.name);
    }
  });
});

describe("roles and rights", () => {
  test("member records carry the server's permission text; rights are checked with a text", async () => {
    const { members } = await ok(member, "GET", `/api/guilds/${guild.id}/members`);
    const mine = members.find((m) => m.user_id === member.user.id);
    assert.match(mine.permissions, /^\d+$/);
    assert.equal(BigInt(mine.permissions) & 4n, 0n);
    assert.equal(members.find((m) => m.user_id === owner.user.id).role, "owner");
    const refused = await call(member, "POST", `/api/guilds/${guild.id}/roles`, { name: "x" });
    assert.equal(refused.status, 403);
    assert.match(refused.body.error, /permission/);

    const { role } = await ok(owner, "POST", `/api/guilds/${guild.id}/roles`, { name: "Mods", priority: 10, access_level: 5, permissions: "4" });
    const events = await open(member.token);
    await ok(owner, "POST", `/api/guilds/${guild.id}/roles/assign`, { user_id: mod.user.id, role_id: role.id });
    await events.next("guild:member:role:assign", (f) => f.data.user_id === mod.user.id && f.data.guild_id === guild.id);
    const { member: m } = await ok(mod, "GET", `/api/guilds/${guild.id}/members/${mod.user.id}`);
    assert.equal(BigInt(m.permissions) & 4n, 4n);
    assert.equal(m.max_role_priority, 10);
    // A manager cannot hand out what they do not hold, nor roles at their own rank.
    const { role: boss } = await ok(owner, "POST", `/api/guilds/${guild.id}/roles`, { name: "Boss", priority: 5, permissions: "2" });
    await ok(owner, "POST", `/api/guilds/${guild.id}/roles/assign`, { user_id: mod.user.id, role_id: boss.id });
    assert.equal((await call(mod, "POST", `/api/guilds/${guild.id}/roles`, { name: "Admin", priority: 1, permissions: "2147483648" })).status, 403);
    assert.equal((await call(mod, "PATCH", `/api/guilds/${guild.id}/roles/${role.id}`, { name: "Mine" })).status, 403);
    for (const bad of [{ name: "" }, { name: "x", permissions: "+5" }, { name: "x", color: "red" }, { name: "x", priority: 1e7 }]) {
      assert.equal((await call(owner, "POST", `/api/guilds/${guild.id}/roles`, bad)).status, 400, JSON.stringify(bad));
    }
    events.ws.close();
  });

  test("announcements: the server answers the send rights, and a running timeout refuses sending, edits and new reactions", async () => {
    const channel = await ok(owner, "POST", "/api/channels", { guild_id: guild.id, name: "news", type: "text" });
    await ok(owner, "PATCH", `/api/channels/${channel.id}`, { settings: { permissions: { access: { version: 1, mode: "announcements" } } } });
    const asMember = await ok(member, "GET", `/api/channels/${channel.id}`);
    assert.deepEqual([asMember.can_send_messages, asMember.can_send_files], [false, false]);
    assert.equal(asMember.settings.permissions.access.mode, "announcements");
    assert.equal((await ok(mod, "GET", `/api/channels/${channel.id}`)).can_send_messages, true);

    const general = (await ok(member, "GET", `/api/guilds/${guild.id}/channels`)).channels.find((c) => c.type === "text");
    assert.equal((await ok(member, "GET", `/api/channels/${general.id}`)).can_send_messages, true);
    const socket = await open(member.token);
    socket.ws.send(JSON.stringify({ type: "message", channel_id: general.id, content: "before the timeout" }));
    const earlier = (await socket.next("message:create", (f) => f.data.content === "before the timeout")).data.id;
    await ok(member, "POST", `/api/messages/${earlier}/reactions`, { emoji: "👍" });
    await ok(owner, "POST", `/api/guilds/${guild.id}/members/timeout`, { user_id: member.user.id, expires_at: new Date(Date.now() + 60_000).toISOString() });
    assert.equal((await ok(member, "GET", `/api/channels/${general.id}`)).can_send_messages, false);
    socket.ws.send(JSON.stringify({ type: "message", channel_id: general.id, content: "hi" }));
    const refused = await socket.next("error");
    assert.match(refused.data.message, /timed out/);
    // A timeout holds back edits and new reactions as well; taking one's reaction back stays open.
    for (const [method, path, body] of [
      ["PATCH", `/api/messages/${earlier}`, { content: "edited while timed out" }],
      ["POST", `/api/messages/${earlier}/reactions`, { emoji: "🔥" }],
    ]) {
      const answer = await call(member, method, path, body);
      assert.equal(answer.status, 403, `${method} ${path}`);
      assert.match(answer.body.error, /timed out/);
    }
    await ok(member, "DELETE", `/api/messages/${earlier}/reactions`, { emoji: "👍" });
    // The owner is never held back by a timeout of their own.
    await ok(owner, "POST", `/api/messages/${earlier}/reactions`, { emoji: "🔥" });
    await ok(owner, "POST", `/api/guilds/${guild.id}/members/timeout/lift`, { user_id: member.user.id });
    assert.equal((await ok(member, "GET", `/api/channels/${general.id}`)).can_send_messages, true);
    await ok(member, "PATCH", `/api/messages/${earlier}`, { content: "edited after the timeout" });
    await ok(member, "POST", `/api/messages/${earlier}/reactions`, { emoji: "🔥" });
    socket.ws.close();
  });

  test("restricted channels are hidden from lists, reads and their events", async () => {
    const watcher = await open(member.token);
    const modSocket = await open(mod.token);
    const channel = await ok(owner, "POST", "/api/channels", { guild_id: guild.id, name: "staff", type: "text" });
    await watcher.next("channel:create", (f) => f.data.channel.id === channel.id);
    await ok(owner, "PATCH", `/api/channels/${channel.id}`, { settings: { permissions: { access: { mode: "custom", thresholds: { view: 5 } } } } });
    await modSocket.next("channel:update", (f) => f.data.channel.id === channel.id && f.data.settings);
    const seen = (await ok(member, "GET", `/api/guilds/${guild.id}/channels`)).channels.map((c) => c.id);
    assert.ok(!seen.includes(channel.id));
    assert.equal((await call(member, "GET", `/api/channels/${channel.id}`)).status, 403);
    assert.ok((await ok(mod, "GET", `/api/guilds/${guild.id}/channels`)).channels.some((c) => c.id === channel.id));
    await ok(owner, "PATCH", `/api/channels/${channel.id}`, { name: "staff-room" });
    await modSocket.next("channel:update", (f) => f.data.channel.name === "staff-room");
    await new Promise((r) => setTimeout(r, 100));
    assert.ok(!watcher.frames.some((f) => f.type === "channel:update" && f.data.channel.id === channel.id));
    watcher.ws.close();
    modSocket.ws.close();
  });
});

describe("moderation", () => {
  test("a kick reaches only the kicked user's sockets; a ban keeps them out with its reason", async () => {
    const g = (await ok(owner, "POST", "/api/guilds", { name: "Moderated" })).guild;
    const victim = await registerVerified(server, fresh("victim"));
    await join(victim, g);
    await join(member, g);
    const victimSocket = await open(victim.token);
    const bystander = await open(member.token);
    assert.equal((await call(member, "POST", `/api/guilds/${g.id}/members/kick`, { user_id: victim.user.id })).status, 403);
    assert.equal((await call(owner, "POST", `/api/guilds/${g.id}/members/kick`, { user_id: owner.user.id })).status, 400);
    await ok(owner, "POST", `/api/guilds/${g.id}/members/kick`, { user_id: victim.user.id });
    const left = await victimSocket.next("guild:leave");
    assert.deepEqual(left.data, { guild_id: g.id, user_id: victim.user.id, reason: "kick" });
    const sockets = await server.control.sockets();
    const others = sockets.filter((s) => s.user_id !== victim.user.id);
    assert.ok(others.every((s) => !s.sent.includes("guild:leave")), "no other socket got guild:leave");

    await join(victim, g);
    await ok(owner, "POST", `/api/guilds/${g.id}/members/ban`, { user_id: victim.user.id, reason: "spam" });
    assert.deepEqual((await victimSocket.next("guild:ban")).data, { guild_id: g.id, reason: "spam" });
    await bystander.next("guild:member:ban", (f) => f.data.guild_id === g.id);
    assert.ok(!bystander.frames.some((f) => f.type === "guild:ban"));
    const invite = await ok(owner, "POST", `/api/guilds/${g.id}/invites`, {});
    const again = await call(victim, "POST", "/api/invites/join", { code: invite.code });
    assert.equal(again.status, 403);
    assert.match(again.body.error, /banned/);
    assert.equal((await ok(owner, "GET", `/api/guilds/${g.id}/bans`)).bans[0].reason, "spam");
    await ok(owner, "POST", `/api/guilds/${g.id}/members/unban`, { user_id: victim.user.id });
    assert.equal((await call(owner, "POST", `/api/guilds/${g.id}/members/unban`, { user_id: victim.user.id })).status, 404);
    assert.equal((await call(owner, "POST", `/api/guilds/${g.id}/leave`, {})).status, 403);
    victimSocket.ws.close();
    bystander.ws.close();
  });

  test("the delete right removes another member's message; without it only one's own", async () => {
    const g = (await ok(owner, "POST", "/api/guilds", { name: "Cleanup" })).guild;
    const cleaner = await registerVerified(server, fresh("cleaner"));
    await join(cleaner, g);
    await join(member, g);
    const general = (await ok(member, "GET", `/api/guilds/${g.id}/channels`)).channels.find((c) => c.type === "text");
    const writer = await open(member.token);
    const post = async (content) => {
      writer.ws.send(JSON.stringify({ type: "message", channel_id: general.id, content }));
      return (await writer.next("message:create", (f) => f.data.content === content)).data.id;
    };
    const first = await post("first");
    const refused = await call(cleaner, "DELETE", `/api/messages/${first}`);
    assert.equal(refused.status, 403);
    assert.match(refused.body.error, /own messages/);
    const { role } = await ok(owner, "POST", `/api/guilds/${g.id}/roles`, { name: "Cleaners", priority: 1, permissions: "512" });
    await ok(owner, "POST", `/api/guilds/${g.id}/roles/assign`, { user_id: cleaner.user.id, role_id: role.id });
    await ok(cleaner, "DELETE", `/api/messages/${first}`);
    await writer.next("message:delete", (f) => f.data.id === first);
    // Another right does not stand in for it.
    const second = await post("second");
    await ok(owner, "PATCH", `/api/guilds/${g.id}/roles/${role.id}`, { name: "Cleaners", permissions: "256" });
    assert.equal((await call(cleaner, "DELETE", `/api/messages/${second}`)).status, 403);
    writer.ws.close();
  });
});

describe("channels, categories and order", () => {
  test("reorders move channels between categories, announce channel:move, and refuse foreign or unknown ids", async () => {
    const g = (await ok(owner, "POST", "/api/guilds", { name: "Ordered" })).guild;
    const other = (await ok(owner, "POST", "/api/guilds", { name: "Other" })).guild;
    await join(member, g);
    const watcher = await open(member.token);
    const cat = await ok(owner, "POST", `/api/guilds/${g.id}/channel-categories`, { name: "Talk" });
    const { channels } = await ok(owner, "GET", `/api/guilds/${g.id}/channels`);
    const text = channels.find((c) => c.type === "text");
    const foreign = (await ok(owner, "GET", `/api/guilds/${other.id}/channels`)).channels[0];
    const before = JSON.stringify((await ok(owner, "GET", `/api/guilds/${g.id}/channels`)).channels);
    for (const [body, status] of [
      [{ channels: [{ id: foreign.id, position: 0, category_id: null }] }, 400],
      [{ channels: [{ id: 999999, position: 0, category_id: null }] }, 404],
      [{ channels: [{ id: text.id, position: 0, category_id: 999999 }] }, 404],
      [{ channels: [{ id: text.id, position: "0", category_id: null }] }, 400],
      [{ channels: "all" }, 400],
      [[1, 2], 400],
    ]) {
      const r = await call(owner, "POST", `/api/guilds/${g.id}/channels/reorder`, body);
      assert.equal(r.status, status, JSON.stringify(body));
      assert.equal(typeof r.body.error, "string");
    }
    assert.equal(JSON.stringify((await ok(owner, "GET", `/api/guilds/${g.id}/channels`)).channels), before);
    assert.equal((await call(member, "POST", `/api/guilds/${g.id}/channels/reorder`, { channels: [] })).status, 403);

    await ok(owner, "POST", `/api/guilds/${g.id}/channels/reorder`, {
      channels: [{ id: text.id, position: 0, category_id: cat.id }],
      categories: [{ id: cat.id, position: 0 }],
    });
    const move = await watcher.next("channel:move", (f) => f.data.channels);
    assert.deepEqual(move.data.channels, [{ id: text.id, position: 0, category_id: cat.id }]);
    assert.equal((await ok(member, "GET", `/api/channels/${text.id}`)).category_id, cat.id);
    await ok(owner, "DELETE", `/api/channel-categories/${cat.id}`);
    assert.equal((await ok(member, "GET", `/api/channels/${text.id}`)).category_id, null);
    watcher.ws.close();
  });
});

describe("preferences", () => {
  test("the rail order counts revisions and reaches the user's other sockets", async () => {
    // Another device of the same account: a session of its own.
    const other = await open((await server.control.signIn(owner.email)).token);
    const first = await ok(owner, "GET", "/api/me/preferences");
    assert.deepEqual(first.guild_order, []);
    const saved = await ok(owner, "PATCH", "/api/me/preferences", { guild_order: [3, 1], guild_rail_order: ['["h",3]', '["h",1]'] });
    assert.equal(saved.guild_rail_revision, first.guild_rail_revision + 1);
    assert.deepEqual((await other.next("preferences:update")).data.guild_order, [3, 1]);
    for (const bad of [{ guild_order: "1,2" }, { guild_order: [0] }, { pinned_channel_ids: [1.5] }, { guild_rail_order: [1] }, { theme: "dark" }]) {
      assert.equal((await call(owner, "PATCH", "/api/me/preferences", bad)).status, 400, JSON.stringify(bad));
    }
    assert.deepEqual((await ok(owner, "GET", "/api/me/preferences")).guild_order, [3, 1]);
    other.ws.close();
  });

  test("each part's revision rises only when that part is sent, and the other fields stay", async () => {
    const other = await open((await server.control.signIn(owner.email)).token);
    const before = await ok(owner, "GET", "/api/me/preferences");
    const look = { theme: "light", themeTint: 30, themeHighContrast: false, themeAccent: "mint", themeCustomColor: "#5B8DEF" };
    const a = await ok(owner, "PATCH", "/api/me/preferences", { appearance: look });
    assert.deepEqual([a.appearance, a.appearance_revision, a.guild_rail_revision], [look, before.appearance_revision + 1, before.guild_rail_revision]);
    assert.deepEqual((await other.next("preferences:update")).data.appearance, look);
    const b = await ok(owner, "PATCH", "/api/me/preferences", { guild_rail_order: ['["h",1]'] });
    assert.deepEqual([b.appearance, b.appearance_revision, b.guild_rail_revision, b.guild_order], [look, a.appearance_revision, a.guild_rail_revision + 1, before.guild_order]);
    for (const bad of [{ appearance: "dark" }, { appearance: [1] }, { appearance: { theme: { nested: 1 } } }, { appearance: { theme: "x".repeat(65) } }]) {
      assert.equal((await call(owner, "PATCH", "/api/me/preferences", bad)).status, 400, JSON.stringify(bad));
    }
    assert.equal((await ok(owner, "GET", "/api/me/preferences")).appearance_revision, a.appearance_revision);
    other.ws.close();
  });
});
