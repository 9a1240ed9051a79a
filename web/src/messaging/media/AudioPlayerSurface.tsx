// The player bar's drawing, shared by the in-app bar and the floating window: cover, previous,
// play or pause, next, title, time, volume, the window button, close and the seek slider.
import type { AudioPlayerSurfaceProps } from '../../shell/floatingAudio';
import { StandInIcon as Icon } from '../../shell/floatingAudio/standInIcon';
import { useTranslation } from '../../shell/i18n';
import '../../shell/floatingAudio/floatingAudio.css';
import './audioPlayer.css';

/** h:mm:ss from one hour on, else m:ss. */
export function formatPlayerTime(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = String(whole % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

/** The player bar's labels in the interface language. */
export function usePlayerLabels() {
  const { media, common } = useTranslation().t;
  return {
    previous: media.previousTrack,
    next: media.nextTrack,
    detach: media.detach,
    reattach: media.reattachPlayer,
    detachFailed: media.detachFailed,
    play: media.play,
    pause: media.pause,
    close: common.close,
    mute: media.sound,
    volume: media.volume,
    seek: media.seek,
  };
}

export function AudioPlayerSurface(props: AudioPlayerSurfaceProps & { showWindowButton?: boolean }) {
  const { state } = props;
  const labels = usePlayerLabels();
  const known = state.duration > 0;
  const progress = known ? Math.min(100, (state.currentTime / state.duration) * 100) : 0;
  const windowLabel = props.windowButton === 'reattach' ? labels.reattach : labels.detach;
  return (
    <div className={`tuvimo-player-bar audio-surface${props.disableTransparency ? ' tuvimo-player-bar--opaque' : ''}`} data-player-bar="">
      {state.artwork ? (
        <img className="tuvimo-player-bar__cover" src={state.artwork} alt="" draggable={false} />
      ) : (
        <span className="tuvimo-player-bar__cover audio-surface__placeholder">
          <Icon name="music-alt" />
        </span>
      )}
      <button type="button" className="tuvimo-player-bar__button" disabled={!state.canPrevious} onClick={props.onPrevious} aria-label={labels.previous} title={labels.previous}>
        <Icon name="skip-back" />
      </button>
      <button
        type="button"
        className="tuvimo-player-bar__button audio-surface__play"
        onClick={state.isPlaying ? props.onPause : props.onResume}
        aria-label={state.isPlaying ? labels.pause : labels.play}
      >
        {state.isBuffering ? <span className="audio-spinner" /> : <Icon name={state.isPlaying ? 'pause' : 'play'} />}
      </button>
      <button type="button" className="tuvimo-player-bar__button" disabled={!state.canNext} onClick={props.onNext} aria-label={labels.next} title={labels.next}>
        <Icon name="skip-forward" />
      </button>
      <div className="tuvimo-player-bar__body">
        <button type="button" className="tuvimo-player-bar__title audio-surface__title" onClick={props.onTitleClick}>
          <span className="audio-surface__name">{state.title}</span>
          {state.subtitle ? <span className="tuvimo-player-bar__subtitle">{state.subtitle}</span> : null}
          <span className="audio-surface__time">
            {formatPlayerTime(state.currentTime)} / {formatPlayerTime(state.duration)}
          </span>
        </button>
        <input
          className="tuvimo-player-bar__seek audio-surface__seek"
          type="range"
          min={0}
          max={known ? state.duration : 0}
          step={0.1}
          disabled={!known}
          value={known ? Math.min(state.currentTime, state.duration) : 0}
          onChange={(event) => props.onSeek(Number(event.target.value))}
          aria-label={labels.seek}
          aria-valuetext={`${formatPlayerTime(state.currentTime)} / ${formatPlayerTime(state.duration)}`}
          data-progress={progress.toFixed(1)}
          data-buffered={state.bufferedPercent.toFixed(1)}
        />
      </div>
      <button type="button" className="tuvimo-player-bar__button" onClick={props.onToggleMute} aria-label={labels.mute} aria-pressed={state.isMuted}>
        <Icon name={state.isMuted ? 'volume-off' : 'volume-up'} />
      </button>
      <input
        className="tuvimo-player-bar__volume"
        type="range"
        min={0}
        max={1}
        step={0.01}
        value={state.isMuted ? 0 : state.volume}
        onChange={(event) => props.onVolume(Number(event.target.value))}
        aria-label={labels.volume}
      />
      {props.showWindowButton !== false ? (
        <button type="button" className="tuvimo-player-bar__button audio-surface__window" onClick={props.onWindowButton} aria-label={windowLabel} title={windowLabel}>
          <Icon name="window-restore" />
        </button>
      ) : null}
      <button type="button" className="tuvimo-player-bar__button" onClick={props.onStop} aria-label={labels.close}>
        <Icon name="close" />
      </button>
    </div>
  );
}
