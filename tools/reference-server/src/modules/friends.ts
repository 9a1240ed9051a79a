// Friends, friend requests, the friend search, adding a friend by address (accounts of this
// host only) and blocks. Every change reaches both parties' sockets: "friend-request" with its
// `type`, "friend:added" to both on an accept, "user-blocked" to both on a block.
import type { App, UserRow } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { badRequest, conflict, forbidden, notFound } from "../http/errors.js";
import { lastSeenOf, presenceOf, visibleStatus } from "./presence.js";
import { callsState } from "./calls.js";
import { callRefusal, privacyOf } from "./profile.js";
import { areFriends, blockedEitherWay, hasBlocked, pair } from "./relations.js";

export { areFriends, blockedEitherWay, hasBlocked } from "./relations.js";

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS friendships (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_a INTEGER NOT NULL REFERENCES users(id),
        user_b INTEGER NOT NULL REFERENCES users(id),
        created_at TEXT NOT NULL,
        UNIQUE (user_a, user_b)
      );
      CREATE TABLE IF NOT EXISTS friend_requests (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        from_id INTEGER NOT NULL REFERENCES users(id),
        to_id INTEGER NOT NULL REFERENCES users(id),
        created_at TEXT NOT NULL,
        UNIQUE (from_id, to_id)
      );
      CREATE TABLE IF NOT EXISTS blocks (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        blocker_id INTEGER NOT NULL REFERENCES users(id),
        blocked_id INTEGER NOT NULL REFERENCES users(id),
        reason TEXT,
        created_at TEXT NOT NULL,
        UNIQUE (blocker_id, blocked_id)
      );
    `),
];

function liveUser(app: App, id: number): UserRow | null {
  const u = app.db.prepare("SELECT * FROM users WHERE id = ? AND deleted_at IS NULL").get(id) as UserRow | undefined;
  return u ?? null;
}

function positive(value: unknown): number | null {
  const n = typeof value === "string" && /^\d+$/.test(value) ? Number(value) : value;
  return typeof n === "number" && Number.isSafeInteger(n) && n > 0 ? n : null;
}

/** Run after a friend request was made or accepted: with the user told and the other one. */
export interface FriendHooks {
  requested: ((to: UserRow, from: UserRow) => void)[];
  accepted: ((requester: UserRow, accepter: UserRow) => void)[];
}

const friendHookSets = new WeakMap<App, FriendHooks>();

/** What other modules hook into (the notification inbox takes friend events from here). */
export function friendHooks(app: App): FriendHooks {
  let h = friendHookSets.get(app);
  if (!h) friendHookSets.set(app, (h = { requested: [], accepted: [] }));
  return h;
}

function runFriendHooks<A extends unknown[]>(app: App, list: ((...args: A) => void)[], ...args: A): void {
  for (const hook of list) {
    try {
      hook(...args);
    } catch (err) {
      app.log.error("Friends", `hook failed: ${err instanceof Error ? err.message : String(err)}`);
    }
  }
}

const person = (u: UserRow) => ({ id: u.id, username: u.username, display_name: u.display_name, avatar_url: null });

export function register(app: App): void {
  migrate(app.db, "friends", MIGRATIONS);
  const auth = { auth: "required" as const };
  const r = app.router;
  const send = (userId: number, type: string, data: unknown) => app.hub?.sendToUser(userId, { type, data });

  // Blocks and `privacy_call` decide who may ring whom.
  callsState(app).callChecks.push((caller, target) => callRefusal(app, caller.id, target.id));

  app.accountDeletedHooks.push((userId) => {
    app.db.prepare("DELETE FROM friendships WHERE user_a = ? OR user_b = ?").run(userId, userId);
    app.db.prepare("DELETE FROM friend_requests WHERE from_id = ? OR to_id = ?").run(userId, userId);
    app.db.prepare("DELETE FROM blocks WHERE blocker_id = ? OR blocked_id = ?").run(userId, userId);
  });

  const friendOf = (_viewer: number, friendshipId: number, other: UserRow) => {
    const p = presenceOf(app, other.id);
    const status = visibleStatus(app, other);
    return {
      friendship_id: friendshipId,
      user_id: other.id,
      username: other.username,
      display_name: other.display_name,
      avatar_url: null,
      status,
      last_seen: lastSeenOf(app, other.id),
      last_seen_privacy: privacyOf(app, other.id).last_seen_privacy,
      custom_text: status === "invisible" ? null : p.custom_text,
    };
  };

  const makeFriends = (a: number, b: number): number => {
    const [x, y] = pair(a, b);
    app.db.prepare("DELETE FROM friend_requests WHERE (from_id = ? AND to_id = ?) OR (from_id = ? AND to_id = ?)").run(a, b, b, a);
    app.db.prepare("INSERT OR IGNORE INTO friendships (user_a, user_b, created_at) VALUES (?, ?, ?)").run(x, y, nowIso());
    return (app.db.prepare("SELECT id FROM friendships WHERE user_a = ? AND user_b = ?").get(x, y) as { id: number }).id;
  };

  const request = (me: UserRow, target: UserRow) => {
    if (target.id === me.id) throw badRequest("You cannot add yourself");
    if (blockedEitherWay(app, me.id, target.id)) throw forbidden("You cannot send a friend request to this user");
    if (areFriends(app, me.id, target.id)) throw conflict("Already friends");
    if (app.db.prepare("SELECT 1 FROM friend_requests WHERE from_id = ? AND to_id = ?").get(me.id, target.id)) throw conflict("Friend request already sent");
    const reverse = app.db.prepare("SELECT id FROM friend_requests WHERE from_id = ? AND to_id = ?").get(target.id, me.id) as { id: number } | undefined;
    if (reverse) {
      // Both asked: that is an accept.
      const friendshipId = makeFriends(me.id, target.id);
      send(target.id, "friend-request", { type: "accepted", request_id: reverse.id, user: person(me) });
      runFriendHooks(app, friendHooks(app).accepted, target, me);
      send(me.id, "friend:added", { friend: friendOf(me.id, friendshipId, target) });
      send(target.id, "friend:added", { friend: friendOf(target.id, friendshipId, me) });
      return { request: { id: reverse.id, status: "accepted", user: person(target) } };
    }
    const id = Number(app.db.prepare("INSERT INTO friend_requests (from_id, to_id, created_at) VALUES (?, ?, ?)").run(me.id, target.id, nowIso()).lastInsertRowid);
    send(target.id, "friend-request", { type: "incoming", request: { id, user: person(me) } });
    runFriendHooks(app, friendHooks(app).requested, target, me);
    return { request: { id, status: "pending", user: person(target) } };
  };

  const byUsername = (name: string): UserRow => {
    const u = app.db.prepare("SELECT * FROM users WHERE username = ? COLLATE NOCASE AND deleted_at IS NULL").get(name) as UserRow | undefined;
    if (!u) throw notFound("User not found");
    return u;
  };

  r.get(
    "/api/friends",
    (ctx) => {
      const me = ctx.user.user.id;
      const rows = app.db
        .prepare("SELECT id, CASE WHEN user_a = ? THEN user_b ELSE user_a END AS other FROM friendships WHERE user_a = ? OR user_b = ? ORDER BY id")
        .all(me, me, me) as { id: number; other: number }[];
      const friends = rows.flatMap((row) => {
        const other = liveUser(app, row.other);
        return other ? [friendOf(me, row.id, other)] : [];
      });
      return { friends };
    },
    auth,
  );

  const requestRows = (sql: string, me: number) =>
    (app.db.prepare(sql).all(me) as { id: number; other: number }[]).flatMap((row) => {
      const other = liveUser(app, row.other);
      return other ? [{ id: row.id, user: person(other), created_at: null }] : [];
    });

  r.get(
    "/api/friends/requests",
    (ctx) => ({
      incoming: requestRows("SELECT id, from_id AS other FROM friend_requests WHERE to_id = ? ORDER BY id", ctx.user.user.id),
      outgoing: requestRows("SELECT id, to_id AS other FROM friend_requests WHERE from_id = ? ORDER BY id", ctx.user.user.id),
    }),
    auth,
  );

  r.get(
    "/api/friends/requests/count",
    (ctx) => ({ count: (app.db.prepare("SELECT COUNT(*) AS n FROM friend_requests WHERE to_id = ?").get(ctx.user.user.id) as { n: number }).n }),
    auth,
  );

  r.post(
    "/api/friends/request",
    (ctx) => {
      const body = ctx.json();
      const me = ctx.user.user;
      if ("user_id" in body) {
        const id = positive(body.user_id);
        if (id === null) throw badRequest("user_id must be a user id");
        const target = liveUser(app, id);
        if (!target) throw notFound("User not found");
        return request(me, target);
      }
      if (typeof body.username !== "string" || !body.username.trim()) throw badRequest("Expected user_id or username");
      return request(me, byUsername(body.username.trim().replace(/^@/, "")));
    },
    auth,
  );

  const pendingTo = (id: string, me: number) => {
    const row = app.db.prepare("SELECT * FROM friend_requests WHERE id = ?").get(positive(id) ?? 0) as { id: number; from_id: number; to_id: number } | undefined;
    if (!row || row.to_id !== me) throw notFound("Friend request not found");
    return row;
  };

  r.post(
    "/api/friends/request/:id/accept",
    (ctx) => {
      const me = ctx.user.user;
      const row = pendingTo(ctx.params.id!, me.id);
      const from = liveUser(app, row.from_id);
      if (!from) throw notFound("User not found");
      const friendshipId = makeFriends(me.id, from.id);
      send(from.id, "friend-request", { type: "accepted", request_id: row.id, user: person(me) });
      runFriendHooks(app, friendHooks(app).accepted, from, me);
      send(from.id, "friend:added", { friend: friendOf(from.id, friendshipId, me) });
      send(me.id, "friend:added", { friend: friendOf(me.id, friendshipId, from) });
      return { friend: friendOf(me.id, friendshipId, from) };
    },
    auth,
  );

  r.post(
    "/api/friends/request/:id/decline",
    (ctx) => {
      const row = pendingTo(ctx.params.id!, ctx.user.user.id);
      app.db.prepare("DELETE FROM friend_requests WHERE id = ?").run(row.id);
      send(row.from_id, "friend-request", { type: "declined", request_id: row.id });
      return { ok: true };
    },
    auth,
  );

  r.delete(
    "/api/friends/request/:id",
    (ctx) => {
      const row = app.db.prepare("SELECT * FROM friend_requests WHERE id = ?").get(positive(ctx.params.id) ?? 0) as { id: number; from_id: number; to_id: number } | undefined;
      if (!row || row.from_id !== ctx.user.user.id) throw notFound("Friend request not found");
      app.db.prepare("DELETE FROM friend_requests WHERE id = ?").run(row.id);
      send(row.to_id, "friend-request", { type: "cancelled", request_id: row.id });
      return { ok: true };
    },
    auth,
  );

  r.get(
    "/api/friends/status/:userId",
    (ctx) => {
      const me = ctx.user.user.id;
      const other = positive(ctx.params.userId);
      if (other === null || !liveUser(app, other)) throw notFound("User not found");
      if (areFriends(app, me, other)) return { status: "friends", request_id: null };
      const out = app.db.prepare("SELECT id FROM friend_requests WHERE from_id = ? AND to_id = ?").get(me, other) as { id: number } | undefined;
      if (out) return { status: "pending_outgoing", request_id: out.id };
      const inc = app.db.prepare("SELECT id FROM friend_requests WHERE from_id = ? AND to_id = ?").get(other, me) as { id: number } | undefined;
      if (inc) return { status: "pending_incoming", request_id: inc.id };
      return { status: "none", request_id: null };
    },
    auth,
  );

  r.delete(
    "/api/friends/:userId",
    (ctx) => {
      const other = positive(ctx.params.userId);
      if (other === null) throw notFound("User not found");
      const [x, y] = pair(ctx.user.user.id, other);
      const gone = app.db.prepare("DELETE FROM friendships WHERE user_a = ? AND user_b = ?").run(x, y).changes;
      if (!gone) throw notFound("Not friends");
      return { ok: true };
    },
    auth,
  );

  r.get(
    "/api/friends/search",
    (ctx) => {
      const me = ctx.user.user.id;
      const q = (ctx.query.get("q") ?? "").trim().replace(/^@/, "");
      if (q.length < 2) return { users: [] };
      const limitText = ctx.query.get("limit");
      const limit = limitText === null ? 20 : Number(limitText);
      if (!Number.isInteger(limit) || limit < 1 || limit > 50) throw badRequest("limit must be 1-50");
      const like = `%${q.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
      const rows = app.db
        .prepare(
          `SELECT * FROM users WHERE deleted_at IS NULL AND id <> ? AND (username LIKE ? ESCAPE '\\' OR display_name LIKE ? ESCAPE '\\')
           ORDER BY length(username), username LIMIT 200`,
        )
        .all(me, like, like) as UserRow[];
      const users = [];
      for (const u of rows) {
        if (users.length >= limit) break;
        if (blockedEitherWay(app, me, u.id)) continue;
        const friends = areFriends(app, me, u.id);
        const search = privacyOf(app, u.id).privacy_search;
        if (search === "nobody" || (search === "friends" && !friends)) continue;
        const out = app.db.prepare("SELECT 1 FROM friend_requests WHERE from_id = ? AND to_id = ?").get(me, u.id);
        const inc = app.db.prepare("SELECT 1 FROM friend_requests WHERE from_id = ? AND to_id = ?").get(u.id, me);
        users.push({
          ...person(u),
          ...(friends ? { friendship_status: "accepted" } : out || inc ? { friendship_status: "pending", is_requester: !!out } : {}),
        });
      }
      return { users };
    },
    auth,
  );

  r.post(
    "/api/federation/add-friend",
    (ctx) => {
      const address = ctx.json().address;
      if (typeof address !== "string") throw badRequest("address is required");
      const m = /^@?([^#\s@]+)#([^#\s]+)$/.exec(address.trim());
      if (!m) throw badRequest('The address must look like "@user#host"');
      const host = m[2]!.toLowerCase();
      const ours = [app.hostname, new URL(app.baseUrl).host].map((h) => h.toLowerCase());
      if (!ours.includes(host)) throw badRequest("Only accounts of this host can be added by address here");
      return request(ctx.user.user, byUsername(m[1]!));
    },
    auth,
  );

  r.get(
    "/api/blocks",
    (ctx) => {
      const rows = app.db.prepare("SELECT id, blocked_id FROM blocks WHERE blocker_id = ? ORDER BY id").all(ctx.user.user.id) as { id: number; blocked_id: number }[];
      return {
        blocked_users: rows.flatMap((row) => {
          const u = liveUser(app, row.blocked_id);
          return u ? [{ id: row.id, user_id: u.id, username: u.username, display_name: u.display_name, avatar_url: null }] : [];
        }),
      };
    },
    auth,
  );

  r.post(
    "/api/blocks",
    (ctx) => {
      const body = ctx.json();
      const me = ctx.user.user.id;
      const other = positive(body.user_id);
      if (other === null) throw badRequest("user_id must be a user id");
      if (other === me) throw badRequest("You cannot block yourself");
      if (!liveUser(app, other)) throw notFound("User not found");
      const reason = typeof body.reason === "string" ? body.reason.slice(0, 500) : null;
      app.db.transaction(() => {
        app.db.prepare("INSERT OR IGNORE INTO blocks (blocker_id, blocked_id, reason, created_at) VALUES (?, ?, ?, ?)").run(me, other, reason, nowIso());
        const [x, y] = pair(me, other);
        app.db.prepare("DELETE FROM friendships WHERE user_a = ? AND user_b = ?").run(x, y);
        app.db.prepare("DELETE FROM friend_requests WHERE (from_id = ? AND to_id = ?) OR (from_id = ? AND to_id = ?)").run(me, other, other, me);
      })();
      send(other, "user-blocked", { blocker_id: me, blocked_id: other });
      send(me, "user-blocked", { blocker_id: me, blocked_id: other });
      return { ok: true };
    },
    auth,
  );

  r.delete(
    "/api/blocks/:userId",
    (ctx) => {
      const other = positive(ctx.params.userId);
      const gone = other === null ? 0 : app.db.prepare("DELETE FROM blocks WHERE blocker_id = ? AND blocked_id = ?").run(ctx.user.user.id, other).changes;
      if (!gone) throw notFound("Not blocked");
      return { ok: true };
    },
    auth,
  );

  r.get(
    "/api/blocks/check/:userId",
    (ctx) => {
      const me = ctx.user.user.id;
      const other = positive(ctx.params.userId);
      if (other === null || !liveUser(app, other)) throw notFound("User not found");
      const mine = hasBlocked(app, me, other);
      const theirs = hasBlocked(app, other, me);
      return { direction: mine && theirs ? "both" : mine ? "i_blocked" : theirs ? "blocked_me" : "none", is_blocked: mine || theirs };
    },
    auth,
  );
}
