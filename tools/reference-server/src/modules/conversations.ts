// Group conversations: a titled chat of several users outside any guild, with one owner and
// administrators. Its members are the chat's participants, so messages, files and calls work as in
// a direct chat; the group adds a title, a picture and roles. Every change reaches the members'
// sockets as a "conversation:*" frame (the one who left or was removed gets theirs too).
import type { App, UserRow } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { badRequest, conflict, forbidden, notFound } from "../http/errors.js";
import { requiredText } from "../http/validate.js";
import { blockedEitherWay } from "./friends.js";
import { isParticipant, lastMessagePreview, messagingState, positiveId } from "./messaging.js";

export const GROUP_MESSAGES = {
  groupNotFound: "Conversation not found",
  notMember: "You are not a member of this conversation",
  managersOnly: "Only the owner and administrators can do this",
  ownerOnly: "Only the owner can do this",
  ownerCannotLeave: "The owner cannot leave the group; delete it instead",
  adminsRemoveMembersOnly: "Administrators can remove only members",
  alreadyMember: "The user is already a member",
  userNotFound: "User not found",
  foreignHost: "Only accounts of this host can be added by address here",
  badAddress: 'The address must look like "@user#host"',
  noMembers: "Add at least one member",
  blocked: "You cannot add this user",
};

export const MAX_GROUP_TITLE = 200;
type Role = "owner" | "admin" | "member";

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS group_conversations (
        channel_id INTEGER PRIMARY KEY REFERENCES channels(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        avatar_url TEXT,
        created_by INTEGER NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE IF NOT EXISTS group_roles (
        channel_id INTEGER NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
        user_id INTEGER NOT NULL,
        role TEXT NOT NULL,
        PRIMARY KEY (channel_id, user_id)
      );
    `),
];

interface GroupRow {
  channel_id: number;
  title: string;
  avatar_url: string | null;
  created_by: number;
}

// Case-insensitive: an optional "@", the user's name, "#", the server's login.
const ADDRESS = /^@?([a-z0-9_]+)#([a-z0-9._:-]+)$/i;

function groupOf(app: App, channelId: number): GroupRow | undefined {
  return app.db.prepare("SELECT * FROM group_conversations WHERE channel_id = ?").get(channelId) as GroupRow | undefined;
}

function roleOf(app: App, channelId: number, userId: number): Role | null {
  if (!isParticipant(app, channelId, userId)) return null;
  const row = app.db.prepare("SELECT role FROM group_roles WHERE channel_id = ? AND user_id = ?").get(channelId, userId) as { role: Role } | undefined;
  return row?.role ?? "member";
}

const memberIds = (app: App, channelId: number) =>
  (app.db.prepare("SELECT user_id FROM dm_participants WHERE channel_id = ? ORDER BY user_id").all(channelId) as { user_id: number }[]).map((r) => r.user_id);

function liveUser(app: App, id: number): UserRow | undefined {
  return app.db.prepare("SELECT * FROM users WHERE id = ? AND deleted_at IS NULL").get(id) as UserRow | undefined;
}

/** The account an address names; only this host's accounts are known here. */
export function userByAddress(app: App, address: unknown): UserRow {
  if (typeof address !== "string") throw badRequest(GROUP_MESSAGES.badAddress);
  const m = ADDRESS.exec(address.trim());
  if (!m) throw badRequest(GROUP_MESSAGES.badAddress);
  const ours = [app.hostname, new URL(app.baseUrl).host].map((h) => h.toLowerCase());
  if (!ours.includes(m[2]!.toLowerCase())) throw badRequest(GROUP_MESSAGES.foreignHost);
  const user = app.db.prepare("SELECT * FROM users WHERE username = ? COLLATE NOCASE AND deleted_at IS NULL").get(m[1]!) as UserRow | undefined;
  if (!user) throw notFound(GROUP_MESSAGES.userNotFound);
  return user;
}

/** The group and the caller's role in it: 404 when there is no such group, 403 for outsiders. */
function groupFor(app: App, idText: string | undefined, userId: number): { group: GroupRow; role: Role } {
  const channelId = positiveId(idText, "Channel id");
  const group = groupOf(app, channelId);
  if (!group) throw notFound(GROUP_MESSAGES.groupNotFound);
  const role = roleOf(app, channelId, userId);
  if (!role) throw forbidden(GROUP_MESSAGES.notMember);
  return { group, role };
}

const isManager = (role: Role) => role === "owner" || role === "admin";

export function register(app: App): void {
  migrate(app.db, "conversations", MIGRATIONS);
  const r = app.router;
  const auth = { auth: "required" as const };
  const tell = (userIds: Iterable<number>, type: string, data: Record<string, unknown>) => {
    for (const id of new Set(userIds)) app.hub?.sendToUser(id, { type, data });
  };

  // The directory lists groups beside the direct chats.
  messagingState(app).directoryGroups.push((userId) =>
    (
      app.db
        .prepare(
          `SELECT g.*, COALESCE(gr.role, 'member') AS my_role,
                  (SELECT m.created_at FROM messages m WHERE m.channel_id = g.channel_id ORDER BY m.id DESC LIMIT 1) AS last_message_at
           FROM group_conversations g JOIN dm_participants p ON p.channel_id = g.channel_id AND p.user_id = ?
           LEFT JOIN group_roles gr ON gr.channel_id = g.channel_id AND gr.user_id = p.user_id
           ORDER BY g.channel_id`,
        )
        .all(userId) as (GroupRow & { my_role: Role; last_message_at: string | null })[]
    ).map((g) => ({ channel_id: g.channel_id, title: g.title, avatar_url: g.avatar_url, my_role: g.my_role, created_by: g.created_by, last_message_at: g.last_message_at, last_message: lastMessagePreview(app, g.channel_id) })),
  );

  const detail = (group: GroupRow, role: Role) => ({
    conversation: { channel_id: group.channel_id, title: group.title, avatar_url: group.avatar_url, created_by: group.created_by },
    my_role: role,
    members: (
      app.db
        .prepare(
          `SELECT u.id, u.username, u.display_name, COALESCE(gr.role, 'member') AS role FROM dm_participants p JOIN users u ON u.id = p.user_id
           LEFT JOIN group_roles gr ON gr.channel_id = p.channel_id AND gr.user_id = p.user_id
           WHERE p.channel_id = ? ORDER BY gr.role = 'owner' DESC, gr.role = 'admin' DESC, u.id`,
        )
        .all(group.channel_id) as { id: number; username: string; display_name: string | null; role: Role }[]
    ).map((m) => ({ user_id: m.id, username: m.username, display_name: m.display_name, avatar_url: null, role: m.role })),
  });

  const join = (group: GroupRow, by: UserRow, user: UserRow) => {
    if (isParticipant(app, group.channel_id, user.id)) throw conflict(GROUP_MESSAGES.alreadyMember);
    if (blockedEitherWay(app, by.id, user.id)) throw forbidden(GROUP_MESSAGES.blocked);
    app.db.prepare("INSERT INTO dm_participants (channel_id, user_id) VALUES (?, ?)").run(group.channel_id, user.id);
    tell(memberIds(app, group.channel_id), "conversation:member:join", { channel_id: group.channel_id, user_id: user.id, title: group.title });
    return { success: true };
  };

  r.post(
    "/api/conversations",
    (ctx) => {
      const me = ctx.user.user;
      const body = ctx.json();
      const title = requiredText(body, "title", { max: MAX_GROUP_TITLE, label: "Title" });
      const ids = body.member_ids ?? [];
      const addresses = body.member_addresses ?? [];
      if (!Array.isArray(ids) || !ids.every((v) => Number.isSafeInteger(v) && (v as number) > 0)) throw badRequest("member_ids must be a list of user ids");
      if (!Array.isArray(addresses)) throw badRequest("member_addresses must be a list of addresses");
      const members = new Map<number, UserRow>();
      for (const id of ids as number[]) {
        const user = liveUser(app, id);
        if (!user) throw notFound(GROUP_MESSAGES.userNotFound);
        members.set(user.id, user);
      }
      for (const address of addresses) {
        const user = userByAddress(app, address);
        members.set(user.id, user);
      }
      members.delete(me.id);
      if (members.size === 0) throw badRequest(GROUP_MESSAGES.noMembers);
      for (const user of members.values()) if (blockedEitherWay(app, me.id, user.id)) throw forbidden(GROUP_MESSAGES.blocked);
      const channelId = app.db.transaction(() => {
        const id = Number(app.db.prepare("INSERT INTO channels (guild_id, name, type, position) VALUES (NULL, ?, 'group', 0)").run(title).lastInsertRowid);
        app.db.prepare("INSERT INTO group_conversations (channel_id, title, avatar_url, created_by, created_at) VALUES (?, ?, NULL, ?, ?)").run(id, title, me.id, nowIso());
        const add = app.db.prepare("INSERT INTO dm_participants (channel_id, user_id) VALUES (?, ?)");
        add.run(id, me.id);
        for (const userId of members.keys()) add.run(id, userId);
        app.db.prepare("INSERT INTO group_roles (channel_id, user_id, role) VALUES (?, ?, 'owner')").run(id, me.id);
        return id;
      })();
      tell(memberIds(app, channelId), "conversation:create", { channel_id: channelId, title, avatar_url: null, created_by: me.id });
      return { channel_id: channelId };
    },
    auth,
  );

  r.get(
    "/api/conversations/by-channel/:id",
    (ctx) => {
      const { group, role } = groupFor(app, ctx.params.id, ctx.user.user.id);
      return detail(group, role);
    },
    auth,
  );

  r.patch(
    "/api/conversations/by-channel/:id",
    (ctx) => {
      const { group, role } = groupFor(app, ctx.params.id, ctx.user.user.id);
      if (!isManager(role)) throw forbidden(GROUP_MESSAGES.managersOnly);
      const body = ctx.json();
      const next = { ...group };
      if ("title" in body) next.title = requiredText(body, "title", { max: MAX_GROUP_TITLE, label: "Title" });
      if ("avatar_url" in body) {
        const url = body.avatar_url;
        if (url !== null && (typeof url !== "string" || url.length > 2048)) throw badRequest("avatar_url must be an address or null");
        next.avatar_url = url === "" ? null : (url as string | null);
      }
      if (!("title" in body) && !("avatar_url" in body)) throw badRequest("Nothing to change");
      app.db.prepare("UPDATE group_conversations SET title = ?, avatar_url = ? WHERE channel_id = ?").run(next.title, next.avatar_url, group.channel_id);
      app.db.prepare("UPDATE channels SET name = ? WHERE id = ?").run(next.title, group.channel_id);
      tell(memberIds(app, group.channel_id), "conversation:update", { channel_id: group.channel_id, title: next.title, avatar_url: next.avatar_url });
      return { conversation: { channel_id: group.channel_id, title: next.title, avatar_url: next.avatar_url } };
    },
    auth,
  );

  r.delete(
    "/api/conversations/by-channel/:id",
    (ctx) => {
      const { group, role } = groupFor(app, ctx.params.id, ctx.user.user.id);
      if (role !== "owner") throw forbidden(GROUP_MESSAGES.ownerOnly);
      const members = memberIds(app, group.channel_id);
      app.db.prepare("DELETE FROM channels WHERE id = ?").run(group.channel_id);
      tell(members, "conversation:delete", { channel_id: group.channel_id });
      return { success: true };
    },
    auth,
  );

  r.post(
    "/api/conversations/by-channel/:id/members",
    (ctx) => {
      const { group, role } = groupFor(app, ctx.params.id, ctx.user.user.id);
      if (!isManager(role)) throw forbidden(GROUP_MESSAGES.managersOnly);
      const id = ctx.json().user_id;
      const user = Number.isSafeInteger(id) && (id as number) > 0 ? liveUser(app, id as number) : undefined;
      if (!user) throw notFound(GROUP_MESSAGES.userNotFound);
      return join(group, ctx.user.user, user);
    },
    auth,
  );

  r.post(
    "/api/federation/group-add-member",
    (ctx) => {
      const body = ctx.json();
      const { group, role } = groupFor(app, body.channel_id === undefined || body.channel_id === null ? undefined : String(body.channel_id), ctx.user.user.id);
      if (!isManager(role)) throw forbidden(GROUP_MESSAGES.managersOnly);
      return join(group, ctx.user.user, userByAddress(app, body.address));
    },
    auth,
  );

  r.patch(
    "/api/conversations/by-channel/:id/members/:userId",
    (ctx) => {
      const { group, role } = groupFor(app, ctx.params.id, ctx.user.user.id);
      if (role !== "owner") throw forbidden(GROUP_MESSAGES.ownerOnly);
      const target = positiveId(ctx.params.userId, "User id");
      const next = ctx.json().role;
      if (next !== "admin" && next !== "member") throw badRequest('role must be "admin" or "member"');
      const current = roleOf(app, group.channel_id, target);
      if (!current) throw notFound(GROUP_MESSAGES.userNotFound);
      if (current === "owner") throw forbidden(GROUP_MESSAGES.ownerOnly);
      app.db
        .prepare("INSERT INTO group_roles (channel_id, user_id, role) VALUES (?, ?, ?) ON CONFLICT(channel_id, user_id) DO UPDATE SET role = excluded.role")
        .run(group.channel_id, target, next);
      tell(memberIds(app, group.channel_id), "conversation:member:role", { channel_id: group.channel_id, user_id: target, role: next });
      return { success: true };
    },
    auth,
  );

  r.delete(
    "/api/conversations/by-channel/:id/members/:userId",
    (ctx) => {
      const me = ctx.user.user.id;
      const { group, role } = groupFor(app, ctx.params.id, me);
      const target = positiveId(ctx.params.userId, "User id");
      const targetRole = roleOf(app, group.channel_id, target);
      if (!targetRole) throw notFound(GROUP_MESSAGES.userNotFound);
      if (target === me) {
        if (role === "owner") throw badRequest(GROUP_MESSAGES.ownerCannotLeave);
      } else if (role === "admin") {
        if (targetRole !== "member") throw forbidden(GROUP_MESSAGES.adminsRemoveMembersOnly);
      } else if (role !== "owner") {
        throw forbidden(GROUP_MESSAGES.managersOnly);
      }
      const before = memberIds(app, group.channel_id);
      app.db.prepare("DELETE FROM dm_participants WHERE channel_id = ? AND user_id = ?").run(group.channel_id, target);
      app.db.prepare("DELETE FROM group_roles WHERE channel_id = ? AND user_id = ?").run(group.channel_id, target);
      tell(before, "conversation:member:leave", { channel_id: group.channel_id, user_id: target });
      return { success: true };
    },
    auth,
  );
}
