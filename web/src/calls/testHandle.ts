// A handle on the signed-in page for the end-to-end tests, installed only when they mark the page:
// it joins and leaves voice channels, places and ends direct calls, mutes, plays what it receives
// and measures it, so the call core is driven end to end before the call interface exists.
import { CallAudio } from './callAudio';
import { callApi } from './callApi';
import type { CallManager } from './CallManager';
import { tapCallEvents } from './callEvents';
import { channelManager, directCallManager, joinVoiceChannel, leaveVoiceChannel, type VoiceChannelRef } from './voiceChannels';
import { currentUserId, getActiveVoiceSession, getVoicePresence } from './voiceSocket';
import { getToken } from '../shell/api/requestCore';
import { loadAudioSettings, loadVideoSettings, saveAudioSettings, saveVideoSettings, type NoiseSuppressionMode } from '../shell/core/mediaSettings';
import { followTransmitGate, registerTransmitGate } from './media/transmitGate';
import { listenShellEvent } from '../shell/bridge/native';
import { handOverScreenShare, registerScreenShareCapture, type ScreenSharePickerProps } from '../shell/screenShare/seam';
import { createPcmTrackWriter, PCM_SAMPLE_RATE } from '../shell/screenShare/pcmTrack';
import type { ScreenSharePublishOptions } from '../shell/screenShare/presets';
import { createElement, useEffect } from 'react';

interface Received {
  stream: MediaStream;
  analyser: AnalyserNode;
  element: HTMLAudioElement;
}

/** What a test share carries besides its canvas: nothing, a plain tone, or the loopback writer's tone. */
export type TestShareAudio = 'none' | 'unmarked' | 'loopback';

export interface TestShare {
  width?: number;
  height?: number;
  fps?: number;
  audio?: TestShareAudio;
  toneHz?: number;
}

/** A moving canvas (and the asked audio) as a picked screen share would arrive. */
function testShareStream({ width = 640, height = 360, fps = 30, audio = 'none', toneHz = 1000 }: TestShare): MediaStream {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d')!;
  const stream = canvas.captureStream(fps);
  const video = stream.getVideoTracks()[0]!;
  let n = 0;
  const draw = setInterval(() => {
    if (video.readyState === 'ended') return void clearInterval(draw);
    n += 1;
    g.fillStyle = `hsl(${(n * 7) % 360} 60% 45%)`;
    g.fillRect(0, 0, width, height);
    g.fillStyle = '#fff';
    g.fillRect((n * 9) % width, 0, Math.max(8, width >> 4), height);
  }, 1000 / fps);
  if (audio === 'unmarked') {
    const context = new AudioContext();
    const tone = context.createOscillator();
    tone.frequency.value = toneHz;
    const out = context.createMediaStreamDestination();
    tone.connect(out);
    tone.start();
    stream.addTrack(out.stream.getAudioTracks()[0]!);
  } else if (audio === 'loopback') {
    const writer = createPcmTrackWriter();
    if (!writer) throw new Error('no audio track generator');
    // Written at the real-time pace, as the shell's loopback events arrive.
    const started = performance.now();
    let written = 0;
    const feed = setInterval(() => {
      if (video.readyState === 'ended') {
        clearInterval(feed);
        writer.stop();
        return;
      }
      const due = Math.floor(((performance.now() - started) / 1000) * PCM_SAMPLE_RATE) - written;
      if (due <= 0) return;
      const samples = new Float32Array(due * 2);
      for (let i = 0; i < due; i++) {
        const v = 0.4 * Math.sin((2 * Math.PI * toneHz * (written + i)) / PCM_SAMPLE_RATE);
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
      }
      written += due;
      writer.writeSamples(samples);
    }, 10);
    stream.addTrack(writer.track);
    (stream as MediaStream & { __tuvimoNativeLoopback?: boolean }).__tuvimoNativeLoopback = true;
  }
  return stream;
}

declare global {
  interface Window {
    __tuvimoCalls?: ReturnType<typeof makeHandle>;
  }
}

/**
 * A change of the transmit gate, a hotkey event of the shell, or a probe timer's firing, on the
 * page's clock.
 */
type TransmitEntry = { at: number } & ({ gate: boolean } | { key: unknown; pressed: unknown } | { probe: number });

function makeHandle() {
  const received = new Map<string, Received>();
  const transmitLog: TransmitEntry[] = [];
  let stopTransmitLog: (() => void) | null = null;
  const events: unknown[][] = [];
  let context: AudioContext | null = null;

  const watch = (m: CallManager, label: string) => {
    m.on('remoteStream', ((userId: number, stream: MediaStream) => {
      context ??= new AudioContext();
      const key = `${label}:${userId}`;
      received.get(key)?.element.remove();
      // Chromium plays a remote WebRTC stream into Web Audio only while a media element holds it.
      const element = new Audio();
      element.muted = true;
      element.srcObject = stream;
      void element.play().catch(() => {});
      const analyser = context.createAnalyser();
      analyser.fftSize = 8192;
      context.createMediaStreamSource(stream).connect(analyser);
      received.set(key, { stream, analyser, element });
    }) as never);
    m.on('remoteScreenAudioTrack', ((userId: number, track: MediaStreamTrack) => {
      context ??= new AudioContext();
      const key = `${label}:screen:${userId}`;
      received.get(key)?.element.remove();
      const stream = new MediaStream([track]);
      const element = new Audio();
      element.muted = true;
      element.srcObject = stream;
      void element.play().catch(() => {});
      const analyser = context.createAnalyser();
      analyser.fftSize = 8192;
      context.createMediaStreamSource(stream).connect(analyser);
      received.set(key, { stream, analyser, element });
    }) as never);
    for (const name of [
      'userJoined',
      'userLeft',
      'muteStatus',
      'mediaNodeSwitch',
      'error',
      'disconnected',
      'activeConnectionChange',
      'remoteVideoTrack',
      'remoteVideoTrackRemoved',
      'remoteScreenTrack',
      'remoteScreenTrackRemoved',
      'remoteScreenAudioTrack',
      'remoteScreenAudioTrackRemoved',
      'cameraEnded',
      'screenShareEnded',
    ]) {
      m.on(name, ((...args: unknown[]) => events.push([label, name, ...args.map((a) => (a && typeof a === 'object' ? '[object]' : a))])) as never);
    }
  };
  const speaking: { userId: number; speaking: boolean; at: number }[] = [];
  channelManager().on('speaking', ((userId: number, on: boolean) => speaking.push({ userId, speaking: on, at: performance.now() })) as never);
  watch(channelManager(), 'channel');
  watch(directCallManager(), 'call');

  // The call events as they arrive, beside the call flow that acts on them.
  const calls: { type: string; data: unknown }[] = [];
  tapCallEvents((type, data) => void calls.push({ type, data }));

  const manager = (label: string) => (label === 'call' ? directCallManager() : channelManager());

  return {
    joinVoice: async (channel: VoiceChannelRef, options: { startMuted?: boolean } = {}) => {
      try {
        await joinVoiceChannel(channel, options);
        return { ok: true };
      } catch (e) {
        return { ok: false, error: e instanceof Error ? e.message : String(e) };
      }
    },
    leaveVoice: () => leaveVoiceChannel(),
    callUser: async (targetId: number) => (await callApi.initiateCall(targetId)).callId,
    connectCall: async (callId: string, join: boolean) => {
      try {
        if (join) await callApi.joinCall(callId);
        await directCallManager().connectToCall(getToken(), currentUserId(), callId, 'direct');
        return { ok: true };
      } catch (e) {
        return { ok: false, error: e instanceof Error ? e.message : String(e) };
      }
    },
    endCall: async (callId: string) => {
      directCallManager().leaveCall();
      await callApi.endCall(callId).catch(() => {});
    },
    /** The callee's refusal: ending a call it never joined. */
    declineCall: async (callId: string) => {
      await callApi.endCall(callId);
    },
    callEvents: () => calls.slice(),
    /** The page's own ring: playing, starting, and its audio context's state. */
    ring: () => ({ playing: CallAudio.isPlaying, starting: CallAudio.isStarting, context: CallAudio.audioCtx?.state ?? null, waitsForGesture: CallAudio.unlockHandlers !== null }),
    setMuted: (muted: boolean, label = 'channel') => manager(label).setMuted(muted),
    /** Picks the output as the settings dialog does, by the device's label; answers the id or null. */
    chooseOutput: async (label: string) => {
      const device = (await navigator.mediaDevices.enumerateDevices()).find((d) => d.kind === 'audiooutput' && d.label.includes(label));
      if (device) saveAudioSettings({ ...loadAudioSettings(), output: { ...loadAudioSettings().output, deviceId: device.deviceId } });
      return device?.deviceId ?? null;
    },
    /** A participant's volume as the user menu's slider sets it (1 is 100 %). */
    setVolume: (userId: number, volume: number, label = 'channel') => manager(label).setRemoteParticipantVolume(userId, volume, 'microphone'),
    state: (label = 'channel') => {
      const m = manager(label);
      return {
        active: m.getActiveConnection(),
        channelId: m.getConnectedChannelId(),
        callId: m.getConnectedCallId(),
        nodeId: m.getCurrentNodeId(),
        muted: m.isMuted(),
        users: m.getConnectedUsers().map((u) => ({ id: u.id, muted: u.muted, streaming: u.streaming })),
        session: getActiveVoiceSession()?.channel.id ?? null,
        presence: getVoicePresence(),
      };
    },
    events: () => events.slice(),
    /** Changes the noise suppression as the settings dialog does; answers once applied. */
    setNoiseSuppression: async (mode: NoiseSuppressionMode) => {
      const settings = loadAudioSettings();
      settings.input.noiseSuppression = mode;
      saveAudioSettings(settings);
      await channelManager().updateAudioSettings(settings);
    },
    /** The own microphone as the library holds it: the raw capture (and its device), the processor and the sent track. */
    microphone: (label = 'channel') => {
      const room = (manager(label) as unknown as { room: { localParticipant: { getTrackPublication(s: string): unknown } } | null }).room;
      const pub = room?.localParticipant.getTrackPublication('microphone') as
        | { isMuted: boolean; track?: { _mediaStreamTrack: MediaStreamTrack; sender?: RTCRtpSender; getProcessor(): { name: string; processedTrack?: MediaStreamTrack } | undefined } }
        | undefined;
      const track = pub?.track;
      if (!track) return null;
      const processor = track.getProcessor();
      const sent = track.sender?.track ?? null;
      return {
        rawNoiseSuppression: track._mediaStreamTrack.getSettings().noiseSuppression ?? null,
        deviceId: track._mediaStreamTrack.getSettings().deviceId ?? null,
        processor: processor?.name ?? null,
        sentIsProcessed: !!processor?.processedTrack && sent === processor.processedTrack,
        sentIsRaw: sent === track._mediaStreamTrack,
        sentEnabled: sent?.enabled ?? null,
        muted: pub.isMuted,
      };
    },
    /**
     * Starts a fresh log of the real transmit gate's changes and of the shell's hotkey events.
     * With `releaseProbeMs`, each release also starts a timer of that length, logged when it fires:
     * a reference as late as the page's own timers are (a busy machine delays them all alike).
     */
    recordTransmit: async (options: { releaseProbeMs?: number } = {}) => {
      stopTransmitLog?.();
      transmitLog.length = 0;
      const probeMs = options.releaseProbeMs;
      const stopKeys = await listenShellEvent<{ id?: unknown; pressed?: unknown } | null>('tuvimo://hotkey', (payload) => {
        transmitLog.push({ key: payload?.id, pressed: payload?.pressed, at: performance.now() });
        if (probeMs !== undefined && payload?.pressed === false) setTimeout(() => transmitLog.push({ probe: probeMs, at: performance.now() }), probeMs);
      });
      const stopGate = followTransmitGate((gate) => transmitLog.push({ gate, at: performance.now() }));
      stopTransmitLog = () => {
        stopKeys();
        stopGate();
      };
    },
    transmitLog: () => transmitLog.slice(),
    /** A scripted transmit gate, as the push-to-talk key would hold it. */
    setTransmitGate: (open: boolean) => {
      registerTransmitGate({
        isTransmitAllowed: () => open,
        onTransmitGateChange: (fn) => {
          fn(open);
          return () => {};
        },
      });
    },
    speaking: () => speaking.slice(),
    stats: () => channelManager().getConnectionStats(),
    setCamera: (on: boolean, label = 'channel') => manager(label).setCameraEnabled(on),
    videoSettings: () => loadVideoSettings(),
    /** Saves a camera choice as the settings dialog does (without telling the running camera). */
    saveCameraChoice: (deviceId: string | null) => {
      const settings = loadVideoSettings();
      saveVideoSettings({ ...settings, camera: { ...settings.camera, deviceId } });
    },
    /** The track of that user's screen share received here, for a reader of its frames. */
    remoteScreenTrack: (userId: number, label = 'channel') => manager(label).getRemoteScreenTrack(userId) ?? null,
    /** Frames of that user's camera or screen decoded here in `ms`, counted from the first one. */
    frames: async (userId: number, ms: number, kind: 'camera' | 'screen' = 'camera', label = 'channel') => {
      const m = manager(label);
      const track = kind === 'screen' ? m.getRemoteScreenTrack(userId) : m.getRemoteVideoTrack(userId);
      if (!track) return null;
      const video = document.createElement('video');
      video.muted = true;
      video.playsInline = true;
      video.style.cssText = 'position:fixed;right:0;bottom:0;width:64px;height:36px;pointer-events:none';
      video.srcObject = new MediaStream([track]);
      document.body.append(video);
      try {
        void video.play().catch(() => {});
        let frames = 0;
        let width = 0;
        let first!: () => void;
        const playing = new Promise<void>((done) => (first = done));
        const tick = (_now: number, meta: { width: number }) => {
          frames += 1;
          width = meta.width;
          first();
          video.requestVideoFrameCallback(tick);
        };
        video.requestVideoFrameCallback(tick);
        const started = await Promise.race([playing.then(() => true), new Promise<boolean>((done) => setTimeout(() => done(false), 5000))]);
        if (!started) return { frames: 0, width: 0 };
        frames = 0;
        await new Promise((done) => setTimeout(done, ms));
        return { frames, width };
      } finally {
        video.remove();
        video.srcObject = null;
      }
    },
    /** Publishes a test canvas (with the asked audio) through the call panel's hand-over. */
    share: async (options: ScreenSharePublishOptions | null, what: TestShare = {}) => {
      try {
        return { ok: await handOverScreenShare(testShareStream(what), options as ScreenSharePublishOptions) };
      } catch (e) {
        return { ok: false, error: e instanceof Error ? e.message : String(e) };
      }
    },
    stopShare: (label = 'channel') => manager(label).setScreenShareEnabled(false),
    /** The own share as sent: its encodings and the audio published beside it. */
    shareSender: (label = 'channel') => {
      const m = manager(label) as unknown as {
        room: { localParticipant: { getTrackPublication(s: string): { track?: { sender?: RTCRtpSender } } | undefined } } | null;
      };
      const pubs = m.room?.localParticipant;
      const video = pubs?.getTrackPublication('screen_share')?.track?.sender;
      if (!video) return null;
      return {
        encodings: video.getParameters().encodings.map((e) => ({ maxBitrate: e.maxBitrate ?? null, maxFramerate: e.maxFramerate ?? null, scale: e.scaleResolutionDownBy ?? 1 })),
        audio: !!pubs?.getTrackPublication('screen_share_audio')?.track,
      };
    },
    /** This page's wish to watch those users' shares, as a view's viewer key holds it. */
    watchScreens: (userIds: number[], viewerKey = 'e2e', label = 'channel') => {
      const m = manager(label);
      const sid = label === 'call' ? m.getConnectedCallId() : m.getConnectedChannelId();
      if (sid !== null) m.setRemoteScreenShareSubscriptions(userIds, sid, viewerKey);
    },
    /** Replaces the share picker with one that confirms a test canvas at once. */
    useTestPicker: (options: ScreenSharePublishOptions, what: TestShare = {}) => {
      function TestPicker({ isOpen, onConfirm }: ScreenSharePickerProps) {
        useEffect(() => {
          if (isOpen) onConfirm(testShareStream(what), options);
        }, [isOpen]);
        return null;
      }
      registerScreenShareCapture({ Picker: (props: ScreenSharePickerProps) => createElement(TestPicker, props) });
    },
    /** Levels (dBFS) of what arrives from that user, read every 50 ms for `ms`. */
    levels: async (userId: number, ms: number, label = 'channel') => {
      const r = received.get(`${label}:${userId}`);
      if (!r) return [];
      const samples = new Float32Array(2048);
      const out: number[] = [];
      const until = performance.now() + ms;
      while (performance.now() < until) {
        r.analyser.getFloatTimeDomainData(samples);
        let sum = 0;
        for (let i = 0; i < 2048; i++) sum += samples[i]! * samples[i]!;
        const rms = Math.sqrt(sum / 2048);
        out.push(rms > 0 ? 20 * Math.log10(rms) : -200);
        await new Promise((done) => setTimeout(done, 50));
      }
      return out;
    },
    /** The loudest frequency (Hz) and level (dBFS) of what arrives from that user. */
    level: (userId: number, label = 'channel', kind: 'microphone' | 'screen' = 'microphone') => {
      const r = received.get(kind === 'screen' ? `${label}:screen:${userId}` : `${label}:${userId}`);
      if (!r || !context || r.stream.getAudioTracks()[0]?.readyState !== 'live') return null;
      const bins = new Float32Array(r.analyser.frequencyBinCount);
      r.analyser.getFloatFrequencyData(bins);
      let peak = 0;
      for (let i = 1; i < bins.length; i++) if (bins[i]! > bins[peak]!) peak = i;
      const samples = new Float32Array(r.analyser.fftSize);
      r.analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (const s of samples) sum += s * s;
      const rms = Math.sqrt(sum / samples.length);
      return { hz: (peak * context.sampleRate) / r.analyser.fftSize, dbfs: rms > 0 ? 20 * Math.log10(rms) : -Infinity };
    },
  };
}

export function installCallTestHandle(): void {
  window.__tuvimoCalls ??= makeHandle();
}
