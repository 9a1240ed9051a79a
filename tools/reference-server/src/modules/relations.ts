// Who is friends with whom and who blocked whom: the lookups the profile, search and inbox modules share.
// The tables are the friends module's.
import type { App } from "../app.js";

/** A friendship's two ids, lower first, as the table keeps them. */
export const pair = (a: number, b: number): [number, number] => (a < b ? [a, b] : [b, a]);

export function areFriends(app: App, a: number, b: number): boolean {
  const [x, y] = pair(a, b);
  return !!app.db.prepare("SELECT 1 FROM friendships WHERE user_a = ? AND user_b = ?").get(x, y);
}

export function hasBlocked(app: App, blocker: number, blocked: number): boolean {
  return !!app.db.prepare("SELECT 1 FROM blocks WHERE blocker_id = ? AND blocked_id = ?").get(blocker, blocked);
}

export function blockedEitherWay(app: App, a: number, b: number): boolean {
  return hasBlocked(app, a, b) || hasBlocked(app, b, a);
}
