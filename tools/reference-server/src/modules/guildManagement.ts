// What members do inside a guild: roles and their rights, moderation (kick, ban, timeout,
// nicknames), channels with their settings and access, categories, both reorders, and the
// user's synchronised preferences. Every right is checked here; the live events go only to the
// sockets the event concerns.
import type { App } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { Reply, type RequestContext } from "../http/context.js";
import { badRequest, conflict, forbidden, notFound } from "../http/errors.js";
import { optionalText, requiredText } from "../http/validate.js";
import { GUILD_MESSAGES, guildById, guildHooks, serializeGuild, type ChannelRow, type GuildRow } from "./guilds.js";
import { ALL_PERMISSIONS, MEMBER_BASE, PERM, holds, mayAct, mayView, permissionBits, type RightsMember } from "./guildRights.js";
import { guildAccess } from "./guildAccess.js";
import { directChannelAnswer, isParticipant, messagingState, positiveId } from "./messaging.js";

export const RIGHTS_MESSAGES = {
  missingRight: "You do not have permission to do this",
  ownerOnly: "Only the server owner can do this",
  ownerCannotLeave: "The owner cannot leave the server",
  memberNotFound: "Member not found",
  roleNotFound: "Role not found",
  channelNotFound: "Channel not found",
  categoryNotFound: "Category not found",
  noChannelAccess: "You do not have access to this channel",
  higherMember: "You cannot act on a member whose role is not below yours",
  higherRole: "You cannot manage a role that is not below your highest role",
  banned: "You are banned from this server",
  notBanned: "This user is not banned",
  timedOut: "You are timed out on this server",
  cannotSend: "You cannot send messages in this channel",
};

const LEVEL_LIMIT = 999_999;
const CHANNEL_TYPES = new Set(["text", "voice", "public_link"]);
const SLUG = /^[a-z0-9_]{3,50}$/;
const COLOR = /^#[0-9a-fA-F]{6}$/;
const DEFAULT_COLOR = "#99AAB5";
const MAX_SETTINGS_BYTES = 32 * 1024;
const MAX_RAIL_KEYS = 1000;
const APPEARANCE_MAX_FIELDS = 16;

function columnsOf(db: Db, table: string): Set<string> {
  return new Set((db.prepare(`PRAGMA table_info(${table})`).all() as { name: string }[]).map((c) => c.name));
}

export function addColumns(db: Db, table: string, columns: Record<string, string>): void {
  const have = columnsOf(db, table);
  for (const [name, type] of Object.entries(columns)) if (!have.has(name)) db.exec(`ALTER TABLE ${table} ADD COLUMN ${name} ${type}`);
}

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) => {
    addColumns(db, "guilds", {
      searchable: "INTEGER NOT NULL DEFAULT 1",
      notification_level: "TEXT NOT NULL DEFAULT 'all'",
      welcome_channel_id: "INTEGER",
      default_chat_background: "TEXT",
    });
    addColumns(db, "guild_members", { nickname: "TEXT", rank: "TEXT NOT NULL DEFAULT 'member'", timeout_expires_at: "TEXT" });
    addColumns(db, "channels", {
      category_id: "INTEGER",
      created_at: "TEXT",
      topic: "TEXT",
      description: "TEXT",
      user_limit: "INTEGER",
      voice_bitrate: "INTEGER",
      linked_public_id: "INTEGER",
      settings: "TEXT",
    });
    db.exec(`
      CREATE TABLE IF NOT EXISTS channel_categories (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        position INTEGER NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS guild_roles (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        color TEXT NOT NULL,
        priority INTEGER NOT NULL DEFAULT 0,
        access_level INTEGER NOT NULL DEFAULT 0,
        permissions TEXT NOT NULL DEFAULT '0',
        is_default INTEGER NOT NULL DEFAULT 0,
        mentionable INTEGER NOT NULL DEFAULT 1,
        display_in_list INTEGER NOT NULL DEFAULT 1,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS member_roles (
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id),
        role_id INTEGER NOT NULL REFERENCES guild_roles(id) ON DELETE CASCADE,
        PRIMARY KEY (guild_id, user_id, role_id)
      );
      CREATE TABLE IF NOT EXISTS guild_bans (
        guild_id INTEGER NOT NULL REFERENCES guilds(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL REFERENCES users(id),
        reason TEXT,
        banned_by INTEGER NOT NULL,
        banned_at TEXT NOT NULL,
        PRIMARY KEY (guild_id, user_id)
      );
      CREATE TABLE IF NOT EXISTS user_preferences (
        user_id INTEGER PRIMARY KEY REFERENCES users(id),
        data TEXT NOT NULL,
        rail_revision INTEGER NOT NULL DEFAULT 0
      );
    `);
  },
  (db) => {
    db.exec("ALTER TABLE user_preferences ADD COLUMN appearance_revision INTEGER NOT NULL DEFAULT 0");
  },
];

// ---------------------------------------------------------------------------------------------
// Rows

interface FullChannelRow extends ChannelRow {
  category_id: number | null;
  created_at: string | null;
  topic: string | null;
  description: string | null;
  user_limit: number | null;
  voice_bitrate: number | null;
  linked_public_id: number | null;
  settings: string | null;
}

interface CategoryRow {
  id: number;
  guild_id: number;
  name: string;
  position: number;
  created_at: string;
}

interface RoleRow {
  id: number;
  guild_id: number;
  name: string;
  color: string;
  priority: number;
  access_level: number;
  permissions: string;
  is_default: number;
  mentionable: number;
  display_in_list: number;
  created_at: string;
}

interface MemberRow {
  user_id: number;
  username: string;
  display_name: string | null;
  nickname: string | null;
  rank: string;
  joined_at: string;
  timeout_expires_at: string | null;
}

type Frame = { type: string; data?: unknown; [k: string]: unknown };
type Member = RightsMember & { max_role_priority: number; [k: string]: unknown };
type Body = Record<string, unknown>;

const plainObject = (v: unknown): v is Body => typeof v === "object" && v !== null && !Array.isArray(v);

function parseJson(text: string | null): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function serializeRole(row: RoleRow): Record<string, unknown> {
  return {
    id: row.id,
    guild_id: row.guild_id,
    name: row.name,
    color: row.color,
    priority: row.priority,
    access_level: row.access_level,
    permissions: row.permissions,
    is_default: row.is_default === 1,
    mentionable: row.mentionable === 1,
    display_in_list: row.display_in_list === 1,
  };
}

function serializeCategory(row: CategoryRow): Record<string, unknown> {
  return { id: row.id, guild_id: row.guild_id, name: row.name, position: row.position, created_at: row.created_at };
}

function channelSettings(row: FullChannelRow): Body {
  const s = parseJson(row.settings);
  return plainObject(s) ? s : {};
}

/** Guild rights for the calls module, and the voice roster it fills into channel answers. */
export interface GuildVoiceLinks {
  /** The member's permission bits, null for an outsider. */
  permissionsOf(guildId: number, userId: number): bigint | null;
  canSeeChannel(channelId: number, userId: number): boolean;
  memberIds(guildId: number): number[];
  roster(channelId: number): Record<string, unknown>[];
}
const voiceLinks = new WeakMap<App, GuildVoiceLinks>();
export function guildVoiceLinks(app: App): GuildVoiceLinks {
  const links = voiceLinks.get(app);
  if (!links) throw new Error("guild management is not registered");
  return links;
}

function serializeChannel(row: FullChannelRow, withSettings = false, roster: (channelId: number) => Record<string, unknown>[] = () => []): Record<string, unknown> {
  const out: Record<string, unknown> = {
    id: row.id,
    guild_id: row.guild_id,
    name: row.name,
    type: row.type,
    category_id: row.category_id,
    position: row.position,
    created_at: row.created_at,
    topic: row.topic,
    description: row.description,
  };
  if (row.type === "voice") {
    out.user_limit = row.user_limit;
    out.voice_bitrate = row.voice_bitrate ?? 64;
    const participants = roster(row.id);
    out.voice_participant_count = participants.length;
    out.voice_participants = participants;
  }
  if (row.type === "public_link") out.linked_public_id = row.linked_public_id;
  if (withSettings) out.settings = channelSettings(row);
  return out;
}

function isTimedOut(row: { timeout_expires_at: string | null }, now = Date.now()): boolean {
  const at = row.timeout_expires_at ? Date.parse(row.timeout_expires_at) : NaN;
  return Number.isFinite(at) && at > now;
}

// ---------------------------------------------------------------------------------------------

/** A member's permission bits in a guild: the owner holds all, everyone else the base and their roles'. */
export function memberPermissionBits(app: App, guild: GuildRow, userId: number): bigint {
  if (guild.owner_id === userId) return ALL_PERMISSIONS;
  const roles = app.db.prepare("SELECT g.permissions FROM member_roles m JOIN guild_roles g ON g.id = m.role_id WHERE m.guild_id = ? AND m.user_id = ?").all(guild.id, userId) as { permissions: string }[];
  return roles.reduce((bits, role) => bits | permissionBits(role.permissions), MEMBER_BASE) & ALL_PERMISSIONS;
}

export function register(app: App): void {
  migrate(app.db, "guildManagement", MIGRATIONS);
  const db = app.db;
  const r = app.router;
  const auth = { auth: "required" as const };

  const rolesOf = (guildId: number, userId: number) =>
    db
      .prepare("SELECT g.* FROM member_roles m JOIN guild_roles g ON g.id = m.role_id WHERE m.guild_id = ? AND m.user_id = ? ORDER BY g.priority DESC, g.id")
      .all(guildId, userId) as RoleRow[];
  const memberRow = (guildId: number, userId: number) =>
    db
      .prepare(
        `SELECT m.user_id, u.username, u.display_name, m.nickname, m.rank, m.joined_at, m.timeout_expires_at
         FROM guild_members m JOIN users u ON u.id = m.user_id WHERE m.guild_id = ? AND m.user_id = ?`,
      )
      .get(guildId, userId) as MemberRow | undefined;

  const bitsOf = (guild: GuildRow, userId: number, roles: RoleRow[]): bigint =>
    guild.owner_id === userId ? ALL_PERMISSIONS : roles.reduce((bits, role) => bits | permissionBits(role.permissions), MEMBER_BASE) & ALL_PERMISSIONS;

  function serializeMember(guild: GuildRow, row: MemberRow): Member {
    const roles = rolesOf(guild.id, row.user_id);
    return {
      user_id: row.user_id,
      username: row.username,
      display_name: row.display_name,
      avatar_url: null,
      banner_url: null,
      nickname: row.nickname,
      permissions: bitsOf(guild, row.user_id, roles).toString(),
      roles: roles.map((x) => ({ id: x.id, name: x.name, color: x.color, priority: x.priority, access_level: x.access_level })),
      max_role_priority: roles.length ? Math.max(...roles.map((x) => x.priority)) : 0,
      role: guild.owner_id === row.user_id ? "owner" : row.rank,
      is_bot: false,
      joined_at: row.joined_at,
      timeout_expires_at: isTimedOut(row) ? row.timeout_expires_at : null,
    };
  }

  const memberOf = (guild: GuildRow, userId: number) => {
    const row = memberRow(guild.id, userId);
    return row ? serializeMember(guild, row) : null;
  };

  /** The guild and the caller's member record; 404 for no guild, 403 for an outsider. */
  function membership(ctx: RequestContext, guildId: number) {
    const guild = guildById(app, guildId);
    if (!guild) throw notFound(GUILD_MESSAGES.guildNotFound);
    const me = memberOf(guild, ctx.user.user.id);
    if (!me) throw forbidden(GUILD_MESSAGES.notMember);
    return { guild, me, bits: permissionBits(me.permissions) };
  }

  function withRight(ctx: RequestContext, guildId: number, ...anyOf: bigint[]) {
    const m = membership(ctx, guildId);
    if (m.guild.owner_id !== ctx.user.user.id && !anyOf.some((bit) => holds(m.bits, bit))) throw forbidden(RIGHTS_MESSAGES.missingRight);
    return m;
  }

  const guildParam = (ctx: RequestContext) => positiveId(ctx.params.id, "Guild id");
  const memberIds = (guildId: number) =>
    (db.prepare("SELECT user_id FROM guild_members WHERE guild_id = ?").all(guildId) as { user_id: number }[]).map((x) => x.user_id);

  function toMembers(guildId: number, frame: Frame, who: (userId: number) => boolean = () => true): void {
    if (!app.hub) return;
    for (const id of memberIds(guildId)) if (who(id)) app.hub.sendToUser(id, frame);
  }

  function canSee(guild: GuildRow, channel: FullChannelRow, userId: number): boolean {
    const member = memberOf(guild, userId);
    return !!member && mayView(member, guild.owner_id, channelSettings(channel));
  }

  const channelRow = (id: number) => db.prepare("SELECT * FROM channels WHERE id = ?").get(id) as FullChannelRow | undefined;

  const links: GuildVoiceLinks = {
    permissionsOf: (guildId, userId) => {
      const guild = guildById(app, guildId);
      const member = guild ? memberOf(guild, userId) : null;
      return member ? permissionBits(member.permissions) : null;
    },
    canSeeChannel: (channelId, userId) => {
      const row = channelRow(channelId);
      const guild = row?.guild_id ? guildById(app, row.guild_id) : undefined;
      return !!row && !!guild && canSee(guild, row, userId);
    },
    memberIds,
    roster: () => [],
  };
  voiceLinks.set(app, links);
  const roster = (channelId: number) => links.roster(channelId);
  /** A guild channel the caller manages: the load, the direct-chat refusal and the right in one place. */
  function managedChannel(ctx: RequestContext, channelId: number) {
    const row = channelRow(channelId);
    if (!row) throw notFound(RIGHTS_MESSAGES.channelNotFound);
    if (row.guild_id === null) throw forbidden(RIGHTS_MESSAGES.missingRight);
    return { row: row as FullChannelRow & { guild_id: number }, ...withRight(ctx, row.guild_id, PERM.MANAGE_CHANNELS) };
  }

  const access = guildAccess(app);
  Object.assign(access, {
    membership,
    withRight,
    managedChannel,
    toMembers,
    memberHolds: (guild: GuildRow, userId: number, bit: bigint) => {
      const m = memberOf(guild, userId);
      return !!m && (guild.owner_id === userId || holds(permissionBits(m.permissions), bit));
    },
  });
  const audit = (ctx: RequestContext, guildId: number, action: string, targetType: string | null, targetId: number | null, details: Body = {}) =>
    access.audit({ guildId, actorId: ctx.user.user.id, action, targetType, targetId, details });
  const targetNames = (t: { username?: unknown; display_name?: unknown; nickname?: unknown } | Record<string, unknown>) => ({
    target_username: t.username,
    target_display_name: t.nickname || t.display_name || t.username,
  });

  const categoriesOf = (guildId: number) =>
    db.prepare("SELECT * FROM channel_categories WHERE guild_id = ? ORDER BY position, id").all(guildId) as CategoryRow[];

  /** The actor outranks the target: the owner always, others only with a strictly higher role. */
  function outranks(guild: GuildRow, actor: { user_id: number; max_role_priority: unknown }, target: { user_id: number; max_role_priority: unknown }): boolean {
    if (target.user_id === guild.owner_id) return false;
    if (actor.user_id === guild.owner_id) return true;
    return Number(actor.max_role_priority) > Number(target.max_role_priority);
  }

  function targetMember(ctx: RequestContext, guild: GuildRow, me: Member, body: Body) {
    const userId = intField(body, "user_id", { min: 1 });
    const target = memberOf(guild, userId);
    if (!target) throw notFound(RIGHTS_MESSAGES.memberNotFound);
    if (userId === ctx.user.user.id) throw badRequest("You cannot do this to yourself");
    if (!outranks(guild, me, target)) throw forbidden(RIGHTS_MESSAGES.higherMember);
    return target;
  }

  function removeMember(guildId: number, userId: number): void {
    db.transaction(() => {
      db.prepare("DELETE FROM member_roles WHERE guild_id = ? AND user_id = ?").run(guildId, userId);
      db.prepare("DELETE FROM guild_members WHERE guild_id = ? AND user_id = ?").run(guildId, userId);
    })();
  }

  // The messaging module asks here before a guild channel is read or written to.
  const msgState = messagingState(app);
  msgState.readChecks.push((channel, userId) => {
    if (channel.guild_id === null) return true;
    const guild = guildById(app, channel.guild_id);
    const row = channelRow(channel.id);
    return !!guild && !!row && canSee(guild, row, userId);
  });
  msgState.sendChecks.push((channel, userId) => {
    if (channel.guild_id === null) return null;
    const answer = sendRights(channel.id, userId);
    return answer.can_send_messages ? null : isTimedOut(memberRow(channel.guild_id, userId) ?? { timeout_expires_at: null }) ? RIGHTS_MESSAGES.timedOut : RIGHTS_MESSAGES.cannotSend;
  });

  function sendRights(channelId: number, userId: number): { can_send_messages: boolean; can_send_files: boolean } {
    const row = channelRow(channelId);
    const guild = row?.guild_id ? guildById(app, row.guild_id) : undefined;
    const member = guild ? memberOf(guild, userId) : null;
    if (!row || !guild || !member) return { can_send_messages: false, can_send_files: false };
    const settings = channelSettings(row);
    const timedOut = guild.owner_id !== userId && isTimedOut(memberRow(guild.id, userId)!);
    const send = !timedOut && mayAct(member, guild.owner_id, settings, "send");
    return { can_send_messages: send, can_send_files: send && mayAct(member, guild.owner_id, settings, "files") };
  }

  guildHooks(app).mayJoin.push((guildId, userId) => {
    if (db.prepare("SELECT 1 FROM guild_bans WHERE guild_id = ? AND user_id = ?").get(guildId, userId)) throw forbidden(RIGHTS_MESSAGES.banned);
  });
  guildHooks(app).memberAdded.push((guildId, userId) => {
    const roles = db.prepare("SELECT id FROM guild_roles WHERE guild_id = ? AND is_default = 1").all(guildId) as { id: number }[];
    const give = db.prepare("INSERT OR IGNORE INTO member_roles (guild_id, user_id, role_id) VALUES (?, ?, ?)");
    for (const role of roles) give.run(guildId, userId, role.id);
  });

  // ---- guild ------------------------------------------------------------------------------

  r.patch(
    "/api/guilds/:id",
    (ctx) => {
      const { guild } = withRight(ctx, guildParam(ctx), PERM.MANAGE_GUILD);
      const body = bodyOf(ctx);
      const set: Record<string, unknown> = {};
      if (body.name !== undefined) set.name = requiredText(body, "name", { min: 2, max: 100, label: "Name" });
      if (body.slug !== undefined) {
        const slug = optionalText(body, "slug", { max: 50, label: "Slug" })?.toLowerCase() || null;
        if (slug !== null && !SLUG.test(slug)) throw badRequest("Slug must be 3 to 50 characters: letters, digits and _");
        const other = slug ? (db.prepare("SELECT id FROM guilds WHERE slug = ?").get(slug) as { id: number } | undefined) : undefined;
        if (other && other.id !== guild.id) throw conflict(GUILD_MESSAGES.slugTaken);
        set.slug = slug;
      }
      if (body.searchable !== undefined) set.searchable = boolField(body, "searchable") ? 1 : 0;
      for (const key of ["avatar_url", "banner_url"] as const) if (body[key] !== undefined) set[key] = optionalText(body, key, { max: 2000 }) || null;
      if (body.description !== undefined) set.description = optionalText(body, "description", { max: 1000 }) || null;
      if (body.notification_settings !== undefined) {
        const level = plainObject(body.notification_settings) ? body.notification_settings.level : undefined;
        if (level !== "all" && level !== "mentions" && level !== "none") throw badRequest('notification_settings.level must be "all", "mentions" or "none"');
        set.notification_level = level;
      }
      if (body.welcome_channel_id !== undefined) {
        const id = body.welcome_channel_id === null ? null : intField(body, "welcome_channel_id", { min: 1 });
        const channel = id === null ? null : channelRow(id);
        if (id !== null && (!channel || channel.guild_id !== guild.id || channel.type !== "text")) throw badRequest("welcome_channel_id must be a text channel of this server");
        set.welcome_channel_id = id;
      }
      let background: unknown;
      if (body.default_chat_background !== undefined) {
        background = chatBackground(body.default_chat_background, "default_chat_background");
        set.default_chat_background = background === null ? null : JSON.stringify(background);
      }
      const keys = Object.keys(set);
      if (keys.length) db.prepare(`UPDATE guilds SET ${keys.map((k) => `${k} = ?`).join(", ")} WHERE id = ?`).run(...keys.map((k) => set[k]), guild.id);
      const updated = serializeGuild(guildById(app, guild.id)!);
      const data: Body = { guild: updated };
      if (background !== undefined) data.settings = { default_chat_background: background };
      toMembers(guild.id, { type: "guild:update", data });
      if (keys.length) audit(ctx, guild.id, "guild_update", "guild", guild.id, { name: updated.name, fields: keys.join(", ") });
      return { guild: updated };
    },
    auth,
  );

  r.delete(
    "/api/guilds/:id",
    (ctx) => {
      const { guild } = membership(ctx, guildParam(ctx));
      if (guild.owner_id !== ctx.user.user.id) throw forbidden(RIGHTS_MESSAGES.ownerOnly);
      const members = memberIds(guild.id);
      db.prepare("DELETE FROM guilds WHERE id = ?").run(guild.id);
      for (const id of members) app.hub?.sendToUser(id, { type: "guild:delete", data: { guild_id: guild.id } });
      return new Reply(204);
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/leave",
    (ctx) => {
      const { guild } = membership(ctx, guildParam(ctx));
      if (guild.owner_id === ctx.user.user.id) throw forbidden(RIGHTS_MESSAGES.ownerCannotLeave);
      removeMember(guild.id, ctx.user.user.id);
      app.hub?.sendToUser(ctx.user.user.id, { type: "guild:leave", data: { guild_id: guild.id, user_id: ctx.user.user.id } });
      return {};
    },
    auth,
  );

  // ---- members ----------------------------------------------------------------------------

  r.get(
    "/api/guilds/:id/members",
    (ctx) => {
      const { guild } = membership(ctx, guildParam(ctx));
      const rows = db
        .prepare(
          `SELECT m.user_id, u.username, u.display_name, m.nickname, m.rank, m.joined_at, m.timeout_expires_at
           FROM guild_members m JOIN users u ON u.id = m.user_id WHERE m.guild_id = ? ORDER BY m.joined_at, m.user_id`,
        )
        .all(guild.id) as MemberRow[];
      return { members: rows.map((row) => serializeMember(guild, row)) };
    },
    auth,
  );

  r.get(
    "/api/guilds/:id/members/:userId",
    (ctx) => {
      const { guild } = membership(ctx, guildParam(ctx));
      const member = memberOf(guild, positiveId(ctx.params.userId, "User id"));
      if (!member) throw notFound(RIGHTS_MESSAGES.memberNotFound);
      return { member };
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/members/nickname",
    (ctx) => {
      const body = bodyOf(ctx);
      const userId = intField(body, "user_id", { min: 1 });
      const own = userId === ctx.user.user.id;
      const { guild, me } = withRight(ctx, guildParam(ctx), own ? PERM.CHANGE_NICKNAME : PERM.MANAGE_NICKNAMES);
      const target = memberOf(guild, userId);
      if (!target) throw notFound(RIGHTS_MESSAGES.memberNotFound);
      if (!own && !outranks(guild, me, target)) throw forbidden(RIGHTS_MESSAGES.higherMember);
      const nickname = optionalText(body, "nickname", { max: 100, label: "Nickname" }) || null;
      db.prepare("UPDATE guild_members SET nickname = ? WHERE guild_id = ? AND user_id = ?").run(nickname, guild.id, userId);
      audit(ctx, guild.id, "member_nickname_change", "member", userId, { ...targetNames(target), nickname: nickname ?? "" });
      return {};
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/members/kick",
    (ctx) => {
      const { guild, me } = withRight(ctx, guildParam(ctx), PERM.KICK_MEMBERS);
      const target = targetMember(ctx, guild, me, bodyOf(ctx));
      removeMember(guild.id, target.user_id);
      app.hub?.sendToUser(target.user_id, { type: "guild:leave", data: { guild_id: guild.id, user_id: target.user_id, reason: "kick" } });
      audit(ctx, guild.id, "member_kick", "member", target.user_id, targetNames(target));
      return {};
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/members/ban",
    (ctx) => {
      const { guild, me } = withRight(ctx, guildParam(ctx), PERM.BAN_MEMBERS);
      const body = bodyOf(ctx);
      const target = targetMember(ctx, guild, me, body);
      const reason = optionalText(body, "reason", { max: 500, label: "Reason" }) || null;
      db.transaction(() => {
        db.prepare("INSERT OR REPLACE INTO guild_bans (guild_id, user_id, reason, banned_by, banned_at) VALUES (?, ?, ?, ?, ?)").run(
          guild.id,
          target.user_id,
          reason,
          ctx.user.user.id,
          nowIso(),
        );
        removeMember(guild.id, target.user_id);
      })();
      app.hub?.sendToUser(target.user_id, { type: "guild:ban", data: { guild_id: guild.id, reason } });
      toMembers(guild.id, { type: "guild:member:ban", data: { guild_id: guild.id, user_id: target.user_id } });
      audit(ctx, guild.id, "member_ban", "member", target.user_id, { ...targetNames(target), reason: reason ?? "" });
      return {};
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/members/unban",
    (ctx) => {
      const { guild } = withRight(ctx, guildParam(ctx), PERM.BAN_MEMBERS);
      const userId = intField(bodyOf(ctx), "user_id", { min: 1 });
      const gone = db.prepare("DELETE FROM guild_bans WHERE guild_id = ? AND user_id = ?").run(guild.id, userId);
      if (gone.changes === 0) throw notFound(RIGHTS_MESSAGES.notBanned);
      toMembers(guild.id, { type: "guild:member:unban", data: { guild_id: guild.id, user_id: userId } });
      const user = db.prepare("SELECT username, display_name FROM users WHERE id = ?").get(userId) as { username: string; display_name: string | null } | undefined;
      audit(ctx, guild.id, "member_unban", "member", userId, user ? targetNames(user) : {});
      return {};
    },
    auth,
  );

  r.get(
    "/api/guilds/:id/bans",
    (ctx) => {
      const { guild } = withRight(ctx, guildParam(ctx), PERM.BAN_MEMBERS);
      const rows = db
        .prepare(
          `SELECT b.user_id, u.username, u.display_name, b.reason, b.banned_at FROM guild_bans b JOIN users u ON u.id = b.user_id
           WHERE b.guild_id = ? ORDER BY b.banned_at DESC`,
        )
        .all(guild.id) as { user_id: number; username: string; display_name: string | null; reason: string | null; banned_at: string }[];
      return { bans: rows.map((b) => ({ id: b.user_id, ...b, avatar_url: null })) };
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/members/timeout",
    (ctx) => {
      const { guild, me } = withRight(ctx, guildParam(ctx), PERM.TIMEOUT_MEMBERS);
      const body = bodyOf(ctx);
      const target = targetMember(ctx, guild, me, body);
      const at = typeof body.expires_at === "string" ? Date.parse(body.expires_at) : NaN;
      if (!Number.isFinite(at) || at <= Date.now()) throw badRequest("expires_at must be a time in the future");
      const expires = new Date(at).toISOString();
      db.prepare("UPDATE guild_members SET timeout_expires_at = ? WHERE guild_id = ? AND user_id = ?").run(expires, guild.id, target.user_id);
      toMembers(guild.id, { type: "guild:member:timeout", data: { guild_id: guild.id, user_id: target.user_id, expires_at: expires } });
      const reason = optionalText(body, "reason", { max: 500, label: "Reason" }) ?? "";
      audit(ctx, guild.id, "member_timeout", "member", target.user_id, { ...targetNames(target), reason, duration_ms: at - Date.now(), expires_at: expires });
      return {};
    },
    auth,
  );

  r.post(
    "/api/guilds/:id/members/timeout/lift",
    (ctx) => {
      const { guild, me } = withRight(ctx, guildParam(ctx), PERM.TIMEOUT_MEMBERS);
      const target = targetMember(ctx, guild, me, bodyOf(ctx));
      db.prepare("UPDATE guild_members SET timeout_expires_at = NULL WHERE guild_id = ? AND user_id = ?").run(guild.id, target.user_id);
      audit(ctx, guild.id, "member_timeout_lift", "member", target.user_id, { ...targetNames(target), was_until: target.timeout_expires_at ?? "" });
      toMembers(guild.id, { type: "guild:member:timeout:lift", data: { guild_id: guild.id, user_id: target.user_id } });
      return {};
    },
    auth,
  );

  // ---- roles ------------------------------------------------------------------------------

  const roleRow = (guildId: number, roleId: number) =>
    db.prepare("SELECT * FROM guild_roles WHERE id = ? AND guild_id = ?").get(roleId, guildId) as RoleRow | undefined;

  /** A non-owner manages only roles below their highest one, and grants only bits they hold. */
  function mayManageRole(guild: GuildRow, me: Member, priority: number, bits = 0n): void {
    if (guild.owner_id === me.user_id) return;
    if (priority >= Number(me.max_role_priority)) throw forbidden(RIGHTS_MESSAGES.higherRole);
    const mine = permissionBits(me.permissions);
    if (!holds(mine, PERM.ADMINISTRATOR) && (bits & ~mine) !== 0n) throw forbidden(RIGHTS_MESSAGES.missingRight);
  }

  function roleFields(body: Body, partial: boolean): Partial<Omit<RoleRow, "id" | "guild_id" | "created_at">> {
    const out: Partial<Omit<RoleRow, "id" | "guild_id" | "created_at">> = {};
    if (!partial || body.name !== undefined) out.name = requiredText(body, "name", { max: 255, label: "Name" });
    if (body.color !== undefined && body.color !== null && body.color !== "") {
      if (typeof body.color !== "string" || !COLOR.test(body.color)) throw badRequest('color must be "#" and six hex digits');
      out.color = body.color;
    } else if (!partial) out.color = DEFAULT_COLOR;
    for (const key of ["priority", "access_level"] as const) {
      if (body[key] !== undefined) out[key] = intField(body, key, { min: -LEVEL_LIMIT, max: LEVEL_LIMIT });
      else if (!partial) out[key] = 0;
    }
    if (body.permissions !== undefined) {
      if (typeof body.permissions !== "string" || !/^\d{1,40}$/.test(body.permissions)) throw badRequest("permissions must be a decimal text");
      out.permissions = (BigInt(body.permissions) & ALL_PERMISSIONS).toString();
    } else if (!partial) out.permissions = "0";
    for (const key of ["is_default", "mentionable", "display_in_list"] as const) {
      if (body[key] !== undefined) out[key] = boolField(body, key) ? 1 : 0;
      else if (!partial) out[key] = key === "is_default" ? 0 : 1;
    }
    return out;
  }

  r.get("/api/guilds/:id/roles", (ctx) => {
    const { guild } = membership(ctx, guildParam(ctx));
    const rows = db.prepare("SELECT * FROM guild_roles WHERE guild_id = ? ORDER BY priority DESC, id").all(guild.id) as RoleRow[];
    return { roles: rows.map(serializeRole) };
  }, auth);

  r.post(
    "/api/guilds/:id/roles",
    (ctx) => {
      const { guild, me } = withRight(ctx, guildParam(ctx), PERM.MANAGE_ROLES);
      const f = roleFields(bodyOf(ctx), false) as Omit<RoleRow, "id" | "guild_id" | "created_at">;
      mayManageRole(guild, me, f.priority, BigInt(f.permissions));
      const id = Number(
        db
          .prepare(
            `INSERT INTO guild_roles (guild_id, name, color, priority, access_level, permissions, is_default, mentionable, display_in_list, created_at)
             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
          )
          .run(guild.id, f.name, f.color, f.priority, f.access_level, f.permissions, f.is_default, f.mentionable, f.display_in_list, nowIso()).lastInsertRowid,
      );
      const role = serializeRole(roleRow(guild.id, id)!);
      toMembers(guild.id, { type: "guild:role:create", data: { guild_id: guild.id, role } });
      audit(ctx, guild.id, "role_create", "role", id, { role_name: f.name });
      return { role };
    },
    auth,
  );

  const roleParam = (ctx: RequestContext) => {
    const m = withRight(ctx, guildParam(ctx), PERM.MANAGE_ROLES);
    const row = roleRow(m.guild.id, positiveId(ctx.params.roleId, "Role id"));
    if (!row) throw notFound(RIGHTS_MESSAGES.roleNotFound);
    return { ...m, row };
  };

  r.patch(
    "/api/guilds/:id/roles/:roleId",
    (ctx) => {
      const { guild, me, row } = roleParam(ctx);
      const f = roleFields(bodyOf(ctx), true);
      mayManageRole(guild, me, row.priority);
      mayManageRole(guild, me, f.priority ?? row.priority, f.permissions === undefined ? 0n : BigInt(f.permissions));
      const keys = Object.keys(f) as (keyof typeof f)[];
      if (keys.length) db.prepare(`UPDATE guild_roles SET ${keys.map((k) => `${k} = ?`).join(", ")} WHERE id = ?`).run(...keys.map((k) => f[k]!), row.id);
      const role = serializeRole(roleRow(guild.id, row.id)!);
      toMembers(guild.id, { type: "guild:role:update", data: { guild_id: guild.id, role } });
      audit(ctx, guild.id, "role_update", "role", row.id, { role_name: role.name });
      return { role };
    },
    auth,
  );

  r.delete(
    "/api/guilds/:id/roles/:roleId",
    (ctx) => {
      const { guild, me, row } = roleParam(ctx);
      mayManageRole(guild, me, row.priority);
      db.prepare("DELETE FROM guild_roles WHERE id = ?").run(row.id);
      toMembers(guild.id, { type: "guild:role:delete", data: { guild_id: guild.id, role_id: row.id } });
      audit(ctx, guild.id, "role_delete", "role", row.id, { role_name: row.name });
      return new Reply(204);
    },
    auth,
  );

  for (const [verb, type] of [
    ["assign", "guild:member:role:assign"],
    ["remove", "guild:member:role:remove"],
  ] as const) {
    r.post(
      `/api/guilds/:id/roles/${verb}`,
      (ctx) => {
        const { guild, me } = withRight(ctx, guildParam(ctx), PERM.MANAGE_ROLES);
        const body = bodyOf(ctx);
        const userId = intField(body, "user_id", { min: 1 });
        const role = roleRow(guild.id, intField(body, "role_id", { min: 1 }));
        if (!role) throw notFound(RIGHTS_MESSAGES.roleNotFound);
        const target = memberRow(guild.id, userId);
        if (!target) throw notFound(RIGHTS_MESSAGES.memberNotFound);
        mayManageRole(guild, me, role.priority);
        const changed =
          verb === "assign"
            ? db.prepare("INSERT OR IGNORE INTO member_roles (guild_id, user_id, role_id) VALUES (?, ?, ?)").run(guild.id, userId, role.id).changes
            : db.prepare("DELETE FROM member_roles WHERE guild_id = ? AND user_id = ? AND role_id = ?").run(guild.id, userId, role.id).changes;
        if (changed) {
          toMembers(guild.id, { type, data: { guild_id: guild.id, user_id: userId, role_id: role.id } });
          audit(ctx, guild.id, verb === "assign" ? "role_assign" : "role_remove", "member", userId, { ...targetNames(target), role_name: role.name });
        }
        return {};
      },
      auth,
    );
  }

  // ---- channels ---------------------------------------------------------------------------

  r.get(
    "/api/guilds/:id/channels",
    (ctx) => {
      const { guild, me } = membership(ctx, guildParam(ctx));
      const rows = db.prepare("SELECT * FROM channels WHERE guild_id = ? ORDER BY position, id").all(guild.id) as FullChannelRow[];
      // Only the channels this member may see.
      return { channels: rows.filter((row) => mayView(me, guild.owner_id, channelSettings(row))).map((row) => serializeChannel(row, false, roster)) };
    },
    auth,
  );

  r.get(
    "/api/channels/:id",
    (ctx) => {
      const row = channelRow(positiveId(ctx.params.id, "Channel id"));
      if (!row) throw notFound(RIGHTS_MESSAGES.channelNotFound);
      if (row.guild_id === null) {
        const answer = directChannelAnswer(app, row, ctx.user.user.id);
        const background = channelSettings(row).chat_background;
        return background === undefined ? answer : { ...answer, settings: { chat_background: background } };
      }
      const { guild, me } = membership(ctx, row.guild_id);
      if (!mayView(me, guild.owner_id, channelSettings(row))) throw forbidden(RIGHTS_MESSAGES.noChannelAccess);
      return { ...serializeChannel(row, true, roster), ...sendRights(row.id, ctx.user.user.id) };
    },
    auth,
  );

  function categoryOf(guildId: number, value: unknown, label: string): number | null {
    if (value === null) return null;
    if (!Number.isSafeInteger(value) || (value as number) <= 0) throw badRequest(`${label} must be a category id or null`);
    const row = db.prepare("SELECT guild_id FROM channel_categories WHERE id = ?").get(value) as { guild_id: number } | undefined;
    if (!row) throw notFound(RIGHTS_MESSAGES.categoryNotFound);
    if (row.guild_id !== guildId) throw badRequest(`Category ${value as number} does not belong to this server`);
    return value as number;
  }

  function announceChannel(type: "channel:create" | "channel:update", guild: GuildRow, id: number, settings?: unknown): Record<string, unknown> {
    const row = channelRow(id)!;
    const channel = serializeChannel(row);
    const data: Body = { channel };
    if (settings !== undefined) data.settings = settings;
    toMembers(guild.id, { type, data }, (userId) => canSee(guild, row, userId));
    return channel;
  }

  r.post(
    "/api/channels",
    (ctx) => {
      const body = bodyOf(ctx);
      const guildId = intField(body, "guild_id", { min: 1 });
      const type = body.type === undefined ? "text" : body.type;
      if (typeof type !== "string" || !CHANNEL_TYPES.has(type)) throw badRequest('type must be "text", "voice" or "public_link"');
      const { guild } = type === "public_link" ? withRight(ctx, guildId, PERM.MANAGE_CHANNELS, PERM.ADD_PUBLIC_CHANNEL) : withRight(ctx, guildId, PERM.MANAGE_CHANNELS);
      const name = requiredText(body, "name", { min: 2, max: 100, label: "Name" });
      const linked = type === "public_link" ? intField(body, "linked_public_id", { min: 1 }) : null;
      const category = body.category_id === undefined ? null : categoryOf(guild.id, body.category_id, "category_id");
      const position =
        body.position === undefined || body.position === null
          ? ((db.prepare("SELECT MAX(position) AS p FROM channels WHERE guild_id = ? AND category_id IS ?").get(guild.id, category) as { p: number | null }).p ?? -1) + 1
          : intField(body, "position", { min: 0, max: 100_000 });
      const id = Number(
        db
          .prepare("INSERT INTO channels (guild_id, name, type, position, category_id, created_at, linked_public_id, settings) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
          .run(guild.id, name, type, position, category, nowIso(), linked, "{}").lastInsertRowid,
      );
      audit(ctx, guild.id, "channel_create", "channel", id, { channel_name: name });
      return announceChannel("channel:create", guild, id);
    },
    auth,
  );

  r.patch(
    "/api/channels/:id",
    (ctx) => {
      const id = positiveId(ctx.params.id, "Channel id");
      const direct = channelRow(id);
      // A conversation's participants may change its shared background, and nothing else of it.
      if (direct && direct.guild_id === null && isParticipant(app, direct.id, ctx.user.user.id)) {
        const body = bodyOf(ctx);
        if (body.chat_background === undefined || Object.keys(body).some((k) => k !== "chat_background")) throw forbidden(RIGHTS_MESSAGES.missingRight);
        const settings = { ...channelSettings(direct), chat_background: chatBackground(body.chat_background, "chat_background") };
        db.prepare("UPDATE channels SET settings = ? WHERE id = ?").run(JSON.stringify(settings), direct.id);
        const shared = { chat_background: settings.chat_background };
        // Every participant's open chat follows the change, each with the conversation as they see it.
        const participants = db.prepare("SELECT user_id FROM dm_participants WHERE channel_id = ?").all(direct.id) as { user_id: number }[];
        for (const { user_id } of participants) {
          app.hub?.sendToUser(user_id, { type: "channel:update", data: { channel: directChannelAnswer(app, direct, user_id), settings: shared } });
        }
        return { channel: { ...directChannelAnswer(app, direct, ctx.user.user.id), settings: shared } };
      }
      const { row, guild } = managedChannel(ctx, id);
      const body = bodyOf(ctx);
      const set: Record<string, unknown> = {};
      if (body.name !== undefined) set.name = requiredText(body, "name", { min: 2, max: 100, label: "Name" });
      for (const key of ["topic", "description"] as const) if (body[key] !== undefined) set[key] = optionalText(body, key, { max: 1024 }) || null;
      if (body.category_id !== undefined) set.category_id = categoryOf(guild.id, body.category_id, "category_id");
      if (body.position !== undefined) set.position = intField(body, "position", { min: 0, max: 100_000 });
      if (body.user_limit !== undefined) set.user_limit = body.user_limit === null ? null : intField(body, "user_limit", { min: 1, max: 99 });
      if (body.voice_bitrate !== undefined) set.voice_bitrate = body.voice_bitrate === null ? null : intField(body, "voice_bitrate", { min: 16, max: 128 });
      let settings: Body | undefined;
      if (body.settings !== undefined) {
        if (!plainObject(body.settings)) throw badRequest("settings must be an object");
        if (body.settings.permissions !== undefined && !plainObject(body.settings.permissions)) throw badRequest("settings.permissions must be an object");
        if (body.settings.chat_background !== undefined) chatBackground(body.settings.chat_background, "settings.chat_background");
        settings = { ...channelSettings(row), ...body.settings };
      }
      if (body.notification_settings !== undefined) {
        const level = plainObject(body.notification_settings) ? body.notification_settings.level : undefined;
        if (level !== "all" && level !== "mentions" && level !== "none") throw badRequest('notification_settings.level must be "all", "mentions" or "none"');
        settings = { ...(settings ?? channelSettings(row)), notification_settings: { level } };
      }
      if (body.permissions !== undefined) {
        if (!plainObject(body.permissions)) throw badRequest("permissions must be an object");
        settings = { ...(settings ?? channelSettings(row)), permissions: body.permissions };
      }
      if (body.chat_background !== undefined) {
        settings = { ...(settings ?? channelSettings(row)), chat_background: chatBackground(body.chat_background, "chat_background") };
      }
      if (body.voice_media_node !== undefined) {
        const node = body.voice_media_node;
        if (node !== null && (typeof node !== "string" || node.length > 100)) throw badRequest("voice_media_node must be a server id or null");
        settings = { ...(settings ?? channelSettings(row)), voice_media_node: node };
      }
      if (settings !== undefined) {
        const text = JSON.stringify(settings);
        if (text.length > MAX_SETTINGS_BYTES) throw badRequest("settings are too large");
        set.settings = text;
      }
      const keys = Object.keys(set);
      if (keys.length) db.prepare(`UPDATE channels SET ${keys.map((k) => `${k} = ?`).join(", ")} WHERE id = ?`).run(...keys.map((k) => set[k]), row.id);
      audit(ctx, guild.id, "channel_update", "channel", row.id, { channel_name: (set.name as string | undefined) ?? row.name });
      return { channel: announceChannel("channel:update", guild, row.id, settings) };
    },
    auth,
  );

  r.delete(
    "/api/channels/:id",
    (ctx) => {
      const { row, guild } = managedChannel(ctx, positiveId(ctx.params.id, "Channel id"));
      db.prepare("DELETE FROM channels WHERE id = ?").run(row.id);
      toMembers(guild.id, { type: "channel:delete", data: { guild_id: guild.id, channel_id: row.id } });
      audit(ctx, guild.id, "channel_delete", "channel", row.id, { channel_name: row.name });
      return new Reply(204);
    },
    auth,
  );

  // ---- categories and order ---------------------------------------------------------------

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
      if (!plainObject(item)) throw badRequest(`${kind}[${i}] must be an object`);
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

  // ---- preferences ------------------------------------------------------------------------

  function preferences(userId: number): Body {
    const row = db.prepare("SELECT data, rail_revision, appearance_revision FROM user_preferences WHERE user_id = ?").get(userId) as
      | { data: string; rail_revision: number; appearance_revision: number }
      | undefined;
    const data = parseJson(row?.data ?? null);
    return {
      guild_order: [],
      pinned_channel_ids: [],
      pinned_public_ids: [],
      guild_rail_order: [],
      appearance: null,
      ...(plainObject(data) ? data : {}),
      guild_rail_revision: row?.rail_revision ?? 0,
      appearance_revision: row?.appearance_revision ?? 0,
    };
  }

  /** An appearance record: a small object of texts, numbers and booleans (the clients check the values). */
  function appearanceValue(value: unknown): Body {
    const fine =
      plainObject(value) &&
      Object.keys(value).length <= APPEARANCE_MAX_FIELDS &&
      Object.entries(value).every(([k, v]) => k.length <= 64 && (typeof v === "boolean" || (typeof v === "number" && Number.isFinite(v)) || (typeof v === "string" && v.length <= 64)));
    if (!fine) throw badRequest("appearance must be an object of short values");
    return value as Body;
  }

  r.get("/api/me/preferences", (ctx) => preferences(ctx.user.user.id), auth);

  r.patch(
    "/api/me/preferences",
    (ctx) => {
      const body = bodyOf(ctx);
      const me = ctx.user.user.id;
      const next = preferences(me);
      let railChanged = false;
      let appearanceChanged = false;
      for (const [key, value] of Object.entries(body)) {
        if (key === "guild_order" || key === "pinned_channel_ids" || key === "pinned_public_ids") {
          if (!Array.isArray(value) || value.length > MAX_RAIL_KEYS || !value.every((v) => Number.isSafeInteger(v) && v > 0)) throw badRequest(`${key} must be a list of ids`);
          next[key] = [...new Set(value as number[])];
        } else if (key === "guild_rail_order") {
          if (!Array.isArray(value) || value.length > MAX_RAIL_KEYS || !value.every((v) => typeof v === "string" && v.length <= 300)) throw badRequest("guild_rail_order must be a list of texts");
          next[key] = value;
          railChanged = true;
        } else if (key === "appearance") {
          next[key] = appearanceValue(value);
          appearanceChanged = true;
        } else {
          throw badRequest(`Unknown preference: ${key.slice(0, 64)}`);
        }
      }
      const revision = Number(next.guild_rail_revision) + (railChanged ? 1 : 0);
      const appearanceRevision = Number(next.appearance_revision) + (appearanceChanged ? 1 : 0);
      delete next.guild_rail_revision;
      delete next.appearance_revision;
      db.prepare(
        `INSERT INTO user_preferences (user_id, data, rail_revision, appearance_revision) VALUES (?, ?, ?, ?)
         ON CONFLICT (user_id) DO UPDATE SET data = excluded.data, rail_revision = excluded.rail_revision, appearance_revision = excluded.appearance_revision`,
      ).run(me, JSON.stringify(next), revision, appearanceRevision);
      const answer = preferences(me);
      app.hub?.sendToUser(me, { type: "preferences:update", data: answer }, ctx.user.session.id);
      return answer;
    },
    auth,
  );
}

// ---------------------------------------------------------------------------------------------
// Body readers

function bodyOf(ctx: RequestContext): Body {
  const body = ctx.json();
  if (!plainObject(body)) throw badRequest("The body must be a JSON object");
  return body;
}

function intField(body: Body, key: string, range: { min?: number; max?: number }, label = key): number {
  const v = body[key];
  if (typeof v !== "number" || !Number.isSafeInteger(v)) throw badRequest(`${label} must be an integer`);
  if ((range.min !== undefined && v < range.min) || (range.max !== undefined && v > range.max)) {
    throw badRequest(`${label} must be between ${range.min ?? "-∞"} and ${range.max ?? "∞"}`);
  }
  return v;
}

function boolField(body: Body, key: string): boolean {
  if (typeof body[key] !== "boolean") throw badRequest(`${key} must be true or false`);
  return body[key] as boolean;
}

/** A chat background in one of its three shapes (or null to clear it); anything else is refused. */
function chatBackground(value: unknown, label: string): Body | null {
  if (value === null) return null;
  const refused = () =>
    badRequest(`${label} must be {"type": "none" or "default", "image_url": null} or {"type": "custom", "image_url": text, "blur": 8 or 0}`);
  if (!plainObject(value)) throw refused();
  const keys = Object.keys(value);
  if (value.type === "none" || value.type === "default") {
    if (value.image_url !== null || keys.some((k) => k !== "type" && k !== "image_url")) throw refused();
    return { type: value.type, image_url: null };
  }
  if (value.type !== "custom") throw refused();
  const image = value.image_url;
  if (typeof image !== "string" || image.trim() === "" || image.length > 2000) throw refused();
  if ((value.blur !== 8 && value.blur !== 0) || keys.some((k) => k !== "type" && k !== "image_url" && k !== "blur")) throw refused();
  return { type: "custom", image_url: image, blur: value.blur };
}
