// The quick-reaction bar's memory of recent reactions.
import { localGetJson, localSet } from '../core/storage';

export const LAST_REACTIONS_KEY = 'tuvimo_last_reactions';
export const MAX_RECENT_REACTIONS = 7;
export const DEFAULT_REACTIONS: readonly string[] = ['👍', '❤️', '😂', '🔥', '👀'];

function stored(): string[] | null {
  const value = localGetJson(LAST_REACTIONS_KEY);
  if (!Array.isArray(value) || !value.every((e) => typeof e === 'string' && e.length > 0)) return null;
  return value as string[];
}

/** Newest first, at most seven; the defaults when nothing usable is stored. */
export function readRecentReactions(): string[] {
  return (stored() ?? [...DEFAULT_REACTIONS]).slice(0, MAX_RECENT_REACTIONS);
}

/** Moves the emoji to the front of the recent reactions. */
export function rememberReaction(emoji: unknown): void {
  if (typeof emoji !== 'string' || emoji.length === 0) return;
  const next = [emoji, ...readRecentReactions().filter((e) => e !== emoji)].slice(0, MAX_RECENT_REACTIONS);
  // A refused write leaves the older list in place.
  localSet(LAST_REACTIONS_KEY, JSON.stringify(next));
}
