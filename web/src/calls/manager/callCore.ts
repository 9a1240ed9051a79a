// The state every layer of the call manager reads: the session, its room and epoch, the events
// the views listen to, and who is who in the room.
import type { Participant, RemoteParticipant, Room } from 'livekit-client';
import type { LiveKit, Listener, SessionId, VoiceUser } from './shared';

export class CallCore {
  protected lk: LiveKit | null = null;
  protected room: Room | null = null;
  protected userId = 0;
  protected currentChannelId: number | null = null;
  protected connectedChannelId: number | null = null;
  protected currentCallId: string | null = null;
  protected connectedCallId: string | null = null;
  protected activeConnection: 'channel' | 'call' | null = null;
  protected identityMap: Record<string, number> = {};
  protected isManuallyMuted = false;
  protected cameraEnabled = false;
  protected screenShareEnabled = false;
  protected readonly listeners = new Map<string, Set<Listener>>();
  protected roomAudioBitrateBps = 64_000;
  protected currentNodeId: string | null = null;
  protected connectionEpoch = 0;
  protected pendingDisconnect = false;
  protected connectChannelPromise: Promise<void> | null = null;
  protected connectChannelTarget: number | null = null;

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

  protected emit(event: string, ...args: unknown[]): void {
    for (const fn of [...(this.listeners.get(event) ?? [])]) {
      try {
        (fn as (...a: unknown[]) => void)(...args);
      } catch (error) {
        console.error('[LiveKit] listener failed:', event, error);
      }
    }
  }

  protected sessionId(): SessionId | null {
    return this.activeConnection === 'call' ? this.currentCallId : this.activeConnection === 'channel' ? this.currentChannelId : null;
  }

  protected announce(): void {
    const sid = this.sessionId();
    if (sid !== null) this.emit('usersUpdate', this.getConnectedUsers(), sid);
  }

  // ---------------------------------------------------------------------------------------------
  // Identities

  protected userIdOf(identity: string): number {
    const mapped = this.identityMap[identity];
    if (typeof mapped === 'number') return mapped;
    const m = /^\d+/.exec(identity);
    return m ? Number(m[0]) : 0;
  }

  protected participantFor(userId: number): RemoteParticipant | undefined {
    if (!this.room) return undefined;
    for (const p of this.room.remoteParticipants.values()) if (this.userIdOf(p.identity) === userId) return p;
    return undefined;
  }

  protected identityFor(userId: number): string {
    return this.participantFor(userId)?.identity ?? String(userId);
  }

  protected voiceUserOf(p: Participant): VoiceUser {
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

  protected otherSession(sessionId?: SessionId): boolean {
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

  protected superseded(epoch: number): boolean {
    return epoch !== this.connectionEpoch || this.pendingDisconnect;
  }
}
