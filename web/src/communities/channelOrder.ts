// The channel list's order: groups (root first, then categories), pins, drops of channels and
// categories, the fold record, and voice participants as the list shows them.

export interface VoiceParticipant {
  id: number;
  username?: string | null;
  display_name?: string | null;
  avatar_url?: string | null;
  muted?: boolean;
  deafened?: boolean;
  streaming?: boolean;
  camera_on?: boolean;
  stream_preview?: string | null;
}

export interface Channel {
  id: number;
  guild_id: number | null;
  name: string;
  type: 'text' | 'voice' | 'public_link' | string;
  category_id: number | null;
  position: number;
  created_at?: string | null;
  user_limit?: number | null;
  linked_public_id?: number | null;
  voice_participant_count?: number;
  voice_participants?: VoiceParticipant[];
  settings?: Record<string, unknown>;
  [key: string]: unknown;
}

export interface Category {
  id: number;
  guild_id?: number;
  name: string;
  position: number;
  created_at?: string | null;
}

export const ROOT = 'root';
export type GroupKey = typeof ROOT | number;

export interface Group {
  key: GroupKey;
  category: Category | null;
  channels: Channel[];
}

const pos = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const time = (v: unknown) => (typeof v === 'string' ? v : '');

export function sortCategories(categories: Category[]): Category[] {
  return categories.map((c, i) => ({ c, i })).sort((a, b) => pos(a.c.position) - pos(b.c.position) || a.i - b.i).map((x) => x.c);
}

function sortGroup(channels: Channel[], pinned: number[]): Channel[] {
  const pinIndex = new Map(pinned.map((id, i) => [id, i]));
  return channels.slice().sort((a, b) => {
    const pa = pinIndex.get(a.id);
    const pb = pinIndex.get(b.id);
    if (pa !== undefined || pb !== undefined) return (pa ?? Infinity) - (pb ?? Infinity);
    return pos(a.position) - pos(b.position) || time(a.created_at).localeCompare(time(b.created_at));
  });
}

/** Root (only with channels), then every category in order; channels of unknown categories are left out. */
export function groupChannels(channels: Channel[], categories: Category[], pinned: number[] = []): Group[] {
  const sorted = sortCategories(categories);
  const root = sortGroup(channels.filter((c) => c.category_id === null || c.category_id === undefined), pinned);
  const groups: Group[] = root.length ? [{ key: ROOT, category: null, channels: root }] : [];
  for (const category of sorted) groups.push({ key: category.id, category, channels: sortGroup(channels.filter((c) => c.category_id === category.id), pinned) });
  return groups;
}

/** Groups for a drop: like `groupChannels` but root always present (an empty root takes drops). */
function allGroups(channels: Channel[], categories: Category[], pinned: number[]): Group[] {
  const groups = groupChannels(channels, categories, pinned);
  return groups[0]?.key === ROOT ? groups : [{ key: ROOT, category: null, channels: [] }, ...groups];
}

export interface DropTarget {
  group: GroupKey;
  index: number;
}

/** Where a pointer over a group's channel block drops: whole pitches from its top, within the block. */
export function dropIndex(pointerY: number, blockTop: number, pitch: number, length: number): number {
  return Math.max(0, Math.min(length, Math.floor((pointerY - blockTop) / pitch)));
}

/** The row pitch of the list for a density: 24 px plus twice the row spacing. */
export function rowPitch(density: 'spacious' | 'cozy' | 'compact' | string): number {
  return 24 + 2 * (density === 'spacious' ? 12 : density === 'compact' ? 2 : 6);
}

export interface ChannelDrop {
  channels: Channel[];
  body: { channels: { id: number; position: number; category_id: number | null }[]; categories: { id: number; position: number }[] };
}

/**
 * A channel dropped on a target: within its own group at the index (after removal), into another
 * group at its top. Every group is renumbered from 0; null when nothing changes.
 */
export function applyChannelDrop(channels: Channel[], categories: Category[], pinned: number[], channelId: number, target: DropTarget): ChannelDrop | null {
  const groups = allGroups(channels, categories, pinned);
  const from = groups.find((g) => g.channels.some((c) => c.id === channelId));
  const to = groups.find((g) => g.key === target.group);
  if (!from || !to) return null;
  const origin = from.channels.findIndex((c) => c.id === channelId);
  const moving = from.channels[origin]!;
  if (from === to && target.index === origin) return null;
  from.channels.splice(origin, 1);
  if (from === to) to.channels.splice(Math.min(target.index, to.channels.length), 0, moving);
  else to.channels.unshift({ ...moving, category_id: to.key === ROOT ? null : to.key });
  const next: Channel[] = [];
  for (const group of groups) group.channels.forEach((c, i) => next.push({ ...c, position: i, category_id: group.key === ROOT ? null : group.key }));
  return {
    channels: next,
    body: {
      channels: next.map((c) => ({ id: c.id, position: c.position, category_id: c.category_id })),
      categories: sortCategories(categories).map((c) => ({ id: c.id, position: pos(c.position) })),
    },
  };
}

/** The insertion index of a category drag from where the pointer is. */
export function categoryInsertIndex(over: { kind: 'root' } | { kind: 'category'; index: number; upperHalf: boolean } | { kind: 'outside' }, count: number): number {
  if (over.kind === 'root') return 0;
  if (over.kind === 'outside') return count;
  return over.upperHalf ? over.index : over.index + 1;
}

/** Categories after a drag to an insertion index, renumbered from 0; null when nothing moves. */
export function applyCategoryDrop(categories: Category[], categoryId: number, insertAt: number): Category[] | null {
  const sorted = sortCategories(categories);
  const from = sorted.findIndex((c) => c.id === categoryId);
  if (from < 0) return null;
  const target = insertAt > from ? insertAt - 1 : insertAt;
  if (target === from) return null;
  const [moved] = sorted.splice(from, 1);
  sorted.splice(Math.max(0, Math.min(sorted.length, target)), 0, moved!);
  return sorted.map((c, i) => ({ ...c, position: i }));
}

// ---------------------------------------------------------------------------------------------
// Folding

export const COLLAPSE_PREFIX = 'tuvimo_channel_categories_collapse_';

export function readCollapsed(guildId: number, storage: Pick<Storage, 'getItem'> = localStorage): Record<string, boolean> {
  try {
    const value: unknown = JSON.parse(storage.getItem(`${COLLAPSE_PREFIX}${guildId}`) ?? 'null');
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    const out: Record<string, boolean> = {};
    for (const [key, folded] of Object.entries(value)) if (folded === true) out[key] = true;
    return out;
  } catch {
    return {};
  }
}

export function toggleCollapsed(guildId: number, current: Record<string, boolean>, key: GroupKey, storage: Pick<Storage, 'setItem'> = localStorage): Record<string, boolean> {
  const name = String(key);
  const next = { ...current };
  if (next[name]) delete next[name];
  else next[name] = true;
  try {
    storage.setItem(`${COLLAPSE_PREFIX}${guildId}`, JSON.stringify(next));
  } catch {
    // folding still works for this run
  }
  return next;
}

// ---------------------------------------------------------------------------------------------
// Voice

const collator = typeof Intl !== 'undefined' ? new Intl.Collator(undefined, { sensitivity: 'base', numeric: true }) : null;
const nameOf = (p: VoiceParticipant) => String(p.display_name || p.username || '').trim();

/** Ids above 0, the last entry of an id winning, sorted by name (digits as numbers), ties by id. */
export function normalizeParticipants(list: unknown): VoiceParticipant[] {
  if (!Array.isArray(list)) return [];
  const byId = new Map<number, VoiceParticipant>();
  for (const item of list) {
    if (!item || typeof item !== 'object') continue;
    const id = Number((item as VoiceParticipant).id);
    if (!Number.isSafeInteger(id) || id <= 0) continue;
    byId.delete(id);
    byId.set(id, { ...(item as VoiceParticipant), id });
  }
  return [...byId.values()].sort((a, b) => (collator ? collator.compare(nameOf(a), nameOf(b)) : nameOf(a).localeCompare(nameOf(b))) || a.id - b.id);
}

/** "03/10" with a limit, "3" without; empty when nobody is in a channel without a limit. */
export function participantCountText(count: number, limit: number | null | undefined): string {
  const two = (n: number) => String(n).padStart(2, '0');
  if (typeof limit === 'number' && limit > 0) return `${two(count)}/${two(limit)}`;
  return count > 0 ? two(count) : '';
}

export interface VoiceActivity {
  hasVoice: boolean;
  hasStreaming: boolean;
  hasVideo: boolean;
}

export function voiceActivity(channels: Record<string, VoiceParticipant[]>): VoiceActivity {
  const all = Object.values(channels).flat();
  return { hasVoice: all.length > 0, hasStreaming: all.some((p) => p.streaming === true), hasVideo: all.some((p) => p.camera_on === true) };
}
