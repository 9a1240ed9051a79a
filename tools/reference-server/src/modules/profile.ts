// The signed-in user's own record: GET and PUT /api/profile.
import type { App, UserRow } from "../app.js";
import { badRequest } from "../http/errors.js";
import { optionalText } from "../http/validate.js";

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

export function serializeUser(app: App, user: UserRow): Record<string, unknown> {
  const origin = originResolvers.get(app)?.(user.id) ?? null;
  return {
    id: user.id,
    username: user.username,
    email: user.email,
    display_name: user.display_name,
    avatar_url: null,
    banner_url: null,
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

function profileAnswer(app: App, user: UserRow): Record<string, unknown> {
  return {
    user: serializeUser(app, user),
    profile: { display_name: user.display_name, bio: user.bio, locale: user.locale, avatar_url: null, banner_url: null },
    status: { status: user.status },
  };
}

const LOCALES = new Set(["ru", "en", "uk", "de", "fr", "es", "zh", "ja"]);

export function register(app: App): void {
  app.router.get("/api/profile", (ctx) => profileAnswer(app, ctx.user.user), { auth: "required" });

  app.router.put(
    "/api/profile",
    (ctx) => {
      const body = ctx.json();
      const user = ctx.user.user;
      const next = { display_name: user.display_name, bio: user.bio, locale: user.locale };
      if ("locale" in body) {
        const locale = optionalText(body, "locale", { max: 10 });
        if (locale !== null && !LOCALES.has(locale)) throw badRequest("Unsupported locale");
        next.locale = locale;
      }
      if ("display_name" in body) next.display_name = optionalText(body, "display_name", { max: 64, label: "Display name" }) || null;
      if ("bio" in body) next.bio = optionalText(body, "bio", { max: 500, label: "Bio" }) || null;
      app.db
        .prepare("UPDATE users SET display_name = ?, bio = ?, locale = ? WHERE id = ?")
        .run(next.display_name, next.bio, next.locale, user.id);
      const fresh = app.db.prepare("SELECT * FROM users WHERE id = ?").get(user.id) as UserRow;
      return profileAnswer(app, fresh);
    },
    { auth: "required" },
  );
}
