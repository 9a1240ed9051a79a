import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VoiceUser } from '../CallManager';

const user = (id: number, name: string, extra: Partial<VoiceUser> = {}): VoiceUser =>
  ({ id, email: '', username: name, display_name: name, avatar_url: null, banner_url: null, muted: false, camera_on: false, streaming: false, active: true, ...extra }) as VoiceUser;

/** A call manager connected to one session, whose events the test raises. */
function managerDouble(kind: 'call' | 'channel', id: string | number, users: VoiceUser[]) {
  const listeners = new Map<string, Set<(...a: unknown[]) => void>>();
  let muted = false;
  const m = {
    users,
    videos: new Map<number, MediaStreamTrack>(),
    on: (name: string, fn: (...a: unknown[]) => void) => {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name)!.add(fn);
      return () => void listeners.get(name)!.delete(fn);
    },
    emit: (name: string, ...args: unknown[]) => act(() => listeners.get(name)?.forEach((fn) => fn(...args))),
    getActiveConnection: () => kind,
    getConnectedCallId: () => (kind === 'call' ? id : null),
    getConnectedChannelId: () => (kind === 'channel' ? id : null),
    getConnectedUsers: () => m.users,
    isMuted: () => muted,
    setMuted: vi.fn(async (v: boolean) => void (muted = v)),
    setModeratorMute: vi.fn(),
    isCameraEnabled: () => false,
    getLocalVideoTrack: () => undefined,
    getCameraFacingMode: () => 'user',
    getRemoteVideoTrack: (uid: number) => m.videos.get(uid),
  };
  return m;
}

const state = vi.hoisted(() => ({
  call: null as null | { callId: string },
  callManager: null as unknown,
  channel: null as unknown,
  endCall: (() => {}) as () => Promise<void>,
  leave: (() => {}) as () => void,
  page: { shownChannelId: null as number | null, deafened: false, presence: null },
  muteReports: [] as [number, boolean][],
}));
vi.mock('../callFlow', () => ({
  callFlow: () => ({
    get activeCall() {
      return state.call;
    },
    subscribe: () => () => {},
    getState: () => state.call,
    endCall: () => state.endCall(),
  }),
}));
vi.mock('../voiceChannels', () => ({
  channelManager: () => state.channel,
  directCallManager: () => state.callManager,
  leaveVoiceChannel: () => state.leave(),
}));
vi.mock('../voiceSocket', () => ({
  currentUserId: () => 1,
  voicePage: () => state.page,
  onVoiceSessionChange: () => () => {},
  onVoiceMuteChange: (id: number, muted: boolean) => void state.muteReports.push([id, muted]),
}));
vi.mock('./tiles', () => ({ VideoViewport: ({ track, mirror }: { track: { id: string }; mirror?: boolean }) => <div className="viewport" data-track={track.id} data-mirror={String(!!mirror)} /> }));

const { MobilePipOverlay, FEATURE_DELAY_MS, PIP_CLASS, candidateOf, pipLabel, pipPresentation } = await import('./pipOverlay');
const { voiceModeration } = await import('../voiceModeration');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('picture-in-picture texts', () => {
  const [me, ann, bob] = [user(1, 'Me'), user(2, 'Ann'), user(3, 'Bob')];
  it.each([
    ['the featured name', [me, ann], ann, 'Ann'],
    ['with the count above two', [me, ann, bob], bob, 'Bob · 3'],
    ['the others without a featured one', [me, ann, bob], null, 'Ann, Bob · 3'],
    ['alone', [me], me, 'Me'],
    ['nobody named', [user(1, '')], null, 'Tuvimo'],
  ])('label: %s', (_name, users, featured, want) => {
    expect(pipLabel(users, featured, 1)).toBe(want);
  });
  it.each([
    [[me, ann, bob], 'Ann, Bob'],
    [[me], 'Tuvimo'],
  ])('presentation of %j', (users, want) => {
    expect(pipPresentation(users, 1)).toBe(want);
  });
  it.each([
    [[1, 3, 2], 3],
    [[1], 1],
    [[], null],
  ])('candidate of %j', (ids, want) => {
    expect(candidateOf(ids, 1)).toBe(want);
  });
});

describe('picture-in-picture overlay', () => {
  let root: Root | null = null;
  let host: HTMLElement;
  let presented: string[];

  beforeEach(() => {
    vi.useFakeTimers();
    presented = [];
    window.TuvimoCalls = { setPresentation: (names: unknown) => void presented.push(String(names)) } as never;
    state.call = null;
    state.callManager = null;
    state.channel = null;
    state.page = { shownChannelId: null, deafened: false, presence: null };
    state.muteReports = [];
    voiceModeration.setOwnLock({ muted: false, deafened: false });
    host = document.createElement('div');
    document.body.append(host);
  });
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
    host.remove();
    document.documentElement.classList.remove(PIP_CLASS);
    delete window.TuvimoCalls;
    vi.useRealTimers();
  });

  const render = () => act(() => (root ??= createRoot(host)).render(<MobilePipOverlay />));
  const setPip = (on: boolean) =>
    act(() => {
      document.documentElement.classList.toggle(PIP_CLASS, on);
      window.dispatchEvent(new CustomEvent('tuvimo:pip', { detail: { active: on } }));
    });
  const overlay = () => host.querySelector('.call-pip');
  const control = (action: string, detail: Record<string, unknown> = {}) => {
    const event = new CustomEvent('tuvimo:call-control', { detail: { action, ...detail }, cancelable: true });
    act(() => void window.dispatchEvent(event));
    return event;
  };

  function inChannel(users = [user(1, 'Me'), user(2, 'Ann'), user(3, 'Bob')]) {
    const m = managerDouble('channel', 9, users);
    state.channel = m;
    state.page.shownChannelId = 9;
    return m;
  }

  it('shows nothing without the mobile call bridge, and nothing outside the shell\'s window', () => {
    inChannel();
    delete window.TuvimoCalls;
    render();
    setPip(true);
    expect(host.innerHTML).toBe('');
    act(() => root?.unmount());
    root = null;
    window.TuvimoCalls = {} as never;
    setPip(false);
    render();
    expect(overlay()).toBeNull();
    setPip(true);
    expect(overlay()).not.toBeNull();
  });

  it('features a speaker only after 120 ms as the candidate; a passing one is never featured', () => {
    const m = inChannel();
    render();
    setPip(true);
    expect(overlay()!.getAttribute('data-featured-id')).toBe('2');
    m.emit('speaking', 3, true, 9);
    act(() => void vi.advanceTimersByTime(FEATURE_DELAY_MS - 20));
    m.emit('speaking', 1, true, 9);
    // Still 3: the own voice counts only when nobody else speaks.
    act(() => void vi.advanceTimersByTime(30));
    expect(overlay()!.getAttribute('data-featured-id')).toBe('3');
    expect(host.querySelector('.call-pip__label')!.textContent).toBe('Bob · 3');

    m.emit('activeSpeakers', [2], 9);
    act(() => void vi.advanceTimersByTime(60));
    m.emit('activeSpeakers', [3], 9);
    act(() => void vi.advanceTimersByTime(FEATURE_DELAY_MS));
    expect(overlay()!.getAttribute('data-featured-id')).toBe('3');
    // Another session's speakers are not this one's.
    m.emit('speaking', 2, true, 'other');
    act(() => void vi.advanceTimersByTime(FEATURE_DELAY_MS * 2));
    expect(overlay()!.getAttribute('data-featured-id')).toBe('3');
  });

  it("shows the featured participant's live camera, else the avatar", () => {
    const m = inChannel();
    render();
    setPip(true);
    expect(host.querySelector('.call-pip__avatar')!.textContent).toBe('A');
    m.videos.set(2, { id: 'cam-2', readyState: 'live' } as MediaStreamTrack);
    m.emit('remoteVideoTrack', 2, m.videos.get(2), 9);
    expect(host.querySelector('.viewport')!.getAttribute('data-track')).toBe('cam-2');
    expect(host.querySelector('.viewport')!.getAttribute('data-mirror')).toBe('false');
    m.videos.set(2, { id: 'cam-2', readyState: 'ended' } as MediaStreamTrack);
    m.emit('usersUpdate', m.users, 9);
    expect(host.querySelector('.viewport')).toBeNull();
  });

  it("tells the shell the others' names on changes and when its window opens", () => {
    const m = inChannel();
    render();
    expect(presented.at(-1)).toBe('Ann, Bob');
    m.users = [user(1, 'Me')];
    m.emit('usersUpdate', m.users, 9);
    expect(presented.at(-1)).toBe('Tuvimo');
    const count = presented.length;
    setPip(true);
    expect(presented.length).toBeGreaterThan(count);
  });

  it('the shell\'s mute in a channel: reported to the voice socket; refused under a moderator\'s lock or while deafened', async () => {
    const m = inChannel();
    render();
    const taken = control('mute');
    expect(taken.defaultPrevented).toBe(true);
    await act(async () => {});
    expect(m.setMuted).toHaveBeenLastCalledWith(true);
    expect(state.muteReports).toEqual([[9, true]]);

    voiceModeration.setOwnLock({ muted: true });
    control('mute');
    state.page.deafened = true;
    voiceModeration.setOwnLock({ muted: false });
    control('mute');
    await act(async () => {});
    expect(m.setMuted).toHaveBeenCalledTimes(1);
  });

  it('the shell\'s end: the direct call before the channel; a control already handled, or unknown, is left alone', () => {
    inChannel();
    const call = managerDouble('call', 'c-1', [user(1, 'Me'), user(2, 'Ann')]);
    state.call = { callId: 'c-1' };
    state.callManager = call;
    const ended = vi.fn(async () => {});
    state.endCall = ended;
    const left = vi.fn();
    state.leave = left;
    render();
    expect(control('end', { handled: true }).defaultPrevented).toBe(false);
    expect(control('ring').defaultPrevented).toBe(false);
    expect(ended).not.toHaveBeenCalled();
    control('end');
    expect([ended.mock.calls.length, left.mock.calls.length]).toEqual([1, 0]);

    // The call is over: the flow's change renders the overlay with the channel as its context.
    state.call = null;
    render();
    control('end');
    expect(left).toHaveBeenCalledTimes(1);
  });

  it('does nothing for a context it is not connected to', () => {
    const m = inChannel();
    m.getActiveConnection = () => null as never;
    const left = vi.fn();
    state.leave = left;
    render();
    setPip(true);
    expect(control('end').defaultPrevented).toBe(false);
    expect(left).not.toHaveBeenCalled();
    expect(overlay()).toBeNull();
    expect(presented).toEqual([]);
  });
});
