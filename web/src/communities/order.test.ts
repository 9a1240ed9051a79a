import { describe, expect, test } from 'vitest';
import {
  applyCategoryDrop,
  applyChannelDrop,
  categoryInsertIndex,
  dropIndex,
  groupChannels,
  normalizeParticipants,
  participantCountText,
  readCollapsed,
  rowPitch,
  type Category,
  type Channel,
} from './channelOrder';
import { badgeText, dragTarget, edgeScrollStep, extendStoredOrder, firstPick, gestureState, mergeRail, moveEntry, parseStoredOrder, pillHeight, railKey, reorderStored } from './railOrder';

const home = (id: number) => ({ id, name: `g${id}` });
const foreign = (host: string, id: number) => ({ guild: { id, name: `${host}${id}` }, host: { hostname: host, login: host, api_base_url: `https://${host}` } });
const keys = (entries: { railKey: string }[]) => entries.map((e) => e.railKey);
const H = (id: number) => railKey('Home', id);
const O = (id: number) => railKey('other', id);

describe('rail order', () => {
  test('no stored order: other hosts first, then home guilds in server order, missing ones after', () => {
    const rail = mergeRail({ homeHost: ' HOME ', homeGuilds: [home(1), home(2), home(3)], foreign: [foreign('other', 9)], stored: null, serverOrder: [3, 1] });
    expect(keys(rail)).toEqual([H(3), H(1), O(9), H(2)]);
    expect(keys(mergeRail({ homeHost: 'home', homeGuilds: [home(1), home(2)], foreign: [foreign('other', 9)], stored: null, serverOrder: null }))).toEqual([O(9), H(1), H(2)]);
  });

  test('a stored order wins over the server order; a home twin of a foreign entry shows once as home', () => {
    const rail = mergeRail({ homeHost: 'home', homeGuilds: [home(1), home(2)], foreign: [foreign('home', 2), foreign('other', 9)], stored: [O(9), H(2)], serverOrder: [1, 2] });
    expect(keys(rail)).toEqual([O(9), H(2), H(1)]);
    expect(rail[1]!.foreign).toBeUndefined();
  });

  test('a drag keeps stored keys of guilds not shown in their slots', () => {
    const stored = [H(1), O(7), H(2), H(3)];
    const shown = [home(1), home(2), home(3)].map((g) => ({ ...g, railKey: H(g.id) }));
    const after = moveEntry(shown, H(1), H(3))!;
    expect(keys(after)).toEqual([H(2), H(3), H(1)]);
    expect(reorderStored(stored, keys(after))).toEqual([H(2), O(7), H(3), H(1)]);
    expect(keys(moveEntry(shown, H(3), H(1))!)).toEqual([H(3), H(1), H(2)]);
    expect(moveEntry(shown, H(1), H(1))).toBeNull();
    expect(extendStoredOrder([H(5)], [H(1), H(5)])).toEqual([H(5), H(1)]);
  });

  test.each([
    ['not JSON', '{oops', null],
    ['an object', '{"a":1}', null],
    ['mixed entries', '["a",1,null,"b"]', ['a', 'b']],
  ])('a stored order that is %s', (_name, text, order) => {
    expect(parseStoredOrder(text)).toEqual(order);
  });

  test('gesture: a 5 px mouse move is still a click, touch drags after 380 ms, an early touch move scrolls', () => {
    expect(gestureState({ pointer: 'mouse', moved: 5, heldMs: 1000 })).toBe('pending');
    expect(gestureState({ pointer: 'mouse', moved: 8, heldMs: 10 })).toBe('drag');
    expect(gestureState({ pointer: 'touch', moved: 0, heldMs: 380 })).toBe('drag');
    expect(gestureState({ pointer: 'touch', moved: 9, heldMs: 100 })).toBe('cancel');
    expect(dragTarget(0, 112, 56, 5)).toBe(2);
    expect(dragTarget(0, -500, 56, 5)).toBe(0);
  });

  test.each([
    ['off the phone: the first entry, whatever was remembered', null, 'a'],
    ['on the phone: the entry remembered by key, a foreign one too', { lastKey: '["far",9]', lastGuildId: 2 }, 'far'],
    ['on the phone: else the home guild opened last', { lastKey: '["home",77]', lastGuildId: 2 }, 'b'],
    ['on the phone: a remembered id of a foreign guild does not count', { lastKey: null, lastGuildId: 9 }, 'a'],
    ['on the phone with nothing remembered: the first entry', { lastKey: null, lastGuildId: null }, 'a'],
  ])('first pick %s', (_, phone, name) => {
    const home = (id: number, n: string) => ({ id, name: n, railKey: railKey('home', id) });
    const rail = [home(1, 'a'), home(2, 'b'), { id: 9, name: 'far', railKey: railKey('far', 9), foreign: { guild: { id: 9, name: 'far' }, host: { hostname: 'far' } } }];
    expect(firstPick(rail as never, phone)?.name).toBe(name);
  });

  // A rail from 100 to 500: 32 px bands at each edge scroll 7 px a frame.
  test.each([
    [100, -7],
    [131, -7],
    [132, 0],
    [300, 0],
    [468, 0],
    [469, 7],
    [520, 7],
  ])('a drag held at y %i scrolls the rail by %i', (y, step) => {
    expect(edgeScrollStep(y, 100, 500)).toBe(step);
  });

  test('marks: the selected pill beats mentions, mentions beat unread; 150 reads 99+', () => {
    expect([pillHeight(true, 3, 3), pillHeight(false, 3, 3), pillHeight(false, 0, 3), pillHeight(false, 0, 0)]).toEqual([40, 20, 8, 0]);
    expect([badgeText(150), badgeText(99)]).toEqual(['99+', '99']);
  });
});

const ch = (id: number, category_id: number | null, position: number, extra: Partial<Channel> = {}): Channel => ({ id, guild_id: 1, name: `c${id}`, type: 'text', category_id, position, ...extra });
const cat = (id: number, position: number): Category => ({ id, name: `k${id}`, position });

describe('channel list order', () => {
  const categories = [cat(20, 1), cat(10, 0)];
  const channels = [ch(1, null, 1), ch(2, null, 0), ch(3, 10, 5), ch(4, 10, 0, { created_at: '2026-02' }), ch(5, 10, 0, { created_at: '2026-01' }), ch(6, 99, 0)];

  test('root first, categories by position, pins first, ties by creation; unknown categories not drawn', () => {
    const groups = groupChannels(channels, categories, [3]);
    expect(groups.map((g) => [g.key, g.channels.map((c) => c.id)])).toEqual([
      ['root', [2, 1]],
      [10, [3, 5, 4]],
      [20, []],
    ]);
    expect(groupChannels(channels.filter((c) => c.category_id !== null), categories)[0]!.key).toBe(10);
  });

  test('drop index and pitch', () => {
    expect([rowPitch('spacious'), rowPitch('cozy'), rowPitch('compact')]).toEqual([48, 36, 28]);
    expect(dropIndex(100, 30, 36, 3)).toBe(1);
    expect(dropIndex(1000, 30, 36, 3)).toBe(3);
    expect(dropIndex(0, 30, 36, 3)).toBe(0);
  });

  test('a drop into another group lands first there; every group renumbers; the own slot sends nothing', () => {
    const drop = applyChannelDrop(channels, categories, [], 2, { group: 20, index: 3 })!;
    expect(drop.channels.find((c) => c.id === 2)).toMatchObject({ category_id: 20, position: 0 });
    expect(drop.body.channels.filter((c) => c.category_id === 10).map((c) => [c.id, c.position])).toEqual([
      [5, 0],
      [4, 1],
      [3, 2],
    ]);
    expect(drop.body.channels.some((c) => c.id === 6)).toBe(false);
    expect(drop.body.categories).toEqual([
      { id: 10, position: 0 },
      { id: 20, position: 1 },
    ]);
    expect(applyChannelDrop(channels, categories, [], 5, { group: 10, index: 0 })).toBeNull();
    const within = applyChannelDrop(channels, categories, [], 5, { group: 10, index: 2 })!;
    expect(within.body.channels.filter((c) => c.category_id === 10).map((c) => c.id)).toEqual([4, 3, 5]);
  });

  test('category drops: upper half before, lower half after; renumbered from 0', () => {
    const three = [cat(1, 0), cat(2, 1), cat(3, 2)];
    expect(categoryInsertIndex({ kind: 'category', index: 0, upperHalf: true }, 3)).toBe(0);
    expect(categoryInsertIndex({ kind: 'category', index: 0, upperHalf: false }, 3)).toBe(1);
    expect(categoryInsertIndex({ kind: 'outside' }, 3)).toBe(3);
    expect(applyCategoryDrop(three, 3, 0)!.map((c) => [c.id, c.position])).toEqual([
      [3, 0],
      [1, 1],
      [2, 2],
    ]);
    expect(applyCategoryDrop(three, 1, 3)!.map((c) => c.id)).toEqual([2, 3, 1]);
    expect(applyCategoryDrop(three, 2, 2)).toBeNull();
  });

  test('an unreadable fold record counts as none', () => {
    const store = (text: string | null) => ({ getItem: () => text });
    expect(readCollapsed(1, store('[true]'))).toEqual({});
    expect(readCollapsed(1, store('nope'))).toEqual({});
    expect(readCollapsed(1, store('{"root":true,"5":false,"7":true}'))).toEqual({ root: true, '7': true });
  });

  test('participants: ids above 0, last entry wins, names with digits as numbers; counts as 03/10', () => {
    const list = normalizeParticipants([
      { id: 3, display_name: 'user10' },
      { id: 0, display_name: 'ghost' },
      { id: 2, display_name: 'User2' },
      { id: 3, display_name: 'Ålice' },
      'junk',
    ]);
    expect(list.map((p) => p.id)).toEqual([3, 2]);
    expect(normalizeParticipants(null)).toEqual([]);
    expect(participantCountText(3, 10)).toBe('03/10');
    expect(participantCountText(0, null)).toBe('');
    expect(participantCountText(3, null)).toBe('03');
  });
});
