import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, fresh, openSocket, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
let owner;
let admin;
let member;
let guild;

const call = (who, method, path, body) => api(server, method, path, { token: who.token, body });
async function ok(who, method, path, body) {
  const r = await call(who, method, path, body);
  assert.ok(r.status < 300, `${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
}

before(async () => {
  server = await startReferenceServer({ quiet: true });
  owner = await registerVerified(server, fresh("aown"));
  admin = await registerVerified(server, fresh("aadm"));
  member = await registerVerified(server, fresh("amem"));
  guild = (await ok(owner, "POST", "/api/guilds", { name: "Admin" })).guild;
  for (const who of [admin, member]) {
    const invite = await ok(owner, "POST", `/api/guilds/${guild.id}/invites`, {});
    await ok(who, "POST", "/api/invites/join", { code: invite.code });
  }
  const { role } = await ok(owner, "POST", `/api/guilds/${guild.id}/roles`, { name: "Admins", priority: 50, permissions: String(1 | 2 | 4 | 32 | 64 | 128 | 4096 | 4194304) });
  await ok(owner, "POST", `/api/guilds/${guild.id}/roles/assign`, { user_id: admin.user.id, role_id: role.id });
});
after(() => server?.stop());

describe("audit log", () => {
  test("moderation is recorded, searchable, paged, and pushed to managers only", async () => {
    const adminEvents = await openSocket(server, admin.token);
    const memberEvents = await openSocket(server, member.token);
    const channel = await ok(owner, "POST", "/api/channels", { guild_id: guild.id, name: "logged", type: "text" });
    await ok(admin, "POST", `/api/guilds/${guild.id}/members/nickname`, { user_id: member.user.id, nickname: "Zed 100%" });
    const live = await adminEvents.next("guild:audit_log:entry", (f) => f.data.action_type === "member_nickname_change");
    assert.equal(live.data.actor_user_id, admin.user.id);
    assert.equal(live.data.details.nickname, "Zed 100%");
    assert.equal(memberEvents.frames.some((f) => f.type === "guild:audit_log:entry"), false);

    const all = (await ok(owner, "GET", `/api/guilds/${guild.id}/audit-log`)).entries;
    assert.deepEqual(all.slice(0, 2).map((e) => e.action_type), ["member_nickname_change", "channel_create"]);
    assert.equal(all[1].details.channel_name, "logged");
    assert.equal(all[1].target_id, channel.id);
    const byType = (await ok(owner, "GET", `/api/guilds/${guild.id}/audit-log?action_type=channel_create`)).entries;
    assert.ok(byType.length >= 1 && byType.every((e) => e.action_type === "channel_create"));
    // Every word must match; "%" is a plain character, not a wildcard.
    assert.equal((await ok(owner, "GET", `/api/guilds/${guild.id}/audit-log?q=${encodeURIComponent("zed 100%")}`)).entries.length, 1);
    assert.equal((await ok(owner, "GET", `/api/guilds/${guild.id}/audit-log?q=${encodeURIComponent("zed 1%0")}`)).entries.length, 0);
    const page = (await ok(owner, "GET", `/api/guilds/${guild.id}/audit-log?limit=1&before_id=${all[0].id}`)).entries;
    assert.deepEqual(page.map((e) => e.id), [all[1].id]);
    assert.equal((await call(member, "GET", `/api/guilds/${guild.id}/audit-log`)).status, 403);
    assert.equal((await call(owner, "GET", `/api/guilds/${guild.id}/audit-log?limit=0`)).status, 400);
    adminEvents.ws.close();
    memberEvents.ws.close();
  });
});

describe("channel settings", () => {
  test("a level is kept in the settings until changed; text channels take null voice fields", async () => {
    const channel = await ok(owner, "POST", "/api/channels", { guild_id: guild.id, name: "quiet", type: "text" });
    await ok(owner, "PATCH", `/api/channels/${channel.id}`, { notification_settings: { level: "mentions" } });
    await ok(owner, "PATCH", `/api/channels/${channel.id}`, { name: "quieter", user_limit: null, voice_bitrate: null, permissions: { access: { version: 1, mode: "open" } } });
    const read = await ok(owner, "GET", `/api/channels/${channel.id}`);
    assert.equal(read.name, "quieter");
    assert.equal(read.settings.notification_settings.level, "mentions");
    assert.equal(read.settings.permissions.access.mode, "open");
    assert.equal((await call(owner, "PATCH", `/api/channels/${channel.id}`, { notification_settings: { level: "loud" } })).status, 400);
  });
});

describe("webhooks", () => {
  test("the secret shows once, posts as a message, and dies with the webhook", async () => {
    const channel = await ok(owner, "POST", "/api/channels", { guild_id: guild.id, name: "hooks", type: "text" });
    const made = await ok(admin, "POST", `/api/channels/${channel.id}/webhooks`, { name: "CI", author_name: "Builder" });
    assert.match(made.token, /^\S{20,}$/);
    assert.equal(made.path, `/api/webhooks/${made.webhook.id}/messages`);
    const listed = (await ok(admin, "GET", `/api/channels/${channel.id}/webhooks`)).webhooks;
    assert.deepEqual(listed, [made.webhook]);
    assert.equal(JSON.stringify(listed).includes(made.token), false);

    const memberEvents = await openSocket(server, member.token);
    const posted = await api(server, "POST", made.path, { headers: { Authorization: `Bearer ${made.token}` }, body: { content: "build green" } });
    assert.equal(posted.status, 201);
    const frame = await memberEvents.next("message:create", (f) => f.data?.content?.includes('"description":"build green"'));
    assert.equal(frame.data.channel_id, channel.id);
    assert.equal(frame.data.webhook_id, made.webhook.id);
    assert.match(frame.data.content, /"author":\{"name":"Builder"\}/);
    assert.match(frame.data.content, /"footer":\{"text":"Вебхук · Builder"\}/);
    assert.notEqual(frame.data.user_id, admin.user.id, "posted as the webhook's own account");
    memberEvents.ws.close();

    assert.equal((await api(server, "POST", made.path, { headers: { Authorization: "Bearer wrong" }, body: { content: "x" } })).status, 401);
    const changed = await ok(admin, "PATCH", `/api/channels/${channel.id}/webhooks/${made.webhook.id}`, { author_name: "Deployer" });
    assert.equal(changed.webhook.author_name, "Deployer");
    await ok(admin, "DELETE", `/api/channels/${channel.id}/webhooks/${made.webhook.id}`);
    assert.equal((await api(server, "POST", made.path, { headers: { Authorization: `Bearer ${made.token}` }, body: { content: "x" } })).status, 401);

    const voice = await ok(owner, "POST", "/api/channels", { guild_id: guild.id, name: "vox", type: "voice" });
    assert.equal((await call(owner, "POST", `/api/channels/${voice.id}/webhooks`, { name: "x" })).status, 400);
    assert.equal((await call(member, "POST", `/api/channels/${channel.id}/webhooks`, { name: "x" })).status, 403);
  });
});

describe("bots", () => {
  test("accounts, tokens, guild rights and command switches", async () => {
    const created = await ok(member, "POST", "/api/bots", { username: "my_bot" });
    const botId = created.bot.id;
    assert.equal(created.bot.display_name, null);
    assert.equal((await call(owner, "POST", "/api/bots", { username: "my_bot" })).status, 409);
    assert.equal((await call(owner, "POST", "/api/bots", { username: "My Bot" })).status, 400);
    assert.deepEqual((await ok(member, "GET", "/api/bots")).bots.map((b) => b.username), ["my_bot"]);
    assert.equal((await call(owner, "GET", `/api/bots/${botId}/tokens`)).status, 404);

    const me = await api(server, "GET", "/api/bot/me", { headers: { Authorization: `Bot ${created.token}` } });
    assert.equal(me.status, 200);
    let tokens = (await ok(member, "GET", `/api/bots/${botId}/tokens`)).tokens;
    assert.equal(tokens.length, 1);
    assert.ok(tokens[0].last_used_at);
    assert.equal(JSON.stringify(tokens).includes(created.token), false);

    const lookup = await ok(owner, "GET", `/api/guilds/${guild.id}/bots/lookup?username=${encodeURIComponent("@my_bot")}`);
    assert.deepEqual([lookup.bot.id, lookup.bot.is_member, lookup.bot.owner_username], [botId, false, member.username]);
    assert.equal((await call(member, "POST", `/api/guilds/${guild.id}/bots`, { bot_id: botId })).status, 403);
    await ok(admin, "POST", `/api/guilds/${guild.id}/bots`, { bot_id: botId });
    assert.equal((await ok(owner, "GET", `/api/guilds/${guild.id}/bots/lookup?username=my_bot`)).bot.is_member, true);
    assert.deepEqual((await ok(member, "GET", `/api/bots/${botId}/tokens`)).guilds.map((g) => g.id), [guild.id]);

    const perms = await ok(owner, "GET", `/api/guilds/${guild.id}/bots/${botId}/permissions`);
    assert.ok(perms.available.some((a) => a.bit === "8192"));
    const saved = await ok(admin, "PUT", `/api/guilds/${guild.id}/bots/${botId}/permissions`, { permissions: String(BigInt(perms.permissions) | 32n) });
    assert.equal(BigInt(saved.permissions) & 32n, 32n);
    assert.equal((await ok(member, "GET", `/api/guilds/${guild.id}/bots/${botId}/permissions`)).permissions, saved.permissions);
    // A manager grants only what they hold: this one lacks MANAGE_MESSAGES.
    assert.equal((await call(admin, "PUT", `/api/guilds/${guild.id}/bots/${botId}/permissions`, { permissions: "256" })).status, 403);

    const registered = await api(server, "PUT", "/api/bot/commands", {
      headers: { Authorization: `Bot ${created.token}` },
      body: { commands: [{ name: "ping", description: "Pong", options: [{ name: "times", type: "integer", required: false }] }] },
    });
    assert.equal(registered.status, 200);
    const [command] = (await ok(member, "GET", `/api/guilds/${guild.id}/commands`)).commands;
    assert.deepEqual([command.name, command.disabled, command.guild_specific, command.bot_name], ["ping", false, false, "my_bot"]);
    assert.deepEqual(await ok(owner, "PUT", `/api/guilds/${guild.id}/bots/${botId}/commands/ping`, { disabled: true }), { disabled: true });
    assert.equal((await ok(member, "GET", `/api/guilds/${guild.id}/commands`)).commands[0].disabled, true);

    const second = await ok(member, "POST", `/api/bots/${botId}/tokens`, {});
    await ok(member, "DELETE", `/api/bots/${botId}/tokens/${second.id}`);
    tokens = (await ok(member, "GET", `/api/bots/${botId}/tokens`)).tokens;
    assert.ok(tokens.find((t) => t.id === second.id).revoked_at);
    assert.equal((await api(server, "GET", "/api/bot/me", { headers: { Authorization: `Bot ${second.token}` } })).status, 401);

    await ok(admin, "DELETE", `/api/guilds/${guild.id}/bots/${botId}`);
    assert.deepEqual((await ok(owner, "GET", `/api/guilds/${guild.id}/bots`)).bots, []);
    await ok(member, "DELETE", `/api/bots/${botId}`);
    assert.equal((await api(server, "GET", "/api/bot/me", { headers: { Authorization: `Bot ${created.token}` } })).status, 401);
  });
});
