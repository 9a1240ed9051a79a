// Who is speaking (our own detectors on the audio we receive and send) and the connection's
// statistics.
import type { LocalAudioTrack } from 'livekit-client';
import { collectStatsReports, ConnectionStatsSampler, EMPTY_STATS, type ConnectionStatsSample, type StatsRoom } from '../media/connectionStats';
import { LOCAL_VAD_OPTIONS, REMOTE_VAD_OPTIONS, startSpeakingDetector, type SpeakingDetectorHandle } from '../media/voiceActivity';
import { CallCore } from './callCore';
import { rawTrackOf, type SessionId } from './shared';

export class CallStatistics extends CallCore {
  readonly diagnostics = new ConnectionStatsSampler();
  protected readonly speakingDetectionCleanups = new Map<string, SpeakingDetectorHandle>();

  // ---------------------------------------------------------------------------------------------
  // Speaking and statistics

  protected setupSpeakingFromStream(userId: number, stream: MediaStream, sid: SessionId, own: boolean): void {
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

  protected stopAllSpeaking(): void {
    for (const handle of [...this.speakingDetectionCleanups.values()]) handle.stop();
    this.speakingDetectionCleanups.clear();
  }

  protected stopSpeaking(userId: number, sid: SessionId): void {
    this.speakingDetectionCleanups.get(`${userId}:${sid}`)?.stop();
  }

  protected detectsSpeaking(userId: number, sid: SessionId): boolean {
    return this.speakingDetectionCleanups.has(`${userId}:${sid}`);
  }

  protected startOwnSpeaking(track: LocalAudioTrack | undefined, sid: SessionId): void {
    const media = rawTrackOf(track);
    if (media) this.setupSpeakingFromStream(this.userId, new MediaStream([media]), sid, true);
  }

  async getConnectionStats(): Promise<ConnectionStatsSample> {
    const room = this.room;
    if (!room) return { ...EMPTY_STATS };
    const reports = await collectStatsReports(room as unknown as StatsRoom);
    return this.diagnostics.sample(reports, String(room.localParticipant.connectionQuality ?? 'unknown'));
  }

}
