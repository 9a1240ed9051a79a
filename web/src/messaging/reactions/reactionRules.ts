// The rules of a message's reaction bar: the chips' order, what a click does, and the limit of
// distinct emoji on one message.
import { formatNumber, formatTranslation, getCurrentLanguage, translate } from '../../shell/i18n';
import type { ReactionSummary } from '../records';

export const MAX_DISTINCT_REACTIONS = 10;
export const LIMIT_NOTICE_MS = 3000;

/** Largest count first; equal counts by the first reaction's time, a missing time first. */
export function orderReactions(entries: readonly ReactionSummary[]): ReactionSummary[] {
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => {
      if (a.entry.count !== b.entry.count) return b.entry.count - a.entry.count;
      const x = a.entry.first_reacted_at ?? '';
      const y = b.entry.first_reacted_at ?? '';
      if (x !== y) return x < y ? -1 : 1;
      return a.index - b.index;
    })
    .map(({ entry }) => entry);
}

export type ReactionStep = { kind: 'add' | 'remove'; emoji: string } | { kind: 'limit' } | { kind: 'ignore' };

/** What a click on a chip (or a pick) does for this user. */
export function reactionStep(entries: readonly ReactionSummary[], raw: string, userId: number | null): ReactionStep {
  const emoji = raw.trim();
  if (userId === null || !emoji) return { kind: 'ignore' };
  const entry = entries.find((e) => e.emoji === emoji);
  if (!entry) return entries.length >= MAX_DISTINCT_REACTIONS ? { kind: 'limit' } : { kind: 'add', emoji };
  return { kind: entry.user_ids.includes(userId) ? 'remove' : 'add', emoji };
}

/** A server refusal that means the limit, by its wording (the server says it in Russian). */
export const isLimitRefusal = (message: string) => message.includes('10') || message.includes('Максимум');

let noticeTimer: ReturnType<typeof setTimeout> | null = null;

/** The limit notice at the bottom centre of the window for three seconds. */
export function showReactionLimitNotice(): void {
  if (typeof document === 'undefined') return;
  let node = document.querySelector<HTMLDivElement>('.reaction-limit-notice');
  if (!node) {
    node = document.createElement('div');
    node.className = 'reaction-limit-notice';
    node.setAttribute('role', 'status');
    document.body.appendChild(node);
  }
  node.textContent = formatTranslation(translate().messages.reactionLimit, { n: formatNumber(MAX_DISTINCT_REACTIONS, getCurrentLanguage()) });
  if (noticeTimer) clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => {
    noticeTimer = null;
    document.querySelector('.reaction-limit-notice')?.remove();
  }, LIMIT_NOTICE_MS);
}
