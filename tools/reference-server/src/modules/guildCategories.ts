// Channel categories and the order of channels and categories: each change needs the right to manage
// channels, is audited, and reaches the guild's members as "channel:move".
import type { App } from "../app.js";
import { nowIso } from "../db.js";
import { Reply, type RequestContext } from "../http/context.js";
import { badRequest, notFound } from "../http/errors.js";
import { isRecord, requiredText } from "../http/validate.js";
import { bodyOf, intField } from "./guildBodies.js";
import { RIGHTS_MESSAGES, serializeCategory, type Body, type CategoryRow, type Frame } from "./guildRecords.js";
import { PERM } from "./guildRights.js";
import type { GuildRow } from "./guildRows.js";
import { positiveId } from "./messaging.js";

/** What the category routes use of the guild management's lookups and checks. */
export interface GuildScope {
  membership(ctx: RequestContext, guildId: number): { guild: GuildRow };
  withRight(ctx: RequestContext, guildId: number, ...anyOf: bigint[]): { guild: GuildRow };
  guildParam(ctx: RequestContext): number;
  audit(ctx: RequestContext, guildId: number, action: string, targetType: string | null, targetId: number | null, details?: Body): unknown;
  toMembers(guildId: number, frame: Frame): void;
  categoriesOf(guildId: number): CategoryRow[];
  categoryOf(guildId: number, value: unknown, label: string): number | null;
}

export function registerCategories(app: App, scope: GuildScope): void {
  const { membership, withRight, guildParam, audit, toMembers, categoriesOf, categoryOf } = scope;
  const db = app.db;
  const r = app.router;
  const auth = { auth: "required" as const };

  const categoryList = (guildId: number) => categoriesOf(guildId).map(serializeCategory);
  const announceMove = (guildId: number, extra: Body) => toMembers(guildId, { type: "channel:move", data: { guild_id: guildId, ...extra } });

  r.get("/api/guilds/:id/channel-categories", (ctx) => ({ categories: categoryList(membership(ctx, guildParam(ctx)).guild.id) }), auth);

  r.post(
    "/api/guilds/:id/channel-categories",
    (ctx) => {
      const { guild } = withRight(ctx, guildParam(ctx), PERM.MANAGE_CHANNELS);
      const name = requiredText(bodyOf(ctx), "name", { max: 100, label: "Name" });
      const next = ((db.prepare("SELECT MAX(position) AS p FROM channel_categories WHERE guild_id = ?").get(guild.id) as { p: number | null }).p ?? -1) + 1;
      const id = Number(db.prepare("INSERT INTO channel_categories (guild_id, name, position, created_at) VALUES (?, ?, ?, ?)").run(guild.id, name, next, nowIso()).lastInsertRowid);
      announceMove(guild.id, { categories: categoryList(guild.id) });
      audit(ctx, guild.id, "category_create", "category", id, { name });
      return serializeCategory(db.prepare("SELECT * FROM channel_categories WHERE id = ?").get(id) as CategoryRow);
    },
    auth,
  );

  const categoryParam = (ctx: RequestContext) => {
    const row = db.prepare("SELECT * FROM channel_categories WHERE id = ?").get(positiveId(ctx.params.id, "Category id")) as CategoryRow | undefined;
    if (!row) throw notFound(RIGHTS_MESSAGES.categoryNotFound);
    return { row, ...withRight(ctx, row.guild_id, PERM.MANAGE_CHANNELS) };
  };

  r.patch(
    "/api/channel-categories/:id",
    (ctx) => {
      const { row } = categoryParam(ctx);
      const name = requiredText(bodyOf(ctx), "name", { max: 100, label: "Name" });
      db.prepare("UPDATE channel_categories SET name = ? WHERE id = ?").run(name, row.id);
      announceMove(row.guild_id, { categories: categoryList(row.guild_id) });
      audit(ctx, row.guild_id, "category_update", "category", row.id, { name });
      return serializeCategory({ ...row, name });
    },
    auth,
  );

  r.delete(
    "/api/channel-categories/:id",
    (ctx) => {
      const { row } = categoryParam(ctx);
      // Its channels stay, at the root.
      const moved = db.prepare("SELECT id, position FROM channels WHERE category_id = ?").all(row.id) as { id: number; position: number }[];
      db.transaction(() => {
        db.prepare("UPDATE channels SET category_id = NULL WHERE category_id = ?").run(row.id);
        db.prepare("DELETE FROM channel_categories WHERE id = ?").run(row.id);
      })();
      announceMove(row.guild_id, { categories: categoryList(row.guild_id), channels: moved.map((c) => ({ ...c, category_id: null })) });
      audit(ctx, row.guild_id, "category_delete", "category", row.id, { name: row.name });
      return new Reply(204);
    },
    auth,
  );

  /** A list of {id, position} (and for channels category_id) naming only this guild's items. */
  function orderList(guildId: number, value: unknown, kind: "channels" | "categories"): { id: number; position: number; category_id?: number | null }[] {
    if (value === undefined) return [];
    if (!Array.isArray(value) || value.length > 1000) throw badRequest(`${kind} must be a list`);
    const seen = new Set<number>();
    return value.map((item, i) => {
      if (!isRecord(item)) throw badRequest(`${kind}[${i}] must be an object`);
      const id = intField(item, "id", { min: 1 }, `${kind}[${i}].id`);
      const position = intField(item, "position", { min: 0, max: 100_000 }, `${kind}[${i}].position`);
      if (seen.has(id)) throw badRequest(`${kind}[${i}].id is listed twice`);
      seen.add(id);
      const table = kind === "channels" ? "channels" : "channel_categories";
      const owner = db.prepare(`SELECT guild_id FROM ${table} WHERE id = ?`).get(id) as { guild_id: number | null } | undefined;
      if (!owner) throw notFound(kind === "channels" ? `Channel ${id} not found` : `Category ${id} not found`);
      if (owner.guild_id !== guildId) throw badRequest(`${kind === "channels" ? "Channel" : "Category"} ${id} does not belong to this server`);
      if (kind === "categories") return { id, position };
      if (item.category_id === undefined) throw badRequest(`${kind}[${i}].category_id is required`);
      return { id, position, category_id: categoryOf(guildId, item.category_id, `${kind}[${i}].category_id`) };
    });
  }

  function applyOrder(guildId: number, channels: ReturnType<typeof orderList>, categories: ReturnType<typeof orderList>): void {
    db.transaction(() => {
      const ch = db.prepare("UPDATE channels SET position = ?, category_id = ? WHERE id = ?");
      for (const c of channels) ch.run(c.position, c.category_id ?? null, c.id);
      const cat = db.prepare("UPDATE channel_categories SET position = ? WHERE id = ?");
      for (const c of categories) cat.run(c.position, c.id);
    })();
    const extra: Body = {};
    if (categories.length) extra.categories = categoryList(guildId);
    if (channels.length) extra.channels = channels;
    announceMove(guildId, extra);
  }

  r.post(
    "/api/guilds/:id/channels/reorder",
    (ctx) => {
      const { guild } = withRight(ctx, guildParam(ctx), PERM.MANAGE_CHANNELS);
      const body = bodyOf(ctx);
      if (!Array.isArray(body.channels)) throw badRequest("channels must be a list");
      applyOrder(guild.id, orderList(guild.id, body.channels, "channels"), orderList(guild.id, body.categories, "categories"));
      return new Reply(204);
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/channel-categories/reorder",
    (ctx) => {
      const { guild } = withRight(ctx, guildParam(ctx), PERM.MANAGE_CHANNELS);
      const body = bodyOf(ctx);
      if (!Array.isArray(body.categories)) throw badRequest("categories must be a list");
      applyOrder(guild.id, [], orderList(guild.id, body.categories, "categories"));
      return new Reply(204);
    },
    auth,
  );
}
