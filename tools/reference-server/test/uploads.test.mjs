import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:http";
import { api, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
let ann;

before(async () => {
  server = await startReferenceServer({ quiet: true });
  ann = await registerVerified(server);
});
after(async () => server?.stop());

const upload = async (fields, file, token = ann.token) => {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  if (file) form.append("file", new Blob([file.bytes], { type: file.type }), file.name);
  const res = await fetch(`${server.baseUrl}/api/files/upload`, { method: "POST", headers: { Authorization: `Bearer ${token}` }, body: form });
  return { status: res.status, body: await res.json() };
};
const stored = async (id) => {
  const res = await fetch(`${server.baseUrl}/__test/files/${id}`);
  return { record: JSON.parse(decodeURIComponent(res.headers.get("x-file-record"))), bytes: Buffer.from(await res.arrayBuffer()) };
};
const setLimit = (limit) => api(server, "POST", "/__test/uploads/settings", { body: { limit } });
const diskCount = async () => (await api(server, "GET", "/__test/uploads/count")).body.stored;

describe("uploads", () => {
  test("keep the bytes, the category and display_inline; served whole and by ranges", async () => {
    const bytes = Buffer.from("0123456789abcdef");
    const res = await upload({ category: "attachment", display_inline: "false" }, { bytes, type: "image/png", name: "a.png" });
    assert.equal(res.status, 200, JSON.stringify(res.body));
    const back = await stored(res.body.file.id);
    assert.deepEqual(back.bytes, bytes);
    assert.equal(back.record.display_inline, false);
    assert.equal(back.record.file_category, "attachment");
    assert.equal(back.record.mime_type, "image/png");
    const ranged = await fetch(`${server.baseUrl}/api/files/${res.body.file.id}/proxy`, { headers: { Authorization: `Bearer ${ann.token}`, Range: "bytes=4-7" } });
    assert.equal(ranged.status, 206);
    assert.equal(ranged.headers.get("content-range"), "bytes 4-7/16");
    assert.equal(await ranged.text(), "4567");
    assert.equal((await fetch(`${server.baseUrl}/api/files/${res.body.file.id}/proxy`)).status, 401);
    assert.equal(await (await fetch(res.body.s3_url)).text(), bytes.toString());
  });

  test("stored files never act as pages: inline only for an allow-list of types, attachment otherwise, nosniff, a sandbox", async () => {
    const cases = [
      // [uploaded type, name, served type, inline]
      ["text/html", "page.html", "text/html", false],
      ["image/svg+xml", "logo.svg", "image/svg+xml", false],
      ["application/xhtml+xml", "a.xhtml", "application/xhtml+xml", false],
      ["application/pdf", "doc.pdf", "application/pdf", false],
      ["text/html\r\nX-Evil: 1", "x.html", "application/octet-stream", false],
      ["image/png", "a.png", "image/png", true],
      ["video/webm", "clip.webm", "video/webm", true],
      ["text/plain", "note.txt", "text/plain; charset=utf-8", true],
    ];
    for (const [type, name, served, inline] of cases) {
      const res = await upload({}, { bytes: Buffer.from("<script>alert(1)</script>"), type, name });
      assert.equal(res.status, 200, JSON.stringify(res.body));
      const answers = [
        await fetch(res.body.s3_url),
        await fetch(`${server.baseUrl}/api/files/${res.body.file.id}/proxy`, { headers: { Authorization: `Bearer ${ann.token}` } }),
      ];
      for (const answer of answers) {
        assert.equal(answer.status, 200, type);
        assert.equal(answer.headers.get("content-type"), served, type);
        assert.equal(answer.headers.get("x-content-type-options"), "nosniff", type);
        assert.equal(answer.headers.get("content-security-policy"), "default-src 'none'; sandbox", type);
        const disposition = answer.headers.get("content-disposition");
        if (inline) assert.equal(disposition, null, type);
        else assert.equal(disposition, `attachment; filename="${name}"; filename*=UTF-8''${name}`, type);
      }
    }
    // The address's key is its guard.
    const res = await upload({}, { bytes: Buffer.from("x"), type: "image/png", name: "k.png" });
    const wrong = res.body.s3_url.replace(/[0-9a-f]{32}$/, "0".repeat(32));
    assert.equal((await fetch(wrong)).status, 404);
    assert.equal((await fetch(res.body.s3_url.replace(/\/[0-9a-f]{32}$/, "/"))).status, 404);
  });

  test("refuse a body without a file, a bad field, and a file over the limit (413 with an error, nothing kept)", async () => {
    const none = await upload({ category: "attachment" }, null);
    assert.equal(none.status, 400);
    assert.equal(typeof none.body.error, "string");
    assert.equal((await upload({ display_inline: "maybe" }, { bytes: Buffer.from("x"), type: "text/plain", name: "x" })).status, 400);
    const before = await diskCount();
    await setLimit(1000);
    const big = await upload({}, { bytes: Buffer.alloc(1001), type: "application/octet-stream", name: "big.bin" });
    assert.equal(big.status, 413);
    assert.match(big.body.error, /limit/);
    assert.equal((await upload({}, { bytes: Buffer.alloc(1000), type: "application/octet-stream", name: "ok.bin" })).status, 200);
    await setLimit(524_288_000);
    assert.equal(await diskCount(), before + 1);
  });

  test("an aborted upload leaves nothing on disk", async () => {
    const before = await diskCount();
    const boundary = "----cut";
    await new Promise((resolve) => {
      const req = request(`${server.baseUrl}/api/files/upload`, {
        method: "POST",
        headers: { Authorization: `Bearer ${ann.token}`, "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": "100000" },
      });
      req.on("error", resolve);
      req.write(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="cut.bin"\r\nContent-Type: application/octet-stream\r\n\r\n`);
      req.write(Buffer.alloc(5000));
      setImmediate(() => {
        req.destroy();
        resolve();
      });
    });
    // The server notices the abort on its own time: wait until its folder holds only stored files.
    let count;
    for (let i = 0; i < 600; i += 1) {
      count = (await api(server, "GET", "/__test/uploads/count")).body;
      if (count.on_disk === count.stored) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(count.on_disk, count.stored);
    assert.equal(await diskCount(), before);
  });
});
