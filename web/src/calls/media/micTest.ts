// The settings dialog's microphone test: the microphone through a chain that follows the audio
// settings (high-pass, optional low-pass, noise gate, optional automatic gain, limiter), played back
// on the chosen output and shown on a level meter. While it runs the call microphone is muted and
// the page's other audio is silent. Also the microphone presets and the camera lists.
import type { AudioInputSettings, AudioSettings } from '../../shell/core/mediaSettings';
import { formatTranslation, translate } from '../../shell/i18n';
import type { AudioDeviceEntry } from './audioOutput';

const SAMPLE_RATE = 48_000;
const GATE_OPEN_DB = -40;
const GATE_CLOSE_DB = -50;
const GATE_ATTACK_MS = 10;
const GATE_RELEASE_MS = 100;
const GATE_HOLD_MS = 200;
const GATE_TICK_MS = 10;
const AGC_TARGET_DB = -20;
const AGC_MAX_GAIN = 10 ** (12 / 20);
const AGC_MIN_GAIN = 0.1;
const AGC_FLOOR_DB = -60;
const AGC_TICK_MS = 50;

/** The microphone failures a user is shown, read in the interface language when they happen. */
export type MicrophoneAccessKey = 'accessDenied' | 'notFound' | 'busy' | 'unknownError' | 'insecure' | 'unsupported';
export const microphoneText = (key: MicrophoneAccessKey): string => translate().microphone[key];

/** The text the user sees for a failed microphone request. */
export function microphoneAccessText(error: unknown): string {
  if (!(error instanceof Error) && !(typeof DOMException !== 'undefined' && error instanceof DOMException)) return microphoneText('unknownError');
  const e = error as Error;
  switch (e.name) {
    case 'NotAllowedError':
    case 'PermissionDeniedError':
      return microphoneText('accessDenied');
    case 'NotFoundError':
    case 'DevicesNotFoundError':
      return microphoneText('notFound');
    case 'NotReadableError':
    case 'TrackStartError':
      return microphoneText('busy');
    default:
      return formatTranslation(translate().microphone.otherError, { error: e.message });
  }
}

export function noMediaDevicesText(location: { protocol: string; hostname: string } = window.location): string {
  return location.protocol === 'http:' && location.hostname !== 'localhost' && location.hostname !== '127.0.0.1' ? microphoneText('insecure') : microphoneText('unsupported');
}

/** Opens the microphone for the test: the browser's own processing off, since the chain does it. */
export async function openTestMicrophone(settings: AudioSettings): Promise<MediaStream> {
  const devices = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  if (!devices || typeof devices.getUserMedia !== 'function') throw new Error(noMediaDevicesText());
  const audio: MediaTrackConstraints = {
    ...(settings.input.deviceId ? { deviceId: { exact: settings.input.deviceId } } : {}),
    echoCancellation: true,
    noiseSuppression: false,
    autoGainControl: false,
    sampleRate: SAMPLE_RATE,
    channelCount: 1,
  };
  try {
    return await devices.getUserMedia({ audio });
  } catch (first) {
    console.warn('Failed to get user media with requested constraints:', first);
    console.warn('Attempting fallback with basic constraints...');
    try {
      const stream = await devices.getUserMedia({ audio });
      console.info('Fallback successful');
      return stream;
    } catch (error) {
      console.error('Fallback also failed:', error);
      throw new Error(microphoneAccessText(error));
    }
  }
}

const toDb = (rms: number) => (rms <= 1e-10 ? -100 : 20 * Math.log10(rms));

/** RMS of every `stride`-th sample, in dB. */
function strideDb(data: Float32Array, stride: number): number {
  let sum = 0;
  let n = 0;
  for (let i = 0; i < data.length; i += stride) {
    sum += data[i]! * data[i]!;
    n++;
  }
  return toDb(n ? Math.sqrt(sum / n) : 0);
}

export type GateState = 'closed' | 'opening' | 'open' | 'closing';

/** The noise gate's decision, one evaluation every 10 ms; the chain moves its node to `gain`. */
export class NoiseGate {
  state: GateState;
  gain: number;
  private lastActivity = -Infinity;

  constructor(open: boolean) {
    this.state = open ? 'open' : 'closed';
    this.gain = open ? 1 : 0;
  }

  evaluate(levelDbValue: number, now: number): number {
    if (levelDbValue >= GATE_OPEN_DB) {
      this.lastActivity = now;
      if (this.state === 'closed' || this.state === 'closing') this.state = 'opening';
      if (this.state === 'opening') {
        this.gain = Math.min(1, this.gain + GATE_TICK_MS / GATE_ATTACK_MS);
        if (this.gain >= 1) this.state = 'open';
      } else this.gain = 1;
    } else if (levelDbValue < GATE_CLOSE_DB) {
      if ((this.state === 'open' || this.state === 'opening') && now - this.lastActivity >= GATE_HOLD_MS) this.state = 'closing';
      if (this.state === 'closing') {
        this.gain = Math.max(0, this.gain - GATE_TICK_MS / GATE_RELEASE_MS);
        if (this.gain <= 0) this.state = 'closed';
      } else if (this.state === 'closed') this.gain = 0;
    } else if (this.state === 'open') this.gain = 1;
    else if (this.state === 'closed') this.gain = 0;
    return this.gain;
  }
}

/** The automatic gain's next value for a level, or null when the level is too low to judge. */
export function nextAutoGain(levelDbValue: number): number | null {
  if (levelDbValue < AGC_FLOOR_DB) return null;
  return Math.min(AGC_MAX_GAIN, Math.max(AGC_MIN_GAIN, 10 ** ((AGC_TARGET_DB - levelDbValue) / 20)));
}

export class MicProcessingChain {
  private context: AudioContext | null = null;
  private nodes: AudioNode[] = [];
  private timers: ReturnType<typeof setInterval>[] = [];
  gate: NoiseGate | null = null;
  autoGain = 1;
  settings: Pick<AudioInputSettings, 'noiseSuppression' | 'micActivation' | 'autoGainControl' | 'gain'> | null = null;

  async initialize(stream: MediaStream, settings: AudioSettings): Promise<MediaStream> {
    this.cleanup();
    const input = settings.input;
    this.settings = { noiseSuppression: input.noiseSuppression, micActivation: input.micActivation, autoGainControl: input.autoGainControl, gain: input.gain };
    const context = new AudioContext({ sampleRate: SAMPLE_RATE });
    this.context = context;
    if (stream.getAudioTracks().length === 0) return stream;

    const source = context.createMediaStreamSource(stream);
    const highPass = context.createBiquadFilter();
    highPass.type = 'highpass';
    highPass.frequency.value = 90;
    highPass.Q.value = 0.7;
    let lastFilter: AudioNode = highPass;
    const lowPass = input.noiseSuppression !== 'off' ? context.createBiquadFilter() : null;
    if (lowPass) {
      lowPass.type = 'lowpass';
      lowPass.frequency.value = 7_000;
      lowPass.Q.value = 0.8;
    }
    const voiceActivation = input.micActivation === 'on';
    this.gate = new NoiseGate(!voiceActivation);
    const gateNode = context.createGain();
    gateNode.gain.value = this.gate.gain;
    const gateAnalyser = context.createAnalyser();
    gateAnalyser.fftSize = 2048;
    gateAnalyser.smoothingTimeConstant = 0.3;
    const manualGain = Number.isFinite(input.gain) ? input.gain : 1;
    this.autoGain = manualGain;
    const gainNode = context.createGain();
    gainNode.gain.value = manualGain;
    const levelAnalyser = context.createAnalyser();
    levelAnalyser.fftSize = 2048;
    const limiter = context.createDynamicsCompressor();
    limiter.threshold.value = -0.5;
    limiter.knee.value = 0;
    limiter.ratio.value = 20;
    limiter.attack.value = 0.001;
    limiter.release.value = 0.05;
    const destination = context.createMediaStreamDestination();

    source.connect(highPass);
    if (lowPass) {
      highPass.connect(lowPass);
      lastFilter = lowPass;
    }
    lastFilter.connect(gateNode);
    lastFilter.connect(gateAnalyser);
    gateNode.connect(gainNode);
    gainNode.connect(levelAnalyser);
    levelAnalyser.connect(limiter);
    limiter.connect(destination);
    this.nodes = [source, highPass, ...(lowPass ? [lowPass] : []), gateNode, gateAnalyser, gainNode, levelAnalyser, limiter, destination];

    const resume = () => {
      if (context.state === 'suspended') void context.resume().catch(() => {});
    };
    if (voiceActivation) {
      const data = new Float32Array(gateAnalyser.fftSize);
      const gate = this.gate;
      this.timers.push(
        setInterval(() => {
          resume();
          gateAnalyser.getFloatTimeDomainData(data);
          const target = gate.evaluate(strideDb(data, 4), performance.now());
          gateNode.gain.setTargetAtTime(target, context.currentTime, 0.01);
        }, GATE_TICK_MS),
      );
    }
    if (input.autoGainControl === 'on') {
      const data = new Float32Array(levelAnalyser.fftSize);
      this.timers.push(
        setInterval(() => {
          resume();
          levelAnalyser.getFloatTimeDomainData(data);
          const next = nextAutoGain(strideDb(data, 2));
          if (next === null) return;
          const rising = next > this.autoGain;
          this.autoGain = next;
          gainNode.gain.setTargetAtTime(next, context.currentTime, rising ? 0.05 : 0.2);
        }, AGC_TICK_MS),
      );
    }
    return new MediaStream([...destination.stream.getAudioTracks(), ...stream.getVideoTracks()]);
  }

  cleanup(): void {
    for (const t of this.timers) clearInterval(t);
    this.timers = [];
    for (const n of this.nodes) {
      try {
        n.disconnect();
      } catch {
        // Already disconnected.
      }
    }
    this.nodes = [];
    const context = this.context;
    this.context = null;
    if (context && context.state !== 'closed') void context.close().catch(() => {});
    this.gate = null;
  }
}

export class MicLevelMonitor {
  private context: AudioContext | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private frame = 0;

  start(stream: MediaStream, onLevel: (level: number) => void): void {
    this.stop();
    try {
      const context = new AudioContext({ sampleRate: SAMPLE_RATE });
      this.context = context;
      const analyser = context.createAnalyser();
      analyser.fftSize = 256;
      analyser.smoothingTimeConstant = 0.8;
      const source = context.createMediaStreamSource(stream);
      source.connect(analyser);
      this.source = source;
      const bins = new Uint8Array(analyser.frequencyBinCount);
      const tick = () => {
        analyser.getByteFrequencyData(bins);
        let sum = 0;
        for (const b of bins) sum += b * b;
        onLevel(Math.min(1, Math.sqrt(sum / bins.length) / 255));
        this.frame = requestAnimationFrame(tick);
      };
      this.frame = requestAnimationFrame(tick);
    } catch (error) {
      console.error('Failed to start audio monitoring:', error);
      this.stop();
    }
  }

  stop(): void {
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    try {
      this.source?.disconnect();
    } catch {
      // Already disconnected.
    }
    this.source = null;
    const context = this.context;
    this.context = null;
    if (context) context.close().catch((error: unknown) => console.error('Failed to close AudioContext:', error));
  }

  isActive(): boolean {
    return this.context !== null;
  }
}

// ---------------------------------------------------------------------------------------------
// Presets

export type MicrophonePresetKey = 'default' | 'poor-microphone' | 'laptop' | 'gaming-headset';

export const microphonePresets: Record<MicrophonePresetKey, { label: string; description: string; input: Partial<AudioInputSettings> }> = {
  default: { label: 'По умолчанию', description: 'Базовые настройки для большинства случаев', input: { noiseSuppression: 'normal', autoGainControl: 'off' } },
  'poor-microphone': { label: 'Плохой микрофон', description: 'Максимальная обработка для слабых микрофонов', input: { noiseSuppression: 'normal', autoGainControl: 'on' } },
  laptop: { label: 'Ноутбук', description: 'Оптимизация для встроенных микрофонов ноутбуков', input: { noiseSuppression: 'normal', autoGainControl: 'on' } },
  'gaming-headset': {
    label: 'Геймерская гарнитура',
    description: 'Настройки для качественных гарнитур с хорошими микрофонами',
    input: { noiseSuppression: 'off', autoGainControl: 'off' },
  },
};

const PRESET_COMMON: Partial<AudioInputSettings> = { deviceId: null, echoCancellation: 'on', micActivation: 'on', gain: 1, threshold: 0 };

export function applyMicrophonePreset(settings: AudioSettings, key: string): AudioSettings {
  const preset = (microphonePresets as Record<string, (typeof microphonePresets)[MicrophonePresetKey] | undefined>)[key];
  if (!preset || !Object.prototype.hasOwnProperty.call(microphonePresets, key)) return settings;
  return { ...settings, input: { ...settings.input, ...PRESET_COMMON, ...preset.input } };
}

// ---------------------------------------------------------------------------------------------
// Camera lists

export type DeviceEntry = AudioDeviceEntry;

/** Every camera; an unlabelled one is "Camera" (in the interface language) and its position. */
export async function listCameras(): Promise<DeviceEntry[]> {
  try {
    const all = await navigator.mediaDevices.enumerateDevices();
    return all
      .filter((d) => d.kind === 'videoinput')
      .map((d, i) => ({ deviceId: d.deviceId, label: d.label || formatTranslation(translate().call.cameraNumbered, { n: i + 1 }), kind: d.kind, groupId: d.groupId }));
  } catch (error) {
    console.error('Failed to enumerate video devices:', error);
    return [];
  }
}

/** The cameras after one was opened once (so labels are known); an unlabelled one shows its id's start. */
export async function listCamerasWithLabels(): Promise<DeviceEntry[]> {
  try {
    const probe = await navigator.mediaDevices.getUserMedia({ video: true });
    for (const t of probe.getTracks()) t.stop();
    const all = await navigator.mediaDevices.enumerateDevices();
    return all
      .filter((d) => d.kind === 'videoinput')
      .map((d) => ({ deviceId: d.deviceId, label: d.label || formatTranslation(translate().call.cameraNumbered, { n: d.deviceId.slice(0, 8) }), kind: d.kind, groupId: d.groupId }));
  } catch (error) {
    console.error('Failed to enumerate video devices:', error);
    return [];
  }
}

// ---------------------------------------------------------------------------------------------
// Running the test

export interface MicTestManager {
  isMuted(): boolean;
  setMuted(muted: boolean): Promise<void> | void;
}

export interface MicTestDeps {
  manager?: MicTestManager | null;
  /** Routes an element to an output device (the call audio output's operation). */
  routeElement: (element: HTMLMediaElement, deviceId: string) => Promise<void>;
  onLevel: (level: number) => void;
  onResetLevel: () => void;
  /** The translated alert text. */
  alert: (message: string) => void;
  errorText: string;
}

export class MicrophoneTest {
  private running = false;
  private chain = new MicProcessingChain();
  private monitor = new MicLevelMonitor();
  private element: HTMLAudioElement | null = null;
  private raw: MediaStream | null = null;
  private processed: MediaStream | null = null;
  private rememberedMute: boolean | null = null;
  private silenced: { element: HTMLMediaElement; volume: number }[] = [];

  constructor(private readonly deps: MicTestDeps) {}

  isRunning(): boolean {
    return this.running;
  }

  /** Starts the test, or stops it when it runs. */
  async toggle(settings: AudioSettings): Promise<void> {
    if (this.running) {
      this.stop();
      return;
    }
    const manager = this.deps.manager ?? null;
    if (manager) {
      this.rememberedMute = manager.isMuted();
      await manager.setMuted(true);
    }
    this.silenced = [...document.querySelectorAll('audio, video')].map((element) => {
      const el = element as HTMLMediaElement;
      const entry = { element: el, volume: el.volume };
      el.volume = 0;
      return entry;
    });
    this.running = true;
    try {
      this.raw = await openTestMicrophone(settings);
      if (!this.running) return this.releaseStreams();
      this.processed = await this.chain.initialize(this.raw, settings);
      const element = new Audio();
      element.autoplay = true;
      element.volume = 1;
      element.srcObject = this.processed;
      this.element = element;
      void element.play().catch(() => {});
      try {
        await this.deps.routeElement(element, settings.output.deviceId ?? '');
      } catch (error) {
        console.warn('Failed to set output device for test audio:', error);
      }
      this.monitor.start(this.processed, this.deps.onLevel);
    } catch (error) {
      console.error('Failed to test microphone:', error);
      this.stop();
      this.deps.alert(this.deps.errorText);
    }
  }

  private releaseStreams(): void {
    for (const s of [this.processed, this.raw]) for (const t of s?.getTracks() ?? []) t.stop();
    this.processed = this.raw = null;
  }

  stop(): void {
    this.monitor.stop();
    if (this.element) {
      this.element.pause();
      this.element.srcObject = null;
      this.element = null;
    }
    this.chain.cleanup();
    this.releaseStreams();
    const manager = this.deps.manager ?? null;
    if (manager && this.rememberedMute !== null) void manager.setMuted(this.rememberedMute);
    this.rememberedMute = null;
    for (const { element, volume } of this.silenced) if (element.isConnected) element.volume = volume;
    this.silenced = [];
    this.running = false;
    this.deps.onResetLevel();
  }
}
