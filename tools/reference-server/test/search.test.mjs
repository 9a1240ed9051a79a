import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

// Two hosts: A lists B and a host that never answers in its catalogue.
let a;
let b;
let ann;
let bob;
let cara;
let bHost;
const DEAD = { hostname: "dead.invalid", login: "dead.invalid", display_name: "Dead", api_base_url: "http://127.0.0.1:9" };

before(async () => {
  [a, b] = await Promise.all([startReferenceServer({ quiet: true }), startReferenceServer({ quiet: true })]);
  [ann, bob, cara] = await Promise.all([registerVerified(a, fresh("ann")), registerVerified(a, fresh("bob")), registerVerified(a, fresh("cara"))]);
  bHost = (await b.control.settings()).hostname;
  await a.control.setCatalog([{ hostname: bHost, login: bHost, display_name: "Murr host", api_base_url: b.baseUrl, verified: true }, DEAD]);
});
after(() => Promise.all([a?.stop(), b?.stop()]));

const ok = async (server, who, method, path, body) => {
  const r = await api(server, method, path, { token: who.token, body });
  assert.ok(r.status < 300, `${method} ${path}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body;
};
const search = (who, params, server = a) => api(server, "GET", `/api/search?${new URLSearchParams(params)}`, { token: who.token });
const found = async (who, params) => {
  const r = await search(who, params);
  assert.equal(r.status, 200, JSON.stringify(r.body));
  return r.body;
};
const ids = (list) => (list ?? []).map((e) => e.id).sort((x, y) => x - y);

describe("search on one host", () => {
  let open;
  let hidden;
  let general;
  let secret;
  let dm;
  let pub;
  const posts = {};
  before(async () => {
    open = (await ok(a, ann, "POST", "/api/guilds", { name: "Котики", slug: "murr_open" })).guild;
    hidden = (await ok(a, ann, "POST", "/api/guilds", { name: "Котики тайные", slug: "murr_hidden", searchable: false })).guild;
    const channels = (await ok(a, ann, "GET", `/api/guilds/${open.id}/channels`)).channels.filter((c) => c.type === "text");
    general = channels[0];
    await ok(a, ann, "POST", "/api/channels", { guild_id: open.id, name: "котики-штаб", type: "text" });
    secret = (await ok(a, ann, "GET", `/api/guilds/${open.id}/channels`)).channels.find((c) => c.name === "котики-штаб");
    await ok(a, ann, "PATCH", `/api/channels/${secret.id}`, { permissions: { access: { mode: "restricted" } } });
    await ok(a, bob, "POST", `/api/guilds/${open.id}/join`, {});
    dm = (await ok(a, ann, "POST", "/api/direct-messages", { user_id: bob.user.id })).channel_id;
    pub = (await ok(a, ann, "POST", "/api/publics", { title: "Кошачий вестник", slug: "murr_news" })).public;
    await ok(a, cara, "POST", `/api/publics/${pub.id}/subscribe`, {});
    posts.public = (await ok(a, ann, "POST", `/api/publics/${pub.id}/messages`, { content: "Котики в новостях" })).message.id;

    const { files } = await a.control.seedMessaging({
      files: [
        { uploader_id: ann.user.id, file_name: "murr.png", mime_type: "image/png", s3_url: "/uploads/murr.png" },
        { uploader_id: ann.user.id, file_name: "voice-murr.ogg", mime_type: "audio/ogg", file_type: "voice" },
        { uploader_id: ann.user.id, file_name: "murr-song.mp3", mime_type: "audio/mpeg" },
        { uploader_id: ann.user.id, file_name: "murr.pdf", mime_type: "application/pdf" },
      ],
    });
    await a.control.seedMessaging({
      messages: [
        { channel_id: general.id, user_id: ann.user.id, content: "котики мурлычут в общем", file_ids: files },
        { channel_id: secret.id, user_id: ann.user.id, content: "котики в штабе" },
        { channel_id: dm, user_id: bob.user.id, content: "Личные КОТИКИ" },
        { channel_id: general.id, user_id: ann.user.id, content: "котики удалённые", is_deleted: true },
      ],
    });
    // The restricted channel is closed to a plain member, as the search must be.
    assert.equal((await api(a, "GET", `/api/channels/${secret.id}/messages`, { token: bob.token })).status, 403);
  });

  test("each caller finds only what they may read", async () => {
    const byAnn = await found(ann, { q: "котики" });
    const byBob = await found(bob, { q: "КОТИКИ" });
    const byCara = await found(cara, { q: "котики" });
    const contents = (r) => r.messages.map((m) => m.content).sort();

    assert.deepEqual(contents(byAnn), ["Котики в новостях", "Личные КОТИКИ", "котики в штабе", "котики мурлычут в общем"]);
    assert.deepEqual(ids(byAnn.guilds), [open.id, hidden.id]);
    assert.deepEqual(byAnn.channels.map((c) => [c.name, c.guild_id, c.guild_name]), [["котики-штаб", open.id, "Котики"]]);

    // A member without the channel's right, the direct chat's partner, no public subscription.
    assert.deepEqual(contents(byBob), ["Личные КОТИКИ", "котики мурлычут в общем"]);
    assert.deepEqual(ids(byBob.guilds), [open.id]);
    assert.deepEqual(byBob.channels, []);
    // An outsider: the searchable guild, the subscribed public's post, nothing else.
    assert.deepEqual(contents(byCara), ["Котики в новостях"]);
    assert.deepEqual(ids(byCara.guilds), [open.id]);

    const general_ = byBob.messages.find((m) => m.channel_id === general.id);
    assert.equal(general_.guild_id, open.id);
    const direct = byBob.messages.find((m) => m.channel_id === dm);
    assert.equal(direct.guild_id, null);
    const post = byCara.messages[0];
    assert.deepEqual([post.id, post.public_id, post.channel_id], [posts.public, pub.id, undefined]);
    assert.deepEqual(byCara.publics.map((p) => [p.id, p.slug, p.subscriber_count]), []);
    assert.deepEqual((await found(cara, { q: "вестник" })).publics.map((p) => [p.id, p.slug, p.subscriber_count]), [[pub.id, "murr_news", 2]]);
  });

  test("files by kind, each with the message it belongs to", async () => {
    const all = await found(bob, { q: "murr", types: "photos,music,voice" });
    assert.deepEqual(all.files.map((f) => [f.file_name, f.type]).sort(), [
      ["murr-song.mp3", "audio"],
      ["murr.png", "photo"],
      ["voice-murr.ogg", "voice"],
    ]);
    const photo = all.files.find((f) => f.type === "photo");
    assert.equal(photo.channel_id, general.id);
    assert.equal(photo.guild_id, open.id);
    assert.equal(typeof photo.message_id, "number");
    assert.deepEqual(all.users, []);
    assert.deepEqual(all.messages, []);
    assert.deepEqual((await found(bob, { q: "murr", types: "photos" })).files.map((f) => f.file_name), ["murr.png"]);
    assert.deepEqual((await found(cara, { q: "murr", types: "photos,music,voice" })).files, []);
  });

  test("a context narrows messages to the conversation, and lists nothing else", async () => {
    const inDm = await found(bob, { q: "котики", channel_id: dm, types: "messages,photos,music,voice" });
    assert.deepEqual(inDm.messages.map((m) => m.channel_id), [dm]);
    const inGuild = await found(ann, { q: "котики", guild_id: open.id, channel_id: general.id });
    assert.deepEqual(inGuild.messages.map((m) => m.content), ["котики мурлычут в общем"]);
    assert.deepEqual([inGuild.guilds, inGuild.users, inGuild.publics], [[], [], []]);
    // A public is read by anyone signed in; a guild or chat of others gives nothing.
    const inPublic = await found(bob, { q: "котики", public_id: pub.id });
    assert.deepEqual(inPublic.messages.map((m) => m.public_id), [pub.id]);
    assert.deepEqual((await found(cara, { q: "котики", guild_id: open.id })).messages, []);
    assert.deepEqual((await found(cara, { q: "котики", channel_id: dm })).messages, []);
  });

  test("people follow their search privacy", async () => {
    const dora = await registerVerified(a, fresh("murrdora"));
    const eve = await registerVerified(a, fresh("murreve"));
    await ok(a, dora, "PUT", "/api/profile", { privacy_search: "friends" });
    await ok(a, eve, "PUT", "/api/profile", { privacy_search: "nobody" });
    const seen = async (who) => (await found(who, { q: "murr", types: "users" })).users.map((u) => u.username);
    assert.deepEqual((await seen(ann)).sort(), []);
    const { request } = await ok(a, ann, "POST", "/api/friends/request", { user_id: dora.user.id });
    await ok(a, dora, "POST", `/api/friends/request/${request.id}/accept`, {});
    assert.deepEqual(await seen(ann), [dora.username]);
    assert.deepEqual(await seen(eve), [eve.username]);
    assert.deepEqual(await seen(bob), []);
  });

  test("an empty query is refused and a missing sign-in too", async () => {
    for (const q of ["", "   "]) {
      const r = await search(ann, { q });
      assert.deepEqual([r.status, r.body.error], [400, "q must not be empty"]);
    }
    assert.equal((await api(a, "GET", "/api/search")).status, 401);
    assert.equal((await api(a, "GET", "/api/search?q=x", { token: ann.token })).status, 200);
  });
});

describe("federated search", () => {
  let farGuild;
  before(async () => {
    const owner = await registerVerified(b, fresh("purrowner"));
    farGuild = (await ok(b, owner, "POST", "/api/guilds", { name: "Purr far", slug: "purr_far" })).guild;
    await ok(b, owner, "POST", "/api/guilds", { name: "Purr closed", slug: "purr_closed", searchable: false });
    const shy = await registerVerified(b, fresh("purrshy"));
    await ok(b, shy, "PUT", "/api/profile", { privacy_search: "friends" });
  });

  test("the catalogue's hosts answer tagged with their host; one that does not is named", async () => {
    const r = await found(ann, { q: "purr", federation: "1" });
    assert.deepEqual(r.guilds.map((g) => [g.id, g.slug, g.host.hostname, g.host.api_base_url]), [[farGuild.id, "purr_far", bHost, b.baseUrl]]);
    assert.deepEqual(r.users.map((u) => [u.username.startsWith("purrowner"), u.host.hostname, u.hostname]), [[true, bHost, bHost]]);
    assert.deepEqual(r.federation, { unavailable_hosts: ["dead.invalid"] });

    const hosts = await found(ann, { q: "murr host", federation: "1", types: "hosts" });
    assert.deepEqual(hosts.hosts.map((h) => [h.hostname, h.display_name, h.api_base_url, h.verified]), [[bHost, "Murr host", b.baseUrl, true]]);
    // Hosts alone ask no other host.
    assert.deepEqual(hosts.federation.unavailable_hosts, []);

    const local = await found(ann, { q: "purr" });
    assert.deepEqual([local.guilds, local.users, local.hosts, local.federation], [[], [], undefined, undefined]);
  });

  test("what another host is told holds no private guild, hidden person or message", async () => {
    const r = await api(b, "GET", "/federation/v1/search?q=purr");
    assert.equal(r.status, 200);
    assert.deepEqual(r.body.guilds.map((g) => g.slug), ["purr_far"]);
    assert.deepEqual(r.body.users.map((u) => u.username.replace(/\d+_\d+$/, "")), ["purrowner"]);
    assert.deepEqual(Object.keys(r.body).sort(), ["guilds", "publics", "users"]);
  });
});
