// The test-control routes of the hosts simulation: the simulated machines and offers, the clock
// moved by hand, jobs in any state and the running hosts.
import type { App, UserRow } from "../app.js";
import { badRequest, notFound } from "../http/errors.js";
import { defaultFingerprint, serializeJob, type HostedHost, type JobRow, type Json, type Offer, type Simulation, type SshServerFixture } from "./hostJobs.js";
import { isValidSshHost, port, text } from "./hostInput.js";
import { isRecord } from "../http/validate.js";

/** What the control routes use of the provisioning module's running state. */
export interface HostControl {
  setClock(auto: boolean, intervalMs: number): void;
  tick(jobId?: number): number;
  activeJobs(jobId?: number): JobRow[];
  startHost(row: JobRow): Promise<HostedHost>;
  reload(id: number): JobRow;
  managingHost(value: unknown): string;
  createFixtureJob(user: UserRow, spec: Json): Json;
}

export function registerHostTestControl(app: App, sim: Simulation, control: HostControl): void {
  const { setClock, tick, activeJobs, startHost, reload, managingHost, createFixtureJob } = control;
  const db = app.db;
  const r = app.router;

  const userOf = (body: Json): UserRow => {
    const user = (
      body.user_id !== undefined
        ? db.prepare("SELECT * FROM users WHERE id = ?").get(body.user_id)
        : db.prepare("SELECT * FROM users WHERE email = ?").get(text(body.email).toLowerCase())
    ) as UserRow | undefined;
    if (!user) throw notFound("No such user");
    return user;
  };

  const readFixture = (value: unknown): SshServerFixture => {
    if (!isRecord(value)) throw badRequest("a server must be an object");
    const host = text(value.host).toLowerCase();
    if (!isValidSshHost(host)) throw badRequest("server host is invalid");
    const portValue = value.port === undefined || value.port === null ? null : port(value.port, -1);
    if (portValue === -1) throw badRequest("server port is invalid");
    const failAt = isRecord(value.fail_at)
      ? { step: text(value.fail_at.step), error: text(value.fail_at.error), task: text(value.fail_at.task) || null }
      : null;
    return {
      host,
      port: portValue,
      password: typeof value.password === "string" ? value.password : null,
      reachable: value.reachable !== false,
      fingerprint: text(value.fingerprint) || defaultFingerprint(host, portValue ?? 22),
      checkMessage: text(value.check_message) || null,
      failAt: failAt && failAt.step && failAt.error ? failAt : null,
      occupied: value.occupied === true,
      tls: value.tls !== false,
    };
  };

  const controlState = (): Json => ({
    enabled: sim.enabled,
    clock: { auto: sim.clockTimer !== null, interval_ms: sim.clockIntervalMs },
    servers: sim.servers.map((s) => ({ ...s, password: s.password === null ? null : "(set)" })),
    offers: sim.offers.map((o) => ({ host: o.host, offer_id: o.offerId })),
    unavailable_sources: [...sim.unavailableSources],
  });

  r.get("/__test/hosts", () => controlState());
  r.post("/__test/hosts", (ctx) => {
    const body = ctx.json();
    if (body.enabled !== undefined) sim.enabled = body.enabled === true;
    if (body.servers !== undefined) {
      if (!Array.isArray(body.servers)) throw badRequest("servers must be a list");
      sim.servers = body.servers.map(readFixture);
    }
    if (body.unavailable_sources !== undefined) {
      if (!Array.isArray(body.unavailable_sources)) throw badRequest("unavailable_sources must be a list");
      sim.unavailableSources = new Set(body.unavailable_sources.map((h) => text(h).toLowerCase()));
    }
    if (isRecord(body.clock)) {
      const interval = Number(body.clock.interval_ms ?? sim.clockIntervalMs);
      if (!Number.isFinite(interval) || interval < 10) throw badRequest("interval_ms must be at least 10");
      setClock(body.clock.auto === true, interval);
    }
    return controlState();
  });
  r.post("/__test/hosts/offers", (ctx) => {
    const body = ctx.json();
    const offer: Offer = { host: managingHost(body.host), offerId: text(body.offer_id), job: isRecord(body.job) ? body.job : {} };
    if (!offer.offerId) throw badRequest("offer_id is required");
    sim.offers.push(offer);
    return controlState();
  });
  /** Moves the active jobs (or one) by `ticks` steps; `until_done` runs them to their end. */
  r.post("/__test/hosts/advance", async (ctx) => {
    const body = ctx.json();
    const jobId = body.job_id === undefined ? undefined : Number(body.job_id);
    const ticks = body.until_done === true ? 1000 : Math.max(1, Math.min(1000, Number(body.ticks ?? 1) || 1));
    let moved = 0;
    for (let i = 0; i < ticks; i++) {
      const n = tick(jobId);
      await Promise.all([...sim.starting]);
      if (n === 0) break;
      moved += n;
    }
    return { moved, active: activeJobs(jobId).map((row) => serializeJob(row)) };
  });
  /** A job in any state, straight into the table; `start_host` brings a finished one's host up. */
  r.post("/__test/hosts/jobs", async (ctx) => {
    const body = ctx.json();
    const job = createFixtureJob(userOf(body), isRecord(body.job) ? body.job : {});
    if (body.start_host === true) await startHost(reload(Number(job.id)));
    return { job };
  });
  r.get("/__test/hosts/jobs", () => ({
    jobs: (db.prepare("SELECT * FROM provision_jobs ORDER BY id").all() as JobRow[]).map((row) => ({
      ...serializeJob(row),
      user_id: row.user_id,
      source_host: row.source_host,
    })),
  }));
  r.get("/__test/hosts/running", () => ({
    hosts: [...sim.hosts.values()].map((h) => ({
      job_id: h.jobId,
      hostname: h.hostname,
      api_base_url: h.server.baseUrl,
      welcome_guild_id: h.welcomeGuildId,
    })),
  }));
  r.get("/__test/hosts/links", () => ({ links: db.prepare("SELECT * FROM host_links ORDER BY created_at").all() }));
}
