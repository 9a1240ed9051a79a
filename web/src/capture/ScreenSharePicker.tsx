// The share picker of a call: the native chooser (monitors and windows with thumbnails, one click
// starts the capture) where the shell captures natively, else the browser's display capture with
// a preview, inside the shell with the native loopback sound added.
import './screenShare.css';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invokeCommand } from '../shell/bridge/invoke';
import { listenShellEvent } from '../shell/bridge/native';
import { isDesktopShell, isInsideShell } from '../shell/bridge/platform';
import { useTranslation } from '../shell/i18n/useTranslation';
import { canGenerateAudioTracks } from '../shell/screenShare/pcmTrack';
import type { ScreenSharePickerProps } from '../shell/screenShare/seam';
import {
  RESOLUTION_PRESETS,
  SHARE_BITRATES,
  SHARE_FRAME_RATES,
  SHARE_RESOLUTIONS,
  bitrateFor,
  effectiveFrameRate,
  motionForFrameRate,
  publishOptionsFor,
  type ScreenSharePublishOptions,
  type ShareBitrate,
  type ShareMotion,
  type ShareResolution,
} from '../shell/screenShare/presets';
import {
  createLoopbackTrack,
  isNativeCaptureSupported,
  listNativeCaptureSources,
  prefetchNativeThumbnails,
  startNativeScreenCapture,
  type CaptureSource,
  type CaptureSources,
} from './nativeCapture';

export type { ScreenSharePickerProps };

type Surface = 'browser' | 'window' | 'monitor';
type MarkedStream = MediaStream & { __tuvimoNativeLoopback?: boolean; __tuvimoOwnAudioRestricted?: boolean };

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

function stopTracks(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

function supportsRestrictOwnAudio(): boolean {
  const supported = navigator.mediaDevices?.getSupportedConstraints?.() as Record<string, boolean> | undefined;
  return supported?.restrictOwnAudio === true;
}

export function ScreenSharePicker({ isOpen, onConfirm, onCancel, overlayZIndex = 100 }: ScreenSharePickerProps) {
  const { t, format } = useTranslation();
  const s = t.screenShare ?? {};
  const inShell = isInsideShell();
  const [shareAudio, setShareAudio] = useState(true);
  const [fps, setFps] = useState(30);
  const [bitrate, setBitrate] = useState<ShareBitrate>('medium');
  const [resolution, setResolution] = useState<ShareResolution>('1080p');
  const [motion, setMotion] = useState<ShareMotion>(motionForFrameRate(30, '1080p'));
  const [motionPicked, setMotionPicked] = useState(false);
  const [nativeSupport, setNativeSupport] = useState<'unknown' | 'yes' | 'no'>('unknown');
  const [sources, setSources] = useState<CaptureSources | null>(null);
  const [loadingSources, setLoadingSources] = useState(false);
  const [tab, setTab] = useState<'screens' | 'windows'>('screens');
  const [search, setSearch] = useState('');
  const [startingId, setStartingId] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [surface, setSurface] = useState<Surface>(inShell ? 'window' : 'browser');
  const [phase, setPhase] = useState<'choose' | 'preview'>('choose');
  const [preview, setPreview] = useState<MediaStream | null>(null);
  const [previewOptions, setPreviewOptions] = useState<ScreenSharePublishOptions | null>(null);
  const [busy, setBusy] = useState(false);
  const loopbackCleanup = useRef<(() => void) | null>(null);
  const confirmed = useRef(false);
  // Each opening of the picker; a start begun in an earlier one (closed, cancelled) never shares.
  const opening = useRef(0);
  const unsubscribeThumbnails = useRef<(() => void) | null>(null);
  const previewRef = useRef<HTMLVideoElement | null>(null);
  const previewStream = useRef<MediaStream | null>(null);
  previewStream.current = preview;

  const frameRate = effectiveFrameRate(fps, resolution);

  const runLoopbackCleanup = () => {
    const cleanup = loopbackCleanup.current;
    loopbackCleanup.current = null;
    cleanup?.();
  };

  // Each load of the list; closing or a newer load makes an earlier one's late answers void.
  const loads = useRef(0);
  const stopThumbnails = () => {
    loads.current += 1;
    unsubscribeThumbnails.current?.();
    unsubscribeThumbnails.current = null;
  };

  const loadSources = useCallback(async () => {
    stopThumbnails();
    const load = loads.current;
    setLoadingSources(true);
    const list = await listNativeCaptureSources();
    if (load !== loads.current) return;
    setLoadingSources(false);
    if (!list) {
      setError(s.sourcesFailed);
      setSources({ monitors: [], windows: [] });
      return;
    }
    setSources(list);
    setTab(list.monitors.length > 0 ? 'screens' : 'windows');
    const replace = (id: string, thumbnail: string) =>
      setSources((prev) =>
        prev
          ? {
              monitors: prev.monitors.map((m) => (m.id === id ? { ...m, thumbnail } : m)),
              windows: prev.windows.map((w) => (w.id === id ? { ...w, thumbnail } : w)),
            }
          : prev,
      );
    const unsubscribe = await prefetchNativeThumbnails([...list.monitors, ...list.windows], replace);
    // A load that was closed or replaced meanwhile stops listening at once.
    if (load !== loads.current) unsubscribe();
    else unsubscribeThumbnails.current = unsubscribe;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.sourcesFailed]);

  // Opening and closing.
  useEffect(() => {
    if (!isOpen) return;
    opening.current += 1;
    confirmed.current = false;
    setPhase('choose');
    setError('');
    setSearch('');
    setStartingId(null);
    let alive = true;
    void isNativeCaptureSupported().then((yes) => {
      if (!alive) return;
      setNativeSupport(yes ? 'yes' : 'no');
      if (yes) void loadSources();
    });
    return () => {
      alive = false;
      opening.current += 1;
      stopThumbnails();
      if (!confirmed.current) {
        runLoopbackCleanup();
        stopTracks(previewStream.current);
      }
      setPreview(null);
      setPhase('choose');
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  useEffect(() => {
    if (previewRef.current && preview) previewRef.current.srcObject = preview;
  }, [preview]);

  const changeFps = (next: number) => {
    setFps(next);
    if (!motionPicked) setMotion(motionForFrameRate(next, resolution));
  };

  const confirm = (stream: MediaStream, options: ScreenSharePublishOptions) => {
    confirmed.current = true;
    onConfirm(stream, options);
  };

  const startNative = async (source: CaptureSource) => {
    if (startingId) return;
    setStartingId(source.id);
    setError('');
    const began = opening.current;
    try {
      const handle = await startNativeScreenCapture(source, {
        resolution,
        fps: frameRate,
        bitrate,
        motion,
        audio: shareAudio ? (source.kind === 'window' ? 'window' : 'system') : 'none',
      });
      if (began !== opening.current) {
        // Cancelled while it started: the capture ends here, and nothing reaches the call.
        handle.stop();
        stopTracks(handle.stream);
        return;
      }
      confirm(handle.stream, publishOptionsFor(fps, resolution, bitrate, motion));
    } catch (failure) {
      if (began !== opening.current) return;
      console.warn('[ScreenShare] Нативный захват не запустился:', failure);
      const message = errorMessage(failure);
      setError(message ? `${s.captureFailed}: ${message}` : s.captureFailed);
    } finally {
      setStartingId(null);
    }
  };

  const selectFallback = async () => {
    if (busy) return;
    setError('');
    const media = navigator.mediaDevices as MediaDevices | undefined;
    if (!media?.getDisplayMedia) {
      setError(s.notSupported);
      return;
    }
    setBusy(true);
    const options = publishOptionsFor(fps, resolution, bitrate, motion);
    const preset = RESOLUTION_PRESETS[resolution];
    const video: MediaTrackConstraints & Record<string, unknown> = {
      displaySurface: surface,
      frameRate: { ideal: frameRate, max: frameRate },
      ...(preset
        ? { width: { ideal: preset.width, max: preset.width }, height: { ideal: preset.height, max: preset.height } }
        : { width: { max: 1920 }, height: { max: 1080 } }),
    };
    runLoopbackCleanup();
    let stream: MarkedStream | null = null;
    try {
      const nativeLoopback = isDesktopShell() && surface !== 'browser' && shareAudio && canGenerateAudioTracks();
      if (nativeLoopback) {
        let display: MediaStream | null = null;
        try {
          if ((await invokeCommand<boolean>('is_loopback_exclude_available')) !== true) {
            throw new Error('Process Loopback Capture unavailable');
          }
          await invokeCommand('stop_loopback_exclude_capture').catch(() => {});
          display = await media.getDisplayMedia({
            video,
            audio: false,
            selfBrowserSurface: 'exclude',
            preferCurrentTab: false,
            surfaceSwitching: 'exclude',
          } as DisplayMediaStreamOptions);
          const unlistenDiag = await listenShellEvent<unknown>('loopback-diag', (payload) =>
            console.log('[ScreenShare] Loopback diag:', payload),
          );
          try {
            if (surface === 'window') {
              await invokeCommand('start_loopback_include_capture', { windowLabel: display.getVideoTracks()[0]?.label ?? '' });
            } else {
              await invokeCommand('start_loopback_exclude_capture');
            }
            let cleanup: (() => void) | null = null;
            // The sound track stopped by whoever holds it (the call ending the share) ends the
            // loopback and its listeners too, unless a later choice has already taken them down.
            const writer = createLoopbackTrack(() => {
              if (cleanup && loopbackCleanup.current === cleanup) runLoopbackCleanup();
            });
            if (!writer) throw new Error('MediaStreamTrackGenerator/AudioData unavailable');
            const unlistenPcm = await listenShellEvent<number[]>('loopback-pcm', (samples) => writer.writeSamples(samples));
            cleanup = () => {
              unlistenPcm();
              writer.stop();
              unlistenDiag();
              invokeCommand('stop_loopback_exclude_capture').catch(() => {});
            };
            loopbackCleanup.current = cleanup;
            stream = new MediaStream([...display.getVideoTracks(), writer.track]) as MarkedStream;
            stream.__tuvimoNativeLoopback = true;
          } catch (failure) {
            unlistenDiag();
            throw failure;
          }
        } catch (failure) {
          invokeCommand('stop_loopback_exclude_capture').catch(() => {});
          console.warn('[ScreenShare] Native loopback failed, using video only:', failure);
          if (!display) throw failure;
          stream = new MediaStream(display.getVideoTracks()) as MarkedStream;
          for (const track of display.getAudioTracks()) track.stop();
        }
      } else {
        const restrict = shareAudio && supportsRestrictOwnAudio();
        stream = (await media.getDisplayMedia({
          video,
          audio: shareAudio ? (restrict ? ({ restrictOwnAudio: true } as MediaTrackConstraints) : true) : false,
          selfBrowserSurface: 'exclude',
          preferCurrentTab: false,
          systemAudio: 'include',
          surfaceSwitching: 'exclude',
        } as DisplayMediaStreamOptions)) as MarkedStream;
        if (restrict) stream.__tuvimoOwnAudioRestricted = true;
      }
      setPreview(stream);
      setPreviewOptions(options);
      setPhase('preview');
    } catch (failure) {
      console.warn('[ScreenShare] Capture failed:', failure);
      const name = (failure as { name?: string } | null)?.name;
      setError(name === 'NotAllowedError' ? s.accessDenied : errorMessage(failure) || s.accessFailed);
    } finally {
      setBusy(false);
    }
  };

  const chooseAnother = () => {
    runLoopbackCleanup();
    stopTracks(preview);
    setPreview(null);
    setPhase('choose');
  };

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      if (phase === 'preview') chooseAnother();
      else onCancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const filteredWindows = useMemo(() => {
    const needle = search.trim().toLowerCase();
    const list = sources?.windows ?? [];
    if (!needle) return list;
    return list.filter((w) => w.title.toLowerCase().includes(needle) || w.appName.toLowerCase().includes(needle));
  }, [sources, search]);

  if (!isOpen) return null;

  const native = nativeSupport === 'yes';
  const shown = tab === 'screens' ? (sources?.monitors ?? []) : filteredWindows;
  const mbps = (value: number) => `≤ ${(value / 1_000_000).toLocaleString(undefined, { maximumFractionDigits: 1 })} Mbps`;
  const cardTitle = (source: CaptureSource) =>
    source.title || (source.kind === 'monitor' ? format(s.monitorLabel, { index: source.index }) : '');

  return (
    <div className="screen-share-overlay" style={{ zIndex: overlayZIndex }} role="dialog" aria-modal="true" aria-label={t.voice?.screenShareTitle}>
      <div className="screen-share-dialog">
        <header className="screen-share-header">
          <h2>{phase === 'preview' ? t.voice?.streamPreviewTitle : t.voice?.screenShareTitle}</h2>
          <p>{phase === 'preview' ? s.previewHint : native ? s.pickSourceHint : s.chooseHint}</p>
        </header>

        {phase === 'preview' ? (
          <div className="screen-share-preview">
            <video ref={previewRef} autoPlay muted playsInline />
          </div>
        ) : native ? (
          <div className="screen-share-native">
            <div className="screen-share-tabs" role="tablist">
              <button type="button" role="tab" aria-selected={tab === 'screens'} onClick={() => setTab('screens')}>
                {s.screens} <span className="screen-share-count">{sources?.monitors.length ?? 0}</span>
              </button>
              <button type="button" role="tab" aria-selected={tab === 'windows'} onClick={() => setTab('windows')}>
                {s.windows} <span className="screen-share-count">{sources?.windows.length ?? 0}</span>
              </button>
              {tab === 'windows' && (
                <input
                  className="screen-share-search"
                  type="search"
                  placeholder={s.searchWindows}
                  value={search}
                  onChange={(e) => setSearch(e.target.value)}
                />
              )}
              <button type="button" className="screen-share-refresh" onClick={() => void loadSources()} title={s.refreshSources}>
                {s.refreshSources}
              </button>
            </div>
            {loadingSources || !sources ? (
              <div className="screen-share-empty">
                <span className="screen-share-spinner" aria-hidden="true" /> {s.selecting}
              </div>
            ) : shown.length === 0 ? (
              <div className="screen-share-empty">{tab === 'screens' ? s.sourcesFailed : s.noWindows}</div>
            ) : (
              <ul className="screen-share-grid">
                {shown.map((source) => (
                  <li key={source.id}>
                    <button
                      type="button"
                      className="screen-share-card"
                      data-source-id={source.id}
                      data-starting={startingId === source.id ? 'true' : undefined}
                      disabled={startingId !== null}
                      onClick={() => void startNative(source)}
                    >
                      <span className="screen-share-thumb">
                        {source.thumbnail ? <img src={source.thumbnail} alt="" /> : <span className="screen-share-placeholder" aria-hidden="true">▭</span>}
                        {startingId === source.id && <span className="screen-share-spinner" aria-hidden="true" />}
                      </span>
                      <span className="screen-share-card-title">{cardTitle(source)}</span>
                      <span className="screen-share-card-sub">
                        {source.kind === 'monitor' ? `${source.width} × ${source.height}` : source.appName}
                      </span>
                      {source.kind === 'monitor' && source.primary && <span className="screen-share-badge">{s.primaryMonitor}</span>}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        ) : nativeSupport === 'no' ? (
          <div className="screen-share-surfaces">
            {(inShell ? (['window', 'monitor'] as Surface[]) : (['browser', 'window', 'monitor'] as Surface[])).map((option) => (
              <label key={option} className="screen-share-surface" data-selected={surface === option ? 'true' : undefined}>
                <input type="radio" name="screen-share-surface" checked={surface === option} onChange={() => setSurface(option)} />
                <strong>{option === 'browser' ? s.tab : option === 'window' ? s.window : s.fullScreen}</strong>
                <span>{option === 'browser' ? s.tabDesc : option === 'window' ? s.windowDesc : s.fullScreenDesc}</span>
              </label>
            ))}
            {surface === 'window' && shareAudio && (!inShell || !canGenerateAudioTracks()) && (
              <p className="screen-share-notice">{s.noSelfWindowHint}</p>
            )}
          </div>
        ) : (
          <div className="screen-share-empty">
            <span className="screen-share-spinner" aria-hidden="true" />
          </div>
        )}

        {phase === 'choose' && (
          <fieldset className="screen-share-quality">
            <legend>{s.qualityTitle}</legend>
            <label>
              {s.resolution}
              <select value={resolution} onChange={(e) => setResolution(e.target.value as ShareResolution)}>
                {SHARE_RESOLUTIONS.map((r) => (
                  <option key={r} value={r}>
                    {r === 'original' ? s.resolutionOriginal : r}
                  </option>
                ))}
              </select>
            </label>
            <label>
              FPS
              <select value={fps} onChange={(e) => changeFps(Number(e.target.value))}>
                {SHARE_FRAME_RATES.map((f) => (
                  <option key={f} value={f}>
                    {f}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {s.bitrate}
              <select value={bitrate} onChange={(e) => setBitrate(e.target.value as ShareBitrate)}>
                {SHARE_BITRATES.map((b) => (
                  <option key={b} value={b}>
                    {(b === 'low' ? s.qualityLow : b === 'medium' ? s.qualityMedium : s.qualityHigh) + ' ' + mbps(bitrateFor(b, motion))}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {s.motion}
              <select
                value={motion}
                onChange={(e) => {
                  setMotion(e.target.value as ShareMotion);
                  setMotionPicked(true);
                }}
              >
                <option value="sharp">{s.motionSharp}</option>
                <option value="smooth">{s.motionSmooth}</option>
              </select>
            </label>
            <label className="screen-share-audio">
              <input type="checkbox" checked={shareAudio} onChange={(e) => setShareAudio(e.target.checked)} />
              {s.shareAudio}
            </label>
          </fieldset>
        )}

        {error && (
          <p className="screen-share-error" role="alert">
            {error}
          </p>
        )}

        <footer className="screen-share-footer">
          <span className="screen-share-summary">
            {resolution === 'original' ? s.resolutionOriginal : resolution} · {frameRate} FPS
            {shareAudio && <span aria-label={s.shareAudio}> · ♪</span>}
          </span>
          {phase === 'preview' ? (
            <>
              <button type="button" onClick={chooseAnother}>
                {s.chooseAnother}
              </button>
              <button
                type="button"
                className="screen-share-primary"
                onClick={() => preview && previewOptions && confirm(preview, previewOptions)}
              >
                {s.share}
              </button>
            </>
          ) : (
            <>
              <button type="button" onClick={onCancel}>
                {t.common?.cancel}
              </button>
              {nativeSupport === 'no' && (
                <button type="button" className="screen-share-primary" disabled={busy} onClick={() => void selectFallback()}>
                  {busy ? s.selecting : s.selectSource}
                </button>
              )}
            </>
          )}
        </footer>
      </div>
    </div>
  );
}
