// Call audio output: device lists, routing of elements and audio contexts to the chosen output, and
// the playback rules both call views follow. A participant's volume may exceed 100 %: up to 1 the
// hidden element plays it; above, the element is silent and the stream plays through a gain node.

export interface AudioDeviceEntry {
  deviceId: string;
  label: string;
  kind: MediaDeviceKind;
  groupId: string;
}

export type PlaybackView = 'voice' | 'panel';
export type VolumeKind = 'microphone' | 'screenShare';

const entry = (d: MediaDeviceInfo, fallback: string): AudioDeviceEntry => ({
  deviceId: d.deviceId,
  label: d.label || `${fallback} ${d.deviceId.slice(0, 8)}`,
  kind: d.kind,
  groupId: d.groupId,
});

/** The microphones, after asking for access once so their labels are known. */
export async function listInputDevices(): Promise<AudioDeviceEntry[]> {
  try {
    const probe = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const t of probe.getTracks()) t.stop();
    return (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audioinput').map((d) => entry(d, 'Microphone'));
  } catch (error) {
    console.error('Failed to enumerate input devices:', error);
    return [];
  }
}

export async function listOutputDevices(): Promise<AudioDeviceEntry[]> {
  try {
    return (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audiooutput').map((d) => entry(d, 'Speaker'));
  } catch (error) {
    console.error('Failed to enumerate output devices:', error);
    return [];
  }
}

export async function setAudioContextSinkId(context: AudioContext, deviceId: string | null): Promise<void> {
  const c = context as AudioContext & { setSinkId?: (id: string) => Promise<void> };
  if (typeof c.setSinkId !== 'function') return;
  try {
    await c.setSinkId(deviceId ?? '');
  } catch (error) {
    console.warn('setAudioContextSinkId failed:', error);
  }
}

/** Routes an element; failures are logged and passed on. */
export async function setMediaElementSinkId(element: HTMLMediaElement, deviceId: string | null): Promise<void> {
  const el = element as HTMLMediaElement & { setSinkId?: (id: string) => Promise<void>; sinkId?: string };
  if (typeof el.setSinkId !== 'function') {
    console.warn('setSinkId is not supported in this browser');
    return;
  }
  const wanted = deviceId ?? '';
  if ((el.sinkId ?? '') === wanted) return;
  try {
    await el.setSinkId(wanted);
  } catch (error) {
    console.error('Failed to set audio output device:', error);
    throw error;
  }
}

// ---------------------------------------------------------------------------------------------
// Rules

export function effectiveVolume(volume: number | undefined, deafened: boolean): number {
  const v = typeof volume === 'number' && Number.isFinite(volume) ? Math.min(2, Math.max(0, volume)) : 1;
  return deafened ? 0 : v;
}

/** The gain above 100 %: the voice channel amplifies harder (1 + 3(v − 1), at most 4), the call panel plays v. */
export function amplifiedGain(v: number, view: PlaybackView): number {
  return view === 'voice' ? Math.min(4, 1 + 3 * (v - 1)) : v;
}

export interface PlaybackPlan {
  /** The element's volume (0 … 1). */
  elementVolume: number;
  /** The gain node's value, or null when no graph plays the stream. */
  gain: number | null;
}

export function planMicrophonePlayback(v: number, view: PlaybackView): PlaybackPlan {
  if (v <= 1) return { elementVolume: Math.max(0, v), gain: null };
  return { elementVolume: 0, gain: amplifiedGain(v, view) };
}

export interface ScreenAudioPlan {
  /** Whether the element plays (at `elementVolume`), else it stops. */
  elementPlays: boolean;
  elementVolume: number;
  gain: number;
  /** Whether the gain node reaches the output. */
  connected: boolean;
}

/** Screen-share audio in the voice channel view: unwatched is never heard. */
export function planScreenAudio(r: number, watched: boolean, hasElement: boolean): ScreenAudioPlan {
  if (watched && r <= 1 && hasElement) return { elementPlays: true, elementVolume: r, gain: r, connected: false };
  return { elementPlays: false, elementVolume: 0, gain: r <= 1 ? r : Math.min(4, 1 + 3 * (r - 1)), connected: watched };
}

// ---------------------------------------------------------------------------------------------
// The graph of one view

interface GraphEntry {
  stream: MediaStream;
  source: MediaStreamAudioSourceNode;
  gain: GainNode;
}

export interface PlaybackInput {
  userId: number;
  kind: VolumeKind;
  stream: MediaStream;
  element: HTMLMediaElement;
  volume: number | undefined;
}

/**
 * One view's audio output: the elements it is handed and, when a volume goes above 100 %, one audio
 * context with a source and a gain per stream. Each pass applies the rules to what is listed now and
 * releases the nodes it did not use.
 */
export class CallAudioPlayback {
  private context: AudioContext | null = null;
  private graph = new Map<string, GraphEntry>();
  private recordedSinks = new WeakMap<HTMLMediaElement, string>();
  private passNumber = 0;

  constructor(private readonly view: PlaybackView) {}

  private ensureContext(outputDeviceId: string | null): AudioContext {
    if (!this.context || this.context.state === 'closed') {
      this.context = new AudioContext();
      void setAudioContextSinkId(this.context, outputDeviceId);
    }
    if (this.context.state === 'suspended') void this.context.resume().catch(() => {});
    return this.context;
  }

  private nodeFor(key: string, stream: MediaStream, outputDeviceId: string | null): GraphEntry {
    const existing = this.graph.get(key);
    if (existing && existing.stream === stream) return existing;
    if (existing) this.release(key);
    const context = this.ensureContext(outputDeviceId);
    const source = context.createMediaStreamSource(stream);
    const gain = context.createGain();
    source.connect(gain);
    const made = { stream, source, gain };
    this.graph.set(key, made);
    return made;
  }

  private release(key: string): void {
    const e = this.graph.get(key);
    if (!e) return;
    this.graph.delete(key);
    try {
      e.source.disconnect();
      e.gain.disconnect();
    } catch {
      // Already disconnected.
    }
  }

  /** The gain a stream plays at now, for tests and diagnostics; null without a graph. */
  gainOf(userId: number, kind: VolumeKind): number | null {
    return this.graph.get(`${userId}:${kind}`)?.gain.gain.value ?? null;
  }

  async pass(inputs: PlaybackInput[], deafened: boolean, outputDeviceId: string | null): Promise<void> {
    const pass = ++this.passNumber;
    const used = new Set<string>();
    for (const input of inputs) {
      if (pass !== this.passNumber) return;
      const key = `${input.userId}:${input.kind}`;
      const v = effectiveVolume(input.volume, deafened);
      let plan = planMicrophonePlayback(v, this.view);
      if (plan.gain !== null) {
        try {
          const node = this.nodeFor(key, input.stream, outputDeviceId);
          node.gain.gain.value = plan.gain;
          try {
            node.gain.disconnect();
          } catch {
            // Not connected yet.
          }
          node.gain.connect(this.context!.destination);
          used.add(key);
        } catch {
          this.release(key);
          plan = { elementVolume: Math.min(1, v), gain: null };
        }
      }
      input.element.volume = plan.elementVolume;
      if (input.element.srcObject !== input.stream) input.element.srcObject = input.stream;
      await this.route(input.element, outputDeviceId);
    }
    for (const key of [...this.graph.keys()]) if (!used.has(key)) this.release(key);
  }

  private async route(element: HTMLMediaElement, deviceId: string | null): Promise<void> {
    const wanted = deviceId ?? '';
    if (this.view === 'voice') {
      if (this.recordedSinks.get(element) === wanted) return;
      try {
        await setMediaElementSinkId(element, wanted);
        this.recordedSinks.set(element, wanted);
      } catch {
        // The previous device keeps playing.
      }
      return;
    }
    try {
      await setMediaElementSinkId(element, wanted);
      if (element.srcObject && element.paused) void element.play().catch(() => {});
    } catch {
      // Logged by the operation; the previous device keeps playing.
    }
  }

  /** Everything released and the context closed (the view unmounts or a new connection starts). */
  close(): void {
    for (const key of [...this.graph.keys()]) this.release(key);
    const context = this.context;
    this.context = null;
    if (context && context.state !== 'closed') void context.close().catch(() => {});
  }
}
