// Exporting an edited video: through the Android shell's media bridge when it edits videos,
// otherwise in the page, by replaying the clip into a canvas and recording it in real time.
import {
  MediaAbortError,
  deviceUriOf,
  isDeviceReference,
  mediaRequest,
  readDeviceFile,
  readDeviceItem,
  videoEditingLevel,
} from '../composerPanel/mediaBridge';

export interface VideoCrop {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type VideoRotation = 0 | 90 | 180 | 270;

export interface VideoEdit {
  start: number;
  end: number;
  crop: VideoCrop;
  rotation: VideoRotation;
  muted: boolean;
  flipX: boolean;
  flipY: boolean;
  /** 0 keeps the source height; the turned result is never enlarged. */
  outputHeight: 0 | 480 | 720 | 1080;
}

export const MIN_CLIP_SECONDS = 0.1;
export const MIN_CROP_SIDE = 0.04;
export const OUTPUT_HEIGHTS = [0, 480, 720, 1080] as const;
export const RECORDING_TYPES = ['video/mp4;codecs=avc1.42E01E,mp4a.40.2', 'video/webm;codecs=vp8,opus', 'video/webm'] as const;
export const WHOLE_FRAME: VideoCrop = { x: 0, y: 0, width: 1, height: 1 };

const CROP_SLACK = 0.000001;
const METADATA_TIMEOUT_MS = 20_000;
const STALL_MS = 20_000;
const AUDIO_START_MS = 2_500;
const BRIDGE_POLL_MS = 400;
const BRIDGE_TIMEOUT_MS = 10 * 60_000;
const CHUNK_BYTES = 64 * 1024;
const MAX_LONG_SIDE = 1920;

const fin = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const round3 = (v: number) => Math.round(v * 1000) / 1000;

export function validCrop(crop: VideoCrop | null | undefined): boolean {
  if (!crop || ![crop.x, crop.y, crop.width, crop.height].every(fin)) return false;
  if (crop.width < MIN_CROP_SIDE || crop.height < MIN_CROP_SIDE) return false;
  if (crop.x < -CROP_SLACK || crop.y < -CROP_SLACK) return false;
  return crop.x + crop.width <= 1 + CROP_SLACK && crop.y + crop.height <= 1 + CROP_SLACK;
}

/** The first failed check's text, in the order the export checks them, or null. */
export function videoEditError(file: File, edit: VideoEdit, level = videoEditingLevel()): string | null {
  if (isDeviceReference(file) && level < 3) return 'Reopen this video after updating the Android app';
  if (!fin(edit.start) || !fin(edit.end) || edit.start < 0 || edit.end <= edit.start) return 'Invalid video range';
  if (!validCrop(edit.crop) || ![0, 90, 180, 270].includes(edit.rotation)) return 'Invalid video crop';
  if (!(OUTPUT_HEIGHTS as readonly number[]).includes(edit.outputHeight)) return 'Invalid output resolution';
  return null;
}

/** Clip bounds after the user moves one end: the clip stays at least 0.1 s inside the video. */
export function moveClipStart(value: number, end: number, duration: number): { start: number; end: number } {
  const start = round3(Math.min(Math.max(0, value), Math.max(0, duration - MIN_CLIP_SECONDS)));
  return { start, end: round3(Math.min(duration, Math.max(end, start + MIN_CLIP_SECONDS))) };
}

export function moveClipEnd(value: number, start: number, duration: number): { start: number; end: number } {
  const end = round3(Math.min(duration, Math.max(value, start + MIN_CLIP_SECONDS)));
  return { start: round3(Math.min(start, Math.max(0, end - MIN_CLIP_SECONDS))), end };
}

const even = (v: number) => Math.max(2, Math.round(v / 2) * 2);

/** The canvas size of a page export, for a crop of `cropWidth` × `cropHeight` source pixels. */
export function exportCanvasSize(cropWidth: number, cropHeight: number, rotation: VideoRotation, outputHeight: number): { width: number; height: number } {
  const turned = rotation === 90 || rotation === 270;
  let scale = Math.min(1, MAX_LONG_SIDE / Math.max(cropWidth, cropHeight));
  if (outputHeight > 0) scale = Math.min(scale, outputHeight / (turned ? cropWidth : cropHeight));
  const width = even(cropWidth * scale);
  const height = even(cropHeight * scale);
  return turned ? { width: height, height: width } : { width, height };
}

/** The first recording type the browser supports, or null. */
export function chooseRecordingType(isSupported: (type: string) => boolean): string | null {
  for (const type of RECORDING_TYPES) {
    try {
      if (isSupported(type)) return type;
    } catch {
      // An engine that throws on a type does not record it.
    }
  }
  return null;
}

export function editedVideoName(source: string, type: string, now = Date.now()): string {
  const dot = source.lastIndexOf('.');
  const base = dot > 0 ? source.slice(0, dot) : source;
  return `${base}-edited-${now}${type.startsWith('video/mp4') ? '.mp4' : '.webm'}`;
}

export type ProgressCallback = (percent: number) => void;

/** What the page export takes from the browser; tests hand in doubles. */
export interface PageExportEnvironment {
  createVideo(): HTMLVideoElement;
  createCanvas(): HTMLCanvasElement;
  MediaRecorder?: typeof MediaRecorder;
  AudioContext?: typeof AudioContext;
  now(): number;
}

function browserEnvironment(): PageExportEnvironment {
  const w = window as unknown as { AudioContext?: typeof AudioContext; webkitAudioContext?: typeof AudioContext };
  return {
    createVideo: () => document.createElement('video'),
    createCanvas: () => document.createElement('canvas'),
    MediaRecorder: typeof MediaRecorder === 'undefined' ? undefined : MediaRecorder,
    AudioContext: w.AudioContext ?? w.webkitAudioContext,
    now: () => Date.now(),
  };
}

/** Exports the edited video as a new file; the source file is never changed. */
export async function exportEditedVideo(
  file: File,
  edit: VideoEdit,
  signal?: AbortSignal,
  onProgress: ProgressCallback = () => {},
  environment?: Partial<PageExportEnvironment>,
): Promise<File> {
  const level = videoEditingLevel();
  const error = videoEditError(file, edit, level);
  if (error) throw new Error(error);
  if (signal?.aborted) throw new MediaAbortError();
  const needed = edit.flipX || edit.flipY || edit.outputHeight !== 0 ? 2 : 1;
  const result = level >= needed ? await bridgeExport(file, edit, signal, onProgress) : await pageExport(file, edit, signal, onProgress, { ...browserEnvironment(), ...environment });
  onProgress(100);
  return result;
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

const wait = (ms: number, signal?: AbortSignal) =>
  new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', stop);
      resolve();
    }, ms);
    const stop = () => {
      clearTimeout(timer);
      reject(new MediaAbortError());
    };
    signal?.addEventListener('abort', stop, { once: true });
  });

async function bridgeExport(file: File, edit: VideoEdit, signal: AbortSignal | undefined, onProgress: ProgressCallback): Promise<File> {
  const token = `video-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
  const ask = <T>(kind: string, options: Record<string, unknown>) => mediaRequest<T>(kind, options, { signal });
  try {
    let uri = deviceUriOf(file);
    if (!uri?.startsWith('content://')) {
      await ask('videoImportStart', { token, size: file.size });
      const bytes = new Uint8Array(await file.arrayBuffer());
      for (let at = 0; at < bytes.length; at += CHUNK_BYTES) {
        await ask('videoImportChunk', { token, data: base64(bytes.subarray(at, at + CHUNK_BYTES)) });
        onProgress(Math.min(10, ((at + CHUNK_BYTES) / bytes.length) * 10));
      }
      const finished = await ask<{ uri?: unknown }>('videoImportFinish', { token });
      uri = typeof finished?.uri === 'string' ? finished.uri : '';
      if (!uri) throw new Error('Video export failed');
    }
    onProgress(10);
    await ask('videoEditStart', {
      token,
      uri,
      startMs: Math.round(edit.start * 1000),
      endMs: Math.round(edit.end * 1000),
      crop: edit.crop,
      rotation: edit.rotation,
      muted: edit.muted,
      flipX: edit.flipX,
      flipY: edit.flipY,
      outputHeight: edit.outputHeight,
    });
    const began = Date.now();
    for (;;) {
      if (Date.now() - began >= BRIDGE_TIMEOUT_MS) throw new Error('Video export timed out');
      await wait(BRIDGE_POLL_MS, signal);
      const state = await ask<{ state?: unknown; progress?: unknown; error?: unknown; item?: unknown }>('videoEditProgress', { token });
      if (state?.state === 'error') throw new Error(typeof state.error === 'string' && state.error ? state.error : 'Video export failed');
      const progress = typeof state?.progress === 'number' && Number.isFinite(state.progress) ? state.progress : 0;
      onProgress(Math.min(100, 10 + 0.9 * progress));
      if (state?.state === 'done') {
        const item = readDeviceItem(state.item);
        if (!item) throw new Error('Video export failed');
        return await readDeviceFile(item, signal);
      }
    }
  } finally {
    void mediaRequest('videoEditDispose', { token }).catch(() => {});
  }
}

function once(target: EventTarget, events: string[], ms: number, timeoutText: string, signal?: AbortSignal, failText = timeoutText): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const done = (fn: () => void) => {
      clearTimeout(timer);
      for (const name of events) target.removeEventListener(name, ok);
      target.removeEventListener('error', bad);
      signal?.removeEventListener('abort', abort);
      fn();
    };
    const ok = () => done(resolve);
    const bad = () => done(() => reject(new Error(failText)));
    const abort = () => done(() => reject(new MediaAbortError()));
    const timer = setTimeout(() => done(() => reject(new Error(timeoutText))), ms);
    for (const name of events) target.addEventListener(name, ok);
    target.addEventListener('error', bad);
    signal?.addEventListener('abort', abort);
  });
}


async function pageExport(file: File, edit: VideoEdit, signal: AbortSignal | undefined, onProgress: ProgressCallback, env: PageExportEnvironment): Promise<File> {
  const cleanups: (() => void)[] = [];
  const video = env.createVideo();
  // Engines without frame callbacks get a timer.
  const frameCallbacks = typeof (video as Partial<HTMLVideoElement>).requestVideoFrameCallback === 'function';
  const url = URL.createObjectURL(file);
  cleanups.push(() => {
    video.pause();
    video.removeAttribute('src');
    video.load?.();
    URL.revokeObjectURL(url);
  });
  try {
    video.muted = true;
    video.playsInline = true;
    video.preload = 'auto';
    video.src = url;
    if (video.readyState < 1) await once(video, ['loadedmetadata'], METADATA_TIMEOUT_MS, 'Could not decode video', signal);
    const canvas = env.createCanvas() as HTMLCanvasElement & { captureStream?: (fps?: number) => MediaStream };
    if (typeof canvas.captureStream !== 'function' || !env.MediaRecorder) throw new Error('Video editing is not supported by this browser');
    const Recorder = env.MediaRecorder;

    const first = Math.max(0.001, edit.start);
    if (Math.abs(video.currentTime - first) > 0.0005) {
      const seeked = once(video, ['seeked'], STALL_MS, 'Video export stalled', signal, 'Could not decode video');
      video.currentTime = first;
      await seeked;
    }

    const vw = video.videoWidth || 2;
    const vh = video.videoHeight || 2;
    const source = { x: edit.crop.x * vw, y: edit.crop.y * vh, width: edit.crop.width * vw, height: edit.crop.height * vh };
    const size = exportCanvasSize(source.width, source.height, edit.rotation, edit.outputHeight);
    canvas.width = size.width;
    canvas.height = size.height;
    const turned = edit.rotation === 90 || edit.rotation === 270;
    const drawWidth = turned ? size.height : size.width;
    const drawHeight = turned ? size.width : size.height;
    const context = canvas.getContext('2d');
    const draw = () => {
      if (!context) return;
      context.save();
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.translate(size.width / 2, size.height / 2);
      context.rotate((edit.rotation * Math.PI) / 180);
      context.scale(edit.flipX ? -1 : 1, edit.flipY ? -1 : 1);
      context.drawImage(video, source.x, source.y, source.width, source.height, -drawWidth / 2, -drawHeight / 2, drawWidth, drawHeight);
      context.restore();
    };
    draw();

    const stream = canvas.captureStream(30);
    cleanups.push(() => stream.getTracks().forEach((t) => t.stop()));
    if (!edit.muted && env.AudioContext) {
      const audio = new env.AudioContext();
      cleanups.push(() => void audio.close().catch(() => {}));
      const running = new Promise<void>((resolve, reject) => {
        if (audio.state === 'running') return resolve();
        const timer = setTimeout(() => reject(new Error('Could not start audio export')), AUDIO_START_MS);
        audio.onstatechange = () => {
          if (audio.state !== 'running') return;
          clearTimeout(timer);
          resolve();
        };
        void audio.resume().catch(() => {});
      });
      await running;
      const input = audio.createMediaElementSource(video);
      const output = audio.createMediaStreamDestination();
      input.connect(output);
      // Routed through the graph only, so the sound is recorded but not played aloud.
      video.muted = false;
      for (const track of output.stream.getAudioTracks()) stream.addTrack(track);
    }

    const type = chooseRecordingType((t) => Recorder.isTypeSupported(t));
    if (!type) throw new Error('Video editing is not supported by this browser');
    const recorder = new Recorder(stream, {
      mimeType: type,
      videoBitsPerSecond: Math.min(8_000_000, Math.max(1_000_000, size.width * size.height * 4)),
    });
    const chunks: Blob[] = [];
    recorder.ondataavailable = (event) => {
      if (event.data && event.data.size > 0) chunks.push(event.data);
    };

    const clip = edit.end - edit.start;
    const blob = await new Promise<Blob>((resolve, reject) => {
      let settled = false;
      let frameId = 0;
      let lastTime = video.currentTime;
      let lastAdvance = env.now();
      let lastDraw = 0;
      const finish = (error: Error | null) => {
        if (settled) return;
        settled = true;
        clearInterval(watch);
        clearInterval(fallback);
        if (frameId && frameCallbacks) video.cancelVideoFrameCallback(frameId);
        video.removeEventListener('ended', onEnded);
        video.removeEventListener('playing', begin);
        video.removeEventListener('waiting', holdRecording);
        video.removeEventListener('playing', resumeRecording);
        signal?.removeEventListener('abort', onAbort);
        video.pause();
        if (error) {
          recorder.onstop = null;
          if (recorder.state !== 'inactive') {
            try {
              recorder.stop();
            } catch {
              // Already stopping.
            }
          }
          reject(error);
          return;
        }
        recorder.onstop = () => {
          const out = new Blob(chunks, { type: recorder.mimeType || type });
          if (out.size === 0) reject(new Error('Empty video export'));
          else resolve(out);
        };
        if (recorder.state === 'inactive') recorder.onstop(new Event('stop'));
        else recorder.stop();
      };
      const tick = () => {
        if (settled) return;
        const t = video.currentTime;
        if (t !== lastTime) {
          lastTime = t;
          lastAdvance = env.now();
        }
        lastDraw = env.now();
        draw();
        onProgress(Math.min(99, Math.max(0, ((t - edit.start) / clip) * 100)));
        if (t >= edit.end || video.ended) finish(null);
      };
      const onFrame = () => {
        frameId = 0;
        tick();
        if (!settled && frameCallbacks) frameId = video.requestVideoFrameCallback(onFrame);
      };
      const onEnded = () => {
        tick();
        finish(null);
      };
      const onAbort = () => finish(new MediaAbortError());
      recorder.onerror = () => finish(new Error('Video encoding failed'));
      video.addEventListener('ended', onEnded);
      signal?.addEventListener('abort', onAbort);
      const watch = setInterval(() => {
        if (video.currentTime !== lastTime) {
          lastTime = video.currentTime;
          lastAdvance = env.now();
        }
        if (env.now() - lastAdvance >= STALL_MS) finish(new Error('Video export stalled'));
      }, 500);
      // Without frame callbacks, a new frame at most every 30 ms. With them, the timer still draws
      // when they stall (a busy engine can skip them for a whole clip, which would record nothing).
      const redrawAfterMs = frameCallbacks ? 100 : 30;
      const fallback = setInterval(() => {
        if (env.now() - lastDraw >= redrawAfterMs) tick();
      }, 15);
      // Recording begins with the playback, so the result is as long as the clip.
      const begin = () => {
        if (settled || recorder.state !== 'inactive') return;
        lastAdvance = env.now();
        recorder.start(250);
      };
      // A playback that waits for data would leave a frozen stretch in the file: the recording
      // holds while the video waits, so the result stays as long as the clip.
      const holdRecording = () => {
        if (recorder.state === 'recording' && typeof recorder.pause === 'function') recorder.pause();
      };
      const resumeRecording = () => {
        if (recorder.state === 'paused' && typeof recorder.resume === 'function') recorder.resume();
      };
      video.addEventListener('waiting', holdRecording);
      video.addEventListener('playing', resumeRecording);
      video.addEventListener('playing', begin, { once: true });
      if (frameCallbacks) frameId = video.requestVideoFrameCallback(onFrame);
      const playing = video.play();
      if (playing && typeof playing.then === 'function') void playing.then(begin, () => {});
      else begin();
      if (playing && typeof playing.catch === 'function') playing.catch((e: unknown) => finish(e instanceof Error && e.name === 'AbortError' && signal?.aborted ? new MediaAbortError() : new Error('Could not play video')));
    });
    return new File([blob], editedVideoName(file.name, blob.type || type), { type: blob.type || type, lastModified: Date.now() });
  } finally {
    for (const cleanup of cleanups.reverse()) {
      try {
        cleanup();
      } catch {
        // Releasing is best effort.
      }
    }
  }
}
