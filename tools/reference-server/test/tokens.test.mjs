import assert from "node:assert/strict";
import { createHmac } from "node:crypto";
import { after, before, describe, test } from "node:test";
import { signJwt, verifyJwt } from "../dist/security/jwt.js";
import { hashPassword, verifyPassword } from "../dist/security/passwords.js";
import { api, decodeJwt, registerVerified, startReferenceServer } from "./helpers.mjs";

const b64 = (obj) => Buffer.from(JSON.stringify(obj)).toString("base64url");

describe("JWT and password primitives", () => {
  const secret = Buffer.from("0123456789abcdef0123456789abcdef");
  const exp = Math.floor(Date.now() / 1000) + 60;

  test("tampered, re-signed or expired tokens are refused", () => {
    const good = signJwt({ sid: "s1", exp }, secret);
    assert.deepEqual(verifyJwt(good, secret), { sid: "s1", exp });
    const [h, , s] = good.split(".");
    const hs = (data) => createHmac("sha256", Buffer.from("another secret, long enough!!!!!")).update(data).digest("base64url");
    const cases = {
      "payload changed": `${h}.${b64({ sid: "s2", exp })}.${s}`,
      "signature changed": `${good.slice(0, -2)}${good.endsWith("AA") ? "BB" : "AA"}`,
      "alg none": `${b64({ alg: "none", typ: "JWT" })}.${b64({ sid: "s1", exp })}.`,
      "other key": `${h}.${b64({ sid: "s1", exp })}.${hs(`${h}.${b64({ sid: "s1", exp })}`)}`,
      expired: signJwt({ sid: "s1", exp: Math.floor(Date.now() / 1000) - 1 }, secret),
      "no exp": signJwt({ sid: "s1" }, secret),
      "two parts": `${h}.${b64({ sid: "s1", exp })}`,
      garbage: "not a token",
    };
    for (const [name, token] of Object.entries(cases)) assert.equal(verifyJwt(token, secret), null, name);
  });

  test("password hashes are salted and verify", async () => {
    const a = await hashPassword("same password");
    const b = await hashPassword("same password");
    assert.notEqual(a, b);
    assert.match(a, /^scrypt\$16384\$8\$1\$/);
    assert.equal(await verifyPassword("same password", a), true);
    assert.equal(await verifyPassword("other password", a), false);
    assert.equal(await verifyPassword("same password", ""), false);
    assert.equal(await verifyPassword("same password", "scrypt$bad"), false);
  });
});

describe("tokens on the server", () => {
  let server;
  before(async () => {
    server = await startReferenceServer({ quiet: true });
  });
  after(() => server?.stop());

  test("a tampered or foreign token gets 401", async () => {
    const who = await registerVerified(server);
    const [h, p, s] = who.token.split(".");
    const claims = decodeJwt(who.token);
    const media = (await api(server, "GET", "/api/profile", { token: who.token })).headers.get("x-tuvimo-media-token");
    const cases = {
      "other user id": `${h}.${b64({ ...claims, userId: claims.userId + 1, user_id: claims.userId + 1 })}.${s}`,
      "cut signature": `${h}.${p}.${s.slice(0, -4)}`,
      "alg none": `${b64({ alg: "none" })}.${p}.`,
      "media ticket as sign-in token": media,
      "not a JWT": "abc",
    };
    for (const [name, token] of Object.entries(cases)) {
      const r = await api(server, "GET", "/api/profile", { token });
      assert.equal(r.status, 401, name);
      assert.equal(r.headers.get("x-tuvimo-media-token"), null, name);
    }
    const none = await api(server, "GET", "/api/profile");
    assert.equal(none.status, 401);
    assert.equal(none.body.error, "Authorization required");
  });

  test("a token of another server instance is refused", async () => {
    const other = await startReferenceServer({ quiet: true });
    try {
      const who = await registerVerified(other);
      assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 401);
    } finally {
      await other.stop();
    }
  });

  test("sessions: list with client headers, revoke one, revoke the others, logout", async () => {
    const who = await registerVerified(server);
    const headers = { "X-Tuvimo-Client-Platform": "web", "X-Tuvimo-Client-Label": "Tuvimo · Web · 1.2.5", "User-Agent": "test-agent" };
    const second = await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password }, headers });
    const third = await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password } });

    const list = await api(server, "GET", "/api/sessions", { token: who.token });
    assert.equal(list.body.sessions.length, 3);
    const current = list.body.sessions.filter((x) => x.is_current);
    assert.equal(current.length, 1);
    assert.equal(current[0].id, decodeJwt(who.token).sid);
    const web = list.body.sessions.find((x) => x.id === decodeJwt(second.body.token).sid);
    assert.equal(web.client_platform, "web");
    assert.equal(web.client_label, "Tuvimo · Web · 1.2.5");
    assert.equal(web.user_agent, "test-agent");
    for (const key of ["is_active", "ip_address", "city", "country", "created_at", "last_seen_at"]) assert.ok(key in web, key);

    const sid = decodeJwt(second.body.token).sid;
    assert.equal((await api(server, "DELETE", `/api/sessions/${encodeURIComponent(sid)}`, { token: who.token })).status, 200);
    assert.equal((await api(server, "GET", "/api/profile", { token: second.body.token })).status, 401);
    assert.equal((await api(server, "DELETE", "/api/sessions/s%2Fnope", { token: who.token })).status, 404);
    // Active means usable, socket or not; the signed-out one moves to the history.
    const after = (await api(server, "GET", "/api/sessions", { token: who.token })).body.sessions;
    assert.deepEqual(
      after.map((x) => [x.id === sid, x.is_active]).sort(),
      [[false, true], [false, true], [true, false]],
    );

    assert.equal((await api(server, "DELETE", "/api/sessions?except_current=1", { token: who.token })).status, 200);
    assert.equal((await api(server, "GET", "/api/profile", { token: third.body.token })).status, 401);
    assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 200);

    assert.equal((await api(server, "POST", "/api/logout", { token: who.token })).status, 204);
    assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 401);
  });

  test("another user's session cannot be revoked", async () => {
    const a = await registerVerified(server);
    const b = await registerVerified(server);
    const r = await api(server, "DELETE", `/api/sessions/${decodeJwt(b.token).sid}`, { token: a.token });
    assert.equal(r.status, 404);
    assert.equal((await api(server, "GET", "/api/profile", { token: b.token })).status, 200);
  });

  test("media tickets: modern answers carry one, legacy answers none", async () => {
    const who = await registerVerified(server);
    const r = await api(server, "GET", "/api/profile", { token: who.token });
    const ticket = r.headers.get("x-tuvimo-media-token");
    const t = decodeJwt(ticket);
    const c = decodeJwt(who.token);
    assert.equal(t.purpose, "file-read");
    assert.equal(t.sid, c.sid);
    assert.equal(t.iss, c.iss);
    assert.ok(t.exp * 1000 - Date.now() > 1200 * 1000, "more than the client's keep margin left");
    assert.equal((await api(server, "GET", "/api/sessions", { token: who.token })).headers.get("x-tuvimo-media-token"), ticket);
    assert.equal((await api(server, "GET", "/api/registration")).headers.get("x-tuvimo-media-token"), null);

    await server.control.setLegacy(true);
    try {
      const login = await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password } });
      assert.ok(login.body.token);
      assert.equal(login.body.media_token, undefined);
      assert.equal(login.headers.get("x-tuvimo-media-token"), null);
      assert.equal((await api(server, "GET", "/api/profile", { token: login.body.token })).headers.get("x-tuvimo-media-token"), null);
    } finally {
      await server.control.setLegacy(false);
    }
  });

  test("account deletion: wrong password or confirmation refused, then the account is gone", async () => {
    const who = await registerVerified(server);
    const status = await api(server, "GET", "/api/account/deletion", { token: who.token });
    assert.equal(status.body.can_delete, true);
    assert.deepEqual(status.body.owners, []);
    assert.deepEqual(status.body.unavailable_hosts, []);

    const wrongPw = await api(server, "POST", "/api/account/delete", {
      token: who.token,
      body: { current_password: "wrong wrong", confirmation: "delete-account" },
    });
    assert.equal(wrongPw.status, 403);
    const wrongConfirm = await api(server, "POST", "/api/account/delete", {
      token: who.token,
      body: { current_password: who.password, confirmation: "yes" },
    });
    assert.equal(wrongConfirm.status, 400);

    const ok = await api(server, "POST", "/api/account/delete", {
      token: who.token,
      body: { current_password: who.password, confirmation: "delete-account" },
    });
    assert.equal(ok.status, 200);
    assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 401);
    assert.equal((await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password } })).status, 401);
    const again = await api(server, "POST", "/api/register", { body: { email: who.email, username: who.username, password: who.password } });
    assert.equal(again.status, 200, "the address and name are free again");
  });

  test("account deletion waits until the servers and communities the account owns are handed over or deleted", async () => {
    const who = await registerVerified(server);
    const guild = (await api(server, "POST", "/api/guilds", { token: who.token, body: { name: "Own guild" } })).body.guild;
    const pub = (await api(server, "POST", "/api/publics", { token: who.token, body: { title: "Own public", slug: `own_${who.user.id}` } })).body.public;
    const status = await api(server, "GET", "/api/account/deletion", { token: who.token });
    assert.equal(status.body.can_delete, false);
    assert.equal("home_host" in status.body, false, "a local account has no other home");
    assert.deepEqual(status.body.owners, [
      { type: "guild", id: guild.id, name: "Own guild" },
      { type: "public", id: pub.id, name: "Own public" },
    ]);
    const refused = await api(server, "POST", "/api/account/delete", {
      token: who.token,
      body: { current_password: who.password, confirmation: "delete-account" },
    });
    assert.equal(refused.status, 409);
    assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 200, "still signed in");
  });
});
