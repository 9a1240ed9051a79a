// The member list's pure parts: search, grouping by hoisted role and presence, the entry
// offsets of the fixed-height layout with the visible window, the activity line and the
// elapsed time of a game.
import type { PublishedActivity } from '../activity/activityClient';

export const MEMBER_HEIGHT = 58;
export const LINE_HEIGHT = 32;
export const OVERSCAN_PX = 280;

export interface MemberRole {
  id: number;
  name: string;
  color?: string | null;
  priority?: number | null;
  display_in_list?: boolean | null;
}

export interface ListMember {
  user_id: number;
  username?: string | null;
  display_name?: string | null;
  nickname?: string | null;
  avatar_url?: string | null;
  banner_url?: string | null;
  roles?: MemberRole[] | null;
  is_bot?: boolean;
  bot_official?: boolean;
  host_login?: string | null;
  hostname?: string | null;
  home_host?: string | null;
}

export type ListEntry =
  | { kind: 'heading'; key: string; text: string; color?: string | null }
  | { kind: 'member'; key: string; member: ListMember }
  | { kind: 'line'; key: string; text: string };

export interface GroupTexts {
  online: string;
  offline: string;
  nothingFound: string;
  noMembers: string;
  noMembersOnline: string;
}

const lower = (v: string | null | undefined) => (v ?? '').toLowerCase();

export function matchesSearch(member: ListMember, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return lower(member.nickname).includes(q) || lower(member.display_name).includes(q) || lower(member.username).includes(q);
}

/** The listed role of the highest priority (the first met on a tie), or null. */
export function hoistedRole(member: ListMember): MemberRole | null {
  let best: MemberRole | null = null;
  for (const role of member.roles ?? []) {
    if (!role || role.display_in_list === false) continue;
    if (!best || (role.priority ?? 0) > (best.priority ?? 0)) best = role;
  }
  return best;
}

// Unknown statuses count as offline, like a missing one or "invisible".
const PRESENT = new Set(['online', 'idle', 'dnd']);
export const isPresent = (status: string | undefined | null) => !!status && PRESENT.has(status);
const isOffline = (status: string | undefined | null) => !isPresent(status);

/** Role groups by priority, then online (when needed), then offline (always). */
export function buildMemberEntries(
  members: readonly ListMember[],
  statuses: Readonly<Record<string, string>>,
  search: string,
  texts: GroupTexts,
): ListEntry[] {
  const searching = search.trim() !== '';
  const shown = members.filter((m) => matchesSearch(m, search));
  if (shown.length === 0) return [{ kind: 'line', key: 'empty', text: searching ? texts.nothingFound : texts.noMembers }];

  const roleGroups = new Map<number, { role: MemberRole; members: ListMember[] }>();
  const online: ListMember[] = [];
  const offline: ListMember[] = [];
  for (const m of shown) {
    if (isOffline(statuses[String(m.user_id)])) {
      offline.push(m);
      continue;
    }
    const role = hoistedRole(m);
    if (!role) {
      online.push(m);
      continue;
    }
    const group = roleGroups.get(role.id) ?? { role, members: [] };
    group.members.push(m);
    roleGroups.set(role.id, group);
  }

  const entries: ListEntry[] = [];
  const push = (prefix: string, list: ListMember[]) => {
    for (const m of list) entries.push({ kind: 'member', key: `${prefix}:${m.user_id}`, member: m });
  };
  // Map order is first-met order, so equal priorities keep it (sort is stable).
  const groups = [...roleGroups.values()].sort((a, b) => (b.role.priority ?? 0) - (a.role.priority ?? 0));
  for (const g of groups) {
    entries.push({ kind: 'heading', key: `role:${g.role.id}`, text: `${g.role.name} — ${g.members.length}`, color: g.role.color ?? null });
    push(`role${g.role.id}`, g.members);
  }
  if (online.length > 0 || groups.length === 0) {
    entries.push({ kind: 'heading', key: 'online', text: `${texts.online} — ${online.length}` });
    push('online', online);
  }
  if (online.length === 0 && groups.length === 0) entries.push({ kind: 'line', key: 'none-online', text: texts.noMembersOnline });
  entries.push({ kind: 'heading', key: 'offline', text: `${texts.offline} — ${offline.length}` });
  push('offline', offline);
  return entries;
}

export const entryHeight = (e: ListEntry) => (e.kind === 'member' ? MEMBER_HEIGHT : LINE_HEIGHT);

/** Running offsets: offsets[i] is the top of entry i, offsets[n] the total height. */
export function entryOffsets(entries: readonly ListEntry[]): number[] {
  const offsets = new Array<number>(entries.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < entries.length; i++) offsets[i + 1] = offsets[i] + entryHeight(entries[i]);
  return offsets;
}

/** Index of the last entry whose top is at or above `y`. */
function entryAt(offsets: readonly number[], y: number): number {
  let lo = 0;
  let hi = offsets.length - 2;
  if (hi < 0) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The entries to draw [start, end) for a viewport at `scrollTop` of `height` pixels. */
export function visibleRange(offsets: readonly number[], scrollTop: number, height: number): [number, number] {
  const count = offsets.length - 1;
  if (count <= 0) return [0, 0];
  const start = Math.max(0, entryAt(offsets, scrollTop - OVERSCAN_PX) - 1);
  const end = Math.min(count, entryAt(offsets, scrollTop + height + OVERSCAN_PX) + 3);
  return [start, end];
}

/** The scroll position that shows entry `index`, or null when it is visible already. */
export function scrollToShow(offsets: readonly number[], index: number, scrollTop: number, height: number): number | null {
  const top = offsets[index];
  const bottom = offsets[index + 1];
  if (top === undefined || bottom === undefined) return null;
  if (top < scrollTop) return Math.max(0, top - 12);
  if (bottom > scrollTop + height) return Math.max(0, bottom - height);
  return null;
}

/** Seconds since `startedAt` (seconds since 1970) as "< 1м", "5м", "1ч" or "1ч 1м". */
export function formatActivityElapsed(startedAt: number, nowMs = Date.now()): string {
  const s = Math.max(0, Math.floor(nowMs / 1000 - startedAt));
  if (s < 60) return '< 1м';
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}м`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h}ч` : `${h}ч ${r}м`;
}

const filled = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** The activity a member row names: a listening one with track words first. */
export function featuredActivity(activities: readonly PublishedActivity[] | undefined): PublishedActivity | null {
  const list = (activities ?? []).filter((a) => a && typeof a === 'object');
  const listening = list.filter((a) => a.type === 'listening');
  return listening.find((a) => filled(a.track_title) || filled(a.artist)) ?? listening[0] ?? list[0] ?? null;
}

export interface ActivityLine {
  icon: string;
  label: string;
  text: string;
}

/** The second line of a member row, or null without an activity. */
export function activityLine(activity: PublishedActivity | null, labels: { playing: string; listening: string }, nowMs = Date.now()): ActivityLine | null {
  if (!activity) return null;
  const icon = filled(activity.icon) || '?';
  if (activity.type === 'listening') {
    const title = filled(activity.track_title);
    const artist = filled(activity.artist);
    const text = title && artist ? `${artist} — ${title}` : title || activity.name;
    return { icon, label: `${labels.listening}:`, text };
  }
  const started = typeof activity.started_at === 'number' && activity.started_at > 0 ? activity.started_at : null;
  return { icon, label: `${labels.playing}:`, text: started === null ? activity.name : `${activity.name} · ${formatActivityElapsed(started, nowMs)}` };
}

/** The name a row shows (nickname, display name, user name), else `noName`. */
export function memberName(m: ListMember, noName: string): string {
  return filled(m.nickname) || filled(m.display_name) || filled(m.username) || noName;
}
