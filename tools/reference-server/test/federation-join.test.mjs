import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

let home;
let remote;
let user;
let remoteOwner;
let remoteHost;
before(async () => {
  [home, remote] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true })]);
  user = await registerVerified(home, fresh("traveller"));
  remoteOwner = await registerVerified(remote, fresh("remote"));
  remoteHost = (await remote.control.settings()).hostname;
});
after(async () => {
  await Promise.all([home?.stop(), remote?.stop()]);
});

describe("joining a guild of another host", () => {
  test("the other host answers a session of an account that calls the home host home", async () => {
    const guild = (await api(remote, "POST", "/api/guilds", { token: remoteOwner.token, body: { name: "Far", slug: "far_away" } })).body.guild;
    await remote.control.clearRequests();
    const join = await api(home, "POST", "/api/federation/join-guild", {
      token: user.token,
      body: { host: remoteHost, slug: "far_away", target: "guild" },
    });
    assert.equal(join.status, 200, JSON.stringify(join.body));
    assert.deepEqual(join.body.host, { hostname: remoteHost, login: remoteHost, display_name: "Tuvimo Local", api_base_url: remote.baseUrl });
    assert.equal(join.body.guild.id, guild.id);

    const profile = await api(remote, "GET", "/api/profile", { token: join.body.token });
    const homeSettings = await home.control.settings();
    assert.equal(profile.body.user.origin_user_id, user.user.id);
    assert.equal(profile.body.user.home_host, homeSettings.hostname);
    assert.equal(profile.body.user.home_api_base_url, home.baseUrl);
    assert.equal(profile.body.user.hostname, remoteHost);
    // That account is deleted on its home host, not here.
    const deletion = await api(remote, "GET", "/api/account/deletion", { token: join.body.token });
    assert.deepEqual([deletion.body.can_delete, deletion.body.home_host], [false, homeSettings.hostname]);
    const atHome = await api(home, "GET", "/api/account/deletion", { token: user.token });
    assert.deepEqual([atHome.body.can_delete, "home_host" in atHome.body], [true, false]);
    const guilds = await api(remote, "GET", "/api/guilds", { token: join.body.token });
    assert.deepEqual(guilds.body.guilds.map((g) => g.slug), ["far_away"]);

    // The home token never reached the other host.
    const seen = await remote.control.requests();
    assert.ok(seen.every((r) => r.auth !== "invalid"), JSON.stringify(seen));

    // A second join reuses the same local account.
    const again = await api(home, "POST", "/api/federation/join-guild", { token: user.token, body: { host: remoteHost, slug: "far_away" } });
    const second = await api(remote, "GET", "/api/profile", { token: again.body.token });
    assert.equal(second.body.user.id, profile.body.user.id);
  });

  test("an invite of the other host joins too; unknown targets carry the other host's error", async () => {
    const guild = (await api(remote, "POST", "/api/guilds", { token: remoteOwner.token, body: { name: "By invite" } })).body.guild;
    const { code } = (await api(remote, "POST", `/api/guilds/${guild.id}/invites`, { token: remoteOwner.token, body: {} })).body;
    const join = await api(home, "POST", "/api/federation/join-guild", {
      token: user.token,
      body: { host: remoteHost, slug: code, target: "invite" },
    });
    assert.equal(join.status, 200, JSON.stringify(join.body));
    assert.equal(join.body.guild.id, guild.id);
    const missing = await api(home, "POST", "/api/federation/join-guild", { token: user.token, body: { host: remoteHost, slug: "no_such_guild" } });
    assert.deepEqual([missing.status, missing.body.error], [404, "Guild not found"]);
    const pub = await api(home, "POST", "/api/federation/join-guild", { token: user.token, body: { host: remoteHost, slug: "x", target: "public" } });
    assert.deepEqual([pub.status, pub.body.error], [404, "Community not found"]);
  });

  test("assertions that are forged, stale or not from the claimed home are refused", async () => {
    await api(remote, "POST", "/api/guilds", { token: remoteOwner.token, body: { name: "Guarded", slug: "guarded" } });
    const homeHost = (await home.control.settings()).hostname;
    const payload = {
      v: 1,
      home_host: homeHost,
      home_api_base_url: home.baseUrl,
      origin_user_id: 1,
      username: "mallory",
      display_name: null,
      target_host: remoteHost,
      slug: "guarded",
      target: "guild",
      iat: Math.floor(Date.now() / 1000),
      nonce: "n1",
    };
    const encode = (p) => Buffer.from(JSON.stringify(p)).toString("base64url");
    const forged = await api(remote, "POST", "/federation/v1/join", {
      body: { assertion: encode(payload), signature: Buffer.alloc(64).toString("base64") },
    });
    assert.deepEqual([forged.status, forged.body.error], [403, "Bad assertion signature"]);
    // A home address that is not the home host's own.
    const elsewhere = await api(remote, "POST", "/federation/v1/join", {
      body: { assertion: encode({ ...payload, home_api_base_url: remote.baseUrl }), signature: "x" },
    });
    assert.equal(elsewhere.status, 403);
    const stale = await api(remote, "POST", "/federation/v1/join", {
      body: { assertion: encode({ ...payload, iat: payload.iat - 3600 }), signature: "x" },
    });
    assert.deepEqual([stale.status, stale.body.error], [403, "Assertion expired"]);
  });

  test("share keys of the other host are previewed there and marked with it", async () => {
    const guild = (await api(remote, "POST", "/api/guilds", { token: remoteOwner.token, body: { name: "Shown far", slug: "shown_far" } })).body.guild;
    const { code } = (await api(remote, "POST", `/api/guilds/${guild.id}/invites`, { token: remoteOwner.token, body: {} })).body;
    const host = { hostname: remoteHost, login: remoteHost, display_name: "Tuvimo Local", api_base_url: remote.baseUrl };
    const slug = await api(home, "GET", `/api/preview/${encodeURIComponent(`shown_far#${remoteHost}`)}`);
    assert.deepEqual([slug.body.type, slug.body.id, slug.body.host], ["guild", guild.id, host]);
    const invite = await api(home, "GET", `/api/invites/${encodeURIComponent(`${code}#${remoteHost}`)}/preview`);
    assert.deepEqual([invite.body.id, invite.body.host], [guild.id, host]);
    assert.equal((await api(home, "GET", `/api/preview/${encodeURIComponent(`nothing_here#${remoteHost}`)}`)).status, 404);
  });

  test("an unreachable host gives a gateway error", async () => {
    const join = await api(home, "POST", "/api/federation/join-guild", {
      token: user.token,
      body: { host: "127.0.0.1:1", slug: "far_away" },
    });
    assert.equal(join.status, 502);
  });
});
