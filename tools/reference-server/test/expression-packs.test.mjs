import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

// A real 2×2 PNG and a GIF header: enough for the format checks.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR42mP8z8DAwMDAxAAFAA0cAQFwq9BEAAAAAElFTkSuQmCC";
const GIF = Buffer.from("GIF89a\x01\x00\x01\x00\x00\x00\x00;", "latin1").toString("base64");

describe("expression packs", () => {
  let server;
  let ann;
  let bob;
  before(async () => {
    server = await startReferenceServer({ quiet: true });
    [ann, bob] = [await registerVerified(server, fresh("pack")), await registerVerified(server, fresh("pack"))];
  });
  after(() => server?.stop());

  const call = (who, method, path, body) => api(server, method, path, { token: who?.token, body });
  const newPack = async (who, title = "Cats", kind = "emoji") => (await call(who, "POST", "/api/expression-packs", { title, kind })).body.pack;

  test("a pack is created, filled, renamed and read back; only its owner changes it", async () => {
    const pack = await newPack(ann);
    assert.deepEqual({ title: pack.title, kind: pack.kind, items: pack.items, owner: pack.owner_id }, { title: "Cats", kind: "emoji", items: [], owner: ann.user.id });
    const added = await call(ann, "POST", `/api/expression-packs/${pack.id}/items`, { name: "smile", data: PNG });
    assert.equal(added.status, 200, JSON.stringify(added.body));
    assert.equal((await call(ann, "PATCH", `/api/expression-packs/${pack.id}`, { title: "Dogs" })).status, 200);
    const renamed = await call(ann, "PATCH", `/api/expression-packs/${pack.id}/items/${added.body.item.id}`, { name: "grin" });
    assert.deepEqual(renamed.body.item, { id: added.body.item.id, name: "grin" });

    const list = (await call(ann, "GET", "/api/expression-packs")).body.packs;
    const mine = list.find((p) => p.id === pack.id);
    assert.equal(mine.title, "Dogs");
    assert.deepEqual(mine.items, [{ id: added.body.item.id, name: "grin" }]);
    assert.equal((await call(bob, "GET", "/api/expression-packs")).body.packs.some((p) => p.id === pack.id), false);

    for (const [method, path, body] of [
      ["PATCH", `/api/expression-packs/${pack.id}`, { title: "Mine" }],
      ["DELETE", `/api/expression-packs/${pack.id}`],
      ["POST", `/api/expression-packs/${pack.id}/items`, { name: "x", data: PNG }],
      ["DELETE", `/api/expression-packs/${pack.id}/items/${added.body.item.id}`],
      ["POST", `/api/expression-packs/${pack.id}/share`, {}],
    ]) {
      assert.equal((await call(bob, method, path, body)).status, 403, `${method} ${path}`);
    }
    assert.equal((await call(null, "GET", "/api/expression-packs")).status, 401);
    for (const body of [{ title: "", kind: "emoji" }, { title: "x".repeat(81), kind: "emoji" }, { title: "A", kind: "gif" }]) {
      assert.equal((await call(ann, "POST", "/api/expression-packs", body)).status, 400, JSON.stringify(body).slice(0, 40));
    }
  });

  test("images are public at their address, with preview headers and their pack's details", async () => {
    const pack = await newPack(ann, "Faces", "sticker");
    const still = (await call(ann, "POST", `/api/expression-packs/${pack.id}/items`, { name: "still", data: PNG })).body.item;
    const moving = (await call(ann, "POST", `/api/expression-packs/${pack.id}/items`, { name: "moving", data: GIF })).body.item;

    const image = await fetch(`${server.baseUrl}/api/expressions/sticker/${still.id}/image?preview=1`, { headers: { Origin: "https://web.example" } });
    assert.equal(image.status, 200);
    assert.equal(image.headers.get("content-type"), "image/png");
    assert.equal(image.headers.get("x-tuvimo-static-preview"), "1");
    assert.equal(image.headers.get("x-tuvimo-animated"), "0");
    assert.equal(image.headers.get("access-control-allow-origin"), "*");
    assert.match(image.headers.get("cache-control"), /max-age/);
    assert.deepEqual(Buffer.from(await image.arrayBuffer()), Buffer.from(PNG, "base64"));

    const gif = await fetch(`${server.baseUrl}/api/expressions/sticker/${moving.id}/image?preview=animated`);
    assert.equal(gif.headers.get("x-tuvimo-animated"), "1");
    assert.equal(gif.headers.get("x-tuvimo-static-preview"), null);
    // The kind is part of the address.
    assert.equal((await fetch(`${server.baseUrl}/api/expressions/emoji/${still.id}/image`)).status, 404);

    const info = await call(null, "GET", `/api/expressions/sticker/${still.id}/info`);
    assert.deepEqual(info.body.item, { name: "still", kind: "sticker", packTitle: "Faces", ownerName: ann.username, ownerId: ann.user.id, packId: pack.id });
    const preview = await call(null, "GET", `/api/expression-packs/${pack.id}/preview`);
    assert.deepEqual(preview.body.pack.items.map((i) => i.name), ["still", "moving"]);
  });

  test("uploads refuse bad files with a message naming the problem, and a full pack", async () => {
    const pack = await newPack(ann, "Checks");
    const cases = [
      [{ name: "a", data: Buffer.from("plain text, not an image").toString("base64") }, 422, /image format/i],
      [{ name: "a", data: "" }, 400, /image/i],
      [{ name: "a", data: "@@not base64@@" }, 400, /Base64/],
      [{ name: "a", data: Buffer.alloc(8 * 1024 * 1024 + 10, 0x89).toString("base64") }, 413, /8 MB/],
    ];
    for (const [body, status, message] of cases) {
      const res = await call(ann, "POST", `/api/expression-packs/${pack.id}/items`, body);
      assert.equal(res.status, status, JSON.stringify(res.body));
      assert.match(res.body.error, message);
    }
    // One that names no file problem: the pack is gone.
    const missing = await call(ann, "POST", `/api/expression-packs/999999/items`, { name: "a", data: PNG });
    assert.equal(missing.status, 404);
    assert.doesNotMatch(missing.body.error, /image|png|large/i);

    for (let i = 0; i < 100; i++) assert.equal((await call(ann, "POST", `/api/expression-packs/${pack.id}/items`, { name: `n${i}`, data: PNG })).status, 200);
    const full = await call(ann, "POST", `/api/expression-packs/${pack.id}/items`, { name: "extra", data: PNG });
    assert.equal(full.status, 400);
    assert.match(full.body.error, /full/);
  });

  test("a share link resolves without sign-in; rotating replaces it and revoking ends it", async () => {
    const pack = await newPack(ann, "Shared");
    await call(ann, "POST", `/api/expression-packs/${pack.id}/items`, { name: "one", data: PNG });
    const first = (await call(ann, "POST", `/api/expression-packs/${pack.id}/share`, { rotate: false })).body.share.token;
    assert.match(first, /^[A-Za-z0-9_-]{16,64}$/);
    assert.equal((await call(ann, "POST", `/api/expression-packs/${pack.id}/share`, { rotate: false })).body.share.token, first);
    const share = (await call(null, "GET", `/api/pack-shares/${first}`)).body.share;
    assert.deepEqual({ packId: share.packId, title: share.title, kind: share.kind, authorId: share.authorId, itemCount: share.itemCount }, { packId: pack.id, title: "Shared", kind: "emoji", authorId: ann.user.id, itemCount: 1 });

    const rotated = (await call(ann, "POST", `/api/expression-packs/${pack.id}/share`, { rotate: true })).body.share.token;
    assert.notEqual(rotated, first);
    assert.equal((await call(null, "GET", `/api/pack-shares/${first}`)).status, 404);
    assert.equal((await call(ann, "DELETE", `/api/expression-packs/${pack.id}/share`)).status, 200);
    assert.equal((await call(null, "GET", `/api/pack-shares/${rotated}`)).status, 404);
    const again = (await call(ann, "POST", `/api/expression-packs/${pack.id}/share`, { rotate: false })).body.share.token;
    assert.notEqual(again, rotated);
  });

  test("subscriptions keep packs of this server and of others by reference", async () => {
    const pack = await newPack(ann, "Local");
    const local = await call(bob, "POST", "/api/expression-pack-subscriptions", { pack_id: pack.id, source_base: "", kind: "emoji", title: "ignored" });
    assert.equal(local.status, 200);
    const remote = await call(bob, "POST", "/api/expression-pack-subscriptions", { pack_id: 7, source_base: "http://127.0.0.1:9/", kind: "sticker", title: "Far" });
    assert.equal(remote.body.subscription.source_base, "http://127.0.0.1:9");
    // Adding twice keeps one.
    await call(bob, "POST", "/api/expression-pack-subscriptions", { pack_id: 7, source_base: "http://127.0.0.1:9", kind: "sticker", title: "Far" });
    const subs = (await call(bob, "GET", "/api/expression-pack-subscriptions")).body.subscriptions;
    assert.deepEqual(subs.map((s) => [s.pack_id, s.source_base, s.title, !!s.pack]), [[pack.id, "", "Local", true], [7, "http://127.0.0.1:9", "Far", false]]);

    for (const source_base of ["http://u:p@host", "https://host/path", "https://host?x=1", "ftp://host", "javascript:alert(1)"]) {
      const res = await call(bob, "POST", "/api/expression-pack-subscriptions", { pack_id: 1, source_base, kind: "emoji", title: "x" });
      assert.equal(res.status, 400, source_base);
      assert.equal(res.body.error, "Invalid expression source");
    }
    assert.equal((await call(ann, "DELETE", `/api/expression-pack-subscriptions/${subs[0].id}`)).status, 404, "someone else's subscription");
    assert.equal((await call(bob, "DELETE", `/api/expression-pack-subscriptions/${subs[0].id}`)).status, 200);
  });

  test("the sticker-set import stub: preview, thumbnails, items and per-item refusals", async () => {
    await api(server, "POST", "/__test/expression-packs/telegram-sets", { body: { name: "Cats", title: "Cats", count: 3, failures: { 1: { status: 422, message: "Animation is longer than 3 s" } } } });
    const preview = await call(ann, "POST", "/api/expression-packs/telegram/preview", { link: "https://t.me/addstickers/Cats" });
    assert.equal(preview.status, 200, JSON.stringify(preview.body));
    assert.equal(preview.body.pack.items.length, 3);
    const { ticket } = preview.body.pack;
    const thumbs = await call(ann, "POST", "/api/expression-packs/telegram/thumbnails", { ticket, indexes: [0, 2, 9] });
    assert.deepEqual(thumbs.body.items.map((i) => i.index), [0, 2]);
    const pack = await newPack(ann, "Cats (1/1)", "sticker");
    const statuses = [];
    for (const index of [0, 1, 2]) statuses.push((await call(ann, "POST", `/api/expression-packs/${pack.id}/telegram-items`, { ticket, index })).status);
    assert.deepEqual(statuses, [200, 422, 200]);
    assert.equal((await call(bob, "POST", `/api/expression-packs/telegram/thumbnails`, { ticket, indexes: [0] })).status, 400, "another user's ticket");
    assert.equal((await call(ann, "POST", "/api/expression-packs/telegram/preview", { link: "https://t.me/addstickers/Nope" })).status, 404);
  });
});
