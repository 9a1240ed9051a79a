// Starts the LiveKit-protocol media stand-in for one test file (a free port, test control on) and
// mints tokens with the reference server's LiveKit module, as the call endpoints do.
//
//   const media = await startMediaStandIn();
//   const token = await media.joinToken({ room: "r", identity: "alice" });
//   await media.control("rooms");
//   await media.stop();
import { spawn, spawnSync } from "node:child_process";
import { createHmac, randomBytes } from "node:crypto";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { SERVER_DIR } from "./reference-server.mjs";
import { endedWithFile } from "./leftovers.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const STAND_IN_DIR = path.resolve(HERE, "../../../tools/media-stand-in");
const STAND_IN_MAIN = path.join(STAND_IN_DIR, "dist", "main.js");

function ensureBuilt(dir, main) {
  if (existsSync(main)) return;
  const r = spawnSync("npm", ["run", "build", "--silent"], { cwd: dir, stdio: "inherit" });
  if (r.status !== 0 || !existsSync(main)) throw new Error(`not built: run "npm ci && npm run build" in ${dir}`);
}

/** The reference server's LiveKit module (token minting and RoomService through livekit-server-sdk). */
export async function livekitModule() {
  const main = path.join(SERVER_DIR, "dist", "modules", "livekit.js");
  ensureBuilt(SERVER_DIR, main);
  return import(pathToFileURL(main).href);
}

/**
 * @param {object} [options]
 * @param {number} [options.port=0]   a fixed port, for a restart on the same address
 * @param {{apiKey: string, apiSecret: string}} [options.keys]  reuse the keys of an earlier start
 * @param {boolean} [options.twoConnections]  refuse the single-connection path, as an older server does
 */
export function startMediaStandIn(options = {}) {
  return endedWithFile(startStandInProcess(options), "stop");
}

async function startStandInProcess(options) {
  ensureBuilt(STAND_IN_DIR, STAND_IN_MAIN);
  const keys = options.keys ?? { apiKey: `key-${randomBytes(4).toString("hex")}`, apiSecret: randomBytes(32).toString("base64url") };
  const args = [STAND_IN_MAIN, "--port", String(options.port ?? 0), "--test-control", "--quiet", ...(options.twoConnections ? ["--two-connections"] : [])];
  const child = spawn(process.execPath, args, {
    cwd: STAND_IN_DIR,
    env: { ...process.env, LIVEKIT_API_KEY: keys.apiKey, LIVEKIT_API_SECRET: keys.apiSecret },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const echo = process.env.TUVIMO_SERVER_ECHO === "1";
  const keep = (d) => {
    output = (output + d).slice(-256 * 1024);
    if (echo) process.stderr.write(d);
  };
  child.stderr.on("data", keep);
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`media stand-in did not start: ${output}`)), 60000);
    child.stdout.on("data", (d) => {
      keep(d);
      const m = /listening on ws:\/\/127\.0\.0\.1:(\d+)/.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`media stand-in exited with ${code}: ${output}`));
    });
  });
  const exited = new Promise((r) => child.once("exit", (code, signal) => r({ code, signal })));
  const url = `ws://127.0.0.1:${port}`;
  const settings = { url, ...keys };
  const lk = await livekitModule();
  const adminToken = () => {
    const now = Math.floor(Date.now() / 1000);
    const enc = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
    const data = `${enc({ alg: "HS256", typ: "JWT" })}.${enc({ iss: keys.apiKey, sub: "tests", video: { roomAdmin: true }, exp: now + 600 })}`;
    return `${data}.${createHmac("sha256", keys.apiSecret).update(data).digest("base64url")}`;
  };
  return {
    port,
    url,
    keys,
    settings,
    output: () => output,
    exited,
    joinToken: (req) => lk.mintJoinToken(settings, req),
    roomService: () => lk.roomService(settings),
    async control(action, body) {
      const res = await fetch(`http://127.0.0.1:${port}/__test/${action}`, {
        method: body === undefined ? "GET" : "POST",
        headers: { authorization: `Bearer ${adminToken()}`, "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      if (!res.ok) throw new Error(`test control ${action}: ${res.status} ${await res.text()}`);
      return res.json();
    },
    /** SIGKILL by default: the node vanishes without a word, as a crashed one does. */
    async stop(signal = "SIGKILL") {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      return exited;
    },
  };
}

/**
 * The reference server's start options that list these stand-ins as its media nodes, by name; the
 * nodes share the first one's keys.
 * @param {Record<string, {url: string, keys: {apiKey: string, apiSecret: string}}>} nodes
 */
export function mediaNodeServerOptions(nodes) {
  const named = Object.entries(nodes);
  const { keys } = named[0][1];
  return {
    quiet: true,
    args: named.flatMap(([name, node]) => ['--media-node', `${name}=${node.url}`]),
    env: { LIVEKIT_API_KEY: keys.apiKey, LIVEKIT_API_SECRET: keys.apiSecret },
  };
}
