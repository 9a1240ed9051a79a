// The share picker inside the Android shell: two qualities and the app sound, shared through the
// shell's screen bridge.
import './screenShare.css';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from '../shell/i18n/useTranslation';
import type { ScreenSharePickerProps } from '../shell/screenShare/seam';
import { bridgeSupportsAudio, screenBridge, startAndroidScreenCapture } from './androidCapture';

export const ANDROID_QUALITIES = {
  sharp: { maxDimension: 1280, fps: 12, maxBitrate: 2_500_000 },
  standard: { maxDimension: 960, fps: 15, maxBitrate: 1_500_000 },
} as const;

export function AndroidScreenPicker({ isOpen, onConfirm, onCancel, overlayZIndex = 100 }: ScreenSharePickerProps) {
  const { t } = useTranslation();
  const s = t.screenShare ?? {};
  const [quality, setQuality] = useState<keyof typeof ANDROID_QUALITIES>('standard');
  const [audio, setAudio] = useState(false);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState('');
  const abort = useRef<AbortController | null>(null);
  const canStart = typeof screenBridge()?.start === 'function';
  const audioSupported = bridgeSupportsAudio();

  useEffect(() => {
    if (!isOpen) return;
    setError('');
    return () => {
      abort.current?.abort();
      abort.current = null;
      setStarting(false);
    };
  }, [isOpen]);

  if (!isOpen) return null;

  const start = async () => {
    if (starting || !canStart) return;
    const preset = ANDROID_QUALITIES[quality];
    const controller = new AbortController();
    abort.current = controller;
    setStarting(true);
    setError('');
    try {
      const stream = await startAndroidScreenCapture(
        { maxDimension: preset.maxDimension, fps: preset.fps, audio: audio && audioSupported },
        controller.signal,
      );
      if (controller.signal.aborted) {
        for (const track of stream.getTracks()) track.stop();
        return;
      }
      onConfirm(stream, { maxBitrate: preset.maxBitrate, maxFramerate: preset.fps, priority: 'medium' });
    } catch (failure) {
      if ((failure as { name?: string } | null)?.name !== 'AbortError') setError(s.couldNotStartSharingTry);
    } finally {
      if (abort.current === controller) abort.current = null;
      setStarting(false);
    }
  };

  return (
    <div className="screen-share-overlay" style={{ zIndex: overlayZIndex }} role="dialog" aria-modal="true" aria-label={t.voice?.screenShareTitle}>
      <div className="screen-share-dialog">
        <header className="screen-share-header">
          <h2>{t.voice?.screenShareTitle}</h2>
          <p>{s.chooseAppWholeScreenAndroid}</p>
        </header>
        <div className="screen-share-surfaces">
          {(['standard', 'sharp'] as const).map((option) => (
            <label key={option} className="screen-share-surface" data-selected={quality === option ? 'true' : undefined}>
              <input type="radio" name="android-share-quality" checked={quality === option} onChange={() => setQuality(option)} />
              <strong>{option === 'standard' ? s.smooth : s.sharp}</strong>
              <span>{option === 'standard' ? s.lessData : s.textDocuments}</span>
            </label>
          ))}
        </div>
        <label className="screen-share-audio">
          <input type="checkbox" checked={audio} disabled={!audioSupported} onChange={(e) => setAudio(e.target.checked)} />
          {s.shareAppAudio}
        </label>
        <p className="screen-share-notice">{s.microphoneSeparateAndroid10Share}</p>
        {!canStart && <p className="screen-share-notice">{s.updateAndroidAppUseScreen}</p>}
        {error && (
          <p className="screen-share-error" role="alert">
            {error}
          </p>
        )}
        <footer className="screen-share-footer">
          <button type="button" onClick={onCancel}>
            {t.common?.cancel}
          </button>
          <button type="button" className="screen-share-primary" disabled={starting || !canStart} onClick={() => void start()}>
            {starting ? s.selecting : s.shareScreen}
          </button>
        </footer>
      </div>
    </div>
  );
}
