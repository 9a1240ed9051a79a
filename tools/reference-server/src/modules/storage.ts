// A second loopback origin standing in for the storage bucket: stored files' `s3_url` addresses
// point here, as a real server's storage addresses lie on another origin than its API. Files
// are served whole or by ranges under their unguessable key; /plain/… serves the same bytes
// without CORS headers (a bucket that lets no page read it), and /avatar/… and /cover/… serve
// stored images as the service's own picture host does. The profile-image proxy of the API
// reads those pictures here, never from an address outside this server.
import { createReadStream, statSync } from "node:fs";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type { App } from "../app.js";
import { corsHeaders, isAllowedOrigin } from "../http/cors.js";
import { Reply } from "../http/context.js";
import { badRequest, unauthorized } from "../http/errors.js";
import { sameAccessKey, storedFileHeaders } from "../http/storedFiles.js";

interface Stored {
  mime: string;
  name: string;
  size: number;
  path?: string;
  data?: Buffer;
}

interface StorageState {
  base: Promise<string>;
  /** Whether the API answers the profile-image proxy (else it answers as a host without it). */
  profileProxy: boolean;
}

const states = new WeakMap<App, StorageState>();

/** The storage origin's base address ("http://127.0.0.1:<port>"), once it listens. */
export function storageBase(app: App): Promise<string> {
  const state = states.get(app);
  if (!state) throw new Error("storage origin not started");
  return state.base;
}

/** A stored file's bytes by id and access key; null when the key does not match. */
function storedByKey(app: App, id: number, key: string): Stored | null {
  if (!Number.isSafeInteger(id) || id <= 0) return null;
  const row = app.db.prepare("SELECT mime_type, file_name FROM files WHERE id = ?").get(id) as { mime_type: string; file_name: string } | undefined;
  if (!row) return null;
  const disk = app.db.prepare("SELECT access_key AS k, path FROM file_disk WHERE file_id = ?").get(id) as { k: string; path: string } | undefined;
  if (disk) {
    if (!sameAccessKey(key, disk.k)) return null;
    try {
      return { mime: row.mime_type, name: row.file_name, size: statSync(disk.path).size, path: disk.path };
    } catch {
      return null;
    }
  }
  const blob = app.db.prepare("SELECT access_key AS k, data FROM file_blobs WHERE file_id = ?").get(id) as { k: string; data: Buffer } | undefined;
  if (!blob || !sameAccessKey(key, blob.k)) return null;
  return { mime: row.mime_type, name: row.file_name, size: blob.data.length, data: blob.data };
}

const PICTURE_PATH = /^\/(avatar|cover)\/(\d{1,15})\/([A-Za-z0-9_-]{1,64})\.(gif|png|jpg|jpeg|webp|avif)$/i;

/** The stored image behind an own picture address of this storage origin, or null. */
function pictureAt(app: App, base: string, address: string): Stored | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.origin !== base || url.search || url.hash) return null;
  const m = PICTURE_PATH.exec(url.pathname);
  if (!m) return null;
  const stored = storedByKey(app, Number(m[2]), m[3]!);
  return stored && stored.mime.startsWith("image/") ? stored : null;
}

function sendStored(req: IncomingMessage, res: ServerResponse, stored: Stored, headers: Record<string, string>): number {
  const { size } = stored;
  const range = /^bytes=(\d*)-(\d*)$/.exec(String(req.headers.range ?? ""));
  let start = 0;
  let end = size - 1;
  let status = 200;
  if (range && (range[1] || range[2])) {
    if (range[1]) {
      start = Number(range[1]);
      if (range[2]) end = Math.min(size - 1, Number(range[2]));
    } else start = Math.max(0, size - Number(range[2]));
    if (start > end || start >= size) {
      res.writeHead(416, { ...headers, "Content-Range": `bytes */${size}` });
      res.end();
      return 416;
    }
    status = 206;
  }
  const out: Record<string, string> = {
    ...headers,
    ...storedFileHeaders(stored.mime, stored.name),
    "Content-Length": String(size === 0 ? 0 : end - start + 1),
    "Accept-Ranges": "bytes",
  };
  if (status === 206) out["Content-Range"] = `bytes ${start}-${end}/${size}`;
  res.writeHead(status, out);
  if (req.method === "HEAD" || size === 0) res.end();
  else if (stored.path) createReadStream(stored.path, { start, end }).pipe(res);
  else res.end(stored.data!.subarray(start, end + 1));
  return status;
}

function handle(app: App, req: IncomingMessage, res: ServerResponse): void {
  const started = Date.now();
  const method = (req.method ?? "GET").toUpperCase();
  const path = (req.url ?? "/").split(/[?#]/, 1)[0] || "/";
  const origin = typeof req.headers.origin === "string" ? req.headers.origin : "";
  const plain = path.startsWith("/plain/");
  const cors = !plain && origin && isAllowedOrigin(origin, app.config.extraOrigins) ? corsHeaders(origin) : {};
  const finish = (status: number) => {
    app.state.record({
      at: new Date(started).toISOString(),
      method,
      path: `/__storage${path}`,
      status,
      auth: "none",
      user_id: null,
      email: null,
      session_id: null,
      origin: origin || null,
      client_platform: null,
      client_label: null,
      device_id: null,
      duration_ms: Date.now() - started,
    } as Parameters<typeof app.state.record>[0]);
  };
  const fail = (status: number, text: string) => {
    res.writeHead(status, { ...cors, "Content-Type": "application/json; charset=utf-8" });
    res.end(JSON.stringify({ error: text }));
    finish(status);
  };
  if (method === "OPTIONS" && !plain && cors["Access-Control-Allow-Origin"]) {
    res.writeHead(204, { ...cors, "Access-Control-Allow-Methods": "GET, HEAD", "Access-Control-Allow-Headers": "Range", "Access-Control-Max-Age": "600" });
    res.end();
    finish(204);
    return;
  }
  if (method !== "GET" && method !== "HEAD") return fail(405, "Method not allowed");
  const file = /^\/(?:plain\/)?uploads\/(\d{1,15})\/([0-9a-f]{32})$/.exec(path);
  const picture = PICTURE_PATH.exec(path);
  let stored: Stored | null = null;
  if (file) stored = storedByKey(app, Number(file[1]), file[2]!);
  else if (picture) {
    stored = storedByKey(app, Number(picture[2]), picture[3]!);
    if (stored && !stored.mime.startsWith("image/")) stored = null;
  }
  if (!stored) return fail(404, "File not found");
  finish(sendStored(req, res, stored, cors));
}

export function register(app: App): void {
  const server = createServer((req, res) => {
    try {
      handle(app, req, res);
    } catch {
      if (!res.headersSent) res.writeHead(500);
      res.end();
    }
  });
  server.on("clientError", (_err, socket) => socket.destroy());
  const base = new Promise<string>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(`http://127.0.0.1:${(server.address() as AddressInfo).port}`));
  });
  base.catch(() => {});
  const state: StorageState = { base, profileProxy: true };
  states.set(app, state);
  app.stopHooks.push(() => {
    server.close();
    server.closeAllConnections();
  });
  app.resetHooks.push(() => {
    state.profileProxy = true;
  });

  // Avatars and covers of the own picture host, read through the API with the session. An empty
  // or foreign address is refused with the answer clients probe for.
  app.router.get(
    "/api/media/profile-image",
    async (ctx) => {
      if (!state.profileProxy) return new Reply(404, { error: "Not Found", message: "Route GET:/api/media/profile-image not found", statusCode: 404 });
      if (!ctx.auth) throw unauthorized("Authorization required");
      const address = ctx.query.get("url") ?? "";
      const stored = address ? pictureAt(app, await base, address) : null;
      if (!stored) return new Reply(400, { error: "invalid_profile_image", message: "Not a profile picture of this server" });
      sendStored(ctx.req, ctx.res, stored, { ...ctx.responseHeaders, "Cache-Control": "no-store" });
      return new Reply(200);
    },
    { auth: "optional" },
  );

  if (!app.config.testControl) return;
  app.router.get("/__test/storage", async () => ({ base: await base, profile_proxy: state.profileProxy }));
  app.router.post("/__test/storage", async (ctx) => {
    const body = ctx.json();
    if (body.profile_proxy !== undefined) {
      if (typeof body.profile_proxy !== "boolean") throw badRequest("profile_proxy must be true or false");
      state.profileProxy = body.profile_proxy;
    }
    return { base: await base, profile_proxy: state.profileProxy };
  });
}
