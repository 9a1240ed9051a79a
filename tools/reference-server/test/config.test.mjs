import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { parseConfig } from "../dist/config.js";
import { api, fresh, registerVerified, startReferenceServer } from "./helpers.mjs";

describe("settings", () => {
  test("defaults, flags and environment", () => {
    const d = parseConfig([], {});
    assert.equal(d.port, 8787);
    assert.equal(d.bindHost, "127.0.0.1");
    assert.equal(d.demoEmail, "demo@tuvimo.local");
    assert.equal(d.demoPassword, "tuvimo-demo");
    assert.equal(d.jwtSecret.length, 32, "a random secret per start");
    assert.notDeepEqual(parseConfig([], {}).jwtSecret, d.jwtSecret);

    const env = { TUVIMO_DEMO_PASSWORD: "from-the-env", TUVIMO_JWT_SECRET: "s".repeat(40) };
    const c = parseConfig(["--port=0", "--db", ":memory:", "--seed-demo", "--demo-email", "me@x.test", "--legacy", "--allow-origin", "http://app.test/"], env);
    assert.equal(c.port, 0);
    assert.equal(c.dbPath, ":memory:");
    assert.equal(c.demoEmail, "me@x.test");
    assert.equal(c.demoPassword, "from-the-env");
    assert.equal(c.legacy, true);
    assert.deepEqual(c.extraOrigins, ["http://app.test"]);
    assert.equal(c.jwtSecret.toString(), "s".repeat(40));
    assert.equal(parseConfig(["--demo-password", "flag-wins"], env).demoPassword, "flag-wins");
  });

  test("bad settings are refused", () => {
    for (const argv of [["--port", "70000"], ["--port", "x"], ["--port"], ["--bogus"], ["--demo-password", "short"], ["--country", "RUS"]]) {
      assert.throws(() => parseConfig(argv, {}), undefined, argv.join(" "));
    }
    assert.throws(() => parseConfig([], { TUVIMO_JWT_SECRET: "too short" }));
  });
});

describe("database file", () => {
  test("without a given secret the database's folder keeps one, so sessions survive a restart", async () => {
    const dir = mkdtempSync(path.join(tmpdir(), "tuvimo-ref-"));
    const opts = { db: path.join(dir, "ref.sqlite"), quiet: true, args: ["--public-url", "http://127.0.0.1:9"] };
    try {
      let server = await startReferenceServer(opts);
      const who = await registerVerified(server, fresh("kept"));
      await server.stop();
      const secretFile = path.join(dir, "jwt-secret");
      assert.equal(statSync(secretFile).mode & 0o777, 0o600);
      const secret = readFileSync(secretFile, "utf8");
      server = await startReferenceServer(opts);
      try {
        assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 200);
        assert.equal(readFileSync(secretFile, "utf8"), secret, "made once, then only read");
      } finally {
        await server.stop();
      }
      writeFileSync(secretFile, "short");
      await assert.rejects(startReferenceServer(opts), /at least 32 characters/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("accounts and, with a fixed secret, sessions survive a restart", async () => {
    const dir = mkdtempSync(path.join(tmpdir(), "tuvimo-ref-"));
    const db = path.join(dir, "ref.sqlite");
    const secretFile = path.join(dir, "secret");
    writeFileSync(secretFile, "x".repeat(48));
    // A fixed public address keeps the issuer the same although the port changes.
    const opts = { db, quiet: true, seedDemo: true, args: ["--jwt-secret-file", secretFile, "--public-url", "http://127.0.0.1:9"] };
    try {
      let server = await startReferenceServer(opts);
      const who = await registerVerified(server, fresh("file"));
      await server.stop();
      server = await startReferenceServer(opts);
      try {
        assert.equal((await api(server, "POST", "/api/login", { body: { email: who.email, password: who.password } })).status, 200);
        assert.equal((await api(server, "POST", "/api/login", { body: { email: "demo@tuvimo.local", password: "tuvimo-demo" } })).status, 200);
        assert.equal((await api(server, "GET", "/api/profile", { token: who.token })).status, 200);
      } finally {
        await server.stop();
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
