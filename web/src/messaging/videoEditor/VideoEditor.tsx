// The video editor: a clip, a crop frame, a turn and flips, an output height and the sound, previewed
// on the source video; "Done" exports a new file that replaces the attachment.
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { createPortal } from 'react-dom';
import { formatNumber, formatTranslation, useTranslation } from '../../shell/i18n';
import { registerBackHandler } from '../../shell/mobile/backNavigation';
import { deviceUriOf, isAbort, mediaRequest, videoEditingLevel } from '../composerPanel/mediaBridge';
import {
  MIN_CLIP_SECONDS,
  MIN_CROP_SIDE,
  WHOLE_FRAME,
  exportEditedVideo,
  moveClipEnd,
  moveClipStart,
  type VideoCrop,
  type VideoEdit,
  type VideoRotation,
} from './videoExport';
import './videoEditor.css';

export interface VideoEditorProps {
  file: File;
  durationHint?: number;
  onSave(file: File): void;
  onClose(): void;
}

type Tab = 'trim' | 'frame' | 'output';

export const CROP_RATIOS = ['1:1', '4:3', '3:4', '16:9', '9:16'] as const;
const NUDGE = 0.04;

/** Minutes, ":" and seconds with one decimal, padded to four characters ("1:05.3"). */
export function clipTime(seconds: number): string {
  const s = Math.max(0, Number.isFinite(seconds) ? seconds : 0);
  let m = Math.floor(s / 60);
  let rest = Math.round((s - m * 60) * 10) / 10;
  if (rest >= 60) {
    m += 1;
    rest -= 60;
  }
  return `${m}:${rest.toFixed(1).padStart(4, '0')}`;
}

/** The largest centred frame of a ratio (width : height as seen after the turn). */
export function cropForRatio(ratio: string, videoWidth: number, videoHeight: number, rotation: VideoRotation): VideoCrop {
  const [a, b] = ratio.split(':').map(Number);
  if (!a || !b || !videoWidth || !videoHeight) return { ...WHOLE_FRAME };
  const turned = rotation === 90 || rotation === 270;
  const r = turned ? b / a : a / b;
  if (videoWidth / videoHeight > r) {
    const width = (r * videoHeight) / videoWidth;
    return { x: (1 - width) / 2, y: 0, width, height: 1 };
  }
  const height = videoWidth / (r * videoHeight);
  return { x: 0, y: (1 - height) / 2, width: 1, height };
}

type Edge = 'n' | 's' | 'e' | 'w' | 'move';

/** The crop after dragging one edge (or the whole frame) by dx, dy fractions of the frame. */
export function dragCrop(start: VideoCrop, edge: Edge, dx: number, dy: number): VideoCrop {
  const c = { ...start };
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  if (edge === 'move') {
    c.x = clamp(start.x + dx, 0, 1 - start.width);
    c.y = clamp(start.y + dy, 0, 1 - start.height);
  } else if (edge === 'w') {
    c.x = clamp(start.x + dx, 0, start.x + start.width - MIN_CROP_SIDE);
    c.width = start.x + start.width - c.x;
  } else if (edge === 'e') {
    c.width = clamp(start.width + dx, MIN_CROP_SIDE, 1 - start.x);
  } else if (edge === 'n') {
    c.y = clamp(start.y + dy, 0, start.y + start.height - MIN_CROP_SIDE);
    c.height = start.y + start.height - c.y;
  } else {
    c.height = clamp(start.height + dy, MIN_CROP_SIDE, 1 - start.y);
  }
  return c;
}

export function VideoEditor({ file, durationHint, onSave, onClose }: VideoEditorProps) {
  const { t, language } = useTranslation();
  const texts = t.videoEditor;
  const nudgeLabel = (by: number) => formatNumber(by, language, { style: 'unit', unit: 'second', unitDisplay: 'short', signDisplay: 'always' });
  const level = useMemo(() => videoEditingLevel(), []);
  const video = useRef<HTMLVideoElement | null>(null);
  const stage = useRef<HTMLDivElement | null>(null);
  const [url, setUrl] = useState<string | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [duration, setDuration] = useState(durationHint && durationHint > 0 ? durationHint : 0);
  const [start, setStart] = useState(0);
  const [end, setEnd] = useState(durationHint && durationHint > 0 ? durationHint : 0);
  const [crop, setCrop] = useState<VideoCrop>({ ...WHOLE_FRAME });
  const [rotation, setRotation] = useState<VideoRotation>(0);
  const [flipX, setFlipX] = useState(false);
  const [flipY, setFlipY] = useState(false);
  const [muted, setMuted] = useState(false);
  const [outputHeight, setOutputHeight] = useState<VideoEdit['outputHeight']>(0);
  const [loop, setLoop] = useState(true);
  const [position, setPosition] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [tab, setTab] = useState<Tab>('trim');
  const [progress, setProgress] = useState<number | null>(null);
  const [frameReady, setFrameReady] = useState(false);
  const [thumb, setThumb] = useState<string | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const exporting = useRef<AbortController | null>(null);
  const seekTo = useRef<number | null>(null);
  const seekFrame = useRef(0);
  const clip = useRef({ start, end, loop });
  clip.current = { start, end, loop };
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // The source: a device item through the bridge's preview address, else an object address.
  useEffect(() => {
    const uri = deviceUriOf(file);
    if (uri?.startsWith('content://') && level >= 3) {
      let token: string | null = null;
      let gone = false;
      mediaRequest<{ token?: unknown; url?: unknown }>('videoPreviewOpen', { uri, size: file.size })
        .then((answer) => {
          token = typeof answer?.token === 'string' ? answer.token : null;
          if (gone) return;
          if (typeof answer?.url === 'string' && answer.url) setUrl(answer.url);
          else setOpenError(texts.openFailed);
        })
        .catch((e: unknown) => !gone && setOpenError(formatTranslation(texts.openFailedBecause, { error: e instanceof Error ? e.message : String(e) })));
      return () => {
        gone = true;
        if (token) void mediaRequest('videoPreviewClose', { token }).catch(() => {});
      };
    }
    const address = URL.createObjectURL(file);
    setUrl(address);
    return () => URL.revokeObjectURL(address);
  }, [file]);

  const close = () => {
    exporting.current?.abort();
    closeRef.current();
  };

  useEffect(() => {
    const release = registerBackHandler(() => close(), 60);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      release();
      window.removeEventListener('keydown', onKey, true);
      exporting.current?.abort();
      cancelAnimationFrame(seekFrame.current);
    };
  }, []);

  /** Seeks of the preview are coalesced to one per animation frame. */
  const seek = (time: number) => {
    seekTo.current = time;
    if (seekFrame.current) return;
    seekFrame.current = requestAnimationFrame(() => {
      seekFrame.current = 0;
      const v = video.current;
      if (v && seekTo.current !== null) v.currentTime = seekTo.current;
      seekTo.current = null;
    });
  };

  const pause = () => {
    video.current?.pause();
    setPlaying(false);
  };

  const togglePlay = () => {
    const player = video.current;
    if (!player) return;
    if (!player.paused) return pause();
    if (player.currentTime < start || player.currentTime >= end) player.currentTime = start;
    player.play().then(
      () => setPlaying(true),
      () => setError(texts.playFailed),
    );
  };

  const onLoaded = () => {
    const v = video.current;
    if (!v) return;
    const d = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : duration;
    setDuration(d);
    setEnd((old) => (old > 0 && old <= d ? old : d));
    setSize({ width: v.videoWidth, height: v.videoHeight });
  };

  const onFrameLoaded = () => {
    const v = video.current;
    if (!v || frameReady) return;
    setFrameReady(true);
    try {
      const canvas = document.createElement('canvas');
      canvas.width = 160;
      canvas.height = Math.max(1, Math.round((160 * (v.videoHeight || 9)) / (v.videoWidth || 16)));
      canvas.getContext('2d')?.drawImage(v, 0, 0, canvas.width, canvas.height);
      setThumb(canvas.toDataURL('image/jpeg', 0.65));
    } catch {
      // A picture the page may not read leaves the track plain.
    }
  };

  const onTime = () => {
    const v = video.current;
    if (!v) return;
    const { start: s, end: e, loop: l } = clip.current;
    if (!v.paused && v.currentTime >= e) {
      v.currentTime = s;
      if (!l) pause();
    }
    setPosition(v.currentTime);
  };

  const changeTab = (next: Tab) => {
    pause();
    setTab(next);
  };

  const setClip = (next: { start: number; end: number }, shown: number) => {
    setStart(next.start);
    setEnd(next.end);
    setPosition(shown);
    seek(shown);
  };
  const changeStart = (value: number) => {
    const next = moveClipStart(value, end, duration);
    setClip(next, next.start);
  };
  const changeEnd = (value: number) => {
    const next = moveClipEnd(value, start, duration);
    setClip(next, Math.max(next.start, next.end - NUDGE));
  };
  const movePosition = (value: number) => {
    const p = Math.min(end, Math.max(start, value));
    setPosition(p);
    seek(p);
  };

  const resetAll = () => {
    setStart(0);
    setEnd(duration);
    setCrop({ ...WHOLE_FRAME });
    setRotation(0);
    setFlipX(false);
    setFlipY(false);
    setMuted(false);
    setOutputHeight(0);
    setPosition(0);
    seek(0);
  };

  const done = async () => {
    if (progress !== null) return;
    pause();
    setError(null);
    const abort = new AbortController();
    exporting.current = abort;
    setProgress(0);
    try {
      const result = await exportEditedVideo(file, { start, end, crop, rotation, muted, flipX, flipY, outputHeight }, abort.signal, (p) => setProgress(Math.round(p)));
      if (!abort.signal.aborted) onSave(result);
    } catch (e) {
      if (!isAbort(e) && !abort.signal.aborted) setError(formatTranslation(texts.processFailed, { error: e instanceof Error ? e.message : String(e) }));
    } finally {
      if (exporting.current === abort) exporting.current = null;
      setProgress(null);
    }
  };

  const cancelExport = () => exporting.current?.abort();

  // Dragging the crop frame's edges.
  const drag = useRef<{ edge: Edge; x: number; y: number; crop: VideoCrop; id: number } | null>(null);
  const pressEdge = (edge: Edge) => (event: ReactPointerEvent<HTMLElement>) => {
    event.preventDefault();
    event.stopPropagation();
    drag.current = { edge, x: event.clientX, y: event.clientY, crop, id: event.pointerId };
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const moveEdge = (event: ReactPointerEvent<HTMLElement>) => {
    const d = drag.current;
    const box = stage.current?.getBoundingClientRect();
    if (!d || d.id !== event.pointerId || !box || !box.width || !box.height) return;
    setCrop(dragCrop(d.crop, d.edge, (event.clientX - d.x) / box.width, (event.clientY - d.y) / box.height));
  };
  const releaseEdge = (event: ReactPointerEvent<HTMLElement>) => {
    if (drag.current?.id === event.pointerId) drag.current = null;
  };

  const clipLength = Math.max(0, end - start);
  const hint =
    level >= 1
      ? texts.hintTrim
      : texts.hintSlow;
  const aspect = size.width && size.height ? size.width / size.height : 16 / 9;
  const framed = tab === 'frame';
  const shown = framed ? WHOLE_FRAME : crop;
  const cropAspect = (aspect * shown.width) / shown.height;
  // Turned by a quarter, the preview shrinks so that it still fits its box.
  const fit = !framed && (rotation === 90 || rotation === 270) ? Math.min(cropAspect, 1 / cropAspect) : 1;
  const transform = framed ? undefined : `rotate(${rotation}deg) scale(${(flipX ? -1 : 1) * fit}, ${(flipY ? -1 : 1) * fit})`;

  return createPortal(
    <div className="video-editor" role="dialog" aria-modal="true" aria-label={texts.title}>
      <div className="video-editor__bar">
        <button type="button" className="video-editor__close" onClick={close}>
          {texts.close}
        </button>
        <span className="video-editor__title">{texts.title}</span>
        <button type="button" className="video-editor__done" disabled={!!openError || duration <= 0 || progress !== null} onClick={() => void done()}>
          {progress !== null ? `${progress}%` : texts.done}
        </button>
      </div>
      <div className="video-editor__view">
        {openError ? (
          <p className="video-editor__error" role="alert">
            {openError}
          </p>
        ) : (
            <div ref={stage} className="video-editor__stage" style={{ aspectRatio: `${cropAspect}`, width: `min(100%, ${(50 * cropAspect).toFixed(2)}vh)`, transform }}>
              {url && (
                <video
                  ref={video}
                  className="video-editor__video"
                  src={url}
                  muted
                  playsInline
                  preload="auto"
                  style={{
                    width: `${100 / shown.width}%`,
                    height: `${100 / shown.height}%`,
                    left: `${(-shown.x / shown.width) * 100}%`,
                    top: `${(-shown.y / shown.height) * 100}%`,
                  }}
                  onLoadedMetadata={onLoaded}
                  onLoadedData={onFrameLoaded}
                  onTimeUpdate={onTime}
                  onPause={() => setPlaying(false)}
                  onError={() => setOpenError(texts.openFailed)}
                />
              )}
              {framed && (
                <div className="video-editor__crop" aria-label={texts.crop} onPointerMove={moveEdge} onPointerUp={releaseEdge} onPointerCancel={releaseEdge}>
                  <div
                    className="video-editor__crop-frame"
                    style={{ left: `${crop.x * 100}%`, top: `${crop.y * 100}%`, width: `${crop.width * 100}%`, height: `${crop.height * 100}%` }}
                    onPointerDown={pressEdge('move')}
                  >
                    {(['n', 's', 'e', 'w'] as const).map((edge) => (
                      <span key={edge} className={`video-editor__edge video-editor__edge--${edge}`} data-edge={edge} onPointerDown={pressEdge(edge)} />
                    ))}
                  </div>
                </div>
              )}
          </div>
        )}
        {!openError && !frameReady && <p className="video-editor__loading">{texts.openingFrame}</p>}
      </div>
      <div className="video-editor__controls">
        <div className="video-editor__tabs" role="tablist">
          {(
            [
              ['trim', texts.tabTrim],
              ['frame', texts.tabFrame],
              ['output', texts.tabExport],
            ] as const
          ).map(([key, label]) => (
            <button key={key} type="button" role="tab" aria-selected={tab === key} className={tab === key ? 'is-active' : ''} onClick={() => changeTab(key)}>
              {label}
            </button>
          ))}
          <button type="button" className="video-editor__play" onClick={togglePlay}>
            {playing ? texts.pause : texts.preview}
          </button>
        </div>
        <p className="video-editor__hint">{hint}</p>
        <div className="video-editor__summary">
          <span>
            {clipTime(position)} / {clipTime(clipLength)}
          </span>
          <button type="button" aria-pressed={loop} className={loop ? 'is-active' : ''} onClick={() => setLoop((l) => !l)}>
            {texts.loop}
          </button>
          <input
            type="range"
            aria-label={texts.position}
            min={start}
            max={end}
            step={0.01}
            value={Math.min(end, Math.max(start, position))}
            onChange={(e) => movePosition(Number(e.target.value))}
          />
        </div>
        {tab === 'trim' && (
          <div className="video-editor__panel">
            <div className="video-editor__track" style={thumb ? { backgroundImage: `url(${thumb})` } : undefined}>
              <div className="video-editor__clip" style={{ left: `${duration ? (start / duration) * 100 : 0}%`, width: `${duration ? (clipLength / duration) * 100 : 100}%` }} />
            </div>
            <div className="video-editor__times">
              <span>
                {texts.start} {clipTime(start)}
              </span>
              <span>
                {texts.end} {clipTime(end)}
              </span>
            </div>
            <input type="range" aria-label={texts.clipStart} min={0} max={Math.max(0, end - MIN_CLIP_SECONDS)} step={0.01} value={start} onChange={(e) => changeStart(Number(e.target.value))} />
            <input type="range" aria-label={texts.clipEnd} min={start + MIN_CLIP_SECONDS} max={Math.max(duration, start + MIN_CLIP_SECONDS)} step={0.01} value={end} onChange={(e) => changeEnd(Number(e.target.value))} />
            <fieldset className="video-editor__fine">
              <legend>{texts.fine}</legend>
              <label>
                {texts.from}
                <NumberField value={start} onCommit={changeStart} />
              </label>
              <label>
                {texts.to}
                <NumberField value={end} onCommit={changeEnd} />
              </label>
              <button type="button" onClick={() => movePosition(position - NUDGE)}>
                {nudgeLabel(-NUDGE)}
              </button>
              <button type="button" onClick={() => movePosition(position + NUDGE)}>
                {nudgeLabel(NUDGE)}
              </button>
              <button type="button" onClick={() => changeStart(position)}>
                {texts.startHere}
              </button>
              <button type="button" onClick={() => changeEnd(position)}>
                {texts.endHere}
              </button>
            </fieldset>
          </div>
        )}
        {tab === 'frame' && (
          <div className="video-editor__panel video-editor__row">
            <button type="button" onClick={() => setCrop({ ...WHOLE_FRAME })}>
              {texts.originalFrame}
            </button>
            {CROP_RATIOS.map((ratio) => (
              <button key={ratio} type="button" onClick={() => setCrop(cropForRatio(ratio, size.width, size.height, rotation))}>
                {ratio}
              </button>
            ))}
            <button type="button" onClick={() => setRotation((r) => (((r + 90) % 360) as VideoRotation))}>
              {texts.rotate} {rotation}°
            </button>
            <button type="button" aria-pressed={flipX} onClick={() => setFlipX((f) => !f)}>
              {texts.flipHorizontal}
            </button>
            <button type="button" aria-pressed={flipY} onClick={() => setFlipY((f) => !f)}>
              {texts.flipVertical}
            </button>
            <button type="button" onClick={() => changeTab('trim')}>
              ✓
            </button>
          </div>
        )}
        {tab === 'output' && (
          <div className="video-editor__panel video-editor__row">
            <label>
              {texts.height}
              <select aria-label={texts.heightLabel} value={outputHeight} onChange={(e) => setOutputHeight(Number(e.target.value) as VideoEdit['outputHeight'])}>
                <option value={0}>{texts.originalHeight}</option>
                <option value={1080}>1080p</option>
                <option value={720}>720p</option>
                <option value={480}>480p</option>
              </select>
            </label>
            <button type="button" aria-pressed={!muted} onClick={() => setMuted((m) => !m)}>
              {muted ? texts.muted : texts.soundOn}
            </button>
            <button type="button" onClick={resetAll}>
              {texts.resetAll}
            </button>
          </div>
        )}
        {error && (
          <p className="video-editor__error" role="alert">
            {error}
          </p>
        )}
      </div>
      {progress !== null && (
        <div className="video-editor__progress" role="status">
          <span>{texts.processing}</span>
          <progress max={100} value={progress} />
          <button type="button" onClick={cancelExport}>
            {texts.cancelProcessing}
          </button>
        </div>
      )}
    </div>,
    document.body,
  );
}

/** A seconds field that applies its value when it loses the focus or on Enter. */
function NumberField({ value, onCommit }: { value: number; onCommit(value: number): void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    const n = Number(draft.replace(',', '.'));
    setDraft(null);
    if (Number.isFinite(n)) onCommit(n);
  };
  return (
    <input
      type="number"
      step={0.01}
      min={0}
      value={draft ?? String(Math.round(value * 100) / 100)}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => e.key === 'Enter' && commit()}
    />
  );
}
