// The mobile shell's music bridge (`TuvimoMusic`) and the client's own player record: on Android
// these are the sources of "listening" activities.

export const MUSIC_RESULT_EVENT = 'tuvimo:music-result';
export const MUSIC_ACTIVITY_CHANGED_EVENT = 'tuvimo:music-activity-changed';
export const MUSIC_TIMEOUT_MS = 6000;

interface MusicBridge {
  request: (id: string, method: string, argsJson: string) => void;
}

declare global {
  interface Window {
    TuvimoMusic?: Partial<MusicBridge>;
  }
}

let counter = 0;

function bridge(): MusicBridge | null {
  const candidate = typeof window === 'undefined' ? undefined : window.TuvimoMusic;
  return candidate && typeof candidate.request === 'function' ? (candidate as MusicBridge) : null;
}

/** True on Android: the mobile shell put the music bridge on the page. */
export function hasMusicBridge(): boolean {
  return bridge() !== null;
}

/** One bridge call; rejects "Android music unavailable" without the bridge, "… timed out" after 6 s. */
export function musicRequest<T = unknown>(method: string, args: unknown = {}): Promise<T> {
  const target = bridge();
  if (!target) return Promise.reject(new Error('Android music unavailable'));
  const id = `music-${Date.now()}-${++counter}`;
  return new Promise<T>((resolve, reject) => {
    const onResult = (event: Event) => {
      const detail = (event as CustomEvent).detail as { id?: unknown; result?: unknown; error?: unknown } | null;
      if (!detail || detail.id !== id) return;
      finish();
      if (detail.error !== undefined) reject(new Error(String(detail.error)));
      else resolve(detail.result as T);
    };
    const timer = setTimeout(() => {
      finish();
      reject(new Error('Android music timed out'));
    }, MUSIC_TIMEOUT_MS);
    function finish() {
      clearTimeout(timer);
      window.removeEventListener(MUSIC_RESULT_EVENT, onResult);
    }
    window.addEventListener(MUSIC_RESULT_EVENT, onResult);
    try {
      target.request(id, method, JSON.stringify(args ?? {}));
    } catch (error) {
      finish();
      reject(error instanceof Error ? error : new Error(String(error)));
    }
  });
}

export interface OwnPlayerMetadata {
  title?: string | null;
  artist?: string | null;
  artwork?: string | null;
  position?: number | null;
  duration?: number | null;
  playing: boolean;
}

let ownPlayer: { metadata: OwnPlayerMetadata; setAt: number } | null = null;

/** Set by the client's audio player; announces a change of title, artist, playing flag or artwork. */
export function setOwnPlayerMetadata(metadata: OwnPlayerMetadata | null, now = Date.now()): void {
  const before = ownPlayer?.metadata ?? null;
  ownPlayer = metadata ? { metadata: { ...metadata }, setAt: now } : null;
  const same =
    (before?.title ?? null) === (metadata?.title ?? null) &&
    (before?.artist ?? null) === (metadata?.artist ?? null) &&
    (before?.playing ?? null) === (metadata?.playing ?? null) &&
    (before?.artwork ?? null) === (metadata?.artwork ?? null);
  if (!same && typeof window !== 'undefined') window.dispatchEvent(new Event(MUSIC_ACTIVITY_CHANGED_EVENT));
}

export function ownPlayerRecord(): { metadata: OwnPlayerMetadata; setAt: number } | null {
  return ownPlayer;
}
