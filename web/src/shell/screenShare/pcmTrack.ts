// An audio track fed with interleaved stereo float samples (the shell's loopback sound), made
// with the engine's track generator. One writer for screen-share audio wherever it comes from.

export const PCM_SAMPLE_RATE = 44_100;
export const PCM_CHANNELS = 2;

export interface PcmTrackWriter {
  track: MediaStreamTrack;
  /** One event's interleaved stereo samples; ignored after stop or with fewer than 2 values. */
  writeSamples: (samples: ArrayLike<number>) => void;
  stop: () => void;
}

interface GeneratorCtor {
  new (init: { kind: 'audio' }): MediaStreamTrack & { writable: WritableStream<unknown> };
}
interface AudioDataCtor {
  new (init: {
    format: 'f32-planar';
    sampleRate: number;
    numberOfFrames: number;
    numberOfChannels: number;
    timestamp: number;
    data: Float32Array;
  }): unknown;
}

function engineGlobals(): { Generator: GeneratorCtor; AudioData: AudioDataCtor } | null {
  const scope = globalThis as unknown as { MediaStreamTrackGenerator?: GeneratorCtor; AudioData?: AudioDataCtor };
  return scope.MediaStreamTrackGenerator && scope.AudioData
    ? { Generator: scope.MediaStreamTrackGenerator, AudioData: scope.AudioData }
    : null;
}

/** Whether the page can generate audio tracks. */
export function canGenerateAudioTracks(): boolean {
  return engineGlobals() !== null;
}

/** The track and its writer; null when the page cannot generate audio tracks. */
export function createPcmTrackWriter(onStop: () => void = () => {}): PcmTrackWriter | null {
  const globals = engineGlobals();
  if (!globals) return null;
  let track: MediaStreamTrack & { writable: WritableStream<unknown> };
  let writer: WritableStreamDefaultWriter<unknown>;
  try {
    track = new globals.Generator({ kind: 'audio' });
    writer = track.writable.getWriter();
  } catch {
    return null;
  }
  let timestamp = 0;
  let stopped = false;
  const self: PcmTrackWriter = {
    track,
    writeSamples(samples) {
      if (stopped || !samples || samples.length < 2) return;
      const frames = Math.floor(samples.length / 2);
      const planar = new Float32Array(frames * 2);
      for (let i = 0; i < frames; i++) {
        planar[i] = Number(samples[2 * i]) || 0;
        planar[frames + i] = Number(samples[2 * i + 1]) || 0;
      }
      try {
        const data = new globals.AudioData({
          format: 'f32-planar',
          sampleRate: PCM_SAMPLE_RATE,
          numberOfFrames: frames,
          numberOfChannels: PCM_CHANNELS,
          timestamp,
          data: planar,
        });
        writer.write(data).catch(() => {});
      } catch {
        // A sample block the engine refuses is dropped; the next one still plays.
      }
      timestamp += (frames / PCM_SAMPLE_RATE) * 1_000_000;
    },
    stop() {
      if (stopped) return;
      stopped = true;
      writer.close().catch(() => {});
      onStop();
    },
  };
  // Whoever holds the track (the call) may stop it: the writer, and what feeds it, stop with it.
  const stopTrack = track.stop.bind(track);
  track.stop = () => {
    stopTrack();
    self.stop();
  };
  return self;
}
