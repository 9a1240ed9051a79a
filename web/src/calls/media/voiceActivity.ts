// Who is speaking, decided in the page from the audio itself. The detector follows an adaptive noise
// floor, so a steady hum or fan never counts as speech; one detector runs per stream on an analyser
// read every animation frame, with nothing allocated after set-up.

export interface VoiceActivityOptions {
  openMarginDb: number;
  closeMarginDb: number;
  minOpenDb: number;
  maxOpenDb: number;
  attackMs: number;
  releaseMs: number;
  smoothingMs: number;
  floorDropMs: number;
  floorRiseMs: number;
  calibrationMs: number;
  steadyNoiseMs: number;
  floorMinDb: number;
  floorMaxDb: number;
}

export const DEFAULT_VAD_OPTIONS: Readonly<VoiceActivityOptions> = {
  openMarginDb: 7,
  closeMarginDb: 4,
  minOpenDb: -50,
  maxOpenDb: -26,
  attackMs: 60,
  releaseMs: 320,
  smoothingMs: 30,
  floorDropMs: 120,
  floorRiseMs: 2500,
  calibrationMs: 600,
  steadyNoiseMs: 2500,
  floorMinDb: -90,
  floorMaxDb: -20,
};

/** The own microphone and the received ones: received audio passed a codec and opens a little higher. */
export const LOCAL_VAD_OPTIONS: Partial<VoiceActivityOptions> = { minOpenDb: -50 };
export const REMOTE_VAD_OPTIONS: Partial<VoiceActivityOptions> = { minOpenDb: -46 };

const MAX_DT_MS = 100;
const FALLBACK_DT_MS = 16;
const CALIBRATION_TAU_MS = 100;
const MOVEMENT_TAU_MS = 500;
const MOVING_DB_PER_SEC = 25;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const approach = (from: number, to: number, dt: number, tau: number) => from + (to - from) * (1 - Math.exp(-dt / tau));

/** RMS of a frame: floats as they are, bytes around 128. An empty frame gives 0. */
export function frameRms(frame: Float32Array | Uint8Array): number {
  const n = frame.length;
  if (n === 0) return 0;
  let sum = 0;
  if (frame instanceof Uint8Array) {
    for (let i = 0; i < n; i++) {
      const v = (frame[i]! - 128) / 128;
      sum += v * v;
    }
  } else {
    for (let i = 0; i < n; i++) sum += frame[i]! * frame[i]!;
  }
  return Math.sqrt(sum / n);
}

/** 20·log10(rms) within −100 … 0; silence (0 or less) is −100. */
export function levelDb(rms: number): number {
  if (!(rms > 0)) return -100;
  return clamp(20 * Math.log10(rms), -100, 0);
}

export class VoiceActivityDetector {
  readonly options: VoiceActivityOptions;
  private smoothedDb: number | null = null;
  private floorDb: number;
  private aboveMs = 0;
  private belowMs = 0;
  private lastTimestamp: number | null = null;
  private calibratedMs = 0;
  private movementDbPerSec = 0;
  private steadyMs = 0;
  private speaking = false;

  constructor(options: Partial<VoiceActivityOptions> = {}) {
    this.options = { ...DEFAULT_VAD_OPTIONS, ...options };
    this.floorDb = this.options.minOpenDb - this.options.openMarginDb;
  }

  reset(): void {
    this.smoothedDb = null;
    this.floorDb = this.options.minOpenDb - this.options.openMarginDb;
    this.aboveMs = this.belowMs = this.calibratedMs = this.movementDbPerSec = this.steadyMs = 0;
    this.lastTimestamp = null;
    this.speaking = false;
  }

  get openThresholdDb(): number {
    const o = this.options;
    return clamp(this.floorDb + o.openMarginDb, o.minOpenDb, o.maxOpenDb);
  }

  get closeThresholdDb(): number {
    const o = this.options;
    return clamp(this.floorDb + o.closeMarginDb, o.minOpenDb - 6, o.maxOpenDb);
  }

  get noiseFloorDb(): number {
    return this.floorDb;
  }

  get isSpeaking(): boolean {
    return this.speaking;
  }

  /** One frame: its RMS (0 … 1) and its time stamp in ms; answers whether the person speaks. */
  update(rms: number, timestamp: number): boolean {
    const o = this.options;
    const level = levelDb(rms);
    let dt: number;
    if (this.lastTimestamp === null || !Number.isFinite(timestamp)) {
      dt = FALLBACK_DT_MS;
      this.lastTimestamp = Number.isFinite(timestamp) ? timestamp : 0;
    } else {
      const diff = timestamp - this.lastTimestamp;
      dt = diff > 0 ? Math.min(MAX_DT_MS, diff) : FALLBACK_DT_MS;
      this.lastTimestamp = timestamp;
    }

    const previous = this.smoothedDb;
    const s = previous === null ? level : previous + (level - previous) * (1 - Math.exp(-dt / o.smoothingMs));
    this.smoothedDb = s;
    if (previous !== null) {
      const rate = Math.abs(s - previous) / Math.max(dt / 1000, 0.001);
      this.movementDbPerSec = approach(this.movementDbPerSec, rate, dt, MOVEMENT_TAU_MS);
    }
    const moving = this.movementDbPerSec >= MOVING_DB_PER_SEC;

    const calibrating = this.calibratedMs < o.calibrationMs;
    if (calibrating) this.calibratedMs += dt;

    if (s < this.floorDb) {
      this.floorDb = approach(this.floorDb, s, dt, calibrating ? CALIBRATION_TAU_MS : o.floorDropMs);
    } else if (!moving && (calibrating || s < this.floorDb + o.openMarginDb)) {
      this.floorDb = approach(this.floorDb, s, dt, calibrating ? CALIBRATION_TAU_MS : o.floorRiseMs);
    }
    this.floorDb = clamp(this.floorDb, o.floorMinDb, o.floorMaxDb);

    if (this.speaking && !moving) {
      this.steadyMs += dt;
      if (this.steadyMs >= o.steadyNoiseMs) {
        this.floorDb = Math.max(this.floorDb, Math.min(o.floorMaxDb, s - o.closeMarginDb + 1));
        this.steadyMs = 0;
      }
    } else {
      this.steadyMs = 0;
    }

    if (calibrating) return false;

    const open = this.openThresholdDb;
    const close = this.closeThresholdDb;
    if (s > open) {
      this.aboveMs += dt;
      this.belowMs = 0;
    } else if (s < close) {
      this.belowMs += dt;
      this.aboveMs = 0;
    } else {
      this.aboveMs = Math.max(0, this.aboveMs - dt);
      if (this.speaking) this.belowMs += dt;
    }

    if (this.speaking) {
      if (this.belowMs >= o.releaseMs) {
        this.speaking = false;
        this.aboveMs = 0;
      }
    } else if (this.aboveMs >= o.attackMs) {
      this.speaking = true;
      this.belowMs = 0;
    }
    return this.speaking;
  }
}

export interface SpeakingDetectorHandle {
  stop(): void;
}

/**
 * A detector on a stream: an analyser read each animation frame. `onChange` hears each change of
 * state; `isCurrent` false stops it (the session moved on). Stopping while speaking reports false.
 * Throws when the audio graph cannot be built.
 */
export function startSpeakingDetector(
  stream: MediaStream,
  options: Partial<VoiceActivityOptions>,
  onChange: (speaking: boolean) => void,
  isCurrent: () => boolean,
  onStopped: () => void = () => {},
): SpeakingDetectorHandle {
  const context = new AudioContext();
  let source: MediaStreamAudioSourceNode;
  try {
    source = context.createMediaStreamSource(stream);
  } catch (error) {
    void context.close().catch(() => {});
    throw error;
  }
  const analyser = context.createAnalyser();
  analyser.fftSize = 1024;
  source.connect(analyser);
  void context.resume().catch(() => {});
  const floats = typeof analyser.getFloatTimeDomainData === 'function';
  const buffer: Float32Array | Uint8Array = floats ? new Float32Array(1024) : new Uint8Array(1024);
  const detector = new VoiceActivityDetector(options);
  let frame = 0;
  let stopped = false;
  const read = floats
    ? () => analyser.getFloatTimeDomainData(buffer as Float32Array<ArrayBuffer>)
    : () => analyser.getByteTimeDomainData(buffer as Uint8Array<ArrayBuffer>);

  const stop = () => {
    if (stopped) return;
    stopped = true;
    cancelAnimationFrame(frame);
    try {
      source.disconnect();
    } catch {
      // Already disconnected.
    }
    void context.close().catch(() => {});
    if (detector.isSpeaking) onChange(false);
    onStopped();
  };
  const tick = () => {
    if (stopped) return;
    if (!isCurrent()) {
      stop();
      return;
    }
    const was = detector.isSpeaking;
    read();
    const now = detector.update(frameRms(buffer), performance.now());
    if (now !== was) onChange(now);
    frame = requestAnimationFrame(tick);
  };
  frame = requestAnimationFrame(tick);
  return { stop };
}
