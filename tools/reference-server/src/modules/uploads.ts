// Uploads: POST /api/files/upload streams its multipart file to disk (never into memory), keeps
// the category and whether to show it inline, refuses bodies over the upload limit with 413 and
// leaves nothing of an aborted upload. Stored files are served whole or by ranges, and test
// control reads them back.
import { randomBytes } from "node:crypto";
import { createReadStream, createWriteStream, mkdirSync, readdirSync, rmSync, statSync, unlink } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import busboy from "busboy";
import type { App } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { Reply, type RequestContext } from "../http/context.js";
import { HttpError, badRequest, notFound } from "../http/errors.js";
import { sameAccessKey, storedFileHeaders } from "../http/storedFiles.js";
import { fileReader } from "./media.js";
import { storageBase } from "./storage.js";
import { canReadChannel, channelById, messagingState, serializeFile, type FileRow } from "./messaging.js";

export const DEFAULT_UPLOAD_LIMIT = 524_288_000;
const MAX_FILE_NAME = 255;

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS file_disk (
        file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE,
        access_key TEXT NOT NULL,
        path TEXT NOT NULL
      );
    `),
];

const limits = new WeakMap<App, { bytes: number }>();
const limitOf = (app: App) => {
  let l = limits.get(app);
  if (!l) limits.set(app, (l = { bytes: DEFAULT_UPLOAD_LIMIT }));
  return l;
};

const fileTypeOf = (mime: string) =>
  mime.startsWith("image/") ? "image" : mime.startsWith("video/") ? "video" : mime.startsWith("audio/") ? "audio" : "attachment";

interface Received {
  path: string;
  name: string;
  mime: string;
  size: number;
}

/** Reads the multipart body: the file goes to disk, the small fields into a map. */
function receive(ctx: RequestContext, folder: string, limit: number): Promise<{ file: Received | null; fields: Map<string, string> }> {
  const req = ctx.req;
  return new Promise((resolve, reject) => {
    let parser: busboy.Busboy;
    try {
      parser = busboy({ headers: req.headers, limits: { files: 1, fields: 16, fieldSize: 4096, fileSize: limit + 1 } });
    } catch {
      req.resume();
      reject(badRequest("Expected a multipart/form-data body"));
      return;
    }
    const fields = new Map<string, string>();
    let file: Received | null = null;
    let writing: Promise<void> = Promise.resolve();
    let out: ReturnType<typeof createWriteStream> | null = null;
    let failed: HttpError | null = null;
    let settled = false;
    const cleanup = () => {
      if (file) unlink(file.path, () => {});
    };
    const fail = (error: HttpError) => {
      if (settled) return;
      settled = true;
      failed = error;
      req.unpipe(parser);
      req.resume();
      // The file's stream never ends once the parser is cut off: close the file so it is removed.
      out?.destroy();
      writing.finally(cleanup);
      reject(error);
    };
    parser.on("field", (name, value) => fields.set(name, value));
    parser.on("file", (name, stream, info) => {
      // The parser can still hand over a file from bytes it held when the client went away.
      if (settled || name !== "file" || file) {
        stream.resume();
        return;
      }
      const path = join(folder, randomBytes(16).toString("hex"));
      const received: Received = { path, name: info.filename ?? "", mime: info.mimeType || "application/octet-stream", size: 0 };
      file = received;
      const sink = (out = createWriteStream(path));
      stream.on("data", (chunk: Buffer) => (received.size += chunk.length));
      stream.on("limit", () => fail(new HttpError(413, `File exceeds the upload limit of ${limit} bytes`)));
      writing = new Promise((done) => {
        sink.on("close", () => done());
        sink.on("error", () => done());
      });
      stream.pipe(sink);
    });
    parser.on("error", () => fail(badRequest("Malformed multipart body")));
    parser.on("close", () => {
      if (settled) return;
      void writing.then(() => {
        if (settled || failed) return;
        settled = true;
        resolve({ file, fields });
      });
    });
    // A client that goes away leaves nothing behind.
    const gone = () => {
      if (settled || req.complete) return;
      settled = true;
      req.unpipe(parser);
      out?.destroy();
      writing.finally(cleanup);
      reject(new HttpError(400, "Upload aborted"));
    };
    if (req.destroyed) {
      gone();
      return;
    }
    req.on("close", gone);
    req.on("aborted", gone);
    req.on("error", gone);
    req.pipe(parser);
  });
}

function fileRow(app: App, id: number): FileRow | undefined {
  return app.db.prepare("SELECT * FROM files WHERE id = ?").get(id) as FileRow | undefined;
}

/** The uploader, or anyone who reads a live message carrying the file. */
export function mayReadFile(app: App, row: FileRow, userId: number): boolean {
  if (row.uploader_id === userId) return true;
  if (messagingState(app).fileGrants.some((grant) => grant(row.id, userId))) return true;
  const holders = app.db
    .prepare("SELECT DISTINCT m.channel_id AS channel_id FROM message_files mf JOIN messages m ON m.id = mf.message_id WHERE mf.file_id = ? AND m.is_deleted = 0")
    .all(row.id) as { channel_id: number }[];
  return holders.some((h) => {
    const channel = channelById(app, h.channel_id);
    return !!channel && canReadChannel(app, channel, userId);
  });
}

/** Whole or one byte range of a stored file, from disk or from the database. */
function serveStored(app: App, ctx: RequestContext, id: number): Reply {
  const row = fileRow(app, id);
  const disk = app.db.prepare("SELECT path FROM file_disk WHERE file_id = ?").get(id) as { path: string } | undefined;
  const blob = disk ? undefined : (app.db.prepare("SELECT data FROM file_blobs WHERE file_id = ?").get(id) as { data: Buffer } | undefined);
  if (!row || (!disk && !blob)) throw notFound("File not found");
  let size: number;
  try {
    size = disk ? statSync(disk.path).size : blob!.data.length;
  } catch {
    throw notFound("File not found");
  }
  const range = /^bytes=(\d*)-(\d*)$/.exec(ctx.header("range") ?? "");
  let start = 0;
  let end = size - 1;
  let status = 200;
  if (range && (range[1] || range[2])) {
    if (range[1]) {
      start = Number(range[1]);
      if (range[2]) end = Math.min(size - 1, Number(range[2]));
    } else start = Math.max(0, size - Number(range[2]));
    if (start > end || start >= size) {
      ctx.res.writeHead(416, { "Content-Range": `bytes */${size}` });
      ctx.res.end();
      return new Reply(416);
    }
    status = 206;
  }
  const headers: Record<string, string> = {
    ...storedFileHeaders(row.mime_type, row.file_name),
    "Content-Length": String(size === 0 ? 0 : end - start + 1),
    "Accept-Ranges": "bytes",
    ...ctx.responseHeaders,
  };
  if (status === 206) headers["Content-Range"] = `bytes ${start}-${end}/${size}`;
  ctx.res.writeHead(status, headers);
  if (ctx.method === "HEAD" || size === 0) ctx.res.end();
  else if (disk) createReadStream(disk.path, { start, end }).pipe(ctx.res);
  else ctx.res.end(blob!.data.subarray(start, end + 1));
  return new Reply(status);
}

export function register(app: App): void {
  migrate(app.db, "uploads", MIGRATIONS);
  const folder = join(tmpdir(), `tuvimo-reference-uploads-${process.pid}-${randomBytes(4).toString("hex")}`);
  mkdirSync(folder, { recursive: true });
  app.stopHooks.push(() => rmSync(folder, { recursive: true, force: true }));
  app.resetHooks.push(() => {
    limitOf(app).bytes = DEFAULT_UPLOAD_LIMIT;
  });
  const r = app.router;

  r.post(
    "/api/files/upload",
    async (ctx) => {
      const { file, fields } = await receive(ctx, folder, limitOf(app).bytes);
      if (!file) throw badRequest("Expected a file field");
      const keep = file;
      try {
        const name = keep.name.replace(/[\\/\0\r\n]/g, "_").slice(0, MAX_FILE_NAME) || "file";
        const category = fields.get("category")?.trim() || "attachment";
        if (!/^[a-z_]{1,32}$/.test(category)) throw badRequest("category must be a short word");
        const inline = fields.get("display_inline");
        if (inline !== undefined && inline !== "true" && inline !== "false") throw badRequest('display_inline must be "true" or "false"');
        const key = randomBytes(16).toString("hex");
        const storage = await storageBase(app);
        const id = app.db.transaction(() => {
          const fileId = Number(
            app.db
              .prepare(
                `INSERT INTO files (uploader_id, file_name, mime_type, file_size, s3_url, file_type, file_category, display_inline, created_at)
                 VALUES (?, ?, ?, ?, '', ?, ?, ?, ?)`,
              )
              .run(ctx.user.user.id, name, keep.mime, keep.size, fileTypeOf(keep.mime), category, inline === "false" ? 0 : 1, nowIso()).lastInsertRowid,
          );
          app.db.prepare("UPDATE files SET s3_url = ? WHERE id = ?").run(`${storage}/uploads/${fileId}/${key}`, fileId);
          app.db.prepare("INSERT INTO file_disk (file_id, access_key, path) VALUES (?, ?, ?)").run(fileId, key, keep.path);
          return fileId;
        })();
        const row = fileRow(app, id)!;
        return { file: serializeFile(row), s3_url: row.s3_url };
      } catch (error) {
        unlink(keep.path, () => {});
        throw error;
      }
    },
    { auth: "required", stream: true },
  );

  // Stored bytes behind an unguessable address, as a storage bucket would serve them: the key is
  // the guard (pictures and players load the address with no header to carry a session).
  r.get("/uploads/:id/:key", (ctx) => {
    const id = Number(ctx.params.id);
    if (!Number.isSafeInteger(id)) throw notFound("File not found");
    const stored =
      (app.db.prepare("SELECT access_key AS k FROM file_disk WHERE file_id = ?").get(id) as { k: string } | undefined) ??
      (app.db.prepare("SELECT access_key AS k FROM file_blobs WHERE file_id = ?").get(id) as { k: string } | undefined);
    if (!stored || !sameAccessKey(String(ctx.params.key), stored.k)) throw notFound("File not found");
    return serveStored(app, ctx, id);
  });

  // The file address of the client: the session or a media ticket, ranges for media.
  r.get("/api/files/:id/proxy", (ctx) => {
    const reader = fileReader(app, ctx);
    if (!reader) throw new HttpError(401, "Authorization required");
    const id = Number(ctx.params.id);
    const row = Number.isSafeInteger(id) && id > 0 ? fileRow(app, id) : undefined;
    if (!row || !mayReadFile(app, row, reader.user.id)) throw notFound("File not found");
    return serveStored(app, ctx, id);
  });

  if (!app.config.testControl) return;

  r.post("/__test/uploads/settings", (ctx) => {
    const body = ctx.json();
    if (body.limit !== undefined) {
      if (!Number.isSafeInteger(body.limit) || (body.limit as number) < 1) throw badRequest("limit must be a positive number of bytes");
      limitOf(app).bytes = body.limit as number;
    }
    return { limit: limitOf(app).bytes };
  });

  // A stored file read back: its record in the headers, its bytes as the body.
  r.get("/__test/files/:id", (ctx) => {
    const id = Number(ctx.params.id);
    const row = Number.isSafeInteger(id) ? fileRow(app, id) : undefined;
    if (!row) throw notFound("File not found");
    ctx.responseHeaders["X-File-Record"] = encodeURIComponent(JSON.stringify(serializeFile(row)));
    return serveStored(app, ctx, id);
  });

  // A stored file renamed as a hostile sender's client might name it (uploads clean their names).
  r.post("/__test/files/:id/name", (ctx) => {
    const id = Number(ctx.params.id);
    const name = ctx.json().file_name;
    if (typeof name !== "string" || name.length < 1 || name.length > 500) throw badRequest("file_name must be a text of 1 to 500 characters");
    if (!Number.isSafeInteger(id) || app.db.prepare("UPDATE files SET file_name = ? WHERE id = ?").run(name, id).changes !== 1) throw notFound("File not found");
    return { file: serializeFile(fileRow(app, id)!) };
  });

  r.get("/__test/uploads/count", () => ({
    stored: (app.db.prepare("SELECT COUNT(*) AS n FROM file_disk").get() as { n: number }).n,
    on_disk: readdirSync(folder).length,
  }));
}
