// The page's one audio player without React: a single hidden media element, the current track
// and its events, the voice-message queue, the remembered last music track, volume, the pause
// while a recording runs and the system media controls. The provider wraps it for components.
import { getFileUrl } from './fileAddress';
import { scopedCacheKey } from '../markup';
import { getChatCacheAccount } from '../../shell/api/snapshotCache';

export interface AudioTrack {
  id: number;
  kind: 'music' | 'voice';
  fileName: string;
  fileSize: number;
  mimeType: string;
  url: string;
  chatId?: number;
  publicId?: number;
  chatName?: string;
  messageId?: number;
  senderName?: string;
  duration?: number;
  title?: string;
  artist?: string;
  album?: string;
  artwork?: string;
}

export interface AudioPlayerState {
  currentTrack: AudioTrack | null;
  isPlaying: boolean;
  currentTime: number;
  duration: number;
  isBuffering: boolean;
  bufferedPercent: number;
  volume: number;
  isMuted: boolean;
}

/** The subset of a media element the player drives (a real video element in the page). */
export interface MediaElementLike extends EventTarget {
  src: string;
  currentTime: number;
  readonly duration: number;
  readonly paused: boolean;
  readonly readyState: number;
  readonly buffered: { length: number; end(index: number): number };
  volume: number;
  preload: string;
  play(): Promise<void>;
  pause(): void;
  load(): void;
  removeAttribute(name: string): void;
  getAttribute(name: string): string | null;
}

export interface TrackCache {
  get(fileId: number, fileName: string): Promise<string | null>;
  fetchAndCache(fileId: number, url: string, mimeType: string, fileName: string): Promise<string>;
}

export interface EngineOptions {
  element: MediaElementLike;
  cache: TrackCache;
  storage?: Storage | null;
  now?: () => number;
  /** Seconds a stopped element may be short of the end before the end counts as spurious. */
  mediaSession?: MediaSession | null;
  pollMs?: number;
}

export const SPURIOUS_END_SECONDS = 0.35;
export const VOLUME_KEY = 'audioPlayerVolume';
export const MUTED_KEY = 'audioPlayerMuted';
const HAVE_CURRENT_DATA = 2;

export function lastTrackKey(): string {
  return `tuvimo-audio-player:${scopedCacheKey('last-track')}`;
}

export const sameTrack = (a: AudioTrack | null | undefined, b: AudioTrack | null | undefined) =>
  !!a && !!b && a.id === b.id && a.messageId === b.messageId && a.chatId === b.chatId && a.publicId === b.publicId && a.url === b.url;

export const shownTitle = (t: AudioTrack) => t.title || t.senderName || t.fileName;
export const shownSubtitle = (t: AudioTrack) => t.artist || t.chatName || '';

const finitePositive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

/** The address without user name, password, query and fragment; null for anything but http(s). */
export function storableAddress(url: string): string | null {
  if (!url || url.startsWith('blob:')) return null;
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') return null;
    parsed.username = '';
    parsed.password = '';
    parsed.search = '';
    parsed.hash = '';
    return parsed.toString();
  } catch {
    return null;
  }
}

/** A saved last track that may be restored, with its address rebuilt from the file id. */
export function restorableTrack(value: unknown): { track: AudioTrack; position: number } | null {
  if (!value || typeof value !== 'object') return null;
  const saved = value as { track?: Partial<AudioTrack>; position?: unknown };
  const t = saved.track;
  if (!t || t.kind !== 'music' || !Number.isSafeInteger(t.id) || (t.id as number) <= 0) return null;
  if (typeof t.fileName !== 'string' || typeof t.mimeType !== 'string' || !t.mimeType.startsWith('audio/')) return null;
  if (typeof t.url !== 'string' || !/^https?:/i.test(t.url)) return null;
  const url = getFileUrl({ id: t.id }) || t.url;
  const position = typeof saved.position === 'number' && Number.isFinite(saved.position) && saved.position > 0 ? saved.position : 0;
  return { track: { ...(t as AudioTrack), url }, position };
}

type Listener = () => void;

export class AudioEngine {
  readonly element: MediaElementLike;
  private state: AudioPlayerState;
  private readonly listeners = new Set<Listener>();
  private readonly cache: TrackCache;
  private readonly storage: Storage | null;
  private readonly now: () => number;
  private readonly session: MediaSession | null;
  private request = 0;
  private pendingSeek: number | null = null;
  private voiceQueue: AudioTrack[] | null = null;
  private musicEnded: ((track: AudioTrack) => boolean) | null = null;
  private musicNavigate: ((step: 1 | -1) => void) | null = null;
  private navigateToTrack: ((chatId: number, messageId: number) => void) | null = null;
  private lastSaved: { track: AudioTrack | null; at: number } = { track: null, at: 0 };
  private recordings = new Set<string>();
  private pausedForRecording: AudioTrack | null = null;
  private poll: ReturnType<typeof setInterval> | null = null;
  private readonly pollMs: number;
  private readonly cleanups: Array<() => void> = [];
  private trackChangeListeners = new Set<(track: AudioTrack | null) => void>();

  constructor(options: EngineOptions) {
    this.element = options.element;
    this.cache = options.cache;
    this.storage = options.storage === undefined ? safeLocalStorage() : options.storage;
    this.now = options.now ?? Date.now;
    this.session = options.mediaSession === undefined ? (typeof navigator !== 'undefined' && 'mediaSession' in navigator ? navigator.mediaSession : null) : options.mediaSession;
    this.pollMs = options.pollMs ?? (typeof navigator !== 'undefined' && /android|iphone|ipad/i.test(navigator.userAgent) ? 500 : 250);
    const volume = Number(this.storage?.getItem(VOLUME_KEY));
    this.state = {
      currentTrack: null,
      isPlaying: false,
      currentTime: 0,
      duration: 0,
      isBuffering: false,
      bufferedPercent: 0,
      volume: this.storage?.getItem(VOLUME_KEY) !== null && Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 1,
      isMuted: this.storage?.getItem(MUTED_KEY) === 'true',
    };
    this.bindElement();
    this.bindSession();
  }

  getState(): AudioPlayerState {
    return this.state;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Told whenever another track becomes current (or none). */
  onTrackChange(listener: (track: AudioTrack | null) => void): () => void {
    this.trackChangeListeners.add(listener);
    return () => this.trackChangeListeners.delete(listener);
  }

  private set(patch: Partial<AudioPlayerState>): void {
    const before = this.state;
    const next = { ...before, ...patch };
    if (Object.keys(patch).every((k) => before[k as keyof AudioPlayerState] === next[k as keyof AudioPlayerState])) return;
    this.state = next;
    if (patch.currentTrack !== undefined && patch.currentTrack !== before.currentTrack) {
      for (const l of this.trackChangeListeners) l(next.currentTrack);
    }
    if (next.isPlaying !== before.isPlaying) this.updatePoll();
    this.maybeSaveLastTrack(before);
    this.updateSession(before);
    for (const l of [...this.listeners]) l();
  }

  /** Merges tags into the current track while it is still the same one. */
  mergeTrackTags(track: AudioTrack, tags: Partial<Pick<AudioTrack, 'title' | 'artist' | 'album' | 'artwork'>>): void {
    const current = this.state.currentTrack;
    if (!current || current.id !== track.id || current.url !== track.url) return;
    const defined = Object.fromEntries(Object.entries(tags).filter(([, v]) => typeof v === 'string' && v));
    if (Object.keys(defined).length === 0) return;
    this.set({ currentTrack: { ...current, ...defined } });
  }

  // -------------------------------------------------------------------------------------------
  // Playback

  async playTrack(track: AudioTrack): Promise<void> {
    const el = this.element;
    if (sameTrack(track, this.state.currentTrack) && el.getAttribute('src')) {
      try {
        await el.play();
      } catch (error) {
        console.warn('[GlobalAudio] Resume error:', error);
      }
      return;
    }
    const request = ++this.request;
    el.pause();
    try {
      el.currentTime = 0;
    } catch {
      // No source yet.
    }
    this.pendingSeek = null;
    this.set({
      currentTrack: track,
      currentTime: 0,
      duration: finitePositive(track.duration) ? track.duration : 0,
      bufferedPercent: 0,
      isBuffering: true,
      isPlaying: false,
    });
    el.preload = track.kind === 'voice' ? 'auto' : 'metadata';
    let source = track.url;
    if (!track.url.startsWith('blob:')) {
      try {
        const cached = await this.cache.get(track.id, track.fileName);
        if (request !== this.request) return;
        if (cached) {
          source = cached;
          this.set({ bufferedPercent: 100 });
        } else {
          void this.cache.fetchAndCache(track.id, track.url, track.mimeType, track.fileName).catch(() => undefined);
        }
      } catch {
        source = track.url;
      }
    }
    if (request !== this.request) return;
    el.src = source;
    el.volume = this.state.isMuted ? 0 : this.state.volume;
    el.load();
    try {
      await el.play();
      if (request === this.request) this.set({ isPlaying: true });
    } catch (error) {
      if (request !== this.request) return;
      console.warn('[GlobalAudio] Play error:', error);
      this.set({ isPlaying: false });
    }
  }

  pause(): void {
    this.element.pause();
  }

  async resume(): Promise<void> {
    try {
      await this.element.play();
    } catch (error) {
      console.warn('[GlobalAudio] Resume error:', error);
    }
  }

  stop(): void {
    this.request += 1;
    this.pendingSeek = null;
    this.removeLastTrack();
    this.element.pause();
    this.element.removeAttribute('src');
    try {
      this.element.load();
    } catch {
      // Nothing loaded.
    }
    this.set({ currentTrack: null, isPlaying: false, isBuffering: false, currentTime: 0, duration: 0, bufferedPercent: 0 });
  }

  seek(seconds: number): void {
    let target = typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
    if (this.state.duration > 0) target = Math.min(target, this.state.duration);
    this.set({ currentTime: target });
    if (this.element.readyState < HAVE_CURRENT_DATA) this.pendingSeek = target;
    else {
      this.pendingSeek = null;
      this.element.currentTime = target;
    }
    this.updatePositionState();
  }

  setVolume(volume: number): void {
    const v = Math.min(1, Math.max(0, Number.isFinite(volume) ? volume : 1));
    if (!this.state.isMuted) this.element.volume = v;
    this.storage?.setItem(VOLUME_KEY, String(v));
    this.set({ volume: v });
  }

  toggleMute(): void {
    const muted = !this.state.isMuted;
    this.storage?.setItem(MUTED_KEY, String(muted));
    this.element.volume = muted ? 0 : this.state.volume;
    this.set({ isMuted: muted });
  }

  setVoiceMessageQueue(tracks: AudioTrack[] | null): void {
    this.voiceQueue = tracks && tracks.length ? tracks : null;
  }

  voiceNeighbour(step: 1 | -1): AudioTrack | null {
    const current = this.state.currentTrack;
    if (!current || !this.voiceQueue) return null;
    const at = this.voiceQueue.findIndex((t) => t.id === current.id);
    if (at < 0) return null;
    return this.voiceQueue[at + step] ?? null;
  }

  setOnMusicEnded(callback: ((track: AudioTrack) => boolean) | null): void {
    this.musicEnded = callback;
  }

  setOnMusicNavigate(callback: ((step: 1 | -1) => void) | null): void {
    this.musicNavigate = callback;
  }

  setOnNavigateToTrack(callback: ((chatId: number, messageId: number) => void) | null): void {
    this.navigateToTrack = callback;
  }

  navigateToCurrentTrack(): void {
    const t = this.state.currentTrack;
    if (t && typeof t.chatId === 'number' && typeof t.messageId === 'number') this.navigateToTrack?.(t.chatId, t.messageId);
  }

  /** Next or previous: the playlist for music, the neighbouring voice message otherwise. */
  step(step: 1 | -1): void {
    const t = this.state.currentTrack;
    if (!t) return;
    if (t.kind === 'music') this.musicNavigate?.(step);
    else {
      const next = this.voiceNeighbour(step);
      if (next) void this.playTrack(next);
    }
  }

  private handleEnded(): void {
    const el = this.element;
    const duration = Number.isFinite(el.duration) && el.duration > 0 ? el.duration : this.state.duration;
    if (duration > 0 && el.currentTime < duration - SPURIOUS_END_SECONDS) {
      void el.play().catch(() => undefined);
      return;
    }
    this.set({ isPlaying: false, currentTime: 0 });
    const track = this.state.currentTrack;
    if (!track) return;
    if (track.kind === 'music' && this.musicEnded?.(track)) return;
    if (typeof track.chatId === 'number' && typeof track.messageId === 'number' && this.voiceQueue) {
      const next = this.voiceNeighbour(1);
      if (next) {
        void this.playTrack(next);
        return;
      }
    }
    this.request += 1;
    this.set({ currentTrack: null, duration: 0, bufferedPercent: 0, isBuffering: false });
  }

  private applyPendingSeek(): void {
    if (this.pendingSeek === null) return;
    let target = this.pendingSeek;
    const d = this.element.duration;
    if (Number.isFinite(d) && d > 0) target = Math.min(target, d);
    this.pendingSeek = null;
    try {
      this.element.currentTime = target;
    } catch {
      // The element refuses the seek; playback starts where it is.
    }
    this.set({ currentTime: target });
  }

  private takeDuration(): void {
    const d = this.element.duration;
    if (finitePositive(d)) this.set({ duration: d });
  }

  private readTime(): void {
    if (this.pendingSeek !== null) return;
    const t = this.element.currentTime;
    this.set({ currentTime: Number.isFinite(t) ? t : 0 });
    this.takeDuration();
  }

  private bindElement(): void {
    const el = this.element;
    const on = (name: string, handler: () => void) => {
      el.addEventListener(name, handler);
      this.cleanups.push(() => el.removeEventListener(name, handler));
    };
    on('timeupdate', () => this.readTime());
    on('loadedmetadata', () => {
      this.takeDuration();
      this.applyPendingSeek();
    });
    on('durationchange', () => this.takeDuration());
    on('progress', () => {
      const b = el.buffered;
      const d = Number.isFinite(el.duration) && el.duration > 0 ? el.duration : this.state.duration;
      if (!b || b.length === 0 || !(d > 0)) return;
      let end = 0;
      for (let i = 0; i < b.length; i += 1) end = Math.max(end, b.end(i));
      this.set({ bufferedPercent: Math.min(100, (end / d) * 100) });
    });
    on('waiting', () => this.set({ isBuffering: true }));
    const ready = () => {
      this.set({ isBuffering: false });
      this.applyPendingSeek();
    };
    on('canplay', ready);
    on('playing', ready);
    on('play', () => this.set({ isPlaying: true }));
    on('pause', () => this.set({ isPlaying: false }));
    on('error', () => {
      if (!this.state.currentTrack) return;
      console.warn('[GlobalAudio] Playback error');
      this.set({ isPlaying: false, isBuffering: false });
    });
    on('ended', () => this.handleEnded());
  }

  private updatePoll(): void {
    if (this.state.isPlaying && !this.poll) this.poll = setInterval(() => this.readTime(), this.pollMs);
    else if (!this.state.isPlaying && this.poll) {
      clearInterval(this.poll);
      this.poll = null;
    }
  }

  // -------------------------------------------------------------------------------------------
  // The last music track

  private maybeSaveLastTrack(before: AudioPlayerState): void {
    const s = this.state;
    if (s.currentTrack === before.currentTrack && s.currentTime === before.currentTime && s.isPlaying === before.isPlaying) return;
    if (!s.currentTrack) return;
    const other = !this.lastSaved.track || !sameTrack(this.lastSaved.track, s.currentTrack);
    if (other || !s.isPlaying || this.now() - this.lastSaved.at >= 2000) this.saveLastTrack();
  }

  /** Saves the current music track and its place; any other track removes the saved one. */
  saveLastTrack(): void {
    const track = this.state.currentTrack;
    if (!track || !this.storage) return;
    if (getChatCacheAccount() === 'anonymous') return;
    const address = track.kind === 'music' ? storableAddress(track.url) : null;
    if (!address) {
      this.removeLastTrack();
      return;
    }
    const position = this.pendingSeek ?? (Number.isFinite(this.element.currentTime) ? this.element.currentTime : 0);
    const { artwork: _artwork, ...rest } = track;
    void _artwork;
    try {
      this.storage.setItem(lastTrackKey(), JSON.stringify({ track: { ...rest, url: address, duration: this.state.duration || track.duration }, position }));
      this.lastSaved = { track, at: this.now() };
    } catch {
      // A full storage keeps no last track.
    }
  }

  private removeLastTrack(): void {
    try {
      if (getChatCacheAccount() !== 'anonymous') this.storage?.removeItem(lastTrackKey());
    } catch {
      // Nothing to remove.
    }
    this.lastSaved = { track: null, at: 0 };
  }

  /** Brings back the saved music track, paused at its place; only while nothing plays. */
  restoreLastTrack(): boolean {
    if (this.state.currentTrack || !this.storage || getChatCacheAccount() === 'anonymous') return false;
    let saved: unknown;
    try {
      saved = JSON.parse(this.storage.getItem(lastTrackKey()) ?? 'null');
    } catch {
      return false;
    }
    const restored = restorableTrack(saved);
    if (!restored) return false;
    this.request += 1;
    this.pendingSeek = restored.position;
    this.element.preload = 'metadata';
    this.element.src = restored.track.url;
    this.element.volume = this.state.isMuted ? 0 : this.state.volume;
    this.set({
      currentTrack: restored.track,
      currentTime: restored.position,
      duration: finitePositive(restored.track.duration) ? restored.track.duration : 0,
      isPlaying: false,
      isBuffering: false,
    });
    this.element.load();
    return true;
  }

  // -------------------------------------------------------------------------------------------
  // Recording pause

  /** A recording started or ended ("tuvimo:recording-focus"). */
  recordingFocus(token: string, active: boolean): void {
    if (active) {
      const first = this.recordings.size === 0;
      this.recordings.add(token);
      if (first && this.state.isPlaying && this.state.currentTrack) {
        this.pausedForRecording = this.state.currentTrack;
        this.pause();
      }
      return;
    }
    if (!this.recordings.delete(token) || this.recordings.size > 0) return;
    const remembered = this.pausedForRecording;
    this.pausedForRecording = null;
    if (remembered && this.state.currentTrack === remembered) void this.resume();
  }

  // -------------------------------------------------------------------------------------------
  // System media controls

  private bindSession(): void {
    const session = this.session;
    if (!session) return;
    const handle = (action: MediaSessionAction, handler: MediaSessionActionHandler) => {
      try {
        session.setActionHandler(action, handler);
      } catch {
        // The action is not offered here.
      }
    };
    handle('play', () => void this.resume());
    handle('pause', () => this.pause());
    handle('stop', () => this.stop());
    handle('seekto', (d) => typeof d.seekTime === 'number' && this.seek(d.seekTime));
    handle('seekforward', (d) => this.seek(this.state.currentTime + (d.seekOffset ?? 10)));
    handle('seekbackward', (d) => this.seek(this.state.currentTime - (d.seekOffset ?? 10)));
    handle('nexttrack', () => this.step(1));
    handle('previoustrack', () => this.step(-1));
  }

  private updateSession(before: AudioPlayerState): void {
    const session = this.session;
    if (!session) return;
    const s = this.state;
    try {
      if (!s.currentTrack) {
        if (before.currentTrack) {
          session.metadata = null;
          session.playbackState = 'none';
          session.setPositionState?.();
        }
        return;
      }
      if (s.currentTrack !== before.currentTrack && typeof MediaMetadata !== 'undefined') {
        const t = s.currentTrack;
        session.metadata = new MediaMetadata({
          title: shownTitle(t),
          artist: shownSubtitle(t) || 'Tuvimo',
          album: t.album || '',
          artwork: t.artwork ? [{ src: t.artwork, type: 'image/jpeg' }] : [],
        });
      }
      if (s.isPlaying !== before.isPlaying || s.currentTrack !== before.currentTrack) session.playbackState = s.isPlaying ? 'playing' : 'paused';
      if (s.duration !== before.duration || s.currentTrack !== before.currentTrack) this.updatePositionState();
    } catch {
      // The system controls are a convenience.
    }
  }

  private updatePositionState(): void {
    const s = this.state;
    if (!this.session?.setPositionState || !(s.duration > 0)) return;
    try {
      this.session.setPositionState({ duration: s.duration, position: Math.min(s.currentTime, s.duration), playbackRate: 1 });
    } catch {
      // A position the system refuses is left out.
    }
  }

  dispose(): void {
    for (const c of this.cleanups.splice(0)) c();
    if (this.poll) clearInterval(this.poll);
    this.poll = null;
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
