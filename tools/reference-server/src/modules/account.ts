// Account deletion: the check the settings dialog asks first, and the deletion itself.
import type { App } from "../app.js";
import { nowIso } from "../db.js";
import { badRequest, conflict, forbidden } from "../http/errors.js";
import { givenPassword } from "../http/validate.js";
import { verifyPassword } from "../security/passwords.js";
import { accountOrigin } from "./profile.js";

export const DELETE_CONFIRMATION = "delete-account";

interface Owned {
  type: "guild" | "public";
  id: number;
  name: string;
}

/**
 * Whether the account can be deleted here: an account that joined from another host is deleted
 * there (`home_host` names it only then), and what it still owns must be handed over or deleted
 * first, or its members would be left with an owner that no longer exists.
 */
function deletionCheck(app: App, userId: number, username: string) {
  const origin = accountOrigin(app, userId);
  const home = origin && origin.home_host.toLowerCase() !== app.hostname.toLowerCase() ? origin.home_host : null;
  const owners: Owned[] = [
    ...(app.db.prepare("SELECT id, name FROM guilds WHERE owner_id = ? ORDER BY id").all(userId) as { id: number; name: string }[]).map((g) => ({ type: "guild" as const, ...g })),
    ...(app.db.prepare("SELECT id, title AS name FROM publics WHERE owner_id = ? ORDER BY id").all(userId) as { id: number; name: string }[]).map((p) => ({ type: "public" as const, ...p })),
  ];
  return { can_delete: home === null && owners.length === 0, username, ...(home ? { home_host: home } : {}), owners, unavailable_hosts: [] as string[] };
}

export function register(app: App): void {
  app.router.get(
    "/api/account/deletion",
    (ctx) => {
      const { user } = ctx.user;
      return deletionCheck(app, user.id, user.username);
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
      const check = deletionCheck(app, user.id, user.username);
      if (check.home_host) throw forbidden(`Delete the account on ${check.home_host}`);
      if (!check.can_delete) throw conflict("Hand over or delete the servers and communities you own first");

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
