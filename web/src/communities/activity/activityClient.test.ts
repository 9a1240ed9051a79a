import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn();
vi.mock('../../shell/bridge/invoke', () => ({ invokeCommand: (...args: unknown[]) => invoke(...args) }));

const { fetchCurrentActivities, requestKey, resetActivityFetchForTests } = await import('./activityClient');
const { musicRequest, setOwnPlayerMetadata } = await import('./musicBridge');

describe('fetchCurrentActivities', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetActivityFetchForTests();
    invoke.mockReset();
  });
  afterEach(() => {
    vi.useRealTimers();
    delete window.TuvimoMusic;
  });

  it('passes the custom map or null and reuses a result younger than a second', async () => {
    invoke.mockResolvedValue([{ activity_type: 'playing', activity_name: 'G', started_at: 1 }]);
    await fetchCurrentActivities({});
    expect(invoke).toHaveBeenLastCalledWith('get_current_game_command', { custom: null });
    await vi.advanceTimersByTimeAsync(999);
    await fetchCurrentActivities(null);
    expect(invoke).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await fetchCurrentActivities({ 'game.exe': 'Game' });
    expect(invoke).toHaveBeenLastCalledWith('get_current_game_command', { custom: { 'game.exe': 'Game' } });
    expect(requestKey({ b: '1', a: '2' })).toBe('[["a","2"],["b","1"]]');
  });

  it('shares one request in flight and gives up after 4 s', async () => {
    let finish: (v: unknown) => void = () => {};
    invoke.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const first = fetchCurrentActivities();
    const second = fetchCurrentActivities();
    await vi.advanceTimersByTimeAsync(4000);
    expect(await first).toBeNull();
    expect(await second).toBeNull();
    expect(invoke).toHaveBeenCalledTimes(1);
    finish([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(await fetchCurrentActivities()).toEqual([]); // the late answer filled the store
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('a failed invocation gives no result', async () => {
    invoke.mockRejectedValue(new Error('no shell'));
    expect(await fetchCurrentActivities()).toBeNull();
  });

  it('on Android reads the bridge and adds the own player', async () => {
    window.TuvimoMusic = {
      request: (id: string, method: string) => {
        queueMicrotask(() =>
          window.dispatchEvent(
            new CustomEvent('tuvimo:music-result', {
              detail: { id, result: method === 'activities' ? { activities: [], appIcon: 'icon' } : null },
            }),
          ),
        );
      },
    };
    setOwnPlayerMetadata({ title: 'Song', artist: 'Band', position: 10, duration: 0, playing: true }, Date.now());
    await vi.advanceTimersByTimeAsync(3000);
    const list = await fetchCurrentActivities();
    expect(list).toEqual([
      {
        activity_type: 'listening',
        activity_name: 'Tuvimo',
        started_at: null,
        icon: 'icon',
        track_title: 'Song',
        artist: 'Band',
        position_sec: 13,
        duration_sec: null,
        playback_status: 'playing',
      },
    ]);
    setOwnPlayerMetadata(null);
  });

  it('the bridge fails without the object and after 6000 ms', async () => {
    await expect(musicRequest('clear')).rejects.toThrow('Android music unavailable');
    window.TuvimoMusic = { request: () => {} };
    const pending = expect(musicRequest('clear')).rejects.toThrow('Android music timed out');
    await vi.advanceTimersByTimeAsync(6000);
    await pending;
  });
});
