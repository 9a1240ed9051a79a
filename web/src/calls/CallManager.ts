// The media side of one voice session at a time (a guild voice channel or a direct call) on a
// LiveKit room: token, connection, microphone, the other participants and their tracks, and the
// move to another media node when the server asks or the node fails. Signalling (who rings, who is
// in a channel) belongs to the voice socket and the call flow. Every asynchronous step notes the
// epoch before it waits and stops without effect when a newer action changed it.
import type { DisconnectReason as LkDisconnectReason, LocalAudioTrack, RemoteParticipant, RemoteTrackPublication, Room, RoomOptions } from 'livekit-client';
import { upgradeToSecureUrl } from '../shell/api/addresses';
import { loadAudioSettings, type AudioSettings } from '../shell/core/mediaSettings';
import { callApi, type LiveKitTokenAnswer } from './callApi';
import { LocalMedia } from './manager/localMedia';
import { audioCaptureOptions, callError, isMoveReason, loadLiveKit, messageOf, tellMobile, type LiveKit, type MoveReason } from './manager/shared';
import { getMediaNodePingsWithin, isMultiNodeSetup, type PingMap } from './mediaNodes';

export {
  audioCaptureOptions,
  callError,
  loadLiveKit,
  setLiveKitLoaderForTests,
  type MediaSwitchPhase,
  type MoveReason,
  type VoiceUser,
} from './manager/shared';

const CHANNEL_PING_WAIT_MS = 150;
const CALL_PING_WAIT_MS = 1_200;
const MOVE_PING_WAIT_MS = 800;
const PING_REPORT_MS = 60_000;
const GRACE_MS = 4_000;
const LEAVE_GUARD_MS = 2_000;
const RETRY_DELAYS_MS = [5_000, 10_000, 20_000, 40_000, 60_000];
/** How long after a moderator lifts a mute lock the media node's late mute of it is undone. */
const LATE_NODE_MUTE_MS = 10_000;

export class CallManager extends LocalMedia {
  private currentLivekitUrl: string | null = null;
  private mediaSwitch: Promise<boolean> | null = null;
  private reconnectGraceTimer: ReturnType<typeof setTimeout> | null = null;
  private pingReportTimer: ReturnType<typeof setInterval> | null = null;
  private mediaRetryTimer: ReturnType<typeof setTimeout> | null = null;
  private mediaRetryCount = 0;
  private lastChannelConnectedAt = 0;

  // ---------------------------------------------------------------------------------------------
  // Rooms

  private roomOptions(lk: LiveKit, bitrate: number, settings: AudioSettings): RoomOptions {
    return {
      adaptiveStream: false,
      dynacast: true,
      audioCaptureDefaults: audioCaptureOptions(settings) as RoomOptions['audioCaptureDefaults'],
      audioOutput: settings.output.deviceId ? { deviceId: settings.output.deviceId } : undefined,
      videoCaptureDefaults: { resolution: { ...lk.VideoPresets.h720.resolution, frameRate: 20 } },
      publishDefaults: {
        videoCodec: 'h264',
        simulcast: true,
        videoSimulcastLayers: [new lk.VideoPreset(320, 180, 80_000, 10), new lk.VideoPreset(640, 360, 300_000, 15)],
        degradationPreference: 'maintain-resolution',
        videoEncoding: { maxBitrate: 1_200_000, maxFramerate: 20 },
        screenShareEncoding: { maxBitrate: 8_000_000, maxFramerate: 60, priority: 'medium' },
        audioPreset: { maxBitrate: bitrate },
        dtx: false,
        stopMicTrackOnMute: true,
      },
    };
  }

  private buildRoom(lk: LiveKit, bitrate: number): Room {
    const room = new lk.Room(this.roomOptions(lk, bitrate, loadAudioSettings()));
    this.installRoomListeners(room);
    return room;
  }


  private async requestToken(body: Record<string, unknown>): Promise<LiveKitTokenAnswer> {
    if (this.activeConnection === 'call' && this.currentCallId) {
      const { call_id: _c, ...extra } = body;
      return callApi.getLiveKitTokenDirectCall(this.currentCallId, extra);
    }
    if (this.activeConnection === 'channel' && this.currentChannelId !== null) {
      const { channel_id: _c, ...extra } = body;
      return callApi.getLiveKitTokenVoiceRoom(this.currentChannelId, extra);
    }
    throw new Error('No active voice session');
  }

  private static tokenExtra(pings: PingMap | null, failedNode: string | null = null): Record<string, unknown> {
    const extra: Record<string, unknown> = {};
    if (pings) extra.pings = pings;
    if (failedNode) extra.failed_node = failedNode;
    return extra;
  }

  private static readTokenAnswer(answer: LiveKitTokenAnswer): { token: string; url: string; nodeId: string | null; identityMap: Record<string, number> | null } {
    if (!answer || typeof answer.token !== 'string' || !answer.token || typeof answer.livekitUrl !== 'string' || !answer.livekitUrl) {
      throw new Error('Voice token answer without token or address');
    }
    const map = answer.identityMap && typeof answer.identityMap === 'object' ? answer.identityMap : null;
    return { token: answer.token, url: upgradeToSecureUrl(answer.livekitUrl), nodeId: typeof answer.nodeId === 'string' ? answer.nodeId : null, identityMap: map };
  }

  // ---------------------------------------------------------------------------------------------
  // Connections

  async connect(_token: string | null, userId: number, channelId: number, _observe = false, bitrateKbps = 64, startMuted = false): Promise<void> {
    if (this.connectChannelPromise && this.connectChannelTarget === channelId && this.currentChannelId === channelId && !this.pendingDisconnect) {
      await this.connectChannelPromise;
      if (this.connectedChannelId === channelId) this.emitExistingRemoteStreamsForCurrentSession();
      return;
    }
    if (!this.connectChannelPromise && this.connectedChannelId === channelId && this.room?.state === 'connected') {
      this.emitExistingRemoteStreamsForCurrentSession();
      return;
    }
    const job = this.connectChannel(userId, channelId, bitrateKbps, startMuted);
    this.connectChannelPromise = job;
    this.connectChannelTarget = channelId;
    try {
      await job;
    } finally {
      if (this.connectChannelPromise === job) {
        this.connectChannelPromise = null;
        this.connectChannelTarget = null;
      }
    }
  }

  private async connectChannel(userId: number, channelId: number, bitrateKbps: number, startMuted: boolean): Promise<void> {
    this.cleanup();
    const epoch = this.connectionEpoch;
    this.isManuallyMuted = startMuted;
    this.pendingDisconnect = false;
    this.userId = userId;
    this.currentChannelId = this.connectedChannelId = channelId;
    this.activeConnection = 'channel';
    this.emit('activeConnectionChange', 'channel');
    this.identityMap = {};

    let lk: LiveKit;
    let pings: PingMap | null;
    try {
      [lk, pings] = await Promise.all([loadLiveKit(), getMediaNodePingsWithin(CHANNEL_PING_WAIT_MS)]);
    } catch (error) {
      if (this.superseded(epoch)) return;
      this.cleanup();
      throw error;
    }
    if (this.superseded(epoch)) return;
    this.lk = lk;

    let answer: ReturnType<typeof CallManager.readTokenAnswer>;
    try {
      answer = CallManager.readTokenAnswer(await callApi.getLiveKitTokenVoiceRoom(channelId, CallManager.tokenExtra(pings)));
    } catch (error) {
      if (this.superseded(epoch)) return;
      this.cleanup();
      const message = messageOf(error);
      console.warn('[LiveKit] Ошибка получения токена:', message);
      if (/LiveKit|503|не настроен/.test(message)) throw new Error(callError('serverNotConfigured'));
      throw error;
    }
    if (this.superseded(epoch)) return;
    this.currentNodeId = answer.nodeId;
    console.debug('[LiveKit] Токен получен, подключаюсь к', answer.url, '(канал', channelId, ')');

    this.roomAudioBitrateBps = Math.min(128_000, Math.max(16_000, Math.round(bitrateKbps * 1000)));
    const room = this.buildRoom(lk, this.roomAudioBitrateBps);
    this.room = room;
    try {
      await room.connect(answer.url, answer.token, { autoSubscribe: false });
    } catch (error) {
      if (this.superseded(epoch)) {
        void room.disconnect().catch(() => {});
        return;
      }
      const message = messageOf(error);
      console.warn('[LiveKit] Ошибка подключения к', answer.url, message);
      this.cleanup();
      if (/WebSocket|connection|Failed to connect/.test(message)) throw new Error(callError('connectFailed'));
      throw error;
    }
    if (this.superseded(epoch) || this.room !== room) {
      void room.disconnect().catch(() => {});
      return;
    }
    this.currentLivekitUrl = answer.url;
    console.debug(`[LiveKit] Подключено, комната voice_${channelId}`);
    this.lastChannelConnectedAt = Date.now();
    this.startPingReports();
    this.announce();
    await this.publishMicrophoneAtStart(epoch, false);
  }

  async connectToCall(_token: string | null, userId: number, callId: string, _callType?: string): Promise<void> {
    if (this.connectedCallId === callId && this.room?.state === 'connected') return;
    this.cleanup();
    const epoch = this.connectionEpoch;
    this.pendingDisconnect = false;
    this.userId = userId;
    this.currentCallId = this.connectedCallId = callId;
    this.activeConnection = 'call';
    this.emit('activeConnectionChange', 'call');

    let room: Room | null = null;
    try {
      const [lk, pings] = await Promise.all([loadLiveKit(), getMediaNodePingsWithin(CALL_PING_WAIT_MS)]);
      if (this.superseded(epoch)) return;
      this.lk = lk;
      const answer = CallManager.readTokenAnswer(await callApi.getLiveKitTokenDirectCall(callId, CallManager.tokenExtra(pings)));
      if (this.superseded(epoch)) return;
      this.currentNodeId = answer.nodeId;
      this.identityMap = answer.identityMap ?? {};
      this.roomAudioBitrateBps = 128_000;
      room = this.buildRoom(lk, this.roomAudioBitrateBps);
      this.room = room;
      await room.connect(answer.url, answer.token, { autoSubscribe: false });
      if (this.superseded(epoch) || this.room !== room) {
        void room.disconnect().catch(() => {});
        return;
      }
      this.currentLivekitUrl = answer.url;
    } catch (error) {
      if (this.superseded(epoch)) {
        if (room) void room.disconnect().catch(() => {});
        return;
      }
      this.cleanup();
      throw error;
    }
    this.isManuallyMuted = false;
    await this.publishMicrophoneAtStart(epoch, true);
    if (!this.superseded(epoch)) this.startPingReports();
  }

  private async publishMicrophoneAtStart(epoch: number, isCall: boolean): Promise<void> {
    const room = this.room!;
    const sid = this.sessionId()!;
    if (!isCall && this.isManuallyMuted) {
      tellMobile((c) => c.updateSession?.(String(sid), this.cameraEnabled, true, false));
      this.emit('muteStatus', this.userId, true, sid);
      this.announce();
      return;
    }
    try {
      await room.localParticipant.setMicrophoneEnabled(true);
    } catch (error) {
      if (this.superseded(epoch)) return;
      this.disconnect();
      this.emit('error', messageOf(error) || callError('micFailed'));
      throw error;
    }
    if (this.superseded(epoch)) return;
    if (this.isManuallyMuted) {
      await room.localParticipant.setMicrophoneEnabled(false).catch(() => {});
    } else {
      await this.applyAudioConstraints();
    }
    tellMobile((c) => c.updateSession?.(String(sid), this.cameraEnabled, this.isManuallyMuted, isCall));
    this.announce();
  }

  // ---------------------------------------------------------------------------------------------
  // Mute

  /**
   * A moderator's mute reaches this client twice: as the lock, on which it mutes itself, and as the
   * media node muting its microphone, on the node's own socket. The node's may come after the lock
   * was lifted and would mute the member again; for a while after a lift such a mute is undone.
   */
  private muteLocked = false;
  private lockLiftedAt = 0;

  /** Told by the view whether a moderator's mute lock is on. */
  setModeratorMute(locked: boolean): void {
    if (locked === this.muteLocked) return;
    this.muteLocked = locked;
    this.lockLiftedAt = locked ? 0 : Date.now();
  }

  async setMuted(muted: boolean): Promise<void> {
    this.isManuallyMuted = muted;
    const sid = this.sessionId();
    if (sid !== null) tellMobile((c) => c.updateSession?.(String(sid), this.cameraEnabled, muted, this.activeConnection === 'call'));
    const room = this.room;
    if (!room) return;
    try {
      await room.localParticipant.setMicrophoneEnabled(!muted);
      if (!muted && this.room === room) await this.applyAudioConstraints();
      this.applyTransmitGate();
      this.emit('muteStatus', this.userId, muted, this.sessionId());
      this.announce();
    } catch (error) {
      console.warn('[LiveKit] setMuted failed', error);
      // A room replaced meanwhile (a move to another node) took the choice when it connected:
      // the old room's failure says nothing about the new one.
      if (this.room !== room) return;
      this.isManuallyMuted = !muted;
      this.emit('muteStatus', this.userId, !room.localParticipant.isMicrophoneEnabled, this.sessionId());
      this.announce();
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Leaving and clean-up

  leaveChannel(force = false): void {
    if (this.currentChannelId === null && this.connectChannelTarget === null) return;
    if (!force && this.lastChannelConnectedAt > 0) {
      const elapsedMs = Date.now() - this.lastChannelConnectedAt;
      if (elapsedMs < LEAVE_GUARD_MS) {
        console.warn('[LiveKit] leaveChannel() ignored: called too early after connect', { elapsedMs });
        return;
      }
    }
    this.pendingDisconnect = true;
    this.cleanup();
  }

  leaveCall(): void {
    if (this.currentCallId === null) return;
    this.pendingDisconnect = true;
    this.cleanup();
  }

  disconnect(): void {
    console.warn('[LiveKit] disconnect() called', {
      currentChannelId: this.currentChannelId,
      connectedChannelId: this.connectedChannelId,
      roomState: this.room ? this.room.state : 'none',
      activeConnection: this.activeConnection,
    });
    console.warn('[LiveKit] disconnect() call stack', new Error().stack);
    this.pendingDisconnect = true;
    this.cleanup();
  }

  private cleanup(): void {
    const sid = this.sessionId();
    this.connectionEpoch++;
    this.lockLiftedAt = 0;
    this.clearReconnectGrace();
    this.stopPingReports();
    this.clearMediaRetry();
    this.currentNodeId = null;
    this.currentLivekitUrl = null;
    if (sid !== null) tellMobile((c) => c.stopSession?.(String(sid)));
    const sharing = this.screenShareEnabled;
    this.stopAllSpeaking();
    this.forgetRemoteMedia();
    this.diagnostics.reset();
    this.cameraEndTrack = null;
    for (const t of this.screenShareStream?.getTracks() ?? []) t.stop();
    this.screenShareStream = null;
    this.screenShareOptions = null;
    this.screenShareViewers.clear();
    this.remoteVolumes.clear();
    this.cameraEnabled = false;
    this.screenShareEnabled = false;
    // Only the instance holding a share stops the native capture: a moderator's move connects the
    // channel instance while a direct call may be sharing.
    if (sharing) {
      try {
        CallManager.stopNativeScreenCapture();
      } catch {
        // The capture side is optional.
      }
    }
    const room = this.room;
    if (room) {
      room.removeAllListeners();
      this.room = null;
      void Promise.resolve()
        .then(() => room.disconnect())
        .catch(() => {});
    }
    this.currentChannelId = this.connectedChannelId = null;
    this.currentCallId = this.connectedCallId = null;
    this.activeConnection = null;
    this.isManuallyMuted = false;
    this.lastChannelConnectedAt = 0;
    if (sid !== null) this.emit('disconnected', sid);
  }


  private installRoomListeners(room: Room): void {
    const lk = this.lk!;
    const { RoomEvent } = lk;
    const { Source } = lk.Track;
    const sid = this.sessionId()!;
    const current = () => this.room === room;

    room.on(RoomEvent.TrackPublished, (_pub, participant) => {
      if (!current()) return;
      this.syncParticipantSubscriptions(participant);
      this.announce();
    });
    // A share that stops or pauses is no longer watched: its viewers start again from the prompt.
    const dropViewers = (pub: RemoteTrackPublication, participant: RemoteParticipant) => {
      if (pub.source !== Source.ScreenShare) return;
      const uid = this.userIdOf(participant.identity);
      for (const set of this.screenShareViewers.values()) set.delete(uid);
      this.syncParticipantSubscriptions(participant);
    };
    const removed = (pub: RemoteTrackPublication, participant: RemoteParticipant) => {
      if (!current()) return;
      dropViewers(pub, participant);
      if (pub.kind === lk.Track.Kind.Video) this.forgetVideo(pub, participant, sid);
      this.announce();
    };
    room.on(RoomEvent.TrackUnpublished, removed);
    room.on(RoomEvent.TrackMuted, (pub, participant) => {
      if (!current()) return;
      if (participant === room.localParticipant) {
        this.localMuteChanged(pub.source, true);
        this.announce();
        return;
      }
      dropViewers(pub as RemoteTrackPublication, participant as RemoteParticipant);
      this.remoteMuteChanged(pub as RemoteTrackPublication, participant as RemoteParticipant, true, sid);
      this.announce();
    });
    room.on(RoomEvent.TrackUnmuted, (pub, participant) => {
      if (!current()) return;
      if (participant === room.localParticipant) this.localMuteChanged(pub.source, false);
      else this.remoteMuteChanged(pub as RemoteTrackPublication, participant as RemoteParticipant, false, sid);
      this.announce();
    });
    room.on(RoomEvent.ParticipantMetadataChanged, () => current() && this.announce());
    room.on(RoomEvent.ParticipantConnected, (participant) => {
      if (!current()) return;
      this.syncParticipantSubscriptions(participant);
      this.emit('userJoined', this.voiceUserOf(participant), sid);
      this.followSpeaking(room, participant, sid);
    });
    room.on(RoomEvent.ParticipantDisconnected, (participant) => {
      if (!current()) return;
      const uid = this.userIdOf(participant.identity);
      for (const set of this.screenShareViewers.values()) set.delete(uid);
      this.stopSpeaking(uid, sid);
      for (const media of [this.remoteVideoTracks.get(participant.identity), this.remoteScreenTracks.get(participant.identity)]) this.releaseVideoQuality(media);
      for (const map of [this.remoteStreams, this.remoteVideoTracks, this.remoteScreenTracks, this.remoteScreenAudioTracks, this.remoteVolumes]) map.delete(participant.identity);
      this.emit('userLeft', uid, sid);
    });
    room.on(RoomEvent.ActiveSpeakersChanged, (speakers) => {
      if (!current() || this.pendingDisconnect) return;
      this.emit('activeSpeakers', speakers.map((p) => this.userIdOf(p.identity)).filter((id) => id > 0), sid);
    });
    room.on(RoomEvent.TrackSubscribed, (track, pub, participant) => {
      if (!current() || !this.isWanted(pub, participant)) return;
      this.storeRemoteTrack(track, pub, participant, sid);
    });
    room.on(RoomEvent.TrackUnsubscribed, (track, pub, participant) => {
      if (!current()) return;
      this.releaseVideoQuality(track.mediaStreamTrack);
      if (pub.source === Source.ScreenShareAudio) {
        this.remoteScreenAudioTracks.delete(participant.identity);
        this.emit('remoteScreenAudioTrackRemoved', this.userIdOf(participant.identity), sid);
      } else if (track.kind === lk.Track.Kind.Audio) {
        this.stopSpeaking(this.userIdOf(participant.identity), sid);
        this.remoteStreams.delete(participant.identity);
      } else this.forgetVideo(pub, participant, sid);
    });
    room.on(RoomEvent.LocalTrackPublished, (pub) => {
      if (!current() || pub.source !== Source.Microphone) return;
      const track = pub.track as LocalAudioTrack | undefined;
      this.applyTransmitGate(track);
      void this.applyNoiseProcessor();
      this.startOwnSpeaking(track, sid);
      // A new device or an unmute restarts the capture: the gate and the detector follow it.
      track?.on(lk.TrackEvent.Restarted, () => {
        if (!current() || this.micTrack() !== track) return;
        this.applyTransmitGate(track);
        this.startOwnSpeaking(track, sid);
      });
    });
    room.on(RoomEvent.LocalTrackUnpublished, (pub) => {
      if (!current()) return;
      if (pub.source === Source.Microphone) this.stopSpeaking(this.userId, sid);
      else if (pub.source === Source.ScreenShare && this.screenShareEnabled && !room.localParticipant.isScreenShareEnabled) {
        this.screenShareEnabled = false;
        this.stopShareTracks();
        this.emit('screenShareEnded', sid);
      } else if (pub.source === Source.Camera && this.cameraEnabled && !room.localParticipant.isCameraEnabled && !this.isDisablingCamera) {
        this.cameraEnabled = false;
        this.emit('cameraEnded', sid);
      }
      this.announce();
    });
    room.localParticipant.on(lk.ParticipantEvent.IsSpeakingChanged, (speaking: boolean) => {
      if (current() && !this.detectsSpeaking(this.userId, sid)) this.emit('speaking', this.userId, speaking, sid);
    });
    room.on(RoomEvent.Connected, () => {
      if (!current()) return;
      this.announce();
      for (const p of room.remoteParticipants.values()) {
        this.followSpeaking(room, p, sid);
        this.syncParticipantSubscriptions(p);
        for (const pub of p.trackPublications.values()) {
          if (pub.kind === lk.Track.Kind.Video && pub.isSubscribed && !pub.isMuted && pub.track) this.storeRemoteTrack(pub.track, pub, p, sid);
        }
      }
    });
    // A lost signal socket first tries a resume ("signalReconnecting"), then a full rejoin
    // ("reconnecting"): a node that died is left from either once the grace runs out.
    const reconnecting = () => room.state === 'reconnecting' || room.state === 'signalReconnecting';
    const startGrace = () => {
      if (!current() || this.reconnectGraceTimer !== null) return;
      this.emit('connectionState', 'reconnecting', sid);
      this.reconnectGraceTimer = setTimeout(() => {
        this.reconnectGraceTimer = null;
        if (this.room === room && reconnecting()) void this.switchMediaNode('unreachable');
      }, GRACE_MS);
    };
    room.on(RoomEvent.SignalReconnecting, startGrace);
    room.on(RoomEvent.Reconnecting, startGrace);
    room.on(RoomEvent.Reconnected, () => {
      if (!current()) return;
      this.clearReconnectGrace();
      // A full rejoin fills the participants in again without "participant connected".
      for (const p of room.remoteParticipants.values()) this.followSpeaking(room, p, sid);
      this.syncAllSubscriptions();
      this.emit('connectionState', 'connected', sid);
      this.announce();
    });
    room.on(RoomEvent.Disconnected, (reason?: LkDisconnectReason) => {
      if (!current()) return;
      this.clearReconnectGrace();
      if (!this.pendingDisconnect && isMoveReason(reason as number | undefined)) {
        void this.switchMediaNode('disconnected').then((ok) => {
          if (!ok && this.room === room) this.loseSession();
        });
      } else {
        this.cleanup();
      }
    });
    for (const p of room.remoteParticipants.values()) this.followSpeaking(room, p, sid);
  }

  /** No node can carry the session: the views hear why before it ends. */
  private loseSession(): void {
    const sid = this.sessionId();
    if (sid !== null) this.emit('sessionLost', sid);
    console.warn('[LiveKit] Сессия завершена: ни один голосовой узел недоступен');
    this.cleanup();
  }

  /** The old room can no longer end or change the session. */
  private static detach(room: Room): void {
    room.removeAllListeners();
    for (const p of room.remoteParticipants.values()) p.removeAllListeners();
    room.localParticipant.removeAllListeners();
  }

  private localMuteChanged(source: string, muted: boolean): void {
    if (source !== this.lk!.Track.Source.Microphone || this.pendingDisconnect || this.isDisablingCamera) return;
    if (muted && !this.isManuallyMuted && this.lockLiftedAt && Date.now() - this.lockLiftedAt < LATE_NODE_MUTE_MS) {
      // Not asked for here, and the lock it carries out is gone: the member stays as they chose.
      this.lockLiftedAt = 0;
      void this.setMuted(false);
      return;
    }
    this.isManuallyMuted = muted;
    const sid = this.sessionId();
    if (sid === null) return;
    tellMobile((c) => c.updateSession?.(String(sid), this.cameraEnabled, muted, this.activeConnection === 'call'));
    this.emit('muteStatus', this.userId, muted, sid);
  }



  // ---------------------------------------------------------------------------------------------
  // Media nodes

  startPingReports(): void {
    this.stopPingReports();
    const report = () => void this.reportPings();
    report();
    this.pingReportTimer = setInterval(report, PING_REPORT_MS);
  }

  stopPingReports(): void {
    if (this.pingReportTimer !== null) clearInterval(this.pingReportTimer);
    this.pingReportTimer = null;
  }

  private async reportPings(): Promise<void> {
    const session = this.activeConnection === 'call' && this.currentCallId ? { call_id: this.currentCallId } : this.currentChannelId !== null ? { channel_id: this.currentChannelId } : null;
    if (!session) return;
    const epoch = this.connectionEpoch;
    const pings = await getMediaNodePingsWithin(CALL_PING_WAIT_MS).catch(() => null);
    if (!pings || !isMultiNodeSetup() || epoch !== this.connectionEpoch) return;
    try {
      const answer = await callApi.reportMediaPings(session, pings);
      const nodeId = answer && typeof answer.node_id === 'string' ? answer.node_id : null;
      if (epoch === this.connectionEpoch && nodeId && this.currentNodeId && nodeId !== this.currentNodeId && this.room && !this.mediaSwitch) {
        void this.switchMediaNode('server');
      }
    } catch {
      // A failed report changes nothing; the next one comes in a minute.
    }
  }

  handleMediaNodeChange(notice: unknown): void {
    if (!notice || typeof notice !== 'object') return;
    const n = notice as Record<string, unknown>;
    const applies =
      (this.activeConnection === 'channel' && n.channel_id !== undefined && n.channel_id !== null && Number(n.channel_id) === this.currentChannelId) ||
      (this.activeConnection === 'call' && n.call_id !== undefined && n.call_id !== null && String(n.call_id) === this.currentCallId);
    const nodeId = typeof n.node_id === 'string' ? n.node_id : null;
    if (!applies || !this.room || !nodeId) return;
    if (nodeId !== this.currentNodeId || this.mediaSwitch) void this.switchMediaNode('server');
  }

  clearReconnectGrace(): void {
    if (this.reconnectGraceTimer !== null) clearTimeout(this.reconnectGraceTimer);
    this.reconnectGraceTimer = null;
  }

  clearMediaRetry(): void {
    if (this.mediaRetryTimer !== null) clearTimeout(this.mediaRetryTimer);
    this.mediaRetryTimer = null;
    this.mediaRetryCount = 0;
  }

  scheduleMediaRetry(): void {
    if (this.mediaRetryTimer !== null || !this.room) return;
    const delay = RETRY_DELAYS_MS[Math.min(this.mediaRetryCount, RETRY_DELAYS_MS.length - 1)]!;
    this.mediaRetryCount++;
    if (this.mediaRetryCount === 3) this.emit('error', callError('mediaRetryWarning'));
    const epoch = this.connectionEpoch;
    this.mediaRetryTimer = setTimeout(() => {
      this.mediaRetryTimer = null;
      if (epoch === this.connectionEpoch && !this.pendingDisconnect && this.room) void this.switchMediaNode('server');
    }, delay);
  }

  async switchMediaNode(reason: MoveReason): Promise<boolean> {
    if (this.mediaSwitch) {
      const noted = this.room;
      const result = await this.mediaSwitch;
      if (!(reason === 'disconnected' && this.room === noted && noted?.state === 'disconnected')) return result;
    }
    if (this.mediaSwitch) return this.mediaSwitch;
    const move = this.moveProper(reason);
    this.mediaSwitch = move;
    try {
      return await move;
    } finally {
      if (this.mediaSwitch === move) this.mediaSwitch = null;
    }
  }

  private async waitForRemoteAudio(room: Room, waitMs: number): Promise<void> {
    const end = Date.now() + waitMs;
    const ready = () =>
      [...room.remoteParticipants.values()].every((p) =>
        [...p.trackPublications.values()].every((pub) => pub.source !== this.lk!.Track.Source.Microphone || pub.isMuted || (pub.isSubscribed && !!pub.track)),
      );
    while (this.room === room && !ready() && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  }

  private async moveProper(reason: MoveReason): Promise<boolean> {
    const oldRoom = this.room;
    const sid = this.sessionId();
    const epoch = this.connectionEpoch;
    const lk = this.lk;
    if (!oldRoom || sid === null || this.pendingDisconnect || !this.activeConnection || !lk) return false;
    const superseded = () => this.superseded(epoch) || this.room !== oldRoom;
    const failedNode = reason !== 'server' && this.currentNodeId ? this.currentNodeId : null;
    this.emit('mediaNodeSwitch', 'switching', sid);

    // A rescue (the room is lost or does not come back) leaves the dead room at once: its own
    // rejoin, landing after ours on a restarted node, would push ours out as a duplicate identity.
    // What it sends is noted first, since leaving unpublishes it.
    const rescue = reason !== 'server';
    const carriedEarly = rescue ? this.noteLocalMedia(oldRoom) : null;
    if (rescue) {
      this.emit('connectionState', 'reconnecting', sid);
      CallManager.detach(oldRoom);
      void oldRoom.disconnect(false).catch(() => {});
    }
    const attempts = rescue ? 3 : 1;
    let newRoom: Room | null = null;
    let answer: ReturnType<typeof CallManager.readTokenAnswer> | null = null;
    for (let n = 0; n < attempts && !newRoom; n++) {
      if (n > 0) {
        await new Promise((r) => setTimeout(r, n * 1_500));
        if (superseded()) return false;
      }
      const pings = await getMediaNodePingsWithin(MOVE_PING_WAIT_MS);
      if (superseded()) return false;
      let next: ReturnType<typeof CallManager.readTokenAnswer>;
      try {
        next = CallManager.readTokenAnswer(await this.requestToken(CallManager.tokenExtra(pings, failedNode)));
      } catch {
        console.warn('[LiveKit] Не удалось получить токен для переезда на другой узел');
        continue;
      }
      if (superseded()) return false;
      if (next.url === this.currentLivekitUrl && !rescue) {
        this.clearMediaRetry();
        this.emit('mediaNodeSwitch', 'unchanged', sid);
        return true;
      }
      const candidate = new lk.Room(this.roomOptions(lk, this.roomAudioBitrateBps, loadAudioSettings()));
      try {
        await candidate.connect(next.url, next.token, { autoSubscribe: false });
      } catch {
        void candidate.disconnect().catch(() => {});
        console.warn('[LiveKit] Не удалось подключиться к узлу', next.url);
        if (superseded()) return false;
        continue;
      }
      newRoom = candidate;
      answer = next;
    }
    if (!newRoom || !answer) {
      if (!superseded()) {
        this.emit('mediaNodeSwitch', 'failed', sid);
        if (rescue) this.loseSession();
        else this.scheduleMediaRetry();
      }
      return false;
    }
    if (superseded()) {
      void newRoom.disconnect().catch(() => {});
      return false;
    }

    const carried = carriedEarly ?? this.noteLocalMedia(oldRoom);
    const oldVideoUsers = [...this.remoteVideoTracks.keys()].map((id) => this.userIdOf(id));
    const oldScreenUsers = [...this.remoteScreenTracks.keys()].map((id) => this.userIdOf(id));

    // Switch over: the old room's handlers go first so its end cannot end the session.
    CallManager.detach(oldRoom);
    this.room = newRoom;
    this.currentLivekitUrl = answer.url;
    this.currentNodeId = answer.nodeId;
    if (answer.identityMap) this.identityMap = answer.identityMap;
    this.stopAllSpeaking();
    this.forgetRemoteMedia();
    this.installRoomListeners(newRoom);
    this.clearMediaRetry();
    if (carried.shareWithoutStream) this.dropDeadShare();
    this.announce();
    this.syncAllSubscriptions();

    try {
      if (!this.isManuallyMuted) {
        await newRoom.localParticipant.setMicrophoneEnabled(true);
        if (this.room === newRoom) await this.applyAudioConstraints();
      }
      await this.waitForRemoteAudio(newRoom, 1_500);
    } catch {
      console.warn('[LiveKit] Микрофон после переезда не включился');
    }
    void oldRoom.disconnect(false).catch(() => {});
    carried.oldMic?.stop();
    carried.oldCamera?.stop();

    if (this.superseded(epoch) || this.room !== newRoom) return false;
    if (newRoom.localParticipant.isMicrophoneEnabled === this.isManuallyMuted) {
      await newRoom.localParticipant.setMicrophoneEnabled(!this.isManuallyMuted).catch(() => {});
    }
    await this.republishLocalMedia(carried);
    if (this.room !== newRoom) return false;
    for (const uid of oldVideoUsers) {
      if (!this.getRemoteVideoTrack(uid) && !this.participantFor(uid)) this.emit('remoteVideoTrackRemoved', uid, sid);
    }
    for (const uid of oldScreenUsers) {
      if (!this.getRemoteScreenTrack(uid) && !this.participantFor(uid)) this.emit('remoteScreenTrackRemoved', uid, sid);
    }
    this.emit('muteStatus', this.userId, this.isManuallyMuted, sid);
    this.announce();
    this.emit('mediaNodeSwitch', 'switched', sid);
    this.emit('connectionState', 'connected', sid);
    console.info('[LiveKit] Переезд на голосовой узел', answer.nodeId ?? answer.url, '— причина:', reason);
    return true;
  }
}
