// The floating audio player's messages: the state `main` sends to the detached window and the
// actions the window sends back.
import type { AppSettings } from '../core/settings';

export const FLOATING_AUDIO_LABEL = 'floating-audio-player';
export const FLOATING_AUDIO_DATA_EVENT = 'tuvimo:floating-audio-data';
export const FLOATING_AUDIO_ACTION_EVENT = 'tuvimo:floating-audio-action';

export const MAX_ARTWORK_LENGTH = 1_000_000;

export type FloatingAudioTheme = Pick<AppSettings, 'theme' | 'themeTint' | 'themeHighContrast' | 'themeAccent' | 'themeCustomColor'>;

export interface FloatingQueueEntry {
  id: number;
  messageId: number;
  title: string;
  subtitle: string;
  /** The message's time text. */
  createdAt: string;
  /** File size in bytes. */
  size: number;
}

export interface FloatingAudioState {
  /** The token of the current detach. */
  session: string;
  title: string;
  subtitle: string;
  /** Left out when unchanged since the last message; null removes the cover. */
  artwork?: string | null;
  isPlaying: boolean;
  isBuffering: boolean;
  isMuted: boolean;
  currentTime: number;
  duration: number;
  bufferedPercent: number;
  volume: number;
  disableTransparency: boolean;
  theme: FloatingAudioTheme;
  trackId: number;
  messageId: number;
  canPrevious: boolean;
  canNext: boolean;
  /** Left out when its JSON text is unchanged since the last message. */
  queue?: FloatingQueueEntry[];
  queueLoading: boolean;
  queueError: boolean;
  queueMore: boolean;
}

export type FloatingAudioActionType =
  | 'ready'
  | 'presented'
  | 'pause'
  | 'resume'
  | 'stop'
  | 'mute'
  | 'seek'
  | 'volume'
  | 'reattach'
  | 'previous'
  | 'next'
  | 'loadMore'
  | 'select'
  | 'navigate';

export interface FloatingAudioAction {
  type: FloatingAudioActionType;
  session?: string;
  value?: unknown;
  messageId?: unknown;
}

const ACTION_TYPES: ReadonlySet<string> = new Set<FloatingAudioActionType>([
  'ready', 'presented', 'pause', 'resume', 'stop', 'mute', 'seek', 'volume', 'reattach', 'previous', 'next', 'loadMore',
  'select', 'navigate',
]);

export function isFloatingAudioAction(value: unknown): value is FloatingAudioAction {
  return !!value && typeof value === 'object' && ACTION_TYPES.has((value as { type?: unknown }).type as string);
}

/** A cover the window may show: a "data:image/" address (any case) of at most a million characters. */
export function artworkFor(cover: unknown): string | null {
  if (typeof cover !== 'string' || cover.length > MAX_ARTWORK_LENGTH) return null;
  return cover.slice(0, 11).toLowerCase() === 'data:image/' ? cover : null;
}

/** Seconds to seek to, clamped to the track; null when the value is not a finite number. */
export function seekTarget(value: unknown, duration: number): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  const end = Number.isFinite(duration) && duration > 0 ? duration : 0;
  return Math.min(Math.max(value, 0), end);
}

/** A volume from 0 to 1; null when the value is not a finite number. */
export function volumeTarget(value: unknown): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  return Math.min(Math.max(value, 0), 1);
}

/** The track a "select" names; null when its file id or message id is not a safe integer. */
export function selectTarget(value: unknown, messageId: unknown): { id: number; messageId: number | null } | null {
  if (!Number.isSafeInteger(value)) return null;
  if (messageId !== undefined && messageId !== null && !Number.isSafeInteger(messageId)) return null;
  return { id: value as number, messageId: (messageId as number | null | undefined) ?? null };
}
