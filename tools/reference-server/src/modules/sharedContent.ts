// What was shared in a channel or public, one category at a time, newest first: pages of messages
// that hold photos, videos, files, audio, links or voice recordings (or all messages), with an
// optional search text. The cursor is the id of the last message answered; later pages ask
// "before" it.
import type { App } from "../app.js";
import { badRequest, notFound } from "../http/errors.js";
import type { RequestContext } from "../http/context.js";
import { positiveId, readableChannel, serializeMessages, type MessageRow } from "./messaging.js";
import { PUBLIC_MESSAGES, publicById } from "./publics.js";

export const SHARED_CATEGORIES = ["photos", "videos", "files", "audio", "links", "voice", "messages"] as const;
type Category = (typeof SHARED_CATEGORIES)[number];
export const SHARED_PAGE_DEFAULT = 9;
export const SHARED_PAGE_MAX = 50;
export const SHARED_QUERY_MAX = 200;

// The names the recorder gives voice messages (as the web client tells them apart).
const VOICE_NAME = /^(voice-|audio-\d+-)/i;
const LINK = /https?:\/\/[^\s<>]+/i;

const fileOf = (condition: string) =>
  `EXISTS (SELECT 1 FROM message_files mf JOIN files f ON f.id = mf.file_id WHERE mf.message_id = m.id AND ${condition})`;

const CONDITIONS: Record<Category, string> = {
  photos: fileOf("f.mime_type LIKE 'image/%'"),
  videos: `${fileOf("f.mime_type LIKE 'video/%'")} AND COALESCE(m.message_subtype, '') <> 'video_note'`,
  audio: fileOf("f.mime_type LIKE 'audio/%' AND NOT shared_voice_name(f.file_name)"),
  voice: `(m.message_subtype = 'video_note' OR ${fileOf("f.mime_type LIKE 'audio/%' AND shared_voice_name(f.file_name)")})`,
  files: fileOf("f.mime_type NOT LIKE 'image/%' AND f.mime_type NOT LIKE 'video/%' AND f.mime_type NOT LIKE 'audio/%'"),
  links: "shared_has_link(m.content)",
  messages: "1",
};

interface PageArgs {
  category: Category;
  limit: number;
  before: number | null;
  query: string;
}

function pageArgs(ctx: RequestContext): PageArgs {
  const category = ctx.query.get("category") ?? "";
  if (!(SHARED_CATEGORIES as readonly string[]).includes(category)) throw badRequest(`category must be one of ${SHARED_CATEGORIES.join(", ")}`);
  const limitText = ctx.query.get("limit");
  let limit = SHARED_PAGE_DEFAULT;
  if (limitText !== null && limitText !== "") {
    limit = /^\d{1,4}$/.test(limitText) ? Number(limitText) : NaN;
    if (!Number.isInteger(limit) || limit < 1 || limit > SHARED_PAGE_MAX) throw badRequest(`limit must be an integer from 1 to ${SHARED_PAGE_MAX}`);
  }
  const beforeText = ctx.query.get("before");
  const before = beforeText === null || beforeText === "" ? null : positiveId(beforeText, "before");
  const query = [...(ctx.query.get("q") ?? "").trim()].slice(0, SHARED_QUERY_MAX).join("");
  return { category: category as Category, limit, before, query };
}

export function register(app: App): void {
  const db = app.db;
  db.function("shared_voice_name", { deterministic: true }, (name: unknown) => (typeof name === "string" && VOICE_NAME.test(name) ? 1 : 0));
  db.function("shared_has_link", { deterministic: true }, (text: unknown) => (typeof text === "string" && LINK.test(text) ? 1 : 0));
  // Case-insensitive containment beyond ASCII (SQLite's LIKE folds ASCII letters only).
  db.function("shared_contains", { deterministic: true }, (text: unknown, needle: unknown) =>
    typeof text === "string" && typeof needle === "string" && text.toLocaleLowerCase().includes(needle.toLocaleLowerCase()) ? 1 : 0,
  );
  const r = app.router;
  const auth = { auth: "required" as const };

  /** One page of the messages of a channel (of a public's posts when `publicId` is given). */
  const page = (channelId: number, publicId: number | null, args: PageArgs) => {
    const where = ["m.channel_id = ?", "m.is_deleted = 0", CONDITIONS[args.category]];
    const params: unknown[] = [channelId];
    if (publicId !== null) {
      where.push("EXISTS (SELECT 1 FROM public_messages pm WHERE pm.message_id = m.id AND pm.public_id = ? AND pm.parent_id IS NULL)");
      params.push(publicId);
    }
    if (args.before !== null) {
      where.push("m.id < ?");
      params.push(args.before);
    }
    if (args.query) {
      where.push(`(shared_contains(m.content, ?) OR ${fileOf("shared_contains(f.file_name, ?)")})`);
      params.push(args.query, args.query);
    }
    params.push(args.limit + 1);
    const rows = db.prepare(`SELECT m.* FROM messages m WHERE ${where.join(" AND ")} ORDER BY m.id DESC LIMIT ?`).all(...params) as MessageRow[];
    const more = rows.length > args.limit;
    const shown = more ? rows.slice(0, args.limit) : rows;
    return { messages: serializeMessages(app, shown), next_cursor: more ? String(shown.at(-1)!.id) : null };
  };

  r.get(
    "/api/channels/:id/shared-content",
    (ctx) => {
      const channel = readableChannel(app, positiveId(ctx.params.id, "Channel id"), ctx.user.user.id);
      return page(channel.id, null, pageArgs(ctx));
    },
    auth,
  );

  r.get(
    "/api/publics/:id/shared-content",
    (ctx) => {
      const pub = publicById(app, positiveId(ctx.params.id, "Public id"));
      if (!pub) throw notFound(PUBLIC_MESSAGES.notFound);
      return page(pub.channel_id, pub.id, pageArgs(ctx));
    },
    auth,
  );
}
