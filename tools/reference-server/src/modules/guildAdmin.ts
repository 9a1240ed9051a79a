// Guild administration beside the management routes: the audit log, channel webhooks, bot
// accounts with their tokens, and a guild's bots with their rights and slash commands. Every
// secret (webhook and bot tokens) is stored hashed and shown once, when it is made.
import type { App } from "../app.js";
import { migrate, nowIso } from "../db.js";
import { Reply, type RequestContext } from "../http/context.js";
import { badRequest, conflict, forbidden, notFound, unauthorized } from "../http/errors.js";
import { isRecord, optionalText, requiredText } from "../http/validate.js";
import { randomToken, sha256 } from "../security/passwords.js";
import { guildAccess, type AuditInput } from "./guildAccess.js";
import { addColumns } from "./guildManagement.js";
import { ALL_PERMISSIONS, PERM } from "./guildRights.js";
import { webhookContent } from "./messageExtras.js";
import { createMessage, positiveId } from "./messaging.js";

type Body = Record<string, unknown>;

const AUDIT_PAGE = 30;
const AUDIT_MAX_PAGE = 100;
const BOT_LOGIN = /^[a-z0-9_]{2,32}$/;
const MAX_BOTS_PER_OWNER = 20;

/** The bits a guild may grant a bot, with the server's own labels. */
const BOT_BITS: [keyof typeof PERM, string][] = [
  ["VIEW_CHANNELS", "View channels"],
  ["SEND_MESSAGES", "Send messages"],
  ["MANAGE_MESSAGES", "Manage messages"],
  ["DELETE_MESSAGES", "Delete messages"],
  ["EDIT_MESSAGES", "Edit messages"],
  ["SEND_VOICE", "Voice channels"],
  ["CREATE_INVITES", "Create invites"],
  ["MANAGE_INVITES", "Manage invites"],
  ["MENTION_EVERYONE", "Mention @everyone"],
  ["MENTION_HERE", "Mention @here"],
  ["MANAGE_CHANNELS", "Manage channels"],
  ["KICK_MEMBERS", "Kick members"],
  ["TIMEOUT_MEMBERS", "Timeouts"],
  ["BAN_MEMBERS", "Ban members"],
];
const BOT_MASK = BOT_BITS.reduce((all, [name]) => all | PERM[name], 0n);
const BOT_DEFAULT = PERM.VIEW_CHANNELS | PERM.SEND_MESSAGES;

const MIGRATIONS = [
  (db: App["db"]) => {
    addColumns(db, "users", { is_bot: "INTEGER NOT NULL DEFAULT 0", bot_owner_id: "INTEGER", bot_description: "TEXT", bot_avatar_url: "TEXT", bot_official: "INTEGER NOT NULL DEFAULT 0" });
    db.exec(`
      CREATE TABLE IF NOT EXISTS guild_audit_log (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        action_type TEXT NOT NULL,
        actor_user_id INTEGER NOT NULL,
        target_type TEXT,
        target_id INTEGER,
        details TEXT NOT NULL,
        search TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE INDEX IF NOT EXISTS guild_audit_log_guild ON guild_audit_log(guild_id, id);
      CREATE TABLE IF NOT EXISTS channel_webhooks (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        guild_id INTEGER NOT NULL,
        user_id INTEGER NOT NULL REFERENCES users(id),
        name TEXT NOT NULL,
        author_name TEXT,
        avatar_url TEXT,
        token_hash TEXT NOT NULL,
        created_by INTEGER NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS bot_tokens (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        bot_id INTEGER NOT NULL REFERENCES users(id),
        name TEXT,
        token_hash TEXT NOT NULL UNIQUE,
        created_at TEXT NOT NULL,
        last_used_at TEXT,
        revoked_at TEXT
      );
      CREATE TABLE IF NOT EXISTS guild_bots (
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        bot_id INTEGER NOT NULL REFERENCES users(id),
        permissions TEXT NOT NULL,
        added_by INTEGER NOT NULL,
        added_at TEXT NOT NULL,
        PRIMARY KEY (guild_id, bot_id)
      );
      CREATE TABLE IF NOT EXISTS bot_commands (
        bot_id INTEGER NOT NULL REFERENCES users(id),
        guild_id INTEGER,
        name TEXT NOT NULL,
        description TEXT,
        options TEXT NOT NULL,
        UNIQUE (bot_id, guild_id, name)
      );
      CREATE TABLE IF NOT EXISTS guild_command_switches (
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        bot_id INTEGER NOT NULL,
        name TEXT NOT NULL,
        disabled INTEGER NOT NULL,
        PRIMARY KEY (guild_id, bot_id, name)
      );
    `);
  },
];

interface AuditRow {
  id: number;
  guild_id: number;
  action_type: string;
  actor_user_id: number;
  target_type: string | null;
  target_id: number | null;
  details: string;
  created_at: string;
}

interface BotRow {
  id: number;
  username: string;
  display_name: string | null;
  bot_owner_id: number;
  bot_description: string | null;
  bot_avatar_url: string | null;
  bot_official: number;
}

export function register(app: App): void {
  migrate(app.db, "guildAdmin", MIGRATIONS);
  const db = app.db;
  const r = app.router;
  const auth = { auth: "required" as const };
  const access = guildAccess(app);
  const guildParam = (ctx: RequestContext) => positiveId(ctx.params.id, "Guild id");

  // ---- audit log --------------------------------------------------------------------------

  const userNames = (id: number) =>
    db.prepare("SELECT username, display_name FROM users WHERE id = ?").get(id) as { username: string; display_name: string | null } | undefined;

  function serializeAudit(row: AuditRow): Body {
    const actor = userNames(row.actor_user_id);
    let details: unknown = null;
    try {
      details = JSON.parse(row.details);
    } catch {
      details = null;
    }
    return {
      id: row.id,
      guild_id: row.guild_id,
      action_type: row.action_type,
      actor_user_id: row.actor_user_id,
      actor_username: actor?.username ?? null,
      actor_display_name: actor?.display_name ?? null,
      actor_avatar_url: null,
      target_type: row.target_type,
      target_id: row.target_id,
      details: isRecord(details) ? details : {},
      created_at: row.created_at,
    };
  }

  const mayReadAudit = (guild: Parameters<typeof access.memberHolds>[0], userId: number) => access.memberHolds(guild, userId, PERM.MANAGE_GUILD);

  access.audit = (e: AuditInput) => {
    const actor = userNames(e.actorId);
    const details = e.details ?? {};
    const words = [e.action, actor?.display_name ?? "", actor?.username ?? "", e.actorId, e.targetType ?? "", e.targetId ?? "", ...Object.values(details)];
    const search = words.filter((v) => ["string", "number", "boolean"].includes(typeof v)).join(" ").toLowerCase();
    const id = Number(
      db
        .prepare("INSERT INTO guild_audit_log (guild_id, action_type, actor_user_id, target_type, target_id, details, search, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .run(e.guildId, e.action, e.actorId, e.targetType ?? null, e.targetId ?? null, JSON.stringify(details), search, nowIso()).lastInsertRowid,
    );
    const guild = db.prepare("SELECT * FROM guilds WHERE id = ?").get(e.guildId) as Parameters<typeof access.memberHolds>[0] | undefined;
    if (!guild) return;
    const entry = serializeAudit(db.prepare("SELECT * FROM guild_audit_log WHERE id = ?").get(id) as AuditRow);
    access.toMembers(guild.id, { type: "guild:audit_log:entry", data: entry }, (userId) => mayReadAudit(guild, userId));
  };

  r.get(
    "/api/guilds/:id/audit-log",
    (ctx) => {
      const { guild } = access.withRight(ctx, guildParam(ctx), PERM.MANAGE_GUILD);
      const limitText = ctx.query.get("limit");
      const limit = limitText === null ? AUDIT_PAGE : Number(limitText);
      if (!Number.isSafeInteger(limit) || limit < 1 || limit > AUDIT_MAX_PAGE) throw badRequest(`limit must be between 1 and ${AUDIT_MAX_PAGE}`);
      const where = ["guild_id = ?"];
      const args: unknown[] = [guild.id];
      const before = ctx.query.get("before_id");
      if (before !== null) {
        where.push("id < ?");
        args.push(positiveId(before, "before_id"));
      }
      const type = ctx.query.get("action_type");
      if (type) {
        where.push("action_type = ?");
        args.push(type.slice(0, 64));
      }
      // Every word must occur; LIKE's own wildcards in the words are matched literally.
      for (const word of (ctx.query.get("q") ?? "").toLowerCase().split(/\s+/).filter(Boolean).slice(0, 10)) {
        where.push("search LIKE ? ESCAPE '\\'");
        args.push(`%${word.replace(/[\\%_]/g, (c) => `\\${c}`)}%`);
      }
      const rows = db.prepare(`SELECT * FROM guild_audit_log WHERE ${where.join(" AND ")} ORDER BY id DESC LIMIT ?`).all(...args, limit) as AuditRow[];
      return { entries: rows.map(serializeAudit) };
    },
    auth,
  );

  // ---- webhooks ---------------------------------------------------------------------------

  interface WebhookRow {
    id: number;
    channel_id: number;
    guild_id: number;
    user_id: number;
    name: string;
    author_name: string | null;
    avatar_url: string | null;
    token_hash: string;
  }
  const serializeWebhook = (w: WebhookRow) => ({ id: w.id, channel_id: w.channel_id, name: w.name, author_name: w.author_name, avatar_url: w.avatar_url });
  const webhookFields = (body: Body) => ({
    author_name: optionalText(body, "author_name", { max: 80, label: "Author" }) || null,
    avatar_url: optionalText(body, "avatar_url", { max: 2000, label: "Avatar" }) || null,
  });

  /** The account a webhook posts as: its own, so its messages never pass as a member's. */
  function webhookAccount(name: string): number {
    const tag = randomToken(6).toLowerCase().replace(/[^a-z0-9]/g, "");
    return Number(
      db
        .prepare("INSERT INTO users (email, username, display_name, password_hash, email_verified, created_at, is_bot) VALUES (?, ?, ?, '!', 1, ?, 1)")
        .run(`webhook-${tag}@webhooks.invalid`, `webhook_${tag}`, name, nowIso()).lastInsertRowid,
    );
  }

  const channelWebhooks = (ctx: RequestContext) => {
    const m = access.managedChannel(ctx, positiveId(ctx.params.id, "Channel id"));
    if (m.row.type !== "text") throw badRequest("Webhooks are only for text channels");
    return m;
  };

  r.get(
    "/api/channels/:id/webhooks",
    (ctx) => {
      const { row } = channelWebhooks(ctx);
      const rows = db.prepare("SELECT * FROM channel_webhooks WHERE channel_id = ? ORDER BY id").all(row.id) as WebhookRow[];
      return { webhooks: rows.map(serializeWebhook) };
    },
    auth,
  );

  r.post(
    "/api/channels/:id/webhooks",
    (ctx) => {
      const { row, guild } = channelWebhooks(ctx);
      const body = bodyOf(ctx);
      const name = optionalText(body, "name", { max: 80, label: "Name" }) || "Уведомления";
      const fields = webhookFields(body);
      const token = randomToken(32);
      const userId = webhookAccount(fields.author_name ?? name);
      const id = Number(
        db
          .prepare("INSERT INTO channel_webhooks (channel_id, guild_id, user_id, name, author_name, avatar_url, token_hash, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
          .run(row.id, guild.id, userId, name, fields.author_name, fields.avatar_url, sha256(token), ctx.user.user.id, nowIso()).lastInsertRowid,
      );
      const webhook = db.prepare("SELECT * FROM channel_webhooks WHERE id = ?").get(id) as WebhookRow;
      return { webhook: serializeWebhook(webhook), path: `/api/webhooks/${id}/messages`, token };
    },
    auth,
  );

  const webhookParam = (ctx: RequestContext) => {
    const { row } = channelWebhooks(ctx);
    const hook = db.prepare("SELECT * FROM channel_webhooks WHERE id = ? AND channel_id = ?").get(positiveId(ctx.params.webhookId, "Webhook id"), row.id) as WebhookRow | undefined;
    if (!hook) throw notFound("Webhook not found");
    return hook;
  };

  r.patch(
    "/api/channels/:id/webhooks/:webhookId",
    (ctx) => {
      const hook = webhookParam(ctx);
      const fields = webhookFields(bodyOf(ctx));
      db.prepare("UPDATE channel_webhooks SET author_name = ?, avatar_url = ? WHERE id = ?").run(fields.author_name, fields.avatar_url, hook.id);
      db.prepare("UPDATE users SET display_name = ? WHERE id = ?").run(fields.author_name ?? hook.name, hook.user_id);
      return { webhook: serializeWebhook(db.prepare("SELECT * FROM channel_webhooks WHERE id = ?").get(hook.id) as WebhookRow) };
    },
    auth,
  );

  r.delete(
    "/api/channels/:id/webhooks/:webhookId",
    (ctx) => {
      db.prepare("DELETE FROM channel_webhooks WHERE id = ?").run(webhookParam(ctx).id);
      return new Reply(204);
    },
    auth,
  );

  const bearerOf = (ctx: RequestContext) => /^(?:Bearer|Bot)\s+(\S+)\s*$/i.exec(ctx.header("authorization") ?? "")?.[1] ?? null;

  r.post("/api/webhooks/:id/messages", (ctx) => {
    const token = bearerOf(ctx);
    const hook = db.prepare("SELECT * FROM channel_webhooks WHERE id = ?").get(positiveId(ctx.params.id, "Webhook id")) as WebhookRow | undefined;
    // One answer for a missing webhook and a wrong secret: the id alone reveals nothing.
    if (!hook || !token || sha256(token) !== hook.token_hash) throw unauthorized("Invalid webhook token");
    const content = webhookContent(hook, bodyOf(ctx));
    const row = createMessage(app, { channel_id: hook.channel_id, user_id: hook.user_id, content, webhook_id: hook.id });
    return new Reply(201, { id: row.id, channel_id: row.channel_id });
  });

  // ---- bot accounts -----------------------------------------------------------------------

  const botRow = (id: number) =>
    db.prepare("SELECT id, username, display_name, bot_owner_id, bot_description, bot_avatar_url, bot_official FROM users WHERE id = ? AND is_bot = 1 AND bot_owner_id IS NOT NULL AND deleted_at IS NULL").get(id) as
      | BotRow
      | undefined;
  const serializeBot = (b: BotRow) => ({ id: b.id, username: b.username, display_name: b.display_name, description: b.bot_description, avatar_url: b.bot_avatar_url });

  function ownBot(ctx: RequestContext): BotRow {
    const bot = botRow(positiveId(ctx.params.id, "Bot id"));
    if (!bot || bot.bot_owner_id !== ctx.user.user.id) throw notFound("Bot not found");
    return bot;
  }

  function botLogin(body: Body): string {
    const login = requiredText(body, "username", { max: 32, label: "Username" }).toLowerCase();
    if (!BOT_LOGIN.test(login)) throw badRequest("Username must be 2 to 32 characters: a-z, 0-9 and _");
    return login;
  }

  function issueToken(botId: number, name: string | null): { token: string; id: number } {
    const token = `${botId}.${randomToken(32)}`;
    const id = Number(db.prepare("INSERT INTO bot_tokens (bot_id, name, token_hash, created_at) VALUES (?, ?, ?, ?)").run(botId, name, sha256(token), nowIso()).lastInsertRowid);
    return { token, id };
  }

  r.get("/api/bots", (ctx) => {
    const rows = db.prepare("SELECT id, username, display_name, bot_owner_id, bot_description, bot_avatar_url, bot_official FROM users WHERE is_bot = 1 AND bot_owner_id = ? AND deleted_at IS NULL ORDER BY id").all(ctx.user.user.id) as BotRow[];
    return { bots: rows.map(serializeBot) };
  }, auth);

  r.post(
    "/api/bots",
    (ctx) => {
      const body = bodyOf(ctx);
      const login = botLogin(body);
      const count = (db.prepare("SELECT COUNT(*) AS n FROM users WHERE bot_owner_id = ? AND deleted_at IS NULL").get(ctx.user.user.id) as { n: number }).n;
      if (count >= MAX_BOTS_PER_OWNER) throw forbidden(`At most ${MAX_BOTS_PER_OWNER} bots per account`);
      if (db.prepare("SELECT 1 FROM users WHERE username = ?").get(login)) throw conflict("This username is taken");
      const id = Number(
        db
          .prepare(
            "INSERT INTO users (email, username, display_name, password_hash, email_verified, created_at, is_bot, bot_owner_id, bot_description, bot_avatar_url) VALUES (?, ?, ?, '!', 1, ?, 1, ?, ?, ?)",
          )
          .run(
            `bot-${login}@bots.invalid`,
            login,
            optionalText(body, "display_name", { max: 100, label: "Display name" }) || null,
            nowIso(),
            ctx.user.user.id,
            optionalText(body, "description", { max: 500, label: "Description" }) || null,
            optionalText(body, "avatar_url", { max: 2000, label: "Avatar" }) || null,
          ).lastInsertRowid,
      );
      const { token } = issueToken(id, null);
      return new Reply(201, { bot: serializeBot(botRow(id)!), token });
    },
    auth,
  );

  r.patch(
    "/api/bots/:id",
    (ctx) => {
      const bot = ownBot(ctx);
      const body = bodyOf(ctx);
      const set: Body = {};
      if (body.username !== undefined && body.username !== null) {
        const login = botLogin(body);
        const other = db.prepare("SELECT id FROM users WHERE username = ?").get(login) as { id: number } | undefined;
        if (other && other.id !== bot.id) throw conflict("This username is taken");
        set.username = login;
      }
      if (body.display_name !== undefined) set.display_name = optionalText(body, "display_name", { max: 100, label: "Display name" }) || null;
      if (body.description !== undefined) set.bot_description = optionalText(body, "description", { max: 500, label: "Description" }) || null;
      if (body.avatar_url !== undefined) set.bot_avatar_url = optionalText(body, "avatar_url", { max: 2000, label: "Avatar" }) || null;
      const keys = Object.keys(set);
      if (keys.length) db.prepare(`UPDATE users SET ${keys.map((k) => `${k} = ?`).join(", ")} WHERE id = ?`).run(...keys.map((k) => set[k]), bot.id);
      return { bot: serializeBot(botRow(bot.id)!) };
    },
    auth,
  );

  r.delete(
    "/api/bots/:id",
    (ctx) => {
      const bot = ownBot(ctx);
      db.transaction(() => {
        db.prepare("UPDATE bot_tokens SET revoked_at = ? WHERE bot_id = ? AND revoked_at IS NULL").run(nowIso(), bot.id);
        db.prepare("DELETE FROM guild_bots WHERE bot_id = ?").run(bot.id);
        db.prepare("DELETE FROM bot_commands WHERE bot_id = ?").run(bot.id);
        db.prepare("UPDATE messages SET is_deleted = 1 WHERE user_id = ?").run(bot.id);
        db.prepare("UPDATE users SET deleted_at = ?, username = ? WHERE id = ?").run(nowIso(), `deleted_bot_${bot.id}`, bot.id);
      })();
      return new Reply(204);
    },
    auth,
  );

  r.get(
    "/api/bots/:id/tokens",
    (ctx) => {
      const bot = ownBot(ctx);
      const tokens = db.prepare("SELECT id, name, created_at, last_used_at, revoked_at FROM bot_tokens WHERE bot_id = ? ORDER BY id").all(bot.id);
      const guilds = db.prepare("SELECT g.id, g.name FROM guild_bots b JOIN guilds g ON g.id = b.guild_id WHERE b.bot_id = ? ORDER BY g.id").all(bot.id);
      return { tokens, guilds };
    },
    auth,
  );

  r.post(
    "/api/bots/:id/tokens",
    (ctx) => {
      const bot = ownBot(ctx);
      const name = optionalText(bodyOf(ctx), "name", { max: 100, label: "Name" }) || null;
      const { token, id } = issueToken(bot.id, name);
      return new Reply(201, { id, name, token });
    },
    auth,
  );

  r.delete(
    "/api/bots/:id/tokens/:tokenId",
    (ctx) => {
      const bot = ownBot(ctx);
      const gone = db.prepare("UPDATE bot_tokens SET revoked_at = ? WHERE id = ? AND bot_id = ? AND revoked_at IS NULL").run(nowIso(), positiveId(ctx.params.tokenId, "Token id"), bot.id);
      if (gone.changes === 0) throw notFound("Token not found");
      return new Reply(204);
    },
    auth,
  );

  /** The bot a token belongs to; marks the token used. */
  function botByToken(ctx: RequestContext): BotRow {
    const token = bearerOf(ctx);
    const row = token ? (db.prepare("SELECT id, bot_id FROM bot_tokens WHERE token_hash = ? AND revoked_at IS NULL").get(sha256(token)) as { id: number; bot_id: number } | undefined) : undefined;
    const bot = row ? botRow(row.bot_id) : undefined;
    if (!row || !bot) throw unauthorized("Invalid bot token");
    db.prepare("UPDATE bot_tokens SET last_used_at = ? WHERE id = ?").run(nowIso(), row.id);
    return bot;
  }

  r.get("/api/bot/me", (ctx) => {
    const bot = botByToken(ctx);
    const guilds = db.prepare("SELECT g.id, g.name FROM guild_bots b JOIN guilds g ON g.id = b.guild_id WHERE b.bot_id = ? ORDER BY g.id").all(bot.id);
    return { bot: serializeBot(bot), guilds };
  });

  /** A bot registers its slash commands: global ones, or one guild's when `guild_id` is given. */
  r.put("/api/bot/commands", (ctx) => {
    const bot = botByToken(ctx);
    const body = bodyOf(ctx);
    const guildId = body.guild_id === undefined || body.guild_id === null ? null : Number(body.guild_id);
    if (guildId !== null && !db.prepare("SELECT 1 FROM guild_bots WHERE guild_id = ? AND bot_id = ?").get(guildId, bot.id)) throw forbidden("The bot is not on this server");
    if (!Array.isArray(body.commands) || body.commands.length > 100) throw badRequest("commands must be a list of at most 100");
    const commands = body.commands.map((c, i) => {
      if (!isRecord(c)) throw badRequest(`commands[${i}] must be an object`);
      const name = requiredText(c, "name", { max: 32, label: `commands[${i}].name` }).toLowerCase();
      if (!/^[a-z0-9_-]{1,32}$/.test(name)) throw badRequest(`commands[${i}].name must be a-z, 0-9, _ or -`);
      const options = Array.isArray(c.options) ? c.options.filter(isRecord).slice(0, 25) : [];
      return { name, description: optionalText(c, "description", { max: 100 }) || null, options: JSON.stringify(options) };
    });
    db.transaction(() => {
      db.prepare("DELETE FROM bot_commands WHERE bot_id = ? AND guild_id IS ?").run(bot.id, guildId);
      const put = db.prepare("INSERT INTO bot_commands (bot_id, guild_id, name, description, options) VALUES (?, ?, ?, ?, ?)");
      for (const c of commands) put.run(bot.id, guildId, c.name, c.description, c.options);
    })();
    return { commands: commands.length };
  });

  // ---- a guild's bots ---------------------------------------------------------------------

  const guildBot = (guildId: number, botId: number) =>
    db.prepare("SELECT permissions FROM guild_bots WHERE guild_id = ? AND bot_id = ?").get(guildId, botId) as { permissions: string } | undefined;
  const ownerName = (id: number) => userNames(id)?.username ?? null;
  const serializeGuildBot = (b: BotRow, permissions?: string) => ({
    ...serializeBot(b),
    official: b.bot_official === 1,
    owner_username: ownerName(b.bot_owner_id),
    ...(permissions === undefined ? {} : { permissions }),
  });
  const available = () => BOT_BITS.map(([name, label]) => ({ bit: PERM[name].toString(), label }));

  r.get(
    "/api/guilds/:id/bots",
    (ctx) => {
      const { guild } = access.membership(ctx, guildParam(ctx));
      const rows = db.prepare("SELECT bot_id, permissions FROM guild_bots WHERE guild_id = ? ORDER BY added_at, bot_id").all(guild.id) as { bot_id: number; permissions: string }[];
      return { bots: rows.flatMap((row) => (botRow(row.bot_id) ? [serializeGuildBot(botRow(row.bot_id)!, row.permissions)] : [])) };
    },
    auth,
  );

  r.get(
    "/api/guilds/:id/bots/lookup",
    (ctx) => {
      const { guild } = access.membership(ctx, guildParam(ctx));
      const login = (ctx.query.get("username") ?? "").trim().replace(/^@/, "").toLowerCase();
      const found = login ? (db.prepare("SELECT id FROM users WHERE username = ? AND is_bot = 1 AND bot_owner_id IS NOT NULL AND deleted_at IS NULL").get(login) as { id: number } | undefined) : undefined;
      if (!found) throw notFound("Bot not found");
      return { bot: { ...serializeGuildBot(botRow(found.id)!), is_member: !!guildBot(guild.id, found.id) } };
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/bots",
    (ctx) => {
      const { guild } = access.withRight(ctx, guildParam(ctx), PERM.MANAGE_BOTS);
      const bot = botRow(intField(bodyOf(ctx), "bot_id"));
      if (!bot) throw notFound("Bot not found");
      if (guildBot(guild.id, bot.id)) throw conflict("The bot is already on this server");
      db.prepare("INSERT INTO guild_bots (guild_id, bot_id, permissions, added_by, added_at) VALUES (?, ?, ?, ?, ?)").run(guild.id, bot.id, BOT_DEFAULT.toString(), ctx.user.user.id, nowIso());
      return new Reply(201, { bot: serializeGuildBot(bot, BOT_DEFAULT.toString()) });
    },
    auth,
  );

  const managedBot = (ctx: RequestContext) => {
    const m = access.withRight(ctx, guildParam(ctx), PERM.MANAGE_BOTS);
    const botId = positiveId(ctx.params.botId, "Bot id");
    const row = guildBot(m.guild.id, botId);
    if (!row) throw notFound("The bot is not on this server");
    return { ...m, botId, row };
  };

  r.delete(
    "/api/guilds/:id/bots/:botId",
    (ctx) => {
      const { guild, botId } = managedBot(ctx);
      db.prepare("DELETE FROM guild_bots WHERE guild_id = ? AND bot_id = ?").run(guild.id, botId);
      db.prepare("DELETE FROM guild_command_switches WHERE guild_id = ? AND bot_id = ?").run(guild.id, botId);
      return new Reply(204);
    },
    auth,
  );

  r.get(
    "/api/guilds/:id/bots/:botId/permissions",
    (ctx) => {
      const { guild } = access.membership(ctx, guildParam(ctx));
      const row = guildBot(guild.id, positiveId(ctx.params.botId, "Bot id"));
      if (!row) throw notFound("The bot is not on this server");
      return { available: available(), permissions: row.permissions };
    },
    auth,
  );

  r.put(
    "/api/guilds/:id/bots/:botId/permissions",
    (ctx) => {
      const { guild, botId, bits } = managedBot(ctx);
      const body = bodyOf(ctx);
      if (typeof body.permissions !== "string" || !/^\d{1,40}$/.test(body.permissions)) throw badRequest("permissions must be a decimal text");
      const wanted = BigInt(body.permissions) & BOT_MASK;
      // A manager grants a bot only what they hold themselves.
      if (guild.owner_id !== ctx.user.user.id && (bits & PERM.ADMINISTRATOR) === 0n && (wanted & ~bits & ALL_PERMISSIONS) !== 0n) throw forbidden("You cannot grant rights you do not hold");
      db.prepare("UPDATE guild_bots SET permissions = ? WHERE guild_id = ? AND bot_id = ?").run(wanted.toString(), guild.id, botId);
      return { available: available(), permissions: wanted.toString() };
    },
    auth,
  );

  r.get(
    "/api/guilds/:id/commands",
    (ctx) => {
      const { guild } = access.membership(ctx, guildParam(ctx));
      const rows = db
        .prepare(
          `SELECT c.*, s.disabled FROM bot_commands c JOIN guild_bots b ON b.bot_id = c.bot_id AND b.guild_id = ?
           LEFT JOIN guild_command_switches s ON s.guild_id = b.guild_id AND s.bot_id = c.bot_id AND s.name = c.name
           WHERE c.guild_id IS NULL OR c.guild_id = ? ORDER BY c.bot_id, c.name`,
        )
        .all(guild.id, guild.id) as { bot_id: number; guild_id: number | null; name: string; description: string | null; options: string; disabled: number | null }[];
      return {
        commands: rows.map((c) => {
          const bot = botRow(c.bot_id);
          let options: unknown = [];
          try {
            options = JSON.parse(c.options);
          } catch {
            options = [];
          }
          return {
            bot_id: c.bot_id,
            name: c.name,
            description: c.description,
            options,
            guild_specific: c.guild_id !== null,
            disabled: c.disabled === 1,
            bot_name: bot?.username ?? null,
            bot_display_name: bot?.display_name ?? null,
            bot_avatar_url: bot?.bot_avatar_url ?? null,
          };
        }),
      };
    },
    auth,
  );

  r.put(
    "/api/guilds/:id/bots/:botId/commands/:name",
    (ctx) => {
      const { guild, botId } = managedBot(ctx);
      const body = bodyOf(ctx);
      if (typeof body.disabled !== "boolean") throw badRequest("disabled must be true or false");
      const name = ctx.params.name ?? "";
      if (!db.prepare("SELECT 1 FROM bot_commands WHERE bot_id = ? AND name = ? AND (guild_id IS NULL OR guild_id = ?)").get(botId, name, guild.id)) throw notFound("Command not found");
      db.prepare(
        "INSERT INTO guild_command_switches (guild_id, bot_id, name, disabled) VALUES (?, ?, ?, ?) ON CONFLICT (guild_id, bot_id, name) DO UPDATE SET disabled = excluded.disabled",
      ).run(guild.id, botId, name, body.disabled ? 1 : 0);
      return { disabled: body.disabled };
    },
    auth,
  );
}

function bodyOf(ctx: RequestContext): Body {
  const body = ctx.json();
  if (!isRecord(body)) throw badRequest("The body must be a JSON object");
  return body;
}

function intField(body: Body, key: string): number {
  const v = body[key];
  if (typeof v !== "number" || !Number.isSafeInteger(v) || v <= 0) throw badRequest(`${key} must be a positive integer`);
  return v;
}

