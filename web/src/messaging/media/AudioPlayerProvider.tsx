// The one audio player of the signed-in page: the engine around a hidden video element, the
// playlist of the current conversation, the tags of music files, and the seams that hand the
// player to the floating window of the shell.
import { createContext, useContext, useEffect, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { api } from '../../shell/api/api';
import { registerPlayerSource, type PlayerSnapshot, type PlayerSource } from '../../shell/floatingAudio';
import { AudioEngine, shownTitle, type AudioPlayerState, type AudioTrack } from './audioEngine';
import { loadAudioMetadata } from './audioMetadata';
import { getMediaCache } from './mediaCache';
import { MusicPlaylist, type PlaylistView } from './musicPlaylist';

export interface AudioPlayerActions {
  playTrack(track: AudioTrack): void;
  pause(): void;
  resume(): void;
  stop(): void;
  seek(seconds: number): void;
  setVolume(volume: number): void;
  toggleMute(): void;
  audioRef: { current: HTMLVideoElement };
  setOnNavigateToTrack(callback: ((chatId: number, messageId: number) => void) | null): void;
  navigateToCurrentTrack(): void;
  setVoiceMessageQueue(tracks: AudioTrack[] | null): void;
  setOnMusicEnded(callback: ((track: AudioTrack) => boolean) | null): void;
  setOnMusicNavigate(callback: ((step: 1 | -1) => void) | null): void;
}

export interface TrackTimeSnapshot {
  trackId: number | null;
  currentTime: number;
  duration: number;
  isBuffering: boolean;
  bufferedPercent: number;
}

const ZERO_SNAPSHOT: TrackTimeSnapshot = Object.freeze({ trackId: null, currentTime: 0, duration: 0, isBuffering: false, bufferedPercent: 0 });

interface PlayerContext {
  engine: AudioEngine;
  playlist: MusicPlaylist;
  actions: AudioPlayerActions;
}

const Context = createContext<PlayerContext | null>(null);

function usePlayerContext(name: string): PlayerContext {
  const value = useContext(Context);
  if (!value) throw new Error(`${name} must be used within AudioPlayerProvider`);
  return value;
}

export function useAudioPlayer(): AudioPlayerActions & AudioPlayerState {
  const { engine, actions } = usePlayerContext('useAudioPlayer');
  const state = useSyncExternalStore(
    (l) => engine.subscribe(l),
    () => engine.getState(),
  );
  return useMemo(() => ({ ...actions, ...state }), [actions, state]);
}

/** Whether a player is above (widgets without one fall back to plain cards). */
export function useHasAudioPlayer(): boolean {
  return useContext(Context) !== null;
}

export function useAudioPlayerActions(): AudioPlayerActions {
  return usePlayerContext('useAudioPlayerActions').actions;
}

/** The player's actions and state and one track's progress; the zero snapshot for other tracks. */
export function useAudioTrack(fileId: number): AudioPlayerActions & { state: AudioPlayerState; snapshot: TrackTimeSnapshot } {
  const { engine, actions } = usePlayerContext('useAudioPlayer');
  const state = useSyncExternalStore(
    (l) => engine.subscribe(l),
    () => engine.getState(),
  );
  const own = state.currentTrack?.id === fileId;
  const snapshot = useMemo<TrackTimeSnapshot>(
    () =>
      own
        ? { trackId: fileId, currentTime: state.currentTime, duration: state.duration, isBuffering: state.isBuffering, bufferedPercent: state.bufferedPercent }
        : ZERO_SNAPSHOT,
    [own, fileId, state.currentTime, state.duration, state.isBuffering, state.bufferedPercent],
  );
  return { ...actions, state, snapshot };
}

/** The playlist of the current track's conversation. */
export function useMusicPlaylist(): PlaylistView & { previous(): void; next(): void } {
  const { playlist } = usePlayerContext('useAudioPlayer');
  const view = useSyncExternalStore(
    (l) => playlist.subscribe(l),
    () => playlist.view(),
  );
  return useMemo(() => ({ ...view, previous: () => void playlist.step(-1), next: () => void playlist.step(1) }), [view, playlist]);
}

function hiddenElement(): HTMLVideoElement {
  const element = document.createElement('video');
  element.setAttribute('playsinline', '');
  element.preload = 'metadata';
  element.hidden = true;
  element.setAttribute('aria-hidden', 'true');
  element.dataset.globalAudio = '';
  return element;
}

/** The floating window's view of the player. */
function playerSource(engine: AudioEngine, playlist: MusicPlaylist): PlayerSource {
  let last: PlayerSnapshot | null = null;
  let lastState: AudioPlayerState | null = null;
  let lastView: PlaylistView | null = null;
  const snapshot = (): PlayerSnapshot => {
    const state = engine.getState();
    const view = playlist.view();
    if (last && state === lastState && view === lastView) return last;
    lastState = state;
    lastView = view;
    const t = state.currentTrack;
    const voiceNext = engine.voiceNeighbour(1);
    const voicePrevious = engine.voiceNeighbour(-1);
    const music = t?.kind === 'music';
    last = {
      track: t
        ? { id: t.id, messageId: t.messageId ?? 0, title: shownTitle(t), artist: t.artist ?? null, senderName: t.senderName ?? null, fileName: t.fileName, chatName: t.chatName ?? null, cover: t.artwork ?? null }
        : null,
      isPlaying: state.isPlaying,
      isBuffering: state.isBuffering,
      isMuted: state.isMuted,
      currentTime: state.currentTime,
      duration: state.duration,
      bufferedPercent: state.bufferedPercent,
      volume: state.volume,
      queue: {
        items: view.items.map((i) => ({
          id: i.track.id,
          messageId: i.track.messageId ?? 0,
          title: i.track.title ?? null,
          artist: i.track.artist ?? null,
          senderName: i.track.senderName ?? null,
          fileName: i.track.fileName,
          createdAt: i.createdAt,
          size: i.track.fileSize,
        })),
        loading: view.loading,
        error: view.error,
        more: view.more,
        canPrevious: music ? view.canPrevious : voicePrevious !== null,
        canNext: music ? view.canNext : voiceNext !== null,
      },
    };
    return last;
  };
  return {
    getSnapshot: snapshot,
    subscribe: (listener) => {
      const a = engine.subscribe(listener);
      const b = playlist.subscribe(listener);
      return () => {
        a();
        b();
      };
    },
    pause: () => engine.pause(),
    resume: () => void engine.resume(),
    stop: () => engine.stop(),
    toggleMute: () => engine.toggleMute(),
    seek: (s) => engine.seek(s),
    setVolume: (v) => {
      engine.setVolume(v);
      if (engine.getState().isMuted) engine.toggleMute();
    },
    navigateToCurrentTrack: () => engine.navigateToCurrentTrack(),
    previous: () => engine.step(-1),
    next: () => engine.step(1),
    loadMore: () => void playlist.loadPage(),
    select: (id, messageId) => playlist.select(id, messageId, () => (engine.getState().isPlaying ? engine.pause() : void engine.resume())),
  };
}

export function AudioPlayerProvider({ children }: { children?: ReactNode }) {
  const value = useMemo<PlayerContext>(() => {
    const element = hiddenElement();
    const engine = new AudioEngine({ element, cache: getMediaCache() });
    const playlist = new MusicPlaylist(
      {
        getSharedContent: (scope, id, kind, cursor) => api.getSharedContent(scope, id, kind, cursor),
        getMessageFiles: (messageId) => api.getMessageFiles(messageId),
        getPublicMessageFiles: (publicId, messageId) => api.getPublicMessageFiles(publicId, messageId),
      },
      (track) => void engine.playTrack(track),
      () => engine.stop(),
    );
    const actions: AudioPlayerActions = {
      playTrack: (track) => void engine.playTrack(track),
      pause: () => engine.pause(),
      resume: () => void engine.resume(),
      stop: () => engine.stop(),
      seek: (s) => engine.seek(s),
      setVolume: (v) => engine.setVolume(v),
      toggleMute: () => engine.toggleMute(),
      audioRef: { current: element },
      setOnNavigateToTrack: (cb) => engine.setOnNavigateToTrack(cb),
      navigateToCurrentTrack: () => engine.navigateToCurrentTrack(),
      setVoiceMessageQueue: (tracks) => engine.setVoiceMessageQueue(tracks),
      setOnMusicEnded: (cb) => engine.setOnMusicEnded(cb),
      setOnMusicNavigate: (cb) => engine.setOnMusicNavigate(cb),
    };
    return { engine, playlist, actions };
  }, []);

  useEffect(() => {
    const { engine, playlist } = value;
    document.body.appendChild(engine.element as HTMLVideoElement);
    const cache = getMediaCache();
    const offTrack = engine.onTrackChange((track) => {
      playlist.setCurrent(track);
      if (track?.kind === 'music') {
        engine.setOnMusicEnded(() => {
          void playlist.step(1, true);
          return true;
        });
        engine.setOnMusicNavigate((step) => void playlist.step(step));
        loadAudioMetadata(track, cache)
          .then((tags) => engine.mergeTrackTags(track, tags))
          .catch(() => undefined);
      } else {
        engine.setOnMusicEnded(null);
        engine.setOnMusicNavigate(null);
      }
    });
    engine.restoreLastTrack();
    const save = () => engine.saveLastTrack();
    const onVisibility = () => document.visibilityState === 'hidden' && save();
    const onRecording = (event: Event) => {
      const detail = (event as CustomEvent<{ token?: unknown; active?: unknown }>).detail;
      if (detail && typeof detail.token === 'string') engine.recordingFocus(detail.token, detail.active === true);
    };
    window.addEventListener('pagehide', save);
    window.addEventListener('beforeunload', save);
    window.addEventListener('tuvimo_host_will_change', save);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('tuvimo:recording-focus', onRecording);
    const unregister = registerPlayerSource(playerSource(engine, playlist));
    // End-to-end tests read the player and its track history.
    const e2e = window as Window & { __tuvimoE2E?: unknown; __tuvimoAudio?: unknown };
    if (e2e.__tuvimoE2E) {
      const log: { id: number | null; time: number; playing: boolean }[] = [];
      engine.subscribe(() => {
        const s = engine.getState();
        log.push({ id: s.currentTrack?.id ?? null, time: s.currentTime, playing: s.isPlaying });
      });
      e2e.__tuvimoAudio = { state: () => engine.getState(), log, engine };
    }
    return () => {
      unregister();
      offTrack();
      window.removeEventListener('pagehide', save);
      window.removeEventListener('beforeunload', save);
      window.removeEventListener('tuvimo_host_will_change', save);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('tuvimo:recording-focus', onRecording);
      engine.pause();
      (engine.element as HTMLVideoElement).remove();
    };
  }, [value]);

  return <Context.Provider value={value}>{children}</Context.Provider>;
}
