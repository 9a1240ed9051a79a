// What this side sends: the microphone and its processing, the camera, and the screen share.
import type { LocalAudioTrack, LocalTrackPublication, LocalVideoTrack, Room, TrackPublishOptions } from 'livekit-client';
import { cameraSwitchCandidates, facingFromLabel, isMobileUserAgent, type FacingMode } from '../../shell/core/cameraSwitch';
import { loadAudioSettings, loadVideoSettings, saveVideoSettings, type AudioSettings } from '../../shell/core/mediaSettings';
import type { ScreenSharePublishOptions } from '../../shell/screenShare/presets';
import { screenShareCapture } from '../../shell/screenShare/seam';
import { preloadRnnoise, RNNOISE_PROCESSOR_NAME, RNNOISE_SAMPLE_RATE, RnnoiseProcessor } from '../media/rnnoise';
import { followTransmitGate, transmitGate } from '../media/transmitGate';
import { RemoteParticipants } from './remoteParticipants';
import {
  audioCaptureOptions,
  callError,
  messageOf,
  rawTrackOf,
  reportedFacing,
  type StreamMarkers,
  tellMobile,
} from './shared';

const CAMERA_MAX_BITRATE = 1_200_000;
const CAMERA_FRAMERATE = 20;
const CAMERA_CAPTURE = { resolution: { width: 1280, height: 720, frameRate: CAMERA_FRAMERATE } };
const SHARE_MAX_BITRATE = 8_000_000;
const SHARE_MAX_FRAMERATE = 60;
const NOISE_CHANGE_BOUND_MS = 5_000;

/** What the own side sends, noted before a move so the new room sends it again. */
export interface CarriedMedia {
  cameraOn: boolean;
  shareStream: MediaStream | null;
  shareOptions: ScreenSharePublishOptions | null;
  shareWithoutStream: boolean;
  oldMic: LocalAudioTrack | undefined;
  oldCamera: LocalVideoTrack | undefined;
}

export class LocalMedia extends RemoteParticipants {

  protected noiseContext: AudioContext | null = null;
  protected noiseQueue: Promise<void> = Promise.resolve();
  protected cameraFacingMode: FacingMode = 'user';
  protected isDisablingCamera = false;
  protected cameraSwitching = false;
  protected cameraSettingsPending = false;
  protected cameraSettingsTask: Promise<void> = Promise.resolve();
  protected cameraEndTrack: MediaStreamTrack | null = null;
  protected screenShareStream: MediaStream | null = null;
  protected screenShareOptions: ScreenSharePublishOptions | null = null;

  /** Asked by clean-up to stop a native screen capture; only the instance holding a share asks. */
  static stopNativeScreenCapture: () => void = () => screenShareCapture().stopNativeScreenCapture();

  protected readonly disposeTransmitGate: () => void;

  constructor() {
    super();
    // The gate answers at once and on every change; the sent track follows it.
    this.disposeTransmitGate = followTransmitGate(() => this.applyTransmitGate());
  }

  /** Stops following the transmit gate (a manager that is thrown away). */
  dispose(): void {
    this.disposeTransmitGate();
  }

  // ---------------------------------------------------------------------------------------------
  // Microphone processing: capture constraints from the audio settings, RNNoise as a track
  // processor, and the transmit gate on the track that is actually sent.

  protected micTrack(): LocalAudioTrack | undefined {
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
  protected async applyCaptureProcessing(track: LocalAudioTrack | undefined, constraints: MediaTrackConstraints): Promise<void> {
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

  protected async changeNoiseProcessor(settings: AudioSettings): Promise<void> {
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
  // Camera

  getCameraFacingMode(): FacingMode {
    return reportedFacing(this.getLocalVideoTrack()) ?? this.cameraFacingMode;
  }

  getLocalVideoTrack(): MediaStreamTrack | undefined {
    return this.localCamera()?.mediaStreamTrack;
  }

  protected localCamera(room: Room | null = this.room): LocalVideoTrack | undefined {
    if (!room || !this.lk) return undefined;
    return room.localParticipant.getTrackPublication(this.lk.Track.Source.Camera)?.track as LocalVideoTrack | undefined;
  }

  protected static saveCamera(deviceId: string): void {
    const settings = loadVideoSettings();
    saveVideoSettings({ ...settings, camera: { ...settings.camera, deviceId } });
  }

  /** A camera that goes away (unplugged) turns the camera off while the session lasts. */
  protected hookCameraEnd(media: MediaStreamTrack | undefined, epoch: number): void {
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

  protected async takeFacingFromDevices(media: MediaStreamTrack, saved: string | null): Promise<boolean> {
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
        else if (device && (fellBack || device !== saved)) LocalMedia.saveCamera(device);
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
        this.emit('error', messageOf(error) || callError('cameraFailed'));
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

  protected async applyCameraSetting(): Promise<void> {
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
      this.emit('error', messageOf(error) || callError('cameraChoiceFailed'));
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
        if (loadVideoSettings().camera.deviceId === savedAtStart) LocalMedia.saveCamera(device);
        else this.cameraSettingsPending = true;
      }
      this.hookCameraEnd(track.mediaStreamTrack, epoch);
      this.announce();
      return true;
    } catch (error) {
      console.warn('[LiveKit] switchCamera failed', error);
      this.emit('error', messageOf(error) || callError('cameraFlipFailed'));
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

  protected stopShareTracks(): void {
    for (const t of this.screenShareStream?.getTracks() ?? []) t.stop();
    this.screenShareStream = null;
    this.screenShareOptions = null;
    try {
      screenShareCapture().setNativeCaptureEndedHook(null);
      LocalMedia.stopNativeScreenCapture();
    } catch {
      // The capture side is optional.
    }
  }

  protected async unpublishShare(room: Room): Promise<void> {
    const { Source } = this.lk!.Track;
    for (const pub of [...room.localParticipant.trackPublications.values()] as LocalTrackPublication[]) {
      if ((pub.source === Source.ScreenShare || pub.source === Source.ScreenShareAudio) && pub.track) {
        await room.localParticipant.unpublishTrack(pub.track).catch(() => {});
      }
    }
  }

  protected endShare(room: Room): void {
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
        this.forgetShareStream(stream);
        return false;
      }
      const audio = stream.getAudioTracks()[0];
      if (audio) {
        if (!LocalMedia.screenAudioIsClean(stream, video, audio)) {
          for (const a of stream.getAudioTracks()) {
            a.stop();
            stream.removeTrack(a);
          }
          this.emit('error', callError('uncleanScreenAudio'));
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
      this.forgetShareStream(stream);
      if (!this.superseded(epoch)) {
        console.warn('[LiveKit] setScreenShareWithStream failed', error);
        this.emit('error', messageOf(error) || callError('screenShareFailed'));
      }
      return false;
    }
  }

  /** A share that did not go out leaves nothing behind, unless a newer share took its place. */
  private forgetShareStream(stream: MediaStream): void {
    if (this.screenShareStream !== stream) return;
    this.screenShareStream = null;
    this.screenShareOptions = null;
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
      this.emit('error', messageOf(error) || callError('screenShareFailed'));
      return false;
    }
  }


  // ---------------------------------------------------------------------------------------------
  // Crossing to another room

  protected noteLocalMedia(oldRoom: Room): CarriedMedia {
    const { Source } = this.lk!.Track;
    const live = (t: MediaStreamTrack | undefined) => (t && t.readyState === 'live' ? t : undefined);
    let shareStream: MediaStream | null = null;
    if (this.screenShareEnabled) {
      if (live(this.screenShareStream?.getVideoTracks()[0])) shareStream = this.screenShareStream;
      else {
        const video = live(oldRoom.localParticipant.getTrackPublication(Source.ScreenShare)?.track?.mediaStreamTrack);
        const audio = live(oldRoom.localParticipant.getTrackPublication(Source.ScreenShareAudio)?.track?.mediaStreamTrack);
        if (video) shareStream = new MediaStream(audio ? [video, audio] : [video]);
      }
    }
    return {
      cameraOn: this.cameraEnabled,
      shareStream,
      shareOptions: this.screenShareOptions,
      shareWithoutStream: this.screenShareEnabled && !shareStream,
      oldMic: oldRoom.localParticipant.getTrackPublication(Source.Microphone)?.track as LocalAudioTrack | undefined,
      oldCamera: this.localCamera(oldRoom),
    };
  }

  /** A share whose capture already ended cannot cross: it is reported ended. */
  protected dropDeadShare(): void {
    for (const t of this.screenShareStream?.getTracks() ?? []) t.stop();
    this.screenShareStream = null;
    this.screenShareOptions = null;
    this.screenShareEnabled = false;
    this.emit('screenShareEnded', this.sessionId());
  }

  /** The camera opens again and the same share stream goes out with its options in the current room. */
  protected async republishLocalMedia(carried: CarriedMedia): Promise<void> {
    this.cameraEndTrack = null;
    if (carried.cameraOn) {
      this.cameraEnabled = false;
      await this.setCameraEnabled(true);
    }
    if (carried.shareStream) {
      this.screenShareEnabled = false;
      const ok = await this.setScreenShareWithStream(carried.shareStream, carried.shareOptions);
      if (!ok) this.emit('screenShareEnded', this.sessionId());
    }
  }
}
