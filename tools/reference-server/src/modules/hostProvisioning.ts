// Self-hosted servers: a simulation of the hosts API. A real platform server opens SSH to the
// user's machine and installs a host there; this one never runs SSH or any command. It keeps
// provisioning jobs that move through their steps on a clock (automatic for `run`, driven by the
// test-control API in tests), answers SSH checks from fixtures, and a finished install brings the
// new host up: a host server started in this process on a free 127.0.0.1 port, under the job's
// public host name, with its "welcome" guild. It is listed in this host's catalogue, which is how
// the federation join (POST /api/federation/join-guild) reaches it.
//
// Passwords and other secrets that arrive in request bodies are compared with the fixtures and
// dropped: none is stored, logged or returned.
import { randomBytes } from "node:crypto";
import type { App, UserRow } from "../app.js";
import type { ServerConfig } from "../config.js";
import { nowIso } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { HttpError, badRequest, conflict, forbidden, notFound } from "../http/errors.js";
import type { RunningServer } from "../runningServer.js";
import { createVerifiedUser } from "./auth.js";
import { createGuild } from "./guilds.js";
import { ACTIVE, SCHEMA, STEP_LOG, TASK_STEPS, fixtureFor, parse, passwordAccepted, serializeJob, type HostedHost, type JobRow, type Json, type Scope, type Simulation } from "./hostJobs.js";
import { isDomain, isValidSshHost, port, readAddress, readPassword, readRoles, text, validateInfrastructure, withoutSecrets, type Address } from "./hostInput.js";
import { registerHostTestControl } from "./hostProvisioningControl.js";
import { isRecord } from "../http/validate.js";

export { TASK_STEPS } from "./hostJobs.js";
export { isDomain, isValidSshHost } from "./hostInput.js";

/** Starts a host server in this process; the server module hands its own starter in. */
export type StartServer = (config: ServerConfig) => Promise<RunningServer>;


export function register(app: App, startServer: StartServer): void {
  app.schema(SCHEMA);
  const db = app.db;
  const sim: Simulation = {
    enabled: true,
    servers: [],
    offers: [],
    unavailableSources: new Set(),
    panelPasswords: new Map(),
    clockTimer: null,
    clockIntervalMs: 1500,
    hosts: new Map(),
    starting: new Set(),
  };

  const catalogEntryOf = (host: HostedHost, row: JobRow): Json => ({
    hostname: host.hostname,
    login: host.hostname,
    display_name: row.host_display_name || host.hostname,
    country: null,
    verified: false,
    roles: parse(row.roles, {}),
    api_base_url: host.server.baseUrl,
    provisioned: true,
  });

  const stopHost = async (jobId: number): Promise<void> => {
    const host = sim.hosts.get(jobId);
    if (!host) return;
    sim.hosts.delete(jobId);
    app.state.extraCatalogHosts = app.state.extraCatalogHosts.filter((entry) => entry.api_base_url !== host.server.baseUrl);
    await host.server.stop();
  };

  /** Brings the host of a finished install up, with its welcome guild. */
  const startHost = async (row: JobRow): Promise<HostedHost> => {
    await stopHost(row.id);
    const hostname = (row.public_hostname || row.ssh_host).toLowerCase();
    const config: ServerConfig = {
      ...app.config,
      port: 0,
      dbPath: ":memory:",
      seedDemo: false,
      testControl: false,
      publicUrl: "",
      hostname,
      displayName: row.host_display_name || hostname,
      country: "",
      jwtSecret: randomBytes(32),
      quiet: true,
    };
    const server = await startServer(config);
    try {
      const owner = await createVerifiedUser(server.app, `owner@${hostname}`, "owner", randomBytes(18).toString("base64url"));
      const guild = createGuild(server.app, owner, { name: row.host_display_name || "Welcome", slug: "welcome", description: null });
      const host: HostedHost = { jobId: row.id, hostname, server, welcomeGuildId: guild.id };
      sim.hosts.set(row.id, host);
      app.state.extraCatalogHosts = [...app.state.extraCatalogHosts.filter((e) => e.hostname !== hostname), catalogEntryOf(host, row)];
      return host;
    } catch (err) {
      await server.stop();
      throw err;
    }
  };

  /** Runs a host start in the background; the test clock waits for it. */
  const track = (work: Promise<unknown>): void => {
    const done: Promise<void> = work.then(
      () => undefined,
      (err: unknown) => app.log.error("Hosts", `a provisioned host did not start: ${err instanceof Error ? err.message : String(err)}`),
    );
    sim.starting.add(done);
    void done.finally(() => sim.starting.delete(done));
  };

  const getJob = (scope: Scope, id: number): JobRow => {
    const row = db
      .prepare("SELECT * FROM provision_jobs WHERE id = ? AND user_id = ? AND source_host IS ?")
      .get(id, scope.user.id, scope.sourceHost) as JobRow | undefined;
    if (!row) throw notFound("job_not_found");
    return row;
  };
  const reload = (id: number): JobRow => db.prepare("SELECT * FROM provision_jobs WHERE id = ?").get(id) as JobRow;
  const jobIdParam = (ctx: RequestContext): number => {
    const id = Number(ctx.params.id);
    if (!Number.isInteger(id) || id < 0) throw notFound("job_not_found");
    return id;
  };
  const requireEnabled = (): void => {
    if (!sim.enabled) throw forbidden("provision_disabled");
  };

  const appendLog = (row: JobRow, line: string): string => (row.progress_log ? `${row.progress_log}\n${line}` : line);

  /** Starts a task on a job: back to pending at the task's first step. */
  const startTask = (row: JobRow, task: string, plannedError: string | null, line: string): JobRow => {
    db.prepare(
      `UPDATE provision_jobs SET status = 'pending', task = ?, task_index = 0, step = ?, error = NULL, planned_error = ?,
         progress_log = ?, updated_at = ? WHERE id = ?`,
    ).run(task, TASK_STEPS[task]![0], plannedError, appendLog(row, line), nowIso(), row.id);
    return reload(row.id);
  };

  const finishTask = (row: JobRow): void => {
    const at = nowIso();
    const log = appendLog(row, "Done");
    if (row.task === "install") {
      // The job is done once its host answers.
      db.prepare("UPDATE provision_jobs SET step = 'verify', progress_log = ?, updated_at = ? WHERE id = ?").run(
        appendLog(row, "Starting the host"),
        at,
        row.id,
      );
      db.prepare("UPDATE provision_jobs SET task_index = -1 WHERE id = ?").run(row.id);
      track(
        startHost(row).then(
          () => {
            const current = db.prepare("SELECT * FROM provision_jobs WHERE id = ?").get(row.id) as JobRow | undefined;
            if (!current || current.status !== "running") {
              void stopHost(row.id);
              return;
            }
            db.prepare(
              "UPDATE provision_jobs SET status = 'succeeded', step = NULL, installed = 1, progress_log = ?, updated_at = ? WHERE id = ?",
            ).run(appendLog(current, "Done"), nowIso(), row.id);
          },
          (err: unknown) => {
            db.prepare("UPDATE provision_jobs SET status = 'failed', step = NULL, error = 'configuration_failed', updated_at = ? WHERE id = ?").run(
              nowIso(),
              row.id,
            );
            throw err;
          },
        ),
      );
      return;
    }
    if (row.task === "panel") {
      const existing = parse(row.admin_panel, null) as Json | null;
      const panel = existing
        ? { ...existing, ownerCreated: false }
        : { url: `https://${row.public_hostname || row.ssh_host}/admin/${randomBytes(12).toString("hex")}`, login: "owner", ownerCreated: true };
      if (!existing) sim.panelPasswords.set(row.id, randomBytes(9).toString("base64url"));
      db.prepare("UPDATE provision_jobs SET status = 'succeeded', step = NULL, admin_panel = ?, progress_log = ?, updated_at = ? WHERE id = ?").run(
        JSON.stringify(panel),
        appendLog(row, "TUVIMO_PANEL_TRACE: panel ready"),
        at,
        row.id,
      );
      return;
    }
    if (row.task === "web-ui") {
      const roles = { ...(parse(row.roles, {}) as Json), webUi: true };
      db.prepare("UPDATE provision_jobs SET status = 'succeeded', step = NULL, roles = ?, progress_log = ?, updated_at = ? WHERE id = ?").run(
        JSON.stringify(roles),
        log,
        at,
        row.id,
      );
      return;
    }
    db.prepare("UPDATE provision_jobs SET status = 'succeeded', step = NULL, progress_log = ?, updated_at = ? WHERE id = ?").run(log, at, row.id);
  };

  /** One tick of the clock for one job. */
  const advance = (row: JobRow): void => {
    const steps = TASK_STEPS[row.task] ?? TASK_STEPS.install!;
    const at = nowIso();
    if (row.status === "pending") {
      const line = row.task === "panel" ? `TUVIMO_PANEL_TRACE: ${STEP_LOG[steps[0]!]}` : `[${steps[0]}] ${STEP_LOG[steps[0]!]}`;
      db.prepare("UPDATE provision_jobs SET status = 'running', step = ?, task_index = 0, progress_log = ?, updated_at = ? WHERE id = ?").run(
        steps[0],
        appendLog(row, line),
        at,
        row.id,
      );
      return;
    }
    if (row.status !== "running" || row.task_index < 0) return;
    const current = steps[row.task_index];
    const fixture = fixtureFor(sim, row.ssh_host, row.ssh_port);
    const plannedFailure =
      (row.planned_error && current === "preflight" ? row.planned_error : null) ??
      (fixture.failAt && fixture.failAt.step === current && (fixture.failAt.task === null || fixture.failAt.task === row.task) ? fixture.failAt.error : null);
    if (plannedFailure) {
      db.prepare("UPDATE provision_jobs SET status = 'failed', step = NULL, error = ?, progress_log = ?, updated_at = ? WHERE id = ?").run(
        plannedFailure,
        appendLog(row, `Error: ${plannedFailure}`),
        at,
        row.id,
      );
      return;
    }
    const nextIndex = row.task_index + 1;
    if (nextIndex >= steps.length) {
      finishTask(row);
      return;
    }
    const next = steps[nextIndex]!;
    const line = row.task === "panel" ? `TUVIMO_PANEL_TRACE: ${STEP_LOG[next]}` : `[${next}] ${STEP_LOG[next]}`;
    db.prepare("UPDATE provision_jobs SET step = ?, task_index = ?, progress_log = ?, updated_at = ? WHERE id = ?").run(
      next,
      nextIndex,
      appendLog(row, line),
      at,
      row.id,
    );
  };

  const activeJobs = (jobId?: number): JobRow[] =>
    (jobId === undefined
      ? db.prepare("SELECT * FROM provision_jobs WHERE status IN ('pending', 'running') ORDER BY id").all()
      : db.prepare("SELECT * FROM provision_jobs WHERE status IN ('pending', 'running') AND id = ?").all(jobId)) as JobRow[];

  const tick = (jobId?: number): number => {
    const rows = activeJobs(jobId);
    for (const row of rows) advance(row);
    return rows.length;
  };

  const setClock = (auto: boolean, intervalMs: number): void => {
    if (sim.clockTimer) clearInterval(sim.clockTimer);
    sim.clockTimer = null;
    sim.clockIntervalMs = intervalMs;
    if (auto) {
      sim.clockTimer = setInterval(() => tick(), intervalMs);
      sim.clockTimer.unref();
    }
  };
  // `run` moves jobs on its own; tests drive the clock.
  const startClock = () => setClock(!app.config.testControl, 1500);
  startClock();
  // A database kept on disk still holds finished installs: bring their hosts up again.
  for (const row of db.prepare("SELECT * FROM provision_jobs WHERE installed = 1 AND source_host IS NULL").all() as JobRow[]) {
    track(startHost(row));
  }
  const stopAllHosts = (): Promise<unknown> => Promise.all([...sim.hosts.keys()].map((id) => stopHost(id)));
  app.stopHooks.push(() => {
    setClock(false, sim.clockIntervalMs);
    void stopAllHosts();
  });
  app.resetHooks.push(async () => {
    await Promise.all([...sim.starting]);
    await stopAllHosts();
    sim.enabled = true;
    sim.servers = [];
    sim.offers = [];
    sim.unavailableSources.clear();
    sim.panelPasswords.clear();
    startClock();
  });

  const hasActiveJobFor = (user: UserRow, host: string, exceptId: number | null): boolean =>
    !!db
      .prepare("SELECT 1 FROM provision_jobs WHERE user_id = ? AND ssh_host = ? AND status IN ('pending', 'running') AND id IS NOT ?")
      .get(user.id, host, exceptId);

  const requireIdle = (row: JobRow): void => {
    if (ACTIVE.has(row.status)) throw conflict("already_running");
  };
  const requireInstalled = (row: JobRow): void => {
    if (row.installed !== 1) throw conflict("host_not_installed");
  };
  /** A task's SSH password against the job's machine. */
  const requireTaskPassword = (row: JobRow, body: Json): void => {
    const password = readPassword(body);
    const fixture = fixtureFor(sim, row.ssh_host, row.ssh_port);
    if (!fixture.reachable || !passwordAccepted(fixture, password)) throw badRequest("ssh_failed");
  };

  // ---- SSH check -----------------------------------------------------------------------------

  const checkSsh = (scope: Scope, body: Json): Json => {
    requireEnabled();
    const address = readAddress(body);
    const password = readPassword(body);
    const fixture = fixtureFor(sim, address.sshHost, address.sshPort);
    if (fixture.checkMessage) return { ok: false, message: fixture.checkMessage };
    if (!fixture.reachable) return { ok: false, message: "unreachable" };
    if (!passwordAccepted(fixture, password)) return { ok: false, message: "auth_failed" };
    const trusted = db
      .prepare("SELECT fingerprint FROM ssh_trusted_keys WHERE user_id = ? AND ssh_host = ? AND ssh_port = ?")
      .get(scope.user.id, address.sshHost, address.sshPort) as { fingerprint: string } | undefined;
    if (trusted && trusted.fingerprint !== fixture.fingerprint) return { ok: false, message: "ssh_host_key_changed" };
    const given = text(body.sshHostFingerprint);
    if (given && given !== fixture.fingerprint) return { ok: false, message: "ssh_host_key_conflict" };
    if (!trusted) {
      db.prepare("INSERT INTO ssh_trusted_keys (user_id, ssh_host, ssh_port, fingerprint) VALUES (?, ?, ?, ?)").run(
        scope.user.id,
        address.sshHost,
        address.sshPort,
        fixture.fingerprint,
      );
    }
    return { ok: true, message: "ok", sshHostFingerprint: fixture.fingerprint };
  };

  /** What a task will meet at its first step on this machine (the password itself is not kept). */
  const preflightOutcome = (user: UserRow, address: Address, password: string, fingerprint: string, media: Address[]): string | null => {
    const fixture = fixtureFor(sim, address.sshHost, address.sshPort);
    if (!fixture.reachable) return "ssh_unreachable";
    if (!passwordAccepted(fixture, password)) return "ssh_auth_failed";
    const trusted = db
      .prepare("SELECT fingerprint FROM ssh_trusted_keys WHERE user_id = ? AND ssh_host = ? AND ssh_port = ?")
      .get(user.id, address.sshHost, address.sshPort) as { fingerprint: string } | undefined;
    if (trusted && trusted.fingerprint !== fixture.fingerprint) return "ssh_host_key_changed";
    if (fingerprint && fingerprint !== fixture.fingerprint) return "ssh_host_key_conflict";
    for (const m of media) {
      const mediaFixture = fixtureFor(sim, m.sshHost, m.sshPort);
      if (mediaFixture.occupied) return "media_host_already_in_use";
      if (!mediaFixture.reachable) return "dependency_verification_failed";
    }
    return null;
  };

  // ---- Install and reconfigure ---------------------------------------------------------------

  const provision = (scope: Scope, ctx: RequestContext): Json => {
    requireEnabled();
    const body = ctx.json();
    const address = readAddress(body);
    const password = readPassword(body);
    const roles = readRoles(body.roles);
    const media = validateInfrastructure(body.infrastructure, address, roles);
    const publicHostname = text(body.publicHostname).toLowerCase() || null;
    if (publicHostname && !isValidSshHost(publicHostname)) throw badRequest("invalid_infrastructure");
    if (roles.webUi && !(publicHostname && isDomain(publicHostname))) throw badRequest("web_ui_domain_required");
    if (hasActiveJobFor(scope.user, address.sshHost, null)) throw conflict("already_running");
    const installed = db
      .prepare("SELECT 1 FROM provision_jobs WHERE user_id = ? AND ssh_host = ? AND ssh_port = ? AND installed = 1")
      .get(scope.user.id, address.sshHost, address.sshPort);
    if (installed || fixtureFor(sim, address.sshHost, address.sshPort).occupied) throw conflict("host_already_installed_use_edit");
    const planned = preflightOutcome(scope.user, address, password, text(body.sshHostFingerprint), media);
    const at = nowIso();
    const result = db
      .prepare(
        `INSERT INTO provision_jobs (user_id, source_host, status, step, task, planned_error, ssh_host, ssh_port, ssh_user,
           host_display_name, public_hostname, roles, is_public, infrastructure, layout, depth, created_at, updated_at, progress_log)
         VALUES (?, ?, 'pending', 'preflight', 'install', ?, ?, ?, ?, ?, ?, ?, ?, ?, '{}', 1, ?, ?, 'Queued')`,
      )
      .run(
        scope.user.id,
        scope.sourceHost,
        planned,
        address.sshHost,
        address.sshPort,
        address.sshUser,
        text(body.displayName).slice(0, 120) || null,
        publicHostname,
        JSON.stringify(roles),
        body.isPublic === false ? 0 : 1,
        JSON.stringify(withoutSecrets(body.infrastructure)),
        at,
        at,
      );
    return { job: serializeJob(reload(Number(result.lastInsertRowid))) };
  };

  const configure = (scope: Scope, id: number, body: Json): Json => {
    requireEnabled();
    const row = getJob(scope, id);
    requireInstalled(row);
    requireIdle(row);
    const address = readAddress(body);
    if (address.sshHost !== row.ssh_host || address.sshPort !== row.ssh_port) throw badRequest("invalid_infrastructure");
    const password = readPassword(body);
    const roles = readRoles(body.roles);
    if (roles.webUi && row.depth !== 1) throw badRequest("web_ui_depth_exceeded");
    if (roles.webUi && !(row.public_hostname && isDomain(row.public_hostname))) throw badRequest("web_ui_domain_required");
    const media = validateInfrastructure(body.infrastructure, address, roles);
    const planned = preflightOutcome(scope.user, address, password, text(body.sshHostFingerprint), media);
    db.prepare("UPDATE provision_jobs SET host_display_name = ?, roles = ?, is_public = ?, infrastructure = ?, ssh_user = ? WHERE id = ?").run(
      text(body.displayName).slice(0, 120) || row.host_display_name,
      JSON.stringify(roles),
      body.isPublic === false ? 0 : 1,
      JSON.stringify(withoutSecrets(body.infrastructure)),
      address.sshUser,
      row.id,
    );
    // A failed reconfiguration leaves the previous configuration running.
    const failure = planned ? (planned.startsWith("ssh_") ? "configuration_failed" : planned) : null;
    return { job: serializeJob(startTask(reload(row.id), "configure", failure, "Applying settings")) };
  };

  // ---- Tasks on installed hosts --------------------------------------------------------------

  const update = (scope: Scope, id: number, body: Json): Json => {
    requireEnabled();
    const row = getJob(scope, id);
    requireInstalled(row);
    requireIdle(row);
    requireTaskPassword(row, body);
    return { job: serializeJob(startTask(row, "update", null, "Backing up the application and database")) };
  };

  const startPanel = (scope: Scope, id: number, body: Json): Json => {
    requireEnabled();
    const row = getJob(scope, id);
    requireInstalled(row);
    requireIdle(row);
    requireTaskPassword(row, body);
    return { job: serializeJob(startTask(row, "panel", null, "TUVIMO_PANEL_TRACE: queued")) };
  };

  const panelCredentials = (scope: Scope, id: number): Json => {
    const row = getJob(scope, id);
    const panel = parse(row.admin_panel, null);
    if (!panel) throw notFound("panel_not_installed");
    const password = sim.panelPasswords.get(row.id);
    sim.panelPasswords.delete(row.id);
    return password ? { panel, password } : { panel };
  };

  const startWebUi = (scope: Scope, id: number, body: Json): Json => {
    requireEnabled();
    const row = getJob(scope, id);
    requireInstalled(row);
    requireIdle(row);
    if (row.depth !== 1) throw badRequest("web_ui_depth_exceeded");
    if (!row.public_hostname || !isDomain(row.public_hostname)) throw badRequest("web_ui_domain_required");
    requireTaskPassword(row, body);
    const tls = fixtureFor(sim, row.ssh_host, row.ssh_port).tls;
    return { job: serializeJob(startTask(row, "web-ui", tls ? null : "tls_required", "Deploying the web app")) };
  };

  const saveLayout = (scope: Scope, id: number, body: Json): Json => {
    const row = getJob(scope, id);
    if (!isRecord(body.layout)) throw badRequest("invalid_layout");
    const layout = { ...(parse(row.layout, {}) as Json) };
    for (const [key, value] of Object.entries(body.layout)) {
      if (!["main", "storage", "media", "network"].includes(key)) continue;
      if (!isRecord(value) || typeof value.x !== "number" || typeof value.y !== "number" || !Number.isFinite(value.x) || !Number.isFinite(value.y)) {
        throw badRequest("invalid_layout");
      }
      layout[key] = { x: value.x, y: value.y };
    }
    db.prepare("UPDATE provision_jobs SET layout = ?, updated_at = ? WHERE id = ?").run(JSON.stringify(layout), nowIso(), row.id);
    return { ok: true, job: serializeJob(reload(row.id)) };
  };

  const cancel = (scope: Scope, id: number): Json => {
    const row = getJob(scope, id);
    if (ACTIVE.has(row.status)) {
      db.prepare("UPDATE provision_jobs SET status = 'cancelled', step = NULL, error = 'cancelled_by_user', progress_log = ?, updated_at = ? WHERE id = ?").run(
        appendLog(row, "Cancelled by the user"),
        nowIso(),
        row.id,
      );
    }
    return { job: serializeJob(reload(row.id)) };
  };

  const removeJob = (row: JobRow): void => {
    db.prepare("DELETE FROM host_links WHERE source_job_id = ? OR target_job_id = ?").run(row.id, row.id);
    db.prepare("DELETE FROM provision_jobs WHERE id = ?").run(row.id);
    sim.panelPasswords.delete(row.id);
  };

  const deleteJob = (scope: Scope, id: number): Json => {
    const row = getJob(scope, id);
    requireIdle(row);
    removeJob(row);
    return { ok: true };
  };

  const reachability = (scope: Scope, id: number): Json => {
    const row = getJob(scope, id);
    return { reachable: fixtureFor(sim, row.ssh_host, row.ssh_port).reachable };
  };

  const uninstall = (scope: Scope, id: number, body: Json): Json => {
    const row = getJob(scope, id);
    requireIdle(row);
    const password = readPassword(body);
    const fixture = fixtureFor(sim, row.ssh_host, row.ssh_port);
    if (!fixture.reachable) throw new HttpError(502, "ssh_unreachable");
    if (!passwordAccepted(fixture, password)) throw badRequest("ssh_auth_failed");
    removeJob(row);
    track(stopHost(row.id));
    return { ok: true };
  };

  const listJobs = (scope: Scope): Json => ({
    jobs: (
      db.prepare("SELECT * FROM provision_jobs WHERE user_id = ? AND source_host IS ? ORDER BY id DESC").all(scope.user.id, scope.sourceHost) as JobRow[]
    ).map(serializeJob),
  });

  const listLinks = (scope: Scope): Json => ({
    links: db
      .prepare(
        `SELECT l.source_job_id AS source_id, l.target_job_id AS target_id FROM host_links l
           JOIN provision_jobs j ON j.id = l.source_job_id
         WHERE l.user_id = ? AND j.source_host IS ? ORDER BY l.created_at`,
      )
      .all(scope.user.id, scope.sourceHost),
  });

  const connect = (scope: Scope, sourceId: number, body: Json): Json => {
    const targetId = Number(body.targetId);
    if (!Number.isInteger(sourceId) || !Number.isInteger(targetId) || sourceId === targetId) throw badRequest("invalid_hosts");
    const source = getJob(scope, sourceId);
    const target = getJob(scope, targetId);
    for (const [row, key] of [
      [source, "sourcePassword"],
      [target, "targetPassword"],
    ] as const) {
      if (row.status !== "succeeded") throw conflict("host_not_installed");
      requireTaskPassword(row, { sshPassword: body[key] });
    }
    db.prepare("INSERT OR IGNORE INTO host_links (user_id, source_job_id, target_job_id, created_at) VALUES (?, ?, ?, ?)").run(
      scope.user.id,
      source.id,
      target.id,
      nowIso(),
    );
    return { ok: true };
  };

  // ---- Routes on the home host ---------------------------------------------------------------

  const r = app.router;
  const auth = { auth: "required" as const };
  const own = (ctx: RequestContext): Scope => ({ user: ctx.user.user, sourceHost: null });
  const JOBS = "/api/hosts/provision-jobs";

  r.post("/api/hosts/provision/check", (ctx) => checkSsh(own(ctx), ctx.json()), auth);
  r.post("/api/hosts/provision", (ctx) => provision(own(ctx), ctx), auth);
  r.get(JOBS, (ctx) => listJobs(own(ctx)), auth);
  r.get(`${JOBS}/:id`, (ctx) => ({ job: serializeJob(getJob(own(ctx), jobIdParam(ctx))) }), auth);
  r.delete(`${JOBS}/:id`, (ctx) => deleteJob(own(ctx), jobIdParam(ctx)), auth);
  r.post(`${JOBS}/:id/cancel`, (ctx) => cancel(own(ctx), jobIdParam(ctx)), auth);
  r.put(`${JOBS}/:id/configuration`, (ctx) => configure(own(ctx), jobIdParam(ctx), ctx.json()), auth);
  r.post(`${JOBS}/:id/update`, (ctx) => update(own(ctx), jobIdParam(ctx), ctx.json()), auth);
  r.post(`${JOBS}/:id/admin-panel`, (ctx) => startPanel(own(ctx), jobIdParam(ctx), ctx.json()), auth);
  r.get(`${JOBS}/:id/admin-panel`, (ctx) => panelCredentials(own(ctx), jobIdParam(ctx)), auth);
  r.post(`${JOBS}/:id/web-ui`, (ctx) => startWebUi(own(ctx), jobIdParam(ctx), ctx.json()), auth);
  r.put(`${JOBS}/:id/layout`, (ctx) => saveLayout(own(ctx), jobIdParam(ctx), ctx.json()), auth);
  r.get(`${JOBS}/:id/reachability`, (ctx) => reachability(own(ctx), jobIdParam(ctx)), auth);
  r.post(`${JOBS}/:id/uninstall`, (ctx) => uninstall(own(ctx), jobIdParam(ctx), ctx.json()), auth);
  r.get("/api/hosts/network", (ctx) => listLinks(own(ctx)), auth);
  r.post(
    "/api/hosts/network/connect",
    (ctx) => {
      const body = ctx.json();
      return connect(own(ctx), Number(body.sourceId), body);
    },
    auth,
  );

  // ---- Managing servers ----------------------------------------------------------------------

  interface SourceRow {
    id: number;
    hostname: string;
  }
  const sourcesOf = (user: UserRow): SourceRow[] =>
    db.prepare("SELECT id, hostname FROM host_management_sources WHERE user_id = ? ORDER BY id").all(user.id) as SourceRow[];
  const addSource = (user: UserRow, hostname: string): SourceRow => {
    db.prepare("INSERT OR IGNORE INTO host_management_sources (user_id, hostname, created_at) VALUES (?, ?, ?)").run(user.id, hostname, nowIso());
    return db.prepare("SELECT id, hostname FROM host_management_sources WHERE user_id = ? AND hostname = ?").get(user.id, hostname) as SourceRow;
  };
  const managingHost = (value: unknown): string => {
    const host = text(value).toLowerCase();
    if (!host || host.length > 253 || !/^[a-z0-9.:-]+$/.test(host)) throw badRequest("invalid_host");
    return host;
  };

  r.get("/api/hosts/remote-management/sources", (ctx) => ({ sources: sourcesOf(ctx.user.user) }), auth);
  r.post(
    "/api/hosts/remote-management/sources",
    (ctx) => {
      const host = managingHost(ctx.json().host);
      if (sourcesOf(ctx.user.user).some((s) => s.hostname === host)) throw conflict("source_exists");
      return { source: addSource(ctx.user.user, host) };
    },
    auth,
  );
  r.delete(
    "/api/hosts/remote-management/sources/:id",
    (ctx) => {
      // The jobs stay with their managing server: adding the connection again shows them again.
      const done = db.prepare("DELETE FROM host_management_sources WHERE id = ? AND user_id = ?").run(Number(ctx.params.id), ctx.user.user.id);
      if (done.changes === 0) throw notFound("source_not_found");
      return { ok: true };
    },
    auth,
  );
  r.post(
    "/api/hosts/remote-management/claim",
    (ctx) => {
      const body = ctx.json();
      const host = managingHost(body.host);
      const offerId = text(body.offerId);
      const offer = sim.offers.find((o) => o.host === host && o.offerId === offerId);
      if (!offer) throw notFound("offer_not_found");
      sim.offers = sim.offers.filter((o) => o !== offer);
      addSource(ctx.user.user, host);
      const job = createFixtureJob(ctx.user.user, { status: "succeeded", installed: true, ...offer.job, source_host: host });
      return { ok: true, job };
    },
    auth,
  );
  r.post(
    "/api/hosts/remote-management/:sourceId/operation",
    (ctx) => {
      const source = db
        .prepare("SELECT id, hostname FROM host_management_sources WHERE id = ? AND user_id = ?")
        .get(Number(ctx.params.sourceId), ctx.user.user.id) as SourceRow | undefined;
      if (!source) throw notFound("source_not_found");
      if (sim.unavailableSources.has(source.hostname)) throw new HttpError(502, `${source.hostname} is unavailable`);
      const body = ctx.json();
      const scope: Scope = { user: ctx.user.user, sourceHost: source.hostname };
      const jobId = Number(body.jobId);
      const data = isRecord(body.data) ? body.data : {};
      return { result: remoteAction(scope, text(body.action), jobId, data) };
    },
    auth,
  );

  const remoteAction = (scope: Scope, action: string, jobId: number, data: Json): unknown => {
    switch (action) {
      case "list":
        return listJobs(scope);
      case "links":
        return listLinks(scope);
      case "get":
        return { job: serializeJob(getJob(scope, jobId)) };
      case "check-ssh":
        return checkSsh(scope, data);
      case "connect":
        return connect(scope, jobId, data);
      case "configure":
        return configure(scope, jobId, data);
      case "update":
        return update(scope, jobId, data);
      case "panel-install":
        return startPanel(scope, jobId, data);
      case "panel-credentials":
        return panelCredentials(scope, jobId);
      case "web-ui":
        return startWebUi(scope, jobId, data);
      case "layout":
        return saveLayout(scope, jobId, data);
      case "cancel":
        return cancel(scope, jobId);
      case "delete":
        deleteJob(scope, jobId);
        return "deleted";
      case "reachability":
        return reachability(scope, jobId);
      case "uninstall":
        uninstall(scope, jobId, data);
        return "deleted";
      default:
        throw badRequest("unknown_action");
    }
  };

  // ---- Test control --------------------------------------------------------------------------

  function createFixtureJob(user: UserRow, spec: Json): Json {
    const sshHost = text(spec.sshHost).toLowerCase() || `203.0.113.${Math.floor(Math.random() * 200) + 1}`;
    const status = text(spec.status) || "succeeded";
    const at = nowIso();
    const roles = { messages: true, files: true, voice: true, video: true, webUi: false, ...(isRecord(spec.roles) ? spec.roles : {}) };
    const infrastructure = withoutSecrets(isRecord(spec.infrastructure) ? spec.infrastructure : { mail: { provider: "tuvimo" }, relayPercent: 5, relayMbps: 100 });
    const result = db
      .prepare(
        `INSERT INTO provision_jobs (user_id, source_host, status, step, task, error, ssh_host, ssh_port, ssh_user, host_display_name,
           public_hostname, roles, is_public, infrastructure, admin_panel, layout, depth, installed, created_at, updated_at, progress_log)
         VALUES (?, ?, ?, ?, 'install', ?, ?, ?, 'root', ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(
        user.id,
        text(spec.source_host).toLowerCase() || null,
        status,
        ACTIVE.has(status) ? text(spec.step) || "preflight" : null,
        text(spec.error) || null,
        sshHost,
        port(spec.sshPort),
        text(spec.hostDisplayName) || null,
        text(spec.publicHostname).toLowerCase() || null,
        JSON.stringify(roles),
        JSON.stringify(infrastructure),
        isRecord(spec.adminPanel) ? JSON.stringify(spec.adminPanel) : null,
        JSON.stringify(isRecord(spec.layout) ? spec.layout : {}),
        typeof spec.depth === "number" ? spec.depth : 1,
        spec.installed === false ? 0 : status === "succeeded" || spec.installed === true ? 1 : 0,
        text(spec.createdAt) || at,
        at,
        typeof spec.progressLog === "string" ? spec.progressLog : "",
      );
    return serializeJob(reload(Number(result.lastInsertRowid)));
  }

  if (!app.config.testControl) return;
  registerHostTestControl(app, sim, { setClock, tick, activeJobs, startHost, reload, managingHost, createFixtureJob });
}
