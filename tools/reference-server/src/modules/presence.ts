// Presence: the own status, custom status and published activities (PUT /api/status), the
// presence of many users at once (POST /api/users/online-status), and the "status-updated"
// frames that tell friends and guild neighbours what changed. An invisible user, or one without
// an open socket, reads as "invisible" to everyone else, with no custom status or activities.
import type { App, UserRow } from "../app.js";
import { migrate, nowIso, type Db } from "../db.js";
import { badRequest } from "../http/errors.js";

export const STATUSES = new Set(["online", "idle", "dnd", "invisible"]);
const MAX_CUSTOM_TEXT = 200;
const MAX_CUSTOM_EMOJI = 64;
const MAX_ACTIVITIES = 10;
const MAX_ACTIVITIES_BYTES = 256 * 1024;

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS user_presence (
        user_id INTEGER PRIMARY KEY REFERENCES users(id),
        custom_text TEXT,
        custom_emoji TEXT,
        activities TEXT,
        last_seen TEXT,
        updated_at TEXT NOT NULL
      );
    `),
];

export interface PresenceRow {
  custom_text: string | null;
  custom_emoji: string | null;
  activities: unknown[];
  last_seen: string | null;
  updated_at: string | null;
}

export function presenceOf(app: App, userId: number): PresenceRow {
  const row = app.db.prepare("SELECT * FROM user_presence WHERE user_id = ?").get(userId) as
    | { custom_text: string | null; custom_emoji: string | null; activities: string | null; last_seen: string | null; updated_at: string }
    | undefined;
  return {
    custom_text: row?.custom_text ?? null,
    custom_emoji: row?.custom_emoji ?? null,
    activities: row?.activities ? (JSON.parse(row.activities) as unknown[]) : [],
    last_seen: row?.last_seen ?? null,
    updated_at: row?.updated_at ?? null,
  };
}

function savePresence(app: App, userId: number, fields: Partial<Omit<PresenceRow, "updated_at">>): void {
  const now = presenceOf(app, userId);
  const next = { ...now, ...fields };
  app.db
    .prepare(
      `INSERT INTO user_presence (user_id, custom_text, custom_emoji, activities, last_seen, updated_at) VALUES (?, ?, ?, ?, ?, ?)
       ON CONFLICT(user_id) DO UPDATE SET custom_text = excluded.custom_text, custom_emoji = excluded.custom_emoji,
         activities = excluded.activities, last_seen = excluded.last_seen, updated_at = excluded.updated_at`,
    )
    .run(userId, next.custom_text, next.custom_emoji, JSON.stringify(next.activities ?? []), next.last_seen, nowIso());
}

/** What another user sees: the chosen status while connected and not invisible, else "invisible". */
export function visibleStatus(app: App, user: Pick<UserRow, "id" | "status">): string {
  const connected = app.hub?.isConnected(user.id) ?? false;
  return connected && user.status !== "invisible" && STATUSES.has(user.status) ? user.status : "invisible";
}

/** The status record of a profile answer, as `viewerId` may see it. */
export function statusRecord(app: App, user: UserRow, viewerId: number): Record<string, unknown> {
  const own = viewerId === user.id;
  const status = own ? (STATUSES.has(user.status) ? user.status : "online") : visibleStatus(app, user);
  const p = presenceOf(app, user.id);
  const shown = own || status !== "invisible";
  const activities = shown ? p.activities : [];
  const first = activities[0] as { type?: unknown; name?: unknown } | undefined;
  return {
    user_id: user.id,
    status,
    custom_text: shown ? p.custom_text : null,
    custom_emoji: shown ? p.custom_emoji : null,
    activity_type: typeof first?.type === "string" ? first.type : "none",
    activity_name: typeof first?.name === "string" ? first.name : null,
    activities,
    updated_at: p.updated_at ?? user.created_at,
  };
}

export function lastSeenOf(app: App, userId: number): string | null {
  return presenceOf(app, userId).last_seen;
}

/** Everyone who hears a user's presence: friends and members of a shared guild. */
export function presenceAudience(app: App, userId: number): number[] {
  const rows = app.db
    .prepare(
      `SELECT other.user_id AS id FROM guild_members mine JOIN guild_members other ON other.guild_id = mine.guild_id
         WHERE mine.user_id = ? AND other.user_id <> ?
       UNION SELECT CASE WHEN user_a = ? THEN user_b ELSE user_a END AS id FROM friendships WHERE user_a = ? OR user_b = ?`,
    )
    .all(userId, userId, userId, userId, userId) as { id: number }[];
  return [...new Set(rows.map((r) => r.id))];
}

function announce(app: App, userId: number, own: Record<string, unknown>, others: Record<string, unknown> | null): void {
  const hub = app.hub;
  if (!hub) return;
  hub.sendToUser(userId, { type: "status-updated", data: own });
  if (!others) return;
  for (const id of presenceAudience(app, userId)) hub.sendToUser(id, { type: "status-updated", data: others });
}

function text(value: unknown, key: string, max: number): string | null {
  if (value === null || value === undefined) return null;
  if (typeof value !== "string") throw badRequest(`${key} must be a string or null`);
  const s = value.trim();
  if (s.length > max) throw badRequest(`${key} must be at most ${max} characters`);
  return s || null;
}

function activityList(value: unknown): unknown[] {
  if (value === null) return [];
  if (!Array.isArray(value) || value.length > MAX_ACTIVITIES) throw badRequest(`activities must be a list of at most ${MAX_ACTIVITIES} activities`);
  for (const a of value) {
    const item = a as Record<string, unknown> | null;
    if (!item || typeof item !== "object" || Array.isArray(item)) throw badRequest("Each activity must be an object");
    if (item.type !== "playing" && item.type !== "listening") throw badRequest('Activity type must be "playing" or "listening"');
    if (typeof item.name !== "string" || !item.name.trim() || item.name.length > 128) throw badRequest("Activity name must be a text of 1-128 characters");
  }
  if (JSON.stringify(value).length > MAX_ACTIVITIES_BYTES) throw badRequest("activities are too large");
  return value;
}

const SHAPES = [["status"], ["custom_text", "custom_emoji"], ["activities"]];

export function register(app: App): void {
  migrate(app.db, "presence", MIGRATIONS);
  const auth = { auth: "required" as const };
  const userRow = (id: number) => app.db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;

  // Connecting and disconnecting change what the others see.
  app.hub?.onPresence((userId, connected) => {
    const user = userRow(userId);
    if (!user || user.deleted_at) return;
    if (!connected) savePresence(app, userId, { last_seen: nowIso() });
    if (user.status === "invisible") return;
    const data: Record<string, unknown> = { user_id: userId, status: visibleStatus(app, user) };
    if (!connected) data.last_seen = lastSeenOf(app, userId);
    for (const id of presenceAudience(app, userId)) app.hub?.sendToUser(id, { type: "status-updated", data });
  });

  app.router.put(
    "/api/status",
    (ctx) => {
      const body = ctx.json();
      const keys = Object.keys(body);
      const shape = SHAPES.find((s) => keys.length > 0 && keys.every((k) => s.includes(k)));
      if (!shape) throw badRequest('Expected exactly one of {status}, {custom_text, custom_emoji} or {activities}');
      const user = ctx.user.user;
      const before = presenceOf(app, user.id);
      const wasVisible = visibleStatus(app, user);
      const changed: Record<string, unknown> = {};
      if (shape[0] === "status") {
        if (typeof body.status !== "string" || !STATUSES.has(body.status)) throw badRequest('status must be "online", "idle", "dnd" or "invisible"');
        if (body.status !== user.status) {
          app.db.prepare("UPDATE users SET status = ? WHERE id = ?").run(body.status, user.id);
          if (body.status === "invisible") savePresence(app, user.id, { last_seen: nowIso() });
          else savePresence(app, user.id, {});
        }
      } else if (shape[0] === "custom_text") {
        const next = {
          custom_text: "custom_text" in body ? text(body.custom_text, "custom_text", MAX_CUSTOM_TEXT) : before.custom_text,
          custom_emoji: "custom_emoji" in body ? text(body.custom_emoji, "custom_emoji", MAX_CUSTOM_EMOJI) : before.custom_emoji,
        };
        if (next.custom_text !== before.custom_text) changed.custom_text = next.custom_text;
        if (next.custom_emoji !== before.custom_emoji) changed.custom_emoji = next.custom_emoji;
        savePresence(app, user.id, next);
      } else {
        const activities = activityList(body.activities);
        if (JSON.stringify(activities) !== JSON.stringify(before.activities)) changed.activities = activities.length ? activities : null;
        savePresence(app, user.id, { activities });
      }
      const fresh = userRow(user.id)!;
      const status = STATUSES.has(fresh.status) ? fresh.status : "online";
      const visible = visibleStatus(app, fresh);
      const own = { user_id: user.id, status, ...changed, ...(status === "invisible" ? { last_seen: lastSeenOf(app, user.id) } : {}) };
      let others: Record<string, unknown> | null = null;
      if (visible === "invisible") {
        if (wasVisible !== "invisible") others = { user_id: user.id, status: "invisible", last_seen: lastSeenOf(app, user.id) };
      } else if (wasVisible === "invisible") {
        // Coming back shows everything that was held back.
        const p = presenceOf(app, user.id);
        others = { user_id: user.id, status: visible, custom_text: p.custom_text, custom_emoji: p.custom_emoji, activities: p.activities.length ? p.activities : null };
      } else if (visible !== wasVisible || Object.keys(changed).length > 0) {
        others = { user_id: user.id, status: visible, ...changed };
      }
      announce(app, user.id, own, others);
      return { ok: true, status };
    },
    auth,
  );

  app.router.post(
    "/api/users/online-status",
    (ctx) => {
      const ids = ctx.json().user_ids;
      if (!Array.isArray(ids) || ids.length > 1000 || !ids.every((v) => Number.isSafeInteger(v) && v > 0)) {
        throw badRequest("user_ids must be a list of at most 1000 user ids");
      }
      const viewer = ctx.user.user.id;
      const status: Record<string, string> = {};
      const custom: Record<string, unknown> = {};
      const activity: Record<string, unknown> = {};
      for (const id of new Set(ids as number[])) {
        const user = userRow(id);
        if (!user || user.deleted_at) continue;
        const record = statusRecord(app, user, viewer);
        const online = id === viewer ? app.hub?.isConnected(id) && record.status !== "invisible" : record.status !== "invisible";
        // Kept as before: an absent or invisible user reads as offline.
        status[id] = online ? String(record.status) : "offline";
        if (record.custom_text !== null || record.custom_emoji !== null) custom[id] = { custom_text: record.custom_text, custom_emoji: record.custom_emoji };
        if ((record.activities as unknown[]).length > 0) activity[id] = { activities: record.activities };
      }
      return { status, custom_status: custom, activity };
    },
    auth,
  );

}
