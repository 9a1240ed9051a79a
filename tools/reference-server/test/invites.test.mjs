import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

// Two hosts, each the other's catalogue entry.
let a;
let b;
let owner;
let guest;
let bOwner;
let bHost;
before(async () => {
  [a, b] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true })]);
  owner = await registerVerified(a, fresh("owner"));
  guest = await registerVerified(a, fresh("guest"));
  bOwner = await registerVerified(b, fresh("bowner"));
  const [aHost, bName] = [(await a.control.settings()).hostname, (await b.control.settings()).hostname];
  bHost = bName;
  await a.control.setCatalog([{ hostname: bName, login: bName, display_name: "B", api_base_url: b.baseUrl }]);
  await b.control.setCatalog([{ hostname: aHost, login: aHost, display_name: "A", api_base_url: a.baseUrl }]);
});
after(() => Promise.all([a?.stop(), b?.stop()]));

const ok = async (server, who, method, path, body) => {
  const r = await api(server, method, path, { token: who.token, body });
  assert.ok(r.status < 300, `${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
};

describe("invite records", () => {
  test("created, listed with their counts, revoked, and then unusable", async () => {
    const { guild } = await ok(a, owner, "POST", "/api/guilds", { name: "Records" });
    const made = await ok(a, owner, "POST", `/api/guilds/${guild.id}/invites`, {});
    assert.deepEqual(
      { ...made.invite, id: typeof made.invite.id, created_at: typeof made.invite.created_at },
      { id: "number", code: made.code, guild_id: guild.id, max_uses: null, uses_count: 0, expires_at: null, is_revoked: false, created_at: "string" },
    );
    await ok(a, guest, "POST", "/api/invites/join", { code: made.code });
    const limited = await ok(a, owner, "POST", `/api/guilds/${guild.id}/invites`, { max_uses: 3, expires_in_seconds: 3600 });
    const { invites } = await ok(a, owner, "GET", `/api/guilds/${guild.id}/invites`);
    assert.deepEqual(invites.map((i) => [i.code, i.uses_count, i.max_uses, !!i.expires_at]), [
      [limited.code, 0, 3, true],
      [made.code, 1, null, false],
    ]);

    // A plain member may make invites and list them, but not revoke another's.
    assert.equal((await api(a, "DELETE", `/api/guilds/${guild.id}/invites/${made.code}`, { token: guest.token })).status, 403);
    await ok(a, owner, "DELETE", `/api/guilds/${guild.id}/invites/${made.code}`);
    const after = await ok(a, owner, "GET", `/api/guilds/${guild.id}/invites`);
    assert.equal(after.invites.find((i) => i.code === made.code).is_revoked, true);
    assert.equal((await api(a, "GET", `/api/invites/${made.code}/preview`)).status, 404);
    const third = await registerVerified(a, fresh("third"));
    assert.equal((await api(a, "POST", "/api/invites/join", { token: third.token, body: { code: made.code } })).status, 404);
    // Outsiders see nothing.
    assert.equal((await api(a, "GET", `/api/guilds/${guild.id}/invites`, { token: third.token })).status, 403);
  });

  test("previews and the slug check answer without sign-in, and ignore a stale token", async () => {
    const { guild } = await ok(a, owner, "POST", "/api/guilds", { name: "Open door", slug: "open_door" });
    const { code } = await ok(a, owner, "POST", `/api/guilds/${guild.id}/invites`, {});
    for (const headers of [{}, { Authorization: "Bearer not-a-token" }]) {
      const preview = await api(a, "GET", `/api/invites/${code}/preview`, { headers });
      assert.deepEqual([preview.status, preview.body.type, preview.body.slug], [200, "guild", "open_door"]);
      const taken = await api(a, "POST", "/api/slug/check", { headers, body: { slug: "Open_Door" } });
      assert.deepEqual([taken.status, taken.body.available], [200, false]);
      const free = await api(a, "POST", "/api/slug/check", { headers, body: { slug: "still_free" } });
      assert.equal(free.body.available, true);
    }
    assert.equal((await api(a, "POST", "/api/slug/check", { body: { slug: "ab" } })).status, 400);
    assert.deepEqual((await api(a, "GET", "/api/slug/open_door")).body, { type: "guild", id: guild.id });
    assert.deepEqual((await api(a, "GET", `/api/slug/${owner.user.username}`)).body, { type: "user", id: owner.user.id });
    assert.equal((await api(a, "GET", "/api/slug/nobody_here")).status, 404);
  });
});

describe("other hosts", () => {
  test("discover lists the searchable guilds with a slug", async () => {
    await ok(b, bOwner, "POST", "/api/guilds", { name: "Garden", slug: "garden_b" });
    await ok(b, bOwner, "POST", "/api/guilds", { name: "Gallery", slug: "gallery_b" });
    await ok(b, bOwner, "POST", "/api/guilds", { name: "Gap without slug" });
    await ok(b, bOwner, "POST", "/api/guilds", { name: "Ga hidden", slug: "ga_hidden", searchable: false });
    const found = await api(b, "GET", "/federation/v1/guilds/discover?q=ga");
    assert.deepEqual(found.body.guilds.map((g) => g.slug).sort(), ["gallery_b", "garden_b"]);
    assert.equal(found.body.host.hostname, bHost);
    assert.deepEqual((await api(b, "GET", "/federation/v1/guilds/discover?q=%25")).body.guilds, []);
  });

  test("a code of the other host is previewed with that host and joins through the home host", async () => {
    const { guild } = await ok(b, bOwner, "POST", "/api/guilds", { name: "Far room" });
    const { code } = await ok(b, bOwner, "POST", `/api/guilds/${guild.id}/invites`, {});
    const preview = await api(a, "GET", `/api/invites/${encodeURIComponent(`${code}#${bHost}`)}/preview`);
    assert.deepEqual([preview.body.id, preview.body.host.hostname, preview.body.host.api_base_url], [guild.id, bHost, b.baseUrl]);
    const join = await ok(a, guest, "POST", "/api/federation/join-guild", { host: bHost, slug: code, target: "invite" });
    assert.equal(join.guild.id, guild.id);
    // The other host's own token creates guilds there.
    const created = await ok(b, { token: join.token }, "POST", "/api/guilds", { name: "Made far", slug: "made_far" });
    assert.equal(created.guild.slug, "made_far");
    const { invites } = await ok(b, bOwner, "GET", `/api/guilds/${guild.id}/invites`);
    assert.equal(invites[0].uses_count, 1);
  });
});
