import type { ServerConfig } from "./config.js";

export interface BreakRule {
  id: number;
  /** Upper-case method, or null for any. */
  method: string | null;
  /** Exact path, or a prefix when it ends with "*". */
  path: string;
  /** Answer this status (with `body` or {error}); ignored when `drop`. */
  status: number | null;
  body: unknown;
  headers: Record<string, string>;
  /** Destroy the connection without an answer. */
  drop: boolean;
  /** Wait this long first (then break, or pass through when neither status nor drop). */
  delayMs: number;
  /** How many more requests it applies to; null = until cleared. */
  remaining: number | null;
  hits: number;
}

export interface RequestLogEntry {
  at: string;
  method: string;
  /** Path without query. */
  path: string;
  /** The query ("?limit=100&before_id=…"), tokens redacted. */
  query?: string;
  status: number | null;
  /** "none", "valid" or "invalid": what the request's Authorization (or socket token) was. */
  auth: "none" | "valid" | "invalid";
  user_id: number | null;
  email: string | null;
  session_id: string | null;
  /** For sockets: where the token came from. */
  token_via?: "subprotocol" | "query" | null;
  origin: string | null;
  client_platform: string | null;
  client_label: string | null;
  device_id: string | null;
  broken?: "status" | "drop";
  duration_ms: number;
  /** When the answer was written (or the connection dropped), so a test can tell what was in flight. */
  ended_at?: string;
}

export interface HostReadiness {
  installing: boolean;
  files: boolean;
  media: boolean;
}

export interface MailFailure {
  reason: string | null;
}

const REQUEST_LOG_MAX = 5000;

/** Modes and test fixtures that live in memory and can change at run time. */
export class RuntimeState {
  legacy: boolean;
  registrationClosed: boolean;
  requireVerification: boolean;
  mailFailure: MailFailure | null = null;
  readiness: HostReadiness = { installing: false, files: true, media: true };
  extraCatalogHosts: Record<string, unknown>[] = [];
  breakRules: BreakRule[] = [];
  requestLog: RequestLogEntry[] = [];
  private nextRuleId = 1;

  constructor(private readonly config: ServerConfig) {
    this.legacy = config.legacy;
    this.registrationClosed = config.registrationClosed;
    this.requireVerification = config.requireVerification;
  }

  reset(): void {
    this.legacy = this.config.legacy;
    this.registrationClosed = this.config.registrationClosed;
    this.requireVerification = this.config.requireVerification;
    this.mailFailure = null;
    this.readiness = { installing: false, files: true, media: true };
    this.extraCatalogHosts = [];
    this.breakRules = [];
    this.requestLog = [];
  }

  addBreakRule(rule: Omit<BreakRule, "id" | "hits">): BreakRule {
    const full: BreakRule = { ...rule, id: this.nextRuleId++, hits: 0 };
    this.breakRules.push(full);
    return full;
  }

  /** The first rule for this request; counts it down and forgets it when used up. */
  takeBreakRule(method: string, path: string): BreakRule | null {
    for (const rule of this.breakRules) {
      if (rule.method && rule.method !== method) continue;
      const hit = rule.path.endsWith("*") ? path.startsWith(rule.path.slice(0, -1)) : path === rule.path;
      if (!hit) continue;
      rule.hits++;
      if (rule.remaining !== null) {
        rule.remaining--;
        if (rule.remaining <= 0) this.breakRules = this.breakRules.filter((r) => r !== rule);
      }
      return rule;
    }
    return null;
  }

  record(entry: RequestLogEntry): void {
    this.requestLog.push(entry);
    if (this.requestLog.length > REQUEST_LOG_MAX) this.requestLog.splice(0, this.requestLog.length - REQUEST_LOG_MAX);
  }
}
