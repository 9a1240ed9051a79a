// The page's side of the Android shell's screen bridge: the shell sends whole JPEG frames and
// 16-bit sound as `tuvimo:screen-capture` window events; they become a canvas video track and a
// worklet-fed audio track of one MediaStream.

import { base64Bytes } from '../shell/core/base64';
import { translate } from '../shell/i18n';

export interface TuvimoScreenBridge {
  start: (id: string, options: string) => void;
  stop: (id: string) => void;
  acknowledge: (id: string) => void;
  acknowledgeAudio?: (id: string) => void;
  supportsAudio?: () => boolean;
}

export interface AndroidCaptureOptions {
  maxDimension: number;
  fps: number;
  audio: boolean;
}

interface BridgeEventDetail {
  id?: string;
  type?: 'started' | 'frame' | 'audio' | 'ended';
  jpeg?: string;
  pcm?: string;
  reason?: string;
}

export const ANDROID_CAPTURE_EVENT = 'tuvimo:screen-capture';
export const PERMISSION_WAIT_MS = 120_000;
export const FIRST_FRAME_WAIT_MS = 12_000;
const AUDIO_SAMPLE_RATE = 48_000;

const ANDROID_KEYS = {
  noBridge: 'androidNoBridge',
  unavailable: 'androidUnavailable',
  permissionTimeout: 'androidPermissionTimeout',
  noFrame: 'androidNoFrame',
  noPlaybackAudio: 'androidNoPlaybackAudio',
  couldNotStart: 'captureFailed',
  couldNotDecode: 'androidCouldNotDecode',
  stopped: 'androidStopped',
} as const;

/** A capture failure in the interface language of the moment it happens. */
export const androidCaptureText = (key: keyof typeof ANDROID_KEYS): string => translate().screenShare[ANDROID_KEYS[key]];

/** The worklet's module, a file of the web build (the content policy refuses script data URLs). */
export const SCREEN_AUDIO_WORKLET_URL = new URL('./androidScreenAudio.worklet.js', import.meta.url).href;

export function screenBridge(): TuvimoScreenBridge | null {
  const bridge = (window as unknown as { TuvimoScreen?: TuvimoScreenBridge }).TuvimoScreen;
  return bridge && typeof bridge.start === 'function' ? bridge : null;
}

export function bridgeSupportsAudio(): boolean {
  try {
    return screenBridge()?.supportsAudio?.() === true;
  } catch {
    return false;
  }
}

function cancelled(): DOMException {
  return new DOMException('Cancelled', 'AbortError');
}

/** 16-bit little-endian samples as floats in [-1, 1). */
export function pcmFloats(base64: string): Float32Array {
  const bytes = base64Bytes(base64);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = new Float32Array(Math.floor(bytes.byteLength / 2));
  for (let i = 0; i < out.length; i++) out[i] = view.getInt16(2 * i, true) / 32768;
  return out;
}

function failureOf(error: unknown, fallback: string): Error {
  if (error instanceof DOMException || error instanceof Error) return error.message ? error : new Error(fallback);
  return new Error(typeof error === 'string' && error ? error : fallback);
}

type Marked = MediaStream & { __tuvimoNativeLoopback?: boolean };

export function startAndroidScreenCapture(options: AndroidCaptureOptions, signal?: AbortSignal): Promise<MediaStream> {
  const found = screenBridge();
  if (!found) return Promise.reject(new Error(androidCaptureText('noBridge')));
  const bridge: TuvimoScreenBridge = found;
  if (signal?.aborted) return Promise.reject(cancelled());
  const id = crypto.randomUUID();
  const canvas = document.createElement('canvas');
  canvas.width = 2;
  canvas.height = 2;
  const context = canvas.getContext('2d', { alpha: false });
  const stream = (context ? (canvas as HTMLCanvasElement & { captureStream?: (r: number) => MediaStream }).captureStream?.(0) : undefined) as
    | Marked
    | undefined;
  const video = stream?.getVideoTracks()[0] as (MediaStreamTrack & { requestFrame?: () => void }) | undefined;
  if (!context || !stream || !video) return Promise.reject(new Error(androidCaptureText('unavailable')));
  video.contentHint = 'detail';

  return new Promise<MediaStream>((resolve, reject) => {
    let ended = false;
    let resolved = false;
    let decoding = false;
    let permissionTimer: ReturnType<typeof setTimeout> | null = null;
    let frameTimer: ReturnType<typeof setTimeout> | null = null;
    let audioContext: AudioContext | null = null;
    let destination: MediaStreamAudioDestinationNode | null = null;
    let worklet: AudioWorkletNode | null = null;
    const stopVideo = video.stop.bind(video);

    const clearTimers = () => {
      if (permissionTimer) clearTimeout(permissionTimer);
      if (frameTimer) clearTimeout(frameTimer);
      permissionTimer = frameTimer = null;
    };

    // Once: everything the capture holds is let go; `fromBridge` when the shell ended it itself.
    const end = (failure: Error | null, fromBridge = false) => {
      if (ended) return;
      ended = true;
      clearTimers();
      window.removeEventListener(ANDROID_CAPTURE_EVENT, onEvent);
      window.removeEventListener('pagehide', onCancel);
      signal?.removeEventListener('abort', onCancel);
      stopVideo();
      for (const track of stream.getAudioTracks()) track.stop();
      try {
        worklet?.disconnect();
      } catch {
        // Already disconnected.
      }
      audioContext?.close().catch(() => {});
      if (!fromBridge) {
        try {
          bridge.stop(id);
        } catch {
          // The shell may be gone already.
        }
      }
      canvas.width = 2;
      canvas.height = 2;
      if (resolved) video.dispatchEvent(new Event('ended'));
      else reject(failure ?? cancelled());
    };

    function onCancel() {
      if (!resolved || ended) end(cancelled());
      else end(null);
    }

    const onFrame = (jpeg: string) => {
      if (decoding) return;
      decoding = true;
      let bitmap: ImageBitmap | null = null;
      void (async () => {
        try {
          bitmap = await createImageBitmap(new Blob([base64Bytes(jpeg)], { type: 'image/jpeg' }));
          if (ended) return;
          if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
            canvas.width = bitmap.width;
            canvas.height = bitmap.height;
          }
          context.drawImage(bitmap, 0, 0);
          video.requestFrame?.();
          if (!resolved) {
            resolved = true;
            clearTimers();
            signal?.removeEventListener('abort', onCancel);
            resolve(stream);
          }
        } catch (error) {
          end(failureOf(error, androidCaptureText('couldNotDecode')));
        } finally {
          (bitmap as ImageBitmap | null)?.close();
          decoding = false;
          if (!ended) {
            try {
              bridge.acknowledge(id);
            } catch {
              // The next frame comes after the shell's own wait.
            }
          }
        }
      })();
    };

    function onEvent(event: Event) {
      const detail = (event as CustomEvent<BridgeEventDetail>).detail;
      if (!detail || detail.id !== id || ended) return;
      switch (detail.type) {
        case 'audio':
          try {
            if (worklet && typeof detail.pcm === 'string') worklet.port.postMessage(pcmFloats(detail.pcm));
          } catch {
            // A broken sound block is skipped.
          }
          try {
            bridge.acknowledgeAudio?.(id);
          } catch {
            // As above.
          }
          break;
        case 'started':
          if (permissionTimer) clearTimeout(permissionTimer);
          permissionTimer = null;
          if (!resolved && !frameTimer) frameTimer = setTimeout(() => end(new Error(androidCaptureText('noFrame'))), FIRST_FRAME_WAIT_MS);
          break;
        case 'frame':
          if (typeof detail.jpeg === 'string') onFrame(detail.jpeg);
          break;
        case 'ended': {
          const reason = detail.reason;
          const failure = reason === 'cancelled' || reason === 'stopped' ? cancelled() : new Error(reason || androidCaptureText('stopped'));
          end(failure, true);
          break;
        }
        default:
          break;
      }
    }

    // Stopping the video track (the call does, when the share ends) ends the capture.
    video.stop = () => end(null);

    if (options.audio) {
      try {
        audioContext = new AudioContext({ sampleRate: AUDIO_SAMPLE_RATE });
        destination = audioContext.createMediaStreamDestination();
        for (const track of destination.stream.getAudioTracks()) stream.addTrack(track);
        stream.__tuvimoNativeLoopback = true;
      } catch (error) {
        for (const track of stream.getTracks()) track.stop();
        stopVideo();
        reject(failureOf(error, androidCaptureText('couldNotStart')));
        return;
      }
    }

    permissionTimer = setTimeout(() => end(new Error(androidCaptureText('permissionTimeout'))), PERMISSION_WAIT_MS);
    window.addEventListener(ANDROID_CAPTURE_EVENT, onEvent);
    window.addEventListener('pagehide', onCancel);
    signal?.addEventListener('abort', onCancel);

    void (async () => {
      try {
        if (options.audio && audioContext && destination) {
          if (!bridgeSupportsAudio()) throw new Error(androidCaptureText('noPlaybackAudio'));
          await audioContext.resume();
          await audioContext.audioWorklet.addModule(SCREEN_AUDIO_WORKLET_URL);
          if (ended) return;
          worklet = new AudioWorkletNode(audioContext, 'tuvimo-screen-audio', { outputChannelCount: [2] });
          worklet.connect(destination);
        }
        if (ended) return;
        bridge.start(id, JSON.stringify({ maxDimension: options.maxDimension, fps: options.fps, audio: options.audio }));
      } catch (error) {
        end(failureOf(error, androidCaptureText('couldNotStart')));
      }
    })();
  });
}
