// The two recorders of the composer: voice messages from the microphone and, in the mobile shell,
// video notes from the camera drawn round through a canvas. Both take their devices from an
// environment so that tests can hand them doubles; neither keeps a device open while idle.
import { isAndroidShell } from '../../shell/bridge/platform';
import { cameraSwitchCandidates, isMobileUserAgent, type FacingMode } from '../../shell/core/cameraSwitch';
import { METER_FFT, meterBars, voiceDuration } from './recordingMeter';

export const VOICE_FORMATS = ['audio/webm;codecs=opus', 'audio/webm', 'audio/ogg;codecs=opus', 'audio/ogg', 'audio/mp4'];
export const VIDEO_FORMATS_ANDROID = ['video/mp4;codecs=avc1.42E01E,mp4a.40.2', 'video/mp4', 'video/webm;codecs=vp8,opus', 'video/webm'];
export const VIDEO_FORMATS = ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/webm', 'video/mp4;codecs=avc1.42E01E,mp4a.40.2', 'video/mp4'];
export const VOICE_BITRATE = 128_000;
export const VOICE_SLICE_MS = 200;
export const METER_MS = 80;
export const VIDEO_NOTE_MAX_S = 60;
export const VIDEO_BITRATE = 2_400_000;
export const VIDEO_AUDIO_BITRATE = 128_000;
export const VIDEO_SLICE_MS = 250;
/** How long a stop waits for an encoder's first slice, which comes some hundred milliseconds in. */
export const FIRST_SLICE_WAIT_MS = 2000;
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 7;

export interface RecordingResult {
  blob: Blob;
  mimeType: string;
  durationSec: number;
}

interface RecorderLike {
  readonly state: string;
  readonly mimeType: string;
  ondataavailable: ((event: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  onerror: ((event: unknown) => void) | null;
  start(slice?: number): void;
  stop(): void;
}

interface RecorderClass {
  new (stream: MediaStream, options?: MediaRecorderOptions): RecorderLike;
  isTypeSupported?(type: string): boolean;
}

/** A canvas that draws the camera, zoomed, and yields the recorded picture. */
export interface Composition {
  track: MediaStreamTrack | null;
  setSource(camera: MediaStream): void;
  setZoom(zoom: number): void;
  stop(): void;
}

export interface RecorderEnvironment {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  enumerateDevices(): Promise<MediaDeviceInfo[]>;
  Recorder: RecorderClass | undefined;
  AudioContext: (new () => AudioContext) | undefined;
  compose(camera: MediaStream): Composition;
  newStream(tracks: MediaStreamTrack[]): MediaStream;
  now(): number;
  android(): boolean;
}

// ---------------------------------------------------------------------------------------------
// Shared pieces

/** The first format the platform records, or null (then its defaults). */
export function pickFormat(formats: readonly string[], Recorder: RecorderClass | undefined): string | null {
  if (!Recorder?.isTypeSupported) return null;
  return formats.find((f) => Recorder.isTypeSupported!(f)) ?? null;
}

function createRecorder(Recorder: RecorderClass, stream: MediaStream, mimeType: string | null, bits: MediaRecorderOptions): RecorderLike {
  if (mimeType) {
    try {
      return new Recorder(stream, { mimeType, ...bits });
    } catch {
      // Refused: the platform's defaults below.
    }
  }
  return new Recorder(stream);
}

const stopTracks = (stream: MediaStream | null) => stream?.getTracks().forEach((t) => t.stop());

/** One running recorder: its non-empty slices, its end and its cancellation. */
class Capture {
  private chunks: Blob[] = [];
  private cancelled = false;
  private ended: Promise<void>;
  private firstSlice: Promise<void>;

  constructor(
    readonly recorder: RecorderLike,
    slice: number,
    onError: (message: string) => void,
  ) {
    let sliced = () => {};
    this.firstSlice = new Promise((resolve) => (sliced = resolve));
    recorder.ondataavailable = (event) => {
      if (event.data && event.data.size > 0 && !this.cancelled) {
        this.chunks.push(event.data);
        sliced();
      }
    };
    let ended = () => {};
    this.ended = new Promise((resolve) => (ended = resolve));
    recorder.onstop = () => ended();
    // A recorder that fails may never report its stop.
    recorder.onerror = (event) => {
      ended();
      onError(errorText((event as { error?: unknown })?.error, 'Recording failed'));
    };
    recorder.start(slice);
  }

  private halt(): void {
    try {
      if (this.recorder.state !== 'inactive') this.recorder.stop();
    } catch {
      // Already ended.
    }
  }

  /** Stops and answers the slices as one blob, or null when cancelled or empty. */
  async finish(fallbackType: string): Promise<{ blob: Blob; mimeType: string } | null> {
    // A stop before the encoder's first slice ends an empty file: a quick release would send
    // nothing and say nothing.
    if (!this.cancelled && this.chunks.length === 0 && this.recorder.state === 'recording') {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, FIRST_SLICE_WAIT_MS)));
      await Promise.race([this.firstSlice, this.ended, late]);
      clearTimeout(timer);
    }
    this.halt();
    await this.ended;
    const chunks = this.cancelled ? [] : this.chunks;
    this.chunks = [];
    if (chunks.length === 0) return null;
    const mimeType = this.recorder.mimeType || chunks[0]!.type || fallbackType;
    return { blob: new Blob(chunks, { type: mimeType }), mimeType };
  }

  drop(): void {
    this.cancelled = true;
    this.chunks = [];
    this.halt();
  }
}

let focusCounter = 0;

/** Recording focus: the mobile shell pauses its players; the page's audio player follows the event. */
function takeFocus(): () => void {
  if (!isAndroidShell()) return () => {};
  const token = `recording-${Date.now()}-${++focusCounter}`;
  const music = (window as unknown as { TuvimoMusic?: { request?: (id: string, method: string, args: string) => void } }).TuvimoMusic;
  const tell = (method: string) => {
    try {
      music?.request?.(`music-${Date.now()}-${++focusCounter}`, method, JSON.stringify({ token }));
    } catch {
      // The shell's side is best effort.
    }
  };
  tell('recordingStart');
  window.dispatchEvent(new CustomEvent('tuvimo:recording-focus', { detail: { token, active: true } }));
  return () => {
    tell('recordingEnd');
    window.dispatchEvent(new CustomEvent('tuvimo:recording-focus', { detail: { token, active: false } }));
  };
}

const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : fallback);

type Listener = () => void;

class Observable<S> {
  protected state: S;
  private listeners = new Set<Listener>();
  constructor(initial: S) {
    this.state = initial;
  }
  getState = (): S => this.state;
  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  protected set(patch: Partial<S>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }
}

/** What both recorders share: the start number, the running capture, its clock and the focus. */
abstract class RecorderCore<S> extends Observable<S> {
  protected run = 0;
  protected starting = false;
  protected capture: Capture | null = null;
  protected startedAt = 0;
  protected releaseFocus: (() => void) | null = null;

  constructor(
    initial: S,
    protected env: RecorderEnvironment,
  ) {
    super(initial);
  }

  protected abstract release(): void;
  protected abstract idle(): S;

  protected releaseCapture(): void {
    this.capture = null;
    this.starting = false;
    this.releaseFocus?.();
    this.releaseFocus = null;
  }

  /** Ends the capture and answers its recording with the length `duration` gives. */
  protected async finish(fallbackType: string, duration: (elapsedMs: number) => number): Promise<RecordingResult | null> {
    const capture = this.capture;
    if (!capture) {
      this.run += 1;
      this.release();
      return null;
    }
    const durationSec = duration(this.env.now() - this.startedAt);
    const recorded = await capture.finish(fallbackType);
    if (this.capture === capture) {
      this.release();
      this.set(this.idle());
    }
    return recorded && { ...recorded, durationSec };
  }
}

export function browserEnvironment(): RecorderEnvironment {
  const media = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  return {
    getUserMedia: (c) => (media ? media.getUserMedia(c) : Promise.reject(new Error('Media devices unavailable'))),
    enumerateDevices: () => (media ? media.enumerateDevices() : Promise.resolve([])),
    Recorder: typeof MediaRecorder !== 'undefined' ? (MediaRecorder as unknown as RecorderClass) : undefined,
    AudioContext: typeof AudioContext !== 'undefined' ? AudioContext : undefined,
    compose: canvasComposition,
    newStream: (tracks) => new MediaStream(tracks),
    now: () => Date.now(),
    android: () => isAndroidShell() || /android/i.test(typeof navigator !== 'undefined' ? navigator.userAgent : ''),
  };
}

// ---------------------------------------------------------------------------------------------
// Voice recorder

export interface VoiceRecorderState {
  isRecording: boolean;
  durationSec: number;
  /** The meter's seven values; empty until the first reading. */
  levelBars: number[];
  error: string | null;
}

const VOICE_IDLE: VoiceRecorderState = { isRecording: false, durationSec: 0, levelBars: [], error: null };

export class VoiceRecorder extends RecorderCore<VoiceRecorderState> {
  private stream: MediaStream | null = null;
  private timers: ReturnType<typeof setInterval>[] = [];
  private context: AudioContext | null = null;

  constructor(env: RecorderEnvironment = browserEnvironment()) {
    super(VOICE_IDLE, env);
  }

  clearError = () => this.set({ error: null });

  startRecording = async (): Promise<void> => {
    if (this.starting || this.capture) return;
    const run = ++this.run;
    this.starting = true;
    this.set({ error: null, levelBars: [], durationSec: 0 });
    this.releaseFocus = takeFocus();
    try {
      const stream = await this.env.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: { ideal: 1 } },
      });
      if (run !== this.run) {
        stopTracks(stream);
        return;
      }
      this.stream = stream;
      const Recorder = this.env.Recorder;
      if (!Recorder) throw new Error('Recording is not supported');
      const recorder = createRecorder(Recorder, stream, pickFormat(VOICE_FORMATS, Recorder), { audioBitsPerSecond: VOICE_BITRATE });
      this.capture = new Capture(recorder, VOICE_SLICE_MS, (message) => this.fail(message));
      for (const track of stream.getAudioTracks()) track.addEventListener?.('ended', () => this.fail('Microphone disconnected'));
      this.startedAt = this.env.now();
      this.set({ isRecording: true });
      this.timers.push(setInterval(() => this.set({ durationSec: Math.floor((this.env.now() - this.startedAt) / 1000) }), 1000));
      this.startMeter(stream);
    } catch (error) {
      if (run === this.run) {
        this.release();
        this.set({ ...VOICE_IDLE, error: errorText(error, 'Microphone unavailable') });
      }
    } finally {
      if (run === this.run) this.starting = false;
    }
  };

  private startMeter(stream: MediaStream): void {
    const Context = this.env.AudioContext;
    if (!Context) return;
    try {
      const context = new Context();
      this.context = context;
      const analyser = context.createAnalyser();
      analyser.fftSize = METER_FFT;
      analyser.smoothingTimeConstant = 0.35;
      analyser.minDecibels = -60;
      analyser.maxDecibels = -10;
      context.createMediaStreamSource(stream).connect(analyser);
      const bins = new Uint8Array(analyser.frequencyBinCount);
      this.timers.push(
        setInterval(() => {
          analyser.getByteFrequencyData(bins);
          this.set({ levelBars: meterBars(bins, context.sampleRate) });
        }, METER_MS),
      );
    } catch {
      // No meter; the recording goes on.
    }
  }

  /** A failure during the recording: the error shows and the recording ends without a result. */
  private fail(message: string): void {
    if (!this.capture) return;
    this.capture.drop();
    this.release();
    this.set({ ...VOICE_IDLE, error: message });
  }

  protected release(): void {
    for (const t of this.timers) clearInterval(t);
    this.timers = [];
    stopTracks(this.stream);
    this.stream = null;
    void this.context?.close().catch(() => {});
    this.context = null;
    this.releaseCapture();
  }

  protected idle = () => ({ ...VOICE_IDLE });
  stopRecording = () => this.finish('audio/webm', voiceDuration);

  cancelRecording = (): void => {
    this.run += 1;
    this.capture?.drop();
    this.release();
    this.set({ ...VOICE_IDLE, error: this.state.error });
  };
}

// ---------------------------------------------------------------------------------------------
// Video note recorder

const HEADSET = /bluetooth|hands[- ]?free|headset|airpods|buds|sco/i;

/** The microphone for a video note: a built-in one when it can be told apart. */
export function chooseMicrophone(devices: readonly Pick<MediaDeviceInfo, 'kind' | 'deviceId' | 'label'>[]): string | null {
  const inputs = devices.filter((d) => d.kind === 'audioinput');
  const named = inputs.filter((d) => d.deviceId && d.deviceId !== 'default' && d.deviceId !== 'communications');
  return (named.find((d) => !HEADSET.test(d.label)) ?? named[0])?.deviceId ?? null;
}

export const clampZoom = (zoom: unknown) => {
  const z = typeof zoom === 'number' && !Number.isNaN(zoom) ? zoom : ZOOM_MIN;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
};

/** A tap's point of interest as fractions of the preview (mirrored for the front camera). */
export function focusPoint(x: number, y: number, width: number, height: number, mirrored: boolean): { x: number; y: number } {
  const frac = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0.5);
  const fx = frac(x / width);
  return { x: mirrored ? 1 - fx : fx, y: frac(y / height) };
}

export const videoNoteDuration = (elapsedMs: number) => Math.max(1, Math.min(VIDEO_NOTE_MAX_S, Math.floor(elapsedMs / 1000)));

/** The centred part of the camera picture that a zoom shows. */
export function zoomCrop(width: number, height: number, zoom: number): { sx: number; sy: number; sw: number; sh: number } {
  if (zoom <= 1.001) return { sx: 0, sy: 0, sw: width, sh: height };
  const sw = width / zoom;
  const sh = height / zoom;
  return { sx: (width - sw) / 2, sy: (height - sh) / 2, sw, sh };
}

type Capabilities = Record<string, unknown> & { sharpness?: { max?: number }; focusMode?: string[]; exposureMode?: string[]; whiteBalanceMode?: string[] };

async function tuneCamera(track: MediaStreamTrack): Promise<void> {
  try {
    track.contentHint = 'detail';
  } catch {
    // Read-only on some engines.
  }
  const caps = (track.getCapabilities?.() ?? {}) as Capabilities;
  const advanced: Record<string, unknown> = {};
  if (caps.focusMode?.includes('continuous')) advanced.focusMode = 'continuous';
  if (caps.exposureMode?.includes('continuous')) advanced.exposureMode = 'continuous';
  if (caps.whiteBalanceMode?.includes('continuous')) advanced.whiteBalanceMode = 'continuous';
  if (typeof caps.sharpness?.max === 'number') advanced.sharpness = caps.sharpness.max;
  if (Object.keys(advanced).length === 0) return;
  await track.applyConstraints({ advanced: [advanced as MediaTrackConstraintSet] }).catch(() => {});
}

const facingOf = (track: MediaStreamTrack | undefined) => (track?.getSettings?.().facingMode as FacingMode | undefined) ?? null;

export interface VideoNoteState {
  isRecording: boolean;
  isLocked: boolean;
  isSwitchingCamera: boolean;
  durationSec: number;
  maxDurationReached: boolean;
  facingMode: FacingMode;
  zoomLevel: number;
  previewStream: MediaStream | null;
  error: string | null;
}

const VIDEO_IDLE: VideoNoteState = {
  isRecording: false,
  isLocked: false,
  isSwitchingCamera: false,
  durationSec: 0,
  maxDurationReached: false,
  facingMode: 'user',
  zoomLevel: 1,
  previewStream: null,
  error: null,
};

const cameraConstraints = (facing: FacingMode): MediaTrackConstraints => ({
  facingMode: facing,
  width: { ideal: 1200 },
  height: { ideal: 1200 },
  frameRate: { ideal: 30, max: 30 },
});

export class VideoNoteRecorder extends RecorderCore<VideoNoteState> {
  private camera: MediaStream | null = null;
  private extraAudio: MediaStream | null = null;
  private composition: Composition | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(env: RecorderEnvironment = browserEnvironment()) {
    super(VIDEO_IDLE, env);
  }

  clearError = () => this.set({ error: null });
  setLocked = (locked: boolean) => this.set({ isLocked: locked });

  startRecording = async (): Promise<void> => {
    if (this.starting || this.capture) return;
    const run = ++this.run;
    const stale = () => run !== this.run;
    this.starting = true;
    const facing = this.state.facingMode;
    this.set({ ...VIDEO_IDLE, facingMode: facing });
    this.releaseFocus = takeFocus();
    try {
      const devices = await this.env.enumerateDevices().catch(() => [] as MediaDeviceInfo[]);
      const mic = chooseMicrophone(devices);
      const micConstraints = (id: string | null): MediaTrackConstraints => ({
        ...(id ? { deviceId: { exact: id } } : {}),
        echoCancellation: false,
        noiseSuppression: false,
        autoGainControl: false,
        channelCount: { ideal: 1 },
        sampleRate: { ideal: 48_000 },
      });
      let camera: MediaStream;
      try {
        camera = await this.env.getUserMedia({ video: cameraConstraints(facing), audio: micConstraints(mic) });
      } catch {
        camera = await this.env.getUserMedia({ video: cameraConstraints(facing), audio: micConstraints(null) });
      }
      if (stale()) return stopTracks(camera);
      this.camera = camera;
      if (camera.getAudioTracks().length === 0) {
        this.extraAudio = await this.env
          .getUserMedia({ audio: mic ? micConstraints(mic) : true })
          .catch(() => this.env.getUserMedia({ audio: true }));
        if (stale()) return stopTracks(this.extraAudio);
      }
      const video = camera.getVideoTracks()[0];
      const audio = camera.getAudioTracks()[0] ?? this.extraAudio?.getAudioTracks()[0];
      if (!video) throw new Error('No camera');
      if (!audio) throw new Error('No microphone');
      await tuneCamera(video);
      if (stale()) return;
      const composition = this.env.compose(camera);
      this.composition = composition;
      if (!composition.track) throw new Error('Canvas recording is not supported');
      const Recorder = this.env.Recorder;
      if (!Recorder) throw new Error('Recording is not supported');
      const formats = this.env.android() ? VIDEO_FORMATS_ANDROID : VIDEO_FORMATS;
      const recorder = createRecorder(Recorder, this.env.newStream([composition.track, audio]), pickFormat(formats, Recorder), {
        videoBitsPerSecond: VIDEO_BITRATE,
        audioBitsPerSecond: VIDEO_AUDIO_BITRATE,
      });
      this.capture = new Capture(recorder, VIDEO_SLICE_MS, (message) => this.fail(message));
      this.startedAt = this.env.now();
      this.set({ isRecording: true, previewStream: camera });
      this.timer = setInterval(() => {
        const seconds = Math.floor((this.env.now() - this.startedAt) / 1000);
        if (seconds >= VIDEO_NOTE_MAX_S) {
          if (this.timer) clearInterval(this.timer);
          this.timer = null;
          this.set({ durationSec: VIDEO_NOTE_MAX_S, maxDurationReached: true });
        } else if (seconds !== this.state.durationSec) this.set({ durationSec: seconds });
      }, 200);
    } catch (error) {
      if (!stale()) {
        this.release();
        this.set({ ...VIDEO_IDLE, facingMode: facing, error: errorText(error, 'Camera unavailable') });
      }
    } finally {
      if (!stale()) this.starting = false;
    }
  };

  private fail(message: string): void {
    if (!this.capture) return;
    this.capture.drop();
    this.release();
    this.set({ ...VIDEO_IDLE, facingMode: this.state.facingMode, error: message });
  }

  protected release(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.composition?.stop();
    this.composition = null;
    stopTracks(this.camera);
    stopTracks(this.extraAudio);
    this.camera = null;
    this.extraAudio = null;
    this.releaseCapture();
  }

  protected idle = () => ({ ...VIDEO_IDLE, facingMode: this.state.facingMode });
  stopRecording = () => this.finish('video/webm', videoNoteDuration);

  cancelRecording = (): void => {
    this.run += 1;
    this.capture?.drop();
    this.release();
    this.set({ ...VIDEO_IDLE, facingMode: this.state.facingMode, error: this.state.error });
  };

  setZoomLevel = (zoom: unknown): void => {
    const z = clampZoom(zoom);
    this.composition?.setZoom(z);
    this.set({ zoomLevel: z });
  };

  resetZoom = () => this.setZoomLevel(1);

  flipCamera = async (): Promise<void> => {
    if (!this.state.isRecording || this.state.isSwitchingCamera || !this.camera) return;
    const run = this.run;
    const old = this.state.facingMode;
    const target: FacingMode = old === 'user' ? 'environment' : 'user';
    this.set({ isSwitchingCamera: true });
    const current = this.camera.getVideoTracks()[0];
    const devices = (await this.env.enumerateDevices().catch(() => [] as MediaDeviceInfo[])).filter((d) => d.kind === 'videoinput');
    const candidates = cameraSwitchCandidates({
      target,
      devices,
      currentDeviceId: current?.getSettings?.().deviceId ?? null,
      mobile: isMobileUserAgent() || facingOf(current) !== null,
    });
    let next: MediaStream | null = null;
    for (const video of candidates) {
      const opened = await this.env.getUserMedia({ video: { ...cameraConstraints(target), ...video } }).catch(() => null);
      if (!opened) continue;
      const facing = facingOf(opened.getVideoTracks()[0]);
      if (facing !== null && facing !== target) {
        stopTracks(opened);
        continue;
      }
      next = opened;
      break;
    }
    let error: string | null = null;
    if (!next) {
      error = 'Could not switch the camera';
      next = await this.env.getUserMedia({ video: { ...cameraConstraints(old), facingMode: { ideal: old } } }).catch(() => null);
    }
    if (run !== this.run || !this.capture) {
      stopTracks(next);
      this.set({ isSwitchingCamera: false });
      return;
    }
    if (next) {
      const track = next.getVideoTracks()[0];
      if (track) await tuneCamera(track);
      // The old camera's picture goes; its sound (when it carried the microphone) stays.
      this.camera.getVideoTracks().forEach((t) => {
        t.stop();
        this.camera?.removeTrack(t);
      });
      if (track) this.camera.addTrack(track);
      this.composition?.setSource(next);
      this.composition?.setZoom(1);
    }
    this.set({
      isSwitchingCamera: false,
      facingMode: next && !error ? target : old,
      zoomLevel: 1,
      previewStream: next ?? this.state.previewStream,
      error,
    });
  };

  tapToFocus = async (x: number, y: number, width: number, height: number): Promise<void> => {
    const track = this.camera?.getVideoTracks()[0];
    if (!track) return;
    const point = focusPoint(x, y, width, height, this.state.facingMode === 'user');
    const caps = (track.getCapabilities?.() ?? {}) as Capabilities;
    const focusMode = caps.focusMode?.includes('single-shot') ? 'single-shot' : 'continuous';
    await track
      .applyConstraints({ advanced: [{ pointsOfInterest: [point], focusMode, exposureMode: 'continuous', whiteBalanceMode: 'continuous' } as MediaTrackConstraintSet] })
      .catch(() => {});
  };
}

/** The page's composition: a hidden video of the camera painted onto a canvas every frame. */
export function canvasComposition(camera: MediaStream): Composition {
  const video = document.createElement('video');
  video.muted = true;
  video.playsInline = true;
  const canvas = document.createElement('canvas');
  const settings = camera.getVideoTracks()[0]?.getSettings?.() ?? {};
  canvas.width = settings.width || 1200;
  canvas.height = settings.height || 1200;
  const g = canvas.getContext('2d');
  let zoom = 1;
  let frame = 0;
  const setSource = (stream: MediaStream) => {
    video.srcObject = new MediaStream(stream.getVideoTracks());
    void video.play().catch(() => {});
  };
  // Painted once per camera frame where the engine says when one arrives (half the draws of a
  // 60 Hz display for a 30 fps camera), else once per display frame.
  const perVideoFrame = typeof (video as Partial<HTMLVideoElement>).requestVideoFrameCallback === 'function';
  let stopped = false;
  const next = () => {
    if (stopped) return;
    if (perVideoFrame) frame = video.requestVideoFrameCallback(draw);
    else frame = requestAnimationFrame(draw);
  };
  const draw = () => {
    if (g && video.videoWidth > 0) {
      const { sx, sy, sw, sh } = zoomCrop(video.videoWidth, video.videoHeight, zoom);
      g.drawImage(video, sx, sy, sw, sh, 0, 0, canvas.width, canvas.height);
    }
    next();
  };
  setSource(camera);
  next();
  const track = typeof canvas.captureStream === 'function' ? (canvas.captureStream(30).getVideoTracks()[0] ?? null) : null;
  return {
    track,
    setSource,
    setZoom: (z) => (zoom = z),
    stop() {
      stopped = true;
      if (perVideoFrame) video.cancelVideoFrameCallback(frame);
      else cancelAnimationFrame(frame);
      track?.stop();
      video.pause();
      video.srcObject = null;
    },
  };
}
