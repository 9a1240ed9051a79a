import { spawn } from "node:child_process";
import { createHmac } from "node:crypto";
import path from "node:path";
import { fileURLToPath } from "node:url";
import WebSocket from "ws";
import { SignalRequest, SignalResponse } from "@livekit/protocol";

const DIR = path.dirname(fileURLToPath(import.meta.url));
export const MAIN = path.join(DIR, "..", "dist", "main.js");
export const API_KEY = "test-key";
export const API_SECRET = "test-secret-for-the-media-stand-in-0123456789";

/** An HS256 access token as livekit-server-sdk makes them. */
export function token({ identity, room, name = identity, metadata = "", grant, ttl = 600, secret = API_SECRET, key = API_KEY }) {
  const now = Math.floor(Date.now() / 1000);
  const video = grant ?? { room, roomJoin: true, canPublish: true, canSubscribe: true };
  const enc = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
  const data = `${enc({ alg: "HS256", typ: "JWT" })}.${enc({ iss: key, sub: identity, name, metadata, video, nbf: now - 1, exp: now + ttl })}`;
  return `${data}.${createHmac("sha256", secret).update(data).digest("base64url")}`;
}

export function adminToken(room) {
  return token({ identity: "admin", grant: { room, roomAdmin: true } });
}

/** Starts a stand-in on a free port; answers { url, port, stop(), proc }. */
export async function startStandIn(extra = [], { port = 0 } = {}) {
  const proc = spawn(process.execPath, [MAIN, "--port", String(port), "--test-control", "--quiet", ...extra], {
    env: { ...process.env, LIVEKIT_API_KEY: API_KEY, LIVEKIT_API_SECRET: API_SECRET },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  proc.stderr.on("data", (d) => (out += d));
  const bound = await new Promise((resolve, reject) => {
    proc.stdout.on("data", (d) => {
      out += d;
      const m = /listening on ws:\/\/127\.0\.0\.1:(\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    proc.once("exit", (code) => reject(new Error(`stand-in exited with ${code}: ${out}`)));
  });
  const exited = new Promise((r) => proc.once("exit", (code, signal) => r({ code, signal })));
  return {
    port: bound,
    url: `ws://127.0.0.1:${bound}`,
    http: `http://127.0.0.1:${bound}`,
    proc,
    exited,
    output: () => out,
    async stop(signal = "SIGTERM") {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill(signal);
      return exited;
    },
  };
}

/** A small signal client: protobuf over ws, with a queue of received responses. */
export class SignalClient {
  /** `path` "/rtc/v1" is the single-connection path, whose options go in `join_request`. */
  constructor(url, tok, query = {}, path = "/rtc") {
    const q = new URLSearchParams({ access_token: tok, auto_subscribe: "0", sdk: "js", protocol: "16", ...query });
    this.ws = new WebSocket(`${url}${path}?${q}`);
    this.ws.binaryType = "nodebuffer";
    this.messages = [];
    this.waiters = [];
    this.closed = new Promise((r) => this.ws.once("close", (code) => r(code)));
    this.opened = new Promise((resolve, reject) => {
      this.ws.once("open", resolve);
      this.ws.once("unexpected-response", (_req, res) => {
        let body = "";
        res.on("data", (d) => (body += d));
        res.on("end", () => reject(Object.assign(new Error(`refused ${res.statusCode}: ${body}`), { status: res.statusCode, body })));
      });
      this.ws.once("error", reject);
    });
    this.ws.on("message", (data) => {
      const msg = SignalResponse.fromBinary(new Uint8Array(data)).message;
      this.messages.push(msg);
      for (const w of [...this.waiters]) w();
    });
  }

  send(message) {
    this.ws.send(new SignalRequest({ message }).toBinary());
  }

  /** Waits for (and consumes) the first received message matching; default 5 s. */
  next(match, timeoutMs = 5000) {
    const pred = typeof match === "string" ? (m) => m.case === match : match;
    return new Promise((resolve, reject) => {
      const check = () => {
        const i = this.messages.findIndex(pred);
        if (i < 0) return false;
        const [m] = this.messages.splice(i, 1);
        this.waiters = this.waiters.filter((w) => w !== check);
        clearTimeout(timer);
        resolve(m);
        return true;
      };
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== check);
        reject(new Error(`no ${typeof match === "string" ? match : "matching"} message in ${timeoutMs} ms`));
      }, timeoutMs);
      if (!check()) this.waiters.push(check);
    });
  }

  close() {
    this.ws.terminate();
  }
}
