// The simulated hosts API: SSH checks from fixtures, jobs on the test clock, tasks on installed
// hosts, links, managing servers, and the host a finished install brings up.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";
import { api, registerVerified, startReferenceServer } from "./helpers.mjs";

let server;
let user;
const SECRET = "s3cret-root-pw";

before(async () => {
  server = await startReferenceServer({ quiet: true });
});
after(() => server?.stop());

async function hosts(body) {
  const res = await fetch(`${server.baseUrl}/__test/hosts${body?.path ?? ""}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body?.data ?? body ?? {}),
  });
  const value = await res.json();
  if (!res.ok) throw new Error(`test control: ${res.status} ${value.error}`);
  return value;
}
const advance = (data = {}) => hosts({ path: "/advance", data });
const call = (method, path, body) => api(server, method, path, { token: user.token, body });

function installBody(overrides = {}) {
  return {
    sshHost: "203.0.113.10",
    sshPort: 22,
    sshUser: "root",
    sshPassword: SECRET,
    displayName: "My host",
    publicHostname: "chat.example.test",
    roles: { messages: true, files: true, voice: true, video: true, webUi: false },
    infrastructure: {
      creation: {},
      mail: { provider: "smtp", host: "smtp.example.test", port: 465, secure: true, user: "mailer", password: "smtp-pw", from: "a@example.test" },
      storage: { endpoint: "https://s3.example.test", publicUrl: "https://cdn.example.test", bucket: "b", region: "us-east-1", accessKey: "AK", secretKey: "SK" },
      relayPercent: 5,
      relayMbps: 100,
      language: "en",
    },
    isPublic: true,
    ...overrides,
  };
}

beforeEach(async () => {
  await server.control.reset();
  user = await registerVerified(server);
  await hosts({ servers: [{ host: "203.0.113.10", password: SECRET, fingerprint: "SHA256:first" }] });
});

describe("SSH checks", () => {
  test("answers each outcome from the fixtures", async () => {
    await hosts({
      servers: [
        { host: "203.0.113.10", password: SECRET, fingerprint: "SHA256:first" },
        { host: "down.example.test", reachable: false },
        { host: "old.example.test", check_message: "ssh_host_key_untrusted" },
      ],
    });
    const check = (body) => call("POST", "/api/hosts/provision/check", { sshPort: 22, sshUser: "root", sshPassword: SECRET, ...body });
    const cases = [
      [{ sshHost: "203.0.113.10", sshPassword: "wrong" }, { ok: false, message: "auth_failed" }],
      [{ sshHost: "down.example.test" }, { ok: false, message: "unreachable" }],
      [{ sshHost: "old.example.test" }, { ok: false, message: "ssh_host_key_untrusted" }],
      [{ sshHost: "203.0.113.10", sshHostFingerprint: "SHA256:other" }, { ok: false, message: "ssh_host_key_conflict" }],
      [{ sshHost: "203.0.113.10" }, { ok: true, message: "ok", sshHostFingerprint: "SHA256:first" }],
    ];
    for (const [body, expected] of cases) {
      const res = await check(body);
      assert.equal(res.status, 200, JSON.stringify(body));
      assert.deepEqual(res.body, expected, JSON.stringify(body));
    }
    // The key seen first is trusted; a new key on the same machine is a changed key.
    await hosts({ servers: [{ host: "203.0.113.10", password: SECRET, fingerprint: "SHA256:second" }] });
    assert.deepEqual((await check({ sshHost: "203.0.113.10" })).body, { ok: false, message: "ssh_host_key_changed" });
  });

  test("refuses bad input and a disabled server with codes", async () => {
    const cases = [
      [{ sshHost: "bad host!", sshPassword: "x" }, 400, "invalid_ssh_host"],
      [{ sshHost: "203.0.113.10", sshPassword: "" }, 400, "ssh_password_required"],
    ];
    for (const [body, status, error] of cases) {
      const res = await call("POST", "/api/hosts/provision/check", body);
      assert.equal(res.status, status);
      assert.equal(res.body.error, error);
    }
    await hosts({ enabled: false });
    const res = await call("POST", "/api/hosts/provision/check", { sshHost: "203.0.113.10", sshPassword: SECRET });
    assert.deepEqual([res.status, res.body.error], [403, "provision_disabled"]);
  });
});

describe("install jobs", () => {
  test("move through every step on the test clock and bring the host up with its welcome guild", async () => {
    const created = await call("POST", "/api/hosts/provision", installBody());
    assert.equal(created.status, 200);
    const id = created.body.job.id;
    assert.equal(created.body.job.status, "pending");
    const seen = [];
    for (let i = 0; i < 20; i++) {
      await advance({ job_id: id });
      const { job } = (await call("GET", `/api/hosts/provision-jobs/${id}`)).body;
      seen.push(job.step ?? job.status);
      if (job.status === "succeeded") break;
    }
    assert.deepEqual(seen, [
      "preflight", "docker", "node", "postgres", "media", "upload", "config", "deps", "schema", "service", "verify", "succeeded",
    ]);
    const { job } = (await call("GET", `/api/hosts/provision-jobs/${id}`)).body;
    assert.equal(job.status, "succeeded");
    assert.equal(job.infrastructure.installed, true);
    assert.match(job.progressLog, /\[docker\] Installing Docker/);

    // No secret is kept or handed back.
    const everything = JSON.stringify([job, await (await fetch(`${server.baseUrl}/__test/hosts/jobs`)).json()]);
    for (const secret of [SECRET, "smtp-pw", "SK", '"AK"']) assert.ok(!everything.includes(secret), secret);

    // The new host is reachable through the federation join, with its welcome guild.
    const running = (await (await fetch(`${server.baseUrl}/__test/hosts/running`)).json()).hosts;
    assert.equal(running.length, 1);
    assert.equal(running[0].hostname, "chat.example.test");
    const joined = await call("POST", "/api/federation/join-guild", { host: "chat.example.test", slug: "welcome", target: "guild" });
    assert.equal(joined.status, 200, JSON.stringify(joined.body));
    assert.equal(joined.body.host.hostname, "chat.example.test");
    assert.equal(joined.body.host.api_base_url, running[0].api_base_url);
    assert.equal(joined.body.guild.slug, "welcome");
    const guilds = await api({ baseUrl: running[0].api_base_url }, "GET", "/api/guilds", { token: joined.body.token });
    assert.deepEqual(guilds.body.guilds.map((g) => g.slug), ["welcome"]);

    // A second install on the same machine is refused; uninstalling stops the host.
    const again = await call("POST", "/api/hosts/provision", installBody());
    assert.deepEqual([again.status, again.body.error], [409, "host_already_installed_use_edit"]);
    assert.equal((await call("POST", `/api/hosts/provision-jobs/${id}/uninstall`, { sshPassword: SECRET })).status, 200);
    await advance();
    assert.equal((await (await fetch(`${server.baseUrl}/__test/hosts/running`)).json()).hosts.length, 0);
  });

  test("fail at a planned step, at preflight with a wrong password, or when cancelled", async () => {
    await hosts({
      servers: [
        { host: "203.0.113.10", password: SECRET, fail_at: { step: "schema", error: "s3_connection_failed" } },
        { host: "203.0.113.11", password: SECRET },
        { host: "203.0.113.12" },
      ],
    });
    const a = (await call("POST", "/api/hosts/provision", installBody())).body.job.id;
    const b = (await call("POST", "/api/hosts/provision", installBody({ sshHost: "203.0.113.11", sshPassword: "nope" }))).body.job.id;
    const c = (await call("POST", "/api/hosts/provision", installBody({ sshHost: "203.0.113.12" }))).body.job.id;
    await advance({ ticks: 2 });
    const cancelled = await call("POST", `/api/hosts/provision-jobs/${c}/cancel`);
    assert.deepEqual([cancelled.body.job.status, cancelled.body.job.error], ["cancelled", "cancelled_by_user"]);
    await advance({ until_done: true });
    const jobs = Object.fromEntries((await call("GET", "/api/hosts/provision-jobs")).body.jobs.map((j) => [j.id, j]));
    assert.deepEqual([jobs[a].status, jobs[a].error], ["failed", "s3_connection_failed"]);
    assert.deepEqual([jobs[b].status, jobs[b].error], ["failed", "ssh_auth_failed"]);
    assert.equal(jobs[c].status, "cancelled");
  });

  test("validate the install body", async () => {
    const cases = [
      [{ infrastructure: { ...installBody().infrastructure, mail: { provider: "" } } }, "mail_configuration_required"],
      [{ infrastructure: { ...installBody().infrastructure, mail: { provider: "smtp", host: "h", user: "u", password: "p", from: "" } } }, "invalid_infrastructure"],
      [{ displayName: "ok", infrastructure: { ...installBody().infrastructure, storage: { ...installBody().infrastructure.storage, bucket: 'b"; rm' } } }, "invalid_infrastructure"],
      [{ infrastructure: { ...installBody().infrastructure, relayPercent: 31 } }, "invalid_infrastructure"],
      [{ infrastructure: { ...installBody().infrastructure, media: { sshHost: "203.0.113.10", sshPort: 22, sshPassword: "p", publicHostname: "m" } } }, "media_host_must_be_separate"],
      [{ publicHostname: "198.51.100.4", roles: { files: true, webUi: true } }, "web_ui_domain_required"],
    ];
    for (const [overrides, error] of cases) {
      const res = await call("POST", "/api/hosts/provision", installBody(overrides));
      assert.deepEqual([res.status, res.body.error], [400, error], JSON.stringify(overrides));
    }
    assert.equal((await call("POST", "/api/hosts/provision", installBody())).status, 200);
    const busy = await call("POST", "/api/hosts/provision", installBody());
    assert.deepEqual([busy.status, busy.body.error], [409, "already_running"]);
  });
});

describe("tasks on installed hosts", () => {
  async function installed(job = {}) {
    const res = await fetch(`${server.baseUrl}/__test/hosts/jobs`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: user.email, job: { sshHost: "203.0.113.10", publicHostname: "chat.example.test", ...job } }),
    });
    return (await res.json()).job.id;
  }

  test("admin panel: installs on the clock, hands the one-time password out once, keeps the owner on a reinstall", async () => {
    const id = await installed();
    const wrong = await call("POST", `/api/hosts/provision-jobs/${id}/admin-panel`, { sshPassword: "nope" });
    assert.deepEqual([wrong.status, wrong.body.error], [400, "ssh_failed"]);
    assert.equal((await call("POST", `/api/hosts/provision-jobs/${id}/admin-panel`, { sshPassword: SECRET })).status, 200);
    const busy = await call("POST", `/api/hosts/provision-jobs/${id}/update`, { sshPassword: SECRET });
    assert.deepEqual([busy.status, busy.body.error], [409, "already_running"]);
    await advance({ ticks: 2 });
    assert.match((await call("GET", `/api/hosts/provision-jobs/${id}`)).body.job.progressLog.split("\n").at(-1), /^TUVIMO_PANEL_TRACE: /);
    await advance({ until_done: true });
    const first = (await call("GET", `/api/hosts/provision-jobs/${id}/admin-panel`)).body;
    assert.match(first.panel.url, /^https:\/\/chat\.example\.test\/admin\//);
    assert.equal(first.panel.ownerCreated, true);
    assert.ok(first.password);
    assert.equal((await call("GET", `/api/hosts/provision-jobs/${id}/admin-panel`)).body.password, undefined);

    await call("POST", `/api/hosts/provision-jobs/${id}/admin-panel`, { sshPassword: SECRET });
    await advance({ until_done: true });
    const again = (await call("GET", `/api/hosts/provision-jobs/${id}/admin-panel`)).body;
    assert.deepEqual([again.panel.url, again.panel.ownerCreated, again.password], [first.panel.url, false, undefined]);
  });

  test("web app: depth, domain and certificate rules", async () => {
    const deep = await installed({ depth: 2 });
    const ip = await installed({ sshHost: "203.0.113.20", publicHostname: "198.51.100.7" });
    await hosts({ servers: [{ host: "203.0.113.30", tls: false }] });
    const noTls = await installed({ sshHost: "203.0.113.30", publicHostname: "app.example.test" });
    const start = (id) => call("POST", `/api/hosts/provision-jobs/${id}/web-ui`, { sshPassword: "any" });
    assert.equal((await start(deep)).body.error, "web_ui_depth_exceeded");
    assert.equal((await start(ip)).body.error, "web_ui_domain_required");
    assert.equal((await start(noTls)).status, 200);
    await advance({ until_done: true });
    const { job } = (await call("GET", `/api/hosts/provision-jobs/${noTls}`)).body;
    assert.deepEqual([job.status, job.error], ["failed", "tls_required"]);
  });

  test("layout keys merge; links need both passwords; reachability, unlink and uninstall", async () => {
    const a = await installed();
    const b = await installed({ sshHost: "203.0.113.40", publicHostname: "b.example.test" });
    await call("PUT", `/api/hosts/provision-jobs/${a}/layout`, { layout: { main: { x: 1, y: 2 } } });
    await call("PUT", `/api/hosts/provision-jobs/${a}/layout`, { layout: { network: { x: 3, y: 4 } } });
    assert.deepEqual((await call("GET", `/api/hosts/provision-jobs/${a}`)).body.job.layout, { main: { x: 1, y: 2 }, network: { x: 3, y: 4 } });

    const refused = await call("POST", "/api/hosts/network/connect", { sourceId: a, targetId: b, sourcePassword: "nope", targetPassword: "x" });
    assert.deepEqual([refused.status, refused.body.error], [400, "ssh_failed"]);
    assert.equal((await call("POST", "/api/hosts/network/connect", { sourceId: a, targetId: b, sourcePassword: SECRET, targetPassword: "x" })).status, 200);
    assert.deepEqual((await call("GET", "/api/hosts/network")).body.links, [{ source_id: a, target_id: b }]);

    await hosts({ servers: [{ host: "203.0.113.10", password: SECRET }, { host: "203.0.113.40", reachable: false }] });
    assert.deepEqual((await call("GET", `/api/hosts/provision-jobs/${b}/reachability`)).body, { reachable: false });
    const unreachable = await call("POST", `/api/hosts/provision-jobs/${b}/uninstall`, { sshPassword: "x" });
    assert.deepEqual([unreachable.status, unreachable.body.error], [502, "ssh_unreachable"]);
    assert.equal((await call("DELETE", `/api/hosts/provision-jobs/${b}`)).status, 200);
    assert.deepEqual((await call("GET", "/api/hosts/network")).body.links, []);
    const badAuth = await call("POST", `/api/hosts/provision-jobs/${a}/uninstall`, { sshPassword: "nope" });
    assert.deepEqual([badAuth.status, badAuth.body.error], [400, "ssh_auth_failed"]);
    assert.deepEqual((await call("GET", "/api/hosts/provision-jobs")).body.jobs.map((j) => j.id), [a]);
  });
});

describe("managing servers", () => {
  test("claim an offer, drive its job through the operation route, hide it with its source", async () => {
    await fetch(`${server.baseUrl}/__test/hosts/offers`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ host: "ops.example.test", offer_id: "OFFER-1", job: { sshHost: "203.0.113.50", publicHostname: "gift.example.test" } }),
    });
    const wrongCode = await call("POST", "/api/hosts/remote-management/claim", { host: "ops.example.test", offerId: "nope" });
    assert.equal(wrongCode.status, 404);
    assert.equal((await call("POST", "/api/hosts/remote-management/claim", { host: "ops.example.test", offerId: "OFFER-1" })).status, 200);
    const { sources } = (await call("GET", "/api/hosts/remote-management/sources")).body;
    assert.deepEqual(sources.map((s) => s.hostname), ["ops.example.test"]);
    assert.deepEqual((await call("GET", "/api/hosts/provision-jobs")).body.jobs, [], "a claimed job lives on its managing server");

    const op = (action, jobId = 0, data) => call("POST", `/api/hosts/remote-management/${sources[0].id}/operation`, { action, jobId, ...(data ? { data } : {}) });
    const listed = (await op("list")).body.result.jobs;
    assert.deepEqual(listed.map((j) => j.publicHostname), ["gift.example.test"]);
    assert.deepEqual((await op("reachability", listed[0].id)).body.result, { reachable: true });
    assert.equal((await op("update", listed[0].id, { sshPassword: "pw" })).body.result.job.status, "pending");

    await hosts({ unavailable_sources: ["ops.example.test"] });
    assert.equal((await op("list")).status, 502);
    await hosts({ unavailable_sources: [] });
    await advance({ until_done: true });
    assert.equal((await op("delete", listed[0].id)).body.result, "deleted");
    assert.equal((await call("DELETE", `/api/hosts/remote-management/sources/${sources[0].id}`)).status, 200);
    assert.deepEqual((await call("GET", "/api/hosts/remote-management/sources")).body.sources, []);
  });
});
