// Call sounds of the page: the ring of an incoming call and the short effects around calls.
// Inside the desktop shell the shell rings (its three commands); elsewhere the page rings itself
// with Web Audio: a looping pass with a tail scheduled on the audio clock at every pass boundary,
// so a throttled page's late timers never cut the pattern.
import { isDesktopShell } from '../shell/bridge/platform';
import { loadSettings } from '../shell/core/settings';
import { translate } from '../shell/i18n';
import { invoke } from '../shell/native/core';
import { seams } from '../messaging/seams';
import { withdrawIncomingCallNotices } from './incomingCallNotifier';

export const SoundEffect = {
  CLICK: 'click',
  CONNECT: 'connect',
  DISCONNECT: 'disconnect',
  ERROR: 'error',
  MENTION: 'mention',
  MUTE: 'mute',
  NOTIFICATION: 'notification',
  SUCCESS: 'success',
  UNMUTE: 'unmute',
} as const;
export type SoundEffectName = (typeof SoundEffect)[keyof typeof SoundEffect];

const SILENCE = 0.001;
const FADE_SAMPLES = 512;
const SCHEDULE_AHEAD_S = 3;
const STOP_RAMP_S = 0.15;
const STOP_CLEANUP_MS = 200;
const UNLOCK_EVENTS = ['click', 'keydown', 'touchstart', 'touchend', 'mousedown', 'pointerdown'] as const;
const RETRY_EVENTS = ['click', 'keydown', 'touchstart'] as const;

type Win = Window & { TuvimoCalls?: unknown; webkitAudioContext?: typeof AudioContext };

const hasMobileCallBridge = () => typeof window !== 'undefined' && !!(window as Win).TuvimoCalls;

function ringSilenced(): boolean {
  const n = loadSettings().notifications as unknown as Record<string, unknown>;
  return n.callSound === false || n.callsEnabled === false;
}

/** A copy of the samples from the first to the last one above the silence level, faded 512 samples in and out. */
export function trimBuffer(ctx: BaseAudioContext, buffer: AudioBuffer): AudioBuffer {
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  let first = -1;
  let last = -1;
  for (let i = 0; i < buffer.length; i++) {
    if (channels.some((d) => Math.abs(d[i]!) > SILENCE)) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) {
    first = 0;
    last = buffer.length - 1;
  }
  const length = Math.max(1, last - first + 1);
  const out = ctx.createBuffer(buffer.numberOfChannels, length, buffer.sampleRate);
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const data = channels[c]!.subarray(first, first + length);
    const target = out.getChannelData(c);
    target.set(data);
    const fade = Math.min(FADE_SAMPLES, length);
    for (let k = 0; k < fade; k++) {
      target[k]! *= k / FADE_SAMPLES;
      target[length - 1 - k]! *= k / FADE_SAMPLES;
    }
  }
  return out;
}

async function loadRingSound(ctx: BaseAudioContext, name: 'call_loop' | 'call_tail'): Promise<AudioBuffer> {
  let fromMp3 = false;
  let response: Response | null = await fetch(`/sounds/${name}.wav`).catch(() => null);
  if (!response || !response.ok) {
    fromMp3 = true;
    response = await fetch(`/sounds/${name}.mp3`);
    if (!response.ok) throw new Error(`ring sound ${name}: ${response.status}`);
  }
  const decoded = await ctx.decodeAudioData(await response.arrayBuffer());
  return fromMp3 ? trimBuffer(ctx, decoded) : decoded;
}

/** The page's ring: one at a time. State is static so every caller shares it. */
export class CallAudio {
  static audioCtx: AudioContext | null = null;
  static loopBuffer: AudioBuffer | null = null;
  static tailBuffer: AudioBuffer | null = null;
  static compressor: DynamicsCompressorNode | null = null;
  static masterGain: GainNode | null = null;
  static loopGain: GainNode | null = null;
  static tailGain: GainNode | null = null;
  static loopSource: AudioBufferSourceNode | null = null;
  static tailSources = new Set<AudioBufferSourceNode>();
  static nextTailTime = 0;
  static scheduleTimer: ReturnType<typeof setInterval> | null = null;
  static isPlaying = false;
  static isStarting = false;
  static audioUnlocked = false;
  static wakeLock: { release(): Promise<void> } | null = null;
  static visibilityChangeHandler: (() => void) | null = null;
  static unlockHandlers: (() => void) | null = null;
  static generation = 0;
  /** Counts stops: a start that finds it changed after a wait gives up (the call is over). */
  static stopCount = 0;

  static async startIncomingCall(): Promise<void> {
    if (hasMobileCallBridge() || ringSilenced()) return;
    if (isDesktopShell()) {
      await invoke('start_incoming_call').catch(() => {});
      return;
    }
    if (this.isPlaying || this.isStarting) return;
    const stops = this.stopCount;
    this.isStarting = true;
    try {
      this.cleanup();
      await this.ensureContext();
      if (this.stopCount !== stops) return;
      const ctx = this.audioCtx!;
      const compressor = ctx.createDynamicsCompressor();
      compressor.threshold.value = -1;
      compressor.knee.value = 0;
      compressor.ratio.value = 20;
      compressor.attack.value = 0.001;
      compressor.release.value = 0.01;
      compressor.connect(ctx.destination);
      const master = ctx.createGain();
      master.gain.value = 0;
      master.connect(compressor);
      const loop = ctx.createGain();
      loop.gain.value = 0.9;
      loop.connect(master);
      const tail = ctx.createGain();
      tail.gain.value = 0.3;
      tail.connect(master);
      Object.assign(this, { compressor, masterGain: master, loopGain: loop, tailGain: tail });
      this.isPlaying = true;
      this.isStarting = false;
      this.generation++;
      this.startLoop();
      this.scheduleAhead();
      this.scheduleTimer = setInterval(() => this.scheduleAhead(), 100);
      this.startVolumeAnimation();
      this.setupVisibilityHandler();
      this.setupMediaSession();
      if (typeof document !== 'undefined' && document.visibilityState === 'hidden') {
        const title = translate().app.incomingCall;
        try {
          seams().showNotification({ title, body: title, clickPayload: { type: 'call' } });
        } catch {
          // Optional.
        }
      }
    } catch (error) {
      if ((error as { name?: string } | null)?.name === 'NotAllowedError' && this.stopCount === stops) this.waitForGesture();
      else this.isPlaying = false;
    } finally {
      this.isStarting = false;
    }
  }

  private static waitForGesture(): void {
    this.removeUnlockHandlers();
    const retry = () => {
      this.removeUnlockHandlers();
      this.isStarting = false;
      this.isPlaying = false;
      void this.startIncomingCall();
    };
    for (const e of RETRY_EVENTS) document.addEventListener(e, retry, { once: true });
    this.unlockHandlers = () => {
      for (const e of RETRY_EVENTS) document.removeEventListener(e, retry);
    };
  }

  private static removeUnlockHandlers(): void {
    const remove = this.unlockHandlers;
    this.unlockHandlers = null;
    remove?.();
  }

  static async stopIncomingCall(): Promise<void> {
    withdrawIncomingCallNotices();
    if (isDesktopShell()) {
      await invoke('stop_incoming_call').catch(() => {});
      return;
    }
    // A stop also cancels a start that is loading or waiting for a gesture.
    this.stopCount++;
    this.removeUnlockHandlers();
    if (!this.isPlaying && !this.isStarting) return;
    this.isPlaying = false;
    this.isStarting = false;
    if (this.scheduleTimer !== null) clearInterval(this.scheduleTimer);
    this.scheduleTimer = null;
    const ctx = this.audioCtx;
    const gain = this.masterGain?.gain;
    if (ctx && gain) {
      const now = ctx.currentTime;
      gain.cancelScheduledValues(now);
      gain.setValueAtTime(gain.value, now);
      gain.linearRampToValueAtTime(0, now + STOP_RAMP_S);
    }
    const generation = this.generation;
    setTimeout(() => {
      if (this.generation === generation && !this.isPlaying) this.cleanup();
    }, STOP_CLEANUP_MS);
  }

  static async isRinging(): Promise<boolean> {
    if (isDesktopShell()) return invoke<boolean>('is_call_ringing').then((v) => v === true, () => false);
    return this.isPlaying;
  }

  static async ensureContext(): Promise<void> {
    if (!this.audioCtx) {
      const Ctor = window.AudioContext ?? (window as Win).webkitAudioContext;
      this.audioCtx = new Ctor();
    }
    if (this.audioCtx.state === 'suspended') await this.audioCtx.resume();
    if (!this.loopBuffer || !this.tailBuffer) {
      const ctx = this.audioCtx;
      [this.loopBuffer, this.tailBuffer] = await Promise.all([loadRingSound(ctx, 'call_loop'), loadRingSound(ctx, 'call_tail')]);
    }
  }

  private static startLoop(): void {
    const ctx = this.audioCtx!;
    const source = ctx.createBufferSource();
    source.buffer = this.loopBuffer;
    source.loop = true;
    source.connect(this.loopGain!);
    source.start(ctx.currentTime);
    this.loopSource = source;
    this.nextTailTime = ctx.currentTime + this.loopBuffer!.duration;
  }

  static scheduleAhead(): void {
    const ctx = this.audioCtx;
    if (!ctx || !this.tailBuffer || !this.loopBuffer || !this.tailGain) return;
    while (this.nextTailTime < ctx.currentTime + SCHEDULE_AHEAD_S) {
      const source = ctx.createBufferSource();
      source.buffer = this.tailBuffer;
      source.connect(this.tailGain);
      source.start(this.nextTailTime);
      this.tailSources.add(source);
      source.onended = () => this.tailSources.delete(source);
      this.nextTailTime += this.loopBuffer.duration;
    }
  }

  private static startVolumeAnimation(): void {
    const now = this.audioCtx!.currentTime;
    const g = this.masterGain!.gain;
    g.setValueAtTime(0, now);
    g.linearRampToValueAtTime(0.5, now + 0.2);
    g.setValueAtTime(0.5, now + 0.2);
    g.linearRampToValueAtTime(0.8, now + 2.7);
  }

  private static setupVisibilityHandler(): void {
    const handler = () => {
      if (document.visibilityState !== 'visible' || !this.isPlaying) return;
      if (this.audioCtx?.state === 'suspended') void this.audioCtx.resume().catch(() => {});
      this.setupMediaSession();
    };
    this.visibilityChangeHandler = handler;
    document.addEventListener('visibilitychange', handler);
  }

  private static setupMediaSession(): void {
    const nav = navigator as Navigator & { wakeLock?: { request(type: 'screen'): Promise<{ release(): Promise<void> }> } };
    try {
      if (nav.mediaSession && typeof MediaMetadata !== 'undefined') {
        nav.mediaSession.metadata = new MediaMetadata({
          title: translate().app.incomingCall,
          artist: 'Tuvimo',
          album: 'Tuvimo',
          artwork: [{ src: '/favicon.ico', sizes: '96x96', type: 'image/png' }],
        });
        nav.mediaSession.playbackState = 'playing';
      }
    } catch {
      // Optional.
    }
    if (nav.wakeLock && !this.wakeLock) {
      nav.wakeLock.request('screen').then(
        (lock) => {
          if (this.isPlaying) this.wakeLock = lock;
          else void lock.release().catch(() => {});
        },
        () => {},
      );
    }
  }

  static cleanup(): void {
    if (this.scheduleTimer !== null) clearInterval(this.scheduleTimer);
    this.scheduleTimer = null;
    if (this.visibilityChangeHandler) document.removeEventListener('visibilitychange', this.visibilityChangeHandler);
    this.visibilityChangeHandler = null;
    try {
      if (navigator.mediaSession) {
        navigator.mediaSession.playbackState = 'none';
        navigator.mediaSession.metadata = null;
      }
    } catch {
      // Optional.
    }
    void this.wakeLock?.release().catch(() => {});
    this.wakeLock = null;
    for (const s of [this.loopSource, ...this.tailSources]) {
      try {
        s?.stop();
      } catch {
        // Already stopped.
      }
    }
    this.loopSource = null;
    this.tailSources.clear();
    for (const node of [this.loopGain, this.tailGain, this.masterGain, this.compressor]) node?.disconnect();
    this.loopGain = this.tailGain = this.masterGain = null;
    this.compressor = null;
    this.removeUnlockHandlers();
  }

  /** For tests: back to a fresh page. */
  static resetForTests(): void {
    this.cleanup();
    Object.assign(this, { audioCtx: null, loopBuffer: null, tailBuffer: null, isPlaying: false, isStarting: false, audioUnlocked: false, generation: 0, stopCount: 0 });
  }
}

// The first gesture lets the page's audio start later without one.
if (typeof window !== 'undefined' && (!isDesktopShell() || hasMobileCallBridge())) {
  const unlock = () => {
    for (const e of UNLOCK_EVENTS) window.removeEventListener(e, unlock);
    CallAudio.audioUnlocked = true;
    void CallAudio.ensureContext()
      .then(() => (CallAudio.audioCtx?.state === 'suspended' ? CallAudio.audioCtx.resume() : undefined))
      .catch(() => {});
  };
  for (const e of UNLOCK_EVENTS) window.addEventListener(e, unlock, { once: true, passive: true });
}

// ---------------------------------------------------------------------------------------------
// Effects

const effects = new Map<string, HTMLAudioElement>();

function effectElement(name: string): HTMLAudioElement | null {
  let el = effects.get(name);
  if (!el) {
    try {
      el = new Audio(`/sounds/${name}.mp3`);
      el.preload = 'auto';
      el.volume = 0.5;
      effects.set(name, el);
    } catch (error) {
      console.warn(`Failed to load sound ${name}:`, error);
      return null;
    }
  }
  return el;
}

export function playSound(name: SoundEffectName | string, volume = 0.5): void {
  const el = effectElement(name);
  if (!el) return;
  el.muted = false;
  el.volume = Math.min(1, Math.max(0, volume));
  el.currentTime = 0;
  try {
    void el.play()?.catch?.((error: unknown) => console.warn(`Failed to play sound ${name}:`, error));
  } catch (error) {
    console.warn(`Failed to play sound ${name}:`, error);
  }
}

/** Plays muted and stops at once, inside a gesture, so a later play is allowed to be heard. */
export function primeSound(name: SoundEffectName | string): void {
  const el = effectElement(name);
  if (!el) return;
  el.muted = true;
  try {
    void el.play()?.then?.(
      () => {
        if (!el.muted) return;
        el.pause();
        el.currentTime = 0;
        el.muted = false;
      },
      () => (el.muted = false),
    );
  } catch {
    el.muted = false;
  }
}

export function soundsAllowed(): boolean {
  return !seams().isDoNotDisturb();
}

export function resetSoundsForTests(): void {
  effects.clear();
}
