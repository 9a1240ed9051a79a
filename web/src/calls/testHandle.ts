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
import { loadAudioSettings, saveAudioSettings, type NoiseSuppressionMode } from '../shell/core/mediaSettings';
import { registerTransmitGate } from './media/transmitGate';

interface Received {
  stream: MediaStream;
  analyser: AnalyserNode;
  element: HTMLAudioElement;
}

declare global {
  interface Window {
    __tuvimoCalls?: ReturnType<typeof makeHandle>;
  }
}

function makeHandle() {
  const received = new Map<string, Received>();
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
    for (const name of ['userJoined', 'userLeft', 'muteStatus', 'mediaNodeSwitch', 'error', 'disconnected', 'activeConnectionChange']) {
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
    state: (label = 'channel') => {
      const m = manager(label);
      return {
        active: m.getActiveConnection(),
        channelId: m.getConnectedChannelId(),
        callId: m.getConnectedCallId(),
        nodeId: m.getCurrentNodeId(),
        muted: m.isMuted(),
        users: m.getConnectedUsers().map((u) => ({ id: u.id, muted: u.muted })),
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
    /** The own microphone as the library holds it: the raw capture, the processor and the sent track. */
    microphone: () => {
      const room = (channelManager() as unknown as { room: { localParticipant: { getTrackPublication(s: string): unknown } } | null }).room;
      const pub = room?.localParticipant.getTrackPublication('microphone') as
        | { isMuted: boolean; track?: { _mediaStreamTrack: MediaStreamTrack; sender?: RTCRtpSender; getProcessor(): { name: string; processedTrack?: MediaStreamTrack } | undefined } }
        | undefined;
      const track = pub?.track;
      if (!track) return null;
      const processor = track.getProcessor();
      const sent = track.sender?.track ?? null;
      return {
        rawNoiseSuppression: track._mediaStreamTrack.getSettings().noiseSuppression ?? null,
        processor: processor?.name ?? null,
        sentIsProcessed: !!processor?.processedTrack && sent === processor.processedTrack,
        sentIsRaw: sent === track._mediaStreamTrack,
        sentEnabled: sent?.enabled ?? null,
        muted: pub.isMuted,
      };
    },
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
    level: (userId: number, label = 'channel') => {
      const r = received.get(`${label}:${userId}`);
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
