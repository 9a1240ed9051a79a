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

export class FakePublication {
  isMuted = false;
  isSubscribed = false;
  isDesired = false;
  track: unknown = null;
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
      this.state = 'connected';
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
    VideoPresets: { h720: { resolution: { width: 1280, height: 720 } } },
    VideoPreset: class {
      constructor(...args: unknown[]) {
        Object.assign(this, { args });
      }
    },
  };
  return { module, rooms, scripts };
}
