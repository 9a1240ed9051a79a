import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, startReferenceServer } from "./helpers.mjs";

let server;
let ann;
let bob;
let eve;
let chat;
const ids = {};

const get = (who, path) => api(server, "GET", path, { token: who.token });
const shared = (who, category, extra = "") => get(who, `/api/channels/${chat}/shared-content?category=${category}${extra}`);
const messageIds = (reply) => reply.body.messages.map((m) => m.id);

before(async () => {
  server = await startReferenceServer({ quiet: true });
  const people = await server.control.seedMessaging({
    users: [
      { email: "ann@shared.test", username: "ann_s" },
      { email: "bob@shared.test", username: "bob_s" },
      { email: "eve@shared.test", username: "eve_s" },
    ],
  });
  const [annId, bobId, eveId] = people.users;
  ann = { id: annId, token: (await server.control.signIn("ann@shared.test")).token };
  bob = { id: bobId, token: (await server.control.signIn("bob@shared.test")).token };
  eve = { id: eveId, token: (await server.control.signIn("eve@shared.test")).token };
  chat = (await api(server, "POST", "/api/direct-messages", { token: ann.token, body: { user_id: bobId } })).body.channel_id;
  const files = await server.control.seedMessaging({
    files: [
      { uploader_id: annId, file_name: "sea.png", mime_type: "image/png" },
      { uploader_id: annId, file_name: "clip.mp4", mime_type: "video/mp4" },
      { uploader_id: annId, file_name: "note.webm", mime_type: "video/webm" },
      { uploader_id: annId, file_name: "song.mp3", mime_type: "audio/mpeg" },
      { uploader_id: annId, file_name: "voice-1700000000.webm", mime_type: "audio/webm" },
      { uploader_id: annId, file_name: "Отчёт.pdf", mime_type: "application/pdf" },
    ],
  });
  const [png, mp4, note, mp3, voice, pdf] = files.files;
  const made = await server.control.seedMessaging({
    messages: [
      { channel_id: chat, user_id: annId, content: "photo", file_ids: [png] },
      { channel_id: chat, user_id: annId, content: "clip", file_ids: [mp4] },
      { channel_id: chat, user_id: annId, content: "", file_ids: [note], message_subtype: "video_note" },
      { channel_id: chat, user_id: bobId, content: "song", file_ids: [mp3] },
      { channel_id: chat, user_id: bobId, content: "", file_ids: [voice] },
      { channel_id: chat, user_id: bobId, content: "the report", file_ids: [pdf] },
      { channel_id: chat, user_id: annId, content: "see https://example.test/a and http://example.test/b" },
      { channel_id: chat, user_id: annId, content: "plain words" },
      { channel_id: chat, user_id: annId, content: "gone https://example.test/x", is_deleted: true },
    ],
  });
  const first = made.first_message_id;
  Object.assign(ids, { photo: first, clip: first + 1, note: first + 2, song: first + 3, voice: first + 4, report: first + 5, links: first + 6, plain: first + 7 });
});
after(() => server?.stop());

describe("shared content of a conversation", () => {
  test("each category lists the messages that hold it, newest first, deleted ones never", async () => {
    const cases = [
      ["photos", [ids.photo]],
      ["videos", [ids.clip]],
      ["voice", [ids.voice, ids.note]],
      ["audio", [ids.song]],
      ["files", [ids.report]],
      ["links", [ids.links]],
      ["messages", [ids.plain, ids.links, ids.report, ids.voice, ids.song, ids.note, ids.clip, ids.photo]],
    ];
    for (const [category, expected] of cases) {
      const reply = await shared(bob, category);
      assert.equal(reply.status, 200, category);
      assert.deepEqual(messageIds(reply), expected, category);
      assert.equal(reply.body.next_cursor, null, category);
    }
    const photo = (await shared(ann, "photos")).body.messages[0];
    assert.equal(photo.files[0].file_name, "sea.png");
  });

  test("pages follow the cursor until none is left", async () => {
    const first = await shared(ann, "messages", "&limit=3");
    assert.deepEqual(messageIds(first), [ids.plain, ids.links, ids.report]);
    assert.equal(first.body.next_cursor, String(ids.report));
    const seen = [...messageIds(first)];
    let cursor = first.body.next_cursor;
    while (cursor) {
      const next = await shared(ann, "messages", `&limit=3&before=${cursor}`);
      seen.push(...messageIds(next));
      cursor = next.body.next_cursor;
    }
    assert.equal(seen.length, 8);
    assert.equal(new Set(seen).size, 8);
    // Exactly a page full: no further cursor.
    assert.equal((await shared(ann, "voice", "&limit=2")).body.next_cursor, null);
  });

  test("the search text matches content or file names, letter case aside", async () => {
    assert.deepEqual(messageIds(await shared(ann, "files", "&q=%D0%BE%D0%A2%D0%A7%D0%81%D0%A2")), [ids.report]);
    assert.deepEqual(messageIds(await shared(ann, "messages", "&q=PLAIN")), [ids.plain]);
    assert.deepEqual(messageIds(await shared(ann, "messages", "&q=%25")), []);
  });

  test("bad arguments and outsiders are refused", async () => {
    for (const extra of ["", "&category=pins", "&category=photos&limit=0", "&category=photos&limit=51", "&category=photos&before=x"]) {
      assert.equal((await get(ann, `/api/channels/${chat}/shared-content?${extra.slice(1)}`)).status, 400, extra);
    }
    assert.equal((await shared(eve, "photos")).status, 403);
    assert.equal((await get(ann, "/api/channels/999999/shared-content?category=photos")).status, 404);
    assert.equal((await api(server, "GET", `/api/channels/${chat}/shared-content?category=photos`)).status, 401);
  });

  test("a public lists its posts, not their comments", async () => {
    const pub = (await api(server, "POST", "/api/publics", { token: ann.token, body: { title: "Shared things", comments_enabled: true } })).body.public;
    const image = (await server.control.seedMessaging({ files: [{ uploader_id: ann.id, file_name: "p.png", mime_type: "image/png" }] })).files[0];
    const post = await api(server, "POST", `/api/publics/${pub.id}/messages`, { token: ann.token, body: { content: "post https://example.test", file_ids: [image] } });
    assert.equal(post.status, 200, JSON.stringify(post.body));
    await api(server, "POST", `/api/publics/${pub.id}/subscribe`, { token: bob.token, body: {} });
    const comment = await api(server, "POST", `/api/publics/${pub.id}/messages`, { token: bob.token, body: { content: "https://example.test/c", parent_id: post.body.message.id } });
    assert.equal(comment.status, 200, JSON.stringify(comment.body));
    const links = await get(bob, `/api/publics/${pub.id}/shared-content?category=links`);
    assert.deepEqual(messageIds(links), [post.body.message.id]);
    assert.deepEqual(messageIds(await get(bob, `/api/publics/${pub.id}/shared-content?category=photos`)), [post.body.message.id]);
    assert.equal((await get(bob, "/api/publics/999999/shared-content?category=photos")).status, 404);
  });
});
