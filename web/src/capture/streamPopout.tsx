// Keeps a watched stream in view while the user works elsewhere: the browser's picture-in-picture
// where the document allows it, else (inside the desktop shell) the application's own window turned
// into a small always-on-top player that shows only that stream.
import './screenShare.css';
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { loadNativeWindow } from '../shell/bridge/native';
import { isDesktopShell } from '../shell/bridge/platform';
import { useTranslation } from '../shell/i18n/useTranslation';

export interface StreamPopout {
  stream: MediaStream;
  title: string;
}

interface SavedGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
  maximized: boolean;
}

export const MINI_PLAYER = { width: 480, height: 270 };
const MINI_MIN = { width: 320, height: 180 };
const MARGIN = 24;
const NORMAL_MIN = { width: 800, height: 600 };
const PIP_CHECK_MS = 500;
// The framework's window-drag region (the shell's script interface is loaded only on demand).
const DRAG_REGION_ATTRIBUTE = 'data-tuvimo-drag-region';
const LIVE_CHECK_MS = 1000;

let current: StreamPopout | null = null;
let saved: SavedGeometry | null = null;
// The window's turn into the mini player while it runs: a close waits for it, then undoes it whole.
let turning: Promise<void> | null = null;
const listeners = new Set<(popout: StreamPopout | null) => void>();

function notify(): void {
  for (const listener of [...listeners]) listener(current);
}

export function subscribeStreamPopout(listener: (popout: StreamPopout | null) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function currentStreamPopout(): StreamPopout | null {
  return current;
}

function pictureInPictureAllowed(): boolean {
  return typeof document !== 'undefined' && (document as Document & { pictureInPictureEnabled?: boolean }).pictureInPictureEnabled === true;
}

export function isStreamPopoutAvailable(): boolean {
  return isDesktopShell() || pictureInPictureAllowed();
}

function hasLiveVideo(stream: MediaStream): boolean {
  return stream.getVideoTracks().some((t) => t.readyState === 'live');
}

/** Watches a picture-in-picture video: it ends when the video or its stream is gone. */
function watchPictureInPicture(stream: MediaStream, video: HTMLVideoElement): void {
  const doc = document as Document & { pictureInPictureElement?: Element | null; exitPictureInPicture?: () => Promise<void> };
  let timer: ReturnType<typeof setInterval> | null = null;
  const tracks = stream.getVideoTracks();
  const stop = () => {
    if (timer) clearInterval(timer);
    timer = null;
    stream.removeEventListener('removetrack', check);
    for (const track of tracks) track.removeEventListener('ended', check);
  };
  function check() {
    if (doc.pictureInPictureElement !== video) {
      stop();
      return;
    }
    if (!video.isConnected || video.srcObject !== stream || !hasLiveVideo(stream)) {
      stop();
      doc.exitPictureInPicture?.().catch(() => {});
    }
  }
  timer = setInterval(check, PIP_CHECK_MS);
  stream.addEventListener('removetrack', check);
  for (const track of tracks) track.addEventListener('ended', check);
}

export async function openStreamPopout(stream: MediaStream, title: string, video?: HTMLVideoElement | null): Promise<void> {
  const pipVideo = video as (HTMLVideoElement & { requestPictureInPicture?: () => Promise<unknown> }) | null | undefined;
  if (pipVideo?.requestPictureInPicture && pictureInPictureAllowed()) {
    try {
      await pipVideo.requestPictureInPicture();
      watchPictureInPicture(stream, pipVideo);
      return;
    } catch {
      // Falls through to the mini player.
    }
  }
  if (!isDesktopShell()) return;
  if (current) {
    current = { stream, title };
    notify();
    return;
  }
  current = { stream, title };
  notify();
  const turn = turnIntoMiniPlayer();
  turning = turn;
  await turn;
  if (turning === turn) turning = null;
}

async function turnIntoMiniPlayer(): Promise<void> {
  try {
    const { getCurrentWindow } = await loadNativeWindow();
    const win = getCurrentWindow();
    const [position, size, maximized, scale] = await Promise.all([
      win.outerPosition(),
      win.innerSize(),
      win.isMaximized(),
      win.scaleFactor(),
    ]);
    saved = { x: position.x, y: position.y, width: size.width, height: size.height, maximized };
    if (maximized) await win.unmaximize();
    await win.setMinSize({ logical: true, ...MINI_MIN });
    await win.setSize({ logical: true, ...MINI_PLAYER });
    await win.setAlwaysOnTop(true);
    await win.setPosition({
      x: saved.x + Math.max(0, saved.width - Math.round(MINI_PLAYER.width * scale) - MARGIN),
      y: saved.y + Math.max(0, saved.height - Math.round(MINI_PLAYER.height * scale) - MARGIN),
    });
  } catch (error) {
    console.warn('[StreamPopout] Не удалось сделать окно мини-плеером:', error);
    current = null;
    saved = null;
    notify();
  }
}

export async function closeStreamPopout(): Promise<void> {
  if (!current) return;
  current = null;
  notify();
  // Closed while it opened: the window is put back only once it has become the mini player.
  if (turning) await turning;
  const geometry = saved;
  saved = null;
  try {
    const { getCurrentWindow } = await loadNativeWindow();
    const win = getCurrentWindow();
    await win.setAlwaysOnTop(false);
    await win.setMinSize({ logical: true, ...NORMAL_MIN });
    if (geometry) {
      await win.setSize({ width: geometry.width, height: geometry.height });
      await win.setPosition({ x: geometry.x, y: geometry.y });
      if (geometry.maximized) await win.maximize();
    }
    await win.setFocus();
  } catch (error) {
    console.warn('[StreamPopout] Не удалось вернуть окно:', error);
  }
}

/** The mini player's layer, mounted once in the signed-in shell. */
export function StreamPopoutOverlay() {
  const { t } = useTranslation();
  const popout = useSyncExternalStore(
    (notifyReact) => subscribeStreamPopout(() => notifyReact()),
    currentStreamPopout,
    currentStreamPopout,
  );
  const videoRef = useRef<HTMLVideoElement | null>(null);

  useEffect(() => {
    if (!popout) return;
    const { stream } = popout;
    if (videoRef.current) videoRef.current.srcObject = stream;
    const tracks = stream.getVideoTracks();
    const close = () => void closeStreamPopout();
    const check = () => {
      if (!hasLiveVideo(stream)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    for (const track of tracks) track.addEventListener('ended', close);
    stream.addEventListener('removetrack', close);
    window.addEventListener('keydown', onKey);
    const timer = setInterval(check, LIVE_CHECK_MS);
    return () => {
      for (const track of tracks) track.removeEventListener('ended', close);
      stream.removeEventListener('removetrack', close);
      window.removeEventListener('keydown', onKey);
      clearInterval(timer);
    };
  }, [popout]);

  if (!popout) return null;
  return (
    <div className="stream-popout" {...{ [DRAG_REGION_ATTRIBUTE]: '' }} data-testid="stream-popout">
      <video ref={videoRef} autoPlay muted playsInline />
      <div className="stream-popout-bar">
        <span className="stream-popout-title">{popout.title}</span>
        <button type="button" onClick={() => void closeStreamPopout()} aria-label={t.desktop?.pipClose} title={t.desktop?.pipClose}>
          ✕
        </button>
      </div>
    </div>
  );
}
