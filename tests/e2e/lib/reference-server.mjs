// Starts the local reference server for one test file: in memory, test control on, a free port.
//
//   import { startReferenceServer } from "../lib/reference-server.mjs";
//   const server = await startReferenceServer();           // or { legacy: true, seedDemo: true, ... }
//   await fetch(`${server.baseUrl}/api/registration`);
//   const code = await server.control.latestCode("a@example.com");
//   await server.stop();
//
// Set TUVIMO_SERVER_ECHO=1 to see the server's output on stderr.
import { spawn, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { endedWithFile } from "./leftovers.mjs";
import { countStarted } from "./run-stats.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const SERVER_DIR = path.resolve(HERE, "../../../tools/reference-server");
export const SERVER_MAIN = path.join(SERVER_DIR, "dist", "main.js");
const LOG_LIMIT = 1024 * 1024;

function ensureBuilt() {
  if (existsSync(SERVER_MAIN)) return;
  const r = spawnSync("npm", ["run", "build", "--silent"], { cwd: SERVER_DIR, stdio: "inherit" });
  if (r.status !== 0 || !existsSync(SERVER_MAIN)) {
    throw new Error(`reference server is not built: run "npm ci && npm run build" in ${SERVER_DIR}`);
  }
}

/**
 * @param {object} [options]
 * @param {boolean} [options.legacy]              legacy host (no media tickets, socket token in the query)
 * @param {boolean} [options.registrationClosed]
 * @param {boolean} [options.noVerification]      registration answers a session at once
 * @param {boolean} [options.seedDemo]            create the demo account
 * @param {boolean} [options.testControl=true]
 * @param {boolean} [options.quiet]               no per-request log lines
 * @param {string}  [options.db=":memory:"]
 * @param {string[]} [options.args]               further command-line flags
 * @param {Record<string,string>} [options.env]
 * @param {number}  [options.timeoutMs=20000]     how long to wait for the server to be ready
 */
export function startReferenceServer(options = {}) {
  countStarted("servers");
  return endedWithFile(startServerProcess(options), "stop");
}

async function startServerProcess(options) {
  ensureBuilt();
  const args = [SERVER_MAIN, "--port", "0", "--db", options.db ?? ":memory:"];
  if (options.testControl !== false) args.push("--test-control");
  if (options.legacy) args.push("--legacy");
  if (options.registrationClosed) args.push("--registration-closed");
  if (options.noVerification) args.push("--no-verification");
  if (options.seedDemo) args.push("--seed-demo");
  if (options.quiet) args.push("--quiet");
  args.push(...(options.args ?? []));

  const child = spawn(process.execPath, args, {
    cwd: SERVER_DIR,
    env: { ...process.env, ...(options.env ?? {}) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const echo = process.env.TUVIMO_SERVER_ECHO === "1";
  let output = "";
  const keep = (chunk) => {
    const text = chunk.toString();
    if (echo) process.stderr.write(text);
    output += text;
    if (output.length > LOG_LIMIT) output = output.slice(output.length - LOG_LIMIT);
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);

  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));

  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`reference server did not start within ${options.timeoutMs ?? 60000} ms:\n${output}`));
    }, options.timeoutMs ?? 60000);
    const onData = () => {
      const m = /\[Server\] Listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(output);
      if (m) {
        clearTimeout(timer);
        child.stdout.off("data", onData);
        resolve(Number(m[1]));
      }
    };
    child.stdout.on("data", onData);
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`reference server exited (${code ?? signal}) before it was ready:\n${output}`));
    });
  });

  const baseUrl = `http://127.0.0.1:${port}`;
  const res = await fetch(`${baseUrl}/federation/v1/manifest`);
  if (!res.ok) throw new Error(`reference server answered ${res.status} to its manifest`);

  let stopping = null;
  const stop = () => {
    stopping ??= (async () => {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
        await exited;
        clearTimeout(timer);
      }
    })();
    return stopping;
  };

  return {
    baseUrl,
    port,
    wsUrl: `ws://127.0.0.1:${port}/ws`,
    process: child,
    control: createControl(baseUrl),
    /** Everything the server printed so far. */
    logs: () => output,
    stop,
  };
}

/** Helpers over the server's /__test/ API. Every call rejects on a non-2xx answer. */
export function createControl(baseUrl) {
  const call = async (method, p, body) => {
    const res = await fetch(`${baseUrl}/__test${p}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    const value = text ? JSON.parse(text) : null;
    if (!res.ok) throw new Error(`test control ${method} ${p}: ${res.status} ${value?.error ?? text}`);
    return value;
  };
  const qs = (params) => {
    const q = new URLSearchParams();
    for (const [k, v] of Object.entries(params)) if (v !== undefined && v !== null) q.set(k, String(v));
    const s = q.toString();
    return s ? `?${s}` : "";
  };

  return {
    /** Empties every table and restores the start-up modes (demo account re-seeded). */
    reset: () => call("POST", "/reset"),
    settings: () => call("GET", "/settings"),
    /** Any of {legacy, registration_closed, require_verification, mail_failure, readiness}. */
    setSettings: (patch) => call("POST", "/settings", patch),
    setLegacy: (on) => call("POST", "/settings", { legacy: on }),
    setRegistrationClosed: (on) => call("POST", "/settings", { registration_closed: on }),
    setRequireVerification: (on) => call("POST", "/settings", { require_verification: on }),
    /** reason: text for the failed delivery, true for none, null to deliver again. */
    setMailFailure: (reason) =>
      call("POST", "/settings", { mail_failure: reason === null ? null : reason === true ? true : { reason } }),
    setReadiness: (readiness) => call("POST", "/settings", { readiness }),

    /** Mail kept in the outbox: [{to_email, kind, code, delivery_token, status, reason, ...}]. */
    outbox: async ({ to, kind } = {}) => (await call("GET", `/outbox${qs({ to, kind })}`)).messages,
    /** The newest code mailed to the address; kind "verify-email", "password-reset" or "email-change". */
    latestCode: async (to, kind = "verify-email") => (await call("GET", `/outbox/latest${qs({ to, kind })}`)).message.code,

    /**
     * Breaks a route: {path ("/api/x" or a prefix "/api/*"), method?, status?, body?, headers?,
     * drop?, delayMs?, times?}. Answers the rule (with its id).
     */
    breakRoute: async ({ delayMs, ...rule }) => (await call("POST", "/break", { ...rule, delay_ms: delayMs })).rule,
    breakRules: async () => (await call("GET", "/break")).rules,
    removeBreak: (id) => call("DELETE", `/break/${id}`),
    clearBreaks: () => call("DELETE", "/break"),

    /** [{method, path, status, auth, user_id, email, session_id, token_via?, origin, ...}] */
    requests: async ({ path: p } = {}) => (await call("GET", `/requests${qs({ path: p })}`)).requests,
    clearRequests: () => call("DELETE", "/requests"),

    sockets: async () => (await call("GET", "/sockets")).sockets,
    /** Without a code the connections are cut (the client sees 1006); {email} or {userId} picks one user. */
    dropSockets: async ({ code, reason, email, userId } = {}) =>
      (await call("POST", "/sockets/drop", { code, reason, email, user_id: userId })).dropped,
    sendToUser: async ({ email, userId, message }) =>
      (await call("POST", "/sockets/send", { email, user_id: userId, message })).delivered,

    /** A verified account: answers its user record. */
    createUser: async ({ email, password, username }) => (await call("POST", "/users", { email, password, username })).user,
    /** A fresh session for an existing account: {token, media_token?, user}. */
    signIn: (email) => call("POST", "/sessions", { email }),

    bugReports: async () => (await call("GET", "/bugs")).items,
    pushRegistrations: async () => (await call("GET", "/push")).items,
    /** Extra entries for /federation/v1/hosts after this host's own. */
    setCatalog: async (hosts) => (await call("PUT", "/catalog", { hosts })).hosts,

    /**
     * Bulk seeding in one transaction: {users: [{id?, email, username, password?, display_name?}],
     * chats: [{user_ids: [a, b]}], files: [{id?, uploader_id, file_name, mime_type, ...}],
     * messages: [{id?, channel_id, user_id, content, created_at?, is_deleted?, file_ids?}],
     * generate: [{channel_id, count, user_ids, start_at?, step_ms?, content_prefix?}]}.
     * Answers {users, chats, files (ids), messages (count), first_message_id, last_message_id}.
     */
    seedMessaging: (body) => call("POST", "/messaging/seed", body),
    /** {omit_files}: messages answer file_ids without files; {refused_sends: [channel ids]}: direct and group chats refuse sending. */
    setMessagingSettings: (patch) => call("POST", "/messaging/settings", patch),
    setLinkPreviews: (previews) => call("PUT", "/messaging/link-previews", { previews }),
    /** Calls, voice presences and the node each session was sent to. */
    calls: () => call("GET", "/calls"),
    setCallSettings: (patch) => call("POST", "/calls/settings", patch),
    /** The server names another node for a voice channel ({channel_id}) or a call ({call_id}). */
    nameMediaNode: (body) => call("POST", "/calls/media-node", body),
  };
}
