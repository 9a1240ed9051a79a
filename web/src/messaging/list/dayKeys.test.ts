// The day of a time is read for every message drawn, from the spans of the last two days asked
// for: every answer must be the one a fresh Date gives, on either side of a local midnight and on
// days of 23 and 25 hours, whatever order the times are asked in.
import { afterAll, describe, expect, it } from 'vitest';

// The zone is the worker process's: the files it runs after this one get theirs back.
const zone = process.env.TZ;
process.env.TZ = 'Europe/Berlin';
afterAll(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});
const { localDayKey } = await import('./rows');

const fresh = (time: number) => {
  const d = new Date(time);
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
};
const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime();

describe('local day keys', () => {
  it.each([
    { day: 'an ordinary day', from: local(2026, 3, 10), to: local(2026, 3, 11), hours: 24 },
    { day: 'the 23-hour day clocks go forward', from: local(2026, 3, 29), to: local(2026, 3, 30), hours: 23 },
    { day: 'the 25-hour day clocks go back', from: local(2026, 10, 25), to: local(2026, 10, 26), hours: 25 },
  ])('names $day and its neighbours as a fresh Date does', ({ from, to, hours }) => {
    expect((to - from) / 3_600_000).toBe(hours);
    const edges = [from - 1, from, from + 1, from + 3_600_000 * 2.5, to - 1, to, to + 1];
    // Today in between, as the day labels ask for it, and each edge again after another day.
    const asked = [...edges, Date.now(), ...[...edges].reverse(), local(2025, 1, 1), ...edges];
    expect(asked.map(localDayKey)).toEqual(asked.map(fresh));
  });

  it('names no day for a time that is none', () => {
    expect(localDayKey(NaN)).toBe('NaN-NaN-NaN');
    expect(localDayKey(local(2026, 3, 10, 12))).toBe('2026-3-10');
    expect(localDayKey(Infinity)).toBe('NaN-NaN-NaN');
  });
});
