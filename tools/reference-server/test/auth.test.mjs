import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { api, decodeJwt, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
before(async () => {
  server = await startReferenceServer({ quiet: true, seedDemo: true });
});
after(() => server?.stop());

describe("registration and sign-in", () => {
  test("register, code from the outbox, verify, then login", async () => {
    const who = fresh("reg");
    const reg = await api(server, "POST", "/api/register", { body: who });
    assert.equal(reg.status, 200);
    assert.equal(reg.body.needsVerification, true);
    assert.equal(reg.body.email, who.email);
    assert.ok(reg.body.delivery_token && reg.body.registration_token);
    assert.equal(reg.body.token, undefined);

    const before = await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password } });
    assert.equal(before.body.needsVerification, true, "an unverified account is sent to verification");
    assert.equal(before.body.token, undefined);

    const mail = await server.control.outbox({ to: who.email });
    assert.equal(mail.length, 2);
    assert.match(mail[1].code, /^\d{6}$/);

    const wrong = await api(server, "POST", "/api/verify-email", {
      body: { email: who.email, code: mail[1].code === "000000" ? "111111" : "000000" },
    });
    assert.equal(wrong.status, 400);
    assert.equal(wrong.body.error, "Invalid or expired code");

    const stale = await api(server, "POST", "/api/verify-email", { body: { email: who.email, code: mail[0].code } });
    assert.equal(stale.status, 400, "a newer code replaces the older one");

    const ver = await api(server, "POST", "/api/verify-email", {
      body: { email: who.email, code: mail[1].code, registration_token: reg.body.registration_token },
      headers: { "X-Tuvimo-Client-Platform": "desktop", "X-Tuvimo-Client-Label": "Tuvimo · Desktop · 1.2.5" },
    });
    assert.equal(ver.status, 200);
    const claims = decodeJwt(ver.body.token);
    assert.equal(claims.userId, ver.body.user.id);
    assert.equal(claims.user_id, ver.body.user.id);
    assert.equal(claims.email, who.email);
    assert.equal(claims.iss, server.baseUrl);
    assert.match(claims.sid, /^s_/);
    assert.equal(decodeJwt(ver.body.media_token).purpose, "file-read");

    const login = await api(server, "POST", "/api/login", { body: { email: who.email.toUpperCase(), password: who.password } });
    assert.equal(login.status, 200);
    assert.ok(login.body.token);
    const profile = await api(server, "GET", "/api/profile", { token: login.body.token });
    assert.equal(profile.status, 200);
    assert.equal(profile.body.user.username, who.username);
    assert.equal(profile.body.user.home_api_base_url, server.baseUrl);
  });

  test("wrong password and unknown e-mail give the same refusal", async () => {
    const who = await registerVerified(server);
    for (const body of [
      { email: who.email, password: "not the password" },
      { email: "nobody@example.test", password: who.password },
    ]) {
      const r = await api(server, "POST", "/api/login", { body });
      assert.equal(r.status, 401);
      assert.equal(r.body.error, "Invalid email or password");
    }
  });

  test("the demo account signs in with its default password", async () => {
    const r = await api(server, "POST", "/api/login", { body: { email: "demo@tuvimo.local", password: "tuvimo-demo" } });
    assert.equal(r.status, 200);
    assert.equal(r.body.user.username, "demo");
  });

  test("bad registrations are refused with clear errors", async () => {
    const taken = await registerVerified(server);
    const cases = [
      [{ ...fresh(), email: "not-an-address" }, 400, "Invalid email address"],
      [{ ...fresh(), username: "No Caps" }, 400, /Username must be/],
      [{ ...fresh(), password: "short" }, 400, "Password must be at least 8 characters"],
      [{ ...fresh(), email: taken.email }, 409, "Email is already registered"],
      [{ ...fresh(), username: taken.username }, 409, "Username is already taken"],
    ];
    for (const [body, status, error] of cases) {
      const r = await api(server, "POST", "/api/register", { body });
      assert.equal(r.status, status, JSON.stringify(body));
      if (error instanceof RegExp) assert.match(r.body.error, error);
      else assert.equal(r.body.error, error);
    }
    const junk = await api(server, "POST", "/api/register", { body: "{not json" });
    assert.equal(junk.status, 400);
    assert.equal(junk.body.error, "Invalid JSON body");
  });

  test("a registration token of another registration is refused", async () => {
    const a = fresh("tok");
    const b = fresh("tok");
    await api(server, "POST", "/api/register", { body: a });
    const rb = await api(server, "POST", "/api/register", { body: b });
    const code = await server.control.latestCode(a.email);
    const r = await api(server, "POST", "/api/verify-email", {
      body: { email: a.email, code, registration_token: rb.body.registration_token },
    });
    assert.equal(r.status, 400);
    assert.equal(r.body.error, "Invalid registration token");
  });

  test("five wrong codes use the code up", async () => {
    const who = fresh("brute");
    await api(server, "POST", "/api/register", { body: who });
    const code = await server.control.latestCode(who.email);
    const wrong = code === "123456" ? "654321" : "123456";
    for (let i = 0; i < 5; i++) await api(server, "POST", "/api/verify-email", { body: { email: who.email, code: wrong } });
    const r = await api(server, "POST", "/api/verify-email", { body: { email: who.email, code } });
    assert.equal(r.status, 429);
    assert.equal(r.body.error, "Too many attempts. Request a new code");
    const resend = await api(server, "POST", "/api/resend-verification", { body: { email: who.email } });
    assert.equal(resend.status, 200);
    const fresher = await server.control.latestCode(who.email);
    const ok = await api(server, "POST", "/api/verify-email", { body: { email: who.email, code: fresher } });
    assert.equal(ok.status, 200);
  });

  test("registration closed, and registration without verification", async () => {
    await server.control.setRegistrationClosed(true);
    try {
      assert.deepEqual((await api(server, "GET", "/api/registration")).body, { enabled: false });
      const r = await api(server, "POST", "/api/register", { body: fresh() });
      assert.equal(r.status, 403);
      assert.equal(r.body.error, "Registration is closed on this host");
    } finally {
      await server.control.setRegistrationClosed(false);
    }
    assert.deepEqual((await api(server, "GET", "/api/registration")).body, { enabled: true });

    await server.control.setRequireVerification(false);
    try {
      const r = await api(server, "POST", "/api/register", { body: fresh() });
      assert.equal(r.status, 200);
      assert.ok(r.body.token, "a session at once");
    } finally {
      await server.control.setRequireVerification(true);
    }
  });
});

describe("mail delivery", () => {
  test("delivery status follows the failure injection", async () => {
    const ok = await api(server, "POST", "/api/register", { body: fresh("mail") });
    assert.deepEqual((await api(server, "GET", `/api/mail/delivery/${encodeURIComponent(ok.body.delivery_token)}`)).body, {
      status: "delivered",
    });

    await server.control.setMailFailure("Mailbox unavailable");
    try {
      const who = fresh("mail");
      const bad = await api(server, "POST", "/api/register", { body: who });
      const st = await api(server, "GET", `/api/mail/delivery/${encodeURIComponent(bad.body.delivery_token)}`);
      assert.deepEqual(st.body, { status: "failed", reason: "Mailbox unavailable" });
      await server.control.setMailFailure(true);
      const again = await api(server, "POST", "/api/resend-verification", { body: { email: who.email } });
      const st2 = await api(server, "GET", `/api/mail/delivery/${encodeURIComponent(again.body.delivery_token)}`);
      assert.deepEqual(st2.body, { status: "failed" });
    } finally {
      await server.control.setMailFailure(null);
    }
    assert.equal((await api(server, "GET", "/api/mail/delivery/unknown")).status, 404);
  });

  test("resend for an address without a pending verification", async () => {
    const who = await registerVerified(server);
    for (const email of [who.email, "nobody@example.test"]) {
      const r = await api(server, "POST", "/api/resend-verification", { body: { email } });
      assert.equal(r.status, 404);
      assert.equal(r.body.error, "No pending verification for this email");
    }
  });
});

describe("passwords and e-mail", () => {
  test("password reset ends every session and takes the new password", async () => {
    const who = await registerVerified(server);
    const unknown = await api(server, "POST", "/api/password-reset/request", { body: { email: "nobody@example.test" } });
    assert.equal(unknown.status, 200, "no hint whether the address has an account");

    assert.equal((await api(server, "POST", "/api/password-reset/request", { body: { email: who.email } })).status, 200);
    const code = await server.control.latestCode(who.email, "password-reset");
    const r = await api(server, "POST", "/api/password-reset/confirm", {
      body: { email: who.email, code, new_password: "a brand new one" },
    });
    assert.equal(r.status, 200);
    assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 401);
    assert.equal((await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password } })).status, 401);
    assert.equal(
      (await api(server, "POST", "/api/login", { body: { email: who.email, password: "a brand new one" } })).status,
      200,
    );
    const reuse = await api(server, "POST", "/api/password-reset/confirm", {
      body: { email: who.email, code, new_password: "yet another one" },
    });
    assert.equal(reuse.status, 400, "a code works once");
  });

  test("a reset sent with a session of the same account keeps that session only; another account's session keeps none", async () => {
    const who = await registerVerified(server);
    const other = (await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password } })).body.token;
    const stranger = await registerVerified(server);
    const reset = async (token, password) => {
      await api(server, "POST", "/api/password-reset/request", { body: { email: who.email } });
      const code = await server.control.latestCode(who.email, "password-reset");
      return api(server, "POST", "/api/password-reset/confirm", { token, body: { email: who.email, code, new_password: password } });
    };
    assert.equal((await reset(who.token, "kept session 1")).status, 200);
    assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 200, "the asking session stays");
    assert.equal((await api(server, "GET", "/api/profile", { token: other })).status, 401, "every other one ends");
    assert.equal((await reset(stranger.token, "kept session 2")).status, 200);
    assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 401, "a stranger's token keeps nothing");
    assert.equal((await api(server, "GET", "/api/profile", { token: stranger.token })).status, 200);
  });

  test("password change: a wrong current password is 400, not 401", async () => {
    const who = await registerVerified(server);
    const other = await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password } });
    const wrong = await api(server, "POST", "/api/password-change", {
      token: who.token,
      body: { current_password: "nope nope nope", new_password: "another password" },
    });
    assert.equal(wrong.status, 400);
    assert.equal(wrong.body.error, "Current password is incorrect");

    const ok = await api(server, "POST", "/api/password-change", {
      token: who.token,
      body: { current_password: who.password, new_password: "another password" },
    });
    assert.equal(ok.status, 200);
    assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 200, "this session stays");
    assert.equal((await api(server, "GET", "/api/profile", { token: other.body.token })).status, 401, "others end");
  });

  test("e-mail change with a code sent to the new address", async () => {
    const who = await registerVerified(server);
    const taken = await registerVerified(server);
    const clash = await api(server, "POST", "/api/email-change/request", { token: who.token, body: { new_email: taken.email } });
    assert.equal(clash.status, 409);

    const next = fresh("moved").email;
    assert.equal((await api(server, "POST", "/api/email-change/request", { token: who.token, body: { new_email: next } })).status, 200);
    const code = await server.control.latestCode(next, "email-change");
    const r = await api(server, "POST", "/api/email-change/confirm", { token: who.token, body: { new_email: next, code } });
    assert.equal(r.status, 200);
    assert.equal(r.body.user.email, next);
    assert.equal((await api(server, "POST", "/api/login", { body: { email: next, password: who.password } })).status, 200);
  });
});

describe("profile", () => {
  test("PUT /api/profile keeps the locale and refuses unknown ones", async () => {
    const who = await registerVerified(server);
    const r = await api(server, "PUT", "/api/profile", { token: who.token, body: { locale: "ru" } });
    assert.equal(r.status, 200);
    assert.equal(r.body.user.locale, "ru");
    const bad = await api(server, "PUT", "/api/profile", { token: who.token, body: { locale: "xx" } });
    assert.equal(bad.status, 400);
  });
});

describe("development mail sink", () => {
  /** Waits (at most 10 s) until the server's output holds `pattern`; answers the output. */
  async function printed(target, pattern) {
    const deadline = Date.now() + 10_000;
    while (!pattern.test(target.logs())) {
      if (Date.now() > deadline) throw new Error(`the server never printed ${pattern}:\n${target.logs()}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return target.logs();
  }

  test("a server run for people prints each mail's code; a quiet one keeps codes off its console", async () => {
    const loud = await startReferenceServer();
    try {
      const who = fresh("sink");
      assert.equal((await api(loud, "POST", "/api/register", { body: who })).status, 200);
      const code = await loud.control.latestCode(who.email);
      await printed(loud, new RegExp(`\\[Mail\\] verify-email for ${who.email}: code ${code}\\b`));
    } finally {
      await loud.stop();
    }
    // The shared quiet server: its mail is in the outbox alone.
    const who = fresh("quiet");
    assert.equal((await api(server, "POST", "/api/register", { body: who })).status, 200);
    const code = await server.control.latestCode(who.email);
    assert.doesNotMatch(server.logs(), /\[Mail\]/);
    assert.doesNotMatch(server.logs(), new RegExp(code));
  });
});
