import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../shell/testing/fakeShell';
import { publishOptionsFor, motionForFrameRate } from '../shell/screenShare/presets';
import { captureQuality, evenSize, FRAME_PACKET_MAGIC, outputSize, parseFramePacket } from './framePacket';
import {
  captureText,
  isNativeCaptureSupported,
  setNativeCaptureEndedHook,
  setNativeCaptureTrace,
  startNativeScreenCapture,
  stopNativeScreenCapture,
  type CaptureSource,
} from './nativeCapture';

interface StripSpec {
  y: number;
  rows: number;
  bytes: number[] | Uint8Array;
}

/** A packet as the shell writes it. */
function packet(width: number, height: number, sequence: number, strips: StripSpec[], count = strips.length): ArrayBuffer {
  const data = strips.reduce((n, s) => n + s.bytes.length, 0);
  const buffer = new ArrayBuffer(20 + 12 * strips.length + data);
  const view = new DataView(buffer);
  [FRAME_PACKET_MAGIC, count, width, height, sequence].forEach((v, i) => view.setUint32(4 * i, v, true));
  let at = 20 + 12 * strips.length;
  strips.forEach((s, i) => {
    view.setUint32(20 + 12 * i, s.y, true);
    view.setUint32(24 + 12 * i, s.rows, true);
    view.setUint32(28 + 12 * i, s.bytes.length, true);
    new Uint8Array(buffer, at, s.bytes.length).set(s.bytes);
    at += s.bytes.length;
  });
  return buffer;
}

const fixture = (name: string) => {
  const bytes = readFileSync(resolve(process.cwd(), '../tests/fixtures/frame-packets', name));
  const buffer = new ArrayBuffer(bytes.byteLength);
  new Uint8Array(buffer).set(bytes);
  return buffer;
};

describe('parseFramePacket', () => {
  it('reads the packets the shell writes', () => {
    const key = parseFramePacket(fixture('key-64x32.bin'));
    expect(key).toMatchObject({ width: 64, height: 32, sequence: 1 });
    expect(key?.strips.map(({ y, rows }) => [y, rows])).toEqual([[0, 16], [16, 16]]);
    const delta = parseFramePacket(fixture('delta-64x32.bin'));
    expect(delta).toMatchObject({ width: 64, height: 32, sequence: 2 });
    expect(delta?.strips.map(({ y, rows }) => [y, rows])).toEqual([[16, 16]]);
    expect(parseFramePacket(fixture('wrapped-1280x720.bin'))).toMatchObject({ width: 1280, height: 720, sequence: 4294967295 });
    for (const name of ['key-64x32.bin', 'delta-64x32.bin', 'wrapped-1280x720.bin']) {
      const buffer = fixture(name);
      const parsed = parseFramePacket(buffer)!;
      const bytes = new Uint8Array(buffer);
      // Each strip's data is one whole JPEG, and the last ends the packet.
      for (const s of parsed.strips) {
        expect([bytes[s.offset], bytes[s.offset + 1]]).toEqual([0xff, 0xd8]);
        expect([bytes[s.offset + s.length - 2], bytes[s.offset + s.length - 1]]).toEqual([0xff, 0xd9]);
      }
      const last = parsed.strips.at(-1)!;
      expect(last.offset + last.length).toBe(buffer.byteLength);
    }
  });

  const good = () => packet(4, 4, 7, [{ y: 0, rows: 2, bytes: [1, 2] }, { y: 2, rows: 2, bytes: [3] }]);
  const patched = (at: number, value: number) => {
    const b = good();
    new DataView(b).setUint32(at, value, true);
    return b;
  };
  it.each([
    ['shorter than a header', new ArrayBuffer(19)],
    ['a wrong magic', patched(0, 0x54564a33)],
    ['no strips', patched(4, 0)],
    ['zero width', patched(8, 0)],
    ['zero height', patched(12, 0)],
    ['a table past the end', patched(4, 1000)],
    ['a strip of zero length', patched(28, 0)],
    ['a strip of zero rows', patched(24, 0)],
    ['a strip past the frame', patched(32, 3)],
    ['data past the end', patched(40, 2)],
    ['a truncated packet', good().slice(0, 45)],
  ])('is null for %s', (_name, buffer) => {
    expect(parseFramePacket(buffer)).toBeNull();
  });

  it('gives each strip its offset in table order', () => {
    expect(parseFramePacket(good())).toEqual({
      width: 4,
      height: 4,
      sequence: 7,
      strips: [
        { y: 0, rows: 2, offset: 44, length: 2 },
        { y: 2, rows: 2, offset: 46, length: 1 },
      ],
    });
  });
});

describe('sizes, qualities and presets', () => {
  it.each([
    [1, 2],
    [2.4, 2],
    [3, 2],
    [1081, 1080],
    [-5, 2],
  ])('evenSize(%s) = %s', (x, want) => expect(evenSize(x)).toBe(want));

  it.each([
    [2560, 1440, '1080p', 1920, 1080],
    [1000, 3000, '720p', 240, 720],
    [1280, 720, '1080p', 1280, 720],
    [1921, 1081, 'original', 1920, 1080],
    [0, 900, '1080p', 1280, 900],
  ] as const)('%s × %s at %s is %s × %s', (w, h, resolution, ow, oh) => {
    expect(outputSize(w, h, resolution)).toEqual({ width: ow, height: oh });
  });

  it.each([
    ['low', 'sharp', 86],
    ['medium', undefined, 90],
    ['high', 'sharp', 94],
    ['high', 'smooth', 88],
    ['low', 'smooth', 80],
    ['ultra', 'sharp', 90],
  ] as const)('quality of %s / %s is %s', (bitrate, motion, q) => expect(captureQuality(bitrate, motion)).toBe(q));

  it('turns presets into publish options', () => {
    expect(publishOptionsFor(60, 'original', 'high', 'smooth')).toEqual({
      maxBitrate: 8_000_000,
      maxFramerate: 30,
      priority: 'high',
      degradationPreference: 'maintain-framerate',
      contentHint: 'motion',
    });
    expect(publishOptionsFor(30, '1080p', 'low', 'sharp')).toEqual({
      maxBitrate: 1_500_000,
      maxFramerate: 30,
      priority: 'low',
      degradationPreference: 'maintain-resolution',
      contentHint: 'detail',
    });
    expect(publishOptionsFor(24, '720p', 'other', 'sharp').maxBitrate).toBe(3_500_000);
    expect(motionForFrameRate(60, '1080p')).toBe('smooth');
    expect(motionForFrameRate(60, 'original')).toBe('sharp');
    expect(motionForFrameRate(30, '720p')).toBe('sharp');
  });
});

// ---- the capture client against a scripted shell ----

const source: CaptureSource = {
  id: 'w:42',
  kind: 'window',
  title: 'Test',
  appName: 'xterm',
  pid: 0,
  width: 640,
  height: 480,
  index: 0,
  primary: false,
  thumbnail: null,
};

// The test engine's Blob cannot read itself; its FileReader can.
function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.readAsArrayBuffer(blob);
  });
}

let shell: FakeShell;
let decodes: { blob: Blob; resolve: () => void; reject: () => void }[];
let draws: { y: number; h: number }[];
let requestedFrames: number;
let canvases: HTMLCanvasElement[];
let autoDecode: boolean;

function fakeTrack(kind: string): MediaStreamTrack {
  const track = { kind, stop: vi.fn(), requestFrame: () => void (requestedFrames += 1) };
  return track as unknown as MediaStreamTrack;
}

function fakeStream(tracks: MediaStreamTrack[]): MediaStream {
  return {
    getTracks: () => [...tracks],
    getVideoTracks: () => tracks.filter((t) => t.kind === 'video'),
    getAudioTracks: () => tracks.filter((t) => t.kind === 'audio'),
    addTrack: (t: MediaStreamTrack) => void tracks.push(t),
  } as unknown as MediaStream;
}

beforeEach(() => {
  shell = installFakeShell();
  decodes = [];
  draws = [];
  requestedFrames = 0;
  canvases = [];
  autoDecode = true;
  for (const cmd of ['start_native_screen_capture', 'stop_native_screen_capture', 'acknowledge_native_screen_frame',
    'stop_loopback_exclude_capture', 'start_loopback_exclude_capture', 'start_loopback_include_capture_pid']) {
    shell.handle(cmd, () => null);
  }
  shell.handle('is_loopback_exclude_available', () => true);
  shell.handle('is_native_screen_capture_supported', () => true);
  const context = {
    drawImage: (_b: unknown, _x: number, y: number, _w: number, h: number) => draws.push({ y, h }),
    imageSmoothingEnabled: false,
    imageSmoothingQuality: 'low',
  };
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    canvases.push(this);
    return context as unknown as CanvasRenderingContext2D;
  } as never);
  (HTMLCanvasElement.prototype as unknown as { captureStream: () => MediaStream }).captureStream = () =>
    fakeStream([fakeTrack('video')]);
  vi.stubGlobal('createImageBitmap', (blob: Blob) => {
    const settle = new Promise<ImageBitmap>((resolve, reject) => {
      const entry = {
        blob,
        resolve: () => resolve({ close: vi.fn() } as unknown as ImageBitmap),
        reject: () => reject(new Error('decode')),
      };
      decodes.push(entry);
      if (autoDecode) {
        void bytesOf(blob).then((b) => (b[0] === 0xee ? entry.reject() : entry.resolve()));
      }
    });
    return settle;
  });
});

afterEach(async () => {
  vi.useRealTimers();
  stopNativeScreenCapture();
  setNativeCaptureEndedHook(null);
  await new Promise((resolve) => setTimeout(resolve, 0));
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  shell.remove();
});

const channelId = () => {
  const start = shell.calls.find((c) => c.cmd === 'start_native_screen_capture');
  return Number(String(start?.args.onFrame).split(':')[1]);
};
let index = 0;
const deliver = (buffer: ArrayBuffer) => shell.callback(channelId(), { index: index++, message: buffer });
const acks = () => shell.calls.filter((c) => c.cmd === 'acknowledge_native_screen_frame').map((c) => c.args.sequence);
const count = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).length;
const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true), { timeout: 2000, interval: 5 });
const jpeg = [0xff, 0xd8, 0xff, 0xd9];

async function started(options: Partial<Parameters<typeof startNativeScreenCapture>[1]> = {}, callbacks = {}) {
  index = 0;
  const pending = startNativeScreenCapture(source, { resolution: '1080p', fps: 30, bitrate: 'medium', audio: 'none', ...options }, callbacks);
  await until(() => count('start_native_screen_capture') === 1);
  deliver(packet(640, 480, 1, [{ y: 0, rows: 480, bytes: jpeg }]));
  const handle = await pending;
  await until(() => acks().length === 1);
  return handle;
}

describe('startNativeScreenCapture', () => {
  it('asks the shell for the source at the output size and paints the first frame', async () => {
    expect(await isNativeCaptureSupported()).toBe(true);
    const onStarted = vi.fn();
    const handle = await started({ motion: 'smooth', bitrate: 'high', fps: 75 }, { onStarted });
    const start = shell.calls.find((c) => c.cmd === 'start_native_screen_capture')!.args;
    expect(start.request).toMatchObject({ id: 'w:42', fps: 60, maxWidth: 640, maxHeight: 480, quality: 88, includeCursor: true, optimizeMotion: true });
    expect(onStarted).toHaveBeenCalledTimes(1);
    expect((handle.stream as { __tuvimoNativeCapture?: boolean }).__tuvimoNativeCapture).toBe(true);
    expect(acks()).toEqual([1]);
    expect(requestedFrames).toBe(1);
    expect(canvases[0].isConnected).toBe(false);
  });

  it('paints two packets that arrive during a paint as one frame and acknowledges only the later', async () => {
    await started();
    autoDecode = false;
    deliver(packet(640, 480, 2, [{ y: 0, rows: 240, bytes: jpeg }]));
    await until(() => decodes.length === 2);
    deliver(packet(640, 480, 3, [{ y: 240, rows: 240, bytes: jpeg }]));
    deliver(packet(640, 480, 4, [{ y: 0, rows: 240, bytes: jpeg }]));
    decodes[1].resolve();
    await until(() => decodes.length === 4);
    expect(acks()).toEqual([1, 2]);
    decodes[2].resolve();
    decodes[3].resolve();
    await until(() => acks().length === 3);
    expect(acks()).toEqual([1, 2, 4]);
    // The merged frame drew both bands, top first.
    expect(draws.slice(-2)).toEqual([{ y: 0, h: 240 }, { y: 240, h: 240 }]);
  });

  it('drops pending strips of an older size and resizes the canvas', async () => {
    await started();
    autoDecode = false;
    deliver(packet(640, 480, 2, [{ y: 0, rows: 480, bytes: jpeg }]));
    await until(() => decodes.length === 2);
    deliver(packet(640, 480, 3, [{ y: 0, rows: 100, bytes: jpeg }]));
    deliver(packet(320, 240, 4, [{ y: 0, rows: 240, bytes: jpeg }]));
    decodes[1].resolve();
    await until(() => decodes.length === 3);
    decodes[2].resolve();
    await until(() => acks().length === 3);
    expect(acks()).toEqual([1, 2, 4]);
    expect([canvases[0].width, canvases[0].height]).toEqual([320, 240]);
  });

  it('does not acknowledge a failed decode, and drops bad packets with one warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await started();
    deliver(packet(640, 480, 2, [{ y: 0, rows: 480, bytes: [0xee, 1] }]));
    await until(() => decodes.length === 2);
    deliver(packet(640, 480, 0, [{ y: 400, rows: 100, bytes: jpeg }])); // past the frame
    deliver(new ArrayBuffer(8));
    deliver(packet(640, 480, 5, [{ y: 0, rows: 480, bytes: jpeg }]));
    await until(() => acks().length === 2);
    expect(acks()).toEqual([1, 5]);
    expect(warn.mock.calls.filter((c) => String(c[0]).includes('Неизвестный формат кадра'))).toHaveLength(1);
  });

  it('fails after six seconds without a frame and stops both captures', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const attempt = startNativeScreenCapture(source, { resolution: '1080p', fps: 30, bitrate: 'medium', audio: 'system' }, {});
    const failed = attempt.then(() => 'started', (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(6100);
    expect(await failed).toBe(captureText('noFrames'));
    expect(count('stop_native_screen_capture')).toBe(1);
    expect(count('stop_loopback_exclude_capture')).toBeGreaterThanOrEqual(1);
    expect(canvases[0].isConnected).toBe(false);
  });

  it('names undecodable frames when packets came but none painted', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    index = 0;
    const attempt = startNativeScreenCapture(source, { resolution: '1080p', fps: 30, bitrate: 'medium', audio: 'none' });
    const failed = attempt.then(() => 'started', (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(100);
    deliver(new ArrayBuffer(4));
    await vi.advanceTimersByTimeAsync(6000);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await failed).toBe(captureText('undecodable'));
  });

  it('passes the shell refusal on', async () => {
    shell.handle('start_native_screen_capture', () => {
      throw new Error('Окно больше не существует');
    });
    await expect(
      startNativeScreenCapture(source, { resolution: '720p', fps: 30, bitrate: 'low', audio: 'none' }),
    ).rejects.toThrow('Окно больше не существует');
    expect(count('stop_native_screen_capture')).toBe(1);
  });

  it('ends on the shell end event: the callback and the hook hear the reason once', async () => {
    const onEnded = vi.fn();
    const hook = vi.fn();
    setNativeCaptureEndedHook(hook);
    const handle = await started({}, { onEnded });
    shell.emitEvent('screen-capture-ended', { reason: 'source-closed' });
    shell.emitEvent('screen-capture-ended', { reason: 'source-closed' });
    expect(onEnded.mock.calls).toEqual([['source-closed']]);
    expect(hook.mock.calls).toEqual([['source-closed']]);
    await until(() => count('stop_native_screen_capture') === 1);
    expect(handle.stream.getTracks()[0].stop).toHaveBeenCalled();
    stopNativeScreenCapture(); // nothing current: the shell is asked directly
    await until(() => count('stop_native_screen_capture') === 2);
  });

  it('a later capture takes the end event over: the earlier one no longer hears it', async () => {
    const first = vi.fn();
    const second = vi.fn();
    await started({}, { onEnded: first });
    shell.calls.length = 0;
    await started({}, { onEnded: second });
    shell.emitEvent('screen-capture-ended', { reason: 'source-closed' });
    expect(second.mock.calls).toEqual([['source-closed']]);
    expect(first).not.toHaveBeenCalled();
  });
});

describe('the generated video track', () => {
  it('writes each paint as a frame copied from the canvas, a still one again each second, and the stream carries the generator', async () => {
    const frames: { source: unknown; timestamp: number }[] = [];
    class Generator {
      kind = 'video';
      readyState = 'live';
      stop = vi.fn(() => void (this.readyState = 'ended'));
      writable = { getWriter: () => ({ write: async (f: (typeof frames)[0]) => void frames.push(f) }) };
    }
    class VideoFrame {
      constructor(
        readonly source: unknown,
        init: { timestamp: number },
      ) {
        Object.assign(this, init);
      }
      close = vi.fn();
    }
    vi.stubGlobal('MediaStreamTrackGenerator', Generator);
    vi.stubGlobal('VideoFrame', VideoFrame);
    vi.stubGlobal('MediaStream', class {
      constructor(readonly tracks: MediaStreamTrack[]) {}
      getTracks = () => [...this.tracks];
      getVideoTracks = () => this.tracks.filter((t) => t.kind === 'video');
      getAudioTracks = () => this.tracks.filter((t) => t.kind === 'audio');
      addTrack = (t: MediaStreamTrack) => void this.tracks.push(t);
    });
    const handle = await started();
    deliver(packet(640, 480, 2, [{ y: 0, rows: 480, bytes: jpeg }]));
    await until(() => acks().length === 2);
    expect(requestedFrames).toBe(0);
    expect(frames).toHaveLength(2);
    expect(frames.every((f) => f.source === canvases[0])).toBe(true);
    expect(frames[1].timestamp).toBeGreaterThanOrEqual(frames[0].timestamp);
    // A still picture is written again, so a sink that joins later gets a frame.
    await until(() => frames.length === 3);
    expect(frames[2].source).toBe(canvases[0]);
    const [track] = handle.stream.getVideoTracks();
    expect(track).toBeInstanceOf(Generator);
    handle.stop();
    expect(track.stop).toHaveBeenCalled();
  });
});

describe('loopback sound', () => {
  function installGenerator() {
    const written: { numberOfFrames: number; timestamp: number; data: Float32Array }[] = [];
    class Generator {
      kind = 'audio';
      stop = vi.fn();
      writable = { getWriter: () => ({ write: async (d: (typeof written)[0]) => void written.push(d), close: async () => {} }) };
    }
    class AudioData {
      constructor(init: (typeof written)[0]) {
        Object.assign(this, init);
      }
    }
    vi.stubGlobal('MediaStreamTrackGenerator', Generator);
    vi.stubGlobal('AudioData', AudioData);
    return written;
  }

  it.each([
    ['window', 4242, 'start_loopback_include_capture_pid'],
    ['window', 0, 'start_loopback_exclude_capture'],
    ['system', 4242, 'start_loopback_exclude_capture'],
  ] as const)('audio %s with pid %s starts %s and the samples become planar audio', async (audio, pid, command) => {
    const written = installGenerator();
    source.pid = pid;
    const handle = await started({ audio });
    source.pid = 0;
    expect(count(command)).toBe(1);
    expect(count(command === 'start_loopback_exclude_capture' ? 'start_loopback_include_capture_pid' : 'start_loopback_exclude_capture')).toBe(0);
    expect((handle.stream as { __tuvimoNativeLoopback?: boolean }).__tuvimoNativeLoopback).toBe(true);
    shell.emitEvent('loopback-pcm', [0.1, -0.1, 0.2, -0.2, 0.3]);
    shell.emitEvent('loopback-pcm', [0.5, 0.5]);
    await until(() => written.length === 2);
    expect(Array.from(written[0].data)).toEqual([0.1, 0.2, -0.1, -0.2].map(Math.fround));
    expect(written.map((w) => [w.numberOfFrames, w.timestamp])).toEqual([[2, 0], [1, (2 / 44100) * 1e6]]);
  });

  it('the sound track stopped by its holder ends the loopback, and later samples are dropped', async () => {
    const written = installGenerator();
    const handle = await started({ audio: 'system' });
    const stopsBefore = count('stop_loopback_exclude_capture');
    handle.stream.getAudioTracks()[0].stop();
    await until(() => count('stop_loopback_exclude_capture') === stopsBefore + 1);
    shell.emitEvent('loopback-pcm', [0.1, -0.1]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(written).toHaveLength(0);
    handle.stop();
  });

  it('goes on without sound when the loopback fails', async () => {
    installGenerator();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell.handle('start_loopback_exclude_capture', () => {
      throw new Error('no loopback');
    });
    const handle = await started({ audio: 'system' });
    expect(handle.stream.getAudioTracks()).toHaveLength(0);
    expect(warn.mock.calls.some((c) => String(c[0]).includes('Звук трансляции недоступен'))).toBe(true);
  });
});

describe('painting in a worker', () => {
  class FakeWorker {
    static made: FakeWorker[] = [];
    posted: { message: { buffer?: ArrayBuffer; parcel?: unknown; stop?: boolean; channel?: number }; transfer: Transferable[] }[] = [];
    // The packets' channel, told apart from the packets.
    channel: number | null = null;
    terminated = false;
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { message: string; preventDefault(): void }) => void) | null = null;
    onmessageerror: (() => void) | null = null;
    constructor() {
      FakeWorker.made.push(this);
    }
    postMessage(message: FakeWorker['posted'][0]['message'], transfer: Transferable[] = []) {
      if (message.channel !== undefined) this.channel = message.channel;
      else this.posted.push({ message, transfer });
    }
    terminate() {
      this.terminated = true;
    }
    reply(data: unknown) {
      this.onmessage?.({ data });
    }
  }
  let written: unknown[];

  beforeEach(() => {
    FakeWorker.made = [];
    written = [];
    class Generator {
      kind = 'video';
      readyState = 'live';
      stop = vi.fn(() => void (this.readyState = 'ended'));
      writable = { getWriter: () => ({ write: async (f: unknown) => void written.push(f) }) };
    }
    vi.stubGlobal('Worker', FakeWorker);
    vi.stubGlobal('OffscreenCanvas', class {});
    vi.stubGlobal('VideoFrame', class {
      constructor(readonly source: unknown) {}
      close = vi.fn();
    });
    vi.stubGlobal('MediaStreamTrackGenerator', Generator);
    vi.stubGlobal('MediaStream', class {
      constructor(readonly tracks: MediaStreamTrack[]) {}
      getTracks = () => [...this.tracks];
      getVideoTracks = () => this.tracks.filter((t) => t.kind === 'video');
    });
  });

  const frame = () => ({ close: vi.fn() });

  async function startedInWorker() {
    index = 0;
    const pending = startNativeScreenCapture(source, { resolution: '1080p', fps: 30, bitrate: 'medium', audio: 'none' });
    await until(() => count('start_native_screen_capture') === 1);
    const [worker] = FakeWorker.made;
    deliver(packet(640, 480, 1, [{ y: 0, rows: 480, bytes: jpeg }]));
    await until(() => worker.posted.length === 1);
    return { pending, worker };
  }

  it('hands each packet over whole, writes the frames that come back and acknowledges painted ones only', async () => {
    const { pending, worker } = await startedInWorker();
    const [{ message, transfer }] = worker.posted;
    expect(parseFramePacket(message.buffer!)?.sequence).toBe(1);
    expect(transfer).toEqual([message.buffer]);
    expect(acks()).toEqual([]);
    const first = frame();
    worker.reply({ frame: first, sequence: 1 });
    await pending;
    await until(() => acks().length === 1);
    const still = frame();
    worker.reply({ frame: still, sequence: 0 });
    await until(() => written.length === 2);
    expect(written).toEqual([first, still]);
    expect(acks()).toEqual([1]);
    // The page drew nothing itself.
    expect(canvases).toHaveLength(0);
  });

  it('tells the worker the packets\' channel; a frame it acknowledged there itself is not acknowledged again', async () => {
    const { pending, worker } = await startedInWorker();
    expect(worker.channel).toBe(channelId());
    const seen: [string, number][] = [];
    setNativeCaptureTrace({ command: () => {}, packet: () => {}, acknowledged: (id, sequence) => void seen.push([id, sequence]) });
    try {
      worker.reply({ frame: frame(), sequence: 1, acknowledged: true });
      await pending;
      deliver(packet(640, 480, 2, [{ y: 0, rows: 480, bytes: jpeg }]));
      await until(() => worker.posted.length === 2);
      // Without its lane open the worker leaves the acknowledgement to the page.
      worker.reply({ frame: frame(), sequence: 2, acknowledged: false });
      await until(() => acks().length === 1);
      expect(acks()).toEqual([2]);
      const { request } = shell.calls.find((c) => c.cmd === 'start_native_screen_capture')!.args as { request: { sessionId: string } };
      expect(seen).toEqual([[request.sessionId, 1]]);
    } finally {
      setNativeCaptureTrace(null);
    }
  });

  it('hands parcels to the worker unread, in the channel order', async () => {
    const { pending, worker } = await startedInWorker();
    expect(shell.takesParcels(channelId())).toBe(true);
    const parcel = { url: 'tuvimo-app://localhost/__tuvimo__/channel/0123', doc: 'doc' };
    shell.callback(channelId(), { index: index + 1, message: packet(640, 480, 3, [{ y: 0, rows: 480, bytes: jpeg }]) });
    shell.callback(channelId(), { index: index++, parcel });
    index++;
    await until(() => worker.posted.length === 3);
    expect(worker.posted[1]).toEqual({ message: { parcel }, transfer: [] });
    expect(parseFramePacket(worker.posted[2].message.buffer!)?.sequence).toBe(3);
    worker.reply({ frame: frame(), sequence: 1 });
    await pending;
  });

  it('paints on the page from the next packet on once the worker cannot', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { pending, worker } = await startedInWorker();
    worker.reply({ failed: 'no 2d context' });
    expect(worker.terminated).toBe(true);
    deliver(packet(640, 480, 2, [{ y: 0, rows: 480, bytes: jpeg }]));
    await pending;
    await until(() => acks().length === 1);
    expect(acks()).toEqual([2]);
    expect(draws).toEqual([{ y: 0, h: 480 }]);
    expect(written).toHaveLength(1);
    expect(worker.posted).toHaveLength(1);
    expect(warn.mock.calls.some((c) => String(c[0]).includes('Отрисовка в воркере недоступна'))).toBe(true);
  });

  it('lends the track to a worker that has painted, which writes its frames itself; one that cannot paint gives it back', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.stubGlobal('MediaStreamTrackGenerator', class {
      kind = 'video';
      readyState = 'live';
      stop = vi.fn();
      writable = new WritableStream({ write: (f) => void written.push(f) });
    });
    const { pending, worker } = await startedInWorker();
    // Its first frame comes to the page and goes to the track; then the worker gets the track.
    const first = frame();
    worker.reply({ frame: first, sequence: 1 });
    await pending;
    const lent = worker.posted[1] as unknown as { message: { track?: unknown }; transfer: unknown[] };
    expect(lent.message.track).toBeInstanceOf(WritableStream);
    expect(lent.transfer).toEqual([lent.message.track]);
    await until(() => written.length === 1);
    expect(written).toEqual([first]);
    // A frame the worker wrote is told by its sequence alone, and acknowledged.
    deliver(packet(640, 480, 2, [{ y: 0, rows: 480, bytes: jpeg }]));
    await until(() => worker.posted.length === 3);
    worker.reply({ sequence: 2 });
    await until(() => acks().length === 2);
    expect(acks()).toEqual([1, 2]);
    worker.reply({ failed: 'no 2d context', track: lent.message.track });
    expect(worker.terminated).toBe(true);
    deliver(packet(640, 480, 3, [{ y: 0, rows: 480, bytes: jpeg }]));
    await until(() => acks().length === 3);
    expect(acks()).toEqual([1, 2, 3]);
    expect(draws).toEqual([{ y: 0, h: 480 }]);
    await until(() => written.length === 2);
    expect(warn.mock.calls.some((c) => String(c[0]).includes('Отрисовка в воркере недоступна'))).toBe(true);
  });

  it('ends the worker with the capture once its reads are done, and closes a frame that comes after', async () => {
    const { pending, worker } = await startedInWorker();
    worker.reply({ frame: frame(), sequence: 1 });
    const handle = await pending;
    handle.stop();
    // The worker is asked to stop and ends once it says its reads are done.
    expect(worker.posted.at(-1)?.message).toEqual({ stop: true });
    expect(worker.terminated).toBe(false);
    const late = frame();
    worker.reply({ frame: late, sequence: 2 });
    expect(late.close).toHaveBeenCalled();
    worker.reply({ stopped: true });
    expect(worker.terminated).toBe(true);
    expect(written).toHaveLength(1);
    await until(() => acks().length === 1);
    expect(acks()).toEqual([1]);
  });
});
