// RNNoise as a LiveKit audio track processor: the raw microphone through the noise suppressor's
// worklet node at 48 kHz, the denoised track sent instead. The library, its worklet script and the
// two WebAssembly builds (plain and SIMD) are separate assets fetched only when RNNoise is first used.
import type { AudioProcessorOptions, Track, TrackProcessor } from 'livekit-client';

export const RNNOISE_PROCESSOR_NAME = 'tuvimo-rnnoise';
export const RNNOISE_SAMPLE_RATE = 48_000;

type Suppressor = typeof import('@sapphi-red/web-noise-suppressor');
interface RnnoiseAssets {
  lib: Suppressor;
  workletUrl: string;
  wasmUrl: string;
  simdUrl: string;
}

let assetsImport: Promise<RnnoiseAssets> | null = null;
let binaryFetch: Promise<ArrayBuffer> | null = null;
const workletContexts = new WeakSet<BaseAudioContext>();

function loadAssets(): Promise<RnnoiseAssets> {
  assetsImport ??= Promise.all([
    import('@sapphi-red/web-noise-suppressor'),
    import('@sapphi-red/web-noise-suppressor/rnnoiseWorklet.js?url'),
    import('@sapphi-red/web-noise-suppressor/rnnoise.wasm?url'),
    import('@sapphi-red/web-noise-suppressor/rnnoise_simd.wasm?url'),
  ]).then(
    ([lib, worklet, wasm, simd]) => ({ lib, workletUrl: worklet.default, wasmUrl: wasm.default, simdUrl: simd.default }),
    (error: unknown) => {
      assetsImport = null;
      throw error;
    },
  );
  return assetsImport;
}

/** The binary once per page (the loader picks SIMD when the engine validates it); a failed fetch is forgotten. */
function loadBinary(assets: RnnoiseAssets): Promise<ArrayBuffer> {
  binaryFetch ??= assets.lib.loadRnnoise({ url: assets.wasmUrl, simdUrl: assets.simdUrl }).then(
    (binary) => {
      if (!binary || binary.byteLength === 0) throw new Error('RNNoise binary is empty');
      return binary;
    },
    (error: unknown) => {
      binaryFetch = null;
      throw error;
    },
  );
  return binaryFetch;
}

/** The processor module, loaded ahead of the first init so that a failure shows before the track changes. */
export async function preloadRnnoise(): Promise<void> {
  await loadBinary(await loadAssets());
}

export function resetRnnoiseForTests(): void {
  assetsImport = null;
  binaryFetch = null;
}

export class RnnoiseProcessor implements TrackProcessor<Track.Kind.Audio, AudioProcessorOptions> {
  readonly name = RNNOISE_PROCESSOR_NAME;
  processedTrack?: MediaStreamTrack;
  source?: MediaStreamAudioSourceNode;
  node?: AudioWorkletNode & { destroy(): void };
  destination?: MediaStreamAudioDestinationNode;
  audioContext?: AudioContext;

  async init({ track, audioContext }: AudioProcessorOptions): Promise<void> {
    const context = audioContext ?? this.audioContext;
    if (!context) throw new Error('RNNoise needs an AudioContext');
    this.audioContext = context;
    const assets = await loadAssets();
    const binary = await loadBinary(assets);
    if (!workletContexts.has(context)) {
      await context.audioWorklet.addModule(assets.workletUrl);
      workletContexts.add(context);
    }
    if (context.state === 'suspended') await context.resume().catch(() => {});
    const source = context.createMediaStreamSource(new MediaStream([track]));
    const node = new assets.lib.RnnoiseWorkletNode(context, { wasmBinary: binary, maxChannels: 1 }) as AudioWorkletNode & { destroy(): void };
    const destination = context.createMediaStreamDestination();
    source.connect(node);
    node.connect(destination);
    this.source = source;
    this.node = node;
    this.destination = destination;
    this.processedTrack = destination.stream.getAudioTracks()[0];
  }

  async restart(options: AudioProcessorOptions): Promise<void> {
    await this.destroy();
    try {
      await this.init(options);
    } catch (error) {
      console.warn('[RNNoise] restart failed, sending microphone without RNNoise', error);
      await this.destroy();
    }
  }

  async destroy(): Promise<void> {
    try {
      this.source?.disconnect();
      this.node?.disconnect();
    } catch {
      // Already disconnected.
    }
    try {
      this.node?.destroy();
    } catch {
      // The worklet is gone with its context.
    }
    this.processedTrack?.stop();
    this.source = this.node = this.destination = this.processedTrack = undefined;
  }
}
