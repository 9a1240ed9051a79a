// What the pair and the group relays share: the shape a frame must have before its signature is
// checked, the answer to a frame sent again, numbering frames per conversation, and the binary
// attachment routes (sent in one body with its frame, served back byte for byte).
import { readBody, type App } from "../app.js";
import type { RequestContext } from "../http/context.js";
import { badRequest, conflict, notFound } from "../http/errors.js";

export const PAGE = 50;
export const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const B64U = /^[A-Za-z0-9_-]*$/;
export const PAYLOAD_LIMITS: Record<string, number> = { key_package: 8192, welcome: 524288, message: 69632 };
// An attachment is at most 8 MiB of plaintext, so its ciphertext is at most that plus the tag.
export const ATTACHMENT_CIPHERTEXT_MAX = 8388608 + 16;
const ATTACHMENT_FRAME_MAX = 128 * 1024;

/** The `since` revision of a handoff read: an identity revision, 0 when absent. */
export function handoffsSince(ctx: RequestContext): number {
  const since = Number(ctx.query.get("since") ?? "0");
  if (!isRevisionNumber(since)) throw badRequest("since must be a revision");
  return since;
}
export const isRevisionNumber = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 2147483647;

/** A b64u text of at most `limit` bytes that encodes back to itself. */
export function b64uBytes(text: unknown, limit: number): Buffer | null {
  if (typeof text !== "string" || text.length > Math.ceil((4 / 3) * limit) || !B64U.test(text) || text.length % 4 === 1) return null;
  const out = Buffer.from(text, "base64url");
  return out.length <= limit && out.toString("base64url") === text ? out : null;
}

type FrameFields = { frame_id?: unknown; group_id?: unknown; kind?: unknown; payload?: unknown; mls_signing_key?: unknown; report_tag?: unknown };

/**
 * A frame of a known kind with UUID ids, a non-empty payload within its kind's limit (and `maxPayload`),
 * a signing key exactly on key packages and welcomes, and a report tag exactly on messages; a file
 * travels only with a message. Anything else is "invalid_dm_frame".
 */
export function checkFrameShape(f: FrameFields, attachment: boolean, maxPayload = Infinity): void {
  const kind = typeof f.kind === "string" ? f.kind : "";
  const limit = PAYLOAD_LIMITS[kind];
  const keyed = kind === "key_package" || kind === "welcome";
  const valid =
    limit !== undefined &&
    UUID.test(String(f.frame_id)) &&
    UUID.test(String(f.group_id)) &&
    (b64uBytes(f.payload, Math.min(limit, maxPayload))?.length ?? 0) > 0 &&
    (keyed ? b64uBytes(f.mls_signing_key, 32)?.length === 32 : f.mls_signing_key === null) &&
    (kind === "message" ? b64uBytes(f.report_tag, 32)?.length === 32 : f.report_tag === null);
  if (!valid || (attachment && kind !== "message")) throw badRequest("invalid_dm_frame");
}

/** The ciphertext sent with a frame of a conversation, if any. */
export function storedAttachment(app: App, channel: number, frameId: string): Buffer | null {
  const row = app.db.prepare("SELECT data FROM dm_attachments WHERE channel_id = ? AND frame_id = ?").get(channel, frameId) as { data: Buffer } | undefined;
  return row?.data ?? null;
}

const hasAttachment = (app: App, channel: number, frameId: string) =>
  !!app.db.prepare("SELECT 1 FROM dm_attachments WHERE channel_id = ? AND frame_id = ?").get(channel, frameId);

/**
 * The stored frame when this one was sent before: the same sender, fields and file answer the
 * stored acknowledgement again; a different frame under that id is "dm_frame_conflict".
 */
export function resent(app: App, channel: number, sender: number, frame: Record<string, unknown>, fields: readonly string[],
  attachment: boolean): Record<string, unknown> | null {
  const existing = app.db.prepare("SELECT body FROM dm_frames WHERE channel_id = ? AND frame_id = ?").get(channel, frame.frame_id) as { body: string } | undefined;
  if (!existing) return null;
  const was = JSON.parse(existing.body) as Record<string, unknown>;
  if (fields.some((k) => was[k] !== frame[k]) || was.sender_user_id !== sender || attachment !== hasAttachment(app, channel, String(frame.frame_id)))
    throw conflict("dm_frame_conflict");
  return was;
}

/** Numbers a frame with the conversation's next sequence and stores it (with its file) in one transaction. */
export function appendFrame(app: App, channel: number, frame: Record<string, unknown>, attachment?: Buffer, before?: () => void): Record<string, unknown> {
  return app.db.transaction(() => {
    before?.();
    const last = app.db.prepare("SELECT MAX(sequence) AS s FROM dm_frames WHERE channel_id = ?").get(channel) as { s: number | null };
    const out = { ...frame, sequence: String((last.s ?? 0) + 1), created_at: new Date().toISOString() };
    app.db
      .prepare("INSERT INTO dm_frames (channel_id, sequence, group_id, frame_id, kind, body) VALUES (?, ?, ?, ?, ?, ?)")
      .run(channel, Number(out.sequence), String(frame.group_id), String(frame.frame_id), String(frame.kind ?? ""), JSON.stringify(out));
    if (attachment) app.db.prepare("INSERT INTO dm_attachments (channel_id, frame_id, data) VALUES (?, ?, ?)").run(channel, frame.frame_id, attachment);
    return out;
  })() as Record<string, unknown>;
}

/** The frame and the ciphertext of a binary attachment-frame body. */
export function splitAttachmentBody(body: Buffer): { frame: unknown; ciphertext: Buffer } {
  if (body.length < 4) throw badRequest("invalid_dm_attachment_body");
  const n = body.readUInt32BE(0);
  if (n === 0 || n > ATTACHMENT_FRAME_MAX || 4 + n > body.length) throw badRequest("invalid_dm_attachment_body");
  const ciphertext = body.subarray(4 + n);
  if (ciphertext.length <= 16 || ciphertext.length > ATTACHMENT_CIPHERTEXT_MAX) throw badRequest("invalid_dm_attachment_size");
  let frame: unknown;
  try {
    frame = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(body.subarray(4, 4 + n)));
  } catch {
    throw badRequest("invalid_dm_frame");
  }
  return { frame, ciphertext: Buffer.from(ciphertext) };
}

/**
 * POST <base>/frames/attachment (a 4-byte big-endian length, the frame's JSON, the ciphertext) and
 * GET <base>/frames/<frame>/attachment for the conversations `conversation` lets the caller reach.
 */
export function attachmentRoutes(app: App, base: string, conversation: (ctx: RequestContext) => { channel: number },
  accept: (ctx: RequestContext, frame: unknown, ciphertext: Buffer) => Promise<Record<string, unknown>>,
  stored: (ctx: RequestContext, frameId: string) => Buffer | null | Promise<Buffer | null> = (ctx, frameId) => storedAttachment(app, conversation(ctx).channel, frameId)): void {
  const r = app.router;
  const auth = { auth: "required" as const };
  r.post(
    `${base}/frames/attachment`,
    async (ctx) => {
      conversation(ctx);
      if ((ctx.header("content-type") ?? "").split(";")[0].trim().toLowerCase() !== "application/octet-stream") throw badRequest("invalid_dm_attachment_body");
      const body = await readBody(ctx.req, 4 + ATTACHMENT_FRAME_MAX + ATTACHMENT_CIPHERTEXT_MAX);
      const { frame, ciphertext } = splitAttachmentBody(body);
      return { frame: await accept(ctx, frame, ciphertext) };
    },
    { ...auth, stream: true },
  );
  r.get(
    `${base}/frames/:frame/attachment`,
    async (ctx) => {
      const data = await stored(ctx, ctx.params.frame);
      if (!data) throw notFound("Attachment not found");
      // Exactly the stored bytes: no compression, so the length is the ciphertext's.
      ctx.res.writeHead(200, {
        ...ctx.responseHeaders,
        "Content-Type": "application/octet-stream",
        "Content-Length": String(data.length),
        "Cache-Control": "no-store",
        "X-Content-Type-Options": "nosniff",
      });
      ctx.res.end(ctx.method === "HEAD" ? undefined : data);
    },
    auth,
  );
}
