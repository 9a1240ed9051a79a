// The web side of the shell's native screen capture: sources and thumbnails, and a capture
// session whose frame packets are painted onto a canvas kept out of the document (in a worker
// where the engine allows, else on the page); the canvas's frames make the video track (with the
// loopback sound as a generated track) that the call publishes.
import { loadNativeCore, loadNativeEvent } from '../shell/bridge/native';
import { isDesktopShell } from '../shell/bridge/platform';
import { canGenerateAudioTracks, createPcmTrackWriter, type PcmTrackWriter } from '../shell/screenShare/pcmTrack';
import type { ShareBitrate, ShareMotion, ShareResolution } from '../shell/screenShare/presets';
import { translate } from '../shell/i18n';
import { canvasTrack, frameTrack, type FrameTrack } from './canvasTrack';
import { captureQuality, outputSize, packetOfMessage, type FramePacket } from './framePacket';
import { createStripPainter } from './stripPainter';
import { isChannelParcel, orderedReader, type ChannelParcel } from '../shell/native/parcel';

export interface CaptureSource {
  id: string;
  kind: 'window' | 'monitor';
  title: string;
  appName: string;
  pid: number;
  width: number;
  height: number;
  index: number;
  primary: boolean;
  thumbnail: string | null;
}

export interface CaptureSources {
  monitors: CaptureSource[];
  windows: CaptureSource[];
}

export interface NativeCaptureOptions {
  resolution: ShareResolution;
  fps: number;
  bitrate: ShareBitrate;
  motion?: ShareMotion;
  audio: 'none' | 'system' | 'window';
  includeCursor?: boolean;
}

export interface NativeCaptureCallbacks {
  onStarted?: () => void;
  onEnded?: (reason: string) => void;
}

export interface NativeCaptureHandle {
  stream: MediaStream;
  stop: () => void;
}

/** A MediaStream as this module marks it for the call publisher. */
export type MarkedStream = MediaStream & { __tuvimoNativeCapture?: boolean; __tuvimoNativeLoopback?: boolean };

export const FIRST_FRAME_WAIT_MS = 6000;
const FIRST_FRAME_POLL_MS = 50;

const CAPTURE_KEYS = {
  desktopOnly: 'nativeDesktopOnly',
  noContext: 'nativeNoContext',
  noCanvasCapture: 'nativeNoCanvasCapture',
  undecodable: 'nativeUndecodable',
  noFrames: 'nativeNoFrames',
} as const;

/** A capture failure in the interface language of the moment it happens. */
export const captureText = (key: keyof typeof CAPTURE_KEYS): string => translate().screenShare[CAPTURE_KEYS[key]];

type Unlisten = () => void;

let supported: Promise<boolean> | null = null;
let current: NativeCaptureHandle | null = null;
// Stops the current capture's listening for the shell's end event, once a later one takes over:
// the shell's end of the new session is not the old one's.
let detachCurrent: (() => void) | null = null;
let endedHook: ((reason: string) => void) | null = null;

/** What a watcher (the end-to-end tests' hook) sees of native capture: its commands and its packets. */
export interface NativeCaptureTrace {
  command(cmd: string, args: Record<string, unknown>): void;
  /** An acknowledgement the paint worker sent on the packets' channel itself, not by a command. */
  acknowledged(sessionId: string, sequence: number): void;
  /** Times on the wall clock where the painter knows them: the packet's coming and read. */
  packet(packet: { sequence: number; strips: number; bytes: number; notice?: number; read?: number }): void;
  /** A frame the paint worker painted: when its strips were decoded, its frame written, and that frame's timestamp. */
  painted?(frame: { sequence: number; decoded: number; written: number; timestamp: number }): void;
}
let trace: NativeCaptureTrace | null = null;

export function setNativeCaptureTrace(next: NativeCaptureTrace | null): void {
  trace = next;
}

async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  trace?.command(cmd, args);
  const core = await loadNativeCore();
  return core.invoke<T>(cmd, args);
}

async function listenPayload<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const { listen } = await loadNativeEvent();
  return listen<T>(event, (e) => handler(e.payload));
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

export function isNativeCaptureSupported(): Promise<boolean> {
  if (!supported) {
    supported = isDesktopShell()
      ? invoke<boolean>('is_native_screen_capture_supported').then((v) => v === true, () => false)
      : Promise.resolve(false);
  }
  return supported;
}

export async function listNativeCaptureSources(): Promise<CaptureSources | null> {
  if (!isDesktopShell()) return null;
  try {
    const answer = await invoke<Partial<CaptureSources> | null>('list_screen_capture_sources');
    return { monitors: answer?.monitors ?? [], windows: answer?.windows ?? [] };
  } catch (error) {
    console.warn('[NativeCapture] Не удалось получить список источников:', error);
    return null;
  }
}

export async function prefetchNativeThumbnails(
  sources: CaptureSource[],
  onThumbnail: (id: string, thumbnail: string) => void,
): Promise<Unlisten> {
  const noop = () => {};
  if (!isDesktopShell() || sources.length === 0) return noop;
  let unlisten: Unlisten = noop;
  try {
    unlisten = await listenPayload<{ id: string; thumbnail: string }>('screen-capture-thumbnail', (payload) => {
      if (payload && typeof payload.id === 'string') onThumbnail(payload.id, payload.thumbnail);
    });
    await invoke('prefetch_screen_capture_thumbnails', { sources: sources.map((s) => ({ ...s, thumbnail: null })) });
    return unlisten;
  } catch (error) {
    console.warn('[NativeCapture] Подгрузка превью не запустилась:', error);
    unlisten();
    return noop;
  }
}

export function setNativeCaptureEndedHook(hook: ((reason: string) => void) | null): void {
  endedHook = hook;
}

export function stopNativeScreenCapture(): void {
  if (current) {
    current.stop();
    return;
  }
  if (isDesktopShell()) invoke('stop_native_screen_capture').catch(() => {});
}

/** The native loopback sound as an audio track; null when the page cannot generate one. */
export function createLoopbackTrack(onStop: () => void): PcmTrackWriter | null {
  return createPcmTrackWriter(onStop);
}

/** Takes the channel's packets, as bytes or as parcels still to read, in the channel's order. */
interface Painter {
  offer(message: ArrayBuffer | ChannelParcel): void;
  /** The channel the packets come on: a painter that can acknowledge there itself does so. */
  channel(id: number): void;
  stop(): void;
}

/**
 * `painted` hears each frame drawn, after it went to the track, and whether the painter has
 * acknowledged it itself; `unreadable` each packet of no known form; null when the engine cannot
 * paint there.
 */
type PainterMaker = (painted: (sequence: number, acknowledged: boolean) => void, unreadable: () => void) => Painter | null;

// The packet in bytes read on the page, told to the trace.
function takePacket(buffer: ArrayBuffer | null, unreadable: () => void): FramePacket | null {
  const packet = packetOfMessage(buffer, unreadable);
  if (!packet || !buffer) return null;
  trace?.packet({ sequence: packet.sequence, strips: packet.strips.length, bytes: buffer.byteLength });
  return packet;
}

// Paints on a canvas kept out of the document, on the page's main thread.
function pagePainter(size: { width: number; height: number }, into: FrameTrack | null): { stream: MediaStream; make: PainterMaker } {
  // The canvas stays out of the document: its frames need no layout, and in a
  // software-drawn engine an attached canvas, however hidden, is rasterised and composited into
  // the page on every frame (about 100 ms of the page's main thread for a 1080p frame).
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext('2d', { alpha: false });
  if (!context) {
    throw new Error(captureText('noContext'));
  }
  const smoothing = () => {
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'medium';
  };
  smoothing();
  const video = canvasTrack(canvas, into);
  if (!video) {
    throw new Error(captureText('noCanvasCapture'));
  }
  const surface = {
    resize(width: number, height: number) {
      if (canvas.width === width && canvas.height === height) return;
      canvas.width = width;
      canvas.height = height;
      smoothing();
    },
    draw(bitmap: ImageBitmap, y: number, width: number, rows: number) {
      context.drawImage(bitmap, 0, y, width, rows);
    },
    push: () => video.push(),
  };
  const make: PainterMaker = (painted, unreadable) => {
    const strips = createStripPainter(surface, (blob) => createImageBitmap(blob), (sequence) => painted(sequence, false));
    const offer = orderedReader((buffer) => {
      const packet = takePacket(buffer, unreadable);
      if (packet && buffer) strips.offer(packet, buffer);
    });
    return { offer, channel: () => {}, stop: () => strips.stop() };
  };
  return { stream: video.stream, make };
}

// Paints in a worker: reading a parcel's bytes, decoding, drawing and the frame's copy of the canvas
// leave the page's main thread, which only hands the worker the parcels and writes its frames to the
// track. Where the worker cannot paint, the page paints instead from the next packet on (the shell
// sends a whole frame within a second).
function workerPainter(track: FrameTrack, size: { width: number; height: number }): PainterMaker {
  return (painted, unreadable) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL('./capturePaint.worker.ts', import.meta.url), { type: 'module', name: 'capturePaint.worker' });
    } catch {
      return null;
    }
    let instead: Painter | null = null;
    let failed = false;
    let stopped = false;
    // Once the worker has painted a frame (so it runs and can draw), it writes the next ones to the
    // track itself where the engine can hand it the track's writable: they then never pass
    // through the page's main thread. A worker that fails later gives the writable back.
    let lent = false;
    const lend = () => {
      lent = true;
      const writable = track.lend();
      if (!writable) return;
      try {
        worker.postMessage({ track: writable }, [writable]);
      } catch {
        track.restore(writable);
      }
    };
    const fail = (why: string) => {
      if (failed || stopped) return;
      failed = true;
      console.warn('[NativeCapture] Отрисовка в воркере недоступна, рисуем на странице:', why);
      worker.terminate();
      try {
        instead = pagePainter(size, track).make(painted, unreadable);
      } catch (error) {
        console.warn('[NativeCapture] Отрисовка на странице недоступна:', messageOf(error));
      }
    };
    type FromWorker = {
      frame?: VideoFrame;
      track?: WritableStream<VideoFrame>;
      sequence?: number;
      acknowledged?: boolean;
      failed?: string;
      received?: { sequence: number; strips: number; bytes: number; notice: number; read: number };
      painted?: { sequence: number; decoded: number; written: number; timestamp: number };
      unreadable?: boolean;
      stopped?: boolean;
    };
    worker.onmessage = (e: MessageEvent<FromWorker>) => {
      const { frame, sequence, failed: why, received } = e.data;
      if (e.data.stopped) worker.terminate();
      if (received) trace?.packet(received);
      if (e.data.painted) trace?.painted?.(e.data.painted);
      if (e.data.unreadable) unreadable();
      if (e.data.track) track.restore(e.data.track);
      if (stopped || failed) {
        frame?.close();
        return;
      }
      if (why !== undefined) fail(why);
      if (failed) return frame?.close();
      // A worker that writes the track itself tells the painted frame's sequence alone.
      if (frame) {
        track.write(frame);
        if (!lent) lend();
      }
      if (sequence) painted(sequence, e.data.acknowledged === true);
    };
    worker.onerror = (e) => {
      e.preventDefault();
      fail(e.message || 'worker failed');
    };
    worker.onmessageerror = () => fail('unreadable message');
    if (trace) worker.postMessage({ trace: true });
    return {
      offer(message) {
        if (failed) instead?.offer(message);
        else if (stopped) return;
        else if (message instanceof ArrayBuffer) worker.postMessage({ buffer: message }, [message]);
        else worker.postMessage({ parcel: message });
      },
      channel(id) {
        worker.postMessage({ channel: id });
      },
      stop() {
        stopped = true;
        instead?.stop();
        // The worker finishes the reads it has begun, so no packet stays unread in the shell.
        if (failed) worker.terminate();
        else worker.postMessage({ stop: true });
      },
    };
  };
}

const canPaintInWorker = () =>
  typeof Worker === 'function' && typeof OffscreenCanvas === 'function' && typeof VideoFrame === 'function';

export async function startNativeScreenCapture(
  source: CaptureSource,
  options: NativeCaptureOptions,
  callbacks: NativeCaptureCallbacks = {},
): Promise<NativeCaptureHandle> {
  if (!isDesktopShell()) throw new Error(captureText('desktopOnly'));
  const fps = Math.min(60, Math.max(1, Math.round(options.fps)));
  const sessionId = crypto.randomUUID();
  const size = outputSize(source.width, source.height, options.resolution);

  const generated = canPaintInWorker() ? frameTrack() : null;
  const { stream: video, make } = generated
    ? { stream: generated.stream, make: workerPainter(generated, size) }
    : pagePainter(size, null);
  const stream = video as MarkedStream;

  let stopped = false;
  let started = false;
  let messages = 0;
  let warned = false;
  let painter: Painter | null = null;
  let unlistenEnded: Unlisten | null = null;
  let loopback: PcmTrackWriter | null = null;
  let unlistenPcm: Unlisten | null = null;
  let channel: { close(): void } | null = null;

  const stopLoopback = () => {
    unlistenPcm?.();
    unlistenPcm = null;
    const writer = loopback;
    loopback = null;
    writer?.stop();
    invoke('stop_loopback_exclude_capture').catch(() => {});
  };

  const handle: NativeCaptureHandle = {
    stream,
    stop() {
      if (stopped) return;
      stopped = true;
      unlistenEnded?.();
      unlistenEnded = null;
      stopLoopback();
      invoke('stop_native_screen_capture').catch((error) => console.warn('[NativeCapture] Ошибка остановки захвата:', error));
      painter?.stop();
      for (const t of stream.getTracks()) t.stop();
      channel?.close();
      if (current === handle) {
        current = null;
        detachCurrent = null;
      }
    },
  };

  const painted = (sequence: number, acknowledged: boolean) => {
    if (stopped) return;
    if (!started) {
      started = true;
      callbacks.onStarted?.();
    }
    if (acknowledged) trace?.acknowledged(sessionId, sequence);
    else invoke('acknowledge_native_screen_frame', { sessionId, sequence }).catch(() => {});
  };
  const unreadable = () => {
    if (warned) return;
    warned = true;
    console.warn('[NativeCapture] Неизвестный формат кадра — кадр пропущен');
  };
  painter = make(painted, unreadable) ?? pagePainter(size, generated).make(painted, unreadable);

  const onPacket = (message: unknown) => {
    messages += 1;
    if (message instanceof ArrayBuffer || isChannelParcel(message)) painter?.offer(message);
    else unreadable();
  };

  try {
    const { Channel } = await loadNativeCore();
    // Packets come as parcels: the worker reads their bytes, so the page's main thread never holds them.
    const frames = new Channel<unknown>(onPacket, { parcels: true });
    channel = frames;
    painter?.channel(frames.id);
    unlistenEnded = await listenPayload<{ reason?: string } | null>('screen-capture-ended', (payload) => {
      if (stopped) return;
      const reason = payload?.reason || 'ended';
      handle.stop();
      callbacks.onEnded?.(reason);
      endedHook?.(reason);
    });
    if (stopped) unlistenEnded();
    stream.__tuvimoNativeCapture = true;
    detachCurrent?.();
    current = handle;
    detachCurrent = () => {
      unlistenEnded?.();
      unlistenEnded = null;
    };

    if (options.audio !== 'none' && canGenerateAudioTracks()) {
      try {
        if ((await invoke<boolean>('is_loopback_exclude_available')) === true) {
          await invoke('stop_loopback_exclude_capture').catch(() => {});
          if (options.audio === 'window' && source.pid > 0) {
            await invoke('start_loopback_include_capture_pid', { pid: source.pid });
          } else {
            await invoke('start_loopback_exclude_capture');
          }
          // The sound track stopped alone (the call leaves the sound out) ends the loopback too.
          const writer = createLoopbackTrack(() => {
            if (loopback === writer) stopLoopback();
          });
          if (!writer) throw new Error('MediaStreamTrackGenerator/AudioData unavailable');
          loopback = writer;
          unlistenPcm = await listenPayload<number[]>('loopback-pcm', (samples) => writer.writeSamples(samples));
          stream.addTrack(writer.track);
          stream.__tuvimoNativeLoopback = true;
        }
      } catch (error) {
        console.warn('[NativeCapture] Звук трансляции недоступен, продолжаем без него:', error);
        stopLoopback();
      }
    }

    await invoke('start_native_screen_capture', {
      request: {
        sessionId,
        id: source.id,
        fps,
        maxWidth: size.width,
        maxHeight: size.height,
        quality: captureQuality(options.bitrate, options.motion),
        includeCursor: options.includeCursor ?? true,
        optimizeMotion: options.motion === 'smooth',
      },
      onFrame: frames,
    });

    const deadline = Date.now() + FIRST_FRAME_WAIT_MS;
    while (!started && !stopped && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, FIRST_FRAME_POLL_MS));
    }
    if (!started) throw new Error(messages > 0 ? captureText('undecodable') : captureText('noFrames'));
    return handle;
  } catch (error) {
    handle.stop();
    throw error instanceof Error ? error : new Error(messageOf(error));
  }
}
