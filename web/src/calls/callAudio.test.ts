import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetMessagingSeamsForTests, registerMessagingSeams } from '../messaging/seams';
import { CallAudio, playSound, resetSoundsForTests, soundsAllowed, trimBuffer } from './callAudio';

class FakeBuffer {
  readonly channels: Float32Array[];
  constructor(readonly numberOfChannels: number, readonly length: number, readonly sampleRate: number) {
    this.channels = Array.from({ length: numberOfChannels }, () => new Float32Array(length));
  }
  get duration() {
    return this.length / this.sampleRate;
  }
  getChannelData(c: number) {
    return this.channels[c]!;
  }
}

class FakeParam {
  value = 0;
  setValueAtTime() {}
  linearRampToValueAtTime() {}
  cancelScheduledValues() {}
}

const started: { kind: string; at: number; stopped: boolean }[] = [];

class FakeContext {
  state = 'running';
  currentTime = 0;
  destination = {};
  createBuffer(ch: number, len: number, rate: number) {
    return new FakeBuffer(ch, len, rate);
  }
  createDynamicsCompressor() {
    return { threshold: new FakeParam(), knee: new FakeParam(), ratio: new FakeParam(), attack: new FakeParam(), release: new FakeParam(), connect() {}, disconnect() {} };
  }
  createGain() {
    return { gain: new FakeParam(), connect() {}, disconnect() {} };
  }
  createBufferSource() {
    const entry = { kind: 'source', at: -1, stopped: false };
    return {
      buffer: null as FakeBuffer | null,
      loop: false,
      onended: null,
      connect() {},
      start(at: number) {
        entry.at = at;
        entry.kind = this.loop ? 'loop' : 'tail';
        started.push(entry);
      },
      stop() {
        entry.stopped = true;
      },
    };
  }
  async resume() {}
  async decodeAudioData() {
    // 1 s of a quiet start, sound, quiet end.
    const b = new FakeBuffer(2, 1000, 1000);
    b.channels[0]!.fill(0.5, 100, 900);
    return b;
  }
}

describe('trimBuffer', () => {
  it('cuts the near-silent edges and fades 512 samples at each end', () => {
    const ctx = new FakeContext() as unknown as BaseAudioContext;
    const source = new FakeBuffer(2, 3000, 1000);
    source.channels[1]!.fill(0.0005, 0, 3000); // below the level everywhere
    source.channels[0]!.fill(0.8, 500, 2500);
    const out = trimBuffer(ctx, source as unknown as AudioBuffer) as unknown as FakeBuffer;
    expect(out.length).toBe(2000);
    const d = out.getChannelData(0);
    expect(d[0]).toBe(0);
    expect(d[256]).toBeCloseTo(0.4);
    expect(d[1000]).toBeCloseTo(0.8);
    expect(d[1999]).toBe(0);
  });

  it('keeps a sound with nothing above the level whole', () => {
    const out = trimBuffer(new FakeContext() as unknown as BaseAudioContext, new FakeBuffer(1, 50, 1000) as unknown as AudioBuffer);
    expect(out.length).toBe(50);
  });
});

describe('CallAudio (web ring)', () => {
  let fetches: string[];
  let fetchGate: Promise<void> | null;
  beforeEach(() => {
    vi.useFakeTimers();
    started.length = 0;
    fetches = [];
    fetchGate = null;
    CallAudio.resetForTests();
    vi.stubGlobal('AudioContext', FakeContext);
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        fetches.push(url);
        if (fetchGate) await fetchGate;
        return url.endsWith('.wav') ? new Response('', { status: 404 }) : new Response(new ArrayBuffer(8));
      }),
    );
  });
  afterEach(() => {
    CallAudio.resetForTests();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('falls back to the MP3 sounds, loops and schedules a tail at every pass boundary 3 s ahead', async () => {
    await CallAudio.startIncomingCall();
    expect(fetches.sort()).toEqual(['/sounds/call_loop.mp3', '/sounds/call_loop.wav', '/sounds/call_tail.mp3', '/sounds/call_tail.wav']);
    expect(CallAudio.isPlaying).toBe(true);
    // Trimmed MP3s: 800 ms passes; tails at 0.8, 1.6, 2.4 s (all under 3 s ahead).
    expect(started.filter((s) => s.kind === 'loop')).toHaveLength(1);
    expect(started.filter((s) => s.kind === 'tail').map((s) => Math.round(s.at * 10) / 10)).toEqual([0.8, 1.6, 2.4]);
  });

  it('a stop followed by a start within 200 ms keeps the new ring', async () => {
    await CallAudio.startIncomingCall();
    await CallAudio.stopIncomingCall();
    await vi.advanceTimersByTimeAsync(100);
    await CallAudio.startIncomingCall();
    const loop = started.filter((s) => s.kind === 'loop').at(-1)!;
    await vi.advanceTimersByTimeAsync(300);
    expect(CallAudio.isPlaying).toBe(true);
    expect(loop.stopped).toBe(false);
    expect(started.filter((s) => s.kind === 'loop')[0]!.stopped).toBe(true);
  });

  it('a stop while the sounds still load cancels the start', async () => {
    let open!: () => void;
    fetchGate = new Promise((r) => (open = r));
    const start = CallAudio.startIncomingCall();
    await CallAudio.stopIncomingCall();
    open();
    await start;
    expect(CallAudio.isPlaying).toBe(false);
    expect(started).toHaveLength(0);
  });

  it('a refused start waits for a gesture, and a stop meanwhile removes that wait', async () => {
    const refuse = vi.spyOn(FakeContext.prototype, 'resume').mockRejectedValueOnce(Object.assign(new Error('no gesture'), { name: 'NotAllowedError' }));
    CallAudio.audioCtx = new FakeContext() as unknown as AudioContext;
    (CallAudio.audioCtx as unknown as FakeContext).state = 'suspended';
    await CallAudio.startIncomingCall();
    expect(CallAudio.unlockHandlers).not.toBeNull();
    await CallAudio.stopIncomingCall();
    expect(CallAudio.unlockHandlers).toBeNull();
    document.dispatchEvent(new Event('click'));
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toHaveLength(0);
    refuse.mockRestore();
  });

  it('stays silent with the call sound switched off', async () => {
    localStorage.setItem('tuvimo_settings', JSON.stringify({ notifications: { callSound: false } }));
    try {
      await CallAudio.startIncomingCall();
      expect(fetches).toEqual([]);
      expect(CallAudio.isPlaying).toBe(false);
    } finally {
      localStorage.removeItem('tuvimo_settings');
    }
  });
});

describe('effects', () => {
  afterEach(() => {
    resetMessagingSeamsForTests();
    resetSoundsForTests();
  });

  it('restarts an effect from its start at the given volume, and sounds are not allowed in do-not-disturb', () => {
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    playSound('connect', 2);
    expect(play).toHaveBeenCalledTimes(1);
    const el = play.mock.instances[0] as unknown as HTMLAudioElement;
    expect(el.src).toMatch(/\/sounds\/connect\.mp3$/);
    expect(el.volume).toBe(1);
    playSound('connect');
    expect(play.mock.instances[1]).toBe(el);
    expect(el.currentTime).toBe(0);
    expect(soundsAllowed()).toBe(true);
    registerMessagingSeams({ isDoNotDisturb: () => true });
    expect(soundsAllowed()).toBe(false);
    play.mockRestore();
  });
});
