// The in-app player bar above the chat: shown while a track is current and the player is not in
// its own window; it stays 200 ms after the track ends for its leaving animation.
import { useEffect, useRef, useState } from 'react';
import { loadSettings } from '../../shell/core/settings';
import { useFloatingAudio } from '../../shell/floatingAudio';
import { shownSubtitle, shownTitle, type AudioTrack } from './audioEngine';
import { AudioPlayerSurface, usePlayerLabels } from './AudioPlayerSurface';
import { useAudioPlayer } from './AudioPlayerProvider';

export function GlobalAudioBar() {
  const labels = usePlayerLabels();
  const player = useAudioPlayer();
  const floating = useFloatingAudio();
  const bar = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState<AudioTrack | null>(player.currentTrack);
  const [leaving, setLeaving] = useState(false);

  useEffect(() => {
    if (player.currentTrack) {
      setShown(player.currentTrack);
      setLeaving(false);
      return;
    }
    setLeaving(true);
    const timer = setTimeout(() => {
      setShown(null);
      setLeaving(false);
    }, 200);
    return () => clearTimeout(timer);
  }, [player.currentTrack]);

  if (!shown || floating.detached) return null;
  const track = player.currentTrack ?? shown;
  return (
    <div ref={bar} className={`global-audio-bar${leaving ? ' is-leaving' : ''}`} data-global-audio-bar="">
      <AudioPlayerSurface
        state={{
          title: shownTitle(track),
          subtitle: shownSubtitle(track),
          artwork: track.artwork ?? null,
          isPlaying: player.isPlaying,
          isBuffering: player.isBuffering,
          isMuted: player.isMuted,
          currentTime: player.currentTime,
          duration: player.duration,
          bufferedPercent: player.bufferedPercent,
          volume: player.volume,
          canPrevious: floating.canPrevious,
          canNext: floating.canNext,
        }}
        windowButton="detach"
        showWindowButton={floating.supported}
        disableTransparency={loadSettings().disableWindowTransparency === true}
        onPause={player.pause}
        onResume={player.resume}
        onStop={player.stop}
        onToggleMute={player.toggleMute}
        onSeek={player.seek}
        onVolume={(v) => {
          player.setVolume(v);
          if (player.isMuted) player.toggleMute();
        }}
        onWindowButton={() => {
          const r = bar.current?.getBoundingClientRect();
          if (r) floating.detach({ left: r.left, top: r.top, width: r.width, height: r.height });
        }}
        onPrevious={floating.previous}
        onNext={floating.next}
        onTitleClick={player.navigateToCurrentTrack}
      />
      {floating.error ? <p className="global-audio-bar__error">{labels.detachFailed}</p> : null}
    </div>
  );
}
