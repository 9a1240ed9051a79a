import { describe, expect, it } from 'vitest';
import { confirmOwn, isUnsent, storable, unconfirmedCopy, withCopy, withoutCopy, type LiveMessage } from './unconfirmed';

const T = Date.parse('2026-03-01T10:00:00.000Z');
const me = { id: 7, email: 'me@x.test' };
const record = (id: number, content: string, at: number, user = 7): LiveMessage => ({ id, user_id: user, content, channel_id: 1, created_at: new Date(at).toISOString() });

describe('unconfirmed copies', () => {
  it('one copy per double press; confirmed by the same author and text within 30 s, keeping its reply', () => {
    const target = record(3, 'question', T - 60_000, 8);
    const copy = unconfirmedCopy(me, 1, 'hello', T, target);
    expect(copy).toMatchObject({ id: -T, user_id: 7, email: 'me@x.test', reply_to_id: 3, display_name: null });
    let list = withCopy([target], copy, T);
    list = withCopy(list, unconfirmedCopy(me, 1, 'hello', T + 500), T + 500);
    expect(list.map((m) => m.id)).toEqual([3, -T]);
    const confirmed = confirmOwn(list, record(10, 'hello', T + 1_000), T + 1_000);
    expect(confirmed.map((m) => m.id)).toEqual([3, 10]);
    expect(confirmed[1]!.reply_to).toBe(target);
    // Another author's or another text's record leaves the copy; a copy older than 30 s stays.
    expect(confirmOwn(list, record(11, 'hello', T, 8), T).map((m) => m.id)).toEqual([3, -T, 11]);
    expect(confirmOwn(list, record(12, 'hello!', T), T).map((m) => m.id)).toEqual([3, -T, 12]);
    expect(confirmOwn(list, record(13, 'hello', T + 31_000), T + 31_000).map((m) => m.id)).toEqual([3, -T, 13]);
    // The same record twice merges, never duplicates.
    expect(confirmOwn(confirmed, record(10, 'hello', T + 1_000), T + 1_000).map((m) => m.id)).toEqual([3, 10]);
  });

  it.each([
    ['server clock 5 min ahead', 5 * 60_000],
    ['server clock 5 min behind', -5 * 60_000],
    ['server clock 40 s ahead', 40_000],
  ])('confirms the copy whatever the server clock says (%s): one message, the server record', (_name, skew) => {
    const list = withCopy([], unconfirmedCopy(me, 1, 'hello', T), T);
    const server = record(10, 'hello', T + 500 + skew);
    const confirmed = confirmOwn(list, server, T + 800);
    expect(confirmed).toEqual([server]);
    // Arriving after the window, even with a server time close to the send, confirms nothing.
    expect(confirmOwn(list, record(11, 'hello', T + 500), T + 30_001).map((m) => m.id)).toEqual([-T, 11]);
  });

  it('a send that fails before its frame leaves removes its copy; an unconfirmable copy shows unsent and is never stored', () => {
    const copy = unconfirmedCopy(me, 1, 'lost', T);
    const list = withCopy([record(5, 'old', T - 1_000)], copy, T);
    expect(withoutCopy(list, copy.id).map((m) => m.id)).toEqual([5]);
    expect([isUnsent(copy, T + 29_999), isUnsent(copy, T + 30_000), isUnsent(list[0]!, T + 99_000)]).toEqual([false, true, false]);
    expect(storable(list, T + 1_000).map((m) => m.id)).toEqual([5, -T]);
    expect(storable(list, T + 30_000).map((m) => m.id)).toEqual([5]);
  });
});
