// What members do inside a guild: roles and their rights, moderation (kick, ban, timeout,
// nicknames), channels with their settings and access; categories and both reorders
// (guildCategories.ts) and the user's synchronised preferences (guildPreferences.ts) are
// registered from here. Every right is checked here; the live events go only to the sockets the
// event concerns.
import type { App } from "../app.js";
import { migrate, nowIso } from "../db.js";
import { Reply, type RequestContext } from "../http/context.js";
import { badRequest, conflict, forbidden, notFound } from "../http/errors.js";
import { isRecord, optionalText, requiredText } from "../http/validate.js";
import { GUILD_MESSAGES, guildById, guildHooks, serializeGuild, type GuildRow } from "./guilds.js";
import { ALL_PERMISSIONS, MEMBER_BASE, PERM, holds, mayAct, mayView, permissionBits } from "./guildRights.js";
import { guildAccess } from "./guildAccess.js";
import { directChannelAnswer, isParticipant, messagingState, positiveId } from "./messaging.js";
import { bodyOf, boolField, chatBackground, intField } from "./guildBodies.js";
import { registerCategories } from "./guildCategories.js";
import { registerPreferences } from "./guildPreferences.js";
import { channelSettings, isTimedOut, RIGHTS_MESSAGES, serializeChannel, serializeRole, voiceLinks, type Body, type CategoryRow, type Frame, type FullChannelRow, type GuildVoiceLinks, type Member, type MemberRow, type RoleRow } from "./guildRecords.js";
import { MIGRATIONS } from "./guildSchema.js";

export { guildVoiceLinks, type GuildVoiceLinks } from "./guildRecords.js";
export { addColumns } from "./guildSchema.js";

const LEVEL_LIMIT = 999_999;
const CHANNEL_TYPES = new Set(["text", "voice", "public_link"]);
const SLUG = /^[a-z0-9_]{3,50}$/;
const COLOR = /^#[0-9a-fA-F]{6}$/;
const DEFAULT_COLOR = "#99AAB5";
const MAX_SETTINGS_BYTES = 32 * 1024;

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

  // A running timeout also holds back edits and new reactions (taking one's reaction back stays open).
  msgState.actChecks.push((channel, userId) => {
    if (channel.guild_id === null) return null;
    const guild = guildById(app, channel.guild_id);
    const row = memberRow(channel.guild_id, userId);
    return guild && row && guild.owner_id !== userId && isTimedOut(row) ? RIGHTS_MESSAGES.timedOut : null;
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
        const level = isRecord(body.notification_settings) ? body.notification_settings.level : undefined;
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
        if (!isRecord(body.settings)) throw badRequest("settings must be an object");
        if (body.settings.permissions !== undefined && !isRecord(body.settings.permissions)) throw badRequest("settings.permissions must be an object");
        if (body.settings.chat_background !== undefined) chatBackground(body.settings.chat_background, "settings.chat_background");
        settings = { ...channelSettings(row), ...body.settings };
      }
      if (body.notification_settings !== undefined) {
        const level = isRecord(body.notification_settings) ? body.notification_settings.level : undefined;
        if (level !== "all" && level !== "mentions" && level !== "none") throw badRequest('notification_settings.level must be "all", "mentions" or "none"');
        settings = { ...(settings ?? channelSettings(row)), notification_settings: { level } };
      }
      if (body.permissions !== undefined) {
        if (!isRecord(body.permissions)) throw badRequest("permissions must be an object");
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

  registerCategories(app, { membership, withRight, guildParam, audit, toMembers, categoriesOf, categoryOf });
  registerPreferences(app);
}
