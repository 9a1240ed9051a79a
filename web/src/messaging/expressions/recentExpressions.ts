// The recently used expressions and pack sections, per account: what the picker's "recent" tab
// and its tab order read, written on every pick (here and in the pack manager).
import { decodeTokenClaims } from '../../shell/api/jwt';
import { localGetJson, localSet } from '../../shell/core/storage';

export type ExpressionKind = 'emoji' | 'sticker';
export interface RecentExpression {
  value: string;
  kind: ExpressionKind;
}

export const RECENT_EXPRESSIONS_KEY = 'tuvimo.recentExpressions.v1:';
export const RECENT_PACKS_KEY = 'tuvimo.recentExpressionPacks.v1:';
export const RECENT_CHANGED_EVENT = 'tuvimo:recent-expressions-changed';
export const RECENT_PER_KIND = 48;
export const RECENT_SECTIONS = 201;

const PICTOGRAPHIC = /\p{Extended_Pictographic}|\u20e3/u;

function isExpressionAddress(value: string, kind: ExpressionKind): boolean {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password || url.search || url.hash || value.includes('?') || value.includes('#')) return false;
  return new RegExp(`^/api/expressions/${kind}/[1-9]\\d*/image$`).test(url.pathname);
}

export function isValidRecent(entry: unknown): entry is RecentExpression {
  if (!entry || typeof entry !== 'object') return false;
  const { value, kind } = entry as { value?: unknown; kind?: unknown };
  if (typeof value !== 'string' || value.length > 2048 || (kind !== 'emoji' && kind !== 'sticker')) return false;
  if (kind === 'emoji' && value.length <= 64 && !value.includes('://') && PICTOGRAPHIC.test(value)) return true;
  return isExpressionAddress(value, kind);
}

/** Valid entries, no duplicates, at most 48 of each kind, most recent first. */
export function cleanRecents(raw: unknown): RecentExpression[] {
  if (!Array.isArray(raw)) return [];
  const seen = new Set<string>();
  const perKind = { emoji: 0, sticker: 0 };
  const out: RecentExpression[] = [];
  for (const entry of raw) {
    if (!isValidRecent(entry)) continue;
    const key = `${entry.kind}\u0000${entry.value}`;
    if (seen.has(key) || perKind[entry.kind] >= RECENT_PER_KIND) continue;
    seen.add(key);
    perKind[entry.kind] += 1;
    out.push({ value: entry.value, kind: entry.kind });
  }
  return out;
}

function cleanSections(raw: unknown): string[] {
  if (!Array.isArray(raw)) return [];
  return [...new Set(raw.filter((s): s is string => typeof s === 'string' && s.length < 2048))].slice(0, RECENT_SECTIONS);
}

export const readRecentExpressions = (owner: string): RecentExpression[] => cleanRecents(localGetJson(RECENT_EXPRESSIONS_KEY + owner));
export const readRecentSections = (owner: string): string[] => cleanSections(localGetJson(RECENT_PACKS_KEY + owner));

/** Puts the expression and its section (a pack key, or "standard") first; invalid ones are ignored. */
export function recordRecentExpression(value: string, kind: ExpressionKind, owner: string, sectionId: string): void {
  const entry = { value, kind };
  if (!isValidRecent(entry)) return;
  const recents = cleanRecents([entry, ...readRecentExpressions(owner)]);
  const sections = cleanSections([sectionId, ...readRecentSections(owner)]);
  // Refused writes keep the older lists.
  localSet(RECENT_EXPRESSIONS_KEY + owner, JSON.stringify(recents));
  localSet(RECENT_PACKS_KEY + owner, JSON.stringify(sections));
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(RECENT_CHANGED_EVENT));
}

/** The current account: the API base, "#" and the user id, or "guest". */
export function expressionOwner(session: { apiBase: string; token: string | null }): string {
  const id = decodeTokenClaims(session.token)?.userId;
  return id === undefined || id === null || id === '' ? 'guest' : `${session.apiBase}#${id}`;
}
