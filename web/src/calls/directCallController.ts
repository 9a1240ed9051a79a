// The chat view's direct and group calls: placing, ringing and its checks, accepting, rejecting,
// ending, and how a call ended. Server requests and connections are awaited, so state may change
// in between: the dismissed set, the look-up number and the same-call checks after each wait keep
// a late answer from reviving a call that is over.
import type { CallParticipant, CallRecord } from './callApi';
import type { CallManager, VoiceUser } from './CallManager';

type Json = Record<string, unknown>;
export type CallType = 'direct' | 'group';

export interface CallMember {
  id: number;
  name: string;
  avatar: string | null;
  status?: string;
}

export interface ActiveCall {
  callId: string;
  type: CallType;
  participants: CallMember[];
}

export interface IncomingCall {
  callId: string;
  initiatorId: number;
  initiatorName: string;
  initiatorAvatar: string | null;
  type: CallType;
}

export interface CallEndSummary {
  missed: boolean;
  callId?: string;
  initiatorId?: number;
  initiatorName?: string;
  durationMs?: number;
  noAnswer?: boolean;
  /** No media node could carry the call: it ended by itself. */
  lost?: boolean;
}

export interface CallNotificationPayload {
  type: 'call';
  callId: string;
  initiatorId?: number;
  action: 'open' | 'accept' | 'reject' | string;
  initiatorName?: string;
  initiatorAvatarUrl?: string;
  callType?: string;
}

export interface CallFlowDeps {
  api: {
    initiateCall(target: number, type: CallType, options?: { conversation_channel_id?: number }): Promise<{ callId: string }>;
    joinCall(callId: string): Promise<{ callId: string; participants: CallParticipant[] }>;
    endCall(callId: string): Promise<unknown>;
    getCall(callId: string): Promise<CallRecord>;
  };
  manager: Pick<CallManager, 'connectToCall' | 'leaveCall' | 'getConnectedCallId' | 'getConnectedUsers' | 'on'>;
  /** The voice-channel manager, asked to leave whenever a call starts. */
  channelManager?: Pick<CallManager, 'leaveChannel' | 'getActiveConnection' | 'getConnectedChannelId'> | null;
  /** After the voice-channel manager left for a call: the page's voice state goes too. */
  onVoiceLeft?(): void;
  getToken(): string | null;
  userId(): number;
  callsEnabled(): boolean;
  stopRing(): Promise<void> | void;
  playSound(name: 'connect' | 'disconnect' | 'error'): void;
  clearMobileNotification(): void;
  onCallEnded(summary: CallEndSummary): void;
  now?(): number;
  isPageVisible?(): boolean;
}

export const RING_MS = 60_000;
export const RING_CHECK_MS = 15_000;
const DISMISSED_LIMIT = 100;

export function memberOf(p: CallParticipant, fallbacks = true): CallMember {
  const id = Number(p.user_id ?? p.id ?? 0);
  const name = p.display_name || p.username || p.email || (fallbacks ? 'Unknown' : '');
  return { id, name, avatar: p.avatar_url ?? null, status: p.status };
}

const membersOf = (list: unknown, fallbacks = true): CallMember[] =>
  Array.isArray(list) ? list.filter((p) => p && typeof p === 'object').map((p) => memberOf(p as CallParticipant, fallbacks)) : [];

const statusOf = (e: unknown) => Number((e as { status?: unknown } | null)?.status ?? (e as { response?: { status?: unknown } } | null)?.response?.status);

export interface CallFlowState {
  activeCall: ActiveCall | null;
  isCallVisible: boolean;
  isInitiator: boolean;
  incomingCall: IncomingCall | null;
}

export class DirectCallController {
  private state: CallFlowState = { activeCall: null, isCallVisible: false, isInitiator: false, incomingCall: null };
  private readonly listeners = new Set<() => void>();
  private startTime: number | null = null;
  private outgoingDeadline = 0;
  private incomingDeadline = 0;
  private lookup = 0;
  private readonly dismissed = new Set<string>();
  private joiningCallId: string | null = null;
  /** Counts the user's connects to a call: one that a newer connect replaced must not touch it. */
  private connectAttempt = 0;
  /** Someone other than the user was in the user's own call at least once. */
  private answered = false;
  private outgoingTimer: ReturnType<typeof setTimeout> | null = null;
  private incomingTimer: ReturnType<typeof setTimeout> | null = null;
  private incomingCheck: ReturnType<typeof setInterval> | null = null;
  private pendingNotification: CallNotificationPayload | null = null;
  private readonly stops: (() => void)[] = [];
  /** The one a direct call of the user's rings, until they leave it. */
  private callee: CallMember | null = null;
  /** When the call's connection began to reconnect; its time after that is not talk time. */
  private reconnectingSince: number | null = null;

  constructor(private readonly deps: CallFlowDeps) {
    const visibility = () => {
      this.checkOutgoing();
      void this.checkIncoming();
    };
    if (typeof document !== 'undefined') {
      document.addEventListener('visibilitychange', visibility);
      this.stops.push(() => document.removeEventListener('visibilitychange', visibility));
    }
    this.stops.push(
      deps.manager.on('usersUpdate', ((users: VoiceUser[], sessionId: unknown) => {
        if (this.state.activeCall && String(sessionId) === this.state.activeCall.callId) this.noteAnswered(users);
      }) as never),
      deps.manager.on('connectionState', ((phase: string, sessionId: unknown) => {
        if (!this.isActiveCall(sessionId)) return;
        if (phase === 'reconnecting') this.reconnectingSince ??= this.now();
        else this.reconnectingSince = null;
      }) as never),
      // The manager gave up on every node: the call ends here and on the server, for the others too.
      deps.manager.on('sessionLost', ((sessionId: unknown) => {
        if (this.isActiveCall(sessionId)) void this.endCall({ lost: true });
      }) as never),
    );
  }

  private isActiveCall(sessionId: unknown): boolean {
    return !!this.state.activeCall && String(sessionId) === this.state.activeCall.callId;
  }

  dispose(): void {
    for (const stop of this.stops.splice(0)) stop();
    this.clearOutgoingTimer();
    this.clearIncomingTimers();
  }

  // ---------------------------------------------------------------------------------------------
  // State

  get activeCall() {
    return this.state.activeCall;
  }
  get isCallVisible() {
    return this.state.isCallVisible;
  }
  get isInitiator() {
    return this.state.isInitiator;
  }
  get incomingCall() {
    return this.state.incomingCall;
  }
  getState = (): CallFlowState => this.state;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  isDismissed(callId: string): boolean {
    return this.dismissed.has(callId);
  }

  private set(patch: Partial<CallFlowState>): void {
    const before = this.state.incomingCall;
    this.state = { ...this.state, ...patch };
    if (this.state.incomingCall !== before) this.incomingChanged();
    for (const l of [...this.listeners]) l();
  }

  private now(): number {
    return this.deps.now?.() ?? Date.now();
  }

  private dismiss(callId: string): void {
    this.dismissed.delete(callId);
    this.dismissed.add(callId);
    while (this.dismissed.size > DISMISSED_LIMIT) this.dismissed.delete(this.dismissed.values().next().value as string);
  }

  private clearCallState(): void {
    this.clearOutgoingTimer();
    this.callee = null;
    this.reconnectingSince = null;
    this.startTime = null;
    this.set({ activeCall: null, isCallVisible: false, isInitiator: false, incomingCall: null });
  }

  private leaveVoiceForCall(): void {
    const cm = this.deps.channelManager;
    if (!cm || (cm as unknown) === this.deps.manager) return;
    try {
      const wasIn = cm.getActiveConnection() === 'channel' || cm.getConnectedChannelId() !== null;
      cm.leaveChannel(true);
      if (wasIn) this.deps.onVoiceLeft?.();
    } catch {
      // Ignored: the call goes on.
    }
  }

  private checkVoiceLeft(): void {
    const cm = this.deps.channelManager;
    if (!cm || (cm as unknown) === this.deps.manager) return;
    if (cm.getActiveConnection() === 'channel') {
      console.warn('[Call] Голосовой канал остался подключённым после старта звонка — освобождаем принудительно');
      try {
        cm.leaveChannel(true);
      } catch {
        // Ignored.
      }
    }
  }

  private ringOff(): void {
    void Promise.resolve()
      .then(() => this.deps.stopRing())
      .catch(() => {});
  }

  private token(): string {
    const token = this.deps.getToken();
    if (!token) throw new Error('No authentication token');
    return token;
  }

  // ---------------------------------------------------------------------------------------------
  // Outgoing

  /**
   * `callee`: who a direct call rings, shown (waiting) from the start; the record lists only
   * those already in the call.
   */
  async initiateCall(target: number, type: CallType = 'direct', conversationChannelId?: number, callee?: CallMember): Promise<void> {
    let joining: string | null = null;
    try {
      if (this.state.activeCall) await this.endCall();
      this.leaveVoiceForCall();
      const token = this.token();
      const created = await this.deps.api.initiateCall(target, type, conversationChannelId !== undefined ? { conversation_channel_id: conversationChannelId } : undefined);
      const callId = created.callId;
      const record = await this.deps.api.getCall(callId);
      this.outgoingDeadline = typeof record?.ringExpiresAt === 'number' ? record.ringExpiresAt : this.now() + RING_MS;
      const entry: ActiveCall = { callId, type, participants: membersOf(record?.participants) };
      this.callee = type === 'direct' ? (callee ?? null) : null;
      entry.participants = this.withCallee(entry.participants);
      const attempt = ++this.connectAttempt;
      this.joiningCallId = joining = callId;
      await this.deps.manager.connectToCall(token, this.deps.userId(), callId, type);
      if (this.replacedBy(attempt, callId)) return;
      this.checkVoiceLeft();
      if (this.dismissed.has(callId)) {
        // Declined, or ended at the server's deadline, while this side was still joining: the
        // caller learns that nobody answered as they would have once in the call.
        this.answered = false;
        this.noteAnswered(this.deps.manager.getConnectedUsers(callId));
        this.leaveIfConnectedTo(callId);
        this.deps.onCallEnded(this.answered ? { missed: false } : { missed: false, noAnswer: true });
        this.callee = null;
        return;
      }
      this.answered = false;
      this.startTime = this.now();
      this.set({ activeCall: entry, isCallVisible: true, isInitiator: true });
      this.deps.playSound('connect');
      this.noteAnswered(this.deps.manager.getConnectedUsers(callId));
      this.armOutgoing();
    } catch (error) {
      this.deps.playSound('error');
      throw error;
    } finally {
      if (joining !== null && this.joiningCallId === joining) this.joiningCallId = null;
    }
  }

  /**
   * Whether a newer connect (another call the user started or joined meanwhile) replaced the one
   * of `attempt`: the manager's connection is the newer call's, so this one leaves nothing of it
   * and only ends its own call on the server.
   */
  private replacedBy(attempt: number, callId: string): boolean {
    if (attempt === this.connectAttempt) return false;
    if (!this.dismissed.has(callId)) {
      this.dismiss(callId);
      void this.deps.api.endCall(callId).catch(() => {});
    }
    return true;
  }

  private leaveIfConnectedTo(callId: string): void {
    if (this.deps.manager.getConnectedCallId() === callId) this.deps.manager.leaveCall();
  }

  private noteAnswered(users: VoiceUser[]): void {
    const me = this.deps.userId();
    if (users.some((u) => u.id !== me)) this.answered = true;
  }

  private clearOutgoingTimer(): void {
    if (this.outgoingTimer !== null) clearTimeout(this.outgoingTimer);
    this.outgoingTimer = null;
  }

  private armOutgoing(): void {
    this.clearOutgoingTimer();
    const wait = Math.max(0, this.outgoingDeadline - this.now());
    this.outgoingTimer = setTimeout(() => this.checkOutgoing(), wait);
  }

  private checkOutgoing(): void {
    const call = this.state.activeCall;
    if (!call || !this.state.isInitiator) return;
    this.noteAnswered(this.deps.manager.getConnectedUsers(call.callId));
    if (this.answered) {
      this.clearOutgoingTimer();
      return;
    }
    if (this.now() >= this.outgoingDeadline) void this.endCall();
  }

  // ---------------------------------------------------------------------------------------------
  // Joining and ending

  async joinCall(callId: string): Promise<void> {
    if (this.dismissed.has(callId)) return;
    if (this.state.activeCall?.callId === callId) {
      this.set({ isCallVisible: true });
      return;
    }
    try {
      if (this.state.activeCall) await this.endCall();
      this.joiningCallId = callId;
      this.callee = null;
      this.leaveVoiceForCall();
      const token = this.token();
      const joined = await this.deps.api.joinCall(callId);
      const participants = membersOf(joined?.participants, false);
      const entry: ActiveCall = { callId: joined?.callId ?? callId, type: participants.length > 2 ? 'group' : 'direct', participants };
      const attempt = ++this.connectAttempt;
      await this.deps.manager.connectToCall(token, this.deps.userId(), entry.callId, entry.type);
      if (this.replacedBy(attempt, entry.callId)) return;
      this.checkVoiceLeft();
      this.deps.playSound('connect');
      try {
        const record = await this.deps.api.getCall(entry.callId);
        if (Array.isArray(record?.participants)) entry.participants = membersOf(record.participants);
      } catch {
        // The join answer's list stays.
      }
      if (this.replacedBy(attempt, entry.callId)) return;
      if (this.dismissed.has(entry.callId)) {
        this.leaveIfConnectedTo(entry.callId);
        return;
      }
      this.answered = true;
      this.startTime = this.now();
      this.set({ activeCall: entry, isCallVisible: true, isInitiator: false });
    } catch (error) {
      this.deps.playSound('error');
      throw error;
    } finally {
      if (this.joiningCallId === callId) this.joiningCallId = null;
    }
  }

  async endCall(how: { lost?: boolean } = {}): Promise<void> {
    const call = this.state.activeCall;
    if (!call) {
      this.clearCallState();
      this.deps.clearMobileNotification();
      return;
    }
    this.dismiss(call.callId);
    const start = this.startTime;
    const initiated = this.state.isInitiator;
    // Whether anyone else ever came: the mark the outgoing check keeps, not the current list
    // (which loses those who joined and left).
    this.noteAnswered(this.deps.manager.getConnectedUsers(call.callId));
    const nobodyCame = !this.answered;
    this.deps.clearMobileNotification();
    const leave = () => {
      try {
        if (this.deps.manager.getConnectedCallId() === call.callId) this.deps.manager.leaveCall();
      } catch {
        // Ignored.
      }
    };
    try {
      await this.deps.api.endCall(call.callId);
      leave();
    } catch {
      leave();
    }
    if (this.state.activeCall && this.state.activeCall.callId !== call.callId) return;
    const end = how.lost && this.reconnectingSince !== null ? this.reconnectingSince : this.now();
    const durationMs = start !== null ? Math.max(0, end - start) : 0;
    const summary: CallEndSummary = { missed: false };
    if (how.lost) summary.lost = true;
    if (durationMs > 0) summary.durationMs = durationMs;
    if (initiated && nobodyCame) summary.noAnswer = true;
    this.deps.onCallEnded(summary);
    this.clearCallState();
    this.deps.clearMobileNotification();
    this.deps.playSound('disconnect');
  }

  closeCallPanel(): void {
    this.set({ isCallVisible: false });
  }

  openCallPanel(): void {
    if (this.state.activeCall) this.set({ isCallVisible: true });
  }

  // ---------------------------------------------------------------------------------------------
  // Incoming

  async handleIncomingCall(data: Json): Promise<boolean> {
    const callId = String(data.call_id ?? '');
    if (!callId || !this.deps.callsEnabled() || this.dismissed.has(callId) || this.state.activeCall) return false;
    if (this.state.incomingCall?.callId === callId) return true;
    const n = ++this.lookup;
    let record: CallRecord;
    try {
      record = await this.deps.api.getCall(callId);
    } catch {
      return false;
    }
    if (n !== this.lookup || this.dismissed.has(callId) || this.state.activeCall) return false;
    if (!record || record.status === 'ended') return false;
    const now = this.now();
    const expires = typeof record.ringExpiresAt === 'number' ? record.ringExpiresAt : null;
    if (expires !== null && expires <= now) return false;
    this.incomingDeadline = Math.min(expires ?? now + RING_MS, now + RING_MS);
    this.set({
      incomingCall: {
        callId,
        initiatorId: Number(data.initiator_id) || 0,
        initiatorName: typeof data.initiator_name === 'string' ? data.initiator_name : String(data.initiator_name ?? ''),
        initiatorAvatar: typeof data.initiator_avatar === 'string' ? data.initiator_avatar : null,
        type: data.type === 'group' ? 'group' : 'direct',
      },
    });
    return true;
  }

  private clearIncomingTimers(): void {
    if (this.incomingTimer !== null) clearTimeout(this.incomingTimer);
    if (this.incomingCheck !== null) clearInterval(this.incomingCheck);
    this.incomingTimer = this.incomingCheck = null;
  }

  private incomingChanged(): void {
    this.clearIncomingTimers();
    const call = this.state.incomingCall;
    if (!call) return;
    this.incomingTimer = setTimeout(() => {
      if (this.state.incomingCall === call) this.handleCallEnded({ call_id: call.callId });
    }, Math.max(0, this.incomingDeadline - this.now()));
    this.incomingCheck = setInterval(() => void this.checkIncoming(), RING_CHECK_MS);
  }

  private async checkIncoming(): Promise<void> {
    const call = this.state.incomingCall;
    if (!call || (this.deps.isPageVisible?.() ?? (typeof document === 'undefined' || document.visibilityState !== 'hidden')) === false) return;
    const deadline = this.incomingDeadline;
    try {
      const record = await this.deps.api.getCall(call.callId);
      if (this.state.incomingCall !== call) return;
      const expires = typeof record?.ringExpiresAt === 'number' ? record.ringExpiresAt : deadline;
      if (record?.status === 'ended' || expires <= this.now()) this.handleCallEnded({ call_id: call.callId });
    } catch (error) {
      if (this.state.incomingCall === call && [403, 404, 410].includes(statusOf(error))) this.handleCallEnded({ call_id: call.callId });
    }
  }

  async acceptIncomingCall(): Promise<void> {
    const call = this.state.incomingCall;
    if (!call) return;
    this.lookup++;
    try {
      await this.deps.stopRing();
    } catch {
      // Ignored.
    }
    this.deps.clearMobileNotification();
    const deadline = this.incomingDeadline;
    this.set({ incomingCall: null });
    try {
      await this.joinCall(call.callId);
    } catch {
      // The error sound has played; the banner returns (silent) while the call still rings.
      if (this.dismissed.has(call.callId) || this.state.incomingCall) return;
      try {
        const record = await this.deps.api.getCall(call.callId);
        const expires = typeof record?.ringExpiresAt === 'number' ? record.ringExpiresAt : deadline;
        if (record?.status !== 'ended' && expires > this.now() && !this.dismissed.has(call.callId) && !this.state.activeCall && !this.state.incomingCall) {
          this.incomingDeadline = deadline;
          this.set({ incomingCall: call });
        }
      } catch {
        // Ignored.
      }
    }
  }

  rejectIncomingCall(): void {
    const call = this.state.incomingCall;
    if (!call) return;
    this.dismiss(call.callId);
    this.lookup++;
    this.set({ incomingCall: null });
    this.ringOff();
    this.deps.clearMobileNotification();
    void this.deps.api.endCall(call.callId).catch(() => {});
  }

  handleCallEnded(data: Json): void {
    const callId = String(data.call_id ?? '');
    if (!callId) return;
    this.dismiss(callId);
    const incoming = this.state.incomingCall?.callId === callId ? this.state.incomingCall : null;
    const active = this.state.activeCall?.callId === callId ? this.state.activeCall : null;
    if (incoming && !active) this.deps.onCallEnded({ missed: true, callId, initiatorId: incoming.initiatorId, initiatorName: incoming.initiatorName });
    else if (active && this.startTime !== null) {
      // The server ends an unanswered call at its deadline too, often before the page's own
      // check: the caller still learns that nobody answered.
      this.noteAnswered(this.deps.manager.getConnectedUsers(callId));
      // Ended while this side was reconnecting: the other side gave up on the same dead node first.
      const lost = this.reconnectingSince !== null;
      const summary: CallEndSummary = { missed: false, durationMs: (this.reconnectingSince ?? this.now()) - this.startTime };
      if (lost) summary.lost = true;
      if (this.state.isInitiator && !this.answered) summary.noAnswer = true;
      this.deps.onCallEnded(summary);
    }
    if (incoming) {
      this.ringOff();
      this.set({ incomingCall: null });
      this.deps.clearMobileNotification();
    }
    if (active) {
      this.clearOutgoingTimer();
      this.callee = null;
      this.reconnectingSince = null;
      this.startTime = null;
      this.set({ activeCall: null, isCallVisible: false, isInitiator: false });
      this.deps.clearMobileNotification();
      try {
        this.deps.manager.leaveCall();
      } catch {
        // Ignored.
      }
    }
  }

  handleCallAnswered(data: Json): void {
    const callId = String(data.call_id ?? '');
    if (!callId || this.joiningCallId === callId || this.state.activeCall?.callId === callId) return;
    this.dismiss(callId);
    if (this.state.incomingCall?.callId === callId) {
      this.set({ incomingCall: null });
      this.ringOff();
      this.deps.clearMobileNotification();
    }
  }

  handleParticipantLeft(data: Json): void {
    const callId = String(data.call_id ?? '');
    const userId = Number(data.user_id);
    const incoming = this.state.incomingCall;
    if (incoming?.callId === callId && incoming.type === 'group' && userId === incoming.initiatorId) {
      this.set({ incomingCall: null });
      this.ringOff();
      this.deps.clearMobileNotification();
    }
    const active = this.state.activeCall;
    if (active?.callId === callId) {
      if (this.callee?.id === userId) this.callee = null;
      this.set({ activeCall: { ...active, participants: active.participants.filter((p) => p.id !== userId) } });
    }
  }

  updateCallParticipants(list: CallParticipant[]): void {
    const active = this.state.activeCall;
    if (active) this.set({ activeCall: { ...active, participants: this.withCallee(membersOf(list)) } });
  }

  private withCallee(list: CallMember[]): CallMember[] {
    const c = this.callee;
    return c && !list.some((p) => p.id === c.id) ? [...list, c] : list;
  }

  // ---------------------------------------------------------------------------------------------
  // Notification actions

  /** Whether the page may open the initiator's conversation now (accept waits for it). */
  conversationOpenerReady: () => boolean = () => true;
  /** Accept's switch to the initiator's direct conversation and out of the voice channel. */
  onAcceptFromNotification: (initiatorId: number | null) => void = () => {};

  async handleCallNotification(payload: CallNotificationPayload): Promise<void> {
    this.pendingNotification = payload;
    if (!this.deps.userId() || !this.deps.getToken()) return;
    try {
      if (this.state.activeCall?.callId === payload.callId) {
        this.set({ isCallVisible: true });
        this.pendingNotification = null;
        return;
      }
      if (payload.action === 'reject') {
        this.pendingNotification = null;
        // Declined from a notification: the ring stops and the call's end is no missed call.
        if (this.state.incomingCall?.callId === payload.callId) {
          this.rejectIncomingCall();
          return;
        }
        this.dismiss(payload.callId);
        this.ringOff();
        this.deps.clearMobileNotification();
        void this.deps.api.endCall(payload.callId).catch(() => {});
        return;
      }
      if (this.state.incomingCall?.callId !== payload.callId) {
        const rings = await this.handleIncomingCall({
          call_id: payload.callId,
          initiator_id: payload.initiatorId ?? 0,
          initiator_name: payload.initiatorName ?? 'Incoming call',
          initiator_avatar: payload.initiatorAvatarUrl ?? null,
          type: payload.callType ?? 'direct',
        });
        if (!rings) {
          this.deps.clearMobileNotification();
          this.pendingNotification = null;
          return;
        }
      }
      if (payload.action === 'accept') {
        const initiator = typeof payload.initiatorId === 'number' && Number.isFinite(payload.initiatorId) ? payload.initiatorId : null;
        if (initiator !== null && !this.conversationOpenerReady()) return;
        this.pendingNotification = null;
        this.onAcceptFromNotification(initiator);
        this.leaveVoiceForCall();
        await this.acceptIncomingCall();
        this.openCallPanel();
        return;
      }
      this.pendingNotification = null;
    } catch (error) {
      this.pendingNotification = null;
      console.error('Failed to process call notification payload', error);
    }
  }

  /** Signed in (or the opener became ready): a kept notification action runs now. */
  retryPendingNotification(): void {
    const pending = this.pendingNotification;
    if (pending) void this.handleCallNotification(pending);
  }
}
