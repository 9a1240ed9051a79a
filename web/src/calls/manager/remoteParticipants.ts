// The other participants: their tracks as the views get them, which of them we subscribe to,
// the receive quality each displayed camera asks for, and the volumes the user set for them.
import type { Participant, RemoteParticipant, RemoteTrack, RemoteTrackPublication, Room } from 'livekit-client';
import { VideoDisplayRegistry } from '../media/videoDisplayRegistry';
import { CallStatistics } from './callStatistics';
import type { SessionId } from './shared';

export class RemoteParticipants extends CallStatistics {
  protected readonly remoteStreams = new Map<string, MediaStream>();
  protected readonly remoteVideoTracks = new Map<string, MediaStreamTrack>();
  protected readonly remoteScreenTracks = new Map<string, MediaStreamTrack>();
  protected readonly remoteScreenAudioTracks = new Map<string, MediaStreamTrack>();
  protected readonly screenShareViewers = new Map<string, Set<number>>();
  protected readonly remoteVolumes = new Map<string, { microphone: number; screenShare: number }>();
  protected readonly cameraQualityCleanups = new Map<MediaStreamTrack, () => void>();
  private readonly speakingFollowed = new WeakSet<RemoteParticipant>();

  getRemoteStream(userId: number): MediaStream | undefined {
    return this.remoteStreams.get(this.identityFor(userId));
  }

  getRemoteVideoTrack(userId: number, sessionId?: SessionId): MediaStreamTrack | undefined {
    return this.otherSession(sessionId) ? undefined : this.remoteVideoTracks.get(this.identityFor(userId));
  }

  getRemoteScreenTrack(userId: number, sessionId?: SessionId): MediaStreamTrack | undefined {
    return this.otherSession(sessionId) ? undefined : this.remoteScreenTracks.get(this.identityFor(userId));
  }

  getRemoteScreenAudioTrack(userId: number, sessionId?: SessionId): MediaStreamTrack | undefined {
    return this.otherSession(sessionId) ? undefined : this.remoteScreenAudioTracks.get(this.identityFor(userId));
  }

  isRemoteCameraAvailable(userId: number, sessionId?: SessionId): boolean {
    if (this.otherSession(sessionId) || !this.lk) return false;
    const p = this.participantFor(userId);
    if (!p) return false;
    const { Source, Kind } = this.lk.Track;
    return [...p.trackPublications.values()].some((pub) => (pub.source === Source.Camera || (pub.source === Source.Unknown && pub.kind === Kind.Video)) && !pub.isMuted);
  }

  isRemoteScreenShareAvailable(userId: number, sessionId?: SessionId): boolean {
    if (this.otherSession(sessionId) || !this.lk) return false;
    const pub = this.participantFor(userId)?.getTrackPublication(this.lk.Track.Source.ScreenShare);
    return !!pub && !pub.isMuted;
  }

  updateProfile(_username?: string, _displayName?: string, _avatarUrl?: string | null): void {}

  // ---------------------------------------------------------------------------------------------
  // Remote volumes

  static volumeStorageKey(userId: number): string {
    return `tuvimo_voice_volume_${userId}`;
  }

  getSavedVolume(userId: number): { microphone: number; screenShare: number } | null {
    try {
      const text = localStorage.getItem(RemoteParticipants.volumeStorageKey(userId));
      if (!text) return null;
      const v = JSON.parse(text) as Record<string, unknown>;
      const mic = typeof v.microphone === 'number' ? v.microphone : null;
      const share = typeof v.screenShare === 'number' ? v.screenShare : null;
      if (mic === null && share === null) return null;
      return { microphone: mic ?? 1, screenShare: share ?? 1 };
    } catch {
      return null;
    }
  }

  setRemoteParticipantVolume(userId: number, volume: number, kind: 'microphone' | 'screenShare' = 'microphone'): void {
    const v = Number.isFinite(volume) ? Math.min(2, Math.max(0, volume)) : 1;
    const p = this.participantFor(userId);
    if (p && this.lk) {
      try {
        p.setVolume(Math.min(1, v), kind === 'microphone' ? this.lk.Track.Source.Microphone : this.lk.Track.Source.ScreenShareAudio);
      } catch {
        // No such track yet: the stored volume applies when it comes.
      }
    }
    const identity = this.identityFor(userId);
    const record = { ...(this.remoteVolumes.get(identity) ?? this.getSavedVolume(userId) ?? { microphone: 1, screenShare: 1 }), [kind]: v };
    this.remoteVolumes.set(identity, record);
    try {
      localStorage.setItem(RemoteParticipants.volumeStorageKey(userId), JSON.stringify(record));
    } catch {
      // Storage full: the volume still applies for this session.
    }
    const sid = this.sessionId();
    if (sid !== null) this.emit('remoteVolumeChanged', userId, kind, v, sid);
  }

  getRemoteParticipantVolume(userId: number, kind: 'microphone' | 'screenShare' = 'microphone'): number | undefined {
    const mem = this.remoteVolumes.get(this.identityFor(userId));
    if (mem) return mem[kind];
    const saved = this.getSavedVolume(userId);
    if (saved) return saved[kind];
    const p = this.participantFor(userId);
    if (p && this.lk) return p.getVolume(kind === 'microphone' ? this.lk.Track.Source.Microphone : this.lk.Track.Source.ScreenShareAudio);
    return undefined;
  }


  // ---------------------------------------------------------------------------------------------
  // Receive quality

  protected configureVideoQuality(pub: RemoteTrackPublication): void {
    const lk = this.lk!;
    const media = pub.track?.mediaStreamTrack;
    if (!media) return;
    if (pub.source === lk.Track.Source.ScreenShare) {
      pub.setVideoQuality?.(lk.VideoQuality.HIGH);
      return;
    }
    this.cameraQualityCleanups.get(media)?.();
    const levels = [lk.VideoQuality.LOW, lk.VideoQuality.MEDIUM, lk.VideoQuality.HIGH];
    this.cameraQualityCleanups.set(
      media,
      VideoDisplayRegistry.subscribe(media, (level) => pub.setVideoQuality?.(levels[level]!)),
    );
  }

  /** Every remote track forgotten: its receive-quality subscription released, the maps emptied. */
  protected forgetRemoteMedia(): void {
    for (const release of this.cameraQualityCleanups.values()) release();
    this.cameraQualityCleanups.clear();
    for (const map of [this.remoteStreams, this.remoteVideoTracks, this.remoteScreenTracks, this.remoteScreenAudioTracks]) map.clear();
  }

  protected releaseVideoQuality(media: MediaStreamTrack | undefined): void {
    if (!media) return;
    this.cameraQualityCleanups.get(media)?.();
    this.cameraQualityCleanups.delete(media);
  }


  // ---------------------------------------------------------------------------------------------
  // Room listeners

  protected isWanted(pub: RemoteTrackPublication, participant: RemoteParticipant): boolean {
    const { Source } = this.lk!.Track;
    if (pub.source !== Source.ScreenShare && pub.source !== Source.ScreenShareAudio) return true;
    const uid = this.userIdOf(participant.identity);
    for (const set of this.screenShareViewers.values()) if (set.has(uid)) return true;
    return false;
  }

  syncParticipantSubscriptions(participant: RemoteParticipant): void {
    for (const pub of participant.trackPublications.values()) {
      const wanted = this.isWanted(pub, participant);
      if (pub.isDesired !== wanted) pub.setSubscribed(wanted);
    }
  }

  protected syncAllSubscriptions(): void {
    if (!this.room) return;
    for (const p of this.room.remoteParticipants.values()) this.syncParticipantSubscriptions(p);
  }

  setRemoteScreenShareSubscriptions(userIds: number[], sessionId: SessionId, viewerKey: string): void {
    if (this.otherSession(sessionId)) return;
    const available = userIds.filter((id) => this.isRemoteScreenShareAvailable(id));
    if (available.length) this.screenShareViewers.set(viewerKey, new Set(available));
    else this.screenShareViewers.delete(viewerKey);
    this.syncAllSubscriptions();
  }

  protected storeRemoteTrack(track: RemoteTrack, pub: RemoteTrackPublication, participant: RemoteParticipant, sid: SessionId): void {
    const { Source, Kind } = this.lk!.Track;
    const uid = this.userIdOf(participant.identity);
    const identity = participant.identity;
    const media = track.mediaStreamTrack;
    if (pub.source === Source.ScreenShareAudio) {
      this.remoteScreenAudioTracks.set(identity, media);
      this.emit('remoteScreenAudioTrack', uid, media, sid);
    } else if (track.kind === Kind.Audio) {
      const stored = this.remoteStreams.get(identity);
      if (stored && stored.getAudioTracks()[0] === media) return;
      const stream = new MediaStream([media]);
      this.remoteStreams.set(identity, stream);
      this.emit('remoteStream', uid, stream, sid);
      this.setupSpeakingFromStream(uid, stream, sid, false);
    } else if (track.kind === Kind.Video && !pub.isMuted) {
      const screen = pub.source === Source.ScreenShare;
      const map = screen ? this.remoteScreenTracks : this.remoteVideoTracks;
      this.configureVideoQuality(pub);
      map.set(identity, media);
      media.addEventListener('ended', () => {
        if (map.get(identity) !== media) return;
        map.delete(identity);
        this.emit(screen ? 'remoteScreenTrackRemoved' : 'remoteVideoTrackRemoved', uid, sid);
      });
      this.emit(screen ? 'remoteScreenTrack' : 'remoteVideoTrack', uid, media, sid);
    }
  }

  protected forgetVideo(pub: { source: string; kind: string }, participant: Participant, sid: SessionId): void {
    const { Source, Kind } = this.lk!.Track;
    const uid = this.userIdOf(participant.identity);
    if (pub.source === Source.ScreenShare) {
      this.remoteScreenTracks.delete(participant.identity);
      this.emit('remoteScreenTrackRemoved', uid, sid);
    } else if (pub.source === Source.ScreenShareAudio) {
      this.remoteScreenAudioTracks.delete(participant.identity);
      this.emit('remoteScreenAudioTrackRemoved', uid, sid);
    } else if (pub.source === Source.Camera || (pub.source === Source.Unknown && pub.kind === Kind.Video)) {
      this.remoteVideoTracks.delete(participant.identity);
      this.emit('remoteVideoTrackRemoved', uid, sid);
    }
  }

  /**
   * The media server's speaking flags of one participant, followed once. Participants already in
   * the room when it connects come without a "participant connected" event, so the room's
   * "connected" installs these too.
   */
  protected followSpeaking(room: Room, participant: RemoteParticipant, sid: SessionId): void {
    if (this.speakingFollowed.has(participant)) return;
    this.speakingFollowed.add(participant);
    participant.on(this.lk!.ParticipantEvent.IsSpeakingChanged, (speaking: boolean) => {
      const uid = this.userIdOf(participant.identity);
      // The media server's flags serve only users whose audio we cannot measure ourselves.
      if (this.room === room && !this.detectsSpeaking(uid, sid)) this.emit('speaking', uid, speaking, sid);
    });
  }

  /** A remote track muted or unmuted: the room reports it for every participant, however they came. */
  protected remoteMuteChanged(pub: RemoteTrackPublication, participant: RemoteParticipant, muted: boolean, sid: SessionId): void {
    const lk = this.lk!;
    if (pub.source === lk.Track.Source.Microphone) this.emit('muteStatus', this.userIdOf(participant.identity), muted, sid);
    else if (muted) this.forgetVideo(pub, participant, sid);
    else if (pub.track && pub.kind === lk.Track.Kind.Video) this.storeRemoteTrack(pub.track as RemoteTrack, pub, participant, sid);
  }

  emitExistingRemoteStreamsForCurrentSession(): void {
    const sid = this.sessionId();
    if (sid === null) return;
    const local = this.room?.localParticipant.identity;
    const each = (map: Map<string, unknown>, event: string) => {
      for (const [identity, value] of map) {
        const uid = this.userIdOf(identity);
        if (identity !== local && uid > 0) this.emit(event, uid, value, sid);
      }
    };
    each(this.remoteStreams, 'remoteStream');
    each(this.remoteScreenAudioTracks, 'remoteScreenAudioTrack');
    each(this.remoteVideoTracks, 'remoteVideoTrack');
    each(this.remoteScreenTracks, 'remoteScreenTrack');
  }
}
