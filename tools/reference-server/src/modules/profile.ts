// The signed-in user's own record: GET and PUT /api/profile.
import type { App, UserRow } from "../app.js";
import { migrate, type Db } from "../db.js";
import { badRequest, conflict, forbidden, notFound } from "../http/errors.js";
import { optionalText } from "../http/validate.js";
import { areFriends, hasBlocked } from "./relations.js";
import { CALL_EVENT_SUBTYPES, MESSAGING_MESSAGES, readableChannel, serializeMessages, type MessageRow } from "./messaging.js";
import { lastSeenOf, presenceAudience, statusRecord } from "./presence.js";

export interface Privacy {
  privacy_dm: string;
  privacy_call: string;
  privacy_search: string;
  privacy_profile: string;
  last_seen_privacy: string;
}

const PRIVACY_VALUES: Record<keyof Privacy, string[]> = {
  privacy_dm: ["everyone", "friends", "noone"],
  privacy_call: ["everyone", "friends", "noone"],
  privacy_search: ["everyone", "friends", "nobody"],
  privacy_profile: ["public", "servers_only"],
  last_seen_privacy: ["everyone", "friends", "nobody"],
};

const DEFAULT_PRIVACY: Privacy = { privacy_dm: "everyone", privacy_call: "everyone", privacy_search: "everyone", privacy_profile: "public", last_seen_privacy: "everyone" };

const MIGRATIONS: ((db: Db) => void)[] = [
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS user_privacy (
        user_id INTEGER PRIMARY KEY REFERENCES users(id),
        privacy_dm TEXT NOT NULL DEFAULT 'everyone',
        privacy_call TEXT NOT NULL DEFAULT 'everyone',
        privacy_search TEXT NOT NULL DEFAULT 'everyone',
        privacy_profile TEXT NOT NULL DEFAULT 'public',
        last_seen_privacy TEXT NOT NULL DEFAULT 'everyone'
      );
    `),
  (db) =>
    db.exec(`
      CREATE TABLE IF NOT EXISTS user_images (
        user_id INTEGER PRIMARY KEY REFERENCES users(id),
        avatar_url TEXT,
        banner_url TEXT
      );
    `),
];

interface Images {
  avatar_url: string | null;
  banner_url: string | null;
}

/** The own avatar and banner addresses (null when none was set). */
export function imagesOf(app: App, userId: number): Images {
  const row = app.db.prepare("SELECT avatar_url, banner_url FROM user_images WHERE user_id = ?").get(userId) as Images | undefined;
  return { avatar_url: row?.avatar_url ?? null, banner_url: row?.banner_url ?? null };
}

const USERNAME_TEXT = "Username must be 3 to 50 characters: lower-case letters, digits and _";

/** An image address as the profile takes it: null clears, else http(s) or a path of this server. */
function imageAddress(body: Record<string, unknown>, key: string): string | null {
  const value = body[key];
  if (value === null) return null;
  if (typeof value !== "string") throw badRequest(`${key} must be a text or null`);
  const text = value.trim();
  if (text === "") return null;
  if (text.length > 2000 || !/^(https?:\/\/|\/)/i.test(text)) throw badRequest(`${key} must be an http(s) address or a path`);
  return text;
}

export function privacyOf(app: App, userId: number): Privacy {
  const row = app.db.prepare("SELECT * FROM user_privacy WHERE user_id = ?").get(userId) as Privacy | undefined;
  return row ? { privacy_dm: row.privacy_dm, privacy_call: row.privacy_call, privacy_search: row.privacy_search, privacy_profile: row.privacy_profile, last_seen_privacy: row.last_seen_privacy } : { ...DEFAULT_PRIVACY };
}

function sharesGuild(app: App, a: number, b: number): boolean {
  return !!app.db.prepare("SELECT 1 FROM guild_members x JOIN guild_members y ON y.guild_id = x.guild_id WHERE x.user_id = ? AND y.user_id = ?").get(a, b);
}

/** Whether `callerId` may call `calleeId` under the callee's `privacy_call` and blocks. */
export function mayCall(app: App, callerId: number, calleeId: number): boolean {
  if (callerId === calleeId) return false;
  if (hasBlocked(app, calleeId, callerId) || hasBlocked(app, callerId, calleeId)) return false;
  const rule = privacyOf(app, calleeId).privacy_call;
  return rule === "noone" ? false : rule === "friends" ? areFriends(app, callerId, calleeId) : true;
}

/** The refusal text when `calleeId` takes no call from `callerId`, else null. */
export function callRefusal(app: App, callerId: number, calleeId: number): string | null {
  return mayCall(app, callerId, calleeId) ? null : "This user does not accept calls from you";
}

export interface AccountOrigin {
  home_host: string;
  home_api_base_url: string;
  origin_user_id: number;
}

const originResolvers = new WeakMap<App, (userId: number) => AccountOrigin | null>();

/** Lets the federation module say where an account that joined from another host calls home. */
export function setAccountOriginResolver(app: App, resolver: (userId: number) => AccountOrigin | null): void {
  originResolvers.set(app, resolver);
}

/** Where an account that joined from another host calls home; null for this host's own accounts. */
export function accountOrigin(app: App, userId: number): AccountOrigin | null {
  return originResolvers.get(app)?.(userId) ?? null;
}

export function serializeUser(app: App, user: UserRow): Record<string, unknown> {
  const origin = accountOrigin(app, user.id);
  return {
    id: user.id,
    username: user.username,
    email: user.email,
    display_name: user.display_name,
    ...imagesOf(app, user.id),
    bio: user.bio,
    locale: user.locale,
    email_verified: user.email_verified === 1,
    hostname: app.hostname,
    host_login: app.hostname,
    home_host: origin?.home_host ?? app.hostname,
    home_api_base_url: origin?.home_api_base_url ?? app.baseUrl,
    origin_user_id: origin?.origin_user_id ?? user.id,
    created_at: user.created_at,
  };
}

function profileAnswer(app: App, user: UserRow, viewerId = user.id): Record<string, unknown> {
  const own = viewerId === user.id;
  const privacy = privacyOf(app, user.id);
  const seenRule = privacy.last_seen_privacy;
  const seen = own || seenRule === "everyone" || (seenRule === "friends" && areFriends(app, viewerId, user.id));
  const fullUser = serializeUser(app, user);
  if (!own) delete fullUser.email;
  return {
    user: { ...fullUser, is_bot: false, is_official_bot: false },
    profile: {
      display_name: user.display_name,
      bio: user.bio,
      about_me: user.bio,
      locale: own ? user.locale : undefined,
      ...imagesOf(app, user.id),
      ...privacy,
      last_seen: seen ? lastSeenOf(app, user.id) : null,
    },
    status: statusRecord(app, user, viewerId),
  };
}

/** How many recent messages and calls a direct chat's activity answers with, each. */
export const RECENT_ACTIVITY = 5;
const CALL_SUBTYPES = `(${CALL_EVENT_SUBTYPES.map((t) => `'${t}'`).join(", ")})`;

const LOCALES = new Set(["ru", "en", "uk", "de", "fr", "es", "zh", "ja"]);

export function register(app: App): void {
  migrate(app.db, "privacy", MIGRATIONS);
  app.router.get("/api/profile", (ctx) => profileAnswer(app, ctx.user.user), { auth: "required" });

  app.router.get(
    "/api/profile/:userId",
    (ctx) => {
      const id = /^\d+$/.test(ctx.params.userId ?? "") ? Number(ctx.params.userId) : 0;
      const user = id > 0 ? (app.db.prepare("SELECT * FROM users WHERE id = ? AND deleted_at IS NULL").get(id) as UserRow | undefined) : undefined;
      if (!user) throw notFound("User not found");
      const viewer = ctx.user.user.id;
      if (viewer !== user.id) {
        if (hasBlocked(app, user.id, viewer)) throw forbidden("This user has restricted their profile");
        const rule = privacyOf(app, user.id).privacy_profile;
        if (rule === "servers_only" && !sharesGuild(app, viewer, user.id) && !areFriends(app, viewer, user.id)) {
          throw forbidden("This profile is visible only to members of shared servers");
        }
      }
      return profileAnswer(app, user, viewer);
    },
    { auth: "required" },
  );

  // The recent items of a direct chat for the profile window: five messages and five calls, newest first.
  app.router.get(
    "/api/direct-messages/:id/activity",
    (ctx) => {
      const id = /^\d{1,16}$/.test(ctx.params.id ?? "") ? Number(ctx.params.id) : 0;
      if (!(id > 0)) throw badRequest("Channel id must be a positive integer");
      const channel = readableChannel(app, id, ctx.user.user.id);
      if (channel.type !== "dm") throw notFound(MESSAGING_MESSAGES.channelNotFound);
      const newest = (calls: boolean) =>
        app.db
          .prepare(
            `SELECT * FROM messages WHERE channel_id = ? AND is_deleted = 0
               AND ${calls ? "" : "NOT "}(message_subtype IS NOT NULL AND message_subtype IN ${CALL_SUBTYPES})
             ORDER BY id DESC LIMIT ?`,
          )
          .all(channel.id, RECENT_ACTIVITY) as MessageRow[];
      return { messages: serializeMessages(app, newest(false)), calls: serializeMessages(app, newest(true)) };
    },
    { auth: "required" },
  );

  app.router.put(
    "/api/profile",
    (ctx) => {
      const body = ctx.json();
      const user = ctx.user.user;
      const next = { username: user.username, display_name: user.display_name, bio: user.bio, locale: user.locale };
      const images0 = imagesOf(app, user.id);
      const images = { ...images0 };
      if ("username" in body) {
        const raw = body.username;
        if (typeof raw !== "string" || !/^[a-z0-9_]{3,50}$/.test(raw.trim())) throw badRequest(USERNAME_TEXT);
        const wanted = raw.trim();
        const taken = app.db.prepare("SELECT id FROM users WHERE username = ? AND id <> ?").get(wanted, user.id);
        if (taken) throw conflict("This username is already taken");
        next.username = wanted;
      }
      if ("avatar_url" in body) images.avatar_url = imageAddress(body, "avatar_url");
      if ("banner_url" in body) images.banner_url = imageAddress(body, "banner_url");
      if ("locale" in body) {
        const locale = optionalText(body, "locale", { max: 10 });
        if (locale !== null && !LOCALES.has(locale)) throw badRequest("Unsupported locale");
        next.locale = locale;
      }
      if ("display_name" in body) next.display_name = optionalText(body, "display_name", { max: 100, label: "Display name" }) || null;
      if ("bio" in body) next.bio = optionalText(body, "bio", { max: 500, label: "Bio" }) || null;
      if ("about_me" in body) next.bio = optionalText(body, "about_me", { max: 500, label: "About me" }) || null;
      const privacy = privacyOf(app, user.id);
      for (const key of Object.keys(PRIVACY_VALUES) as (keyof Privacy)[]) {
        if (!(key in body) || body[key] === null) continue;
        const value = body[key];
        if (typeof value !== "string" || !PRIVACY_VALUES[key].includes(value)) throw badRequest(`${key} must be one of ${PRIVACY_VALUES[key].join(", ")}`);
        privacy[key] = value;
      }
      app.db.transaction(() => {
        app.db.prepare("UPDATE users SET username = ?, display_name = ?, bio = ?, locale = ? WHERE id = ?").run(next.username, next.display_name, next.bio, next.locale, user.id);
        app.db
          .prepare("INSERT INTO user_images (user_id, avatar_url, banner_url) VALUES (?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET avatar_url = excluded.avatar_url, banner_url = excluded.banner_url")
          .run(user.id, images.avatar_url, images.banner_url);
        app.db
          .prepare(
            `INSERT INTO user_privacy (user_id, privacy_dm, privacy_call, privacy_search, privacy_profile, last_seen_privacy) VALUES (?, ?, ?, ?, ?, ?)
             ON CONFLICT(user_id) DO UPDATE SET privacy_dm = excluded.privacy_dm, privacy_call = excluded.privacy_call,
               privacy_search = excluded.privacy_search, privacy_profile = excluded.privacy_profile, last_seen_privacy = excluded.last_seen_privacy`,
          )
          .run(user.id, privacy.privacy_dm, privacy.privacy_call, privacy.privacy_search, privacy.privacy_profile, privacy.last_seen_privacy);
      })();
      const fresh = app.db.prepare("SELECT * FROM users WHERE id = ?").get(user.id) as UserRow;
      const freshImages = imagesOf(app, fresh.id);
      if (fresh.display_name !== user.display_name || fresh.username !== user.username || freshImages.avatar_url !== images0.avatar_url) {
        const data = { user_id: fresh.id, username: fresh.username, display_name: fresh.display_name, avatar_url: freshImages.avatar_url };
        for (const id of [fresh.id, ...presenceAudience(app, fresh.id)]) app.hub?.sendToUser(id, { type: "profile-updated", data });
      }
      return profileAnswer(app, fresh);
    },
    { auth: "required" },
  );
}
