// The provisioning jobs of the hosts simulation: their table, their tasks and steps, the simulated
// SSH machines they meet, and a job as the API shows it.
import { createHash } from "node:crypto";
import type { UserRow } from "../app.js";
import type { RunningServer } from "../runningServer.js";

export type Json = Record<string, unknown>;

export const SCHEMA = `
CREATE TABLE IF NOT EXISTS provision_jobs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  source_host TEXT,
  status TEXT NOT NULL,
  step TEXT,
  task TEXT NOT NULL,
  task_index INTEGER NOT NULL DEFAULT 0,
  planned_error TEXT,
  error TEXT,
  progress_log TEXT NOT NULL DEFAULT '',
  ssh_host TEXT NOT NULL,
  ssh_port INTEGER NOT NULL,
  ssh_user TEXT NOT NULL,
  host_display_name TEXT,
  public_hostname TEXT,
  roles TEXT NOT NULL,
  is_public INTEGER NOT NULL,
  infrastructure TEXT NOT NULL,
  admin_panel TEXT,
  layout TEXT NOT NULL DEFAULT '{}',
  depth INTEGER NOT NULL DEFAULT 1,
  installed INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS provision_jobs_user ON provision_jobs(user_id, source_host);
CREATE TABLE IF NOT EXISTS host_links (
  user_id INTEGER NOT NULL,
  source_job_id INTEGER NOT NULL,
  target_job_id INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (source_job_id, target_job_id)
);
CREATE TABLE IF NOT EXISTS host_management_sources (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  hostname TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (user_id, hostname)
);
CREATE TABLE IF NOT EXISTS ssh_trusted_keys (
  user_id INTEGER NOT NULL,
  ssh_host TEXT NOT NULL,
  ssh_port INTEGER NOT NULL,
  fingerprint TEXT NOT NULL,
  PRIMARY KEY (user_id, ssh_host, ssh_port)
);
`;

export interface JobRow {
  id: number;
  user_id: number;
  source_host: string | null;
  status: string;
  step: string | null;
  task: string;
  task_index: number;
  planned_error: string | null;
  error: string | null;
  progress_log: string;
  ssh_host: string;
  ssh_port: number;
  ssh_user: string;
  host_display_name: string | null;
  public_hostname: string | null;
  roles: string;
  is_public: number;
  infrastructure: string;
  admin_panel: string | null;
  layout: string;
  depth: number;
  installed: number;
  created_at: string;
  updated_at: string;
}

// ---------------------------------------------------------------------------------------------
// Tasks and their steps

export const TASK_STEPS: Record<string, readonly string[]> = {
  install: ["preflight", "docker", "node", "postgres", "media", "upload", "config", "deps", "schema", "service", "verify"],
  update: ["preflight", "upload", "deps", "schema", "service", "verify"],
  configure: ["preflight", "config", "service", "verify"],
  panel: ["preflight", "upload", "service"],
  "web-ui": ["preflight", "upload", "config", "service", "verify"],
};

export const STEP_LOG: Record<string, string> = {
  preflight: "Connecting and checking root",
  docker: "Installing Docker",
  node: "Installing Node.js",
  postgres: "Starting PostgreSQL",
  media: "Starting storage (MinIO) and voice (LiveKit)",
  upload: "Uploading the app",
  config: "Writing configuration",
  deps: "Building the app",
  schema: "Creating the database schema",
  service: "Starting the service",
  verify: "Verifying the host",
};

export const ACTIVE = new Set(["pending", "running"]);

// ---------------------------------------------------------------------------------------------
// Fixtures: the simulated SSH servers

/** How one simulated machine answers. Unknown machines are reachable and take any password. */
export interface SshServerFixture {
  host: string;
  /** null: any port. */
  port: number | null;
  /** null: any non-empty password. */
  password: string | null;
  reachable: boolean;
  fingerprint: string;
  /** Answer every check with {ok: false, message: this}. */
  checkMessage: string | null;
  /** Fail a task at this step with this error. */
  failAt: { step: string; error: string; task: string | null } | null;
  /** Tuvimo or LiveKit already runs there. */
  occupied: boolean;
  /** The domain has a certificate (needed by the web app). */
  tls: boolean;
}

export interface Offer {
  host: string;
  offerId: string;
  job: Json;
}

export interface Simulation {
  enabled: boolean;
  servers: SshServerFixture[];
  offers: Offer[];
  unavailableSources: Set<string>;
  /** One-time admin-panel passwords by job id, handed out once. */
  panelPasswords: Map<number, string>;
  clockTimer: NodeJS.Timeout | null;
  clockIntervalMs: number;
  /** The running hosts of finished installs, by job id. */
  hosts: Map<number, HostedHost>;
  /** Hosts being brought up; the test clock waits for them. */
  starting: Set<Promise<void>>;
}

export interface HostedHost {
  jobId: number;
  hostname: string;
  server: RunningServer;
  welcomeGuildId: number;
}

export function defaultFingerprint(host: string, port: number): string {
  return `SHA256:${createHash("sha256").update(`${host}:${port}`).digest("base64").replace(/=+$/, "")}`;
}

export function fixtureFor(sim: Simulation, host: string, port: number): SshServerFixture {
  const found = sim.servers.find((s) => s.host === host && (s.port === null || s.port === port));
  return (
    found ?? {
      host,
      port,
      password: null,
      reachable: true,
      fingerprint: defaultFingerprint(host, port),
      checkMessage: null,
      failAt: null,
      occupied: false,
      tls: true,
    }
  );
}

export function passwordAccepted(fixture: SshServerFixture, password: string): boolean {
  if (!password) return false;
  return fixture.password === null || fixture.password === password;
}

export function parse(textValue: string | null, fallback: unknown): unknown {
  if (!textValue) return fallback;
  try {
    return JSON.parse(textValue);
  } catch {
    return fallback;
  }
}

export function serializeJob(row: JobRow): Json {
  const infrastructure = { ...(parse(row.infrastructure, {}) as Json), installed: row.installed === 1 } as Json;
  const panel = parse(row.admin_panel, null);
  if (panel) infrastructure.adminPanel = panel;
  return {
    id: row.id,
    status: row.status,
    step: row.step,
    error: row.error,
    progressLog: row.progress_log,
    sshHost: row.ssh_host,
    sshPort: row.ssh_port,
    sshUser: row.ssh_user,
    hostDisplayName: row.host_display_name,
    publicHostname: row.public_hostname,
    roles: parse(row.roles, {}),
    isPublic: row.is_public === 1,
    infrastructure,
    layout: parse(row.layout, {}),
    depth: row.depth,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

/** Which jobs a request may see: the caller's own, or those kept for it by one managing server. */
export interface Scope {
  user: UserRow;
  sourceHost: string | null;
}
