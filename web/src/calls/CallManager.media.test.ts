import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLiveKitDouble } from './roomDouble';

const api = vi.hoisted(() => ({
  getLiveKitTokenVoiceRoom: vi.fn(),
  getLiveKitTokenDirectCall: vi.fn(),
  getMediaNodes: vi.fn(),
  reportMediaPings: vi.fn(),
}));
vi.mock('./callApi', () => ({ callApi: api }));
const rnnoise = vi.hoisted(() => ({ preload: vi.fn(async () => {}) }));
vi.mock('./media/rnnoise', () => ({
  RNNOISE_PROCESSOR_NAME: 'tuvimo-rnnoise',
  RNNOISE_SAMPLE_RATE: 48_000,
  preloadRnnoise: rnnoise.preload,
  RnnoiseProcessor: class {
    name = 'tuvimo-rnnoise';
    processedTrack = fakeMedia('processed');
  },
}));

import { callError, CallManager, setLiveKitLoaderForTests } from './CallManager';
import { registerTransmitGate } from './media/transmitGate';
import { resetMediaNodePingsForTests } from './mediaNodes';
import { getDefaultAudioSettings, saveVideoSettings, getDefaultVideoSettings, loadVideoSettings, type AudioSettings } from '../shell/core/mediaSettings';

function fakeMedia(id: string, settings: Record<string, unknown> = {}) {
  return {
    id,
    kind: settings.kind ?? 'audio',
    enabled: true,
    readyState: 'live',
    contentHint: '',
    constraints: [] as unknown[],
    stopped: false,
    applyConstraints(c: unknown) {
      this.constraints.push(c);
      return Promise.resolve();
    },
    getSettings: () => settings,
    stop() {
      this.stopped = true;
    },
    addEventListener() {},
  };
}
type Media = ReturnType<typeof fakeMedia>;

/** A microphone track as the library holds it: the sent track is the processor's while one runs. */
class FakeMicTrack {
  processor: { name: string; processedTrack?: Media } | undefined;
  constructor(public _mediaStreamTrack: Media) {}
  get mediaStreamTrack() {
    return this.processor?.processedTrack ?? this._mediaStreamTrack;
  }
  getProcessor() {
    return this.processor;
  }
  async setAudioContext() {}
  async setProcessor(p: { name: string }) {
    await new Promise((r) => setTimeout(r, 10));
    this.processor = p;
  }
  async stopProcessor() {
    await new Promise((r) => setTimeout(r, 10));
    this.processor = undefined;
  }
  on() {}
}

let lk: ReturnType<typeof createLiveKitDouble>;
let events: unknown[][];
const named = (name: string) => events.filter((e) => e[0] === name).map((e) => e.slice(1));
const settingsWith = (noiseSuppression: 'off' | 'normal' | 'rnnoise'): AudioSettings => {
  const s = getDefaultAudioSettings();
  s.input.noiseSuppression = noiseSuppression;
  return s;
};

beforeEach(() => {
  vi.useFakeTimers();
  lk = createLiveKitDouble();
  Object.assign(lk.module, {
    LocalVideoTrack: class {
      constructor(public mediaStreamTrack: Media) {}
    },
    LocalAudioTrack: class {
      constructor(public mediaStreamTrack: Media) {}
    },
  });
  setLiveKitLoaderForTests(async () => lk.module as never);
  resetMediaNodePingsForTests();
  events = [];
  api.getMediaNodes.mockReset().mockResolvedValue({ multi: false, nodes: [] });
  const answer = () => Promise.resolve({ token: 't', livekitUrl: 'ws://node', nodeId: 'a' });
  api.getLiveKitTokenVoiceRoom.mockReset().mockImplementation(answer);
  rnnoise.preload.mockReset().mockResolvedValue(undefined);
  vi.stubGlobal(
    'AudioContext',
    class {
      state = 'running';
      async resume() {}
    },
  );
  for (const level of ['warn', 'debug', 'info'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  localStorage.clear();
});

afterEach(() => {
  registerTransmitGate(null);
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setLiveKitLoaderForTests(null);
});

async function connected(): Promise<{ m: CallManager; room: (typeof lk.rooms)[number]; mic: FakeMicTrack; published: unknown[][] }> {
  const m = new CallManager();
  for (const name of ['remoteVolumeChanged', 'error', 'usersUpdate', 'cameraEnded']) m.on(name, ((...a: unknown[]) => events.push([name, ...a])) as never);
  const p = m.connect(null, 1, 5, false, 64, true);
  await vi.advanceTimersByTimeAsync(200);
  await p;
  const room = lk.rooms[0]!;
  const local = room.localParticipant as unknown as Record<string, unknown>;
  const mic = new FakeMicTrack(fakeMedia('raw'));
  const pub = { source: 'microphone', kind: 'audio', track: mic };
  room.localParticipant.trackPublications.set('mic', pub as never);
  const published: unknown[][] = [];
  local.publishTrack = vi.fn(async (track: unknown, options: unknown) => {
    published.push([track, options]);
    return {};
  });
  local.unpublishTrack = vi.fn(async () => {});
  return { m, room, mic, published };
}

describe('remote volumes', () => {
  it('keeps 160 % for user 7 while the library plays at most 100 %, and stores both kinds', async () => {
    const { m, room } = await connected();
    const p7 = room.join('7');
    const setVolume = vi.spyOn(p7, 'setVolume');
    m.setRemoteParticipantVolume(7, 1.6, 'microphone');
    expect(setVolume).toHaveBeenCalledWith(1, 'microphone');
    expect(JSON.parse(localStorage.getItem('tuvimo_voice_volume_7')!)).toEqual({ microphone: 1.6, screenShare: 1 });
    expect(named('remoteVolumeChanged')).toEqual([[7, 'microphone', 1.6, 5]]);
    m.setRemoteParticipantVolume(7, Number.NaN, 'screenShare');
    m.setRemoteParticipantVolume(8, -3, 'microphone');
    expect(JSON.parse(localStorage.getItem('tuvimo_voice_volume_7')!)).toEqual({ microphone: 1.6, screenShare: 1 });
    expect(m.getRemoteParticipantVolume(8)).toBe(0);
  });

  it.each([['{"microphone":"loud"}'], ['not json'], ['[]']])('reads an unreadable stored record %s as absent', (text) => {
    localStorage.setItem('tuvimo_voice_volume_9', text);
    expect(new CallManager().getSavedVolume(9)).toBeNull();
  });
});

describe('noise processor', () => {
  it('applies a quick "rnnoise, normal, rnnoise" in order and ends with the processor on', async () => {
    const { m, mic } = await connected();
    const done = Promise.all([m.applyNoiseProcessor(settingsWith('rnnoise')), m.applyNoiseProcessor(settingsWith('normal')), m.applyNoiseProcessor(settingsWith('rnnoise'))]);
    await vi.advanceTimersByTimeAsync(100);
    await done;
    expect(mic.getProcessor()?.name).toBe('tuvimo-rnnoise');
    expect(rnnoise.preload).toHaveBeenCalledTimes(2);
    const off = m.applyNoiseProcessor(settingsWith('off'));
    await vi.advanceTimersByTimeAsync(20);
    await off;
    expect(mic.getProcessor()).toBeUndefined();
  });

  it('falls back to the browser suppression when RNNoise cannot load, and the queue goes on', async () => {
    const { m, mic } = await connected();
    rnnoise.preload.mockRejectedValueOnce(new Error('wasm refused'));
    await m.applyNoiseProcessor(settingsWith('rnnoise'));
    expect(console.warn).toHaveBeenCalledWith('[LiveKit] RNNoise unavailable, using browser noise suppression', expect.any(Error));
    expect(mic._mediaStreamTrack.constraints).toContainEqual({ noiseSuppression: true });
    expect(mic.getProcessor()).toBeUndefined();
    const next = m.applyNoiseProcessor(settingsWith('rnnoise'));
    await vi.advanceTimersByTimeAsync(20);
    await next;
    expect(mic.getProcessor()?.name).toBe('tuvimo-rnnoise');
  });

  it('lets a caller go after 5 s when a change hangs', async () => {
    const { m } = await connected();
    rnnoise.preload.mockImplementationOnce(() => new Promise(() => {}));
    let settled = false;
    void m.applyNoiseProcessor(settingsWith('rnnoise')).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(4_900);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(settled).toBe(true);
  });

  it('opens the capture with the browser suppression only for "normal"', async () => {
    const { m, mic } = await connected();
    const applied = m.applyAudioConstraints(settingsWith('rnnoise'));
    await vi.advanceTimersByTimeAsync(20);
    await applied;
    expect(mic._mediaStreamTrack.constraints[0]).toEqual({ echoCancellation: true, noiseSuppression: false, autoGainControl: false, channelCount: 1 });
  });
});

describe('transmit gate', () => {
  it('silences the sent track (the processed one under RNNoise) while closed, and keeps it published', async () => {
    const { m, mic } = await connected();
    let listener: (open: boolean) => void = () => {};
    let open = false;
    registerTransmitGate({
      isTransmitAllowed: () => open,
      onTransmitGateChange: (fn) => {
        listener = fn;
        fn(open);
        return () => {};
      },
    });
    expect(mic._mediaStreamTrack.enabled).toBe(false);
    const p = m.applyNoiseProcessor(settingsWith('rnnoise'));
    await vi.advanceTimersByTimeAsync(20);
    await p;
    const processed = mic.mediaStreamTrack;
    expect(processed.id).toBe('processed');
    expect(processed.enabled).toBe(false);
    open = true;
    listener(true);
    expect(processed.enabled).toBe(true);
  });
});

describe('screen share publishing', () => {
  const stream = (video: Media | null, audio: Media | null = null, markers: Record<string, boolean> = {}) => {
    const tracks = [video, audio].filter(Boolean) as Media[];
    return Object.assign(
      {
        getVideoTracks: () => tracks.filter((t) => t.kind === 'video'),
        getAudioTracks: () => tracks.filter((t) => t.kind === 'audio'),
        getTracks: () => tracks.slice(),
        removeTrack: (t: Media) => tracks.splice(tracks.indexOf(t), 1),
      },
      markers,
    ) as unknown as MediaStream;
  };
  const video = (surface = 'monitor') => fakeMedia('screen', { kind: 'video', displaySurface: surface });
  const audio = () => fakeMedia('screen-audio', { kind: 'audio' });

  it('caps {12 M, 90, "high"} at 8 Mbit/s and 60 fps in one encoding, and gives "low" two more layers', async () => {
    const { m, published } = await connected();
    expect(await m.setScreenShareWithStream(stream(video()), { maxBitrate: 12_000_000, maxFramerate: 90, priority: 'high' })).toBe(true);
    expect(published[0]![1]).toMatchObject({
      source: 'screen_share',
      simulcast: false,
      screenShareEncoding: { maxBitrate: 8_000_000, maxFramerate: 60, priority: 'high' },
    });
    expect((published[0]![0] as { mediaStreamTrack: Media }).mediaStreamTrack.contentHint).toBe('motion');
    await m.setScreenShareEnabled(false);

    await m.setScreenShareWithStream(stream(video()), { maxBitrate: 1_500_000, maxFramerate: 24, priority: 'low' });
    const low = published.at(-1)![1] as { simulcast: boolean; screenShareSimulcastLayers: { args: unknown[] }[] };
    expect(low.simulcast).toBe(true);
    expect(low.screenShareSimulcastLayers.map((l) => l.args)).toEqual([
      [320, 180, 160_000, 20, 'low'],
      [640, 360, 450_000, 20],
    ]);
  });

  it('drops audio that would echo the call with the message, and keeps a tab or a loopback capture', async () => {
    const { m, published } = await connected();
    const whole = stream(video('monitor'), audio());
    expect(await m.setScreenShareWithStream(whole, null)).toBe(true);
    expect(whole.getAudioTracks()).toEqual([]);
    expect(named('error')).toEqual([[callError('uncleanScreenAudio')]]);
    expect(published).toHaveLength(1);
    await m.setScreenShareEnabled(false);

    await m.setScreenShareWithStream(stream(video('browser'), audio()), null);
    await m.setScreenShareEnabled(false);
    await m.setScreenShareWithStream(stream(video('monitor'), audio(), { __tuvimoNativeLoopback: true }), null);
    expect(published.filter((p) => (p[1] as { source: string }).source === 'screen_share_audio')).toHaveLength(2);
    expect((published.at(-1)![1] as { audioPreset: { maxBitrate: number } }).audioPreset.maxBitrate).toBe(64_000);
  });

  it('a capture that ends while it is being published leaves no stream or options behind', async () => {
    const { m, room } = await connected();
    const screen = video();
    (room.localParticipant as unknown as Record<string, unknown>).publishTrack = vi.fn(async () => void (screen.readyState = 'ended'));
    const sound = audio();
    expect(await m.setScreenShareWithStream(stream(screen, sound, { __tuvimoNativeLoopback: true }), { maxBitrate: 1_000_000, maxFramerate: 30, priority: 'medium' })).toBe(false);
    expect(sound.stopped).toBe(true);
    expect(m.getScreenShareOptions()).toBeNull();
    expect(m.isScreenShareEnabled()).toBe(false);
  });

  it('refuses a stream without video, and stopping a share that is not on answers false', async () => {
    const { m, published } = await connected();
    expect(await m.setScreenShareWithStream(stream(null, audio()), null)).toBe(false);
    expect(await m.setScreenShareEnabled(false)).toBe(false);
    expect(published).toEqual([]);
  });
});

describe('camera', () => {
  it('falls back from an unplugged saved camera to the default one, which becomes the saved camera', async () => {
    const { m, room } = await connected();
    saveVideoSettings({ ...getDefaultVideoSettings(), camera: { deviceId: 'unplugged' } });
    const local = room.localParticipant as unknown as Record<string, unknown>;
    const calls: unknown[] = [];
    local.setCameraEnabled = vi.fn(async (on: boolean, options: { deviceId?: unknown }) => {
      calls.push(options);
      if (options.deviceId) throw Object.assign(new Error('Requested device not found'), { name: 'NotFoundError' });
      room.localParticipant.isCameraEnabled = on;
      room.localParticipant.trackPublications.set('cam', {
        source: 'camera',
        kind: 'video',
        track: { mediaStreamTrack: fakeMedia('cam', { kind: 'video', deviceId: 'fake-camera', facingMode: 'user' }), stop() {} },
      } as never);
    });
    expect(await m.setCameraEnabled(true)).toBe(true);
    expect(console.warn).toHaveBeenCalledWith('[LiveKit] Saved camera is unavailable, using the default camera');
    expect(calls[1]).toMatchObject({ facingMode: 'user' });
    expect(loadVideoSettings().camera.deviceId).toBe('fake-camera');
    expect(m.getCameraFacingMode()).toBe('user');

    expect(await m.setCameraEnabled(false)).toBe(false);
    expect(named('cameraEnded')).toHaveLength(1);
  });
});
