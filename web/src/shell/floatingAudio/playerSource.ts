// The seam to the chat's audio player, which the messaging layer owns: it registers a source with
// the player's state and operations here. Until it does, a stand-in player with no track keeps the
// floating window closed.

export interface PlayerTrack {
  /** The audio file's id. */
  id: number;
  messageId: number;
  title?: string | null;
  artist?: string | null;
  senderName?: string | null;
  fileName?: string | null;
  chatName?: string | null;
  /** The cover image address. */
  cover?: string | null;
}

export interface PlayerQueueItem {
  id: number;
  messageId: number;
  title?: string | null;
  artist?: string | null;
  senderName?: string | null;
  fileName?: string | null;
  createdAt: string;
  size: number;
}

export interface PlayerSnapshot {
  track: PlayerTrack | null;
  isPlaying: boolean;
  isBuffering: boolean;
  isMuted: boolean;
  currentTime: number;
  duration: number;
  bufferedPercent: number;
  volume: number;
  queue: {
    items: PlayerQueueItem[];
    loading: boolean;
    error: boolean;
    more: boolean;
    canPrevious: boolean;
    canNext: boolean;
  };
}

export interface PlayerSource {
  getSnapshot(): PlayerSnapshot;
  /** Calls the listener after every change of the snapshot; answers the unsubscribe function. */
  subscribe(listener: () => void): () => void;
  pause(): void;
  resume(): void;
  stop(): void;
  toggleMute(): void;
  seek(seconds: number): void;
  setVolume(volume: number): void;
  /** Opens the current track's message in the chat view. */
  navigateToCurrentTrack(): void;
  previous(): void;
  next(): void;
  loadMore(): void;
  /** Plays that track, or pauses or resumes it when it is the current one. */
  select(id: number, messageId: number | null): void;
}

export const IDLE_SNAPSHOT: PlayerSnapshot = Object.freeze({
  track: null,
  isPlaying: false,
  isBuffering: false,
  isMuted: false,
  currentTime: 0,
  duration: 0,
  bufferedPercent: 0,
  volume: 1,
  queue: Object.freeze({ items: [], loading: false, error: false, more: false, canPrevious: false, canNext: false }),
}) as PlayerSnapshot;

const noop = () => undefined;

/** Nothing playing, nothing to do. */
export const standInPlayerSource: PlayerSource = {
  getSnapshot: () => IDLE_SNAPSHOT,
  subscribe: () => noop,
  pause: noop,
  resume: noop,
  stop: noop,
  toggleMute: noop,
  seek: noop,
  setVolume: noop,
  navigateToCurrentTrack: noop,
  previous: noop,
  next: noop,
  loadMore: noop,
  select: noop,
};

let registered: PlayerSource = standInPlayerSource;
const changeListeners = new Set<() => void>();

/** The messaging layer's player; answers the function that takes it back out. */
export function registerPlayerSource(source: PlayerSource): () => void {
  registered = source;
  for (const listener of changeListeners) listener();
  return () => {
    if (registered !== source) return;
    registered = standInPlayerSource;
    for (const listener of changeListeners) listener();
  };
}

export function getPlayerSource(): PlayerSource {
  return registered;
}

export function onPlayerSourceChange(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => changeListeners.delete(listener);
}
