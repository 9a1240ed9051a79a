// The shared video track of a canvas the capture client paints. Where the engine can generate
// tracks, each paint becomes a frame copied from the canvas and written to a track generator;
// the canvas capture stream is the fallback. In a software-drawn engine the capture stream's
// frame request costs the page's main thread tens to hundreds of milliseconds per 1080p frame,
// the copied frame a few.
export interface CanvasTrack {
  stream: MediaStream;
  /** Hands the canvas's current pixels to the track as its next frame. */
  push(): void;
}

const STILL_REPEAT_MS = 1000;

type FrameWriter = { write(frame: VideoFrame): Promise<void>; releaseLock(): void };
type VideoGenerator = MediaStreamTrack & { writable: WritableStream<VideoFrame> };
type GeneratorClass = new (init: { kind: 'video' }) => VideoGenerator;

/** A generated video track written with frames made elsewhere (a worker's canvas). */
export interface FrameTrack {
  stream: MediaStream;
  /** The frame belongs to the track from here on. */
  write(frame: VideoFrame): void;
  /**
   * The track's own writable, for a worker to write its frames into without a pass through this
   * thread (frames written here before still reach the track); null while lent, or where the
   * engine's generator has none to give. While it is lent, frames written here are closed.
   */
  lend(): WritableStream<VideoFrame> | null;
  /** Takes back a writable lent out: frames written here go to the track again. */
  restore(writable: WritableStream<VideoFrame>): void;
}

/** The generated track alone; null where the engine cannot generate tracks. */
export function frameTrack(): FrameTrack | null {
  const scope = globalThis as { MediaStreamTrackGenerator?: GeneratorClass; VideoFrame?: typeof VideoFrame };
  if (typeof scope.MediaStreamTrackGenerator !== 'function' || typeof scope.VideoFrame !== 'function') return null;
  let generator: VideoGenerator;
  try {
    generator = new scope.MediaStreamTrackGenerator({ kind: 'video' });
  } catch {
    return null;
  }
  if (generator.kind !== 'video' || !generator.writable) return null;
  let writable: WritableStream<VideoFrame> | null = generator.writable;
  let writer: FrameWriter | null = null;
  let lent = false;
  const write = (frame: VideoFrame) => {
    if (!writer && writable && !lent) writer = writable.getWriter();
    if (generator.readyState === 'ended' || !writer) {
      frame.close();
      return;
    }
    // A written frame belongs to the track; one the track refused is ours to close.
    writer.write(frame).catch(() => frame.close());
  };
  const lend = () => {
    if (lent || typeof WritableStream !== 'function' || !(writable instanceof WritableStream)) return null;
    writer?.releaseLock();
    writer = null;
    lent = true;
    return writable;
  };
  const restore = (back: WritableStream<VideoFrame>) => {
    writable = back;
    writer = null;
    lent = false;
  };
  return { stream: new MediaStream([generator]), write, lend, restore };
}

function generatedTrack(canvas: HTMLCanvasElement, into: FrameTrack | null): CanvasTrack | null {
  const track = into ?? frameTrack();
  if (!track) return null;
  const Frame = (globalThis as { VideoFrame: typeof VideoFrame }).VideoFrame;
  const [generator] = track.stream.getVideoTracks();
  let last = 0;
  const push = () => {
    if (generator.readyState === 'ended') return;
    last = performance.now();
    track.write(new Frame(canvas, { timestamp: Math.round(last * 1000) }));
  };
  // A generated track has no frame for a sink that joins while the picture stands still (a video
  // element, the call's encoder): the last picture is written again once a second until it moves.
  const repeat = setInterval(() => {
    if (generator.readyState === 'ended') clearInterval(repeat);
    else if (last > 0 && performance.now() - last >= STILL_REPEAT_MS) push();
  }, STILL_REPEAT_MS / 4);
  return { stream: track.stream, push };
}

function capturedTrack(canvas: HTMLCanvasElement): CanvasTrack | null {
  const stream = (canvas as HTMLCanvasElement & { captureStream?: (rate?: number) => MediaStream }).captureStream?.(0);
  const track = stream?.getVideoTracks()[0] as (MediaStreamTrack & { requestFrame?: () => void }) | undefined;
  if (!stream || !track) return null;
  return { stream, push: () => track.requestFrame?.() };
}

/** The canvas's track, frames only when pushed (into `into` when given); null when the engine can make neither kind. */
export function canvasTrack(canvas: HTMLCanvasElement, into: FrameTrack | null = null): CanvasTrack | null {
  return generatedTrack(canvas, into) ?? (into ? null : capturedTrack(canvas));
}
