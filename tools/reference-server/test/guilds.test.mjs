import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
let owner;
let guest;
before(async () => {
  server = await startReferenceServer({ quiet: true });
  owner = await registerVerified(server, fresh("owner"));
  guest = await registerVerified(server, fresh("guest"));
});
after(() => server?.stop());

async function createGuild(fields) {
  const r = await api(server, "POST", "/api/guilds", { token: owner.token, body: fields });
  assert.equal(r.status, 200, JSON.stringify(r.body));
  return r.body.guild;
}

describe("guilds", () => {
  test("a new guild has its owner as member, two channels, and a unique slug", async () => {
    const guild = await createGuild({ name: "Чайная", slug: "Tea_Room" });
    assert.equal(guild.slug, "tea_room");
    const list = await api(server, "GET", "/api/guilds", { token: owner.token });
    assert.deepEqual(list.body.guilds.map((g) => g.id), [guild.id]);
    const channels = await api(server, "GET", `/api/guilds/${guild.id}/channels`, { token: owner.token });
    assert.deepEqual(channels.body.channels.map((c) => c.type), ["text", "voice"]);
    const again = await api(server, "POST", "/api/guilds", { token: owner.token, body: { name: "x", slug: "tea_room" } });
    assert.equal(again.status, 409);
    const bad = await api(server, "POST", "/api/guilds", { token: owner.token, body: { name: "x", slug: "no" } });
    assert.equal(bad.status, 400);
    // Outsiders see neither the guild nor its channels.
    assert.equal((await api(server, "GET", `/api/guilds/${guild.id}/channels`, { token: guest.token })).status, 403);
    assert.equal((await api(server, "GET", `/api/channels/${channels.body.channels[0].id}`, { token: guest.token })).status, 403);
  });

  test("joining by id works only for guilds with an address, once", async () => {
    const open = await createGuild({ name: "Open", slug: "open_guild" });
    const closed = await createGuild({ name: "Closed" });
    assert.equal((await api(server, "POST", `/api/guilds/${closed.id}/join`, { token: guest.token, body: {} })).status, 403);
    const join = await api(server, "POST", `/api/guilds/${open.id}/join`, { token: guest.token, body: {} });
    assert.equal(join.status, 200);
    assert.equal(join.body.guild_id, open.id);
    const twice = await api(server, "POST", `/api/guilds/${open.id}/join`, { token: guest.token, body: {} });
    assert.equal(twice.status, 409);
    assert.match(twice.body.error, /already a member/);
  });
});

describe("invites", () => {
  test("preview without sign-in, join once, then already a member", async () => {
    const guild = await createGuild({ name: "Invite me", description: "d" });
    const made = await api(server, "POST", `/api/guilds/${guild.id}/invites`, { token: owner.token, body: {} });
    const { code } = made.body;
    const preview = await api(server, "GET", `/api/invites/${encodeURIComponent(code)}/preview`);
    assert.deepEqual(preview.body, { type: "guild", id: guild.id, name: "Invite me", slug: null, avatar_url: null, banner_url: null, member_count: 1, description: "d" });
    // A share key naming this host is the same invite; one naming another host is not known here.
    const host = (await server.control.settings()).hostname;
    assert.equal((await api(server, "GET", `/api/invites/${encodeURIComponent(`${code}#${host}`)}/preview`)).status, 200);
    assert.equal((await api(server, "GET", `/api/invites/${encodeURIComponent(`${code}#127.0.0.1:1`)}/preview`)).status, 404);

    const join = await api(server, "POST", "/api/invites/join", { token: guest.token, body: { code } });
    assert.deepEqual(join.body, { guild_id: guild.id });
    const twice = await api(server, "POST", "/api/invites/join", { token: guest.token, body: { code } });
    assert.equal(twice.status, 409);
    assert.match(twice.body.error, /already a member/);
    assert.equal((await api(server, "POST", "/api/invites/join", { body: { code } })).status, 401);
  });

  test("used-up and expired invites are invalid", async () => {
    const guild = await createGuild({ name: "Limited" });
    const once = await api(server, "POST", `/api/guilds/${guild.id}/invites`, { token: owner.token, body: { max_uses: 1 } });
    assert.equal((await api(server, "POST", "/api/invites/join", { token: guest.token, body: { code: once.body.code } })).status, 200);
    const third = await registerVerified(server, fresh("third"));
    const used = await api(server, "POST", "/api/invites/join", { token: third.token, body: { code: once.body.code } });
    assert.equal(used.status, 404);
    assert.equal(used.body.error, "Invite not found or expired");
    const short = await api(server, "POST", `/api/guilds/${guild.id}/invites`, { token: owner.token, body: { expires_in_seconds: 0.05 } });
    await new Promise((r) => setTimeout(r, 80));
    assert.equal((await api(server, "GET", `/api/invites/${short.body.code}/preview`)).status, 404);
  });
});

describe("previews", () => {
  test("slug preview of a guild, a user and nothing; shared channel preview", async () => {
    const guild = await createGuild({ name: "Sluggy", slug: "sluggy" });
    const preview = await api(server, "GET", "/api/preview/sluggy");
    assert.equal(preview.body.type, "guild");
    assert.equal(preview.body.member_count, 1);
    const user = await api(server, "GET", `/api/preview/${owner.username}`);
    assert.deepEqual([user.body.type, user.body.id], ["user", owner.user.id]);
    assert.equal((await api(server, "GET", "/api/preview/nobody_here")).status, 404);

    const channels = await api(server, "GET", `/api/guilds/${guild.id}/channels`, { token: owner.token });
    const text = channels.body.channels[0];
    const shared = await api(server, "GET", `/api/share/channel/slug/sluggy/${text.id}`);
    assert.deepEqual(shared.body, { id: text.id, name: "general", type: "text" });
    const other = await createGuild({ name: "Other", slug: "other_one" });
    const foreign = (await api(server, "GET", `/api/guilds/${other.id}/channels`, { token: owner.token })).body.channels[0];
    assert.equal((await api(server, "GET", `/api/share/channel/slug/sluggy/${foreign.id}`)).status, 404);
  });
});
