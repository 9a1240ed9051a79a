import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import WebSocket from "ws";
import { api, decodeJwt, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
before(async () => {
  server = await startReferenceServer({ seedDemo: true });
});
after(() => server?.stop());

describe("test control", () => {
  test("break a route: status with body and headers, a number of times", async () => {
    const rule = await server.control.breakRoute({
      path: "/api/registration",
      status: 429,
      body: { error: "Slow down" },
      headers: { "Retry-After": "7" },
      times: 2,
    });
    for (let i = 0; i < 2; i++) {
      const r = await api(server, "GET", "/api/registration", { headers: { Origin: "tuvimo-app://localhost" } });
      assert.equal(r.status, 429);
      assert.deepEqual(r.body, { error: "Slow down" });
      assert.equal(r.headers.get("retry-after"), "7");
      assert.equal(r.headers.get("access-control-allow-origin"), "tuvimo-app://localhost", "a broken answer is still readable");
    }
    assert.equal((await api(server, "GET", "/api/registration")).status, 200);
    assert.deepEqual((await server.control.breakRules()).map((r) => r.id).includes(rule.id), false);
  });

  test("break a route: drop the connection, by method and prefix, until cleared", async () => {
    await server.control.breakRoute({ method: "POST", path: "/api/password-reset/*", drop: true });
    await assert.rejects(api(server, "POST", "/api/password-reset/request", { body: { email: "a@b.test" } }));
    assert.equal((await api(server, "GET", "/api/registration")).status, 200);
    await server.control.clearBreaks();
    assert.equal((await api(server, "POST", "/api/password-reset/request", { body: { email: "a@b.test" } })).status, 200);
    const drops = (await server.control.requests({ path: "/api/password-reset/request" })).filter((r) => r.broken === "drop");
    assert.equal(drops.length, 1);
  });

  test("break a route: delay and pass through, or break the socket handshake", async () => {
    await server.control.breakRoute({ path: "/api/registration", delayMs: 300, times: 1 });
    const t0 = Date.now();
    assert.equal((await api(server, "GET", "/api/registration")).status, 200);
    assert.ok(Date.now() - t0 >= 280);

    await server.control.breakRoute({ path: "/ws", status: 503, times: 1 });
    const status = await new Promise((resolve) => {
      const ws = new WebSocket(server.wsUrl, ["tuvimo"]);
      ws.on("unexpected-response", (_q, res) => resolve(res.statusCode));
      ws.on("error", () => {});
    });
    assert.equal(status, 503);
  });

  test("break rules are checked", async () => {
    for (const rule of [{ status: 200 }, { path: "no-slash", status: 500 }, { path: "/x" }, { path: "/x", status: 99 }]) {
      await assert.rejects(server.control.breakRoute(rule), /400/);
    }
  });

  test("the request log tells which user's token each request carried", async () => {
    const a = await registerVerified(server);
    const b = await registerVerified(server);
    await server.control.clearRequests();
    await api(server, "GET", "/api/profile", { token: a.token, headers: { "X-Tuvimo-Device-Id": "dev-a" } });
    await api(server, "GET", "/api/sessions", { token: b.token });
    await api(server, "GET", "/api/registration", { token: "garbage" });
    await api(server, "GET", "/api/registration?x=1");
    const log = await server.control.requests();
    assert.deepEqual(
      log.map((e) => [e.method, e.path, e.status, e.auth, e.email]),
      [
        ["GET", "/api/profile", 200, "valid", a.email],
        ["GET", "/api/sessions", 200, "valid", b.email],
        ["GET", "/api/registration", 200, "invalid", null],
        ["GET", "/api/registration", 200, "none", null],
      ],
    );
    assert.equal(log[0].session_id, decodeJwt(a.token).sid);
    assert.equal(log[0].device_id, "dev-a");
    assert.equal((await server.control.requests({ path: "/api/p*" })).length, 1);
  });

  test("reset empties the data and the modes, and re-seeds the demo account", async () => {
    const who = await registerVerified(server);
    await server.control.setRegistrationClosed(true);
    await server.control.breakRoute({ path: "/api/login", status: 500 });
    await server.control.reset();
    assert.equal((await server.control.settings()).registration_closed, false);
    assert.deepEqual(await server.control.breakRules(), []);
    assert.deepEqual(await server.control.outbox(), []);
    assert.deepEqual(await server.control.requests(), []);
    assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 401);
    const demo = await api(server, "POST", "/api/login", { body: { email: "demo@tuvimo.local", password: "tuvimo-demo" } });
    assert.equal(demo.status, 200);
    assert.equal(demo.body.user.id, 1, "ids start afresh");
  });

  test("fixtures: createUser and signIn", async () => {
    const who = fresh("fix");
    const user = await server.control.createUser(who);
    assert.equal(user.email, who.email);
    const s = await server.control.signIn(who.email);
    assert.equal((await api(server, "GET", "/api/profile", { token: s.token })).body.user.id, user.id);
    assert.ok(s.media_token);
  });
});

describe("logs", () => {
  test("no query strings or tokens reach the log, also for sockets and mail delivery", async () => {
    const who = await registerVerified(server);
    const reg = await api(server, "POST", "/api/register", { body: fresh("log") });
    await api(server, "GET", `/api/mail/delivery/${reg.body.delivery_token}`);
    await api(server, "GET", `/api/profile?token=${who.token}&secret=querysecret`, { token: who.token });
    await api(server, "GET", `/api/files/1/proxy?ticket=ticketsecret`);
    await api(server, "GET", `/nowhere?querysecret2`);
    await new Promise((resolve) => {
      const ws = new WebSocket(`${server.wsUrl}?token=${encodeURIComponent(who.token)}`);
      ws.on("open", () => ws.close(1000));
      ws.on("close", resolve);
      ws.on("error", resolve);
    });
    await new Promise((resolve) => {
      const ws = new WebSocket(server.wsUrl, ["tuvimo", `auth.${who.token}`]);
      ws.on("open", () => ws.close(1000));
      ws.on("close", resolve);
    });
    await new Promise((r) => setTimeout(r, 100));
    const logs = server.logs();
    assert.match(logs, /\[Http\] GET \/api\/profile 200/);
    assert.match(logs, /\[Http\] GET \/api\/mail\/delivery\/:token 200/);
    assert.match(logs, /\[Http\] GET \/ws \(upgrade\) 101/);
    for (const secret of [who.token, who.token.split(".")[2], reg.body.delivery_token, reg.body.registration_token, "querysecret", "ticketsecret", "?"]) {
      assert.ok(!logs.includes(secret), `log holds ${secret.slice(0, 12)}…`);
    }
    assert.ok(!logs.includes(who.password));
  });
});

describe("without --test-control", () => {
  test("the test-control API does not exist", async () => {
    const plain = await startReferenceServer({ testControl: false, quiet: true });
    try {
      assert.equal((await api(plain, "POST", "/__test/reset")).status, 404);
      assert.equal((await api(plain, "GET", "/__test/outbox")).status, 404);
    } finally {
      await plain.stop();
    }
  });
});
