// A scripted stand-in for the LiveKit client library, for timing tests of the call manager: rooms
// that connect when told, report the events a test fires and record what the manager asked.
type Handler = (...args: unknown[]) => void;

class Emitter {
  private handlers = new Map<string, Set<Handler>>();
  on(event: string, fn: Handler): this {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    set.add(fn);
    return this;
  }
  off(event: string, fn: Handler): this {
    this.handlers.get(event)?.delete(fn);
    return this;
  }
  removeAllListeners(): this {
    this.handlers.clear();
    return this;
  }
  emit(event: string, ...args: unknown[]): void {
    for (const fn of [...(this.handlers.get(event) ?? [])]) fn(...args);
  }
  listenerCount(): number {
    let n = 0;
    for (const s of this.handlers.values()) n += s.size;
    return n;
  }
}

/** A capture or received track: it stops, tells its settings and takes "ended" listeners. */
export class FakeMediaTrack extends EventTarget {
  readyState: 'live' | 'ended' = 'live';
  enabled = true;
  contentHint = '';
  constructor(
    public kind: string,
    public id = `${kind}-${Math.random().toString(36).slice(2, 8)}`,
    private settings: Record<string, unknown> = {},
  ) {
    super();
  }
  getSettings(): Record<string, unknown> {
    return this.settings;
  }
  stop(): void {
    this.readyState = 'ended';
  }
}

/** A library track around a media track. */
export class FakeTrack {
  constructor(
    public kind: string,
    public mediaStreamTrack = new FakeMediaTrack(kind),
  ) {}
  stop(): void {
    this.mediaStreamTrack.stop();
  }
  on(): this {
    return this;
  }
}

export class FakePublication {
  isMuted = false;
  isSubscribed = false;
  isDesired = false;
  track: FakeTrack | null = null;
  constructor(
    public source: string,
    public kind: string,
  ) {}
  setSubscribed(on: boolean): void {
    this.isDesired = on;
  }
}

export class FakeParticipant extends Emitter {
  trackPublications = new Map<string, FakePublication>();
  isMicrophoneEnabled = false;
  isCameraEnabled = false;
  micCalls: boolean[] = [];
  cameraCalls: boolean[] = [];
  published: { track: FakeTrack; options: { source?: string } }[] = [];
  failMicrophone: Error | null = null;
  constructor(
    public identity: string,
    public name = '',
    public metadata = '',
  ) {
    super();
  }
  getTrackPublication(source: string): FakePublication | undefined {
    return [...this.trackPublications.values()].find((p) => p.source === source);
  }
  async setMicrophoneEnabled(on: boolean): Promise<void> {
    this.micCalls.push(on);
    if (this.failMicrophone) throw this.failMicrophone;
    this.isMicrophoneEnabled = on;
  }
  /** The camera opens a new capture each time it is turned on, as the library does. */
  async setCameraEnabled(on: boolean): Promise<void> {
    this.cameraCalls.push(on);
    this.isCameraEnabled = on;
    const pub = this.getTrackPublication('camera');
    if (!on) {
      pub?.track?.stop();
      if (pub) this.trackPublications.delete(`camera`);
      return;
    }
    const next = new FakePublication('camera', 'video');
    next.track = new FakeTrack('video');
    this.trackPublications.set('camera', next);
  }
  async publishTrack(track: FakeTrack, options: { source?: string } = {}): Promise<FakePublication> {
    this.published.push({ track, options });
    const pub = new FakePublication(options.source ?? 'unknown', track.kind ?? 'video');
    pub.track = track;
    this.trackPublications.set(pub.source, pub);
    return pub;
  }
  async unpublishTrack(track: FakeTrack): Promise<void> {
    for (const [key, pub] of this.trackPublications) if (pub.track === track) this.trackPublications.delete(key);
  }
  setVolume(): void {}
  getVolume(): number {
    return 1;
  }
}

export const DisconnectReason = {
  UNKNOWN_REASON: 0,
  CLIENT_INITIATED: 1,
  DUPLICATE_IDENTITY: 2,
  SERVER_SHUTDOWN: 3,
  PARTICIPANT_REMOVED: 4,
  ROOM_DELETED: 5,
  STATE_MISMATCH: 6,
  JOIN_FAILURE: 7,
  MIGRATION: 8,
  SIGNAL_CLOSE: 9,
  CONNECTION_TIMEOUT: 14,
  MEDIA_FAILURE: 15,
} as const;

export interface ConnectScript {
  /** Milliseconds until the connection settles (default at once). */
  delayMs?: number;
  fail?: Error;
  /**
   * Participants already in the room: as with the library, they are filled in from the join answer
   * with no "participant connected" event, before "connected".
   */
  present?: string[];
}

export function createLiveKitDouble() {
  const rooms: FakeRoom[] = [];
  /** Scripts for the next connections, in order; afterwards rooms connect at once. */
  const scripts: ConnectScript[] = [];

  class FakeRoom extends Emitter {
    state = 'disconnected';
    url: string | null = null;
    token: string | null = null;
    connectOptions: unknown = null;
    localParticipant = new FakeParticipant('self');
    remoteParticipants = new Map<string, FakeParticipant>();
    disconnectedAt: number | null = null;
    constructor(public options: unknown) {
      super();
      rooms.push(this);
    }
    async connect(url: string, token: string, options: unknown): Promise<void> {
      this.url = url;
      this.token = token;
      this.connectOptions = options;
      this.state = 'connecting';
      const script = scripts.shift() ?? {};
      if (script.delayMs) await new Promise((r) => setTimeout(r, script.delayMs));
      if (script.fail) {
        this.state = 'disconnected';
        throw script.fail;
      }
      for (const identity of script.present ?? []) this.remoteParticipants.set(identity, new FakeParticipant(identity));
      this.state = 'connected';
      this.emit('connected');
    }
    async disconnect(): Promise<void> {
      this.state = 'disconnected';
      this.disconnectedAt ??= Date.now();
    }
    /** A remote participant joins. */
    join(identity: string, name = ''): FakeParticipant {
      const p = new FakeParticipant(identity, name);
      this.remoteParticipants.set(identity, p);
      this.emit('participantConnected', p);
      return p;
    }
    /** A remote participant's track, published and (by default) subscribed with a received track. */
    publishRemote(p: FakeParticipant, source: string, kind: string, subscribed = true): FakePublication {
      const pub = new FakePublication(source, kind);
      if (subscribed) {
        pub.isSubscribed = pub.isDesired = true;
        pub.track = new FakeTrack(kind);
      }
      p.trackPublications.set(source, pub);
      if (source === 'microphone') p.isMicrophoneEnabled = true;
      if (source === 'camera') p.isCameraEnabled = true;
      return pub;
    }
    /** A remote mute as the library reports it: on the participant, then forwarded by the room. */
    muteRemote(p: FakeParticipant, pub: FakePublication, muted: boolean): void {
      pub.isMuted = muted;
      if (pub.source === 'microphone') p.isMicrophoneEnabled = !muted;
      if (pub.source === 'camera') p.isCameraEnabled = !muted;
      p.emit(muted ? 'muted' : 'unmuted', pub);
      this.emit(muted ? 'trackMuted' : 'trackUnmuted', pub, p);
    }
    /** The signal socket's resume attempt ("signalReconnecting"), or a full rejoin. */
    reconnecting(kind: 'signalReconnecting' | 'reconnecting' = 'reconnecting'): void {
      this.state = kind;
      this.emit(kind);
    }
    reconnected(): void {
      this.state = 'connected';
      this.emit('reconnected');
    }
    lost(reason?: number): void {
      this.state = 'disconnected';
      this.emit('disconnected', reason);
    }
  }

  const module = {
    Room: FakeRoom,
    RoomEvent: {
      Connected: 'connected',
      Reconnecting: 'reconnecting',
      SignalReconnecting: 'signalReconnecting',
      Reconnected: 'reconnected',
      Disconnected: 'disconnected',
      ParticipantConnected: 'participantConnected',
      ParticipantDisconnected: 'participantDisconnected',
      TrackPublished: 'trackPublished',
      TrackUnpublished: 'trackUnpublished',
      TrackSubscribed: 'trackSubscribed',
      TrackUnsubscribed: 'trackUnsubscribed',
      TrackMuted: 'trackMuted',
      TrackUnmuted: 'trackUnmuted',
      ActiveSpeakersChanged: 'activeSpeakersChanged',
      ParticipantMetadataChanged: 'participantMetadataChanged',
      LocalTrackPublished: 'localTrackPublished',
      LocalTrackUnpublished: 'localTrackUnpublished',
    },
    TrackEvent: { Restarted: 'restarted' },
    VideoQuality: { LOW: 0, MEDIUM: 1, HIGH: 2 },
    ParticipantEvent: { IsSpeakingChanged: 'isSpeakingChanged', TrackMuted: 'muted', TrackUnmuted: 'unmuted' },
    Track: {
      Source: { Microphone: 'microphone', Camera: 'camera', ScreenShare: 'screen_share', ScreenShareAudio: 'screen_share_audio', Unknown: 'unknown' },
      Kind: { Audio: 'audio', Video: 'video' },
    },
    DisconnectReason,
    LocalVideoTrack: class extends FakeTrack {
      constructor(media: FakeMediaTrack) {
        super('video', media);
      }
    },
    LocalAudioTrack: class extends FakeTrack {
      constructor(media: FakeMediaTrack) {
        super('audio', media);
      }
    },
    VideoPresets: { h720: { resolution: { width: 1280, height: 720 } } },
    VideoPreset: class {
      constructor(...args: unknown[]) {
        Object.assign(this, { args });
      }
    },
  };
  return { module, rooms, scripts };
}
