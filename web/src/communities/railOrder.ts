// The guild rail's order: keys naming a guild on a host, the merge of this host's guilds with the
// other hosts' ones, the stored order and what a drag makes of it.
import type { HostGuildItem } from '../shell/otherHosts';

export interface RailGuild {
  id: number;
  name: string;
  avatar_url?: string | null;
  [key: string]: unknown;
}

export interface RailEntry extends RailGuild {
  railKey: string;
  foreign?: HostGuildItem;
}

export const RAIL_ORDER_PREFIX = 'tuvimo_guild_order:v2:';

export function railKey(host: string, guildId: number): string {
  return JSON.stringify([host.trim().toLowerCase(), guildId]);
}

export function railOrderStorageKey(profile: { home_host?: unknown; hostname?: unknown; origin_user_id?: unknown } | null | undefined): string {
  const host = [profile?.home_host, profile?.hostname].find((v) => typeof v === 'string' && v) as string | undefined;
  const origin = profile?.origin_user_id;
  return `${RAIL_ORDER_PREFIX}${(host ?? '').toLowerCase()}:${origin === undefined || origin === null ? '' : String(origin)}`;
}

/** The stored order: a list of texts, or null when absent or unreadable. */
export function parseStoredOrder(text: string | null): string[] | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((k): k is string => typeof k === 'string') : null;
  } catch {
    return null;
  }
}

export function readStoredOrder(storageKey: string, storage: Pick<Storage, 'getItem'> = localStorage): string[] | null {
  try {
    return parseStoredOrder(storage.getItem(storageKey));
  } catch {
    return null;
  }
}

export function writeStoredOrder(storageKey: string, keys: string[], storage: Pick<Storage, 'setItem'> = localStorage): void {
  try {
    storage.setItem(storageKey, JSON.stringify(keys));
  } catch {
    // a full or refused store keeps the old order; the next merge writes again
  }
}

export interface MergeInput {
  homeHost: string;
  homeGuilds: RailGuild[];
  foreign: HostGuildItem[];
  stored: string[] | null;
  serverOrder: number[] | null;
}

/** The rail's entries in order: other hosts' guilds first, a home guild replacing a twin in place. */
export function mergeRail(input: MergeInput): RailEntry[] {
  const map = new Map<string, RailEntry>();
  for (const item of input.foreign) {
    const key = railKey(item.host.hostname, Number(item.guild.id));
    map.set(key, { ...(item.guild as unknown as RailGuild), id: Number(item.guild.id), name: String(item.guild.name ?? ''), railKey: key, foreign: item });
  }
  for (const guild of input.homeGuilds) {
    const key = railKey(input.homeHost, guild.id);
    map.set(key, { ...guild, railKey: key });
  }
  const preferred = input.stored ?? (input.serverOrder && input.serverOrder.length ? input.serverOrder.map((id) => railKey(input.homeHost, id)) : []);
  const out: RailEntry[] = [];
  const taken = new Set<string>();
  for (const key of [...preferred, ...map.keys()]) {
    if (taken.has(key)) continue;
    taken.add(key);
    const entry = map.get(key);
    if (entry) out.push(entry);
  }
  return out;
}

/** The stored order after a merge: the stored keys, then shown keys not stored yet. */
export function extendStoredOrder(stored: string[] | null, shown: string[]): string[] {
  const base = stored ?? [];
  const have = new Set(base);
  return [...base, ...shown.filter((k) => !have.has(k))];
}

/** Moves `from` to where `to` stands (the entries between shift by one); null when nothing moves. */
export function moveEntry<T extends { railKey: string }>(entries: T[], from: string, to: string): T[] | null {
  if (from === to) return null;
  const a = entries.findIndex((e) => e.railKey === from);
  const b = entries.findIndex((e) => e.railKey === to);
  if (a < 0 || b < 0) return null;
  const next = entries.slice();
  const [moved] = next.splice(a, 1);
  next.splice(b, 0, moved!);
  return next;
}

/**
 * The stored order after a drag: stored keys of guilds not on the rail keep their slots; the
 * slots of shown keys take the new shown order.
 */
export function reorderStored(stored: string[] | null, shownAfter: string[]): string[] {
  const all = extendStoredOrder(stored, shownAfter);
  const shown = new Set(shownAfter);
  let next = 0;
  return all.map((key) => (shown.has(key) ? shownAfter[next++]! : key));
}

export function badgeText(count: number): string {
  return count > 99 ? '99+' : String(count);
}

/** The rail's initials when there is no avatar. */
export function initials(name: string): string {
  return [...name.trim()].slice(0, 2).join('').toUpperCase();
}

/** The pill at the rail entry's left edge. */
export function pillHeight(selected: boolean, mentions: number, unread: number): 0 | 8 | 20 | 40 {
  if (selected) return 40;
  if (mentions > 0) return 20;
  return unread > 0 ? 8 : 0;
}

export interface RailGesture {
  pointer: 'mouse' | 'touch' | 'pen';
  /** Distance moved from the press, in pixels. */
  moved: number;
  /** How long the pointer has been down, in milliseconds. */
  heldMs: number;
}

export const DRAG_SLOP = 7;
export const TOUCH_HOLD_MS = 380;

/** Whether a press has become a drag ("drag"), is still pending, or was given up for a scroll. */
export function gestureState(g: RailGesture): 'pending' | 'drag' | 'cancel' {
  if (g.pointer === 'mouse') return g.moved > DRAG_SLOP ? 'drag' : 'pending';
  if (g.heldMs >= TOUCH_HOLD_MS) return 'drag';
  return g.moved > DRAG_SLOP ? 'cancel' : 'pending';
}

/** The target index of a drag: the origin plus the rounded steps moved, within the list. */
export function dragTarget(origin: number, offset: number, step: number, length: number): number {
  const n = origin + Math.round(offset / step);
  return Math.max(0, Math.min(length - 1, n));
}

/** Near an edge of the rail during a drag, the scroll of one animation frame: 7 px, up or down. */
export function edgeScrollStep(pointerY: number, top: number, bottom: number, edge = 32, step = 7): number {
  if (pointerY < top + edge) return -step;
  if (pointerY > bottom - edge) return step;
  return 0;
}

/**
 * The guild a load opens first: the first rail entry; on a phone the entry it last opened in this
 * session, else the home guild opened last, else the first entry.
 */
export function firstPick(rail: RailEntry[], phone: { lastKey: string | null; lastGuildId: number | null } | null): RailEntry | undefined {
  if (!phone) return rail[0];
  return rail.find((e) => e.railKey === phone.lastKey) ?? rail.find((e) => !e.foreign && e.id === phone.lastGuildId) ?? rail[0];
}
