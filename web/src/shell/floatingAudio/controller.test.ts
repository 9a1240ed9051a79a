import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeWindows, settle, type FakeWindows } from '../extraWindows/testing/fakeWindows';
import { FLOATING_AUDIO_TIMEOUT_MS, FloatingAudioController, buildFloatingAudioState, type FloatingAudioControllerState } from './controller';
import { FLOATING_AUDIO_ACTION_EVENT, FLOATING_AUDIO_DATA_EVENT, FLOATING_AUDIO_LABEL, type FloatingAudioState } from './floatingAudioProtocol';
import { IDLE_SNAPSHOT, type PlayerSnapshot, type PlayerSource } from './playerSource';

let fake: FakeWindows;
let controller: FloatingAudioController | null = null;

function fakeSource(snapshot: Partial<PlayerSnapshot> = {}) {
  let current: PlayerSnapshot = {
    ...IDLE_SNAPSHOT,
    track: { id: 11, messageId: 501, title: 'Song', artist: null, senderName: 'Ann', fileName: 'song.mp3', chatName: 'Friends', cover: 'data:image/png;base64,AAAA' },
    duration: 200,
    queue: {
      items: [
        { id: 10, messageId: 500, title: null, senderName: 'Bob', fileName: 'a.mp3', createdAt: '2024-05-01T10:00:00Z', size: 3145728 },
        { id: 11, messageId: 501, title: 'old title', senderName: 'Ann', fileName: 'song.mp3', createdAt: '2024-05-02T10:00:00Z', size: 0 },
      ],
      loading: false,
      error: false,
      more: true,
      canPrevious: true,
      canNext: false,
    },
    ...snapshot,
  };
  const source: PlayerSource & { set(patch: Partial<PlayerSnapshot>): void } = {
    getSnapshot: () => current,
    subscribe: () => () => {},
    pause: vi.fn(),
    resume: vi.fn(),
    stop: vi.fn(),
    toggleMute: vi.fn(),
    seek: vi.fn(),
    setVolume: vi.fn(),
    navigateToCurrentTrack: vi.fn(),
    previous: vi.fn(),
    next: vi.fn(),
    loadMore: vi.fn(),
    select: vi.fn(),
    set(patch) {
      current = { ...current, ...patch };
    },
  };
  return source;
}

let states: FloatingAudioControllerState[];

function mount(source = fakeSource()) {
  states = [];
  controller = new FloatingAudioController({ source: () => source, onChange: (s) => states.push(s) });
  controller.mount();
  return { controller, source };
}

const bar = { left: 20, top: 700, width: 400, height: 54 };
const dataSent = () => fake.sent.filter((s) => s.event === FLOATING_AUDIO_DATA_EVENT).map((s) => s.payload as FloatingAudioState);
const fromWindow = (payload: Record<string, unknown>) => fake.deliver(FLOATING_AUDIO_ACTION_EVENT, payload);

// A page that detaches its player has loaded the shell's window interfaces; loading them takes real
// time, which the fake clock and a few settled turns cannot wait out.
beforeAll(() => Promise.all([import('../native/core'), import('../native/window'), import('../native/event')]));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  fake = installFakeWindows({ mainPosition: { x: 100, y: 50 } });
});

afterEach(async () => {
  controller?.unmount();
  controller = null;
  await settle();
  fake.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function detachToShown() {
  const mounted = mount();
  const done = mounted.controller.detach(bar);
  await vi.waitFor(() => expect(fake.log).toContain('create floating-audio-player 54'));
  await settle();
  fromWindow({ type: 'ready' });
  await vi.waitFor(() => expect(dataSent()).toHaveLength(1));
  const [state] = dataSent();
  fromWindow({ type: 'presented', session: state.session });
  await done;
  return { ...mounted, state };
}

describe('detaching the player', () => {
  it('creates the window over the bar, sends the whole state after "ready" and shows it after "presented"', async () => {
    fake.windows.set(FLOATING_AUDIO_LABEL, { visible: true, x: 0, y: 0, width: 1, height: 1 }); // left from before
    const { state, controller: c } = await detachToShown();
    expect(fake.log).toContain('destroy floating-audio-player');
    expect(fake.log).toContain('create floating-audio-player 54');
    expect(fake.windows.get(FLOATING_AUDIO_LABEL)).toEqual({ visible: true, x: 120, y: 750, width: 400, height: 54 });
    expect(c.getState()).toEqual({ detached: true, opening: false, error: false });
    expect(state).toMatchObject({ title: 'Song', subtitle: 'Friends', artwork: 'data:image/png;base64,AAAA', trackId: 11, messageId: 501 });
    expect(state.queue).toEqual([
      { id: 10, messageId: 500, title: 'Bob', subtitle: 'Bob', createdAt: '2024-05-01T10:00:00Z', size: 3145728 },
      { id: 11, messageId: 501, title: 'Song', subtitle: 'Ann', createdAt: '2024-05-02T10:00:00Z', size: 0 },
    ]);
  });

  it('a window that never says "ready" fails the detach after 10 seconds and is destroyed', async () => {
    const { controller: c } = mount();
    const done = c.detach(bar);
    await vi.waitFor(() => expect(fake.windows.has(FLOATING_AUDIO_LABEL)).toBe(true));
    await settle();
    expect(c.getState().opening).toBe(true);
    vi.advanceTimersByTime(FLOATING_AUDIO_TIMEOUT_MS);
    await done;
    expect(c.getState()).toEqual({ detached: false, opening: false, error: true });
    await vi.waitFor(() => expect(fake.windows.has(FLOATING_AUDIO_LABEL)).toBe(false));
    expect(console.error).toHaveBeenCalledWith('[FloatingAudio] Could not open window', expect.any(Error));
    // The next attempt clears the error.
    void c.detach(bar);
    expect(c.getState().error).toBe(false);
  });

  it('a failing command ends the detach with the error and nothing left open', async () => {
    fake.remove();
    fake = installFakeWindows({ createError: 'Invalid audio player size' });
    const { controller: c } = mount();
    await c.detach(bar);
    expect(c.getState()).toEqual({ detached: false, opening: false, error: true });
  });

  it('a second detach while one is in progress is ignored, and so is one without a track', async () => {
    const { controller: c, source } = mount();
    void c.detach(bar);
    await c.detach(bar);
    await settle();
    expect(fake.log.filter((l) => l.startsWith('create'))).toHaveLength(1);
    c.reattach();
    source.set({ track: null });
    await c.detach(bar);
    expect(states.at(-1)?.opening).toBe(false);
  });
});

describe('while detached', () => {
  it('actions of another session are ignored; checked values only', async () => {
    const { source, state } = await detachToShown();
    const session = state.session;
    fromWindow({ type: 'pause', session: 'earlier-detach' });
    fromWindow({ type: 'select', session, value: 1.5, messageId: 2 });
    fromWindow({ type: 'select', session, value: 3, messageId: 1.5 });
    fromWindow({ type: 'seek', session, value: '30' });
    fromWindow({ type: 'volume', session, value: Number.NaN });
    expect(source.pause).not.toHaveBeenCalled();
    expect(source.select).not.toHaveBeenCalled();
    expect(source.seek).not.toHaveBeenCalled();
    expect(source.setVolume).not.toHaveBeenCalled();

    fromWindow({ type: 'select', session, value: 10, messageId: null });
    fromWindow({ type: 'select', session, value: 10 });
    fromWindow({ type: 'seek', session, value: 500 });
    fromWindow({ type: 'seek', session, value: -3 });
    expect(source.select).toHaveBeenNthCalledWith(1, 10, null);
    expect(source.select).toHaveBeenNthCalledWith(2, 10, null);
    expect(source.seek).toHaveBeenNthCalledWith(1, 200);
    expect(source.seek).toHaveBeenNthCalledWith(2, 0);

    source.set({ isMuted: true });
    fromWindow({ type: 'volume', session, value: 1.7 });
    expect(source.setVolume).toHaveBeenCalledWith(1);
    expect(source.toggleMute).toHaveBeenCalledTimes(1);
  });

  it('updates leave out an unchanged cover and queue; "stop" stops and reattaches', async () => {
    const { controller: c, source, state } = await detachToShown();
    await settle();
    const before = dataSent().length;
    source.set({ isPlaying: true, currentTime: 5 });
    c.playerChanged();
    await vi.waitFor(() => expect(dataSent()).toHaveLength(before + 1));
    const update = dataSent().at(-1) as FloatingAudioState;
    expect(update.isPlaying).toBe(true);
    expect(update).not.toHaveProperty('artwork');
    expect(update).not.toHaveProperty('queue');
    source.set({ track: { ...source.getSnapshot().track!, cover: 'https://cdn.example/cover.png' } });
    c.playerChanged();
    await vi.waitFor(() => expect(dataSent()).toHaveLength(before + 2));
    expect(dataSent().at(-1)).toHaveProperty('artwork', null);

    fromWindow({ type: 'stop', session: state.session });
    expect(source.stop).toHaveBeenCalledTimes(1);
    expect(c.getState().detached).toBe(false);
    await vi.waitFor(() => expect(fake.windows.has(FLOATING_AUDIO_LABEL)).toBe(false));
  });

  it('the track going away reattaches the player', async () => {
    const { controller: c, source } = await detachToShown();
    source.set({ track: null });
    c.playerChanged();
    expect(c.getState().detached).toBe(false);
  });
});

describe('buildFloatingAudioState', () => {
  it.each([
    ['a data image in any case', 'DATA:Image/jpeg;base64,AA', 'DATA:Image/jpeg;base64,AA'],
    ['a web address', 'https://cdn.example/c.png', null],
    ['too long', `data:image/png;base64,${'A'.repeat(1_000_000)}`, null],
    ['none', null, null],
  ])('artwork: %s', (_name, cover, expected) => {
    const source = fakeSource();
    source.set({ track: { ...source.getSnapshot().track!, cover } });
    expect(buildFloatingAudioState('t', source.getSnapshot())?.artwork).toBe(expected);
  });

  it('no track, no state', () => {
    expect(buildFloatingAudioState('t', IDLE_SNAPSHOT)).toBeNull();
  });
});
