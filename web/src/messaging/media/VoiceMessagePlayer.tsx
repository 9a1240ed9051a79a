// Sound attachments of a message: a voice recording as a waveform player, any other audio file
// as a card with its cover. Both play through the page's one audio player.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../../shell/i18n';
import { isVoiceRecording } from './fileAddress';
import { useNearView } from './nearView';
import { useAudioTrack } from './AudioPlayerProvider';
import { audioArtworkCache } from './audioMetadata';
import { cacheDownloadButton, useCachedCopy } from './downloads';
import { computeWaveform, placeholderWaveform, resampleBars } from './waveform';
import type { AudioTrack } from './audioEngine';
import type { FileRecord } from '../records';

export interface TrackContext {
  chatId?: number;
  publicId?: number;
  chatName?: string;
  messageId?: number;
  senderName?: string;
}

export interface AudioWidgetProps extends TrackContext {
  file: FileRecord;
  url: string;
  formatSize: (bytes: number) => string;
  onDownload?: () => void;
  downloading?: boolean;
  variant?: 'message' | 'post';
}

/** mm:ss with two-digit minutes; "0:00" when unknown. */
export function voiceTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return '0:00';
  const whole = Math.floor(seconds);
  return `${String(Math.floor(whole / 60)).padStart(2, '0')}:${String(whole % 60).padStart(2, '0')}`;
}

export function trackOf(file: FileRecord, url: string, kind: 'voice' | 'music', context: TrackContext, duration?: number): AudioTrack {
  return {
    id: file.id,
    kind,
    fileName: file.file_name,
    fileSize: file.file_size,
    mimeType: file.mime_type,
    url,
    chatId: context.chatId,
    publicId: context.publicId,
    chatName: context.chatName,
    messageId: context.messageId,
    senderName: context.senderName,
    ...(duration && duration > 0 ? { duration } : {}),
  };
}

const isCurrent = (t: AudioTrack | null, file: FileRecord, c: TrackContext) =>
  !!t && t.id === file.id && t.messageId === c.messageId && t.chatId === c.chatId && t.publicId === c.publicId;

export function VoiceMessagePlayer(props: AudioWidgetProps) {
  const { file, url, variant = 'message' } = props;
  const { media } = useTranslation().t;
  const shownBars = variant === 'post' ? 56 : 48;
  const { state, snapshot, playTrack, pause, resume, seek } = useAudioTrack(file.id);
  const current = isCurrent(state.currentTrack, file, props);
  const root = useRef<HTMLDivElement>(null);
  const wave = useRef<HTMLDivElement>(null);
  const near = useNearView(root, 300);
  const [bars, setBars] = useState<number[] | null>(null);
  const [waveDuration, setWaveDuration] = useState(0);
  const [metaDuration, setMetaDuration] = useState(0);
  const [finishing, setFinishing] = useState(false);
  const pendingSeek = useRef<number | null>(null);
  const lastProgress = useRef(0);

  useEffect(() => {
    if (!near || !url) return;
    let live = true;
    void computeWaveform(file.id, url).then((w) => {
      if (!live) return;
      setBars(w.barHeights);
      setWaveDuration(w.duration);
    });
    return () => {
      live = false;
    };
  }, [near, file.id, url]);

  // The length before playing: the file's own metadata, read off-screen.
  useEffect(() => {
    if (!near || !url || current) return;
    const probe = document.createElement('audio');
    probe.preload = 'metadata';
    const take = () => Number.isFinite(probe.duration) && probe.duration > 0 && setMetaDuration(probe.duration);
    probe.addEventListener('loadedmetadata', take);
    probe.addEventListener('durationchange', take);
    probe.src = url;
    return () => {
      probe.removeAttribute('src');
      probe.load();
    };
  }, [near, url, current]);

  const duration = current && snapshot.duration > 0 ? snapshot.duration : metaDuration || waveDuration;
  const progress = current && duration > 0 ? Math.min(1, Math.max(0, snapshot.currentTime / duration)) : 0;

  useEffect(() => {
    if (lastProgress.current > 0.5 && progress === 0) {
      setFinishing(true);
      const timer = setTimeout(() => setFinishing(false), 400);
      lastProgress.current = 0;
      return () => clearTimeout(timer);
    }
    lastProgress.current = progress;
  }, [progress]);

  useEffect(() => {
    if (!current || pendingSeek.current === null) return;
    const target = pendingSeek.current;
    pendingSeek.current = null;
    const timer = setTimeout(() => seek(target), 200);
    return () => clearTimeout(timer);
  }, [current, seek]);

  const start = () => playTrack(trackOf(file, url, 'voice', props, duration));
  const seekTo = (p: number) => {
    const fraction = Math.min(1, Math.max(0, p));
    if (current) seek(fraction * duration);
    else {
      pendingSeek.current = fraction * duration;
      start();
    }
  };
  const pointerSeek = (clientX: number) => {
    const r = wave.current?.getBoundingClientRect();
    if (r && r.width > 0) seekTo((clientX - r.left) / r.width);
  };

  const shown = bars ? resampleBars(bars, shownBars) : placeholderWaveform(file.id, shownBars);
  const shownProgress = finishing ? 1 : progress;
  const playing = current && state.isPlaying;
  return (
    <div ref={root} className={`voice-message voice-message--${variant}`} data-voice-file={file.id}>
      <button type="button" className="voice-message__play" aria-label={playing ? media.pause : media.play} onClick={() => (current ? (playing ? pause() : resume()) : start())}>
        {playing ? '❚❚' : '▶'}
      </button>
      <div className="voice-message__body">
        <div
          ref={wave}
          className="voice-message__wave"
          role="slider"
          tabIndex={0}
          aria-label={media.voiceProgress}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(progress * 100)}
          onPointerDown={(e) => {
            pointerSeek(e.clientX);
            const move = (m: PointerEvent) => pointerSeek(m.clientX);
            const up = () => {
              window.removeEventListener('pointermove', move);
              window.removeEventListener('pointerup', up);
            };
            window.addEventListener('pointermove', move);
            window.addEventListener('pointerup', up);
          }}
          onKeyDown={(e) => {
            const step = { Home: -Infinity, End: Infinity, ArrowLeft: -0.05, ArrowRight: 0.05 }[e.key];
            if (step === undefined) return;
            e.preventDefault();
            seekTo(step === -Infinity ? 0 : step === Infinity ? 1 : progress + step);
          }}
        >
          {shown.map((h, j) => (
            <span
              key={j}
              className={`voice-message__bar${(j + 0.5) / shownBars <= shownProgress ? ' is-played' : ''}`}
              style={{ height: Math.max(2, Math.round(2 + h * 26)) }}
            />
          ))}
        </div>
        <div className="voice-message__meta">
          {voiceTime(current ? snapshot.currentTime : 0)} / {voiceTime(duration)} · {props.formatSize(file.file_size).toLowerCase().replace(/\s+/g, ' ')}
        </div>
      </div>
      {props.onDownload ? (
        <button type="button" className="voice-message__download" aria-label={media.download} title={media.download} onClick={props.onDownload} disabled={props.downloading}>
          {props.downloading ? <span className="audio-spinner" /> : '⤓'}
        </button>
      ) : null}
    </div>
  );
}

export function AudioFileCard(props: AudioWidgetProps) {
  const { file, url, variant = 'message' } = props;
  const { media } = useTranslation().t;
  const { state, snapshot, playTrack, pause, resume } = useAudioTrack(file.id);
  const current = isCurrent(state.currentTrack, file, props);
  const { cached, native } = useCachedCopy(file, true, 'AudioPlayer', current && state.isPlaying);
  const [, setArtworkTick] = useState(0);

  useEffect(() => {
    const onArtwork = (e: Event) => (e as CustomEvent<{ fileId: number }>).detail?.fileId === file.id && setArtworkTick((n) => n + 1);
    window.addEventListener('tuvimo:audio-artwork', onArtwork);
    return () => window.removeEventListener('tuvimo:audio-artwork', onArtwork);
  }, [file.id]);

  const cover = (current ? state.currentTrack?.artwork : null) ?? audioArtworkCache.get(file.id);
  const playing = current && state.isPlaying;
  const duration = current ? snapshot.duration : 0;
  const download = cacheDownloadButton(file, cached, native, props.onDownload);
  return (
    <div className={`audio-card audio-card--${variant}`} data-audio-file={file.id}>
      <div className="audio-card__cover" data-has-cover={cover ? 'true' : 'false'} style={cover ? { backgroundImage: `url("${cover}")` } : undefined} />
      <button type="button" className="audio-card__play" aria-label={playing ? media.pause : media.play} onClick={() => (current ? (playing ? pause() : resume()) : playTrack(trackOf(file, url, 'music', props)))}>
        {current && snapshot.isBuffering ? <span className="audio-spinner" /> : playing ? '❚❚' : '▶'}
      </button>
      <div className="audio-card__body">
        <div className="audio-card__name">{file.file_name}</div>
        <div className="audio-card__meta">
          {voiceTime(current ? snapshot.currentTime : 0)} / {voiceTime(duration)} [{props.formatSize(file.file_size).toLowerCase()}]
        </div>
      </div>
      {download ? (
        <button type="button" className="audio-card__download" onClick={download.run} title={download.title} disabled={props.downloading}>
          {props.downloading ? <span className="audio-spinner" /> : download.label}
        </button>
      ) : null}
    </div>
  );
}

export { isVoiceRecording };
