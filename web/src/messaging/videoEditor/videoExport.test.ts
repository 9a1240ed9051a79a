import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  WHOLE_FRAME,
  chooseRecordingType,
  editedVideoName,
  exportCanvasSize,
  exportEditedVideo,
  moveClipEnd,
  moveClipStart,
  videoEditError,
  type PageExportEnvironment,
  type VideoEdit,
} from './videoExport';

const edit = (over: Partial<VideoEdit> = {}): VideoEdit => ({
  start: 0,
  end: 1,
  crop: WHOLE_FRAME,
  rotation: 0,
  muted: true,
  flipX: false,
  flipY: false,
  outputHeight: 0,
  ...over,
});
const clip = new File([new Uint8Array([1, 2, 3])], 'holiday.mov', { type: 'video/quicktime' });

describe('export size', () => {
  it.each([
    [3840, 2160, 0, 0, 1920, 1080],
    [3840, 2160, 0, 720, 1280, 720],
    [3840, 2160, 90, 0, 1080, 1920],
    [3840, 2160, 90, 720, 406, 720],
    [640, 360, 0, 1080, 640, 360],
    [1, 1, 270, 0, 2, 2],
  ])('%i×%i turned %i° at height %i → %i×%i', (w, h, rotation, height, ow, oh) => {
    expect(exportCanvasSize(w, h, rotation as 0 | 90 | 270, height)).toEqual({ width: ow, height: oh });
  });
});

describe('clip and validation', () => {
  it('keeps the clip at least 0.1 s long, from either end', () => {
    expect(moveClipEnd(2.05, 2.0, 10)).toEqual({ start: 2, end: 2.1 });
    expect(moveClipStart(2.0, 2.05, 10)).toEqual({ start: 2, end: 2.1 });
    expect(moveClipStart(9.99, 10, 10)).toEqual({ start: 9.9, end: 10 });
    expect(moveClipEnd(0, 0, 10)).toEqual({ start: 0, end: 0.1 });
  });

  it.each([
    [{ start: Number.NaN }, 'Invalid video range'],
    [{ start: -0.1 }, 'Invalid video range'],
    [{ start: 1, end: 1 }, 'Invalid video range'],
    [{ crop: { x: 0, y: 0, width: 0.03, height: 1 } }, 'Invalid video crop'],
    [{ crop: { x: 0.5, y: 0, width: 0.6, height: 1 } }, 'Invalid video crop'],
    [{ crop: { x: 0.5, y: 0, width: 0.5000005, height: 1 } }, null],
    [{ rotation: 45 as 0 }, 'Invalid video crop'],
    [{ outputHeight: 360 as 0 }, 'Invalid output resolution'],
  ])('%o → %s', (over, error) => {
    expect(videoEditError(clip, edit(over), 0)).toBe(error);
  });

  it('refuses a bad edit before touching anything', async () => {
    await expect(exportEditedVideo(clip, edit({ crop: { x: 0, y: 0, width: 0.03, height: 0.5 } }))).rejects.toThrow('Invalid video crop');
  });

  it('records the first supported type and names the file after it', () => {
    expect(chooseRecordingType((t) => t.startsWith('video/webm'))).toBe('video/webm;codecs=vp8,opus');
    expect(chooseRecordingType(() => true)).toBe('video/mp4;codecs=avc1.42E01E,mp4a.40.2');
    expect(chooseRecordingType(() => false)).toBeNull();
    expect(editedVideoName('holiday.mov', 'video/webm;codecs=vp8,opus', 42)).toBe('holiday-edited-42.webm');
    expect(editedVideoName('clip', 'video/mp4', 7)).toBe('clip-edited-7.mp4');
  });
});

/** A page-export double: a video whose clock only moves when the test says so. */
function pageDouble(opts: { advance?: boolean; data?: boolean; recorderError?: boolean } = {}) {
  class FakeVideo extends EventTarget {
    muted = false;
    playsInline = false;
    preload = '';
    src = '';
    readyState = 1;
    currentTime = 0.001;
    videoWidth = 1280;
    videoHeight = 720;
    ended = false;
    pause = vi.fn();
    removeAttribute() {}
    load() {}
    play() {
      if (opts.advance) setTimeout(() => (this.currentTime = 2), 100);
      return Promise.resolve();
    }
  }
  class FakeRecorder {
    static isTypeSupported = (t: string) => t.startsWith('video/webm');
    state = 'inactive';
    mimeType: string;
    ondataavailable: ((e: { data: Blob }) => void) | null = null;
    onstop: ((e: Event) => void) | null = null;
    onerror: (() => void) | null = null;
    constructor(_s: unknown, o: { mimeType: string }) {
      this.mimeType = o.mimeType;
      recorders.push(this);
    }
    start() {
      this.state = 'recording';
      if (opts.recorderError) setTimeout(() => this.onerror?.(), 50);
    }
    pause() {
      if (this.state === 'recording') this.state = 'paused';
    }
    resume() {
      if (this.state === 'paused') this.state = 'recording';
    }
    stop() {
      this.state = 'inactive';
      if (opts.data) this.ondataavailable?.({ data: new Blob([new Uint8Array(8)]) });
      setTimeout(() => this.onstop?.(new Event('stop')), 0);
    }
  }
  const recorders: FakeRecorder[] = [];
  const tracks = [{ stop: vi.fn() }];
  const video = new FakeVideo();
  const env: Partial<PageExportEnvironment> = {
    createVideo: () => video as unknown as HTMLVideoElement,
    createCanvas: () => ({ width: 0, height: 0, getContext: () => null, captureStream: () => ({ getTracks: () => tracks }) }) as unknown as HTMLCanvasElement,
    MediaRecorder: FakeRecorder as unknown as typeof MediaRecorder,
    now: () => Date.now(),
  };
  return { env, video, recorders, tracks };
}

describe('page export', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    URL.createObjectURL = vi.fn(() => 'blob:clip');
    URL.revokeObjectURL = vi.fn();
  });
  afterEach(() => vi.useRealTimers());

  it('fails with "Video export stalled" when the video time does not move for 20 s, releasing everything', async () => {
    const { env, video, tracks, recorders } = pageDouble();
    const run = exportEditedVideo(clip, edit({ start: 0, end: 1 }), undefined, undefined, env);
    const outcome = expect(run).rejects.toThrow('Video export stalled');
    await vi.advanceTimersByTimeAsync(19_000);
    expect(recorders[0]?.state).toBe('recording');
    await vi.advanceTimersByTimeAsync(1_500);
    await outcome;
    expect(video.pause).toHaveBeenCalled();
    expect(tracks[0]!.stop).toHaveBeenCalled();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:clip');
  });

  it('records a WebM named after the source, and reports an empty result or a recorder error', async () => {
    const good = pageDouble({ advance: true, data: true });
    const progress: number[] = [];
    const run = exportEditedVideo(clip, edit({ start: 0, end: 1 }), undefined, (p) => progress.push(p), good.env);
    await vi.advanceTimersByTimeAsync(500);
    const file = await run;
    expect(file.name).toMatch(/^holiday-edited-\d+\.webm$/);
    expect(file.type).toBe('video/webm;codecs=vp8,opus');
    expect(progress.at(-1)).toBe(100);
    expect(Math.max(...progress.slice(0, -1))).toBeLessThanOrEqual(99);

    const empty = pageDouble({ advance: true });
    const none = expect(exportEditedVideo(clip, edit(), undefined, undefined, empty.env)).rejects.toThrow('Empty video export');
    await vi.advanceTimersByTimeAsync(500);
    await none;

    const broken = pageDouble({ recorderError: true });
    const failed = expect(exportEditedVideo(clip, edit(), undefined, undefined, broken.env)).rejects.toThrow('Video encoding failed');
    await vi.advanceTimersByTimeAsync(500);
    await failed;
  });

  it('keeps drawing from a timer while the engine skips its frame callbacks', async () => {
    const { env, video } = pageDouble({ data: true });
    const drawn = vi.fn();
    Object.assign(video, { requestVideoFrameCallback: vi.fn(() => 1), cancelVideoFrameCallback: vi.fn() });
    env.createCanvas = () =>
      ({ width: 0, height: 0, getContext: () => ({ save() {}, restore() {}, setTransform() {}, translate() {}, rotate() {}, scale() {}, drawImage: drawn }), captureStream: () => ({ getTracks: () => [] }) }) as unknown as HTMLCanvasElement;
    const run = exportEditedVideo(clip, edit({ start: 0, end: 1 }), undefined, undefined, env);
    await vi.advanceTimersByTimeAsync(10);
    const before = drawn.mock.calls.length;
    for (const t of [0.25, 0.5, 0.75]) {
      video.currentTime = t;
      await vi.advanceTimersByTimeAsync(120);
    }
    expect(drawn.mock.calls.length - before).toBeGreaterThanOrEqual(3);
    video.currentTime = 1;
    await vi.advanceTimersByTimeAsync(200);
    await expect(run).resolves.toBeInstanceOf(File);
  });

  it('holds the recording while the video waits for data and resumes when it plays again', async () => {
    const { env, video, recorders } = pageDouble();
    void exportEditedVideo(clip, edit({ start: 0, end: 1 }), new AbortController().signal, undefined, env).catch(() => {});
    await vi.advanceTimersByTimeAsync(10);
    expect(recorders[0]?.state).toBe('recording');
    video.dispatchEvent(new Event('waiting'));
    expect(recorders[0]?.state).toBe('paused');
    video.dispatchEvent(new Event('playing'));
    expect(recorders[0]?.state).toBe('recording');
  });

  it('stops at once on abort with a cancellation, not an error text', async () => {
    const { env } = pageDouble();
    const abort = new AbortController();
    const run = exportEditedVideo(clip, edit(), abort.signal, undefined, env);
    const outcome = expect(run).rejects.toMatchObject({ name: 'AbortError' });
    await vi.advanceTimersByTimeAsync(100);
    abort.abort();
    await outcome;
  });

  it('without a canvas stream says the browser cannot edit', async () => {
    const { env } = pageDouble();
    env.createCanvas = () => ({ getContext: () => null }) as unknown as HTMLCanvasElement;
    await expect(exportEditedVideo(clip, edit(), undefined, undefined, env)).rejects.toThrow('Video editing is not supported by this browser');
  });
});
