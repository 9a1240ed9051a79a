// The composer's microphone button with its gestures, the voice recording row and the video-note
// overlay. A finished recording goes to the owner; everything is cancelled when the button leaves.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type PointerEvent as ReactPointerEvent, type TouchEvent as ReactTouchEvent } from 'react';
import { createPortal } from 'react-dom';
import { useDictionaryText } from '../../shell/api/deps';
import { loadSettings } from '../../shell/core/settings';
import { formatNumber, useTranslation } from '../../shell/i18n';
import { IDLE_BARS, barHeight, recordingTime } from './recordingMeter';
import { VideoNoteRecorder, VoiceRecorder, type RecordingResult } from './recorders';
import { SEND_GUARD_MS } from './MessageComposer';

export const HOLD_MS = 180;
export const LOCK_SLIDE_PX = 42;

export interface ComposerRecorderProps {
  lastSendAt(): number;
  setActive(active: boolean): void;
  /** Video notes are offered (mobile shell, files allowed, the owner takes both). */
  videoNotes: boolean;
  onVoiceMessage(result: RecordingResult): void;
  onVideoNote?(result: RecordingResult): void;
  /** Doubles for tests; the page's devices otherwise. */
  voiceRecorder?: VoiceRecorder;
  videoRecorder?: VideoNoteRecorder;
}

interface Hold {
  timer: ReturnType<typeof setTimeout> | null;
  startY: number;
  started: boolean;
}

export function ComposerRecorder(props: ComposerRecorderProps) {
  const text = useDictionaryText();
  const voice = useMemo(() => props.voiceRecorder ?? new VoiceRecorder(), [props.voiceRecorder]);
  const video = useMemo(() => props.videoRecorder ?? new VideoNoteRecorder(), [props.videoRecorder]);
  const v = useSyncExternalStore(voice.subscribe, voice.getState);
  const n = useSyncExternalStore(video.subscribe, video.getState);
  const [mode, setMode] = useState<'voice' | 'video'>('voice');
  const hold = useRef<Hold | null>(null);
  const skipClick = useRef(false);
  const owner = useRef(props);
  owner.current = props;
  const videoMode = props.videoNotes && mode === 'video';

  useEffect(() => {
    owner.current.setActive(v.isRecording);
  }, [v.isRecording]);

  useEffect(
    () => () => {
      if (hold.current?.timer) clearTimeout(hold.current.timer);
      document.body.style.removeProperty('user-select');
      voice.cancelRecording();
      video.cancelRecording();
      owner.current.setActive(false);
    },
    [voice, video],
  );

  const sendVideo = async () => {
    const result = await video.stopRecording();
    if (result) owner.current.onVideoNote?.(result);
  };
  const sendVoice = async () => {
    const result = await voice.stopRecording();
    if (result) owner.current.onVoiceMessage(result);
  };

  // At the longest length the note goes by itself.
  useEffect(() => {
    if (n.maxDurationReached) void sendVideo();
  }, [n.maxDurationReached]);

  const sentRecently = () => Date.now() - props.lastSendAt() < SEND_GUARD_MS;
  const touchLike = (e: ReactPointerEvent) => e.pointerType === 'touch' || e.pointerType === 'pen';

  const endHold = () => {
    const h = hold.current;
    hold.current = null;
    if (h?.timer) clearTimeout(h.timer);
    document.body.style.removeProperty('user-select');
    return h;
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLButtonElement>) => {
    if (v.isRecording || n.isRecording) return;
    if (!props.videoNotes) {
      if (!touchLike(e)) return;
      e.preventDefault();
      skipClick.current = true;
      if (!sentRecently()) void voice.startRecording();
      return;
    }
    if (!videoMode && !touchLike(e)) return;
    if (sentRecently()) return;
    try {
      e.currentTarget.setPointerCapture?.(e.pointerId);
    } catch {
      // A synthetic pointer has nothing to capture.
    }
    if (videoMode) document.body.style.setProperty('user-select', 'none');
    const h: Hold = { timer: null, startY: e.clientY, started: false };
    h.timer = setTimeout(() => {
      h.timer = null;
      h.started = true;
      if (videoMode) void video.startRecording();
      else void voice.startRecording();
    }, HOLD_MS);
    hold.current = h;
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLButtonElement>) => {
    const h = hold.current;
    if (!h || !videoMode || !h.started) return;
    const state = video.getState();
    if (state.isRecording && !state.isLocked && h.startY - e.clientY > LOCK_SLIDE_PX) video.setLocked(true);
  };

  const onPointerUp = () => {
    const h = endHold();
    if (!h?.started) return;
    skipClick.current = true;
    if (!videoMode) return;
    if (!video.getState().isLocked) void sendVideo();
  };

  const onClick = () => {
    if (skipClick.current) {
      skipClick.current = false;
      return;
    }
    if (props.videoNotes) return setMode((m) => (m === 'voice' ? 'video' : 'voice'));
    if (sentRecently() || v.isRecording) return;
    void voice.startRecording();
  };

  const cancelVoice = () => {
    voice.cancelRecording();
    voice.clearError();
  };
  const cancelVideo = () => {
    video.cancelRecording();
    video.clearError();
  };

  const error = v.error || n.error;
  return (
    <>
      {v.isRecording ? (
        <VoiceRow durationSec={v.durationSec} bars={v.levelBars} text={text} onCancel={cancelVoice} onSend={() => void sendVoice()} />
      ) : (
        <button
          type="button"
          className="message-composer__button message-composer__mic"
          data-mode={videoMode ? 'video' : 'voice'}
          aria-label={videoMode ? (text('app.videoNotePreview') as string) : text('messages.voiceMessageRecord')}
          title={text('messages.voiceMessageRecord')}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
          onClick={onClick}
        >
          {videoMode ? '📷' : '🎤'}
        </button>
      )}
      {n.isRecording && (
        <VideoNoteOverlay state={n} recorder={video} text={text} onCancel={cancelVideo} onSend={() => void sendVideo()} />
      )}
      {error && !v.isRecording && (
        <p className="message-composer__recorder-error" role="alert">
          {text('messages.voiceMessagePermissionDenied')}
        </p>
      )}
    </>
  );
}

type Text = ReturnType<typeof useDictionaryText>;

function VoiceRow({ durationSec, bars, text, onCancel, onSend }: { durationSec: number; bars: number[]; text: Text; onCancel(): void; onSend(): void }) {
  const shown = bars.length > 0 ? bars : IDLE_BARS;
  return (
    <div className="voice-recording" role="group">
      <span className="voice-recording__dot" aria-hidden />
      <span className="voice-recording__bars" aria-hidden>
        {shown.map((value, i) => (
          <span key={i} className="voice-recording__bar" style={{ height: barHeight(value) }} />
        ))}
      </span>
      <span className="voice-recording__label">
        {text('messages.voiceMessageRecording')} <span className="voice-recording__time">{recordingTime(durationSec)}</span>
      </span>
      <button type="button" className="message-composer__button voice-recording__cancel" onClick={onCancel}>
        {text('messages.voiceMessageCancel')}
      </button>
      <button type="button" className="message-composer__button voice-recording__send" aria-label={text('messages.voiceMessageSend')} onClick={onSend}>
        ➤
      </button>
    </div>
  );
}

const distance = (touches: React.TouchList) => Math.hypot(touches[0]!.clientX - touches[1]!.clientX, touches[0]!.clientY - touches[1]!.clientY);

function VideoNoteOverlay({
  state,
  recorder,
  text,
  onCancel,
  onSend,
}: {
  state: ReturnType<VideoNoteRecorder['getState']>;
  recorder: VideoNoteRecorder;
  text: Text;
  onCancel(): void;
  onSend(): void;
}) {
  const { t, language, format } = useTranslation();
  const preview = useRef<HTMLVideoElement | null>(null);
  const pinch = useRef<{ distance: number; zoom: number } | null>(null);
  const tap = useRef<{ x: number; y: number } | null>(null);
  const blur = useMemo(() => {
    try {
      return loadSettings().disableWindowTransparency === false;
    } catch {
      return false;
    }
  }, []);

  useEffect(() => {
    const el = preview.current;
    if (!el) return;
    el.srcObject = state.previewStream;
    if (state.previewStream) void el.play?.()?.catch(() => {});
  }, [state.previewStream]);

  const mirrored = state.facingMode === 'user';
  const onTouchStart = (e: ReactTouchEvent<HTMLDivElement>) => {
    if (e.touches.length === 2) {
      pinch.current = { distance: distance(e.touches), zoom: state.zoomLevel };
      tap.current = null;
    } else if (e.touches.length === 1) tap.current = { x: e.touches[0]!.clientX, y: e.touches[0]!.clientY };
  };
  const onTouchMove = (e: ReactTouchEvent<HTMLDivElement>) => {
    if (pinch.current && e.touches.length === 2 && pinch.current.distance > 0) {
      recorder.setZoomLevel(pinch.current.zoom * (distance(e.touches) / pinch.current.distance));
    }
  };
  const onTouchEnd = (e: ReactTouchEvent<HTMLDivElement>) => {
    if (e.touches.length < 2) pinch.current = null;
    const start = tap.current;
    tap.current = null;
    const touch = e.changedTouches[0];
    if (!start || !touch || Math.hypot(touch.clientX - start.x, touch.clientY - start.y) > 10) return;
    const box = e.currentTarget.getBoundingClientRect();
    void recorder.tapToFocus(touch.clientX - box.left, touch.clientY - box.top, box.width, box.height);
  };

  return createPortal(
    <div className="video-note-overlay" data-blur={blur || undefined} role="dialog" aria-modal="true">
      <div className="video-note-overlay__preview" onTouchStart={onTouchStart} onTouchMove={onTouchMove} onTouchEnd={onTouchEnd}>
        {state.previewStream ? (
          <video
            ref={preview}
            muted
            playsInline
            autoPlay
            style={{ transform: `${mirrored ? 'scaleX(-1) ' : ''}scale(${state.zoomLevel})` }}
          />
        ) : (
          <span className="video-note-overlay__placeholder" aria-hidden>
            📷
          </span>
        )}
        <span className="video-note-overlay__status">
          {recordingTime(state.durationSec)} · {format(t.messages.composer.videoNote.zoom, { zoom: formatNumber(state.zoomLevel, language, { minimumFractionDigits: 1, maximumFractionDigits: 1 }) })}
        </span>
      </div>
      <p className="video-note-overlay__hint">{state.isLocked ? t.messages.composer.videoNote.locked : t.messages.composer.videoNote.swipeToLock}</p>
      <div className="video-note-overlay__buttons">
        <button type="button" className="message-composer__button" onClick={onCancel}>
          {text('messages.voiceMessageCancel')}
        </button>
        <button type="button" className="message-composer__button" disabled={state.isSwitchingCamera} onClick={() => void recorder.flipCamera()}>
          {t.messages.composer.videoNote.switchCamera}
        </button>
        <button type="button" className="message-composer__button video-note-overlay__send" onClick={onSend}>
          {t.messages.composer.videoNote.send}
        </button>
      </div>
    </div>,
    document.body,
  );
}
