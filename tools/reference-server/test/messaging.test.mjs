import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import Database from "better-sqlite3";
import { api, startReferenceServer } from "./helpers.mjs";

let server;
let ann;
let bob;
let eve;
let chat;

const signIn = async (email) => (await server.control.signIn(email)).token;

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const seeded = await server.control.seedMessaging({
    users: [
      { email: "ann@msg.test", username: "ann_m", display_name: "Ann" },
      { email: "bob@msg.test", username: "bob_m" },
      { email: "eve@msg.test", username: "eve_m" },
    ],
  });
  const [annId, bobId] = seeded.users;
  ann = { id: annId, token: await signIn("ann@msg.test") };
  bob = { id: bobId, token: await signIn("bob@msg.test") };
  eve = { id: seeded.users[2], token: await signIn("eve@msg.test") };
  const opened = await api(server, "POST", "/api/direct-messages", { token: ann.token, body: { user_id: bobId } });
  assert.equal(opened.status, 200, JSON.stringify(opened.body));
  chat = opened.body.channel_id;
});
after(() => server?.stop());

describe("direct chats and message pages", () => {
  test("one chat per pair however often asked, listed for both, readable only by its participants", async () => {
    const again = await api(server, "POST", "/api/direct-messages", { token: bob.token, body: { user_id: ann.id } });
    assert.equal(again.body.channel_id, chat);
    const own = await api(server, "POST", "/api/direct-messages", { token: ann.token, body: { user_id: ann.id } });
    assert.notEqual(own.body.channel_id, chat);
    const list = await api(server, "GET", "/api/users/direct-messages", { token: ann.token });
    assert.deepEqual(list.body.groups, []);
    assert.deepEqual(new Set(list.body.users.map((u) => `${u.id}:${u.channel_id}`)), new Set([`${bob.id}:${chat}`, `${ann.id}:${own.body.channel_id}`]));
    const channel = await api(server, "GET", `/api/channels/${chat}`, { token: bob.token });
    assert.equal(channel.body.type, "dm");
    assert.equal(channel.body.recipient.id, ann.id);
    assert.equal((await api(server, "GET", `/api/channels/${chat}`, { token: eve.token })).status, 403);
    assert.equal((await api(server, "GET", `/api/channels/${chat}/messages`, { token: eve.token })).status, 403);
    assert.equal((await api(server, "GET", `/api/users/direct-messages`, { token: eve.token })).body.users.length, 0);
    assert.deepEqual((await api(server, "GET", "/api/publics/subscriptions", { token: eve.token })).body, { publics: [] });
  });

  test("pages: the newest in ascending order, before_id, the cap of 100, clear refusals", async () => {
    const seeded = await server.control.seedMessaging({ generate: [{ channel_id: chat, count: 150, user_ids: [ann.id, bob.id] }] });
    const first = seeded.first_message_id;
    const page = async (query, token = ann.token) => api(server, "GET", `/api/channels/${chat}/messages${query}`, { token });
    const newest = await page("?limit=30");
    assert.deepEqual(newest.body.messages.map((m) => m.id), Array.from({ length: 30 }, (_, i) => first + 120 + i));
    assert.equal(newest.body.messages[0].content, "message 121");
    assert.equal((await page("")).body.messages.length, 50);
    const older = await page(`?limit=100&before_id=${first + 120}`);
    assert.deepEqual([older.body.messages.length, older.body.messages[0].id, older.body.messages.at(-1).id], [100, first + 20, first + 119]);
    assert.equal((await page(`?limit=100&before_id=${first + 5}`)).body.messages.length, 5);
    for (const [query, status] of [
      ["?limit=0", 400],
      ["?limit=101", 400],
      ["?limit=1000", 400],
      ["?limit=abc", 400],
      ["?before_id=-1", 400],
      ["?before_id=1.5", 400],
    ]) {
      const r = await page(query);
      assert.equal(r.status, status, query);
      assert.equal(typeof r.body.error, "string");
    }
    for (const [route, status, who = ann] of [
      ["/api/channels/abc/messages", 400],
      ["/api/channels/0/messages", 400],
      ["/api/channels/99999999/messages", 404],
      ["/api/messages/-4", 400],
      ["/api/messages/99999999", 404],
      [`/api/messages/${first}`, 404, eve],
      [`/api/messages/${first}/files`, 404, eve],
      [`/api/messages/${first}/history`, 404, eve],
      ["/api/files/99999999", 404],
    ]) {
      const r = await api(server, "GET", route, { token: who.token });
      assert.equal(r.status, status, route);
      assert.equal(typeof r.body.error, "string", route);
    }
  });

  test("messages carry their files in order, deleted ones keep only their place; files follow access", async () => {
    const seeded = await server.control.seedMessaging({
      files: [
        { uploader_id: ann.id, file_name: "b.png", mime_type: "image/png", file_size: 10 },
        { uploader_id: ann.id, file_name: "a.pdf", mime_type: "application/pdf" },
      ],
    });
    const [png, pdf] = seeded.files;
    const made = await server.control.seedMessaging({
      messages: [
        { channel_id: chat, user_id: ann.id, content: "files", file_ids: [pdf, png], created_at: "2026-02-01T10:00:00Z" },
        { channel_id: chat, user_id: bob.id, content: "secret", is_deleted: true, file_ids: [png] },
      ],
    });
    const withFiles = made.first_message_id;
    const one = await api(server, "GET", `/api/messages/${withFiles}`, { token: bob.token });
    assert.deepEqual(one.body.message.file_ids, [pdf, png]);
    assert.deepEqual(one.body.message.files.map((f) => f.file_name), ["a.pdf", "b.png"]);
    assert.equal(one.body.message.created_at, "2026-02-01T10:00:00.000Z");
    const deleted = await api(server, "GET", `/api/messages/${made.last_message_id}`, { token: bob.token });
    assert.deepEqual([deleted.body.message.is_deleted, deleted.body.message.content, deleted.body.message.file_ids], [true, "", []]);
    assert.deepEqual((await api(server, "GET", `/api/messages/${withFiles}/files`, { token: bob.token })).body.files.map((f) => f.id), [pdf, png]);
    assert.equal((await api(server, "GET", `/api/files/${png}`, { token: bob.token })).body.file.mime_type, "image/png");
    assert.equal((await api(server, "GET", `/api/files/${png}`, { token: eve.token })).status, 404);
    assert.deepEqual((await api(server, "GET", `/api/messages/${withFiles}/history`, { token: bob.token })).body, { history: [] });

    await server.control.setMessagingSettings({ omit_files: true });
    try {
      const bare = await api(server, "GET", `/api/messages/${withFiles}`, { token: bob.token });
      assert.deepEqual(bare.body.message.file_ids, [pdf, png]);
      assert.equal("files" in bare.body.message, false);
    } finally {
      await server.control.setMessagingSettings({ omit_files: false });
    }
  });

  test("call events take the three call subtypes only; link previews come from fixtures", async () => {
    const ended = await api(server, "POST", `/api/channels/${chat}/messages/call-event`, { token: ann.token, body: { subtype: "call_ended", duration: 61.4 } });
    assert.equal(ended.status, 200, JSON.stringify(ended.body));
    assert.deepEqual([ended.body.message.message_subtype, ended.body.message.content], ["call_ended", "61"]);
    // The directory previews each chat by its newest message that is not deleted, for both sides.
    const previewOf = async (token) => (await api(server, "GET", "/api/users/direct-messages", { token })).body.users.find((u) => u.channel_id === chat).last_message;
    for (const token of [ann.token, bob.token]) {
      assert.deepEqual(await previewOf(token), { id: ended.body.message.id, content: "61", created_at: ended.body.message.created_at, user_id: ann.id, file_ids: [], message_subtype: "call_ended" });
    }
    assert.equal((await api(server, "DELETE", `/api/messages/${ended.body.message.id}?mode=soft`, { token: ann.token })).status, 200);
    const earlier = await previewOf(bob.token);
    assert.ok(earlier.id < ended.body.message.id && earlier.message_subtype === null, JSON.stringify(earlier));
    for (const subtype of ["video_note", "guild_member_join", "", 5]) {
      const r = await api(server, "POST", `/api/channels/${chat}/messages/call-event`, { token: ann.token, body: { subtype } });
      assert.equal(r.status, 400, String(subtype));
    }
    assert.equal((await api(server, "POST", `/api/channels/${chat}/messages/call-event`, { token: eve.token, body: { subtype: "call_missed" } })).status, 403);

    await server.control.setLinkPreviews({ "https://example.test/a": { title: "A" } });
    const preview = async (url) => api(server, "GET", `/api/link-preview?url=${encodeURIComponent(url)}`, { token: ann.token });
    assert.deepEqual((await preview("https://example.test/a")).body, { title: "A" });
    assert.equal((await preview("https://example.test/none")).body, null);
    assert.equal((await preview("file:///etc/passwd")).status, 400);
  });

  test("seeds 100,000 messages in one transaction and pages through them", async () => {
    const started = Date.now();
    const big = (await api(server, "POST", "/api/direct-messages", { token: eve.token, body: { user_id: bob.id } })).body.channel_id;
    const seeded = await server.control.seedMessaging({ generate: [{ channel_id: big, count: 100_000, user_ids: [eve.id, bob.id] }] });
    assert.equal(seeded.messages, 100_000);
    console.log(`seeded 100,000 messages in ${Date.now() - started} ms`);
    const newest = await api(server, "GET", `/api/channels/${big}/messages?limit=100`, { token: bob.token });
    assert.equal(newest.body.messages.at(-1).id, seeded.last_message_id);
    assert.equal(newest.body.messages.at(-1).content, "message 100000");
  });

  test("request log entries carry their end time", async () => {
    await server.control.clearRequests();
    await api(server, "GET", "/api/publics/subscriptions", { token: ann.token });
    const [entry] = await server.control.requests({ path: "/api/publics/subscriptions" });
    assert.ok(Date.parse(entry.ended_at) >= Date.parse(entry.at));
  });
});

test("a database on disk made before direct chats is migrated in place", async () => {
  const dir = await mkdtemp(path.join(tmpdir(), "tuvimo-migrate-"));
  const file = path.join(dir, "old.sqlite");
  try {
    const old = new Database(file);
    old.exec(`
      CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
      CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, username TEXT NOT NULL UNIQUE,
        display_name TEXT, password_hash TEXT NOT NULL, email_verified INTEGER NOT NULL DEFAULT 0, registration_token_hash TEXT,
        locale TEXT, bio TEXT, status TEXT NOT NULL DEFAULT 'online', created_at TEXT NOT NULL, deleted_at TEXT);
      CREATE TABLE guilds (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, slug TEXT UNIQUE, owner_id INTEGER NOT NULL,
        description TEXT, avatar_url TEXT, banner_url TEXT, created_at TEXT NOT NULL);
      CREATE TABLE channels (id INTEGER PRIMARY KEY AUTOINCREMENT, guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        name TEXT NOT NULL, type TEXT NOT NULL, position INTEGER NOT NULL);
      INSERT INTO users (email, username, password_hash, email_verified, created_at) VALUES ('o@x.test', 'old_owner', 'x', 1, '2026-01-01');
      INSERT INTO guilds (name, owner_id, created_at) VALUES ('Old', 1, '2026-01-01');
      INSERT INTO channels (guild_id, name, type, position) VALUES (1, 'general', 'text', 0);
    `);
    old.close();
    const disk = await startReferenceServer({ quiet: true, db: file });
    try {
      const other = await disk.control.createUser({ email: "p@x.test", username: "peer_x", password: "correct horse 1" });
      const token = (await disk.control.signIn("o@x.test")).token;
      const opened = await api(disk, "POST", "/api/direct-messages", { token, body: { user_id: other.id } });
      assert.equal(opened.status, 200, JSON.stringify(opened.body));
      assert.equal(opened.body.channel_id, 2);
    } finally {
      await disk.stop();
    }
    const reopened = new Database(file);
    assert.deepEqual(reopened.prepare("SELECT name FROM channels ORDER BY id").all().map((r) => r.name), ["general", ""]);
    assert.equal(reopened.prepare("SELECT value FROM meta WHERE key = 'schema_version:messaging'").get().value, "2");
    reopened.close();
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
