// The media side of one voice session at a time (a guild voice channel or a direct call) on a
// LiveKit room: token, connection, microphone, the other participants and their tracks, and the
// move to another media node when the server asks or the node fails. Signalling (who rings, who is
// in a channel) belongs to the voice socket and the call flow. Every asynchronous step notes the
// epoch before it waits and stops without effect when a newer action changed it.
import type {
  DisconnectReason as LkDisconnectReason,
  LocalAudioTrack,
  LocalTrackPublication,
  LocalVideoTrack,
  Participant,
  RemoteParticipant,
  RemoteTrack,
  RemoteTrackPublication,
  Room,
  RoomOptions,
  TrackPublishOptions,
} from 'livekit-client';
import { upgradeToSecureUrl } from '../shell/api/addresses';
import { cameraSwitchCandidates, facingFromLabel, isMobileUserAgent, type FacingMode } from '../shell/core/cameraSwitch';
import { loadAudioSettings, loadVideoSettings, saveVideoSettings, type AudioSettings } from '../shell/core/mediaSettings';
import type { ScreenSharePublishOptions } from '../shell/screenShare/presets';
import { screenShareCapture } from '../shell/screenShare/seam';
import { callApi, type LiveKitTokenAnswer } from './callApi';
import { collectStatsReports, ConnectionStatsSampler, EMPTY_STATS, type ConnectionStatsSample, type StatsRoom } from './media/connectionStats';
import { preloadRnnoise, RNNOISE_PROCESSOR_NAME, RNNOISE_SAMPLE_RATE, RnnoiseProcessor } from './media/rnnoise';
import { followTransmitGate, transmitGate } from './media/transmitGate';
import { VideoDisplayRegistry } from './media/videoDisplayRegistry';
import { LOCAL_VAD_OPTIONS, REMOTE_VAD_OPTIONS, startSpeakingDetector, type SpeakingDetectorHandle } from './media/voiceActivity';
import { getMediaNodePingsWithin, isMultiNodeSetup, type PingMap } from './mediaNodes';

type LiveKit = typeof import('livekit-client');
type SessionId = number | string;
type Listener = (...args: never[]) => void;

export interface VoiceUser {
  id: number;
  email: string;
  username: string | null;
  display_name: string | null;
  avatar_url: string | null;
  banner_url: string | null;
  muted: boolean;
  camera_on: boolean;
  streaming: boolean;
  active: boolean;
}

export type MediaSwitchPhase = 'switching' | 'unchanged' | 'failed' | 'switched';
export type MoveReason = 'server' | 'unreachable' | 'disconnected';

export const TOKEN_NOT_CONFIGURED = 'Голосовой сервер (LiveKit) не настроен или недоступен. Проверьте LIVEKIT_* в .env на API-сервере.';
export const CONNECT_FAILED =
  'Не удалось подключиться к голосовому серверу. Проверьте: 1) LIVEKIT_URL в .env API указывает на ваш сервер LiveKit (Ubuntu); 2) порт 7880 открыт; 3) ключи API совпадают с livekit.yaml.';
export const MIC_FAILED = 'Не удалось включить микрофон';
export const MEDIA_RETRY_WARNING = 'Не удаётся подключиться к новому голосовому серверу канала: остальные участники вас могут не слышать. Пробуем снова.';
export const CAMERA_FAILED = 'Не удалось включить камеру';
export const CAMERA_CHOICE_FAILED = 'Не удалось выбрать камеру';
export const CAMERA_FLIP_FAILED = 'Не удалось переключить камеру';
export const SCREEN_SHARE_FAILED = 'Не удалось начать демонстрацию экрана';
export const UNCLEAN_SCREEN_AUDIO =
  'Звук экрана не передаётся: браузер не умеет исключать из него голоса звонка, и собеседники слышали бы себя. Обновите браузер или покажите вкладку со звуком.';

const CAMERA_MAX_BITRATE = 1_200_000;
const CAMERA_FRAMERATE = 20;
const CAMERA_CAPTURE = { resolution: { width: 1280, height: 720, frameRate: CAMERA_FRAMERATE } };
const SHARE_MAX_BITRATE = 8_000_000;
const SHARE_MAX_FRAMERATE = 60;
const NOISE_CHANGE_BOUND_MS = 5_000;

interface StreamMarkers {
  __tuvimoNativeCapture?: boolean;
  __tuvimoNativeLoopback?: boolean;
  __tuvimoOwnAudioRestricted?: boolean;
}

/** The capture track under a processor: the library's own track answers the processed one while a processor runs. */
function rawTrackOf(track: LocalAudioTrack | undefined): MediaStreamTrack | undefined {
  if (!track) return undefined;
  return (track as unknown as { _mediaStreamTrack?: MediaStreamTrack })._mediaStreamTrack ?? track.mediaStreamTrack;
}

const reportedFacing = (media: MediaStreamTrack | undefined): FacingMode | null => {
  const f = media?.getSettings?.().facingMode;
  return f === 'user' || f === 'environment' ? f : null;
};

const CHANNEL_PING_WAIT_MS = 150;
const CALL_PING_WAIT_MS = 1_200;
const MOVE_PING_WAIT_MS = 800;
const PING_REPORT_MS = 60_000;
const GRACE_MS = 4_000;
const LEAVE_GUARD_MS = 2_000;
const RETRY_DELAYS_MS = [5_000, 10_000, 20_000, 40_000, 60_000];
const MOVE_REASON_NAMES = ['UNKNOWN_REASON', 'SERVER_SHUTDOWN', 'STATE_MISMATCH', 'JOIN_FAILURE', 'MIGRATION', 'SIGNAL_CLOSE', 'CONNECTION_TIMEOUT', 'MEDIA_FAILURE'] as const;

// The library is imported on first use and kept; a failed import is forgotten so the next try imports again.
let livekitImport: Promise<LiveKit> | null = null;
let livekitLoader: () => Promise<LiveKit> = () => import('livekit-client');
let moveReasons: Set<number> = new Set();

export function loadLiveKit(): Promise<LiveKit> {
  if (!livekitImport) {
    livekitImport = livekitLoader().then(
      (lk) => {
        moveReasons = new Set(MOVE_REASON_NAMES.map((n) => (lk.DisconnectReason as unknown as Record<string, number>)[n]).filter((v) => typeof v === 'number'));
        return lk;
      },
      (error: unknown) => {
        livekitImport = null;
        throw error;
      },
    );
  }
  return livekitImport;
}

/** Tests hand in a scripted double of the library. */
export function setLiveKitLoaderForTests(loader: (() => Promise<LiveKit>) | null): void {
  livekitLoader = loader ?? (() => import('livekit-client'));
  livekitImport = null;
}

interface MobileCalls {
  updateSession?(sessionId: string, cameraOn: boolean, muted: boolean, isDirectCall: boolean): void;
  stopSession?(sessionId: string): void;
}

function mobileCalls(): MobileCalls | null {
  const w = typeof window !== 'undefined' ? (window as Window & { TuvimoCalls?: MobileCalls }) : null;
  return w?.TuvimoCalls ?? null;
}

function tellMobile(fn: (calls: MobileCalls) => void): void {
  try {
    const calls = mobileCalls();
    if (calls) fn(calls);
  } catch {
    // The mobile shell's bridge is optional; its failures never touch the call.
  }
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Capture options from the audio settings: exactly the chosen device, the capture's own processing switches. */
export function audioCaptureOptions(settings: AudioSettings): Record<string, unknown> {
  const input = settings.input;
  return {
    ...(input.deviceId ? { deviceId: { exact: input.deviceId } } : {}),
    echoCancellation: input.echoCancellation !== 'off',
    noiseSuppression: input.noiseSuppression === 'normal',
    autoGainControl: input.autoGainControl === 'on',
    channelCount: 1,
  };
}

export class CallManager {
  private lk: LiveKit | null = null;
  private room: Room | null = null;
  private userId = 0;
  private currentChannelId: number | null = null;
  private connectedChannelId: number | null = null;
  private currentCallId: string | null = null;
  private connectedCallId: string | null = null;
  private activeConnection: 'channel' | 'call' | null = null;
  private identityMap: Record<string, number> = {};
  private isManuallyMuted = false;
  private cameraEnabled = false;
  private screenShareEnabled = false;
  private readonly remoteStreams = new Map<string, MediaStream>();
  private readonly remoteVideoTracks = new Map<string, MediaStreamTrack>();
  private readonly remoteScreenTracks = new Map<string, MediaStreamTrack>();
  private readonly remoteScreenAudioTracks = new Map<string, MediaStreamTrack>();
  private readonly screenShareViewers = new Map<string, Set<number>>();
  private readonly remoteVolumes = new Map<string, { microphone: number; screenShare: number }>();
  private readonly listeners = new Map<string, Set<Listener>>();
  private roomAudioBitrateBps = 64_000;
  private currentNodeId: string | null = null;
  private currentLivekitUrl: string | null = null;
  private mediaSwitch: Promise<boolean> | null = null;
  private reconnectGraceTimer: ReturnType<typeof setTimeout> | null = null;
  private pingReportTimer: ReturnType<typeof setInterval> | null = null;
  private mediaRetryTimer: ReturnType<typeof setTimeout> | null = null;
  private mediaRetryCount = 0;
  private connectionEpoch = 0;
  private pendingDisconnect = false;
  private connectChannelPromise: Promise<void> | null = null;
  private connectChannelTarget: number | null = null;
  private lastChannelConnectedAt = 0;

  private noiseContext: AudioContext | null = null;
  private noiseQueue: Promise<void> = Promise.resolve();
  private readonly disposeTransmitGate: () => void;
  readonly diagnostics = new ConnectionStatsSampler();
  private readonly speakingDetectionCleanups = new Map<string, SpeakingDetectorHandle>();
  private readonly cameraQualityCleanups = new Map<MediaStreamTrack, () => void>();
  private cameraFacingMode: FacingMode = 'user';
  private isDisablingCamera = false;
  private cameraSwitching = false;
  private cameraSettingsPending = false;
  private cameraSettingsTask: Promise<void> = Promise.resolve();
  private cameraEndTrack: MediaStreamTrack | null = null;
  private screenShareStream: MediaStream | null = null;
  private screenShareOptions: ScreenSharePublishOptions | null = null;

  /** Asked by clean-up to stop a native screen capture; only the instance holding a share asks. */
  static stopNativeScreenCapture: () => void = () => screenShareCapture().stopNativeScreenCapture();

  constructor() {
    // The gate answers at once and on every change; the sent track follows it.
    this.disposeTransmitGate = followTransmitGate(() => this.applyTransmitGate());
  }

  /** Stops following the transmit gate (a manager that is thrown away). */
  dispose(): void {
    this.disposeTransmitGate();
  }

  // ---------------------------------------------------------------------------------------------
  // Events

  on(event: string, listener: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => this.off(event, listener);
  }

  off(event: string, listener: Listener): void {
    this.listeners.get(event)?.delete(listener);
  }

  private emit(event: string, ...args: unknown[]): void {
    for (const fn of [...(this.listeners.get(event) ?? [])]) {
      try {
        (fn as (...a: unknown[]) => void)(...args);
      } catch (error) {
        console.error('[LiveKit] listener failed:', event, error);
      }
    }
  }

  private sessionId(): SessionId | null {
    return this.activeConnection === 'call' ? this.currentCallId : this.activeConnection === 'channel' ? this.currentChannelId : null;
  }

  private announce(): void {
    const sid = this.sessionId();
    if (sid !== null) this.emit('usersUpdate', this.getConnectedUsers(), sid);
  }

  // ---------------------------------------------------------------------------------------------
  // Identities

  private userIdOf(identity: string): number {
    const mapped = this.identityMap[identity];
    if (typeof mapped === 'number') return mapped;
    const m = /^\d+/.exec(identity);
    return m ? Number(m[0]) : 0;
  }

  private participantFor(userId: number): RemoteParticipant | undefined {
    if (!this.room) return undefined;
    for (const p of this.room.remoteParticipants.values()) if (this.userIdOf(p.identity) === userId) return p;
    return undefined;
  }

  private identityFor(userId: number): string {
    return this.participantFor(userId)?.identity ?? String(userId);
  }

  private voiceUserOf(p: Participant): VoiceUser {
    let meta: Record<string, unknown> = {};
    try {
      const parsed: unknown = p.metadata ? JSON.parse(p.metadata) : {};
      if (parsed && typeof parsed === 'object') meta = parsed as Record<string, unknown>;
    } catch {
      meta = {};
    }
    const text = (v: unknown) => (typeof v === 'string' ? v : null);
    const lk = this.lk!;
    return {
      id: this.userIdOf(p.identity),
      email: '',
      username: text(meta.username),
      display_name: p.name ?? null,
      avatar_url: text(meta.avatar_url),
      banner_url: text(meta.banner_url),
      muted: !p.isMicrophoneEnabled,
      camera_on: p.isCameraEnabled,
      streaming: !!p.getTrackPublication(lk.Track.Source.ScreenShare) && !p.getTrackPublication(lk.Track.Source.ScreenShare)?.isMuted,
      active: true,
    };
  }

  // ---------------------------------------------------------------------------------------------
  // Lookups

  getActiveConnection(): 'channel' | 'call' | null {
    return this.activeConnection;
  }

  getConnectedChannelId(): number | null {
    return this.connectedChannelId;
  }

  getConnectedCallId(): string | null {
    return this.connectedCallId;
  }

  getCurrentNodeId(): string | null {
    return this.currentNodeId;
  }

  isMuted(): boolean {
    return this.isManuallyMuted;
  }

  isCameraEnabled(): boolean {
    return this.cameraEnabled;
  }

  isScreenShareEnabled(): boolean {
    return this.screenShareEnabled;
  }

  isChannelConnecting(channelId: number): boolean {
    return this.connectChannelPromise !== null && this.connectChannelTarget === channelId && !this.pendingDisconnect;
  }

  private otherSession(sessionId?: SessionId): boolean {
    return sessionId !== undefined && sessionId !== null && String(sessionId) !== String(this.sessionId());
  }

  getConnectedUsers(sessionId?: SessionId): VoiceUser[] {
    if (this.otherSession(sessionId) || !this.room || !this.lk) return [];
    const out: VoiceUser[] = [];
    const local = this.room.localParticipant;
    if (local && this.userId) {
      out.push({ ...this.voiceUserOf(local), id: this.userId, muted: this.isManuallyMuted, camera_on: this.cameraEnabled, streaming: this.screenShareEnabled });
    }
    for (const p of this.room.remoteParticipants.values()) out.push(this.voiceUserOf(p));
    return out;
  }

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
      const text = localStorage.getItem(CallManager.volumeStorageKey(userId));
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
      localStorage.setItem(CallManager.volumeStorageKey(userId), JSON.stringify(record));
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
  // Microphone processing: capture constraints from the audio settings, RNNoise as a track
  // processor, and the transmit gate on the track that is actually sent.

  private micTrack(): LocalAudioTrack | undefined {
    if (!this.room || !this.lk) return undefined;
    return this.room.localParticipant.getTrackPublication(this.lk.Track.Source.Microphone)?.track as LocalAudioTrack | undefined;
  }

  async applyAudioConstraints(settings: AudioSettings = loadAudioSettings()): Promise<void> {
    if (!this.room) return;
    const track = this.micTrack();
    const { deviceId: _device, ...constraints } = audioCaptureOptions(settings);
    await this.applyCaptureProcessing(track, constraints as MediaTrackConstraints);
    await this.applyNoiseProcessor(settings);
  }

  /**
   * The browser's own processing on the raw capture. Chromium keeps a live track's processing as
   * it was opened whatever applyConstraints answers, so a capture that still differs is reopened.
   */
  private async applyCaptureProcessing(track: LocalAudioTrack | undefined, constraints: MediaTrackConstraints): Promise<void> {
    const media = rawTrackOf(track);
    if (!track || !media || media.readyState !== 'live') return;
    try {
      await media.applyConstraints(constraints);
      const now = (rawTrackOf(track) ?? media).getSettings() as Record<string, unknown>;
      const differs = (['echoCancellation', 'noiseSuppression', 'autoGainControl'] as const).some(
        (key) => key in constraints && typeof now[key] === 'boolean' && now[key] !== constraints[key],
      );
      if (differs && typeof track.restartTrack === 'function') {
        const settings = loadAudioSettings();
        await track.restartTrack({ ...audioCaptureOptions(settings), ...constraints } as never);
      }
    } catch (error) {
      console.warn('[LiveKit] Failed to apply microphone constraints', error);
    }
  }

  /** Queues a noise-processor change; resolves when it is done or after 5 s, and never rejects. */
  applyNoiseProcessor(settings: AudioSettings = loadAudioSettings()): Promise<void> {
    const change = this.noiseQueue.catch(() => {}).then(() => this.changeNoiseProcessor(settings));
    this.noiseQueue = change.catch(() => {});
    let timer: ReturnType<typeof setTimeout> | undefined;
    const bound = new Promise<void>((resolve) => (timer = setTimeout(resolve, NOISE_CHANGE_BOUND_MS)));
    return Promise.race([this.noiseQueue, bound]).finally(() => clearTimeout(timer));
  }

  private async changeNoiseProcessor(settings: AudioSettings): Promise<void> {
    const track = this.micTrack();
    if (!track || typeof track.setProcessor !== 'function') return;
    const wanted = settings.input.noiseSuppression === 'rnnoise';
    const active = track.getProcessor()?.name === RNNOISE_PROCESSOR_NAME;
    const fallBack = async (error: unknown) => {
      console.warn('[LiveKit] RNNoise unavailable, using browser noise suppression', error);
      await this.applyCaptureProcessing(track, { noiseSuppression: true });
    };
    if (wanted && !active) {
      try {
        if (!this.noiseContext || this.noiseContext.state === 'closed') this.noiseContext = new AudioContext({ sampleRate: RNNOISE_SAMPLE_RATE });
        if (this.noiseContext.state === 'suspended') await this.noiseContext.resume().catch(() => {});
        await track.setAudioContext(this.noiseContext);
        await preloadRnnoise();
        await track.setProcessor(new RnnoiseProcessor());
        console.info('[LiveKit] RNNoise enabled');
      } catch (error) {
        await fallBack(error);
      }
    } else if (active && !wanted) {
      try {
        await track.stopProcessor();
      } catch (error) {
        await fallBack(error);
      }
    }
    this.applyTransmitGate(track);
  }

  /** The sent track (the processed one under RNNoise) follows the gate; it stays published while closed. */
  applyTransmitGate(track?: LocalAudioTrack): void {
    const media = (track ?? this.micTrack())?.mediaStreamTrack;
    if (!media) return;
    const allowed = transmitGate().isTransmitAllowed();
    if (media.enabled !== allowed) media.enabled = allowed;
  }

  async updateAudioSettings(settings: AudioSettings): Promise<void> {
    const room = this.room;
    if (!room) return;
    try {
      if (settings.input.deviceId) await room.switchActiveDevice('audioinput', settings.input.deviceId);
      if (this.room === room) await this.applyAudioConstraints(settings);
    } catch (error) {
      console.warn('[LiveKit] Failed to update audio settings', error);
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Speaking and statistics

  private setupSpeakingFromStream(userId: number, stream: MediaStream, sid: SessionId, own: boolean): void {
    const key = `${userId}:${sid}`;
    this.speakingDetectionCleanups.get(key)?.stop();
    let handle: SpeakingDetectorHandle | null = null;
    try {
      handle = startSpeakingDetector(
        stream,
        own ? LOCAL_VAD_OPTIONS : REMOTE_VAD_OPTIONS,
        (speaking) => this.emit('speaking', userId, speaking, sid),
        () => String(this.sessionId()) === String(sid),
        () => {
          if (handle && this.speakingDetectionCleanups.get(key) === handle) this.speakingDetectionCleanups.delete(key);
        },
      );
      this.speakingDetectionCleanups.set(key, handle);
    } catch (error) {
      console.warn('[LiveKit] Speaking-from-stream setup failed', error);
    }
  }

  private stopSpeaking(userId: number, sid: SessionId): void {
    this.speakingDetectionCleanups.get(`${userId}:${sid}`)?.stop();
  }

  private detectsSpeaking(userId: number, sid: SessionId): boolean {
    return this.speakingDetectionCleanups.has(`${userId}:${sid}`);
  }

  private startOwnSpeaking(track: LocalAudioTrack | undefined, sid: SessionId): void {
    const media = rawTrackOf(track);
    if (media) this.setupSpeakingFromStream(this.userId, new MediaStream([media]), sid, true);
  }

  async getConnectionStats(): Promise<ConnectionStatsSample> {
    const room = this.room;
    if (!room) return { ...EMPTY_STATS };
    const reports = await collectStatsReports(room as unknown as StatsRoom);
    return this.diagnostics.sample(reports, String(room.localParticipant.connectionQuality ?? 'unknown'));
  }

  // ---------------------------------------------------------------------------------------------
  // Receive quality

  private configureVideoQuality(pub: RemoteTrackPublication): void {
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

  private releaseVideoQuality(media: MediaStreamTrack | undefined): void {
    if (!media) return;
    this.cameraQualityCleanups.get(media)?.();
    this.cameraQualityCleanups.delete(media);
  }

  // ---------------------------------------------------------------------------------------------
  // Camera

  getCameraFacingMode(): FacingMode {
    return reportedFacing(this.getLocalVideoTrack()) ?? this.cameraFacingMode;
  }

  getLocalVideoTrack(): MediaStreamTrack | undefined {
    return this.localCamera()?.mediaStreamTrack;
  }

  private localCamera(room: Room | null = this.room): LocalVideoTrack | undefined {
    if (!room || !this.lk) return undefined;
    return room.localParticipant.getTrackPublication(this.lk.Track.Source.Camera)?.track as LocalVideoTrack | undefined;
  }

  private static saveCamera(deviceId: string): void {
    const settings = loadVideoSettings();
    saveVideoSettings({ ...settings, camera: { ...settings.camera, deviceId } });
  }

  /** A camera that goes away (unplugged) turns the camera off while the session lasts. */
  private hookCameraEnd(media: MediaStreamTrack | undefined, epoch: number): void {
    this.cameraEndTrack = media ?? null;
    media?.addEventListener('ended', () => {
      if (this.cameraEndTrack !== media || this.superseded(epoch)) return;
      this.cameraEndTrack = null;
      this.cameraEnabled = false;
      const sid = this.sessionId();
      if (sid !== null) tellMobile((c) => c.updateSession?.(String(sid), false, this.isManuallyMuted, this.activeConnection === 'call'));
      this.emit('cameraEnded', sid);
      this.announce();
    });
  }

  private async takeFacingFromDevices(media: MediaStreamTrack, saved: string | null): Promise<boolean> {
    const reported = reportedFacing(media);
    if (reported) {
      this.cameraFacingMode = reported;
      return true;
    }
    if (!saved || typeof navigator === 'undefined' || !navigator.mediaDevices?.enumerateDevices) return true;
    const epoch = this.connectionEpoch;
    const devices = await navigator.mediaDevices.enumerateDevices().catch(() => [] as MediaDeviceInfo[]);
    if (this.superseded(epoch)) return false;
    const device = devices.find((d) => d.deviceId === saved);
    if (device) this.cameraFacingMode = facingFromLabel(device.label) === 'environment' ? 'environment' : 'user';
    return true;
  }

  async setCameraEnabled(on: boolean): Promise<boolean> {
    const room = this.room;
    if (!room || !this.lk || this.pendingDisconnect) return false;
    if (this.cameraEnabled === on) return on;
    const epoch = this.connectionEpoch;
    const saved = loadVideoSettings().camera.deviceId;
    const publish: TrackPublishOptions = { simulcast: true, videoEncoding: { maxBitrate: CAMERA_MAX_BITRATE, maxFramerate: CAMERA_FRAMERATE } };
    if (!on) this.isDisablingCamera = true;
    let fellBack = false;
    try {
      try {
        await room.localParticipant.setCameraEnabled(on, on && saved ? { ...CAMERA_CAPTURE, deviceId: { exact: saved } } : CAMERA_CAPTURE, publish);
      } catch (error) {
        if (!on || !saved || this.superseded(epoch)) throw error;
        console.warn('[LiveKit] Saved camera is unavailable, using the default camera');
        fellBack = true;
        await room.localParticipant.setCameraEnabled(true, { ...CAMERA_CAPTURE, facingMode: 'user' }, publish);
      }
      const track = this.localCamera(room);
      if (this.superseded(epoch) || this.room !== room) {
        if (on) track?.stop();
        return false;
      }
      this.cameraEnabled = room.localParticipant.isCameraEnabled;
      const sid = this.sessionId();
      if (sid !== null) tellMobile((c) => c.updateSession?.(String(sid), this.cameraEnabled, this.isManuallyMuted, this.activeConnection === 'call'));
      if (on && track) {
        const media = track.mediaStreamTrack;
        const device = media.getSettings().deviceId;
        if (loadVideoSettings().camera.deviceId !== saved) this.cameraSettingsPending = true;
        else if (device && (fellBack || device !== saved)) CallManager.saveCamera(device);
        if (!(await this.takeFacingFromDevices(media, saved))) {
          track.stop();
          return false;
        }
        this.hookCameraEnd(media, epoch);
      }
      this.announce();
      if (!on) {
        this.cameraEndTrack = null;
        this.emit('cameraEnded', sid);
        this.emit('muteStatus', this.userId, this.isManuallyMuted, sid);
      }
      return this.cameraEnabled;
    } catch (error) {
      if (!this.superseded(epoch)) {
        console.warn('[LiveKit] setCameraEnabled failed', error);
        this.emit('error', messageOf(error) || CAMERA_FAILED);
      }
      return false;
    } finally {
      if (!this.superseded(epoch)) this.isDisablingCamera = false;
      if (this.cameraSettingsPending && !this.cameraSwitching) {
        this.cameraSettingsPending = false;
        void this.updateVideoSettings();
      }
    }
  }

  /** Applies a changed saved camera to the running camera, after earlier changes. */
  updateVideoSettings(): Promise<void> {
    const change = this.cameraSettingsTask.catch(() => {}).then(() => this.applyCameraSetting());
    this.cameraSettingsTask = change.catch(() => {});
    return this.cameraSettingsTask;
  }

  private async applyCameraSetting(): Promise<void> {
    const room = this.room;
    const epoch = this.connectionEpoch;
    const track = this.localCamera(room);
    if (!room || this.pendingDisconnect || !this.cameraEnabled || !track) return;
    if (this.cameraSwitching) {
      this.cameraSettingsPending = true;
      return;
    }
    const saved = loadVideoSettings().camera.deviceId;
    const oldDevice = track.mediaStreamTrack.getSettings().deviceId ?? null;
    if (saved && oldDevice === saved) return;
    this.cameraEndTrack = null;
    this.cameraSwitching = true;
    const gone = () => this.superseded(epoch) || this.room !== room;
    try {
      await track.restartTrack({ ...CAMERA_CAPTURE, ...(saved ? { deviceId: { exact: saved } } : { facingMode: 'user' }) });
      if (gone()) {
        track.stop();
        return;
      }
      this.hookCameraEnd(track.mediaStreamTrack, epoch);
      this.cameraFacingMode = reportedFacing(track.mediaStreamTrack) ?? this.cameraFacingMode;
      this.announce();
    } catch (error) {
      await track.restartTrack({ ...CAMERA_CAPTURE, ...(oldDevice ? { deviceId: { exact: oldDevice } } : {}) }).catch(() => {});
      if (gone()) {
        track.stop();
        return;
      }
      this.hookCameraEnd(track.mediaStreamTrack, epoch);
      this.emit('error', messageOf(error) || CAMERA_CHOICE_FAILED);
    } finally {
      this.cameraSwitching = false;
      if (this.cameraSettingsPending) {
        this.cameraSettingsPending = false;
        void this.updateVideoSettings();
      }
    }
  }

  /** Flips between the front and the back camera; answers true on success. */
  async switchCamera(): Promise<boolean> {
    const room = this.room;
    if (this.cameraSwitching || !room || !this.cameraEnabled || !this.lk) return false;
    this.cameraSwitching = true;
    const epoch = this.connectionEpoch;
    const savedAtStart = loadVideoSettings().camera.deviceId;
    const gone = () => this.superseded(epoch) || this.room !== room;
    try {
      const track = this.localCamera(room);
      if (!track?.mediaStreamTrack) return false;
      const before = track.mediaStreamTrack;
      const current = reportedFacing(before) ?? this.cameraFacingMode;
      const target: FacingMode = current === 'user' ? 'environment' : 'user';
      const oldDevice = before.getSettings().deviceId ?? null;
      const devices =
        typeof navigator !== 'undefined' && navigator.mediaDevices?.enumerateDevices
          ? (await navigator.mediaDevices.enumerateDevices().catch(() => [] as MediaDeviceInfo[])).filter((d) => d.kind === 'videoinput')
          : [];
      const candidates = cameraSwitchCandidates({ target, devices, currentDeviceId: oldDevice, mobile: isMobileUserAgent() || reportedFacing(before) !== null });
      this.cameraEndTrack = null;
      let lastError: unknown = null;
      let switched = false;
      for (const constraints of candidates) {
        if (gone()) return false;
        try {
          await track.restartTrack({ ...CAMERA_CAPTURE, ...constraints } as never);
          const facing = reportedFacing(track.mediaStreamTrack);
          if (facing && facing !== target) throw new Error('Camera direction did not change');
          switched = true;
          break;
        } catch (error) {
          lastError = error;
        }
      }
      if (gone()) {
        track.stop();
        return false;
      }
      if (!switched) {
        await track.restartTrack({ ...CAMERA_CAPTURE, ...(oldDevice ? { deviceId: { exact: oldDevice } } : { facingMode: current }) }).catch(() => {});
        if (gone()) {
          track.stop();
          return false;
        }
        this.hookCameraEnd(track.mediaStreamTrack, epoch);
        throw lastError ?? new Error('Could not switch camera');
      }
      this.cameraEnabled = room.localParticipant.isCameraEnabled;
      if (!this.cameraEnabled || track.isMuted) return false;
      this.cameraFacingMode = target;
      const device = track.mediaStreamTrack.getSettings().deviceId;
      if (device) {
        if (loadVideoSettings().camera.deviceId === savedAtStart) CallManager.saveCamera(device);
        else this.cameraSettingsPending = true;
      }
      this.hookCameraEnd(track.mediaStreamTrack, epoch);
      this.announce();
      return true;
    } catch (error) {
      console.warn('[LiveKit] switchCamera failed', error);
      this.emit('error', messageOf(error) || CAMERA_FLIP_FAILED);
      return false;
    } finally {
      this.cameraSwitching = false;
      if (this.cameraSettingsPending) {
        this.cameraSettingsPending = false;
        void this.updateVideoSettings();
      }
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Screen share

  /** Whether a share's audio may be sent: it must not carry the call's own voices back. */
  static screenAudioIsClean(stream: MediaStream, video: MediaStreamTrack, audio: MediaStreamTrack): boolean {
    const markers = stream as MediaStream & StreamMarkers;
    if (markers.__tuvimoNativeLoopback === true || markers.__tuvimoOwnAudioRestricted === true) return true;
    if ((video.getSettings() as { displaySurface?: string }).displaySurface === 'browser') return true;
    return (audio.getSettings() as { restrictOwnAudio?: boolean }).restrictOwnAudio === true;
  }

  getLocalScreenTrack(): MediaStreamTrack | undefined {
    if (!this.room || !this.lk) return undefined;
    return this.room.localParticipant.getTrackPublication(this.lk.Track.Source.ScreenShare)?.track?.mediaStreamTrack;
  }

  getLocalScreenAudioTrack(): MediaStreamTrack | undefined {
    return this.screenShareStream?.getAudioTracks().find((t) => t.readyState === 'live');
  }

  setScreenShareAudioMuted(muted: boolean): void {
    const track = this.getLocalScreenAudioTrack();
    if (track) track.enabled = !muted;
  }

  getScreenShareOptions(): ScreenSharePublishOptions | null {
    return this.screenShareOptions;
  }

  private stopShareTracks(): void {
    for (const t of this.screenShareStream?.getTracks() ?? []) t.stop();
    this.screenShareStream = null;
    this.screenShareOptions = null;
    try {
      screenShareCapture().setNativeCaptureEndedHook(null);
      CallManager.stopNativeScreenCapture();
    } catch {
      // The capture side is optional.
    }
  }

  private async unpublishShare(room: Room): Promise<void> {
    const { Source } = this.lk!.Track;
    for (const pub of [...room.localParticipant.trackPublications.values()] as LocalTrackPublication[]) {
      if ((pub.source === Source.ScreenShare || pub.source === Source.ScreenShareAudio) && pub.track) {
        await room.localParticipant.unpublishTrack(pub.track).catch(() => {});
      }
    }
  }

  private endShare(room: Room): void {
    if (this.room !== room || !this.screenShareEnabled) return;
    this.stopShareTracks();
    this.screenShareEnabled = false;
    void this.unpublishShare(room);
    const sid = this.sessionId();
    if (sid !== null) {
      this.emit('screenShareEnded', sid);
      this.announce();
    }
  }

  async setScreenShareWithStream(stream: MediaStream, options?: ScreenSharePublishOptions | null): Promise<boolean> {
    const room = this.room;
    const lk = this.lk;
    if (!room || !lk) {
      for (const t of stream.getTracks()) t.stop();
      return false;
    }
    const video = stream.getVideoTracks()[0];
    if (!video) return false;
    const epoch = this.connectionEpoch;
    const { Source } = lk.Track;
    this.screenShareStream = stream;
    this.screenShareOptions = options ?? null;
    try {
      try {
        video.contentHint = options?.contentHint || ((options?.maxFramerate ?? 0) >= 50 ? 'motion' : 'detail');
      } catch {
        // Older engines have no content hint.
      }
      const local = new lk.LocalVideoTrack(video, undefined, false);
      video.addEventListener('ended', () => this.endShare(room));
      const priority = options?.priority ?? 'medium';
      const publish: TrackPublishOptions = {
        source: Source.ScreenShare,
        simulcast: priority === 'low',
        degradationPreference: options?.degradationPreference ?? 'maintain-resolution',
        ...(priority === 'low'
          ? { screenShareSimulcastLayers: [new lk.VideoPreset(320, 180, 160_000, 20, priority), new lk.VideoPreset(640, 360, 450_000, 20)] }
          : {}),
        ...(options
          ? { screenShareEncoding: { maxBitrate: Math.min(SHARE_MAX_BITRATE, options.maxBitrate), maxFramerate: Math.min(SHARE_MAX_FRAMERATE, options.maxFramerate), priority } }
          : {}),
      };
      const native = (stream as MediaStream & StreamMarkers).__tuvimoNativeCapture === true;
      try {
        screenShareCapture().setNativeCaptureEndedHook(
          native
            ? (reason) => {
                console.info('[LiveKit] Нативная демонстрация завершилась:', reason);
                this.endShare(room);
              }
            : null,
        );
      } catch {
        // The capture side is optional.
      }
      await room.localParticipant.publishTrack(local, publish);
      if (video.readyState === 'ended' || this.room !== room || this.superseded(epoch)) {
        await room.localParticipant.unpublishTrack(local).catch(() => {});
        for (const t of stream.getTracks()) t.stop();
        return false;
      }
      const audio = stream.getAudioTracks()[0];
      if (audio) {
        if (!CallManager.screenAudioIsClean(stream, video, audio)) {
          for (const a of stream.getAudioTracks()) {
            a.stop();
            stream.removeTrack(a);
          }
          this.emit('error', UNCLEAN_SCREEN_AUDIO);
        } else {
          const shareAudio = new lk.LocalAudioTrack(audio, undefined, false);
          await room.localParticipant.publishTrack(shareAudio, {
            source: Source.ScreenShareAudio,
            audioPreset: { maxBitrate: Math.max(64_000, this.roomAudioBitrateBps) },
            dtx: false,
          });
        }
      }
      this.screenShareEnabled = true;
      this.announce();
      return true;
    } catch (error) {
      for (const t of stream.getTracks()) t.stop();
      this.screenShareStream = null;
      if (!this.superseded(epoch)) {
        console.warn('[LiveKit] setScreenShareWithStream failed', error);
        this.emit('error', messageOf(error) || SCREEN_SHARE_FAILED);
      }
      return false;
    }
  }

  /** Only stopping goes through here; a share starts from a picked stream. */
  async setScreenShareEnabled(enabled: boolean): Promise<boolean> {
    const room = this.room;
    if (!room || !this.lk || enabled || !this.screenShareEnabled) return false;
    try {
      this.stopShareTracks();
      await this.unpublishShare(room);
      this.screenShareEnabled = !!room.localParticipant.getTrackPublication(this.lk.Track.Source.ScreenShare);
      this.announce();
      return this.screenShareEnabled;
    } catch (error) {
      console.warn('[LiveKit] setScreenShareEnabled failed', error);
      this.emit('error', messageOf(error) || SCREEN_SHARE_FAILED);
      return false;
    }
  }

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

  private superseded(epoch: number): boolean {
    return epoch !== this.connectionEpoch || this.pendingDisconnect;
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
      if (/LiveKit|503|не настроен/.test(message)) throw new Error(TOKEN_NOT_CONFIGURED);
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
      if (/WebSocket|connection|Failed to connect/.test(message)) throw new Error(CONNECT_FAILED);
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
      this.emit('error', messageOf(error) || MIC_FAILED);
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
    this.clearReconnectGrace();
    this.stopPingReports();
    this.clearMediaRetry();
    this.currentNodeId = null;
    this.currentLivekitUrl = null;
    if (sid !== null) tellMobile((c) => c.stopSession?.(String(sid)));
    const sharing = this.screenShareEnabled;
    for (const handle of [...this.speakingDetectionCleanups.values()]) handle.stop();
    this.speakingDetectionCleanups.clear();
    for (const release of this.cameraQualityCleanups.values()) release();
    this.cameraQualityCleanups.clear();
    this.diagnostics.reset();
    this.cameraEndTrack = null;
    for (const t of this.screenShareStream?.getTracks() ?? []) t.stop();
    this.screenShareStream = null;
    this.screenShareOptions = null;
    this.remoteStreams.clear();
    this.remoteVideoTracks.clear();
    this.remoteScreenTracks.clear();
    this.remoteScreenAudioTracks.clear();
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

  // ---------------------------------------------------------------------------------------------
  // Room listeners

  private isWanted(pub: RemoteTrackPublication, participant: RemoteParticipant): boolean {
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

  private syncAllSubscriptions(): void {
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

  private storeRemoteTrack(track: RemoteTrack, pub: RemoteTrackPublication, participant: RemoteParticipant, sid: SessionId): void {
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

  private forgetVideo(pub: { source: string; kind: string }, participant: Participant, sid: SessionId): void {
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

  private installParticipantHandlers(room: Room, participant: RemoteParticipant, sid: SessionId): void {
    const lk = this.lk!;
    const { Source } = lk.Track;
    const current = () => this.room === room;
    participant.on(lk.ParticipantEvent.IsSpeakingChanged, (speaking: boolean) => {
      const uid = this.userIdOf(participant.identity);
      // The media server's flags serve only users whose audio we cannot measure ourselves.
      if (current() && !this.detectsSpeaking(uid, sid)) this.emit('speaking', uid, speaking, sid);
    });
    participant.on(lk.ParticipantEvent.TrackMuted, (pub) => {
      if (!current()) return;
      if (pub.source === Source.Microphone) this.emit('muteStatus', this.userIdOf(participant.identity), true, sid);
      else this.forgetVideo(pub, participant, sid);
    });
    participant.on(lk.ParticipantEvent.TrackUnmuted, (pub) => {
      if (!current()) return;
      if (pub.source === Source.Microphone) this.emit('muteStatus', this.userIdOf(participant.identity), false, sid);
      else if (pub.track && pub.kind === lk.Track.Kind.Video) this.storeRemoteTrack(pub.track as RemoteTrack, pub as RemoteTrackPublication, participant, sid);
    });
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
    const removed = (pub: RemoteTrackPublication, participant: RemoteParticipant) => {
      if (!current()) return;
      if (pub.source === Source.ScreenShare) {
        const uid = this.userIdOf(participant.identity);
        for (const set of this.screenShareViewers.values()) set.delete(uid);
        this.syncParticipantSubscriptions(participant);
      }
      if (pub.kind === lk.Track.Kind.Video) this.forgetVideo(pub, participant, sid);
      this.announce();
    };
    room.on(RoomEvent.TrackUnpublished, removed);
    room.on(RoomEvent.TrackMuted, (pub, participant) => {
      if (!current()) return;
      if (participant === room.localParticipant) {
        this.localMuteChanged(pub.source, true);
        this.announce();
      } else removed(pub as RemoteTrackPublication, participant as RemoteParticipant);
    });
    room.on(RoomEvent.TrackUnmuted, (pub, participant) => {
      if (!current()) return;
      if (participant === room.localParticipant) this.localMuteChanged(pub.source, false);
      this.announce();
    });
    room.on(RoomEvent.ParticipantMetadataChanged, () => current() && this.announce());
    room.on(RoomEvent.ParticipantConnected, (participant) => {
      if (!current()) return;
      this.syncParticipantSubscriptions(participant);
      this.emit('userJoined', this.voiceUserOf(participant), sid);
      this.installParticipantHandlers(room, participant, sid);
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
      this.syncAllSubscriptions();
      this.announce();
    });
    room.on(RoomEvent.Disconnected, (reason?: LkDisconnectReason) => {
      if (!current()) return;
      this.clearReconnectGrace();
      if (!this.pendingDisconnect && (reason === undefined || moveReasons.has(reason as number))) {
        void this.switchMediaNode('disconnected').then((ok) => {
          if (!ok && this.room === room) this.cleanup();
        });
      } else {
        this.cleanup();
      }
    });
    for (const p of room.remoteParticipants.values()) this.installParticipantHandlers(room, p, sid);
  }

  private localMuteChanged(source: string, muted: boolean): void {
    if (source !== this.lk!.Track.Source.Microphone || this.pendingDisconnect || this.isDisablingCamera) return;
    this.isManuallyMuted = muted;
    const sid = this.sessionId();
    if (sid === null) return;
    tellMobile((c) => c.updateSession?.(String(sid), this.cameraEnabled, muted, this.activeConnection === 'call'));
    this.emit('muteStatus', this.userId, muted, sid);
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
    if (this.mediaRetryCount === 3) this.emit('error', MEDIA_RETRY_WARNING);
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

    const attempts = reason === 'disconnected' ? 3 : 1;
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
      if (next.url === this.currentLivekitUrl && reason !== 'disconnected') {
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
        if (reason !== 'disconnected') this.scheduleMediaRetry();
      }
      return false;
    }
    if (superseded()) {
      void newRoom.disconnect().catch(() => {});
      return false;
    }

    const oldMic = oldRoom.localParticipant.getTrackPublication(lk.Track.Source.Microphone)?.track;
    const oldVideoUsers = [...this.remoteVideoTracks.keys()].map((id) => this.userIdOf(id));
    const oldScreenUsers = [...this.remoteScreenTracks.keys()].map((id) => this.userIdOf(id));

    // Switch over: the old room's handlers go first so its end cannot end the session.
    oldRoom.removeAllListeners();
    for (const p of oldRoom.remoteParticipants.values()) p.removeAllListeners();
    oldRoom.localParticipant.removeAllListeners();
    this.room = newRoom;
    this.currentLivekitUrl = answer.url;
    this.currentNodeId = answer.nodeId;
    if (answer.identityMap) this.identityMap = answer.identityMap;
    this.remoteStreams.clear();
    this.remoteVideoTracks.clear();
    this.remoteScreenTracks.clear();
    this.remoteScreenAudioTracks.clear();
    this.installRoomListeners(newRoom);
    this.clearMediaRetry();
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
    oldMic?.stop();

    if (this.superseded(epoch) || this.room !== newRoom) return false;
    if (newRoom.localParticipant.isMicrophoneEnabled === this.isManuallyMuted) {
      await newRoom.localParticipant.setMicrophoneEnabled(!this.isManuallyMuted).catch(() => {});
    }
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
    console.info('[LiveKit] Переезд на голосовой узел', answer.nodeId ?? answer.url, '— причина:', reason);
    return true;
  }
}
