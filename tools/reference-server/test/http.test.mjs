import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
before(async () => {
  server = await startReferenceServer({ quiet: true });
});
after(() => server?.stop());

describe("CORS", () => {
  const preflight = (origin, extra = {}) =>
    fetch(`${server.baseUrl}/api/login`, {
      method: "OPTIONS",
      headers: {
        Origin: origin,
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "authorization,content-type,x-tuvimo-device-id",
        ...extra,
      },
    });

  test("preflight of the app origins is allowed, others refused", async () => {
    const cases = [
      ["tuvimo-app://localhost", true],
      ["http://127.0.0.1:5173", true],
      ["http://localhost:4000", true],
      ["http://localhost", true],
      ["https://evil.example", false],
      ["http://127.0.0.1.evil.example", false],
      ["tuvimo-app://other", false],
      ["http://localhost:4000.evil", false],
    ];
    for (const [origin, allowed] of cases) {
      const r = await preflight(origin);
      assert.equal(r.status, allowed ? 204 : 403, origin);
      assert.equal(r.headers.get("access-control-allow-origin"), allowed ? origin : null, origin);
      if (allowed) {
        const hdrs = r.headers.get("access-control-allow-headers").toLowerCase();
        for (const h of ["authorization", "content-type", "x-tuvimo-client-platform", "x-tuvimo-client-label", "x-tuvimo-device-id"]) {
          assert.ok(hdrs.includes(h), `${h} allowed`);
        }
        assert.match(r.headers.get("access-control-allow-methods"), /DELETE/);
      }
    }
  });

  test("private-network preflight is answered", async () => {
    const r = await preflight("tuvimo-app://localhost", { "Access-Control-Request-Private-Network": "true" });
    assert.equal(r.headers.get("access-control-allow-private-network"), "true");
  });

  test("actual answers expose the headers the client reads, errors included", async () => {
    const who = await registerVerified(server);
    const ok = await api(server, "GET", "/api/profile", { token: who.token, headers: { Origin: "tuvimo-app://localhost" } });
    assert.equal(ok.headers.get("access-control-allow-origin"), "tuvimo-app://localhost");
    const exposed = ok.headers.get("access-control-expose-headers");
    assert.match(exposed, /X-Tuvimo-Media-Token/);
    assert.match(exposed, /Retry-After/);
    const err = await api(server, "GET", "/api/profile", { headers: { Origin: "http://localhost:3000" } });
    assert.equal(err.status, 401);
    assert.equal(err.headers.get("access-control-allow-origin"), "http://localhost:3000");
    const foreign = await api(server, "GET", "/api/registration", { headers: { Origin: "https://evil.example" } });
    assert.equal(foreign.headers.get("access-control-allow-origin"), null);
  });
});

describe("routing", () => {
  test("unknown path 404, wrong method 405, oversized body 413", async () => {
    assert.equal((await api(server, "GET", "/api/nothing-here")).status, 404);
    const m = await api(server, "DELETE", "/api/login");
    assert.equal(m.status, 405);
    assert.equal(m.headers.get("allow"), "POST");
    const big = await api(server, "POST", "/api/login", { body: JSON.stringify({ email: "x".repeat(3 * 1024 * 1024) }) });
    assert.equal(big.status, 413);
  });
});

describe("host endpoints", () => {
  test("manifest and catalogue describe this host", async () => {
    const m = (await api(server, "GET", "/federation/v1/manifest")).body;
    assert.equal(m.protocol, "tuvimo-federation/1");
    assert.equal(m.hostname, `127.0.0.1:${server.port}`);
    assert.ok(m.public_key.length > 20);
    assert.equal(m.api_base_url, server.baseUrl);
    const hosts = (await api(server, "GET", "/federation/v1/hosts")).body.hosts;
    assert.equal(hosts[0].hostname, m.hostname);
    assert.equal(hosts[0].api_base_url, server.baseUrl);
    assert.deepEqual(Object.keys(hosts[0].roles).sort(), ["files", "messages", "voice"]);

    await server.control.setCatalog([{ hostname: "other.test", api_base_url: "http://127.0.0.1:1" }]);
    const more = (await api(server, "GET", "/federation/v1/hosts")).body.hosts;
    assert.deepEqual(more.map((h) => h.hostname), [m.hostname, "other.test"]);
    await server.control.setCatalog([]);
  });

  test("readiness follows the test setting", async () => {
    const who = await registerVerified(server);
    // Without a media server configured, media is not ready.
    assert.deepEqual((await api(server, "GET", "/api/host/readiness", { token: who.token })).body, {
      installing: false,
      files: true,
      media: false,
    });
    await server.control.setReadiness({ installing: true, media: false });
    assert.deepEqual((await api(server, "GET", "/api/host/readiness", { token: who.token })).body, {
      installing: true,
      files: true,
      media: false,
    });
    await server.control.setReadiness({ installing: false, media: true });
  });
});

describe("bug reports and push registration", () => {
  test("a crash report is stored with its diagnostics and listed as the user's", async () => {
    const who = await registerVerified(server);
    const report = {
      category: "crash",
      severity: "high",
      description: "Desktop app crash: boom\nLinux, x86_64, v1.2.5",
      app_version: "1.2.5",
      platform: "Desktop Linux",
      diagnostics: { crash: { kind: "panic", message: "boom", location: null, thread: null, at: "2026-01-01T00:00:00.000Z" }, backtrace: ["a", "b"] },
    };
    const r = await api(server, "POST", "/api/bugs", { token: who.token, body: report });
    assert.equal(r.status, 200);
    assert.equal(r.body.status, "open");
    const mine = (await api(server, "GET", "/api/bugs/mine", { token: who.token })).body.items;
    assert.equal(mine.length, 1);
    assert.equal(mine[0].category, "crash");
    const stored = (await server.control.bugReports()).find((b) => b.id === r.body.id);
    assert.deepEqual(stored.diagnostics, report.diagnostics);
    assert.equal(stored.contact, null);
  });

  test("bad reports are refused", async () => {
    const who = await registerVerified(server);
    const base = { category: "ui", severity: "low", description: "Something is off here", contact: null };
    for (const patch of [{ category: "nope" }, { severity: "meh" }, { description: "   short   " }, { file_ids: [0] }, { diagnostics: [1] }]) {
      const r = await api(server, "POST", "/api/bugs", { token: who.token, body: { ...base, ...patch } });
      assert.equal(r.status, 400, JSON.stringify(patch));
    }
  });

  test("screenshots are the reporter's own uploads, at most five", async () => {
    const [who, other] = [await registerVerified(server), await registerVerified(server)];
    const upload = async (token) => {
      const form = new FormData();
      form.append("file", new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" }), "shot.png");
      form.append("category", "report");
      const res = await fetch(`${server.baseUrl}/api/files/upload`, { method: "POST", headers: { Authorization: `Bearer ${token}` }, body: form });
      assert.equal(res.status, 200);
      return (await res.json()).file.id;
    };
    const mine = [await upload(who.token), await upload(who.token)];
    const foreign = await upload(other.token);
    const base = { category: "ui", severity: "low", description: "Something is off here" };
    const send = (file_ids) => api(server, "POST", "/api/bugs", { token: who.token, body: { ...base, file_ids } });
    assert.equal((await send([mine[0], foreign])).status, 400);
    assert.equal((await send([...mine, ...mine, ...mine])).status, 400);
    const ok = await send(mine);
    assert.equal(ok.status, 200);
    const stored = (await server.control.bugReports()).find((b) => b.id === ok.body.id);
    assert.deepEqual(stored.file_ids, mine);
  });

  test("catalogue labels follow Accept-Language", async () => {
    const who = await registerVerified(server);
    const ru = await api(server, "GET", "/api/bugs/catalog", { token: who.token, headers: { "Accept-Language": "ru-RU,ru" } });
    const en = await api(server, "GET", "/api/bugs/catalog", { token: who.token, headers: { "Accept-Language": "en-US" } });
    assert.equal(ru.body.categories.find((c) => c.value === "other").label, "Другое");
    assert.equal(en.body.categories.find((c) => c.value === "other").label, "Other");
    assert.deepEqual(en.body.severities.map((s) => s.value), ["low", "normal", "high", "critical"]);
  });

  test("push registration is kept once per device", async () => {
    const who = await registerVerified(server);
    const body = { push_token: "fcm-token-1234567890", transport: "fcm", platform: "android", device_id: "dev-1" };
    assert.equal((await api(server, "POST", "/api/notifications/register", { token: who.token, body })).status, 204);
    await api(server, "POST", "/api/notifications/register", { token: who.token, body: { ...body, push_token: "fcm-token-new-123456" } });
    const mine = (await server.control.pushRegistrations()).filter((p) => p.user_id === who.user.id);
    assert.equal(mine.length, 1);
    assert.equal(mine[0].push_token, "fcm-token-new-123456");
    const short = await api(server, "POST", "/api/notifications/register", { token: who.token, body: { ...body, push_token: "x" } });
    assert.equal(short.status, 400);
  });
});
