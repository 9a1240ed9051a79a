import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { videoNoteName } from '../sending';
import { ComposerRecorder } from './Recorder';
import { VIDEO_FORMATS, VideoNoteRecorder, VoiceRecorder, chooseMicrophone, clampZoom, focusPoint, zoomCrop, type RecorderEnvironment } from './recorders';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

class FakeTrack {
  stopped = false;
  constructor(readonly kind: 'audio' | 'video') {}
  stop() {
    this.stopped = true;
  }
  addEventListener() {}
  getSettings() {
    return {};
  }
  getCapabilities() {
    return {};
  }
  applyConstraints() {
    return Promise.resolve();
  }
}

class FakeStream {
  constructor(public tracks: FakeTrack[]) {}
  getTracks = () => this.tracks;
  getAudioTracks = () => this.tracks.filter((t) => t.kind === 'audio');
  getVideoTracks = () => this.tracks.filter((t) => t.kind === 'video');
  addTrack = (t: FakeTrack) => this.tracks.push(t);
  removeTrack = (t: FakeTrack) => (this.tracks = this.tracks.filter((x) => x !== t));
}

interface Fakes {
  env: RecorderEnvironment;
  tracks: FakeTrack[];
  requests: MediaStreamConstraints[];
  created: { options?: MediaRecorderOptions }[];
  /** Lets the pending microphone request answer. */
  release?: () => void;
}

function fakes({ supported = ['audio/webm;codecs=opus', 'video/webm;codecs=vp9,opus'], refused = [] as string[], deny = false, hold = false, firstSliceMs = 0 } = {}): Fakes {
  const out: Fakes = { env: null!, tracks: [], requests: [], created: [] };
  class FakeRecorder {
    static isTypeSupported = (t: string) => supported.includes(t);
    state = 'inactive';
    mimeType: string;
    ondataavailable: ((e: { data: Blob }) => void) | null = null;
    onstop: (() => void) | null = null;
    onerror: ((e: unknown) => void) | null = null;
    constructor(_stream: unknown, options?: MediaRecorderOptions) {
      if (options?.mimeType && refused.includes(options.mimeType)) throw new Error('NotSupportedError');
      this.mimeType = options?.mimeType ?? 'audio/platform-default';
      out.created.push({ options });
    }
    private encoded = false;
    start() {
      this.state = 'recording';
      // As an encoder does, the first data comes some time after the start; a stop before it
      // flushes nothing.
      const slice = () => {
        this.encoded = this.state === 'recording';
        if (this.encoded) this.ondataavailable?.({ data: new Blob(['slice'], { type: this.mimeType }) });
      };
      if (firstSliceMs > 0) setTimeout(slice, firstSliceMs);
      else queueMicrotask(slice);
    }
    stop() {
      this.state = 'inactive';
      if (this.encoded) this.ondataavailable?.({ data: new Blob(['slice'], { type: this.mimeType }) });
      queueMicrotask(() => this.onstop?.());
    }
  }
  out.env = {
    getUserMedia: async (constraints) => {
      out.requests.push(constraints);
      if (deny) throw new Error('Permission denied');
      if (hold) await new Promise<void>((resolve) => (out.release = resolve));
      const tracks = [...(constraints.audio ? [new FakeTrack('audio')] : []), ...(constraints.video ? [new FakeTrack('video')] : [])];
      out.tracks.push(...tracks);
      return new FakeStream(tracks) as unknown as MediaStream;
    },
    enumerateDevices: async () => [],
    Recorder: FakeRecorder as unknown as RecorderEnvironment['Recorder'],
    AudioContext: undefined,
    compose: () => ({ track: new FakeTrack('video') as unknown as MediaStreamTrack, setSource() {}, setZoom() {}, stop() {} }),
    newStream: (tracks) => new FakeStream(tracks as unknown as FakeTrack[]) as unknown as MediaStream,
    now: () => Date.now(),
    android: () => false,
  };
  return out;
}

describe('voice recorder', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['the first preferred format', {}, 'audio/webm;codecs=opus'],
    ['only audio/mp4', { supported: ['audio/mp4'] }, 'audio/mp4'],
    ['the platform default when the preferred format is refused', { refused: ['audio/webm;codecs=opus'] }, 'audio/platform-default'],
  ])('records in %s', async (_, options, mime) => {
    const f = fakes(options);
    const rec = new VoiceRecorder(f.env);
    await rec.startRecording();
    const result = await rec.stopRecording();
    expect(result?.mimeType).toBe(mime);
    expect(result?.blob.type).toBe(mime);
  });

  it('asks for a cleaned mono microphone, lasts at least a second and releases the microphone', async () => {
    const f = fakes();
    const rec = new VoiceRecorder(f.env);
    await rec.startRecording();
    expect(f.requests[0]).toEqual({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: { ideal: 1 } } });
    expect(f.created[0]!.options).toEqual({ mimeType: 'audio/webm;codecs=opus', audioBitsPerSecond: 128_000 });
    expect(rec.getState().isRecording).toBe(true);
    vi.advanceTimersByTime(300);
    const result = await rec.stopRecording();
    expect(result?.durationSec).toBe(1);
    expect(f.tracks.every((t) => t.stopped)).toBe(true);
    expect(rec.getState()).toMatchObject({ isRecording: false, durationSec: 0 });
  });

  it('counts whole seconds while recording and rounds the length', async () => {
    const rec = new VoiceRecorder(fakes().env);
    await rec.startRecording();
    vi.advanceTimersByTime(2600);
    expect(rec.getState().durationSec).toBe(2);
    expect((await rec.stopRecording())?.durationSec).toBe(3);
  });

  it('a stop before the first slice waits for it rather than ending an empty recording', async () => {
    const rec = new VoiceRecorder(fakes({ firstSliceMs: 300 }).env);
    await rec.startRecording();
    const stopped = rec.stopRecording();
    await vi.advanceTimersByTimeAsync(300);
    expect((await stopped)?.blob.size).toBeGreaterThan(0);
  });

  it('cancel gives nothing and ends the microphone track', async () => {
    const f = fakes();
    const rec = new VoiceRecorder(f.env);
    await rec.startRecording();
    rec.cancelRecording();
    expect(f.tracks[0]!.stopped).toBe(true);
    expect(await rec.stopRecording()).toBeNull();
  });

  it('a start overtaken by a cancel releases the microphone it receives later', async () => {
    const f = fakes({ hold: true });
    const rec = new VoiceRecorder(f.env);
    const started = rec.startRecording();
    await vi.advanceTimersByTimeAsync(0);
    rec.cancelRecording();
    f.release!();
    await started;
    expect(f.tracks[0]!.stopped).toBe(true);
    expect(rec.getState().isRecording).toBe(false);
  });

  it('a refused microphone leaves the recorder idle with the error, which clears', async () => {
    const rec = new VoiceRecorder(fakes({ deny: true }).env);
    await rec.startRecording();
    expect(rec.getState()).toMatchObject({ isRecording: false, error: 'Permission denied' });
    rec.clearError();
    expect(rec.getState().error).toBeNull();
  });
});

describe('video note pieces', () => {
  it.each([
    [[], null],
    [[{ kind: 'audioinput', deviceId: 'default', label: 'Default' }], null],
    [
      [
        { kind: 'audioinput', deviceId: 'bt', label: 'AirPods Pro' },
        { kind: 'audioinput', deviceId: 'mic', label: 'Built-in microphone' },
      ],
      'mic',
    ],
    [[{ kind: 'audioinput', deviceId: 'sco', label: 'Hands-Free headset' }], 'sco'],
    [[{ kind: 'videoinput', deviceId: 'cam', label: 'Camera' }], null],
  ] as const)('microphone of %j is %s', (devices, id) => {
    expect(chooseMicrophone(devices as unknown as MediaDeviceInfo[])).toBe(id);
  });

  it.each([
    [0, 1],
    [3.5, 3.5],
    [9, 7],
    [Number.NaN, 1],
    ['2', 1],
  ])('zoom %s clamps to %s', (zoom, expected) => expect(clampZoom(zoom)).toBe(expected));

  it('taps focus on a clamped point, mirrored for the front camera; zoom crops the centre', () => {
    expect(focusPoint(75, 150, 300, 300, false)).toEqual({ x: 0.25, y: 0.5 });
    expect(focusPoint(75, 400, 300, 300, true)).toEqual({ x: 0.75, y: 1 });
    expect(focusPoint(Number.NaN, 0, 300, 300, false)).toEqual({ x: 0.5, y: 0 });
    expect(zoomCrop(1200, 1200, 1)).toEqual({ sx: 0, sy: 0, sw: 1200, sh: 1200 });
    expect(zoomCrop(1200, 1200, 2)).toEqual({ sx: 300, sy: 300, sw: 600, sh: 600 });
  });

  it('records the canvas with the camera and the microphone at the two bit rates', async () => {
    const f = fakes();
    const rec = new VideoNoteRecorder(f.env);
    await rec.startRecording();
    expect(f.requests[0]!.video).toEqual({ facingMode: 'user', width: { ideal: 1200 }, height: { ideal: 1200 }, frameRate: { ideal: 30, max: 30 } });
    expect(f.created[0]!.options).toEqual({ mimeType: VIDEO_FORMATS[0], videoBitsPerSecond: 2_400_000, audioBitsPerSecond: 128_000 });
    rec.cancelRecording();
    expect(f.tracks.every((t) => t.stopped)).toBe(true);
  });
});

describe('microphone button', () => {
  let root: Root;
  let host: HTMLDivElement;
  beforeEach(() => {
    vi.useFakeTimers();
    HTMLMediaElement.prototype.play = () => Promise.resolve();
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.useRealTimers();
  });

  const button = () => host.querySelector<HTMLButtonElement>('.message-composer__mic')!;
  const pointer = (type: string, init: { clientY?: number; pointerType?: string } = {}) => {
    const event = new MouseEvent(type, { bubbles: true, clientY: init.clientY ?? 0 });
    Object.defineProperty(event, 'pointerType', { value: init.pointerType ?? 'touch' });
    Object.defineProperty(event, 'pointerId', { value: 1 });
    act(() => void button().dispatchEvent(event));
  };
  const flush = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  function mount(videoNotes: boolean, lastSendAt = -Infinity) {
    const f = fakes();
    const voice = new VoiceRecorder(f.env);
    const video = new VideoNoteRecorder(f.env);
    const sent = { voice: vi.fn(), video: vi.fn() };
    act(() =>
      root.render(
        <ComposerRecorder
          lastSendAt={() => lastSendAt}
          setActive={() => {}}
          videoNotes={videoNotes}
          voiceRecorder={voice}
          videoRecorder={video}
          onVoiceMessage={sent.voice}
          onVideoNote={sent.video}
        />,
      ),
    );
    return { f, voice, video, sent };
  }

  it('ignores a click 200 ms after a send and records on a later one; the row sends the message', async () => {
    const sentAt = Date.now();
    const { voice, sent } = mount(false, sentAt);
    await flush(200);
    act(() => button().click());
    await flush(0);
    expect(voice.getState().isRecording).toBe(false);
    await flush(300);
    act(() => button().click());
    await flush(0);
    expect(voice.getState().isRecording).toBe(true);
    expect(host.querySelector('.voice-recording__time')?.textContent).toBe('0:00');
    await flush(2000);
    act(() => host.querySelector<HTMLButtonElement>('.voice-recording__send')!.click());
    await flush(0);
    expect(sent.voice).toHaveBeenCalledWith(expect.objectContaining({ durationSec: 2, mimeType: 'audio/webm;codecs=opus' }));
  });

  it('video notes: a tap switches the mode, a 180-ms hold starts, 50 px up locks and release keeps recording', async () => {
    const { video, sent } = mount(true);
    act(() => button().click());
    expect(button().dataset.mode).toBe('video');
    pointer('pointerdown', { clientY: 500 });
    await flush(179);
    expect(video.getState().isRecording).toBe(false);
    await flush(1);
    expect(video.getState().isRecording).toBe(true);
    expect(document.querySelector('.video-note-overlay__hint')?.textContent).toBe('Свайп вверх для фиксации');
    // The zoom is written as the interface language writes decimals.
    expect(document.querySelector('.video-note-overlay__status')?.textContent).toBe('0:00 · 1,0x');
    pointer('pointermove', { clientY: 450 });
    expect(video.getState().isLocked).toBe(true);
    pointer('pointerup', { clientY: 450 });
    await flush(1000);
    expect(video.getState().isRecording).toBe(true);
    expect(document.querySelector('.video-note-overlay__hint')?.textContent).toBe('Запись зафиксирована');
    expect(sent.video).not.toHaveBeenCalled();
    act(() => document.querySelector<HTMLButtonElement>('.video-note-overlay__send')!.click());
    await flush(0);
    expect(sent.video).toHaveBeenCalledTimes(1);
  });

  it('video notes: an unlocked release after 5 s sends a 5-second note; 60 s send by themselves', async () => {
    const { video, sent } = mount(true);
    act(() => button().click());
    pointer('pointerdown', { clientY: 500 });
    await flush(180);
    await flush(5000);
    pointer('pointerup', { clientY: 490 });
    await flush(0);
    expect(sent.video).toHaveBeenCalledTimes(1);
    const note = sent.video.mock.calls[0]![0];
    expect(note.durationSec).toBe(5);
    expect(videoNoteName(7, 1000, note.durationSec, note.mimeType)).toBe('video-note-7-1000-dur5.webm');

    pointer('pointerdown', { clientY: 500 });
    await flush(180);
    pointer('pointermove', { clientY: 400 });
    pointer('pointerup', { clientY: 400 });
    await flush(60_000);
    expect(sent.video).toHaveBeenCalledTimes(2);
    expect(sent.video.mock.calls[1]![0].durationSec).toBe(60);
    expect(video.getState().isRecording).toBe(false);
  });

  it('shows the permission line after a refused microphone', async () => {
    const f = fakes({ deny: true });
    const voice = new VoiceRecorder(f.env);
    act(() => root.render(<ComposerRecorder lastSendAt={() => -Infinity} setActive={() => {}} videoNotes={false} voiceRecorder={voice} onVoiceMessage={() => {}} />));
    act(() => button().click());
    await flush(0);
    expect(host.querySelector('[role="alert"]')?.textContent).toBeTruthy();
    expect(voice.getState().isRecording).toBe(false);
  });
});
