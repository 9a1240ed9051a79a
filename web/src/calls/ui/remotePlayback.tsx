// The others' sound in a call view, the same for the voice channel and the call panel: each
// microphone and each watched screen's audio through a hidden element, at the volume the user set
// for that participant (above 100 % through a gain), silent while deafened, on the chosen output.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { AUDIO_SETTINGS_CHANGED_EVENT, loadAudioSettings } from '../../shell/core/mediaSettings';
import type { CallManager } from '../CallManager';
import { CallAudioPlayback, type PlaybackInput, type PlaybackView, type VolumeKind } from '../media/audioOutput';

type Volumes = Map<number, { microphone: number; screenShare: number }>;

export interface RemotePlaybackOptions {
  manager: CallManager | null;
  view: PlaybackView;
  /** The other participants, in the view's order. */
  remoteIds: number[];
  streams: ReadonlyMap<number, MediaStream>;
  screenAudio: ReadonlyMap<number, MediaStreamTrack>;
  watched: ReadonlySet<number>;
  deafened: boolean;
}

export interface RemotePlayback {
  /** The hidden elements, to be rendered by the view. */
  elements: ReactNode;
  /** Every element paused and emptied (the session ended). */
  stop(): void;
}

const outputDevice = () => loadAudioSettings().output.deviceId ?? null;

/** An element that leaves the page stops at once: a detached element would keep playing. */
function silence(el: HTMLMediaElement): void {
  el.pause();
  el.srcObject = null;
}

export function useRemotePlayback(o: RemotePlaybackOptions): RemotePlayback {
  const { manager: m, view, remoteIds, streams, screenAudio, watched, deafened } = o;
  const [volumes, setVolumes] = useState<Volumes>(new Map());
  const [output, setOutput] = useState<string | null>(outputDevice);
  const elements = useRef(new Map<string, HTMLAudioElement>());
  const playback = useMemo(() => new CallAudioPlayback(view), [view]);
  useEffect(() => () => playback.close(), [playback]);

  useEffect(() => {
    const follow = () => setOutput(outputDevice());
    window.addEventListener(AUDIO_SETTINGS_CHANGED_EVENT, follow);
    return () => window.removeEventListener(AUDIO_SETTINGS_CHANGED_EVENT, follow);
  }, []);

  // The user menu's sliders change a participant's volume through the manager.
  useEffect(
    () =>
      m?.on('remoteVolumeChanged', ((id: number, kind: VolumeKind, volume: number) => {
        setVolumes((v) => {
          const entry = v.get(id) ?? { microphone: 1, screenShare: 1 };
          return new Map(v).set(id, { ...entry, [kind]: volume });
        });
      }) as never),
    [m],
  );

  // Saved volumes for everyone new.
  const key = remoteIds.join(',');
  useEffect(() => {
    if (!m) return;
    for (const id of remoteIds) {
      if (volumes.has(id)) continue;
      const saved = m.getSavedVolume(id);
      m.setRemoteParticipantVolume(id, saved?.microphone ?? 1, 'microphone');
      m.setRemoteParticipantVolume(id, saved?.screenShare ?? 1, 'screenShare');
    }
  }, [key, volumes, m]);

  useEffect(() => {
    const t = setTimeout(() => {
      const inputs: PlaybackInput[] = [];
      for (const id of remoteIds) {
        const stream = streams.get(id) ?? m?.getRemoteStream(id);
        const mic = elements.current.get(`${id}:microphone`);
        if (stream && mic) inputs.push({ userId: id, kind: 'microphone', stream, element: mic, volume: volumes.get(id)?.microphone });
        const track = screenAudio.get(id);
        const screen = elements.current.get(`${id}:screenShare`);
        if (!screen) continue;
        if (track && watched.has(id)) inputs.push({ userId: id, kind: 'screenShare', stream: new MediaStream([track]), element: screen, volume: volumes.get(id)?.screenShare });
        else silence(screen);
      }
      void playback.pass(inputs, deafened, output).then(() => {
        for (const input of inputs) if (input.element.paused) void input.element.play().catch(() => {});
      });
    }, 50);
    return () => clearTimeout(t);
  }, [key, streams, screenAudio, volumes, deafened, watched, output, m, playback]);

  // One callback per element, kept, so a render does not detach and re-attach it.
  const refs = useRef(new Map<string, (el: HTMLAudioElement | null) => void>());
  const ref = (name: string) => {
    let callback = refs.current.get(name);
    if (!callback) {
      callback = (el) => {
        const known = elements.current.get(name);
        if (el) elements.current.set(name, el);
        else {
          if (known) silence(known);
          elements.current.delete(name);
          refs.current.delete(name);
        }
      };
      refs.current.set(name, callback);
    }
    return callback;
  };
  const rendered = remoteIds.flatMap((id) => [
    <audio key={`${id}:microphone`} data-user-id={id} data-kind="microphone" hidden ref={ref(`${id}:microphone`)} />,
    screenAudio.has(id) ? <audio key={`${id}:screenShare`} data-user-id={id} data-kind="screen" hidden ref={ref(`${id}:screenShare`)} /> : null,
  ]);
  return {
    elements: rendered,
    stop: () => {
      for (const el of elements.current.values()) silence(el);
    },
  };
}
