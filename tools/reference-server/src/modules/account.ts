// Account deletion: the check the settings dialog asks first, and the deletion itself.
import type { App } from "../app.js";
import { nowIso } from "../db.js";
import { badRequest, forbidden } from "../http/errors.js";
import { givenPassword } from "../http/validate.js";
import { verifyPassword } from "../security/passwords.js";

export const DELETE_CONFIRMATION = "delete-account";

export function register(app: App): void {
  app.router.get(
    "/api/account/deletion",
    (ctx) => {
      const { user } = ctx.user;
      return { can_delete: true, username: user.username, home_host: app.hostname, owners: [], unavailable_hosts: [] };
    },
    { auth: "required" },
  );

  app.router.post(
    "/api/account/delete",
    async (ctx) => {
      const body = ctx.json();
      const password = givenPassword(body, "current_password", "Current password");
      if (body.confirmation !== DELETE_CONFIRMATION) throw badRequest(`confirmation must be "${DELETE_CONFIRMATION}"`);
      const { user, session } = ctx.user;
      if (!(await verifyPassword(password, user.password_hash))) throw forbidden("Incorrect password");

      // Other devices hear it on their socket; then every socket of the account closes.
      app.hub?.sendToUser(user.id, { type: "account-deleted", data: { user_id: user.id } }, session.id);
      app.hub?.closeUser(user.id, 4003, "Account deleted");

      const at = nowIso();
      app.db.transaction(() => {
        app.db.prepare("UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL").run(at, user.id);
        // The row stays (later records keep pointing at it) but carries nothing personal.
        app.db
          .prepare(
            `UPDATE users SET email = ?, username = ?, display_name = NULL, bio = NULL, password_hash = '',
               registration_token_hash = NULL, deleted_at = ? WHERE id = ?`,
          )
          .run(`deleted-${user.id}@deleted.invalid`, `deleted_${user.id}`, at, user.id);
        for (const hook of app.accountDeletedHooks) hook(user.id);
      })();
      ctx.auth = null;
      return { ok: true, deleted: true };
    },
    { auth: "required" },
  );
}
