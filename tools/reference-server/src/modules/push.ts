// Push registration of the mobile shell: one push token per user and device.
import type { App } from "../app.js";
import { nowIso } from "../db.js";
import { optionalText, requiredText } from "../http/validate.js";

const SCHEMA = `
CREATE TABLE IF NOT EXISTS push_registrations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id),
  session_id TEXT NOT NULL,
  push_token TEXT NOT NULL,
  transport TEXT NOT NULL,
  platform TEXT NOT NULL,
  device_id TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (user_id, device_id)
);
`;

export function listPushRegistrations(app: App): unknown[] {
  return app.db.prepare("SELECT user_id, session_id, push_token, transport, platform, device_id, updated_at FROM push_registrations ORDER BY id").all();
}

export function register(app: App): void {
  app.schema(SCHEMA);

  app.router.post(
    "/api/notifications/register",
    (ctx) => {
      const body = ctx.json();
      const pushToken = requiredText(body, "push_token", { min: 10, max: 4096, label: "push_token" });
      const transport = optionalText(body, "transport", { max: 32 }) || "fcm";
      const platform = optionalText(body, "platform", { max: 32 }) || "android";
      const deviceId = optionalText(body, "device_id", { max: 200 }) || ctx.header("x-tuvimo-device-id")?.slice(0, 200) || "unknown-device";
      const { user, session } = ctx.user;
      app.db
        .prepare(
          `INSERT INTO push_registrations (user_id, session_id, push_token, transport, platform, device_id, updated_at)
           VALUES (?, ?, ?, ?, ?, ?, ?)
           ON CONFLICT (user_id, device_id) DO UPDATE SET
             session_id = excluded.session_id, push_token = excluded.push_token, transport = excluded.transport,
             platform = excluded.platform, updated_at = excluded.updated_at`,
        )
        .run(user.id, session.id, pushToken, transport, platform, deviceId, nowIso());
      return undefined;
    },
    { auth: "required" },
  );

  app.accountDeletedHooks.push((userId) => {
    app.db.prepare("DELETE FROM push_registrations WHERE user_id = ?").run(userId);
  });
}
