import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ActivitySettings } from '../../shell/core/settings';
import { activitiesChanged, toPublished, type DetectedActivity, type PublishedActivity } from './activityClient';
import { ActivityPublisher, type PublisherDeps } from './publisher';

function game(name: string, started: number | null): DetectedActivity {
  return { activity_type: 'playing', activity_name: name, started_at: started };
}

function track(position: number, extra: Partial<DetectedActivity> = {}): DetectedActivity {
  return {
    activity_type: 'listening',
    activity_name: 'Player',
    started_at: null,
    track_title: 'Song',
    artist: 'Band',
    position_sec: position,
    duration_sec: 200,
    playback_status: 'playing',
    ...extra,
  };
}

describe('ActivityPublisher', () => {
  let settings: ActivitySettings;
  let detected: DetectedActivity[] | null;
  let published: PublishedActivity[][];
  let fetches: number;
  let account: { apiBase: string; userId: string } | null;
  let publisher: ActivityPublisher;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
    settings = { enabled: true, shareTrackDetails: true, disabledActivityNames: [], customActivities: {} };
    detected = [];
    published = [];
    fetches = 0;
    account = { apiBase: 'https://a.test', userId: '1' };
    const deps: PublisherDeps = {
      account: () => account,
      settings: () => settings,
      fetch: async () => {
        fetches += 1;
        return detected;
      },
      publish: async (list) => {
        published.push(list);
      },
      hidden: () => false,
      android: () => false,
      watch: async () => {},
    };
    publisher = new ActivityPublisher(deps);
    publisher.start();
  });

  afterEach(() => {
    publisher.stop();
    vi.useRealTimers();
  });

  it('sends one empty list while disabled and then polls every 30 s without asking the shell', async () => {
    settings.enabled = false;
    await vi.advanceTimersByTimeAsync(2000);
    expect(published).toEqual([[]]);
    await vi.advanceTimersByTimeAsync(90000);
    expect(published).toEqual([[]]);
    expect(fetches).toBe(0);
  });

  it('sends a quit game on the second empty poll only', async () => {
    detected = [game('Dota 2', 100)];
    await vi.advanceTimersByTimeAsync(2000);
    expect(published).toHaveLength(1);
    detected = [];
    await vi.advanceTimersByTimeAsync(2000);
    expect(published).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(published.at(-1)).toEqual([]);
  });

  it('keeps quiet while a track plays on with the clock and sends a seek at once', async () => {
    detected = [track(10)];
    await vi.advanceTimersByTimeAsync(2000);
    expect(published).toHaveLength(1);
    for (let i = 1; i <= 10; i += 1) {
      detected = [track(10 + 2 * i + (i % 2 ? 1 : -1))]; // within 2.5 s of the expected position
      await vi.advanceTimersByTimeAsync(2000);
    }
    expect(published).toHaveLength(1);
    detected = [track(10 + 22 + 10)];
    await vi.advanceTimersByTimeAsync(2000);
    expect(published).toHaveLength(2);
  });

  it('resends an unchanged list once a minute', async () => {
    detected = [game('Dota 2', 100)];
    await vi.advanceTimersByTimeAsync(2000 + 120000);
    expect(published).toHaveLength(3);
  });

  it('republishes for a new account even when nothing changed', async () => {
    detected = [game('Dota 2', 100)];
    await vi.advanceTimersByTimeAsync(2000);
    account = { apiBase: 'https://b.test', userId: '1' };
    window.dispatchEvent(new Event('tuvimo_host_changed'));
    await vi.advanceTimersByTimeAsync(0);
    expect(published).toHaveLength(2);
  });

  it('shares no track details when asked not to', async () => {
    settings.shareTrackDetails = false;
    detected = [track(10, { icon: 'data:i', started_at: 77 })];
    await vi.advanceTimersByTimeAsync(2000);
    expect(published[0]).toEqual([{ type: 'listening', name: 'Player', started_at: 77, icon: 'data:i' }]);
  });

  it('sends nothing after it stopped', async () => {
    detected = [game('Dota 2', 100)];
    publisher.stop();
    await vi.advanceTimersByTimeAsync(10000);
    expect(fetches).toBe(0);
    expect(published).toEqual([]);
  });
});

describe('activitiesChanged', () => {
  const now = 1000;
  const published = (d: DetectedActivity[], at = now) =>
    toPublished(d, { disabledActivityNames: [], shareTrackDetails: true }, at);

  it('compares start times within 10 s and positions within 2.5 s', () => {
    const base = published([game('G', 100)]);
    expect(activitiesChanged(base, published([game('G', 108)]), now)).toBe(false);
    expect(activitiesChanged(base, published([game('G', 112)]), now)).toBe(true);
    expect(activitiesChanged(base, published([game('G', null)]), now)).toBe(true);
    expect(activitiesChanged(null, [], now)).toBe(true);
    const playing = published([track(10)], 990);
    expect(activitiesChanged(playing, published([track(22)]), now)).toBe(false);
    expect(activitiesChanged(playing, published([track(32)]), now)).toBe(true);
    const paused = published([track(10, { playback_status: 'paused' })], 990);
    expect(activitiesChanged(paused, published([track(10, { playback_status: 'paused' })]), now)).toBe(false);
  });

  it('leaves out disabled names in any letter case and orders listening first', () => {
    const list = toPublished(
      [game('b', 1), game('A', 2), track(1, { activity_name: 'Spotify' }), game('  ', 3), { ...game('x', 1), activity_type: 'watching' }],
      { disabledActivityNames: ['SPOTIFY'], shareTrackDetails: true },
      now,
    );
    expect(list.map((a) => a.name)).toEqual(['A', 'b']);
  });
});
