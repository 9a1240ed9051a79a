import { describe, expect, it } from 'vitest';
import { bannerColoursFromId, bannerColoursFromPixels, coverColourFromPixels, estimateTrack, formatTrackTime, orderActivities, positionAt, readProfileAnswer, trackLinks } from './profileView';

const px = (...colours: [number, number, number, number][]) => colours.flat();

describe('profile answers', () => {
  it('read missing status and privacy fields to the defaults, and unknown statuses as offline', () => {
    const p = readProfileAnswer({ user: { id: 3, username: 'ann', hostname: 'h.example' }, profile: { privacy_call: 'martians' } });
    expect(p.profile).toMatchObject({ privacy_call: 'everyone', privacy_profile: 'public', last_seen_privacy: 'everyone', last_seen: null });
    expect(p.status).toEqual({ status: 'invisible', custom_text: null, custom_emoji: null, activities: [] });
    expect(p.user.host_login).toBe('h.example');
    expect(readProfileAnswer({ status: { status: 'busy' } }).status.status).toBe('invisible');
    expect(readProfileAnswer(null).user.id).toBeNull();
  });
});

describe('cover tint', () => {
  it('weights vivid pixels more and skips nearly clear ones', () => {
    // Grey weighs 1, pure red 1 + 255 / 96; the clear green pixel does not count.
    const tint = coverColourFromPixels(px([100, 100, 100, 255], [255, 0, 0, 255], [0, 255, 0, 31]));
    const w = 1 + 255 / 96;
    expect(tint).toEqual([Math.round((100 + 255 * w) / (1 + w)), Math.round(100 / (1 + w)), Math.round(100 / (1 + w))]);
    expect(coverColourFromPixels(px([9, 9, 9, 0]))).toBeNull();
  });
});

describe('banner colours', () => {
  it('take the largest colour group, then the first group far enough from it', () => {
    const red: [number, number, number, number] = [200, 20, 20, 255];
    const nearRed: [number, number, number, number] = [230, 40, 40, 255]; // another group, but within 65
    const blue: [number, number, number, number] = [20, 20, 200, 255];
    const clear: [number, number, number, number] = [0, 255, 0, 100]; // ignored (alpha below 128)
    const pixels = px(red, red, red, nearRed, nearRed, blue, clear, clear, clear, clear);
    expect(bannerColoursFromPixels(pixels)).toEqual(['rgb(140, 14, 14)', 'rgb(10, 10, 96)']);
    expect(bannerColoursFromPixels(px(red, nearRed, nearRed))).toEqual(['rgb(161, 28, 28)', 'rgb(110, 19, 19)']);
    expect(bannerColoursFromPixels(px(clear))).toBeNull();
  });

  it('depend only on the user id without avatar and banner', () => {
    expect(bannerColoursFromId(1)).toEqual(['hsl(137.508 35% 32%)', 'hsl(175.508 35% 20%)']);
    expect(bannerColoursFromId(5)).toEqual(bannerColoursFromId(5));
    expect(bannerColoursFromId(3)[0]).toBe('hsl(52.524 35% 32%)');
  });
});

describe('the player', () => {
  const now = 1_800_000_000_000;
  const track = { type: 'listening', name: 'Spotify', track_title: 'Song', artist: 'Band', duration_sec: 180, position_sec: 90, started_at: now / 1000 };

  it('shows a paused track at 1:30 of 3:00 and does not advance it', () => {
    const e = estimateTrack([{ ...track, playback_status: 'paused' }], now, null)!;
    expect([formatTrackTime(positionAt(e, now + 60000)), formatTrackTime(e.duration)]).toEqual(['1:30', '3:00']);
  });

  it('keeps a running estimate within 2.5 s and takes a new one beyond, clamped to the duration', () => {
    const first = estimateTrack([track], now, null)!;
    expect(positionAt(first, now + 10000)).toBe(100);
    // The next reading, taken at +10 s, says 102 s: within 2.5 s of 100, so the estimate stays.
    const later = (now + 10000) / 1000;
    expect(estimateTrack([{ ...track, position_sec: 102, started_at: later }], now + 10000, first)).toBe(first);
    const jumped = estimateTrack([{ ...track, position_sec: 110, started_at: later }], now + 10000, first)!;
    expect(jumped).not.toBe(first);
    expect(positionAt(jumped, now + 10000)).toBe(110);
    expect(positionAt(jumped, now + 600000)).toBe(180);
    expect(estimateTrack([{ ...track, track_title: '' }], now, null)).toBeNull();
  });

  it('puts the featured track first and encodes the query of every link', () => {
    const game = { type: 'playing', name: 'Doom', started_at: null };
    const other = { type: 'listening', name: 'Radio', started_at: null };
    const { ordered, featured } = orderActivities([game, other, track]);
    expect(featured).toBe(track);
    expect(ordered.map((a) => a.name)).toEqual(['Spotify', 'Radio', 'Doom']);
    expect(trackLinks('Spotify', 'AC/DC', 'T.N.T. & more').app).toEqual(['spotify:search:AC%2FDC%20T.N.T.%20%26%20more']);
    expect(trackLinks('Яндекс Музыка', 'Земфира', 'Хочешь').app[0]).toBe(`yandexmusic://search?text=${encodeURIComponent('Земфира Хочешь')}`);
    expect(trackLinks('Winamp', 'a', 'b?c')).toEqual({ app: [], openerOnly: [], web: 'https://www.youtube.com/results?search_query=a%20b%3Fc' });
  });
});
