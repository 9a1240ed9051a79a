// The presence of other users as the chat view keeps it: statuses, the custom statuses of guild
// members and of message authors, and activities, for the signed-in session. Live
// "status-updated" statuses are applied once a second in one update; custom statuses carry a
// generation per user so that a fetch answered after a live update does not overwrite it.
import { api } from '../../shell/api/api';
import { snapshotScope } from '../../shell/api/snapshotCache';
import type { WsEnvelope } from '../../shell/api/socket';
import { renameAuthor } from '../../messaging/liveUpdates';
import type { PublishedActivity } from '../activity/activityClient';
import { isRecord } from '../../shell/core/isRecord';

export interface CustomStatus {
  custom_text: string | null;
  custom_emoji: string | null;
}

export interface PresenceState {
  statuses: Readonly<Record<string, string>>;
  memberCustom: Readonly<Record<string, CustomStatus>>;
  authorCustom: Readonly<Record<string, CustomStatus>>;
  activities: Readonly<Record<string, PublishedActivity[]>>;
}

export const STATUS_BATCH_MS = 1000;
export const WS_STATUS_EVENT = 'wsStatusUpdated';

const EMPTY: PresenceState = { statuses: {}, memberCustom: {}, authorCustom: {}, activities: {} };

let state: PresenceState = EMPTY;
let scope: string | null = null;
const generations = new Map<string, number>();
const pending = new Map<string, string>();
let flushTimer: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<() => void>();

const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);

function emit(): void {
  for (const listener of [...listeners]) listener();
}

/** The maps belong to one session: another server or account starts them empty. */
function ensureScope(): string {
  const now = snapshotScope();
  if (now !== scope) {
    scope = now;
    state = EMPTY;
    generations.clear();
    pending.clear();
    if (flushTimer) clearTimeout(flushTimer);
    flushTimer = null;
  }
  return now;
}

function update(next: Partial<PresenceState>): void {
  state = { ...state, ...next };
  emit();
}

export function getPresence(): PresenceState {
  ensureScope();
  return state;
}

export function subscribePresence(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function statusOf(userId: number | string): string | null {
  return getPresence().statuses[String(userId)] ?? null;
}

/** Statuses to merge at once (only the entries that differ make an update). */
export function mergeStatuses(statuses: Record<string, string>): void {
  ensureScope();
  const changed = Object.entries(statuses).filter(([id, status]) => state.statuses[id] !== status);
  if (changed.length === 0) return;
  update({ statuses: { ...state.statuses, ...Object.fromEntries(changed) } });
}

function flush(): void {
  flushTimer = null;
  const batch = Object.fromEntries(pending);
  pending.clear();
  mergeStatuses(batch);
}

/** The members' custom statuses start afresh with another guild. */
export function clearMemberCustomStatuses(): void {
  ensureScope();
  if (Object.keys(state.memberCustom).length > 0) update({ memberCustom: {} });
}

/** "status-updated": the status batched, custom status and activities at once, then "wsStatusUpdated". */
export function handleStatusUpdated(data: unknown): void {
  if (!isRecord(data)) return;
  const id = typeof data.user_id === 'number' || typeof data.user_id === 'string' ? String(data.user_id) : null;
  if (id === null) return;
  ensureScope();
  if (typeof data.status === 'string') {
    pending.set(id, data.status);
    if (!flushTimer) flushTimer = setTimeout(flush, STATUS_BATCH_MS);
  }
  const next: Partial<PresenceState> = {};
  if ('custom_text' in data || 'custom_emoji' in data) {
    generations.set(id, (generations.get(id) ?? 0) + 1);
    const merged = (prev: CustomStatus | undefined): CustomStatus => ({
      custom_text: 'custom_text' in data ? textOrNull(data.custom_text) : (prev?.custom_text ?? null),
      custom_emoji: 'custom_emoji' in data ? textOrNull(data.custom_emoji) : (prev?.custom_emoji ?? null),
    });
    next.memberCustom = { ...state.memberCustom, [id]: merged(state.memberCustom[id]) };
    next.authorCustom = { ...state.authorCustom, [id]: merged(state.authorCustom[id]) };
  }
  if ('activities' in data) {
    next.activities = { ...state.activities, [id]: Array.isArray(data.activities) ? (data.activities as PublishedActivity[]) : [] };
  }
  if (Object.keys(next).length > 0) update(next);
  window.dispatchEvent(new CustomEvent(WS_STATUS_EVENT, { detail: data }));
}

export function handlePresenceFrame(message: WsEnvelope): void {
  if (message.data === undefined || message.data === null) return;
  if (message.type === 'status-updated') handleStatusUpdated(message.data);
  else if (message.type === 'profile-updated') {
    renameAuthor(message.data);
    window.dispatchEvent(new CustomEvent('tuvimo:profile-updated', { detail: message.data }));
  }
}

interface OnlineAnswer {
  status?: unknown;
  custom_status?: unknown;
  activity?: unknown;
}

/**
 * One online-status request for a list of users; the answer is merged unless the session
 * changed meanwhile or `current()` says the list is no longer on screen.
 */
export async function loadPresence(
  userIds: readonly number[],
  target: 'members' | 'authors' | 'history',
  current: () => boolean = () => true,
): Promise<void> {
  const ids = [...new Set(userIds.filter((id) => Number.isSafeInteger(id) && id > 0))];
  if (ids.length === 0) return;
  const at = ensureScope();
  const started = new Map(ids.map((id) => [String(id), generations.get(String(id)) ?? 0]));
  let answer: OnlineAnswer;
  try {
    answer = (await api.getUsersOnlineStatus<OnlineAnswer>(ids)) ?? {};
  } catch {
    return; // presence stays as it was
  }
  if (snapshotScope() !== at || scope !== at || !current()) return;
  const statuses = isRecord(answer.status) ? answer.status : {};
  const next: Partial<PresenceState> = {};
  if (target !== 'authors') {
    const merged: Record<string, string> = {};
    for (const id of ids) {
      const value = statuses[String(id)];
      if (typeof value === 'string') merged[String(id)] = value;
      else if (target === 'history') merged[String(id)] = 'invisible';
    }
    mergeStatuses(merged);
  }
  if (target !== 'history' && isRecord(answer.custom_status)) {
    const key = target === 'members' ? 'memberCustom' : 'authorCustom';
    const map = { ...state[key] };
    let changed = false;
    for (const [id, value] of Object.entries(answer.custom_status)) {
      if (!started.has(id) || (generations.get(id) ?? 0) !== started.get(id) || !isRecord(value)) continue;
      map[id] = { custom_text: textOrNull(value.custom_text), custom_emoji: textOrNull(value.custom_emoji) };
      changed = true;
    }
    if (changed) next[key] = map;
  }
  if (target === 'members') {
    const activity = isRecord(answer.activity) ? answer.activity : {};
    const map = { ...state.activities };
    for (const id of ids) {
      const entry = activity[String(id)];
      map[String(id)] = isRecord(entry) && Array.isArray(entry.activities) ? (entry.activities as PublishedActivity[]) : [];
    }
    next.activities = map;
  }
  if (Object.keys(next).length > 0) update(next);
}

export function resetPresenceForTests(): void {
  scope = null;
  ensureScope();
  listeners.clear();
}
