import { describe, expect, it } from 'vitest';
import {
  activityLine,
  buildMemberEntries,
  entryOffsets,
  featuredActivity,
  formatActivityElapsed,
  scrollToShow,
  visibleRange,
  type ListEntry,
  type ListMember,
} from './memberList';

const texts = { online: 'В сети', offline: 'Не в сети', nothingFound: 'Ничего не найдено', noMembers: 'Нет участников', noMembersOnline: 'Нет участников в сети' };
const admin = { id: 1, name: 'Admin', color: '#f00', priority: 10 };
const mod = { id: 2, name: 'Mod', color: '#0f0', priority: 5 };
const hidden = { id: 3, name: 'Hidden', priority: 50, display_in_list: false };

const m = (user_id: number, extra: Partial<ListMember> = {}): ListMember => ({ user_id, username: `u${user_id}`, ...extra });
const shape = (entries: ListEntry[]) => entries.map((e) => (e.kind === 'member' ? e.member.user_id : e.text));

describe('member grouping', () => {
  it.each([
    {
      name: 'role groups by priority, plain online, offline last; a hidden role does not hoist',
      members: [m(1, { roles: [mod] }), m(2, { roles: [admin, mod] }), m(3, { roles: [hidden] }), m(4), m(5, { roles: [admin] })],
      statuses: { 1: 'online', 2: 'dnd', 3: 'idle', 5: 'invisible' },
      want: ['Admin — 1', 2, 'Mod — 1', 1, 'В сети — 1', 3, 'Не в сети — 2', 4, 5],
    },
    {
      name: 'two role groups and nobody plain online (an unknown status is offline): no online heading, no empty line',
      members: [m(1, { roles: [admin] }), m(2, { roles: [mod] }), m(3)],
      statuses: { 1: 'online', 2: 'idle', 3: 'away-ish' },
      want: ['Admin — 1', 1, 'Mod — 1', 2, 'Не в сети — 1', 3],
    },
    {
      name: 'all offline: the online heading at 0, the empty line, then everyone offline',
      members: [m(1, { roles: [admin] }), m(2)],
      statuses: {},
      want: ['В сети — 0', 'Нет участников в сети', 'Не в сети — 2', 1, 2],
    },
    {
      name: 'a tie in priority keeps the first role met',
      members: [m(1, { roles: [{ id: 7, name: 'A', priority: 3 }, { id: 8, name: 'B', priority: 3 }] })],
      statuses: { 1: 'online' },
      want: ['A — 1', 1, 'Не в сети — 0'],
    },
  ] as { name: string; members: ListMember[]; statuses: Record<string, string>; want: (string | number)[] }[])('$name', ({ members, statuses, want }) => {
    expect(shape(buildMemberEntries(members, statuses, '', texts))).toEqual(want);
  });

  it('searches nickname, display name and user name; empty lists get their line', () => {
    const list = [m(1, { nickname: 'Капитан' }), m(2, { display_name: 'Alice' }), m(3)];
    expect(shape(buildMemberEntries(list, {}, '  aLi ', texts))).toEqual(['В сети — 0', 'Нет участников в сети', 'Не в сети — 1', 2]);
    expect(shape(buildMemberEntries(list, {}, 'капит', texts)).at(-1)).toBe(1);
    expect(shape(buildMemberEntries(list, {}, 'zzz', texts))).toEqual(['Ничего не найдено']);
    expect(shape(buildMemberEntries([], {}, '', texts))).toEqual(['Нет участников']);
  });
});

describe('virtual layout', () => {
  const entries = buildMemberEntries(Array.from({ length: 10000 }, (_, i) => m(i + 1)), {}, '', texts);
  const offsets = entryOffsets(entries);

  it('places entries by fixed heights and draws only the viewport with its margin', () => {
    expect(offsets.slice(0, 4)).toEqual([0, 32, 64, 96]); // two headings-or-lines, then members
    expect(offsets[offsets.length - 1]).toBe(3 * 32 + 10000 * 58);
    const [start, end] = visibleRange(offsets, 0, 600);
    expect(start).toBe(0);
    expect(end - start).toBeLessThan(40);
    const [s2, e2] = visibleRange(offsets, 290000, 600);
    expect(offsets[s2]).toBeLessThanOrEqual(290000 - 280);
    expect(offsets[e2 - 1]).toBeGreaterThanOrEqual(290600 + 280 - 58);
    expect(e2 - s2).toBeLessThan(40);
    expect(visibleRange(offsets, offsets.at(-1)!, 600)[1]).toBe(entries.length);
  });

  it('scrolls a focused row into view with a 12 px margin above it', () => {
    expect(scrollToShow(offsets, 3, 0, 600)).toBeNull();
    expect(scrollToShow(offsets, 100, 0, 600)).toBe(offsets[101] - 600);
    expect(scrollToShow(offsets, 10, 5000, 600)).toBe(offsets[10] - 12);
  });
});

describe('activity line', () => {
  const now = 1_800_000_000_000;
  const ago = (s: number) => now / 1000 - s;
  it.each([
    [30, '< 1м'],
    [90, '1м'],
    [90 * 60, '1ч 30м'],
    [3600, '1ч'],
    [3700, '1ч 1м'],
    [7200, '2ч'],
    [-50, '< 1м'],
  ])('%i s ago reads %s', (s, text) => {
    expect(formatActivityElapsed(ago(s), now)).toBe(text);
  });

  const labels = { playing: 'В игре', listening: 'Слушает' };
  it('prefers a listening activity with track words, and needs a title for the track text', () => {
    const game = { type: 'playing', name: 'Doom', started_at: ago(3700), icon: '🎮' };
    const bare = { type: 'listening', name: 'Spotify', started_at: null };
    const artistOnly = { type: 'listening', name: 'Yandex Music', started_at: null, artist: 'Земфира' };
    expect(featuredActivity([game, bare, artistOnly])).toBe(artistOnly);
    expect(activityLine(artistOnly, labels, now)).toEqual({ icon: '?', label: 'Слушает:', text: 'Yandex Music' });
    expect(activityLine({ ...artistOnly, track_title: ' Хочешь ' }, labels, now)?.text).toBe('Земфира — Хочешь');
    expect(featuredActivity([game, bare])).toBe(bare);
    expect(activityLine(game, labels, now)).toEqual({ icon: '🎮', label: 'В игре:', text: 'Doom · 1ч 1м' });
    expect(activityLine(featuredActivity([]), labels, now)).toBeNull();
  });
});
