import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLiveKitDouble, DisconnectReason } from './roomDouble';

const api = vi.hoisted(() => ({
  getLiveKitTokenVoiceRoom: vi.fn(),
  getLiveKitTokenDirectCall: vi.fn(),
  getMediaNodes: vi.fn(),
  reportMediaPings: vi.fn(),
}));
vi.mock('./callApi', () => ({ callApi: api }));

import { callError, CallManager, setLiveKitLoaderForTests } from './CallManager';
import { resetMediaNodePingsForTests } from './mediaNodes';

let lk: ReturnType<typeof createLiveKitDouble>;
let events: unknown[][];

const NODES = { a: 'ws://node-a', b: 'ws://node-b' } as const;
let serverNode: 'a' | 'b';

function manager(): CallManager {
  const m = new CallManager();
  for (const name of ['usersUpdate', 'muteStatus', 'activeSpeakers', 'mediaNodeSwitch', 'error', 'disconnected', 'userJoined']) {
    m.on(name, ((...args: unknown[]) => events.push([name, ...args])) as never);
  }
  return m;
}
const named = (name: string) => events.filter((e) => e[0] === name).map((e) => e.slice(1));

beforeEach(() => {
  vi.useFakeTimers();
  lk = createLiveKitDouble();
  setLiveKitLoaderForTests(async () => lk.module as never);
  resetMediaNodePingsForTests();
  events = [];
  serverNode = 'a';
  api.getMediaNodes.mockReset().mockResolvedValue({ multi: false, nodes: [{ id: 'a', ping_url: 'http://node-a/ping' }] });
  api.reportMediaPings.mockReset().mockResolvedValue({});
  const answer = () => Promise.resolve({ token: `t-${serverNode}`, livekitUrl: NODES[serverNode], nodeId: serverNode });
  api.getLiveKitTokenVoiceRoom.mockReset().mockImplementation(answer);
  api.getLiveKitTokenDirectCall.mockReset().mockImplementation(answer);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setLiveKitLoaderForTests(null);
});

async function connected(m: CallManager, channelId = 5, startMuted = false): Promise<void> {
  const p = m.connect(null, 1, channelId, false, 64, startMuted);
  await vi.advanceTimersByTimeAsync(200);
  await p;
}

describe('call manager', () => {
  it('one connection for two quick connects; a newer channel abandons the older silently', async () => {
    const m = manager();
    const first = m.connect(null, 1, 5);
    const second = m.connect(null, 1, 5);
    await vi.advanceTimersByTimeAsync(200);
    await Promise.all([first, second]);
    expect(api.getLiveKitTokenVoiceRoom).toHaveBeenCalledTimes(1);
    expect(m.getConnectedChannelId()).toBe(5);

    lk.scripts.push({ delayMs: 500 });
    const a = m.connect(null, 1, 6);
    await vi.advanceTimersByTimeAsync(200);
    const b = m.connect(null, 1, 7);
    await vi.advanceTimersByTimeAsync(1000);
    await expect(a).resolves.toBeUndefined();
    await b;
    expect(m.getConnectedChannelId()).toBe(7);
    expect(named('disconnected').map((d) => d[0])).toEqual([5, 6]);
  });

  it.each([
    ['503 in the message', new Error('HTTP 503 Service Unavailable'), callError('serverNotConfigured')],
    ['a plain failure', new Error('timeout'), 'timeout'],
    ['no token in the answer', null, 'Voice token answer without token or address'],
  ])('token failure: %s', async (_name, failure, text) => {
    if (failure) api.getLiveKitTokenVoiceRoom.mockRejectedValueOnce(failure);
    else api.getLiveKitTokenVoiceRoom.mockResolvedValueOnce({ livekitUrl: 'ws://x' });
    const m = manager();
    const p = m.connect(null, 1, 5);
    const check = expect(p).rejects.toThrow(text);
    await vi.advanceTimersByTimeAsync(200);
    await check;
    expect(m.getActiveConnection()).toBeNull();
  });

  it('the leave guard: ignored 1.5 s after connecting, forced leaves; afterwards every lookup is empty', async () => {
    const m = manager();
    await connected(m);
    await vi.advanceTimersByTimeAsync(1300);
    m.leaveChannel();
    expect(m.getConnectedChannelId()).toBe(5);
    m.leaveChannel(true);
    expect([m.getConnectedChannelId(), m.getActiveConnection(), m.getConnectedUsers()]).toEqual([null, null, []]);
    await vi.advanceTimersByTimeAsync(0);
    expect(lk.rooms[0]!.state).toBe('disconnected');
  });

  it('start muted publishes nothing until unmuted', async () => {
    const m = manager();
    await connected(m, 5, true);
    const room = lk.rooms[0]!;
    expect(room.localParticipant.micCalls).toEqual([]);
    expect(named('muteStatus')).toEqual([[1, true, 5]]);
    expect((named('usersUpdate').at(-1)![0] as { muted: boolean }[])[0]!.muted).toBe(true);
    await m.setMuted(false);
    expect(room.localParticipant.micCalls).toEqual([true]);
  });

  // A moderator's mute comes as the lock (the member mutes themselves) and as the media node's mute
  // of the microphone, on another socket and so at times after the lock was lifted.
  it.each([
    { name: 'the node muting a microphone whose lock was lifted just before is undone', lockedBefore: true, after: 500, kept: false },
    { name: 'one long after the lift is kept', lockedBefore: true, after: 11_000, kept: true },
    { name: 'one with no lock lifted is kept (the node is the authority)', lockedBefore: false, after: 500, kept: true },
  ])('$name', async ({ lockedBefore, after, kept }) => {
    const m = manager();
    await connected(m);
    const room = lk.rooms[0]!;
    const nodeMutes = () => room.emit('trackMuted', { source: 'microphone', kind: 'audio' }, room.localParticipant);
    if (lockedBefore) {
      m.setModeratorMute(true);
      await m.setMuted(true);
      m.setModeratorMute(false);
      await m.setMuted(false);
    }
    await vi.advanceTimersByTimeAsync(after);
    events = [];
    nodeMutes();
    await vi.advanceTimersByTimeAsync(0);
    expect(m.isMuted()).toBe(kept);
    expect(named('muteStatus').at(-1)).toEqual([1, kept, 5]);
    expect(room.localParticipant.micCalls.at(-1)).toBe(true);
  });

  it('identities: decimal ones are user ids, others 0 and out of the active speakers', async () => {
    const m = manager();
    await connected(m);
    const room = lk.rooms[0]!;
    const p42 = room.join('42', 'Ann');
    const odd = room.join('guest-x');
    expect(named('userJoined').map((u) => (u[0] as { id: number }).id)).toEqual([42, 0]);
    room.emit('activeSpeakersChanged', [p42, odd]);
    expect(named('activeSpeakers')).toEqual([[[42], 5]]);
  });

  it('a direct call maps opaque identities through the answer', async () => {
    api.getLiveKitTokenDirectCall.mockResolvedValueOnce({ token: 't', livekitUrl: 'ws://node-a', identityMap: { p_x: 9 } });
    const m = manager();
    const p = m.connectToCall(null, 1, 'c1');
    await vi.advanceTimersByTimeAsync(1300);
    await p;
    lk.rooms[0]!.join('p_x');
    expect((named('userJoined')[0]![0] as { id: number }).id).toBe(9);
    expect(lk.rooms[0]!.localParticipant.micCalls).toEqual([true]);
  });
});

function multiNode(delayMs: number) {
  api.getMediaNodes.mockResolvedValue({ multi: true, nodes: [{ id: 'a', ping_url: 'http://node-a/ping' }, { id: 'b', ping_url: 'http://node-b/ping' }] });
  vi.stubGlobal(
    'fetch',
    vi.fn(() => new Promise((r) => setTimeout(() => r(new Response(null)), delayMs))),
  );
}

describe('media nodes', () => {
  it('single node: no pings in the token request and no report', async () => {
    const m = manager();
    await connected(m);
    expect(api.getLiveKitTokenVoiceRoom.mock.calls[0]![1]).toEqual({});
    await vi.advanceTimersByTimeAsync(61_000);
    expect(api.reportMediaPings).not.toHaveBeenCalled();
  });

  it('several nodes: the 150-ms wait gives up, the background result is in the first report', async () => {
    multiNode(60); // four probes of 60 ms each: longer than the wait
    const m = manager();
    await connected(m);
    expect(api.getLiveKitTokenVoiceRoom.mock.calls[0]![1]).toEqual({});
    await vi.advanceTimersByTimeAsync(1000);
    expect(api.reportMediaPings).toHaveBeenCalledTimes(1);
    expect(api.reportMediaPings.mock.calls[0]).toEqual([{ channel_id: 5 }, { a: 60, b: 60 }]);
  });

  it('a notice for the current node does nothing; another node while a move runs makes no second move', async () => {
    const m = manager();
    await connected(m);
    m.handleMediaNodeChange({ channel_id: 5, node_id: 'a' });
    expect(lk.rooms).toHaveLength(1);
    serverNode = 'b';
    lk.scripts.push({ delayMs: 300 });
    m.handleMediaNodeChange({ channel_id: '5', node_id: 'b' });
    m.handleMediaNodeChange({ channel_id: 5, node_id: 'b' });
    m.handleMediaNodeChange({ call_id: 'x', node_id: 'b' });
    await vi.advanceTimersByTimeAsync(3000);
    expect(lk.rooms).toHaveLength(2);
    expect(named('mediaNodeSwitch').map((e) => e[0])).toEqual(['switching', 'switched']);
    expect(m.getCurrentNodeId()).toBe('b');
  });

  it('the new room connects before the old one leaves; the mute choice crosses', async () => {
    const m = manager();
    await connected(m);
    await m.setMuted(true);
    const [oldRoom] = lk.rooms;
    serverNode = 'b';
    lk.scripts.push({ delayMs: 400 });
    m.handleMediaNodeChange({ channel_id: 5, node_id: 'b' });
    await vi.advanceTimersByTimeAsync(300);
    expect(oldRoom!.state).toBe('connected');
    await vi.advanceTimersByTimeAsync(2000);
    const newRoom = lk.rooms[1]!;
    expect(newRoom.state).toBe('connected');
    expect(oldRoom!.state).toBe('disconnected');
    expect(newRoom.localParticipant.micCalls).toEqual([]);
    expect(m.isMuted()).toBe(true);
    expect(named('muteStatus').at(-1)).toEqual([1, true, 5]);
  });

  it("a mute that fails on a room already replaced keeps the user's choice, which the new room applied", async () => {
    const m = manager();
    await connected(m);
    const [oldRoom] = lk.rooms;
    let fail!: (error: Error) => void;
    oldRoom!.localParticipant.setMicrophoneEnabled = () => new Promise<void>((_resolve, reject) => (fail = reject));
    const muting = m.setMuted(true);
    serverNode = 'b';
    m.handleMediaNodeChange({ channel_id: 5, node_id: 'b' });
    await vi.advanceTimersByTimeAsync(3000);
    const newRoom = lk.rooms[1]!;
    expect([newRoom.state, oldRoom!.state]).toEqual(['connected', 'disconnected']);
    fail(new Error('the old room is gone'));
    await muting;
    expect(m.isMuted()).toBe(true);
    expect(newRoom.localParticipant.isMicrophoneEnabled).toBe(false);
    expect(named('muteStatus').at(-1)).toEqual([1, true, 5]);
  });

  it('"unchanged": the answer names the current address, no room is built', async () => {
    const m = manager();
    await connected(m);
    m.handleMediaNodeChange({ channel_id: 5, node_id: 'b' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(lk.rooms).toHaveLength(1);
    expect(named('mediaNodeSwitch').map((e) => e[0])).toEqual(['switching', 'unchanged']);
  });

  it.each([
    ['reconnects in 3 s: kept', 3000, 1, 'reconnecting'],
    ['reconnecting for 4 s: moved with failed_node', null, 2, 'reconnecting'],
    ['a signal resume for 4 s (the node died): moved with failed_node', null, 2, 'signalReconnecting'],
    ['a signal resume that succeeds in 3 s: kept', 3000, 1, 'signalReconnecting'],
  ] as const)('grace: %s', async (_name, reconnectAt, roomCount, kind) => {
    const m = manager();
    await connected(m);
    lk.rooms[0]!.reconnecting(kind);
    if (reconnectAt) {
      await vi.advanceTimersByTimeAsync(reconnectAt);
      lk.rooms[0]!.reconnected();
    }
    serverNode = 'b';
    await vi.advanceTimersByTimeAsync(5000);
    expect(lk.rooms).toHaveLength(roomCount);
    if (roomCount === 2) expect(api.getLiveKitTokenVoiceRoom.mock.calls[1]![1]).toEqual({ failed_node: 'a' });
  });

  it.each([
    ['a direct call', (m: CallManager) => m.connectToCall(null, 1, 'c1'), 'c1'],
    ['a voice channel', (m: CallManager) => m.connect(null, 1, 5), 5],
  ] as const)('the only node dies in %s: "reconnecting" at once, three fresh joins of its address, then the session is lost', async (_name, join, sid) => {
    const m = manager();
    for (const name of ['connectionState', 'sessionLost']) m.on(name, ((...args: unknown[]) => events.push([name, ...args])) as never);
    const started = join(m);
    await vi.advanceTimersByTimeAsync(1500);
    await started;
    const dead = lk.rooms[0]!;
    lk.scripts.push({ fail: new Error('refused') }, { fail: new Error('refused') }, { fail: new Error('refused') });
    dead.reconnecting('signalReconnecting');
    expect(named('connectionState')).toEqual([['reconnecting', sid]]);
    await vi.advanceTimersByTimeAsync(4100);
    // The dead room is left before the first fresh join, so its own late rejoin cannot push ours out.
    expect(dead.disconnectedAt).not.toBeNull();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(lk.rooms.slice(1).map((r) => r.url)).toEqual([NODES.a, NODES.a, NODES.a]);
    expect(named('sessionLost')).toEqual([[sid]]);
    expect(named('disconnected')).toEqual([[sid]]);
    expect(m.getActiveConnection()).toBeNull();
  });

  it('the only node restarts: a fresh join of its address carries the session on, and the view hears it is connected', async () => {
    const m = manager();
    m.on('connectionState', ((...args: unknown[]) => events.push(['connectionState', ...args])) as never);
    await connected(m);
    lk.rooms[0]!.reconnecting('reconnecting');
    await vi.advanceTimersByTimeAsync(7000);
    expect(lk.rooms).toHaveLength(2);
    expect(lk.rooms[1]!.state).toBe('connected');
    expect(named('mediaNodeSwitch').map((e) => e[0])).toEqual(['switching', 'switched']);
    expect(named('connectionState').at(-1)).toEqual(['connected', 5]);
    expect(m.getConnectedChannelId()).toBe(5);
  });

  it('SIGNAL_CLOSE: three attempts 1.5 and 3 s apart, even to the same address; DUPLICATE_IDENTITY ends', async () => {
    const m = manager();
    await connected(m);
    lk.scripts.push({ fail: new Error('down') }, { fail: new Error('down') });
    const t0 = Date.now();
    const at: number[] = [];
    api.getLiveKitTokenVoiceRoom.mockImplementation(() => {
      at.push(Date.now() - t0);
      return Promise.resolve({ token: 't', livekitUrl: NODES.a, nodeId: 'a' });
    });
    lk.rooms[0]!.lost(DisconnectReason.SIGNAL_CLOSE);
    await vi.advanceTimersByTimeAsync(10_000);
    expect([at.length, at[1]! - at[0]!, at[2]! - at[1]!]).toEqual([3, 1500, 3000]);
    expect(lk.rooms).toHaveLength(4);
    expect(m.getConnectedChannelId()).toBe(5);

    lk.rooms[3]!.lost(DisconnectReason.DUPLICATE_IDENTITY);
    expect(m.getActiveConnection()).toBeNull();
    expect(named('disconnected')).toEqual([[5]]);
  });

  it('a failed server move retries after 5, 10, 20, 40, 60, 60 s; the third retry warns once', async () => {
    const m = manager();
    await connected(m);
    serverNode = 'b';
    lk.scripts.push(...Array.from({ length: 8 }, () => ({ fail: new Error('down') })));
    const t0 = Date.now();
    const at: number[] = [];
    m.on('mediaNodeSwitch', ((phase: string) => phase === 'switching' && at.push(Math.round((Date.now() - t0) / 1000))) as never);
    m.handleMediaNodeChange({ channel_id: 5, node_id: 'b' });
    await vi.advanceTimersByTimeAsync(200_000);
    expect(at.slice(0, 7)).toEqual([0, 5, 15, 35, 75, 135, 195]);
    expect(named('error')).toEqual([[callError('mediaRetryWarning')]]);
  });
});

describe('participants and the own media across rooms', () => {
  const recordTracks = (m: CallManager) => {
    for (const name of ['remoteVideoTrack', 'remoteVideoTrackRemoved', 'screenShareEnded']) m.on(name, ((...args: unknown[]) => events.push([name, ...args])) as never);
  };
  const sessions = [
    ['a voice channel', (m: CallManager) => m.connect(null, 1, 5), 5],
    ['a direct call', (m: CallManager) => m.connectToCall(null, 1, 'c1'), 'c1'],
  ] as const;

  it.each(sessions)('in %s, a participant already there: camera off and on comes back, microphone mutes are told', async (_name, join, sid) => {
    const m = manager();
    recordTracks(m);
    lk.scripts.push({ present: ['7'] });
    const started = join(m);
    await vi.advanceTimersByTimeAsync(1500);
    await started;
    const room = lk.rooms[0]!;
    const ann = room.remoteParticipants.get('7')!;
    expect(named('userJoined')).toEqual([]);
    const camera = room.publishRemote(ann, 'camera', 'video');
    const mic = room.publishRemote(ann, 'microphone', 'audio', false);
    room.emit('trackSubscribed', camera.track, camera, ann);
    const media = camera.track!.mediaStreamTrack;

    room.muteRemote(ann, camera, true);
    room.muteRemote(ann, camera, false);
    room.muteRemote(ann, mic, true);
    expect(named('remoteVideoTrack')).toEqual([
      [7, media, sid],
      [7, media, sid],
    ]);
    expect(named('remoteVideoTrackRemoved')).toEqual([[7, sid]]);
    expect(named('muteStatus').filter(([uid]) => uid === 7)).toEqual([[7, true, sid]]);
  });

  it('a move carries the camera and the share to the new room, stops the old camera and releases the old receive quality', async () => {
    const { VideoDisplayRegistry } = await import('./media/videoDisplayRegistry');
    const released = vi.fn();
    vi.spyOn(VideoDisplayRegistry, 'subscribe').mockReturnValue(released);
    const m = manager();
    recordTracks(m);
    lk.scripts.push({ present: ['7'] });
    await connected(m);
    const [oldRoom] = lk.rooms;
    const ann = oldRoom!.remoteParticipants.get('7')!;
    const camera = oldRoom!.publishRemote(ann, 'camera', 'video');
    oldRoom!.emit('trackSubscribed', camera.track, camera, ann);
    expect(await m.setCameraEnabled(true)).toBe(true);
    const oldCamera = oldRoom!.localParticipant.getTrackPublication('camera')!.track!.mediaStreamTrack;
    const { FakeMediaTrack } = await import('./roomDouble');
    const video = new FakeMediaTrack('video');
    const stream = { getVideoTracks: () => [video], getAudioTracks: () => [], getTracks: () => [video], removeTrack() {} } as unknown as MediaStream;
    const options = { maxBitrate: 4_000_000, maxFramerate: 30, priority: 'high' as const };
    expect(await m.setScreenShareWithStream(stream, options)).toBe(true);

    serverNode = 'b';
    lk.scripts.push({ present: ['7'] });
    m.handleMediaNodeChange({ channel_id: 5, node_id: 'b' });
    await vi.advanceTimersByTimeAsync(3000);
    const newRoom = lk.rooms[1]!;
    expect(named('mediaNodeSwitch').at(-1)).toEqual(['switched', 5]);
    expect(released).toHaveBeenCalled();
    expect(oldCamera.readyState).toBe('ended');
    expect(newRoom.localParticipant.cameraCalls).toEqual([true]);
    expect(m.isCameraEnabled()).toBe(true);
    expect(m.getLocalVideoTrack()).not.toBe(oldCamera);
    const share = newRoom.localParticipant.published.find((p) => p.options.source === 'screen_share');
    expect(share?.track.mediaStreamTrack).toBe(video);
    expect(video.readyState).toBe('live');
    expect(m.isScreenShareEnabled()).toBe(true);
    expect(m.getScreenShareOptions()).toBe(options);
    expect(named('screenShareEnded')).toEqual([]);
  });
});
