// The player bar that the floating window draws. The bar is the messaging layer's; it registers
// its component here, and until then a plain stand-in bar shows the same state and controls.
import { useSyncExternalStore, type ComponentType } from 'react';
import { useTranslation } from '../i18n';
import { StandInIcon as MenuIcon } from './standInIcon';

export interface PlayerSurfaceState {
  title: string;
  subtitle: string;
  artwork: string | null;
  isPlaying: boolean;
  isBuffering: boolean;
  isMuted: boolean;
  currentTime: number;
  duration: number;
  bufferedPercent: number;
  volume: number;
  canPrevious: boolean;
  canNext: boolean;
}

export interface AudioPlayerSurfaceProps {
  state: PlayerSurfaceState;
  /** "reattach" in the floating window: the button returns the player to the app. */
  windowButton: 'detach' | 'reattach';
  disableTransparency: boolean;
  onPause(): void;
  onResume(): void;
  onStop(): void;
  onToggleMute(): void;
  onSeek(seconds: number): void;
  onVolume(volume: number): void;
  onWindowButton(): void;
  onPrevious(): void;
  onNext(): void;
  onTitleClick(): void;
}

function time(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '0:00';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

export function StandInPlayerSurface(props: AudioPlayerSurfaceProps) {
  const { state } = props;
  const { t } = useTranslation();
  const windowLabel = props.windowButton === 'reattach' ? t.media.reattachPlayer : t.media.detachPlayer;
  return (
    <div className={`tuvimo-player-bar${props.disableTransparency ? ' tuvimo-player-bar--opaque' : ''}`} data-player-bar="">
      {state.artwork ? <img className="tuvimo-player-bar__cover" src={state.artwork} alt="" draggable={false} /> : null}
      <button type="button" className="tuvimo-player-bar__button" disabled={!state.canPrevious} onClick={props.onPrevious} aria-label={t.media.previousTrack}>
        <MenuIcon name="skip-back" />
      </button>
      <button
        type="button"
        className="tuvimo-player-bar__button"
        onClick={state.isPlaying ? props.onPause : props.onResume}
        aria-label={state.isPlaying ? t.media.pause : t.media.play}
      >
        <MenuIcon name={state.isPlaying ? 'pause' : 'play'} />
      </button>
      <button type="button" className="tuvimo-player-bar__button" disabled={!state.canNext} onClick={props.onNext} aria-label={t.media.nextTrack}>
        <MenuIcon name="skip-forward" />
      </button>
      <div className="tuvimo-player-bar__body">
        <button type="button" className="tuvimo-player-bar__title" onClick={props.onTitleClick}>
          <span>{state.title}</span>
          {state.subtitle ? <span className="tuvimo-player-bar__subtitle">{state.subtitle}</span> : null}
        </button>
        <input
          className="tuvimo-player-bar__seek"
          type="range"
          min={0}
          max={state.duration > 0 ? state.duration : 0}
          step="any"
          value={Math.min(state.currentTime, state.duration > 0 ? state.duration : 0)}
          onChange={(event) => props.onSeek(Number(event.target.value))}
          aria-label={`${time(state.currentTime)} / ${time(state.duration)}`}
        />
      </div>
      <button type="button" className="tuvimo-player-bar__button" onClick={props.onToggleMute} aria-label={state.isMuted ? t.media.unmute : t.media.mute}>
        <MenuIcon name={state.isMuted ? 'volume-off' : 'volume-up'} />
      </button>
      <input
        className="tuvimo-player-bar__volume"
        type="range"
        min={0}
        max={1}
        step={0.01}
        value={state.isMuted ? 0 : state.volume}
        onChange={(event) => props.onVolume(Number(event.target.value))}
        aria-label={t.media.volume}
      />
      <button
        type="button"
        className="tuvimo-player-bar__button"
        onClick={props.onWindowButton}
        aria-label={windowLabel}
        title={windowLabel}
      >
        <MenuIcon name="window-restore" />
      </button>
      <button type="button" className="tuvimo-player-bar__button" onClick={props.onStop} aria-label={t.common.close}>
        <MenuIcon name="close" />
      </button>
    </div>
  );
}

let surface: ComponentType<AudioPlayerSurfaceProps> = StandInPlayerSurface;
const listeners = new Set<() => void>();

/** The messaging layer's player bar. */
export function registerAudioPlayerSurface(component: ComponentType<AudioPlayerSurfaceProps>): void {
  surface = component;
  for (const listener of listeners) listener();
}

export function useAudioPlayerSurface(): ComponentType<AudioPlayerSurfaceProps> {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => surface,
    () => surface,
  );
}
