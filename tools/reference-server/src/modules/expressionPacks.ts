// Expression packs: custom emoji and sticker packs of a user, their images at fixed addresses,
// subscriptions (also to packs of other servers), share links, and the sticker-set import from an
// outside service, which this server only plays: the sets come from the test-control API.
import { randomBytes } from "node:crypto";
import type { IncomingMessage } from "node:http";
import { readBody, type App } from "../app.js";
import { migrate, type Db } from "../db.js";
import type { RequestContext } from "../http/context.js";
import { HttpError, badRequest, forbidden, notFound } from "../http/errors.js";
import { positiveId } from "./messaging.js";
import { imagesOf } from "./profile.js";

export const PACK_ITEMS = 100;
export const USER_PACKS = 100;
export const IMAGE_BYTES = 8 * 1024 * 1024;
const ITEM_BODY_LIMIT = 12 * 1024 * 1024;
const TITLE_MAX = 80;
const NAME_MAX = 40;
const KINDS = ["emoji", "sticker"] as const;
type Kind = (typeof KINDS)[number];

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS expression_packs (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        owner_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        kind TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS expression_items (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        pack_id INTEGER NOT NULL REFERENCES expression_packs(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        mime TEXT NOT NULL,
        data BLOB NOT NULL,
        animated INTEGER NOT NULL,
        small INTEGER NOT NULL
      );
      CREATE INDEX IF NOT EXISTS expression_items_pack ON expression_items(pack_id, id);
      CREATE TABLE IF NOT EXISTS expression_pack_subscriptions (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        pack_id INTEGER NOT NULL,
        source_base TEXT NOT NULL,
        kind TEXT NOT NULL,
        title TEXT NOT NULL,
        created_at TEXT NOT NULL,
        UNIQUE (user_id, pack_id, source_base)
      );
      CREATE TABLE IF NOT EXISTS expression_pack_shares (
        pack_id INTEGER PRIMARY KEY REFERENCES expression_packs(id) ON DELETE CASCADE,
        token TEXT NOT NULL UNIQUE,
        created_at TEXT NOT NULL
      );
    `),
];

interface PackRow {
  id: number;
  owner_id: number;
  title: string;
  kind: Kind;
  created_at: string;
}
interface ItemRow {
  id: number;
  pack_id: number;
  name: string;
  mime: string;
  data: Buffer;
  animated: number;
  small: number;
}

/** The image format by its first bytes; null when it is none we keep. */
export function sniffImage(data: Buffer): { mime: string; animated: boolean; width: number | null } | null {
  const head = data.subarray(0, 64);
  if (head.length >= 24 && head.readUInt32BE(0) === 0x89504e47) {
    // An APNG carries its animation control chunk before the first image data.
    const animated = data.subarray(0, Math.min(data.length, 4096)).includes("acTL");
    return { mime: "image/png", animated, width: Math.max(head.readUInt32BE(16), head.readUInt32BE(20)) };
  }
  if (head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff) return { mime: "image/jpeg", animated: false, width: null };
  if (head.subarray(0, 4).toString("latin1") === "GIF8") return { mime: "image/gif", animated: true, width: null };
  if (head.subarray(0, 4).toString("latin1") === "RIFF" && head.subarray(8, 12).toString("latin1") === "WEBP") {
    return { mime: "image/webp", animated: data.subarray(0, 4096).includes("ANIM"), width: null };
  }
  if (head.subarray(4, 12).toString("latin1") === "ftypavif") return { mime: "image/avif", animated: false, width: null };
  if (head.readUInt32BE(0) === 0x1a45dfa3) return { mime: "video/webm", animated: true, width: null };
  if (head[0] === 0x1f && head[1] === 0x8b) return { mime: "application/x-tgsticker", animated: true, width: null };
  const text = head.toString("utf8").trimStart();
  if (text.startsWith("<svg") || (text.startsWith("<?xml") && data.subarray(0, 2048).includes("<svg"))) return { mime: "image/svg+xml", animated: false, width: null };
  return null;
}

const cleanName = (v: unknown) => {
  const text = typeof v === "string" ? v.trim().slice(0, NAME_MAX) : "";
  return text || "image";
};

function titleOf(body: Record<string, unknown>): string {
  const title = typeof body.title === "string" ? body.title.trim() : "";
  if (!title) throw badRequest("Title is required");
  if ([...title].length > TITLE_MAX) throw badRequest(`Title must be at most ${TITLE_MAX} characters`);
  return title;
}

function kindOf(v: unknown): Kind {
  if (v !== "emoji" && v !== "sticker") throw badRequest("kind must be emoji or sticker");
  return v;
}

/** An origin (http or https, host, optional port) and nothing else; "" means this server. */
function sourceBase(v: unknown): string {
  if (v === undefined || v === null || v === "") return "";
  if (typeof v !== "string" || v.length > 300) throw badRequest("Invalid expression source");
  let url: URL;
  try {
    url = new URL(v);
  } catch {
    throw badRequest("Invalid expression source");
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.username || url.password || url.search || url.hash || url.pathname !== "/" || v.includes("?") || v.includes("#")) {
    throw badRequest("Invalid expression source");
  }
  return url.origin;
}

/** The body of an image upload; one too large for any image says so. */
async function readItemBody(req: IncomingMessage): Promise<Buffer> {
  try {
    return await readBody(req, ITEM_BODY_LIMIT);
  } catch (err) {
    throw err instanceof HttpError && err.status === 413 ? new HttpError(413, "Image is larger than 8 MB") : err;
  }
}

/** A 1×1 transparent PNG: the image of every imported stub item. */
const TINY_PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

interface TelegramSet {
  name: string;
  kind: Kind;
  title: string;
  items: { index: number; emoji: string; format: string; size: number }[];
  /** Item index → the status (and message) its import answers. */
  failures: Map<number, { status: number; message: string }>;
}

export function register(app: App): void {
  migrate(app.db, "expression_packs", MIGRATIONS);
  const r = app.router;
  const auth = { auth: "required" as const };
  const db = app.db;
  const telegramSets = new Map<string, TelegramSet>();
  const tickets = new Map<string, { set: TelegramSet; userId: number }>();
  app.resetHooks.push(() => {
    telegramSets.clear();
    tickets.clear();
  });

  // Public reads carry no credentials; any page may read them.
  const publicRead = (ctx: RequestContext) => {
    if (!ctx.responseHeaders["Access-Control-Allow-Origin"]) ctx.responseHeaders["Access-Control-Allow-Origin"] = "*";
  };

  const packById = (id: number) => db.prepare("SELECT * FROM expression_packs WHERE id = ?").get(id) as PackRow | undefined;
  const itemsOf = (packId: number) => db.prepare("SELECT id, name FROM expression_items WHERE pack_id = ? ORDER BY id").all(packId) as { id: number; name: string }[];
  const ownerName = (id: number) => {
    const u = db.prepare("SELECT username, display_name FROM users WHERE id = ?").get(id) as { username: string; display_name: string | null } | undefined;
    return u ? u.display_name || u.username : "";
  };
  const serializePack = (p: PackRow) => ({
    id: p.id,
    owner_id: p.owner_id,
    title: p.title,
    kind: p.kind,
    items: itemsOf(p.id),
    owner_name: ownerName(p.owner_id),
    owner_avatar: imagesOf(app, p.owner_id).avatar_url,
  });
  const ownPack = (ctx: RequestContext) => {
    const pack = packById(positiveId(ctx.params.id, "Pack id"));
    if (!pack) throw notFound("Pack not found");
    if (pack.owner_id !== ctx.user.user.id) throw forbidden("Only the pack's owner can change it");
    return pack;
  };
  const itemIn = (pack: PackRow, text: string | undefined) => {
    const item = db.prepare("SELECT id, name FROM expression_items WHERE id = ? AND pack_id = ?").get(positiveId(text, "Item id"), pack.id) as { id: number; name: string } | undefined;
    if (!item) throw notFound("Item not found");
    return item;
  };
  const packCount = (userId: number) => (db.prepare("SELECT COUNT(*) AS n FROM expression_packs WHERE owner_id = ?").get(userId) as { n: number }).n;
  const itemCount = (packId: number) => (db.prepare("SELECT COUNT(*) AS n FROM expression_items WHERE pack_id = ?").get(packId) as { n: number }).n;

  const createPack = (ownerId: number, title: string, kind: Kind) => {
    if (packCount(ownerId) >= USER_PACKS) throw badRequest(`Pack limit reached (${USER_PACKS})`);
    const id = Number(db.prepare("INSERT INTO expression_packs (owner_id, title, kind, created_at) VALUES (?, ?, ?, ?)").run(ownerId, title, kind, new Date().toISOString()).lastInsertRowid);
    return packById(id)!;
  };

  /** Checks and stores one image; the refusals name what is wrong with the file. */
  const addItem = (pack: PackRow, name: string, data: Buffer) => {
    if (itemCount(pack.id) >= PACK_ITEMS) throw badRequest(`Pack is full (${PACK_ITEMS} items)`);
    if (data.length === 0) throw badRequest("Image file is empty");
    if (data.length > IMAGE_BYTES) throw new HttpError(413, "Image is larger than 8 MB");
    const format = sniffImage(data);
    if (!format) throw new HttpError(422, "Unsupported image format: use PNG, APNG, JPEG, WebP, GIF, AVIF, SVG, TGS or WebM");
    const small = !format.animated && format.width !== null && format.width <= 160 ? 1 : 0;
    const id = Number(
      db.prepare("INSERT INTO expression_items (pack_id, name, mime, data, animated, small) VALUES (?, ?, ?, ?, ?, ?)").run(pack.id, name, format.mime, data, format.animated ? 1 : 0, small).lastInsertRowid,
    );
    return { id, name };
  };

  r.get("/api/expression-packs", (ctx) => ({ packs: (db.prepare("SELECT * FROM expression_packs WHERE owner_id = ? ORDER BY id").all(ctx.user.user.id) as PackRow[]).map(serializePack) }), auth);

  r.post(
    "/api/expression-packs",
    (ctx) => {
      const body = ctx.json();
      return { pack: serializePack(createPack(ctx.user.user.id, titleOf(body), kindOf(body.kind))) };
    },
    auth,
  );

  r.patch(
    "/api/expression-packs/:id",
    (ctx) => {
      const pack = ownPack(ctx);
      const title = titleOf(ctx.json());
      db.prepare("UPDATE expression_packs SET title = ? WHERE id = ?").run(title, pack.id);
      return { pack: serializePack({ ...pack, title }) };
    },
    auth,
  );

  r.delete(
    "/api/expression-packs/:id",
    (ctx) => {
      db.prepare("DELETE FROM expression_packs WHERE id = ?").run(ownPack(ctx).id);
      return { ok: true };
    },
    auth,
  );

  r.post(
    "/api/expression-packs/:id/items",
    async (ctx) => {
      const pack = ownPack(ctx);
      const raw = await readItemBody(ctx.req);
      let body: Record<string, unknown>;
      try {
        body = JSON.parse(raw.toString("utf8")) as Record<string, unknown>;
      } catch {
        throw badRequest("Invalid JSON body");
      }
      if (!body || typeof body !== "object" || typeof body.data !== "string") throw badRequest("data must be the image in Base64");
      const text = body.data.replace(/^data:[^,]*,/, "");
      if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text)) throw badRequest("Image data is not valid Base64");
      return { item: addItem(pack, cleanName(body.name), Buffer.from(text, "base64")) };
    },
    { ...auth, stream: true },
  );

  r.patch(
    "/api/expression-packs/:id/items/:itemId",
    (ctx) => {
      const pack = ownPack(ctx);
      const item = itemIn(pack, ctx.params.itemId);
      const name = typeof ctx.json().name === "string" ? (ctx.json().name as string).trim() : "";
      if (!name || [...name].length > NAME_MAX) throw badRequest(`Name must be 1 to ${NAME_MAX} characters`);
      db.prepare("UPDATE expression_items SET name = ? WHERE id = ?").run(name, item.id);
      return { item: { id: item.id, name } };
    },
    auth,
  );

  r.delete(
    "/api/expression-packs/:id/items/:itemId",
    (ctx) => {
      const item = itemIn(ownPack(ctx), ctx.params.itemId);
      db.prepare("DELETE FROM expression_items WHERE id = ?").run(item.id);
      return { ok: true };
    },
    auth,
  );

  // Shares: one token per pack; rotating replaces it, revoking removes it.
  r.post(
    "/api/expression-packs/:id/share",
    (ctx) => {
      const pack = ownPack(ctx);
      const rotate = ctx.json().rotate === true;
      const existing = db.prepare("SELECT token FROM expression_pack_shares WHERE pack_id = ?").get(pack.id) as { token: string } | undefined;
      if (existing && !rotate) return { share: { token: existing.token } };
      const token = randomBytes(18).toString("base64url");
      db.prepare("INSERT INTO expression_pack_shares (pack_id, token, created_at) VALUES (?, ?, ?) ON CONFLICT (pack_id) DO UPDATE SET token = excluded.token, created_at = excluded.created_at").run(
        pack.id,
        token,
        new Date().toISOString(),
      );
      return { share: { token } };
    },
    auth,
  );

  r.delete(
    "/api/expression-packs/:id/share",
    (ctx) => {
      db.prepare("DELETE FROM expression_pack_shares WHERE pack_id = ?").run(ownPack(ctx).id);
      return { ok: true };
    },
    auth,
  );

  r.get(
    "/api/pack-shares/:token",
    (ctx) => {
      publicRead(ctx);
      const row = db.prepare("SELECT * FROM expression_pack_shares WHERE token = ?").get(ctx.params.token ?? "") as { pack_id: number; token: string; created_at: string } | undefined;
      const pack = row ? packById(row.pack_id) : undefined;
      if (!row || !pack) throw notFound("Share not found");
      const items = itemsOf(pack.id);
      return {
        share: {
          token: row.token,
          packId: pack.id,
          kind: pack.kind,
          title: pack.title,
          authorId: pack.owner_id,
          authorName: ownerName(pack.owner_id),
          authorAvatar: imagesOf(app, pack.owner_id).avatar_url,
          createdAt: row.created_at,
          itemCount: items.length,
          items,
        },
      };
    },
    { secretParams: ["token"] },
  );

  r.get("/api/expression-packs/:id/preview", (ctx) => {
    publicRead(ctx);
    const pack = packById(positiveId(ctx.params.id, "Pack id"));
    if (!pack) throw notFound("Pack not found");
    return { pack: serializePack(pack) };
  });

  const itemByAddress = (ctx: RequestContext) => {
    const kind = kindOf(ctx.params.kind);
    const row = db
      .prepare("SELECT i.*, p.kind AS kind, p.title AS pack_title, p.owner_id AS owner_id FROM expression_items i JOIN expression_packs p ON p.id = i.pack_id WHERE i.id = ?")
      .get(positiveId(ctx.params.id, "Item id")) as (ItemRow & { kind: Kind; pack_title: string; owner_id: number }) | undefined;
    if (!row || row.kind !== kind) throw notFound("Expression not found");
    return row;
  };

  r.get("/api/expressions/:kind/:id/image", (ctx) => {
    publicRead(ctx);
    const item = itemByAddress(ctx);
    const preview = ctx.query.get("preview");
    const headers: Record<string, string> = {
      ...ctx.responseHeaders,
      "Content-Type": item.mime,
      "Content-Length": String(item.data.length),
      "Cache-Control": "public, max-age=86400",
      "X-Tuvimo-Animated": item.animated ? "1" : "0",
      "X-Content-Type-Options": "nosniff",
    };
    // A still preview of a small still image is the image itself; the client reduces the rest.
    if (preview === "1" && item.small) headers["X-Tuvimo-Static-Preview"] = "1";
    if (item.mime === "image/svg+xml") headers["Content-Security-Policy"] = "default-src 'none'; style-src 'unsafe-inline'; sandbox";
    ctx.res.writeHead(200, headers);
    ctx.res.end(ctx.method === "HEAD" ? undefined : item.data);
  });

  r.get("/api/expressions/:kind/:id/info", (ctx) => {
    publicRead(ctx);
    const item = itemByAddress(ctx);
    return { item: { name: item.name, kind: item.kind, packTitle: item.pack_title, ownerName: ownerName(item.owner_id), ownerId: item.owner_id, packId: item.pack_id } };
  });

  // Subscriptions: a pack of this server ("" source) or of another one, by reference.
  const serializeSubscription = (s: { id: number; pack_id: number; source_base: string; kind: string; title: string }) => {
    const local = s.source_base === "" ? packById(s.pack_id) : undefined;
    return { id: s.id, pack_id: s.pack_id, source_base: s.source_base, kind: s.kind, title: local?.title ?? s.title, ...(local ? { pack: serializePack(local) } : {}) };
  };
  r.get(
    "/api/expression-pack-subscriptions",
    (ctx) => ({
      subscriptions: (db.prepare("SELECT * FROM expression_pack_subscriptions WHERE user_id = ? ORDER BY id").all(ctx.user.user.id) as Parameters<typeof serializeSubscription>[0][]).map(serializeSubscription),
    }),
    auth,
  );
  r.post(
    "/api/expression-pack-subscriptions",
    (ctx) => {
      const body = ctx.json();
      const packId = positiveId(typeof body.pack_id === "number" ? String(body.pack_id) : (body.pack_id as string), "pack_id");
      const base = sourceBase(body.source_base);
      const kind = kindOf(body.kind);
      let title = typeof body.title === "string" ? body.title.trim().slice(0, TITLE_MAX) : "";
      if (base === "") {
        const pack = packById(packId);
        if (!pack) throw notFound("Pack not found");
        title = pack.title;
      }
      db.prepare("INSERT INTO expression_pack_subscriptions (user_id, pack_id, source_base, kind, title, created_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING").run(
        ctx.user.user.id,
        packId,
        base,
        kind,
        title,
        new Date().toISOString(),
      );
      const row = db.prepare("SELECT * FROM expression_pack_subscriptions WHERE user_id = ? AND pack_id = ? AND source_base = ?").get(ctx.user.user.id, packId, base) as Parameters<typeof serializeSubscription>[0];
      return { subscription: serializeSubscription(row) };
    },
    auth,
  );
  r.delete(
    "/api/expression-pack-subscriptions/:id",
    (ctx) => {
      const gone = db.prepare("DELETE FROM expression_pack_subscriptions WHERE id = ? AND user_id = ?").run(positiveId(ctx.params.id, "Subscription id"), ctx.user.user.id);
      if (gone.changes === 0) throw notFound("Subscription not found");
      return { ok: true };
    },
    auth,
  );

  // The sticker-set import: previews, thumbnails and items of sets the tests define.
  const ticketOf = (ctx: RequestContext, v: unknown) => {
    const t = typeof v === "string" ? tickets.get(v) : undefined;
    if (!t || t.userId !== ctx.user.user.id) throw badRequest("Invalid or expired ticket");
    return t.set;
  };
  r.post(
    "/api/expression-packs/telegram/preview",
    (ctx) => {
      const link = typeof ctx.json().link === "string" ? (ctx.json().link as string).trim() : "";
      if (!link || link.length > 512) throw badRequest("Invalid sticker set link");
      const name = /(?:addstickers|addemoji)\/([A-Za-z0-9_]{1,64})\/?$/.exec(link)?.[1] ?? (/^[A-Za-z0-9_]{1,64}$/.test(link) ? link : null);
      const set = name ? telegramSets.get(name) : undefined;
      if (!set) throw notFound("Sticker set not found");
      const ticket = randomBytes(16).toString("base64url");
      tickets.set(ticket, { set, userId: ctx.user.user.id });
      return { pack: { ticket, kind: set.kind, title: set.title, items: set.items } };
    },
    auth,
  );
  r.post(
    "/api/expression-packs/telegram/thumbnails",
    (ctx) => {
      const body = ctx.json();
      const set = ticketOf(ctx, body.ticket);
      const indexes = Array.isArray(body.indexes) ? body.indexes.filter((i): i is number => Number.isInteger(i) && i >= 0 && i < set.items.length).slice(0, 50) : [];
      return { items: indexes.map((index) => ({ index, image: `data:image/png;base64,${TINY_PNG.toString("base64")}` })) };
    },
    auth,
  );
  r.post(
    "/api/expression-packs/:id/telegram-items",
    (ctx) => {
      const pack = ownPack(ctx);
      const body = ctx.json();
      const set = ticketOf(ctx, body.ticket);
      const index = Number(body.index);
      const item = Number.isInteger(index) ? set.items[index] : undefined;
      if (!item) throw badRequest("Invalid item index");
      const failure = set.failures.get(index);
      if (failure) throw new HttpError(failure.status, failure.message);
      return { item: addItem(pack, cleanName(`${item.emoji || "item"}_${index + 1}`), TINY_PNG) };
    },
    auth,
  );

  if (!app.config.testControl) return;
  r.post("/__test/expression-packs/telegram-sets", (ctx) => {
    const body = ctx.json();
    const name = typeof body.name === "string" && /^[A-Za-z0-9_]{1,64}$/.test(body.name) ? body.name : null;
    if (!name) throw badRequest("name must be 1 to 64 letters, digits or _");
    const count = Number(body.count);
    if (!Number.isInteger(count) || count < 1 || count > 1000) throw badRequest("count must be 1-1000");
    const sizes = (body.sizes ?? {}) as Record<string, unknown>;
    const failures = new Map<number, { status: number; message: string }>();
    for (const [k, v] of Object.entries((body.failures ?? {}) as Record<string, { status?: unknown; message?: unknown }>)) {
      const status = Number(v?.status);
      if (!Number.isInteger(status) || status < 400 || status > 599) throw badRequest("failure status must be 400-599");
      failures.set(Number(k), { status, message: typeof v.message === "string" ? v.message : `Item refused (${status})` });
    }
    const set: TelegramSet = {
      name,
      kind: body.kind === "emoji" ? "emoji" : "sticker",
      title: typeof body.title === "string" ? body.title : name,
      items: Array.from({ length: count }, (_, index) => ({ index, emoji: "🙂", format: "static", size: Number(sizes[index]) || 1024 })),
      failures,
    };
    telegramSets.set(name, set);
    return { name, count };
  });
  // Fills a pack with copies of a tiny image, for tests that need many items without uploading each.
  r.post("/__test/expression-packs/:id/items", (ctx) => {
    const pack = packById(positiveId(ctx.params.id, "Pack id"));
    if (!pack) throw notFound("Pack not found");
    const count = Number(ctx.json().count);
    if (!Number.isInteger(count) || count < 1 || count > PACK_ITEMS) throw badRequest(`count must be 1-${PACK_ITEMS}`);
    const prefix = typeof ctx.json().name === "string" ? cleanName(ctx.json().name as string) : "item";
    const items = db.transaction(() => Array.from({ length: count }, (_, i) => addItem(pack, cleanName(`${prefix}${i + 1}`), TINY_PNG)))();
    return { items };
  });
  r.get("/__test/expression-packs/user/:id", (ctx) => {
    const id = positiveId(ctx.params.id, "User id");
    return { packs: (db.prepare("SELECT * FROM expression_packs WHERE owner_id = ? ORDER BY id").all(id) as PackRow[]).map(serializePack) };
  });
}
