import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CallAudioPlayback, effectiveVolume, planMicrophonePlayback, planScreenAudio, setMediaElementSinkId } from './audioOutput';

class FakeNode {
  connections = 0;
  gain = { value: 1 };
  connect() {
    this.connections++;
  }
  disconnect() {
    this.connections = 0;
  }
}
class FakeContext {
  static made = 0;
  state = 'running';
  destination = {};
  constructor() {
    FakeContext.made++;
  }
  createMediaStreamSource() {
    return new FakeNode();
  }
  createGain() {
    return new FakeNode();
  }
  async resume() {}
  async close() {
    this.state = 'closed';
  }
}

describe('playback rules', () => {
  it.each([
    ['voice', 1, { elementVolume: 1, gain: null }],
    ['voice', 1.5, { elementVolume: 0, gain: 2.5 }],
    ['voice', 2, { elementVolume: 0, gain: 4 }],
    ['panel', 1.5, { elementVolume: 0, gain: 1.5 }],
    ['panel', 0.4, { elementVolume: 0.4, gain: null }],
  ] as const)('%s view at %d', (view, v, plan) => expect(planMicrophonePlayback(v, view)).toEqual(plan));

  it('silences everything while deafened and reads a missing volume as 100 %', () => {
    expect(effectiveVolume(1.8, true)).toBe(0);
    expect(effectiveVolume(undefined, false)).toBe(1);
    expect(effectiveVolume(Number.NaN, false)).toBe(1);
    expect(planMicrophonePlayback(effectiveVolume(1.8, true), 'voice')).toEqual({ elementVolume: 0, gain: null });
  });

  it('never lets an unwatched screen share be heard, whatever its volume', () => {
    for (const r of [0.5, 1, 2]) {
      const plan = planScreenAudio(r, false, true);
      expect(plan.elementPlays).toBe(false);
      expect(plan.connected).toBe(false);
    }
    expect(planScreenAudio(0.8, true, true)).toEqual({ elementPlays: true, elementVolume: 0.8, gain: 0.8, connected: false });
    expect(planScreenAudio(1.5, true, true)).toMatchObject({ elementPlays: false, gain: 2.5, connected: true });
    expect(planScreenAudio(0.8, true, false)).toMatchObject({ elementPlays: false, gain: 0.8, connected: true });
  });
});

describe('CallAudioPlayback', () => {
  beforeEach(() => {
    FakeContext.made = 0;
    vi.stubGlobal('AudioContext', FakeContext);
  });
  afterEach(() => vi.unstubAllGlobals());

  const element = () => {
    const el = document.createElement('audio') as HTMLAudioElement & { sinkId: string; setSinkId: (id: string) => Promise<void> };
    el.sinkId = '';
    el.setSinkId = vi.fn(async (id: string) => void (el.sinkId = id));
    return el;
  };
  const stream = () => ({ id: Math.random() }) as unknown as MediaStream;

  it('plays 150 % through a gain of 2.5 in a voice channel and 1.5 in a call, and releases it at 100 %', async () => {
    const el = element();
    const s = stream();
    const voice = new CallAudioPlayback('voice');
    await voice.pass([{ userId: 7, kind: 'microphone', stream: s, element: el, volume: 1.5 }], false, null);
    expect(voice.gainOf(7, 'microphone')).toBe(2.5);
    expect(el.volume).toBe(0);
    await voice.pass([{ userId: 7, kind: 'microphone', stream: s, element: el, volume: 1 }], false, null);
    expect(voice.gainOf(7, 'microphone')).toBeNull();
    expect(el.volume).toBe(1);
    await voice.pass([{ userId: 7, kind: 'microphone', stream: s, element: el, volume: 2 }], true, null);
    expect(el.volume).toBe(0);
    expect(voice.gainOf(7, 'microphone')).toBeNull();

    const panel = new CallAudioPlayback('panel');
    await panel.pass([{ userId: 7, kind: 'microphone', stream: s, element: element(), volume: 1.5 }], false, 'speakers');
    expect(panel.gainOf(7, 'microphone')).toBe(1.5);
    panel.close();
    expect(panel.gainOf(7, 'microphone')).toBeNull();
  });

  it('routes the element to the output device once per device in a voice channel', async () => {
    const el = element();
    const voice = new CallAudioPlayback('voice');
    const s = stream();
    await voice.pass([{ userId: 3, kind: 'microphone', stream: s, element: el, volume: 1 }], false, 'headset');
    await voice.pass([{ userId: 3, kind: 'microphone', stream: s, element: el, volume: 0.5 }], false, 'headset');
    expect(el.setSinkId).toHaveBeenCalledTimes(1);
    expect(el.sinkId).toBe('headset');
  });
});

describe('setMediaElementSinkId', () => {
  it('warns without support, skips an equal device and passes a failure on', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await setMediaElementSinkId(document.createElement('audio'), 'x');
    expect(warn).toHaveBeenCalledWith('setSinkId is not supported in this browser');
    const el = Object.assign(document.createElement('audio'), { sinkId: '', setSinkId: vi.fn(async () => Promise.reject(new Error('gone'))) });
    await setMediaElementSinkId(el, null);
    expect(el.setSinkId).not.toHaveBeenCalled();
    await expect(setMediaElementSinkId(el, 'gone-device')).rejects.toThrow('gone');
    expect(error).toHaveBeenCalled();
    vi.restoreAllMocks();
  });
});
