import { describe, expect, it } from 'vitest';
import { barHeight, meterBars, recordingTime, voiceDuration } from './recordingMeter';

describe('level meter', () => {
  const bins = (fill: (i: number) => number) => Array.from({ length: 64 }, (_, i) => fill(i));
  it.each([
    ['digital silence', bins(() => 0), 48000, [0, 0, 0, 0, 0, 0, 0]],
    ['full scale', bins(() => 255), 48000, [1, 1, 1, 1, 1, 1, 1]],
    ['a low tone in the first three of 22 bins', bins((i) => (i < 3 ? 255 : 0)), 48000, [1, 0, 0, 0, 0, 0, 0]],
    ['half level', bins(() => 127.5), 44100, Array(7).fill(Math.min(1, (0.48 / 0.98) ** 0.6 * 1.15))],
  ])('%s', (_, input, rate, expected) => {
    const out = meterBars(input, rate);
    expect(out).toHaveLength(7);
    out.forEach((v, i) => expect(v).toBeCloseTo(expected[i]!, 6));
  });

  it.each([
    [0, 0],
    [1, 24],
    [0.5, Math.round(24 * Math.min(1, 0.5 ** 0.55 * 1.35))],
    [-1, 0],
    [Number.NaN, 0],
  ])('bar %f stands %i px high', (v, px) => expect(barHeight(v)).toBe(px));

  it.each([
    [7, '0:07'],
    [750, '12:30'],
  ])('%i s reads %s', (s, text) => expect(recordingTime(s)).toBe(text));

  it('a 0.3-second recording lasts 1 second', () => {
    expect(voiceDuration(300)).toBe(1);
    expect(voiceDuration(2400)).toBe(2);
  });
});
