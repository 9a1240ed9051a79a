import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CallRecord } from './callApi';
import type { VoiceUser } from './CallManager';
import { DirectCallController, type CallEndSummary, type CallFlowDeps } from './directCallController';

const ME = 1;
const PEER = 2;

function user(id: number): VoiceUser {
  return { id, email: '', username: null, display_name: `u${id}`, avatar_url: null, banner_url: null, muted: false, camera_on: false, streaming: false, active: true };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function setup(overrides: Partial<CallFlowDeps> = {}) {
  const listeners = new Map<string, Set<(...a: unknown[]) => void>>();
  let connected: VoiceUser[] = [];
  let connectedCall: string | null = null;
  const records = new Map<string, CallRecord>();
  const reports: CallEndSummary[] = [];
  const sounds: string[] = [];
  let token: string | null = 'tok';
  const manager = {
    on: (event: string, fn: (...a: unknown[]) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(fn);
      return () => listeners.get(event)!.delete(fn);
    },
    connectToCall: vi.fn(async (_t: string | null, _u: number, callId: string) => {
      connectedCall = callId;
      connected = [user(ME)];
    }),
    leaveCall: vi.fn(() => {
      connectedCall = null;
      connected = [];
    }),
    getConnectedCallId: () => connectedCall,
    getConnectedUsers: () => connected,
  };
  const api = {
    initiateCall: vi.fn(async () => ({ callId: 'out' })),
    joinCall: vi.fn(async (callId: string) => ({ callId, participants: [{ user_id: ME }, { user_id: PEER }] })),
    endCall: vi.fn(async () => ({})),
    getCall: vi.fn(async (callId: string) => {
      const r = records.get(callId);
      if (!r) throw Object.assign(new Error('not found'), { status: 404 });
      return r;
    }),
  };
  const deps: CallFlowDeps = {
    api,
    manager: manager as unknown as CallFlowDeps['manager'],
    getToken: () => token,
    userId: () => (token ? ME : 0),
    callsEnabled: () => true,
    stopRing: vi.fn(),
    playSound: (name) => void sounds.push(name),
    clearMobileNotification: vi.fn(),
    onCallEnded: (s) => void reports.push(s),
    isPageVisible: () => true,
    ...overrides,
  };
  const c = new DirectCallController(deps);
  const emitUsers = (list: VoiceUser[]) => {
    connected = list;
    for (const fn of listeners.get('usersUpdate') ?? []) fn(list, connectedCall);
  };
  const emit = (event: string, ...args: unknown[]) => {
    for (const fn of listeners.get(event) ?? []) fn(...args);
  };
  return { c, api, manager, deps, records, reports, sounds, emitUsers, emit, setToken: (t: string | null) => (token = t) };
}

const ringing = (callId: string, extra: Record<string, unknown> = {}) => ({ call_id: callId, initiator_id: PEER, initiator_name: 'Bob', type: 'direct', ...extra });

describe('DirectCallController', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
  });
  afterEach(() => vi.useRealTimers());

  it('rings at most 60 s even when the record allows 5 minutes, then reports a missed call', async () => {
    const t = setup();
    t.records.set('c1', { status: 'ringing', ringExpiresAt: Date.now() + 300_000, participants: [] });
    expect(await t.c.handleIncomingCall(ringing('c1'))).toBe(true);
    expect(t.c.incomingCall).toMatchObject({ callId: 'c1', initiatorName: 'Bob', initiatorAvatar: null });
    await vi.advanceTimersByTimeAsync(59_000);
    expect(t.c.incomingCall).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(t.c.incomingCall).toBeNull();
    expect(t.reports).toEqual([{ missed: true, callId: 'c1', initiatorId: PEER, initiatorName: 'Bob' }]);
    expect(t.deps.stopRing).toHaveBeenCalled();
    // A second announcement of that call never rings again.
    expect(await t.c.handleIncomingCall(ringing('c1'))).toBe(false);
  });

  it.each([
    ['an ended record', { status: 'ended', participants: [] }],
    ['a passed deadline', { status: 'ringing', ringExpiresAt: 999_000, participants: [] }],
  ])('does not ring for %s', async (_name, record) => {
    const t = setup();
    t.records.set('c1', record as CallRecord);
    expect(await t.c.handleIncomingCall(ringing('c1'))).toBe(false);
    expect(t.c.incomingCall).toBeNull();
  });

  it('drops a look-up that completes after a newer one, and answers at once for the call that already rings', async () => {
    const t = setup();
    const slow = deferred<CallRecord>();
    t.api.getCall.mockImplementationOnce(() => slow.promise);
    t.records.set('c2', { status: 'ringing', participants: [] });
    const first = t.c.handleIncomingCall(ringing('c1'));
    expect(await t.c.handleIncomingCall(ringing('c2'))).toBe(true);
    slow.resolve({ status: 'ringing', participants: [] });
    expect(await first).toBe(false);
    expect(t.c.incomingCall?.callId).toBe('c2');
    const lookups = t.api.getCall.mock.calls.length;
    expect(await t.c.handleIncomingCall(ringing('c2'))).toBe(true);
    expect(t.api.getCall.mock.calls.length).toBe(lookups);
  });

  it('stops ringing when answered elsewhere, and a rejected call stays dismissed', async () => {
    const t = setup();
    t.records.set('c1', { status: 'ringing', participants: [] });
    t.records.set('c2', { status: 'ringing', participants: [] });
    await t.c.handleIncomingCall(ringing('c1'));
    t.c.handleCallAnswered({ call_id: 'c1' });
    expect(t.c.incomingCall).toBeNull();
    expect(t.deps.stopRing).toHaveBeenCalledTimes(0);
    await Promise.resolve();
    expect(t.deps.stopRing).toHaveBeenCalledTimes(1);
    expect(await t.c.handleIncomingCall(ringing('c1'))).toBe(false);

    await t.c.handleIncomingCall(ringing('c2'));
    t.c.rejectIncomingCall();
    expect(t.api.endCall).toHaveBeenCalledWith('c2');
    expect(await t.c.handleIncomingCall(ringing('c2'))).toBe(false);
    expect(t.reports).toEqual([]);
  });

  it('brings the banner back without the ring when accepting fails while the call still rings', async () => {
    const t = setup();
    t.records.set('c1', { status: 'ringing', ringExpiresAt: Date.now() + 30_000, participants: [] });
    await t.c.handleIncomingCall(ringing('c1'));
    t.api.joinCall.mockRejectedValueOnce(new Error('join failed'));
    await t.c.acceptIncomingCall();
    expect(t.sounds).toContain('error');
    expect(t.c.incomingCall?.callId).toBe('c1');
    expect(t.c.activeCall).toBeNull();
  });

  it('accepts: joins, connects, plays connect; the server ending it reports the duration', async () => {
    const t = setup();
    t.records.set('c1', { status: 'ringing', participants: [{ user_id: PEER, display_name: 'Bob' }, { user_id: ME, username: 'me' }] });
    await t.c.handleIncomingCall(ringing('c1'));
    await t.c.acceptIncomingCall();
    expect(t.c.activeCall).toMatchObject({ callId: 'c1', type: 'direct', participants: [{ id: PEER, name: 'Bob' }, { id: ME, name: 'me' }] });
    expect(t.c.isCallVisible).toBe(true);
    expect(t.sounds).toEqual(['connect']);
    await vi.advanceTimersByTimeAsync(5_000);
    t.c.handleCallEnded({ call_id: 'c1' });
    expect(t.reports).toEqual([{ missed: false, durationMs: 5_000 }]);
    expect(t.manager.leaveCall).toHaveBeenCalled();
    expect(t.c.activeCall).toBeNull();
  });

  it('a call whose every node is gone ends on the server with "lost", counting the talk time up to the first reconnect', async () => {
    const t = setup();
    t.records.set('c1', { status: 'ringing', participants: [{ user_id: PEER, display_name: 'Bob' }, { user_id: ME, username: 'me' }] });
    await t.c.handleIncomingCall(ringing('c1'));
    await t.c.acceptIncomingCall();
    await vi.advanceTimersByTimeAsync(5_000);
    t.emit('connectionState', 'reconnecting', 'c1');
    await vi.advanceTimersByTimeAsync(2_000);
    t.emit('connectionState', 'connected', 'c1');
    await vi.advanceTimersByTimeAsync(3_000);
    t.emit('connectionState', 'reconnecting', 'c1');
    await vi.advanceTimersByTimeAsync(9_000);
    t.emit('sessionLost', 'other');
    expect(t.c.activeCall).not.toBeNull();
    t.emit('sessionLost', 'c1');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.api.endCall).toHaveBeenCalledWith('c1');
    expect(t.reports).toEqual([{ missed: false, lost: true, durationMs: 10_000 }]);
    expect(t.c.activeCall).toBeNull();
  });

  it('a call the server ends while this side is reconnecting reads as lost, its talk time up to the reconnect', async () => {
    const t = setup();
    t.records.set('c1', { status: 'ringing', participants: [{ user_id: PEER, display_name: 'Bob' }, { user_id: ME, username: 'me' }] });
    await t.c.handleIncomingCall(ringing('c1'));
    await t.c.acceptIncomingCall();
    await vi.advanceTimersByTimeAsync(4_000);
    t.emit('connectionState', 'reconnecting', 'c1');
    await vi.advanceTimersByTimeAsync(8_000);
    t.c.handleCallEnded({ call_id: 'c1' });
    expect(t.reports).toEqual([{ missed: false, lost: true, durationMs: 4_000 }]);
  });

  it('ends an unanswered outgoing call at its deadline with "no answer"', async () => {
    const t = setup();
    t.records.set('out', { status: 'ringing', ringExpiresAt: Date.now() + 20_000, participants: [{ user_id: ME }, { user_id: PEER }] });
    await t.c.initiateCall(PEER);
    expect(t.c.isInitiator).toBe(true);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.api.endCall).toHaveBeenCalledWith('out');
    expect(t.reports).toEqual([{ missed: false, durationMs: 20_000, noAnswer: true }]);
    expect(t.sounds).toEqual(['connect', 'disconnect']);
  });

  it('keeps a call that someone answered and left, and its hang-up reports no "no answer"', async () => {
    const t = setup();
    t.records.set('out', { status: 'ringing', ringExpiresAt: Date.now() + 20_000, participants: [{ user_id: ME }, { user_id: PEER }] });
    await t.c.initiateCall(PEER, 'group', 77);
    expect(t.api.initiateCall).toHaveBeenCalledWith(PEER, 'group', { conversation_channel_id: 77 });
    t.emitUsers([user(ME), user(PEER)]);
    t.c.handleParticipantLeft({ call_id: 'out', user_id: PEER });
    t.emitUsers([user(ME)]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.c.activeCall?.participants.map((p) => p.id)).toEqual([ME]);
    await t.c.endCall();
    expect(t.reports).toEqual([{ missed: false, durationMs: 30_000 }]);
  });

  it('a group call stops ringing when its initiator leaves', async () => {
    const t = setup();
    t.records.set('g', { status: 'ringing', participants: [] });
    await t.c.handleIncomingCall(ringing('g', { type: 'group' }));
    t.c.handleParticipantLeft({ call_id: 'g', user_id: 99 });
    expect(t.c.incomingCall).not.toBeNull();
    t.c.handleParticipantLeft({ call_id: 'g', user_id: PEER });
    expect(t.c.incomingCall).toBeNull();
  });

  it('ends the ringing call when the 15-s check finds it gone (404)', async () => {
    const t = setup();
    t.records.set('c1', { status: 'ringing', participants: [] });
    await t.c.handleIncomingCall(ringing('c1'));
    t.records.delete('c1');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(t.c.incomingCall).toBeNull();
    expect(t.reports[0]).toMatchObject({ missed: true, callId: 'c1' });
  });

  it('carries out a notification "accept" that arrived before sign-in right after it', async () => {
    const t = setup();
    t.setToken(null);
    t.records.set('c1', { status: 'ringing', participants: [] });
    const opened: (number | null)[] = [];
    t.c.onAcceptFromNotification = (id) => void opened.push(id);
    await t.c.handleCallNotification({ type: 'call', callId: 'c1', initiatorId: PEER, action: 'accept', initiatorName: 'Bob' });
    expect(t.api.joinCall).not.toHaveBeenCalled();
    t.setToken('tok');
    t.c.retryPendingNotification();
    await vi.advanceTimersByTimeAsync(0);
    expect(opened).toEqual([PEER]);
    expect(t.api.joinCall).toHaveBeenCalledWith('c1');
    expect(t.c.activeCall?.callId).toBe('c1');
  });

  it('a notification "reject" stops the ring and ends the call on the server; its end is no missed call', async () => {
    const t = setup();
    t.records.set('c1', { status: 'ringing', participants: [] });
    await t.c.handleIncomingCall(ringing('c1'));
    await t.c.handleCallNotification({ type: 'call', callId: 'c1', initiatorId: PEER, action: 'reject' });
    await vi.advanceTimersByTimeAsync(0);
    expect(t.c.incomingCall).toBeNull();
    expect(t.deps.stopRing).toHaveBeenCalledTimes(1);
    expect(t.api.endCall).toHaveBeenCalledWith('c1');
    t.c.handleCallEnded({ call_id: 'c1' });
    expect(t.reports).toEqual([]);
    // A call that is not (or no longer) the ringing one is rejected on the server all the same.
    await t.c.handleCallNotification({ type: 'call', callId: 'c9', action: 'reject' });
    expect(t.api.endCall).toHaveBeenLastCalledWith('c9');
    expect(await t.c.handleIncomingCall(ringing('c9'))).toBe(false);
  });

  it('a call the server ends while the caller still connects leaves it and tells the caller nobody answered', async () => {
    const t = setup();
    t.records.set('out', { status: 'ringing', participants: [] });
    const connect = t.manager.connectToCall.getMockImplementation()!;
    t.manager.connectToCall.mockImplementationOnce(async (...args) => {
      await connect(...args);
      t.c.handleCallEnded({ call_id: 'out' });
    });
    await t.c.initiateCall(PEER);
    expect(t.manager.leaveCall).toHaveBeenCalledTimes(1);
    expect(t.c.activeCall).toBeNull();
    expect(t.reports).toEqual([{ missed: false, noAnswer: true }]);
  });

  it("a connect that a newer call replaced touches nothing of the newer call's connection", async () => {
    // The manager's connect of a replaced call returns quietly once the newer one took over; the
    // older call's end (declined meanwhile, or not) must neither leave the newer call nor become the active one.
    for (const declinedMeanwhile of [true, false]) {
      const t = setup();
      t.records.set('first', { status: 'ringing', participants: [] });
      t.records.set('second', { status: 'ringing', participants: [] });
      t.api.initiateCall.mockResolvedValueOnce({ callId: 'first' }).mockResolvedValueOnce({ callId: 'second' });
      const firstConnect = deferred<void>();
      const connect = t.manager.connectToCall.getMockImplementation()!;
      t.manager.connectToCall.mockImplementationOnce(async (...args) => {
        await connect(...args);
        await firstConnect.promise;
      });
      const first = t.c.initiateCall(PEER);
      await vi.advanceTimersByTimeAsync(0);
      if (declinedMeanwhile) t.c.handleCallEnded({ call_id: 'first' });
      await t.c.initiateCall(PEER);
      expect(t.c.activeCall?.callId).toBe('second');
      firstConnect.resolve();
      await first;
      expect(t.manager.leaveCall).not.toHaveBeenCalled();
      expect(t.manager.getConnectedCallId()).toBe('second');
      expect(t.c.activeCall?.callId).toBe('second');
      if (!declinedMeanwhile) expect(t.api.endCall).toHaveBeenCalledWith('first');
      expect(t.api.endCall).not.toHaveBeenCalledWith('second');
    }
  });
});
