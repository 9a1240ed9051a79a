// The user's synchronised preferences: the guild rail's order and pins, and the appearance record,
// each change answered to the user's other sockets.
import type { App } from "../app.js";
import { badRequest } from "../http/errors.js";
import { bodyOf } from "./guildBodies.js";
import { parseJson, type Body } from "./guildRecords.js";
import { isRecord } from "../http/validate.js";

const MAX_RAIL_KEYS = 1000;
const APPEARANCE_MAX_FIELDS = 16;

export function registerPreferences(app: App): void {
  const db = app.db;
  const r = app.router;
  const auth = { auth: "required" as const };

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
      ...(isRecord(data) ? data : {}),
      guild_rail_revision: row?.rail_revision ?? 0,
      appearance_revision: row?.appearance_revision ?? 0,
    };
  }

  /** An appearance record: a small object of texts, numbers and booleans (the clients check the values). */
  function appearanceValue(value: unknown): Body {
    const fine =
      isRecord(value) &&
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
