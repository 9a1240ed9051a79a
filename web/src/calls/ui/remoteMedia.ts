// The call events both call views (the call panel, the voice channel) follow alike: who is
// speaking, the manager's errors, and the others' streams and tracks (camera, screen, the screen's
// sound). Each view subscribes inside its own effect, beside the events it handles its own way.
import type { Dispatch, SetStateAction } from 'react';
import { playSound } from '../callAudio';
import type { CallManager } from '../CallManager';
import { mediaOf } from './media';

type TrackMap = Map<number, MediaStreamTrack>;
type Setter<T> = Dispatch<SetStateAction<T>>;

export interface RemoteMediaState {
  setSpeaking: Setter<Set<number>>;
  setError: (text: string) => void;
  setStreams: Setter<Map<number, MediaStream>>;
  setVideoTracks: Setter<TrackMap>;
  setScreenTracks: Setter<TrackMap>;
  setScreenAudio: Setter<TrackMap>;
  /** The screens the user watches: one whose share ended is taken off. */
  setWatched: Setter<Set<number>>;
}

export interface RemoteMediaScope {
  /** Whether an event's session is the view's own (the call's id, the channel's id). */
  mine: (session: unknown) => boolean;
  /** The session the manager is asked about when a screen track goes. */
  session: number | string;
  userId: number;
  /** Whether the own screen's sound is left out (the voice channel view leaves it out). */
  skipOwnScreenAudio: boolean;
}

const withTrack = (map: TrackMap, id: number, track: MediaStreamTrack | null | undefined): TrackMap => {
  const next = new Map(map);
  if (track) next.set(id, track);
  else next.delete(id);
  return next;
};

/** Subscribes a view to those events; answers the unsubscribers. */
export function followRemoteMedia(m: CallManager, scope: RemoteMediaScope, state: RemoteMediaState): Array<() => void> {
  const media = mediaOf(m);
  const { mine, userId } = scope;
  const trackEvents = [
    ['remoteVideoTrack', state.setVideoTracks, true],
    ['remoteVideoTrackRemoved', state.setVideoTracks, false],
    ['remoteScreenTrack', state.setScreenTracks, true],
    ['remoteScreenTrackRemoved', state.setScreenTracks, false],
    ['remoteScreenAudioTrack', state.setScreenAudio, true],
    ['remoteScreenAudioTrackRemoved', state.setScreenAudio, false],
  ] as const;
  return [
    m.on('speaking', ((id: number, on: boolean, sid: unknown) => {
      if (!mine(sid)) return;
      state.setSpeaking((s) => {
        if (s.has(id) === on) return s;
        const next = new Set(s);
        if (on) next.add(id);
        else next.delete(id);
        return next;
      });
    }) as never),
    m.on('error', ((message: string) => {
      state.setError(String(message ?? ''));
      playSound('error');
    }) as never),
    m.on('remoteStream', ((id: number, stream: MediaStream, sid: unknown) => {
      if (!mine(sid) || id === userId || !stream) return;
      state.setStreams((s) => new Map(s).set(id, stream));
    }) as never),
    // An added track comes with its session after it; a removal names the session in its place.
    ...trackEvents.map(([event, setter, add]) =>
      m.on(event, ((id: number, track: unknown, sid: unknown) => {
        if (!mine(add ? sid : track)) return;
        if (scope.skipOwnScreenAudio && event.startsWith('remoteScreenAudio') && id === userId) return;
        setter((map) => withTrack(map, id, add ? (track as MediaStreamTrack) : null));
        if (event === 'remoteScreenTrackRemoved' && !media.isRemoteScreenShareAvailable?.(id, scope.session)) {
          state.setWatched((w) => new Set([...w].filter((x) => x !== id)));
        }
      }) as never),
    ),
  ];
}
