// The profile window's pure parts: the profile answer read with its defaults, the banner colours
// taken from the avatar (or from the user id), the activity order and the featured track, the
// running track position, its time texts, and the links that open a track.
import type { PublishedActivity } from '../activity/activityClient';
import { isRecord } from '../../shell/core/isRecord';

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);

export const STATUSES = ['online', 'idle', 'dnd', 'invisible'] as const;

export interface ProfileData {
  user: { id: number | null; username: string | null; display_name: string | null; host_login: string | null; is_bot: boolean; is_official_bot: boolean; bot_owner_username: string | null; bot_owner_display_name: string | null };
  profile: {
    display_name: string | null;
    avatar_url: string | null;
    banner_url: string | null;
    about_me: string | null;
    privacy_call: string;
    privacy_dm: string;
    privacy_profile: string;
    last_seen_privacy: string;
    last_seen: string | null;
  };
  status: { status: string; custom_text: string | null; custom_emoji: string | null; activities: PublishedActivity[] };
}

const oneOf = (v: unknown, allowed: readonly string[], fallback: string) => (typeof v === 'string' && allowed.includes(v) ? v : fallback);

/** A profile answer with every missing or unknown field read to its default. */
export function readProfileAnswer(answer: unknown): ProfileData {
  const a = isRecord(answer) ? answer : {};
  const u = isRecord(a.user) ? a.user : {};
  const p = isRecord(a.profile) ? a.profile : {};
  const s = isRecord(a.status) ? a.status : {};
  return {
    user: {
      id: typeof u.id === 'number' ? u.id : null,
      username: text(u.username),
      display_name: text(u.display_name),
      host_login: text(u.host_login) || text(u.hostname),
      is_bot: u.is_bot === true,
      is_official_bot: u.is_official_bot === true,
      bot_owner_username: text(u.bot_owner_username),
      bot_owner_display_name: text(u.bot_owner_display_name),
    },
    profile: {
      display_name: text(p.display_name),
      avatar_url: text(p.avatar_url),
      banner_url: text(p.banner_url),
      about_me: text(p.about_me),
      privacy_call: oneOf(p.privacy_call, ['everyone', 'friends', 'noone'], 'everyone'),
      privacy_dm: oneOf(p.privacy_dm, ['everyone', 'friends', 'noone'], 'everyone'),
      privacy_profile: oneOf(p.privacy_profile, ['public', 'servers_only'], 'public'),
      last_seen_privacy: oneOf(p.last_seen_privacy, ['everyone', 'friends', 'nobody'], 'everyone'),
      last_seen: text(p.last_seen),
    },
    status: {
      // Unknown statuses count as offline.
      status: oneOf(s.status, STATUSES, 'invisible'),
      custom_text: text(s.custom_text),
      custom_emoji: text(s.custom_emoji),
      activities: Array.isArray(s.activities) ? (s.activities.filter(isRecord) as unknown as PublishedActivity[]) : [],
    },
  };
}

/** A picture address as a CSS url(): quotes, backslashes and line breaks cannot end it early. */
export const cssUrl = (address: string) => `url("${address.replace(/["\\\n\r]/g, (c) => encodeURIComponent(c))}")`;

// ---------------------------------------------------------------------------------------------
// Banner colours

type Rgb = [number, number, number];
const rgb = ([r, g, b]: Rgb) => `rgb(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)})`;
const darken = ([r, g, b]: Rgb, k: number): Rgb => [r * k, g * k, b * k];
const distance = (a: Rgb, b: Rgb) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

/** The gradient's two colours from RGBA pixels (the avatar at 32 × 32), or null when none count. */
export function bannerColoursFromPixels(pixels: ArrayLike<number>): [string, string] | null {
  const groups = new Map<number, { n: number; sum: Rgb }>();
  for (let i = 0; i + 3 < pixels.length; i += 4) {
    if (pixels[i + 3] < 128) continue;
    const r = pixels[i];
    const g = pixels[i + 1];
    const b = pixels[i + 2];
    const key = ((r >> 5) << 6) | ((g >> 5) << 3) | (b >> 5);
    const group = groups.get(key) ?? { n: 0, sum: [0, 0, 0] as Rgb };
    group.n += 1;
    group.sum = [group.sum[0] + r, group.sum[1] + g, group.sum[2] + b];
    groups.set(key, group);
  }
  // Sorting is stable: equal sizes keep the order they were first met in.
  const means = [...groups.values()].sort((a, b) => b.n - a.n).map((g) => g.sum.map((c) => c / g.n) as Rgb);
  if (means.length === 0) return null;
  const first = means[0];
  const second = means.slice(1).find((m) => distance(m, first) > 65) ?? first;
  return [rgb(darken(first, 0.7)), rgb(darken(second, 0.48))];
}

/** A track cover's tint from RGBA pixels (the cover at 24 × 24): a mean weighted toward vivid pixels. */
export function coverColourFromPixels(pixels: ArrayLike<number>): [number, number, number] | null {
  let weight = 0;
  const sum = [0, 0, 0];
  for (let i = 0; i + 3 < pixels.length; i += 4) {
    if (pixels[i + 3] < 32) continue;
    const [r, g, b] = [pixels[i], pixels[i + 1], pixels[i + 2]];
    const w = 1 + (Math.max(r, g, b) - Math.min(r, g, b)) / 96;
    weight += w;
    sum[0] += r * w;
    sum[1] += g * w;
    sum[2] += b * w;
  }
  if (weight === 0) return null;
  const channel = (v: number) => Math.min(255, Math.max(0, Math.round(v / weight)));
  return [channel(sum[0]), channel(sum[1]), channel(sum[2])];
}

/** The colours of a user without avatar and banner: from the id alone. */
export function bannerColoursFromId(userId: number): [string, string] {
  const hue = (userId * 137.508) % 360;
  const round = (n: number) => Math.round(n * 1000) / 1000;
  return [`hsl(${round(hue)} 35% 32%)`, `hsl(${round((hue + 38) % 360)} 35% 20%)`];
}

// ---------------------------------------------------------------------------------------------
// Activities and the player

const filled = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export const trackKey = (a: PublishedActivity) => `listening-${a.name}-${a.track_title ?? ''}`;

function isFeatured(a: PublishedActivity): boolean {
  return a.type === 'listening' && (!!filled(a.track_title) || !!filled(a.artist) || typeof a.position_sec === 'number' || !!filled(a.cover));
}

/** Listening first; then every activity of the featured track's key before the rest. */
export function orderActivities(list: readonly PublishedActivity[]): { ordered: PublishedActivity[]; featured: PublishedActivity | null } {
  const sorted = [...list.filter((a) => a.type === 'listening'), ...list.filter((a) => a.type !== 'listening')];
  const featured = sorted.find(isFeatured) ?? null;
  if (!featured) return { ordered: sorted, featured: null };
  const key = trackKey(featured);
  return { ordered: [...sorted.filter((a) => trackKey(a) === key), ...sorted.filter((a) => trackKey(a) !== key)], featured };
}

export interface TrackEstimate {
  key: string;
  paused: boolean;
  /** Position in seconds at `at` (ms). */
  position: number;
  at: number;
  duration: number;
}

export const KEEP_ESTIMATE_S = 2.5;

/** The running position of a track, keeping a running estimate that lies within 2.5 s. */
export function estimateTrack(activities: readonly PublishedActivity[], nowMs: number, previous: TrackEstimate | null): TrackEstimate | null {
  const a = activities.find((x) => x.type === 'listening' && filled(x.track_title) && typeof x.duration_sec === 'number' && x.duration_sec > 0 && typeof x.position_sec === 'number');
  if (!a) return null;
  const duration = a.duration_sec as number;
  const paused = a.playback_status === 'paused';
  const start = typeof a.started_at === 'number' && a.started_at > 1e9 ? a.started_at * 1000 : nowMs;
  const clamp = (n: number) => Math.min(Math.max(n, 0), duration);
  const position = paused ? clamp(a.position_sec as number) : clamp((a.position_sec as number) + (nowMs - start) / 1000);
  const key = trackKey(a);
  if (previous && previous.key === key && previous.paused === paused && Math.abs(positionAt(previous, nowMs) - position) <= KEEP_ESTIMATE_S) return previous;
  return { key, paused, position, at: nowMs, duration };
}

/** Where a running estimate stands at `nowMs` (a paused one does not move). */
export function positionAt(e: TrackEstimate, nowMs: number): number {
  return e.paused ? e.position : Math.min(e.duration, e.position + Math.max(0, nowMs - e.at) / 1000);
}

export function formatTrackTime(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export interface TrackLinks {
  /** App links tried first through the shell, then the opener. */
  app: string[];
  /** App links tried only through the opener. */
  openerOnly: string[];
  web: string;
}

/** How a click on the card opens the track; the query is encoded in every link. */
export function trackLinks(player: string, artist: string | undefined, title: string | undefined): TrackLinks {
  const query = [filled(artist), filled(title)].filter(Boolean).join(' ');
  const q = encodeURIComponent(query);
  const name = player.toLowerCase();
  if (name.includes('spotify')) return { app: [`spotify:search:${q}`], openerOnly: [], web: `https://open.spotify.com/search/${q}` };
  if ((name.includes('yandex') && name.includes('music')) || (name.includes('яндекс') && name.includes('музыка'))) {
    return { app: [`yandexmusic://search?text=${q}`, `yandexmusic://search/${q}`, 'yandexmusic://'], openerOnly: [], web: `https://music.yandex.ru/search?text=${q}` };
  }
  if (name.includes('apple') && name.includes('music')) return { app: [], openerOnly: [`music://music.apple.com/search?term=${q}`], web: `https://music.apple.com/search?term=${q}` };
  if (name.includes('vk')) return { app: [], openerOnly: [`vkontakte://audio?q=${q}`], web: `https://vk.com/audio?q=${q}` };
  return { app: [], openerOnly: [], web: `https://www.youtube.com/results?search_query=${q}` };
}
