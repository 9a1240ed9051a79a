// Video attachments: the inline player (loaded near the view, its poster first), round video
// messages whose sound plays through the page's audio player, and the full-screen viewer.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { invokeCommand } from '../../shell/bridge/invoke';
import { hasDesktopShellFeatures, isAndroidShell } from '../../shell/bridge/platform';
import { SETTINGS_CHANGED_EVENT, loadSettings } from '../../shell/core/settings';
import { useTranslation } from '../../shell/i18n/useTranslation';
import { keepTabInside } from '../../shell/kit/Dialog';
import { prefersReducedMotion } from '../list/motion';
import { useAudioTrack } from './AudioPlayerProvider';
import { formatPlayerTime } from './AudioPlayerSurface';
import {
  cacheDownloadButton,
  downloadLabel,
  downloadMode,
  hasVideoDownload,
  pressVideoDownload,
  rememberVideoDownload,
  useCachedCopy,
  useFileDownload,
  videoDownloadKey,
  type VideoDownloadState,
} from './downloads';
import { getMediaCache } from './mediaCache';
import { attachmentSize, resolutionBadge, ringPointToTime, videoBoxWidth, videoNoteDurationFromName } from './mediaLayout';
import { getPoster, getVideoDimensions, rememberPoster, rememberVideoDimensions, videoKey } from './mediaSizes';
import { bindViewerKeys, type GalleryVideo } from './gallery';
import { DOUBLE_TAP_VIEWER_PX, DOUBLE_TAP_ZOOM_PX, useTapGestures } from './tapGestures';
import { usePanZoom, viewTransform, type Wheel } from './usePanZoom';
import { VIDEO_ZOOM, closesOnRelease, swipeToCloseLook, videoWheelScale } from './viewerGestures';
import { onScreen, thumbnailOnScreen, useViewerTransition, type Rect } from './viewerTransition';
import type { FileRecord } from '../records';

export const VIDEO_RETRIES = 2;
export const RETRY_STEP_MS = 800;
export const VIDEO_NOTE_TRACK_BASE = 1_000_000_000;
const MEDIA_ERR_DECODE = 3;

function useAutoplaySetting(): boolean {
  const [on, setOn] = useState(() => loadSettings().videoInlineFullAutoplay === true);
  useEffect(() => {
    const follow = () => setOn(loadSettings().videoInlineFullAutoplay === true);
    window.addEventListener(SETTINGS_CHANGED_EVENT, follow);
    return () => window.removeEventListener(SETTINGS_CHANGED_EVENT, follow);
  }, []);
  return on;
}

function useVisible(ref: React.RefObject<HTMLElement | null>, margin: string): boolean {
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => setVisible(entries.some((e) => e.isIntersecting)), { rootMargin: margin, threshold: 0.1 });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref, margin]);
  return visible;
}

/** The cached copy, else the address ("blob:" addresses as they are). */
async function resolveSource(file: FileRecord, url: string): Promise<string> {
  if (url.startsWith('blob:')) return url;
  try {
    return (await getMediaCache().get(file.id, file.file_name)) ?? url;
  } catch {
    return url;
  }
}

/** The first frame as a JPEG of at most 640 px, kept for the page's lifetime. */
function capturePoster(video: HTMLVideoElement, key: string): void {
  try {
    const scale = Math.min(1, 640 / Math.max(video.videoWidth, video.videoHeight));
    if (!(scale > 0)) return;
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(video.videoWidth * scale);
    canvas.height = Math.round(video.videoHeight * scale);
    canvas.getContext('2d')?.drawImage(video, 0, 0, canvas.width, canvas.height);
    rememberPoster(key, canvas.toDataURL('image/jpeg', 0.82));
  } catch {
    // A tainted or undecodable frame leaves no poster.
  }
}

// ---------------------------------------------------------------------------------------------
// Fullscreen inside the shell: a maximised main window is restored first and maximised again after

let pendingFullscreen: Promise<void> | null = null;

async function windowCall<T>(command: string): Promise<T> {
  return invokeCommand<T>(`plugin:window|${command}`, { label: 'main' });
}

export function requestMediaFullscreen(element: HTMLElement): Promise<void> {
  if (pendingFullscreen) return pendingFullscreen;
  const run = (async () => {
    if (!hasDesktopShellFeatures()) return element.requestFullscreen();
    let maximised = false;
    try {
      maximised = (await windowCall<boolean>('is_maximized')) === true;
    } catch {
      maximised = false;
    }
    if (!maximised) return element.requestFullscreen();
    await windowCall('unmaximize').catch(() => undefined);
    let restored = false;
    const restore = () => {
      if (restored) return;
      restored = true;
      windowCall('maximize').catch((error) => console.warn('Could not restore maximized media window:', error));
    };
    const onChange = () => {
      if (document.fullscreenElement) return;
      document.removeEventListener('fullscreenchange', onChange);
      restore();
    };
    document.addEventListener('fullscreenchange', onChange);
    try {
      await element.requestFullscreen();
    } catch (error) {
      document.removeEventListener('fullscreenchange', onChange);
      restore();
      throw error;
    }
  })().finally(() => {
    pendingFullscreen = null;
  });
  pendingFullscreen = run;
  return run;
}

// ---------------------------------------------------------------------------------------------
// Inline video

type InlineState = 'poster' | 'loading' | 'playing' | 'paused' | 'error';

// The zoomed picture keeps covering its box; turns zoom only once zoomed, or as a touchpad's pinch.
const inlineLimits = (box: DOMRect) => ({ ...VIDEO_ZOOM, cover: { width: box.width, height: box.height } });
const inlineWheel: Wheel = {
  perFrame: false,
  scale: (scale, deltaY, deltaMode, box) => videoWheelScale(scale, deltaY, deltaMode, box.height),
  takes: (e, scale) => (scale > 1 || e.ctrlKey) && !!(e.currentTarget as HTMLElement | null)?.querySelector('video'),
};

export interface InlineVideoProps {
  file: FileRecord;
  url: string;
  variant?: 'message' | 'post';
  /** Opens the viewer from the video's box. */
  onOpenModal?: (origin: DOMRect) => void;
  onDownload?: () => void;
  /** The download `onDownload` started is still running. */
  downloading?: boolean;
  onMediaLoad?: (width: number) => void;
}

export function InlineVideo({ file, url, variant = 'message', onOpenModal, onDownload, downloading = false, onMediaLoad }: InlineVideoProps) {
  const box = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const key = videoKey(file.id, file.file_name);
  const autoplay = useAutoplaySetting();
  const visible = useVisible(box, '400px 0px');
  const [state, setState] = useState<InlineState>('poster');
  const [source, setSource] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [crossOrigin, setCrossOrigin] = useState(true);
  const [size, setSize] = useState(() => getVideoDimensions(key));
  const [time, setTime] = useState({ current: 0, duration: 0 });
  const [poster, setPoster] = useState(() => getPoster(key));
  const [wantPlay, setWantPlay] = useState(false);
  const { t } = useTranslation();

  // Zoom once there is something to zoom: a finger's double tap, pinch and pan, the wheel while
  // zoomed (or a touchpad's pinch); else the wheel and vertical swipes scroll the chat.
  const zoomable = !!source;
  const open = () => {
    const el = video.current;
    if (onOpenModal && box.current) {
      el?.pause();
      onOpenModal(box.current.getBoundingClientRect());
    } else if (el) void (el.paused ? el.play() : (el.pause(), Promise.resolve()));
  };
  const taps = useTapGestures(zoomable, DOUBLE_TAP_ZOOM_PX, {
    single: open,
    double: (at) => zoom.toggleAt({ clientX: at.x, clientY: at.y }),
  });
  const zoom = usePanZoom({ limits: inlineLimits, wheel: inlineWheel, taps });
  const { ref: attachZoom, ...zoomHandlers } = zoom.bind;
  const { reset: resetZoom } = zoom;
  useEffect(() => resetZoom(), [source, resetZoom]);
  const boxRef = useCallback(
    (el: HTMLDivElement | null) => {
      box.current = el;
      attachZoom(el);
    },
    [attachZoom],
  );

  const width = variant === 'post' ? undefined : videoBoxWidth(size);
  useEffect(() => {
    if (width) onMediaLoad?.(width);
  }, [width, onMediaLoad]);

  // Near the view (or asked for), the source is resolved once per attempt.
  const wanted = visible || wantPlay;
  useEffect(() => {
    if (!wanted || state === 'error') return;
    let live = true;
    void resolveSource(file, url).then((s) => live && setSource(s));
    return () => {
      live = false;
    };
  }, [wanted, file, url, attempt, state]);

  useEffect(() => {
    const el = video.current;
    if (!el || !source) return;
    if ((autoplay && visible) || wantPlay) {
      el.muted = true;
      void el.play().catch(() => undefined);
    } else if (!visible) el.pause();
  }, [autoplay, visible, wantPlay, source]);

  useEffect(() => {
    const back = () => state === 'error' && (setAttempt(0), setState('poster'));
    window.addEventListener('online', back);
    return () => window.removeEventListener('online', back);
  }, [state]);
  useEffect(() => {
    setState('poster');
    setAttempt(0);
  }, [url]);

  const onError = () => {
    const el = video.current;
    // A file that cannot be decoded fails the same way on every load: it is loaded once.
    const decode = el?.error?.code === MEDIA_ERR_DECODE;
    if (crossOrigin && !decode) {
      setCrossOrigin(false);
      return;
    }
    if (decode || attempt >= VIDEO_RETRIES) {
      setSource(null);
      setState('error');
      return;
    }
    const next = attempt + 1;
    setSource(null);
    setTimeout(() => setAttempt(next), RETRY_STEP_MS * next);
  };

  const copy = useCachedCopy(file, state === 'error', 'Video');
  const download = cacheDownloadButton(file, copy.cached, copy.native, onDownload);
  const boxStyle = variant === 'post' ? { width: '100%', maxHeight: 520 } : { width, maxHeight: 480, aspectRatio: size ? `${size.width} / ${size.height}` : '16 / 9' };
  if (state === 'error') {
    return (
      <div className="inline-video inline-video--error" style={boxStyle} data-video-file={file.id}>
        <span className="inline-video__name">{file.file_name}</span>
        <a href={url} target="_blank" rel="noreferrer noopener">
          {t.media.open}
        </a>
        <button type="button" onClick={() => (setAttempt(0), setCrossOrigin(true), setState('poster'))}>
          {t.errors.retry}
        </button>
        {download ? (
          <button type="button" className="inline-video__download" title={download.title} disabled={downloading && !copy.cached} onClick={download.run}>
            {downloading && !copy.cached ? t.app.loading : download.label}
          </button>
        ) : null}
      </div>
    );
  }
  return (
    <div
      ref={boxRef}
      className="inline-video"
      style={{ ...boxStyle, touchAction: zoom.zoomed ? 'none' : 'pan-y' }}
      data-video-file={file.id}
      data-state={state}
      {...(zoomable ? zoomHandlers : {})}
      onMouseEnter={() => !autoplay && setWantPlay(true)}
      onMouseLeave={() => {
        if (!autoplay) {
          setWantPlay(false);
          video.current?.pause();
        }
      }}
    >
      {source ? (
        <video
          key={`${attempt}:${crossOrigin}`}
          ref={video}
          className={`inline-video__video${zoom.moving ? ' is-moving' : ''}`}
          style={{ transform: viewTransform(zoom.view) }}
          data-scale={zoom.view.scale}
          src={source}
          crossOrigin={crossOrigin && !source.startsWith('blob:') ? 'anonymous' : undefined}
          preload={autoplay || wantPlay ? 'auto' : 'metadata'}
          muted
          playsInline
          onLoadedMetadata={(e) => {
            const el = e.currentTarget;
            if (el.videoWidth > 0 && el.videoHeight > 0) {
              const dims = { width: el.videoWidth, height: el.videoHeight };
              rememberVideoDimensions(key, dims);
              setSize(dims);
            }
            el.muted = true;
            el.volume = 1;
            // A recording's length is often unknown until played: its first frame is still at 0.05 s.
            if (!getPoster(key) && el.paused && el.currentTime === 0) el.currentTime = Number.isFinite(el.duration) && el.duration > 0 ? Math.min(0.05, el.duration / 2) : 0.05;
            setTime({ current: el.currentTime, duration: Number.isFinite(el.duration) ? el.duration : 0 });
            setState((s) => (s === 'poster' ? 'paused' : s));
          }}
          onSeeked={(e) => {
            if (!getPoster(key) && e.currentTarget.paused) {
              capturePoster(e.currentTarget, key);
              setPoster(getPoster(key));
            }
          }}
          onTimeUpdate={(e) => setTime({ current: e.currentTarget.currentTime, duration: Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : 0 })}
          onPlaying={() => setState('playing')}
          onPause={() => setState('paused')}
          onWaiting={() => setState('loading')}
          onError={onError}
          onClick={open}
        />
      ) : null}
      {poster && state !== 'playing' && time.current <= 0.1 ? <img className="inline-video__poster" src={poster} alt="" style={{ transform: viewTransform(zoom.view) }} /> : null}
      {state === 'poster' && !source ? (
        <button type="button" className="inline-video__start" aria-label={t.media.play} onClick={() => setWantPlay(true)}>
          ▶
        </button>
      ) : null}
      <div className="inline-video__chrome">
        <span className="inline-video__time">{formatPlayerTime(Math.max(0, time.duration - time.current))}</span>
        {zoom.zoomed ? (
          <button type="button" className="inline-video__zoom-reset" onClick={resetZoom}>
            ↺ {Math.round(zoom.view.scale * 100)}%
          </button>
        ) : null}
        {size ? <span className="inline-video__badge">{resolutionBadge(size.height)}</span> : null}
        {onOpenModal ? (
          <button type="button" className="inline-video__fullscreen" aria-label={t.media.fullscreen} onClick={open}>
            ⛶
          </button>
        ) : null}
      </div>
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// Video messages

export interface VideoNoteProps {
  file: FileRecord;
  url: string;
  chatId?: number;
  chatName?: string;
  messageId?: number;
  senderName?: string;
}

export function VideoNotePlayer({ file, url, chatId, chatName, messageId, senderName }: VideoNoteProps) {
  const { t } = useTranslation();
  const trackId = VIDEO_NOTE_TRACK_BASE + file.id;
  const { state, snapshot, playTrack, pause, resume, seek } = useAudioTrack(trackId);
  const picture = useRef<HTMLVideoElement>(null);
  const named = videoNoteDurationFromName(file.file_name);
  const [loaded, setLoaded] = useState(0);
  const current = state.currentTrack?.id === trackId && state.currentTrack.messageId === messageId;
  const playing = current && state.isPlaying;
  const duration = (current && snapshot.duration) || named || loaded;
  const progress = current && duration > 0 ? snapshot.currentTime / duration : 0;

  useEffect(() => {
    const el = picture.current;
    if (!el) return;
    if (current && Math.abs(el.currentTime - snapshot.currentTime) > 0.25) el.currentTime = snapshot.currentTime;
    if (playing && el.paused) void el.play().catch(() => undefined);
    if (!playing && !el.paused) el.pause();
  }, [current, playing, snapshot.currentTime]);

  const click = () => {
    if (current) {
      if (playing) pause();
      else if (duration > 0 && snapshot.currentTime >= duration - 0.35) seek(0);
      else resume();
      return;
    }
    if (picture.current) picture.current.currentTime = 0;
    playTrack({ id: trackId, kind: 'voice', fileName: file.file_name, fileSize: file.file_size, mimeType: file.mime_type, url, chatId, chatName, messageId, senderName, ...(named ? { duration: named } : {}) });
  };
  const ringSeek = (e: React.PointerEvent<SVGSVGElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const scale = 180 / r.width;
    const x = (e.clientX - r.left) * scale;
    const y = (e.clientY - r.top) * scale;
    if (Math.abs(Math.hypot(x - 90, y - 90) - 86) > 12 || !(duration > 0)) return;
    e.stopPropagation();
    const target = ringPointToTime(x, y, 90, 90, duration);
    if (picture.current) picture.current.currentTime = target;
    if (current) seek(target);
  };
  const size = current ? 360 : 180;
  const circumference = 2 * Math.PI * 86;
  return (
    <div className={`video-note${current ? ' is-active' : ''}`} style={{ width: size, height: size }} data-video-note={file.id} aria-label={t.media.videoNote} role="button" tabIndex={0} onClick={click}>
      <video ref={picture} className="video-note__video" src={url} muted playsInline preload="metadata" onLoadedMetadata={(e) => Number.isFinite(e.currentTarget.duration) && setLoaded(e.currentTarget.duration)} />
      <svg className="video-note__ring" viewBox="0 0 180 180" aria-label={t.media.seekVideoNote} onPointerDown={ringSeek}>
        <circle cx="90" cy="90" r="86" fill="none" stroke="currentColor" strokeWidth="3" strokeDasharray={`${circumference * progress} ${circumference}`} transform="rotate(-90 90 90)" />
      </svg>
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// The full-screen viewer

interface ViewerSliderProps {
  className: string;
  label: string;
  max: number;
  step: number;
  value: number;
  disabled?: boolean;
  onValue(value: number): void;
}

function ViewerSlider({ className, label, max, step, value, disabled, onValue }: ViewerSliderProps) {
  return <input type="range" className={className} aria-label={label} min={0} max={max} step={step} value={value} disabled={disabled} onChange={(e) => onValue(Number(e.target.value))} />;
}

export interface VideoViewerProps {
  items: GalleryVideo[];
  startIndex: number;
  onClose(): void;
  /** Given, the header downloads the shown video, after this check of its name. */
  confirmDownload?(fileName: string): Promise<boolean>;
  /** The inline video the viewer was opened from. */
  origin?: Rect | null;
  /**
   * What the opener knows of the first video's download (one it started, a file it saved): shown
   * for that video until the download table holds a state of its own for it.
   */
  initialDownload?: VideoDownloadState;
}

export const PLAYBACK_SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 2];
const CLOSE_SLIDE_MS = 200;
const SPRING_BACK_MS = 160;
/** A video still not ready after this long leaves the preparing spinner anyway. */
const PREPARING_MS = 15_000;
/** Controls fade after this long without a pointer move, key or focus while the video plays. */
const CONTROLS_IDLE_MS = 2500;

// In the viewer every wheel turn zooms, around the pointer, and a zoomed picture pans freely.
const viewerWheel: Wheel = { perFrame: false, scale: (scale, deltaY, deltaMode, box) => videoWheelScale(scale, deltaY, deltaMode, box.height) };
const viewerLimits = () => VIDEO_ZOOM;

type SwipeLook = { y: number; scale: number; backdrop: number; ms: number };

export function VideoViewer({ items, startIndex, onClose, confirmDownload, origin, initialDownload }: VideoViewerProps) {
  const first = Math.max(0, Math.min(startIndex, items.length - 1));
  const [index, setIndex] = useState(first);
  const [source, setSource] = useState<string | null>(null);
  const [speed, setSpeed] = useState(1);
  const [error, setError] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const stage = useRef<HTMLDivElement | null>(null);
  const backdrop = useRef<HTMLDivElement>(null);
  const [look, setLook] = useState<SwipeLook | null>(null);
  const [ready, setReady] = useState(false);
  const [controls, setControls] = useState(true);
  const [playing, setPlaying] = useState(false);
  const [idle, setIdle] = useState(false);
  const [clock, setClock] = useState({ current: 0, duration: 0 });
  const [sound, setSound] = useState({ volume: 1, muted: false });
  const closing = useRef<ReturnType<typeof setTimeout> | null>(null);
  /** The source whose playback the viewer has started by itself. */
  const started = useRef<string | null>(null);
  const android = isAndroidShell();
  const item = items[index];
  const several = items.length > 1;
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const { t } = useTranslation();
  const downloadKey = item ? videoDownloadKey(item.file.id, item.file.file_name) : '';
  const startItem = items[first];
  const startKey = startItem ? videoDownloadKey(startItem.file.id, startItem.file.file_name) : '';
  const known = useFileDownload(downloadKey);
  const download = initialDownload && downloadKey === startKey && !hasVideoDownload(downloadKey) ? initialDownload : known;
  // A file the opener has saved becomes the table's, so a press opens it instead of downloading it again.
  useEffect(() => {
    if (startKey && initialDownload?.stored && !initialDownload.busy && !hasVideoDownload(startKey)) rememberVideoDownload(startKey, initialDownload);
  }, [startKey, initialDownload]);
  const downloadAs = downloadMode(download.stored, download.openFailed);

  const transition = useViewerTransition({
    origin,
    stage,
    backdrop,
    ready,
    closeTarget: () => {
      const live = item ? thumbnailOnScreen(`.inline-video[data-video-file="${item.file.id}"]`) : null;
      if (live) return live;
      return index === first && origin && onScreen(origin, window.innerWidth, window.innerHeight) ? origin : null;
    },
  });
  const { close: animateClose } = transition;
  const requestClose = useCallback(() => animateClose(() => closeRef.current()), [animateClose]);
  useEffect(() => {
    if (ready) return;
    const timer = setTimeout(() => setReady(true), PREPARING_MS);
    return () => clearTimeout(timer);
  }, [ready]);
  // Faded controls still take a click: a mouse shows them by moving there first. The Android app
  // shows and hides them by taps instead.
  useEffect(() => {
    setIdle(false);
    if (android || !playing) return;
    let timer = setTimeout(() => setIdle(true), CONTROLS_IDLE_MS);
    const wake = () => {
      setIdle(false);
      clearTimeout(timer);
      timer = setTimeout(() => setIdle(true), CONTROLS_IDLE_MS);
    };
    for (const type of ['pointermove', 'keydown', 'focusin']) window.addEventListener(type, wake, true);
    return () => {
      clearTimeout(timer);
      for (const type of ['pointermove', 'keydown', 'focusin']) window.removeEventListener(type, wake, true);
    };
  }, [android, playing]);

  const swipe = useMemo(
    () => ({
      after: 8,
      move: (_dx: number, dy: number, axis: 'x' | 'y') => axis === 'y' && setLook({ ...swipeToCloseLook(dy, window.innerHeight), ms: 0 }),
      end: (_dx: number, dy: number, ms: number, axis: 'x' | 'y') => {
        if (axis !== 'y') return;
        const still = prefersReducedMotion();
        if (!closesOnRelease(dy, ms)) return setLook({ y: 0, scale: 1, backdrop: 1, ms: still ? 0 : SPRING_BACK_MS });
        if (still) return closeRef.current();
        setLook({ y: (dy < 0 ? -1 : 1) * window.innerHeight, scale: 0.9, backdrop: 0, ms: CLOSE_SLIDE_MS });
        closing.current ??= setTimeout(() => closeRef.current(), CLOSE_SLIDE_MS);
      },
    }),
    [],
  );
  useEffect(() => () => void (closing.current && clearTimeout(closing.current)), []);
  // In the Android app a tap shows or hides the controls and a double tap zooms at its point;
  // elsewhere a click plays or pauses and a double click goes full screen.
  const taps = useTapGestures(android, DOUBLE_TAP_VIEWER_PX, {
    single: () => setControls((shown) => !shown),
    double: (at) => zoom.toggleAt({ clientX: at.x, clientY: at.y }),
  });
  const zoom = usePanZoom({ limits: viewerLimits, wheel: viewerWheel, swipe, taps });
  const { reset: resetZoom } = zoom;
  const { ref: attachZoom, ...zoomHandlers } = zoom.bind;
  const stageRef = useCallback(
    (el: HTMLDivElement | null) => {
      stage.current = el;
      attachZoom(el);
    },
    [attachZoom],
  );
  useEffect(() => resetZoom(), [index, resetZoom]);

  useEffect(() => {
    if (!item) return;
    let live = true;
    setSource(null);
    setError(false);
    setClock({ current: 0, duration: 0 });
    void resolveSource(item.file, item.url).then((s) => live && setSource(s));
    return () => {
      live = false;
    };
  }, [item]);

  const go = useCallback((step: number) => several && setIndex((i) => (i + step + items.length) % items.length), [several, items.length]);
  const fullscreen = useCallback(() => {
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
    else if (root.current) void requestMediaFullscreen(root.current).catch(() => undefined);
  }, []);

  useEffect(() => {
    return bindViewerKeys((e) => {
      if (e.key === 'Tab') {
        if (root.current) keepTabInside(root.current, e);
        return;
      }
      const el = video.current;
      const typing = e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement;
      if (e.key === 'Escape') {
        e.preventDefault();
        if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
        else requestClose();
      } else if (typing || !el) return;
      else if (e.key === ' ' || e.key === 'k' || e.key === 'K') {
        e.preventDefault();
        void (el.paused ? el.play() : (el.pause(), Promise.resolve()));
      } else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
        const step = e.key === 'ArrowLeft' ? -1 : 1;
        if (several) go(step);
        else el.currentTime = Math.max(0, el.currentTime + step * 5);
      } else if (e.key === 'm' || e.key === 'M') el.muted = !el.muted;
    }, requestClose);
  }, [go, requestClose, several]);
  // The focus moves into the viewer once it opens (Tab keeps it inside); the key binding above
  // noted where it was and gives it back on closing.
  useEffect(() => root.current?.focus({ preventScroll: true }), []);

  if (!item) return null;
  // Until the video can play (or for 15 s at most), a spinner stands where it was pressed.
  const chrome = `${controls ? '' : ' is-hidden'}${idle ? ' is-idle' : ''}`;
  const playPause = () => {
    const el = video.current;
    if (el) void (el.paused ? el.play().catch(() => undefined) : (el.pause(), Promise.resolve()));
  };
  const readClock = (el: HTMLVideoElement) => setClock({ current: el.currentTime, duration: Number.isFinite(el.duration) ? el.duration : 0 });
  const spinnerAt = origin ? { left: origin.left + origin.width / 2, top: origin.top + origin.height / 2 } : undefined;
  return createPortal(
    <div ref={root} className="video-viewer" tabIndex={-1} role="dialog" aria-modal="true" aria-label={item.file.file_name} data-phase={transition.phase} data-ready={ready} data-idle={idle}>
      <div ref={backdrop} className="video-viewer__backdrop" style={look ? { opacity: look.backdrop, transition: `opacity ${look.ms}ms ease` } : undefined} onClick={requestClose} />
      <header className={`video-viewer__header${chrome}`}>
        <span className="video-viewer__name">{item.file.file_name}</span>
        {item.file.file_size > 0 ? <span className="video-viewer__size">{attachmentSize(item.file.file_size)}</span> : null}
        {several ? (
          <span className="video-viewer__count">
            {index + 1} / {items.length}
          </span>
        ) : null}
        {confirmDownload && download.failed ? (
          <span className="video-viewer__download-failed" role="alert">
            {t.media.downloadFailed}
          </span>
        ) : null}
        {zoom.zoomed ? (
          <button type="button" className="video-viewer__zoom-reset" onClick={resetZoom}>
            ↺ {Math.round(zoom.view.scale * 100)}%
          </button>
        ) : null}
        {confirmDownload ? (
          <button
            type="button"
            className="video-viewer__download"
            data-mode={downloadAs}
            disabled={download.busy || downloadAs === 'saved'}
            onClick={() => void pressVideoDownload(item.file, item.url, confirmDownload)}
          >
            {downloadLabel(t, downloadAs, download.busy)}
          </button>
        ) : null}
        <button type="button" aria-label={t.common.close} onClick={requestClose}>
          ✕
        </button>
      </header>
      {error ? (
        <div className="video-viewer__error">
          {t.media.videoLoadFailed}
          <button type="button" onClick={() => (setError(false), video.current?.load())}>
            {t.errors.retry}
          </button>
        </div>
      ) : null}
      {source ? (
        <div
          ref={stageRef}
          className="video-viewer__stage"
          {...zoomHandlers}
          style={{
            ...(look ? { transform: `translateY(${look.y}px) scale(${look.scale})`, transition: `transform ${look.ms}ms ease` } : {}),
            // Drawn only once it can fly in from the thumbnail.
            ...(!ready && transition.phase === 'opening' ? { opacity: 0 } : {}),
          }}
        >
          <video
            ref={video}
            className={`video-viewer__video${zoom.moving ? ' is-moving' : ''}`}
            style={{ transform: viewTransform(zoom.view) }}
            data-scale={zoom.view.scale}
            src={source}
            playsInline
            autoPlay
            onCanPlay={(e) => {
              setReady(true);
              // Only the first time: a later one (after a seek or a loop) must not undo a pause.
              if (started.current === source) return;
              started.current = source;
              void e.currentTarget.play().catch(() => undefined);
            }}
            onError={() => {
              setError(true);
              setReady(true);
            }}
            onPlay={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
            onEnded={() => setPlaying(false)}
            onTimeUpdate={(e) => readClock(e.currentTarget)}
            onDurationChange={(e) => readClock(e.currentTarget)}
            onVolumeChange={(e) => setSound({ volume: e.currentTarget.volume, muted: e.currentTarget.muted })}
            onDoubleClick={fullscreen}
            onClick={playPause}
          />
        </div>
      ) : null}
      {!source || !ready ? <span className="audio-spinner video-viewer__spinner" style={spinnerAt} onClick={requestClose} /> : null}
      <footer className={`video-viewer__footer${chrome}`}>
        {several ? (
          <button type="button" aria-label={t.media.previousVideo} onClick={() => go(-1)}>
            ‹
          </button>
        ) : null}
        <button type="button" className="video-viewer__play" aria-label={playing ? t.media.pause : t.media.play} onClick={playPause}>
          {playing ? '❚❚' : '▶'}
        </button>
        <ViewerSlider
          className="video-viewer__seek"
          label={t.media.seek}
          max={clock.duration || 0}
          step={0.01}
          value={Math.min(clock.current, clock.duration || 0)}
          disabled={!(clock.duration > 0)}
          onValue={(at) => void (video.current && (video.current.currentTime = at))}
        />
        <span className="video-viewer__time">
          {formatPlayerTime(clock.current)} / {formatPlayerTime(clock.duration)}
        </span>
        <button
          type="button"
          className="video-viewer__mute"
          aria-label={sound.muted ? t.media.unmute : t.media.mute}
          aria-pressed={sound.muted}
          onClick={() => {
            const el = video.current;
            if (el) el.muted = !el.muted;
          }}
        >
          {sound.muted || sound.volume === 0 ? '🔇' : '🔊'}
        </button>
        <ViewerSlider
          className="video-viewer__volume"
          label={t.media.volume}
          max={1}
          step={0.05}
          value={sound.muted ? 0 : sound.volume}
          onValue={(level) => {
            const el = video.current;
            if (!el) return;
            el.volume = level;
            el.muted = level === 0;
          }}
        />
        <select
          aria-label={t.media.speed}
          value={speed}
          onChange={(e) => {
            const v = Number(e.target.value);
            setSpeed(v);
            if (video.current) video.current.playbackRate = v;
          }}
        >
          {PLAYBACK_SPEEDS.map((s) => (
            <option key={s} value={s}>
              {s}×
            </option>
          ))}
        </select>
        <button type="button" className="video-viewer__fullscreen" aria-label={t.media.fullscreen} onClick={fullscreen}>
          ⛶
        </button>
        {several ? (
          <button type="button" aria-label={t.media.nextVideo} onClick={() => go(1)}>
            ›
          </button>
        ) : null}
      </footer>
    </div>,
    document.body,
  );
}
