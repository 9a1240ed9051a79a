import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { api, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
let ann;
let base;

before(async () => {
  server = await startReferenceServer({ quiet: true });
  ann = await registerVerified(server);
  base = (await api(server, "GET", "/__test/storage")).body.base;
});
after(async () => server?.stop());

const upload = async (name, type, bytes) => {
  const form = new FormData();
  form.append("file", new Blob([bytes], { type }), name);
  const res = await fetch(`${server.baseUrl}/api/files/upload`, { method: "POST", headers: { Authorization: `Bearer ${ann.token}` }, body: form });
  assert.equal(res.status, 200);
  return (await res.json()).file;
};
const keyOf = (file) => file.s3_url.split("/").pop();
const PNG = Buffer.from("89504e470d0a1a0a0000000d4948445200000001000000010806000000", "hex");

describe("storage origin", () => {
  test("stored files live on another loopback origin, by ranges, with CORS except under /plain/", async () => {
    const file = await upload("clip.bin", "application/octet-stream", Buffer.from("0123456789"));
    assert.ok(file.s3_url.startsWith(`${base}/uploads/${file.id}/`), file.s3_url);
    assert.notEqual(new URL(base).origin, new URL(server.baseUrl).origin);
    const origin = "http://127.0.0.1:5555";
    const ranged = await fetch(file.s3_url, { headers: { Origin: origin, Range: "bytes=2-4" } });
    assert.equal(ranged.status, 206);
    assert.equal(ranged.headers.get("content-range"), "bytes 2-4/10");
    assert.equal(ranged.headers.get("access-control-allow-origin"), origin);
    assert.match(ranged.headers.get("access-control-expose-headers"), /Content-Range/);
    assert.equal(await ranged.text(), "234");
    const plain = await fetch(`${base}/plain/uploads/${file.id}/${keyOf(file)}`, { headers: { Origin: origin } });
    assert.equal(plain.status, 200);
    assert.equal(plain.headers.get("access-control-allow-origin"), null);
    assert.equal(await plain.text(), "0123456789");
    for (const wrong of [`${base}/uploads/${file.id}/${"0".repeat(32)}`, `${base}/uploads/${file.id + 999}/${keyOf(file)}`, `${base}/uploads/x/y`]) {
      assert.equal((await fetch(wrong)).status, 404, wrong);
    }
    assert.equal((await fetch(file.s3_url, { headers: { Range: "bytes=20-" } })).status, 416);
    const log = await server.control.requests({ path: "/__storage/*" });
    assert.ok(log.some((e) => e.path === `/__storage/uploads/${file.id}/${keyOf(file)}` && e.status === 206));
  });

  test("the profile-image proxy answers own pictures, refuses other addresses as the probe expects, and can be switched off", async () => {
    const picture = await upload("me.png", "image/png", PNG);
    const text = await upload("note.txt", "text/plain", Buffer.from("not a picture"));
    const avatar = `${base}/avatar/${picture.id}/${keyOf(picture)}.png`;
    const direct = await fetch(avatar);
    assert.equal(direct.status, 200);
    assert.deepEqual(Buffer.from(await direct.arrayBuffer()), PNG);
    const proxy = (url, token = ann.token) => api(server, "GET", `/api/media/profile-image?url=${encodeURIComponent(url)}`, { token });
    const proxied = await fetch(`${server.baseUrl}/api/media/profile-image?url=${encodeURIComponent(avatar)}`, { headers: { Authorization: `Bearer ${ann.token}` } });
    assert.equal(proxied.status, 200);
    assert.equal(proxied.headers.get("content-type"), "image/png");
    assert.equal(proxied.headers.get("cache-control"), "no-store");
    assert.deepEqual(Buffer.from(await proxied.arrayBuffer()), PNG);
    // The probe (an empty address), foreign hosts, other paths and non-pictures: the same refusal.
    for (const url of ["", "http://169.254.169.254/avatar/1/x.png", `${base}/avatar/${text.id}/${keyOf(text)}.png`, `${avatar}?x=1`, `${base}/uploads/${picture.id}/${keyOf(picture)}`, `${base}/avatar/${picture.id}/${"0".repeat(32)}.png`]) {
      const r = await proxy(url);
      assert.equal(r.status, 400, url);
      assert.equal(r.body.error, "invalid_profile_image");
    }
    assert.equal((await proxy(avatar, null)).status, 401);
    await api(server, "POST", "/__test/storage", { body: { profile_proxy: false } });
    const gone = await proxy("");
    assert.equal(gone.status, 404);
    assert.equal(gone.body.error, "Not Found");
    assert.match(gone.body.message, /not found/);
    await api(server, "POST", "/__test/reset");
    assert.equal((await api(server, "GET", "/__test/storage")).body.profile_proxy, true);
  });
});
