// Test page around the pinned livekit-client: joins one room, publishes the fake microphone and
// camera, subscribes on request and measures what arrives. The test drives it through window.h.
import * as LK from '/livekit-client.mjs';

const events = [];
// Wall-clock milliseconds, so two pages of one machine can time a hand-over between them.
const now = () => performance.timeOrigin + performance.now();
const log = (type, data = {}) => events.push({ type, t: now(), ...data });
let room = null;
const audioCtx = new AudioContext();
// play() stays pending while no media arrives; measurements never wait on it for long.
const settle = (promise, ms = 1000) => Promise.race([promise.catch(() => {}), new Promise((r) => setTimeout(r, ms))]);

function remoteTrack(identity, source) {
  const p = room?.remoteParticipants.get(identity);
  const pub = p?.getTrackPublication(source);
  return { participant: p, publication: pub, track: pub?.track };
}

/** Identities whose tracks the page wants; kept across reconnects, as the call manager does. */
const wanted = new Set();

function subscribeWanted() {
  for (const id of wanted) {
    const p = room?.remoteParticipants.get(id);
    if (p) for (const pub of p.trackPublications.values()) if (!pub.isSubscribed) pub.setSubscribed(true);
  }
}

function watch(r) {
  r.on(LK.RoomEvent.SignalReconnecting, () => log('signalReconnecting'))
    .on(LK.RoomEvent.Reconnecting, () => log('reconnecting'))
    .on(LK.RoomEvent.Reconnected, () => {
      log('reconnected');
      subscribeWanted();
    })
    .on(LK.RoomEvent.Disconnected, (reason) => log('disconnected', { reason, reasonName: LK.DisconnectReason[reason] }))
    .on(LK.RoomEvent.ParticipantConnected, (p) => log('participantConnected', { identity: p.identity }))
    .on(LK.RoomEvent.ParticipantDisconnected, (p) => log('participantDisconnected', { identity: p.identity }))
    .on(LK.RoomEvent.TrackPublished, (pub, p) => {
      log('trackPublished', { identity: p.identity, source: pub.source });
      if (wanted.has(p.identity)) pub.setSubscribed(true);
    })
    .on(LK.RoomEvent.TrackUnpublished, (pub, p) => log('trackUnpublished', { identity: p.identity, source: pub.source }))
    .on(LK.RoomEvent.TrackSubscribed, (track, pub, p) => log('trackSubscribed', { identity: p.identity, source: pub.source }))
    .on(LK.RoomEvent.TrackUnsubscribed, (track, pub, p) => log('trackUnsubscribed', { identity: p.identity, source: pub.source }))
    .on(LK.RoomEvent.TrackMuted, (pub, p) => log('trackMuted', { identity: p.identity, source: pub.source }))
    .on(LK.RoomEvent.TrackUnmuted, (pub, p) => log('trackUnmuted', { identity: p.identity, source: pub.source }))
    .on(LK.RoomEvent.ActiveSpeakersChanged, (speakers) => log('speakers', { identities: speakers.map((s) => s.identity) }));
}

window.h = {
  LK,
  events,
  async join(url, token, { reconnectPolicy } = {}) {
    if (room) await room.disconnect();
    wanted.clear();
    const options = { adaptiveStream: false, dynacast: false };
    if (reconnectPolicy) {
      const { delays } = reconnectPolicy;
      options.reconnectPolicy = { nextRetryDelayInMs: (ctx) => (ctx.retryCount < delays.length ? delays[ctx.retryCount] : null) };
    }
    room = new LK.Room(options);
    watch(room);
    await room.connect(url, token, { autoSubscribe: false });
    return { sid: room.localParticipant.sid, identity: room.localParticipant.identity };
  },
  async publish({ camera = true, microphone = true, resolution = 'h360' } = {}) {
    if (microphone) {
      await room.localParticipant.setMicrophoneEnabled(true, { autoGainControl: false, echoCancellation: false, noiseSuppression: false, voiceIsolation: false });
    }
    // A loaded machine makes the camera's encoder adapt: by default it keeps the frame rate and
    // lowers the resolution, which drops the top simulcast layer and makes the node switch layers
    // (a stall at each switch). Keeping the resolution lowers the frame rate instead, which the
    // flow checks measure against the sender's own rate.
    if (camera) {
      await room.localParticipant.setCameraEnabled(
        true,
        { resolution: LK.VideoPresets[resolution].resolution },
        { simulcast: true, degradationPreference: 'maintain-resolution' },
      );
    }
  },
  state: () => room?.state ?? 'none',
  eventIndex: () => events.length,
  now,
  remoteIdentities: () => [...(room?.remoteParticipants.keys() ?? [])],
  sources: (identity) => [...(room?.remoteParticipants.get(identity)?.trackPublications.values() ?? [])].map((p) => p.source),
  /** Subscribes to (or drops) every published track of one participant. */
  subscribe(identity, on = true) {
    if (on) wanted.add(identity);
    else wanted.delete(identity);
    const p = room.remoteParticipants.get(identity);
    if (!p) return 0;
    let n = 0;
    for (const pub of p.trackPublications.values()) {
      pub.setSubscribed(on);
      n++;
    }
    return n;
  },
  subscribed(identity, source) {
    const { publication, track } = remoteTrack(identity, source);
    return !!publication?.isSubscribed && !!track?.mediaStreamTrack && track.mediaStreamTrack.readyState === 'live';
  },
  setVideoQuality(identity, quality) {
    remoteTrack(identity, LK.Track.Source.Camera).publication?.setVideoQuality(LK.VideoQuality[quality]);
  },
  async setMicMuted(muted) {
    await room.localParticipant.setMicrophoneEnabled(!muted);
  },
  remoteMuted(identity, source = LK.Track.Source.Microphone) {
    return remoteTrack(identity, source).publication?.isMuted ?? null;
  },
  activeSpeakers: () => room?.activeSpeakers.map((s) => s.identity) ?? [],
  async leave() {
    await room.disconnect();
  },
  /** Level (dBFS) and spectral peak (Hz) of the remote microphone over about a second. */
  async analyseAudio(identity) {
    const { track } = remoteTrack(identity, LK.Track.Source.Microphone);
    if (!track) return null;
    await settle(audioCtx.resume());
    // Chromium plays a remote WebRTC stream into Web Audio only while an element consumes it.
    const el = new Audio();
    el.srcObject = new MediaStream([track.mediaStreamTrack]);
    el.muted = true;
    await settle(el.play());
    const src = audioCtx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack]));
    const an = audioCtx.createAnalyser();
    an.fftSize = 8192;
    src.connect(an);
    const time = new Float32Array(an.fftSize);
    const freq = new Float32Array(an.frequencyBinCount);
    let best = { db: -Infinity, peakHz: 0 };
    const until = performance.now() + 1500;
    while (performance.now() < until) {
      await new Promise((r) => setTimeout(r, 100));
      an.getFloatTimeDomainData(time);
      let sum = 0;
      for (const v of time) sum += v * v;
      const db = 10 * Math.log10(sum / time.length || 1e-12);
      an.getFloatFrequencyData(freq);
      let peak = 0;
      for (let i = 1; i < freq.length; i++) if (freq[i] > freq[peak]) peak = i;
      if (db > best.db) best = { db, peakHz: (peak * audioCtx.sampleRate) / an.fftSize };
    }
    src.disconnect();
    el.srcObject = null;
    return best;
  },
  /**
   * The remote camera's decoder over consecutive windows: frames decoded in each, with the
   * receiver's own stats clock. The decoder runs off the page's main thread, so a loaded page's
   * slow timers stretch a window but do not lose its frames.
   */
  async decodedWindows(identity, count = 3, ms = 2000) {
    const { track } = remoteTrack(identity, LK.Track.Source.Camera);
    if (!track?.receiver) return null;
    const sample = async () => {
      let at = { frames: 0, width: 0, t: 0 };
      (await track.receiver.getStats()).forEach((s) => {
        if (s.type === 'inbound-rtp' && s.kind === 'video') at = { frames: s.framesDecoded ?? 0, width: s.frameWidth ?? 0, t: s.timestamp };
      });
      return at;
    };
    // Windows start at the first decoded frame: they measure the flow, not the start-up.
    let last = await sample();
    for (const until = performance.now() + 10000; last.frames === 0 && performance.now() < until; last = await sample()) {
      await new Promise((r) => setTimeout(r, 100));
    }
    const windows = [];
    for (let i = 0; i < count; i++) {
      await new Promise((r) => setTimeout(r, ms));
      const next = await sample();
      windows.push({ frames: next.frames - last.frames, ms: Math.round(next.t - last.t), width: next.width });
      last = next;
    }
    return windows;
  },
  /**
   * Frames the local camera's encoder has produced so far, per simulcast layer, with the stats
   * clock; with its key frames and the key-frame requests (PLI, FIR) that reached it.
   */
  async encodedFrames() {
    const track = room?.localParticipant.getTrackPublication(LK.Track.Source.Camera)?.track;
    if (!track?.sender) return null;
    const layers = [];
    (await track.sender.getStats()).forEach((s) => {
      if (s.type !== 'outbound-rtp' || s.kind !== 'video') return;
      layers.push({ rid: s.rid ?? '', frames: s.framesEncoded ?? 0, width: s.frameWidth ?? 0, t: s.timestamp, keyFrames: s.keyFramesEncoded ?? 0, plis: s.pliCount ?? 0, firs: s.firCount ?? 0 });
    });
    return layers;
  },
  /**
   * What the remote camera's receiver saw, for a failure to explain itself: the subscription's
   * state, packets and frames received and decoded, key frames, and the requests it sent.
   */
  async cameraReceived(identity) {
    const { publication, track } = remoteTrack(identity, LK.Track.Source.Camera);
    const view = {
      subscription: publication ? { subscribed: publication.isSubscribed, status: publication.subscriptionStatus, muted: publication.isMuted } : null,
      track: track?.mediaStreamTrack ? { readyState: track.mediaStreamTrack.readyState, muted: track.mediaStreamTrack.muted } : null,
      inbound: [],
    };
    if (!track?.receiver) return view;
    (await track.receiver.getStats()).forEach((s) => {
      if (s.type !== 'inbound-rtp' || s.kind !== 'video') return;
      view.inbound.push({
        ssrc: s.ssrc,
        packets: s.packetsReceived ?? 0,
        lost: s.packetsLost ?? 0,
        framesReceived: s.framesReceived ?? 0,
        framesDecoded: s.framesDecoded ?? 0,
        keyFramesDecoded: s.keyFramesDecoded ?? 0,
        framesDropped: s.framesDropped ?? 0,
        plis: s.pliCount ?? 0,
        firs: s.firCount ?? 0,
        nacks: s.nackCount ?? 0,
        width: s.frameWidth ?? 0,
      });
    });
    return view;
  },
  /** Bytes received on the subscriber connection for one remote track, from its receiver stats. */
  async receivedBytes(identity, source) {
    const { track } = remoteTrack(identity, source);
    if (!track?.receiver) return 0;
    const stats = await track.receiver.getStats();
    let bytes = 0;
    stats.forEach((s) => {
      if (s.type === 'inbound-rtp') bytes += s.bytesReceived ?? 0;
    });
    return bytes;
  },
};
