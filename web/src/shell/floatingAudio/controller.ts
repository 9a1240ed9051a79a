// The controller in `main` that detaches the audio player into the floating window: it opens,
// places, feeds and shows the window, answers its actions and reattaches the player. Every step
// after a wait checks that its detach is still the current one and otherwise cleans up.
import { invokeCommand } from '../bridge/invoke';
import { hasDesktopShellFeatures } from '../bridge/platform';
import { SETTINGS_CHANGED_EVENT, loadSettings } from '../core/settings';
import { ExtraWindow, cssScale, emitToWindow, listenEvent, mainWindow, windowByLabel } from '../extraWindows/nativeWindows';
import {
  FLOATING_AUDIO_ACTION_EVENT,
  FLOATING_AUDIO_DATA_EVENT,
  FLOATING_AUDIO_LABEL,
  artworkFor,
  isFloatingAudioAction,
  seekTarget,
  selectTarget,
  volumeTarget,
  type FloatingAudioAction,
  type FloatingAudioState,
  type FloatingQueueEntry,
} from './floatingAudioProtocol';
import type { PlayerSnapshot, PlayerSource } from './playerSource';

export const FLOATING_AUDIO_TIMEOUT_MS = 10_000;
export const DETACH_FAILED_TEXT = 'Could not open a separate window';
export const LISTENER_UNAVAILABLE = 'Floating audio event listener unavailable';
export const WINDOW_NOT_CREATED = 'Floating audio window was not created';
export const WINDOW_TIMED_OUT = 'Floating audio window timed out';

/** The player bar's rectangle in the page, CSS pixels. */
export interface BarRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface FloatingAudioControllerState {
  detached: boolean;
  opening: boolean;
  /** The last detach failed. */
  error: boolean;
}

interface Wait {
  promise: Promise<void>;
  release(): void;
}

function wait(): Wait {
  let release = () => {};
  const promise = new Promise<void>((resolve) => {
    release = resolve;
  });
  return { promise, release };
}

interface DetachRecord {
  token: string;
  popup: ExtraWindow | null;
  ready: Wait;
  presented: Wait;
  unlistenClose: (() => void) | null;
  /** What the window was last sent; undefined when it must be sent again. */
  lastArtwork: string | null | undefined;
  lastQueue: string | undefined;
}

/** The state the window shows for a detach; null when no track is current. */
export function buildFloatingAudioState(token: string, snapshot: PlayerSnapshot): FloatingAudioState | null {
  const track = snapshot.track;
  if (!track) return null;
  const settings = loadSettings();
  const queue: FloatingQueueEntry[] = snapshot.queue.items.map((item) => {
    const own = item.id === track.id && item.messageId === track.messageId ? { ...item, ...track } : item;
    return {
      id: item.id,
      messageId: item.messageId,
      title: own.title || own.senderName || own.fileName || '',
      subtitle: own.artist || own.senderName || '',
      createdAt: item.createdAt,
      size: item.size,
    };
  });
  return {
    session: token,
    title: track.title || track.senderName || track.fileName || '',
    subtitle: track.artist || track.chatName || '',
    artwork: artworkFor(track.cover),
    isPlaying: snapshot.isPlaying,
    isBuffering: snapshot.isBuffering,
    isMuted: snapshot.isMuted,
    currentTime: snapshot.currentTime,
    duration: snapshot.duration,
    bufferedPercent: snapshot.bufferedPercent,
    volume: snapshot.volume,
    disableTransparency: settings.disableWindowTransparency === true,
    theme: {
      theme: settings.theme,
      themeTint: settings.themeTint,
      themeHighContrast: settings.themeHighContrast,
      themeAccent: settings.themeAccent,
      themeCustomColor: settings.themeCustomColor,
    },
    trackId: track.id,
    messageId: track.messageId,
    canPrevious: snapshot.queue.canPrevious,
    canNext: snapshot.queue.canNext,
    queue,
    queueLoading: snapshot.queue.loading,
    queueError: snapshot.queue.error,
    queueMore: snapshot.queue.more,
  };
}

export interface FloatingAudioControllerOptions {
  source: () => PlayerSource;
  onChange: (state: FloatingAudioControllerState) => void;
  timeoutMs?: number;
}

const ignore = () => undefined;

export class FloatingAudioController {
  private state: FloatingAudioControllerState = { detached: false, opening: false, error: false };
  private record: DetachRecord | null = null;
  private mounted = false;
  private listening: Promise<boolean> | null = null;
  private unlistenActions: (() => void) | null = null;
  private readonly stops: (() => void)[] = [];
  private readonly timeoutMs: number;

  constructor(private readonly options: FloatingAudioControllerOptions) {
    this.timeoutMs = options.timeoutMs ?? FLOATING_AUDIO_TIMEOUT_MS;
  }

  get supported(): boolean {
    return hasDesktopShellFeatures();
  }

  getState(): FloatingAudioControllerState {
    return this.state;
  }

  private set(patch: Partial<FloatingAudioControllerState>): void {
    if (!this.mounted) return;
    const next = { ...this.state, ...patch };
    if (next.detached === this.state.detached && next.opening === this.state.opening && next.error === this.state.error) return;
    const detachedChanged = next.detached !== this.state.detached;
    this.state = next;
    this.options.onChange(next);
    if (detachedChanged) this.update();
  }

  private current(record: DetachRecord): boolean {
    return this.record === record;
  }

  /** Once, when the controller is mounted: clears a window left from before, then listens. */
  mount(): void {
    if (this.mounted) return;
    this.mounted = true;
    if (!this.supported) return;
    this.listening = (async () => {
      try {
        const leftover = await windowByLabel(FLOATING_AUDIO_LABEL);
        if (leftover) await leftover.destroy();
      } catch (error) {
        console.error('[FloatingAudio] Could not close the previous window', error);
      }
      const unlisten = await listenEvent<unknown>(FLOATING_AUDIO_ACTION_EVENT, (payload) => this.onAction(payload));
      if (!this.mounted) {
        unlisten();
        return false;
      }
      this.unlistenActions = unlisten;
      return true;
    })().catch((error) => {
      console.error('[FloatingAudio] Could not listen for the window', error);
      return false;
    });
    const onSettings = () => this.update();
    window.addEventListener(SETTINGS_CHANGED_EVENT, onSettings);
    this.stops.push(() => window.removeEventListener(SETTINGS_CHANGED_EVENT, onSettings));
  }

  unmount(): void {
    if (!this.mounted) return;
    this.reattach();
    this.mounted = false;
    this.unlistenActions?.();
    this.unlistenActions = null;
    for (const stop of this.stops.splice(0)) stop();
  }

  /** The player's state or queue changed. */
  playerChanged(): void {
    this.update();
  }

  async detach(bar: BarRect): Promise<void> {
    if (!this.supported || this.record || !this.options.source().getSnapshot().track) return;
    const record: DetachRecord = {
      token: crypto.randomUUID(),
      popup: null,
      ready: wait(),
      presented: wait(),
      unlistenClose: null,
      lastArtwork: undefined,
      lastQueue: undefined,
    };
    this.record = record;
    this.set({ opening: true, error: false });
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      if (!(this.listening && (await this.listening))) throw new Error(LISTENER_UNAVAILABLE);
      if (!this.current(record)) return;

      const main = mainWindow();
      const [inner, factor] = await Promise.all([main.innerPosition(), main.scaleFactor()]);
      const scale = cssScale(factor);
      await invokeCommand('create_audio_player_window', { height: (bar.height * scale) / (factor || 1) });

      const popup = await windowByLabel(FLOATING_AUDIO_LABEL);
      if (!popup) throw new Error(WINDOW_NOT_CREATED);
      record.popup = popup;
      if (!this.current(record)) {
        await popup.destroy().catch(ignore);
        return;
      }
      await Promise.all([
        popup.setPosition(Math.round(inner.x + bar.left * scale), Math.round(inner.y + bar.top * scale)),
        popup.setSize(Math.round(bar.width * scale), Math.round(bar.height * scale)),
      ]);
      const unlistenClose = await popup.onCloseRequested((event) => {
        event.preventDefault();
        if (this.current(record)) this.reattach();
      });
      if (!this.current(record)) {
        unlistenClose();
        return;
      }
      record.unlistenClose = unlistenClose;

      const timedOut = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error(WINDOW_TIMED_OUT)), this.timeoutMs);
      });
      timedOut.catch(ignore);
      await Promise.race([record.ready.promise, timedOut]);

      const state = this.current(record) ? buildFloatingAudioState(record.token, this.options.source().getSnapshot()) : null;
      if (!state) {
        if (this.current(record)) this.reattach();
        return;
      }
      await emitToWindow(FLOATING_AUDIO_LABEL, FLOATING_AUDIO_DATA_EVENT, state);
      record.lastArtwork = state.artwork;
      record.lastQueue = JSON.stringify(state.queue);

      await Promise.race([record.presented.promise, timedOut]);
      if (!this.current(record)) return;
      await popup.show();
      if (!this.current(record)) {
        await popup.destroy().catch(ignore);
        return;
      }
      this.set({ detached: true, opening: false });
    } catch (error) {
      console.error('[FloatingAudio] Could not open window', error);
      if (this.current(record)) {
        this.reattach();
        this.set({ error: true });
      }
    } finally {
      clearTimeout(timer);
    }
  }

  /** Back into the page: also on "stop", "reattach", a close request and unmounting. */
  reattach(): void {
    const record = this.record;
    this.record = null;
    if (record) {
      record.unlistenClose?.();
      (record.popup ?? new ExtraWindow(FLOATING_AUDIO_LABEL)).destroy().catch(ignore);
    }
    this.set({ detached: false, opening: false });
  }

  private update(): void {
    const record = this.record;
    if (!this.state.detached || !record) return;
    const state = buildFloatingAudioState(record.token, this.options.source().getSnapshot());
    if (!state) {
      this.reattach();
      return;
    }
    const message: FloatingAudioState = { ...state };
    const queueText = JSON.stringify(state.queue);
    if (state.artwork === record.lastArtwork) delete message.artwork;
    if (queueText === record.lastQueue) delete message.queue;
    record.lastArtwork = state.artwork;
    record.lastQueue = queueText;
    emitToWindow(FLOATING_AUDIO_LABEL, FLOATING_AUDIO_DATA_EVENT, message).catch(() => {
      record.lastArtwork = undefined;
      record.lastQueue = undefined;
    });
  }

  private onAction(payload: unknown): void {
    if (!isFloatingAudioAction(payload)) return;
    const action: FloatingAudioAction = payload;
    const record = this.record;
    if (action.type === 'ready') {
      record?.ready.release();
      return;
    }
    if (!record || action.session !== record.token) return;
    const source = this.options.source();
    switch (action.type) {
      case 'presented':
        record.presented.release();
        return;
      case 'pause':
        source.pause();
        return;
      case 'resume':
        source.resume();
        return;
      case 'stop':
        source.stop();
        this.reattach();
        return;
      case 'mute':
        source.toggleMute();
        return;
      case 'seek': {
        const target = seekTarget(action.value, source.getSnapshot().duration);
        if (target !== null) source.seek(target);
        return;
      }
      case 'volume': {
        const volume = volumeTarget(action.value);
        if (volume === null) return;
        const muted = source.getSnapshot().isMuted;
        source.setVolume(volume);
        if (muted) source.toggleMute();
        return;
      }
      case 'reattach':
        this.reattach();
        return;
      case 'previous':
        source.previous();
        return;
      case 'next':
        source.next();
        return;
      case 'loadMore':
        source.loadMore();
        return;
      case 'select': {
        const target = selectTarget(action.value, action.messageId);
        if (target) source.select(target.id, target.messageId);
        return;
      }
      case 'navigate': {
        source.navigateToCurrentTrack();
        const main = mainWindow();
        main
          .show()
          .then(() => main.setFocus())
          .catch(ignore);
        return;
      }
    }
  }
}
