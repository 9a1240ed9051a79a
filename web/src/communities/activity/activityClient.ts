// The activity client: reads what the user plays or listens to (the desktop shell's detection, or
// the mobile shell's music bridge), turns it into the published list and decides when to send it.
import { invokeCommand } from '../../shell/bridge/invoke';
import { hasMusicBridge, musicRequest, ownPlayerRecord } from './musicBridge';

interface TrackDetails {
  icon?: string;
  track_title?: string;
  artist?: string;
  position_sec?: number | null;
  duration_sec?: number | null;
  cover?: string;
  playback_status?: string;
}

/** One record of the shell's detection. */
export interface DetectedActivity extends TrackDetails {
  activity_type: string;
  activity_name: string;
  started_at: number | null;
}

/** One element of the list sent to the server. */
export interface PublishedActivity extends TrackDetails {
  type: string;
  name: string;
  started_at: number | null;
}

export type CustomActivities = Record<string, string>;

export const REUSE_MS = 1000;
export const WAIT_MS = 4000;
export const TRACK_FIELDS = ['track_title', 'artist', 'position_sec', 'duration_sec', 'cover', 'playback_status'] as const;

const collator = new Intl.Collator();

interface StoredResult {
  key: string;
  at: number;
  list: DetectedActivity[];
}

let lastResult: StoredResult | null = null;
let inFlight: { key: string; promise: Promise<DetectedActivity[] | null> } | null = null;

/** Back to an empty store (tests). */
export function resetActivityFetchForTests(): void {
  lastResult = null;
  inFlight = null;
}

export function requestKey(custom: CustomActivities | null | undefined): string {
  const entries = Object.entries(custom ?? {}).sort(([a], [b]) => collator.compare(a, b));
  return JSON.stringify(entries);
}

function withLimit<T>(promise: Promise<T>, ms: number): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      () => {
        clearTimeout(timer);
        resolve(null);
      },
    );
  });
}

function startRequest(key: string, custom: CustomActivities | null): Promise<DetectedActivity[] | null> {
  const promise = invokeCommand<DetectedActivity[]>('get_current_game_command', { custom }).then(
    (list) => {
      const value = Array.isArray(list) ? list : [];
      lastResult = { key, at: Date.now(), list: value };
      return value;
    },
    () => null,
  );
  const entry = { key, promise };
  inFlight = entry;
  void promise.finally(() => {
    if (inFlight === entry) inFlight = null;
  });
  return promise;
}

async function fetchDesktop(custom: CustomActivities | null): Promise<DetectedActivity[] | null> {
  const key = requestKey(custom);
  if (lastResult && lastResult.key === key && Date.now() - lastResult.at < REUSE_MS) return lastResult.list;
  const pending = inFlight;
  if (pending) {
    const result = await withLimit(pending.promise, WAIT_MS);
    if (result === null) return null;
    if (pending.key !== key) return fetchDesktop(custom);
    return result;
  }
  return withLimit(startRequest(key, custom), WAIT_MS);
}

interface AndroidEntry {
  app_name?: string;
  package_name?: string;
  app_icon?: string | null;
  title?: string | null;
  artist?: string | null;
  cover?: string | null;
  position?: number | null;
  duration?: number | null;
  playing?: boolean;
}

async function fetchAndroid(now = Date.now()): Promise<DetectedActivity[] | null> {
  let answer: { activities?: AndroidEntry[]; appIcon?: string | null };
  try {
    answer = await musicRequest('activities', {});
  } catch {
    return null;
  }
  const entries: AndroidEntry[] = Array.isArray(answer?.activities) ? [...answer.activities] : [];
  const own = ownPlayerRecord();
  if (own) {
    const { metadata, setAt } = own;
    const duration = metadata.duration && metadata.duration > 0 ? metadata.duration : Infinity;
    const elapsed = metadata.playing ? Math.max(0, (now - setAt) / 1000) : 0;
    entries.push({
      app_name: 'Tuvimo',
      package_name: 'app.tuvimo',
      app_icon: answer?.appIcon ?? null,
      title: metadata.title,
      artist: metadata.artist,
      cover: metadata.artwork,
      position: metadata.position == null ? null : Math.min(duration, metadata.position + elapsed),
      duration: metadata.duration,
      playing: metadata.playing,
    });
  }
  return entries.map((entry) => {
    const activity: DetectedActivity = {
      activity_type: 'listening',
      activity_name: entry.app_name ?? '',
      started_at: null,
      position_sec: entry.position ?? null,
      duration_sec: entry.duration && entry.duration > 0 ? entry.duration : null,
      playback_status: entry.playing ? 'playing' : 'paused',
    };
    if (entry.app_icon) activity.icon = entry.app_icon;
    if (entry.title) activity.track_title = entry.title;
    if (entry.artist) activity.artist = entry.artist;
    if (entry.cover) activity.cover = entry.cover;
    return activity;
  });
}

/** What the user does now; null when no answer came in time. */
export function fetchCurrentActivities(custom?: CustomActivities | null): Promise<DetectedActivity[] | null> {
  if (hasMusicBridge()) return fetchAndroid();
  const map = custom && Object.keys(custom).length > 0 ? custom : null;
  return fetchDesktop(map);
}

/** The published form of the kept activities, "listening" first, then by name. */
export function toPublished(
  detected: DetectedActivity[],
  options: { disabledActivityNames: string[]; shareTrackDetails: boolean },
  nowSeconds: number,
): PublishedActivity[] {
  const disabled = new Set(options.disabledActivityNames.map((name) => String(name).toLowerCase()));
  const out: PublishedActivity[] = [];
  for (const activity of detected) {
    if (activity.activity_type !== 'playing' && activity.activity_type !== 'listening') continue;
    const name = activity.activity_name ?? '';
    if (!name.trim() || disabled.has(name.toLowerCase())) continue;
    const details = activity.activity_type !== 'listening' || options.shareTrackDetails;
    const hasPosition = activity.position_sec !== undefined && activity.position_sec !== null;
    const published: PublishedActivity = {
      type: activity.activity_type,
      name,
      started_at:
        activity.activity_type === 'listening' && hasPosition && details ? nowSeconds : (activity.started_at ?? null),
    };
    if (activity.icon) published.icon = activity.icon;
    if (details) {
      for (const field of TRACK_FIELDS) {
        const value = activity[field];
        if (value !== undefined && value !== null) (published as unknown as Record<string, unknown>)[field] = value;
      }
    }
    out.push(published);
  }
  out.sort((a, b) => {
    if (a.type !== b.type) return a.type === 'listening' ? -1 : b.type === 'listening' ? 1 : collator.compare(a.type, b.type);
    return collator.compare(a.name, b.name);
  });
  return out;
}

function withoutMoving(activity: PublishedActivity): string {
  const { position_sec: _position, started_at: _started, ...rest } = activity;
  return JSON.stringify(Object.keys(rest).sort().map((key) => [key, (rest as Record<string, unknown>)[key]]));
}

/** Whether the new list differs enough from the last one sent to send it. */
export function activitiesChanged(last: PublishedActivity[] | null, next: PublishedActivity[], nowSeconds: number): boolean {
  if (!last || last.length !== next.length) return true;
  for (let i = 0; i < next.length; i += 1) {
    const before = last[i];
    const after = next[i];
    if (withoutMoving(before) !== withoutMoving(after)) return true;
    const afterPosition = after.position_sec ?? null;
    const beforePosition = before.position_sec ?? null;
    if (!(after.type === 'listening' && afterPosition !== null)) {
      if (afterPosition !== beforePosition) return true;
      const a = before.started_at ?? null;
      const b = after.started_at ?? null;
      if ((a === null) !== (b === null)) return true;
      if (a !== null && b !== null && Math.abs(a - b) > 10) return true;
      continue;
    }
    if (beforePosition === null) return true;
    let expected = beforePosition;
    const status = before.playback_status;
    if ((status === undefined || status === 'playing') && before.started_at != null) {
      expected += Math.max(0, nowSeconds - before.started_at);
    }
    if (before.duration_sec != null) expected = Math.min(expected, before.duration_sec);
    if (Math.abs(afterPosition - expected) > 2.5) return true;
  }
  return false;
}
